#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

// Runs tasks off the user-interface thread and hands their results back on the
// thread of a context object.
//
// A Worker belongs to one context object (usually the page, dialog or session
// that starts the work) and owns the threads it starts. Results and progress
// reports are queued to the context and dropped once the context is gone. The
// destructor asks every running task to stop and joins it, so a Worker kept as
// a member of its context never leaves a thread behind that outlives the page,
// the link or anything else the task was given.
//
//     m_worker.run(
//         [link](TaskControl& control) { return ReadSomething(*link, control.stopToken()); },
//         [this](const Result& r) { show(r); });   // on the user-interface thread
class TaskControl {
public:
    bool stopRequested() const { return m_stop.stop_requested(); }
    std::stop_token stopToken() const { return m_stop; }
    // Runs fn on the context's thread, unless the context has gone by then.
    void post(std::function<void()> fn) const;

private:
    friend class Worker;
    struct Guard {
        std::mutex mutex;
        QObject* target = nullptr;  // cleared when the context is destroyed
    };
    TaskControl(std::stop_token stop, std::shared_ptr<Guard> guard) : m_stop(std::move(stop)), m_guard(std::move(guard))
    {
    }
    std::stop_token m_stop;
    std::shared_ptr<Guard> m_guard;
};

class Worker {
public:
    explicit Worker(QObject* context);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts task(TaskControl&) on a thread of its own. When it returns, done(result)
    // (or done() for a task without a result) runs on the context's thread. False
    // when no thread could be started: then neither runs.
    template <class Task, class Done>
    bool run(Task task, Done done)
    {
        using Result = std::invoke_result_t<Task&, TaskControl&>;
        return start([task = std::move(task), done = std::move(done)](TaskControl& control) mutable {
            if constexpr (std::is_void_v<Result>) {
                task(control);
                return std::function<void()>([done = std::move(done)]() mutable { done(); });
            } else {
                Result result = task(control);
                return std::function<void()>(
                    [done = std::move(done), result = std::move(result)]() mutable { done(result); });
            }
        });
    }

    // Asks every running task to stop (TaskControl::stopRequested()).
    void requestStop();
    // Waits until every task has returned. Results already posted still arrive.
    void join();
    // Tasks started and not yet returned (a task counts as returned before its result is delivered).
    int running() const { return m_running.load(); }

private:
    struct Thread {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    bool start(std::function<std::function<void()>(TaskControl&)> body);
    void reapFinished();

    std::shared_ptr<TaskControl::Guard> m_guard = std::make_shared<TaskControl::Guard>();
    QMetaObject::Connection m_destroyed;
    std::list<Thread> m_threads;
    std::atomic<int> m_running{0};
};
