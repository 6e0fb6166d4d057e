#include "core/app/Worker.h"

#include <system_error>

void TaskControl::post(std::function<void()> fn) const
{
    std::lock_guard lock(m_guard->mutex);
    // Under the lock the context cannot finish its destruction: a call queued here
    // is either delivered or removed with the context's other posted events.
    if (m_guard->target) {
        QMetaObject::invokeMethod(
            m_guard->target,
            [guard = m_guard, fn = std::move(fn)] {
                // Taking the lock this was posted under orders the task's writes before
                // the call for ThreadSanitizer too: Qt's event queue lock is invisible to it.
                {
                    std::lock_guard order(guard->mutex);
                }
                fn();
            },
            Qt::QueuedConnection);
    }
}

Worker::Worker(QObject* context)
{
    m_guard->target = context;
    if (context) {
        m_destroyed = QObject::connect(context, &QObject::destroyed, [guard = m_guard] {
            std::lock_guard lock(guard->mutex);
            guard->target = nullptr;
        });
    }
}

Worker::~Worker()
{
    requestStop();
    join();
    QObject::disconnect(m_destroyed);
    std::lock_guard lock(m_guard->mutex);
    m_guard->target = nullptr;
}

void Worker::requestStop()
{
    for (Thread& t : m_threads)
        t.thread.request_stop();
}

void Worker::join()
{
    for (Thread& t : m_threads) {
        if (t.thread.joinable())
            t.thread.join();
    }
    m_threads.clear();
}

void Worker::reapFinished()
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->finished->load()) {
            if (it->thread.joinable())
                it->thread.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

bool Worker::start(std::function<std::function<void()>(TaskControl&)> body)
{
    reapFinished();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    ++m_running;
    try {
        std::jthread thread(
            [body = std::move(body), guard = m_guard, finished, running = &m_running](std::stop_token stop) mutable {
                TaskControl control(std::move(stop), guard);
                std::function<void()> deliver = body(control);
                --*running;
                finished->store(true);
                control.post(std::move(deliver));
            });
        m_threads.push_back(Thread{std::move(thread), std::move(finished)});
    } catch (const std::system_error&) {
        --m_running;
        return false;  // no thread to be had: the caller reports the work as not done
    }
    return true;
}
