/*
 * Checks how Worker runs a task on another thread and hands its result back on the thread that
 * called run, through that thread's event loop. Progress posted with TaskControl arrives in
 * posting order before the result. A result whose context object has been destroyed is never
 * delivered. Destroying a Worker asks its tasks to stop and waits for them to return.
 */
#include "core/app/Worker.h"
#include "support/SimLinkFixture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

TEST(Worker, RunsTheTaskOffTheCallingThreadAndTheResultOnIt)
{
    CoreApp app;
    QObject context;
    Worker worker(&context);
    QThread* taskThread = nullptr;
    QThread* resultThread = nullptr;
    int result = 0;
    ASSERT_TRUE(worker.run(
        [&](TaskControl&) {
            taskThread = QThread::currentThread();
            return 42;
        },
        [&](int r) {
            resultThread = QThread::currentThread();
            result = r;
        }));
    // The result arrives only while events are processed, so the loop runs until it lands.
    ASSERT_TRUE(RunEventsUntil([&] { return result == 42; }));
    EXPECT_NE(taskThread, QThread::currentThread());
    EXPECT_EQ(resultThread, QThread::currentThread());
    // After the result is delivered, no task is counted as running.
    EXPECT_EQ(worker.running(), 0);

    // Progress posted from inside the task comes back in order, before the result.
    std::vector<int> seen;
    // A task returning nothing pairs with a result callback taking no argument.
    worker.run(
        [&seen](TaskControl& control) {
            for (int i = 1; i <= 3; ++i)
                control.post([&seen, i] { seen.push_back(i); });
        },
        [&seen] { seen.push_back(0); });
    ASSERT_TRUE(RunEventsUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 0}));
}

TEST(Worker, AResultForAContextThatHasGoneIsDropped)
{
    CoreApp app;
    // The counter is shared so the callback can still reach it after this scope ends.
    auto delivered = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> release{false};
    {
        auto context = std::make_unique<QObject>();
        Worker worker(context.get());
        worker.run(
            [&release](TaskControl&) {
                // The task spins until released, so the context is certainly destroyed while it
                // still runs.
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return 1;
            },
            [delivered](int) { ++*delivered; });
        context.reset();  // the context goes while the task still runs
        release = true;
        worker.join();
    }
    // The join ensures the task has finished, and processing events flushes any queued delivery,
    // so a count of zero means the result was dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered->load(), 0);
}

TEST(Worker, TheDestructorStopsAndJoinsItsTasks)
{
    CoreApp app;
    QObject context;
    std::atomic<bool> sawStop{false};
    std::atomic<bool> started{false};
    {
        Worker worker(&context);
        worker.run(
            [&](TaskControl& control) {
                started = true;
                // Nothing else here requests a stop, so this loop ends only when the Worker's
                // destructor does.
                while (!control.stopRequested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                sawStop = true;
            },
            [] {});
        // Waiting for the start ensures the destructor meets a task that is already running.
        ASSERT_TRUE(RunEventsUntil([&] { return started.load(); }));
    }
    EXPECT_TRUE(sawStop.load());  // joined: the task has returned by now
}

}  // namespace
