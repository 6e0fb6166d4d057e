/*
 * Tests DaliSession, which runs bus calls away from the calling thread and hands each answer back
 * to a callback on that thread. The tests cover one call at a time per gateway even across two
 * sessions on one bus, and order kept within one session. They also cover answers arriving on the
 * test thread, requests dropped once their context object is destroyed, failure defaults without a
 * bus, and order kept when an earlier call is delayed. waitIdle and waitAllIdle let each test
 * block until every queued call and answer has finished.
 */
#include "core/dali/DaliSession.h"
#include "core/sim/SimDaliGateway.h"
#include "support/SimLinkFixture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A gateway bus whose SendOff takes a few milliseconds and notes how many calls
// to each gateway were under way at once, and in which order they came.
class CountingBus final : public DaliGatewayBus {
public:
    // The running count is raised under the lock and the peak recorded before the sleep, so any
    // overlapping call for the same gateway would push m_most above 1.
    int SendOff(int gateway, uint8_t target) override
    {
        {
            std::lock_guard lock(m_mutex);
            const int now = ++m_running[gateway];
            m_most[gateway] = std::max(m_most[gateway], now);
            m_order[gateway].push_back(target);
        }
        // The sleep is outside the lock so overlapping calls are not serialised by the bus itself,
        // and it is long enough to make overlap likely if the session allowed it.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::lock_guard lock(m_mutex);
        --m_running[gateway];
        // Each call answers 1, so the sum in the test counts completed callbacks.
        return 1;
    }
    int most(int gateway)
    {
        std::lock_guard lock(m_mutex);
        return m_most[gateway];
    }
    std::vector<uint8_t> order(int gateway)
    {
        std::lock_guard lock(m_mutex);
        return m_order[gateway];
    }

private:
    std::mutex m_mutex;
    std::map<int, int> m_running;
    std::map<int, int> m_most;
    std::map<int, std::vector<uint8_t>> m_order;
};

TEST(DaliSession, OneCallAtATimePerGatewayInOrderEvenFromTwoSessions)
{
    CoreApp app;
    CountingBus bus;
    DaliSession first(&bus);
    DaliSession second(&bus);
    int answered = 0;
    // 12 targets times 2 gateways gives 24 calls; even targets go through the first session and
    // odd ones through the second.
    for (uint8_t i = 0; i < 12; ++i)
        for (int gateway : {1, 2}) {
            DaliSession& session = i % 2 ? second : first;
            session.command(nullptr, gateway, DaliCommand::Off, i, 0, [&answered](int r) { answered += r; });
        }
    // waitAllIdle is used because two sessions share the bus and both must drain.
    ASSERT_TRUE(DaliSession::waitAllIdle());
    // 24 callbacks, each adding the bus answer 1.
    EXPECT_EQ(answered, 24);
    // A peak of 1 per gateway means even two sessions never ran calls to one gateway concurrently.
    EXPECT_EQ(bus.most(1), 1);
    EXPECT_EQ(bus.most(2), 1);
    // One session's requests to a gateway keep their order.
    std::vector<uint8_t> evens;
    // Only the first session sent even targets, so filtering them out of gateway 1's log gives
    // that session's order alone.
    for (uint8_t t : bus.order(1))
        if (t % 2 == 0)
            evens.push_back(t);
    EXPECT_EQ(evens, (std::vector<uint8_t>{0, 2, 4, 6, 8, 10}));
}

TEST(DaliSession, CallsRunOffTheWindowsThreadAndAnswersComeBackOnIt)
{
    CoreApp app;
    SimDaliGateway sim;
    sim.addGateway(1);
    sim.addSampleDevices(1);
    DaliSession session(&sim);
    QThread* answeredOn = nullptr;
    std::optional<std::array<uint16_t, 2>> status;
    session.gatewayStatus(nullptr, 1, [&](std::optional<std::array<uint16_t, 2>> words) {
        answeredOn = QThread::currentThread();
        status = words;
    });
    std::optional<DaliProbe> probe;
    session.probeGateway(nullptr, 3, [&](const DaliProbe& p) { probe = p; });
    ASSERT_TRUE(session.waitIdle());
    EXPECT_EQ(answeredOn, QThread::currentThread());
    ASSERT_TRUE(status);
    // The low byte of the first status word holds the device count, as DecodeGatewayStatus reads
    // it.
    EXPECT_EQ((*status)[0] & 0xFF, 2);  // two devices on line one
    ASSERT_TRUE(probe);
    // No sample device sits at address 3, so the probe comes back unanswered but keeps its
    // address.
    EXPECT_FALSE(probe->answered);
    EXPECT_EQ(probe->address, 3);
    // Every call the simulator recorded ran on a thread other than the test's.
    for (const SimDaliCall& c : sim.calls())
        EXPECT_NE(c.thread, std::this_thread::get_id()) << c.operation;
}

TEST(DaliSession, RequestsOfAContextThatHasGoneAreDropped)
{
    CoreApp app;
    SimDaliGateway sim;
    sim.addGateway(1);
    // Long enough that the first is still under way when the page goes, however loaded the machine.
    sim.setLatency(std::chrono::milliseconds(300));
    DaliSession session(&sim);
    int delivered = 0;
    {
        // The page is the context object; leaving the block destroys it while calls are still
        // pending.
        QObject page;
        // The first is under way when the page goes (or not yet started on a busy machine): it ends, its
        // answer is dropped; the second is never made.
        session.gatewayInfo(&page, 1, [&delivered](auto) { ++delivered; });
        session.gatewayInfo(&page, 1, [&delivered](auto) { ++delivered; });
        // The short sleep gives the first call time to start before the page is destroyed.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(session.waitIdle());
    EXPECT_EQ(delivered, 0);
    // At most one QueryGatewayInfo: the second request is never made, and on a busy machine the
    // first may not start either.
    EXPECT_LE(sim.callCount("QueryGatewayInfo"), 1);
}

TEST(DaliSession, WithoutABusEveryRequestAnswersNotDone)
{
    CoreApp app;
    DaliSession session(nullptr);
    int result = -1;
    // The status starts at 7 so the test can see the callback reset it to empty.
    std::optional<uint8_t> status{7};
    ScheduleReadBack back;
    session.startTransfer(nullptr, 1, 0x0105, [&result](int r) { result = r; });
    session.queryStatus(nullptr, 1, 5, [&status](std::optional<uint8_t> s) { status = s; });
    session.readSchedule(nullptr, 1, [&back](const ScheduleReadBack& b) { back = b; });
    ASSERT_TRUE(session.waitIdle());
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(status);
    // Without a bus the schedule read fails at its first step, the info read.
    EXPECT_EQ(back.error, ScheduleReadBack::Error::Info);
}

TEST(DaliSession, ALateAnswerKeepsTheOrder)
{
    CoreApp app;
    SimDaliGateway sim;
    sim.addGateway(1);
    sim.addSampleDevices(1);
    // The fault delays the first SendOff; the elapsed-time check below shows the delay took
    // effect.
    sim.injectFault(SimDaliFault{SimDaliFault::Kind::Late, "SendOff", 0, 1, 60});
    DaliSession session(&sim);
    std::vector<std::string> answers;
    session.command(nullptr, 1, DaliCommand::Off, 5, 0, [&answers](int) { answers.push_back("off"); });
    session.command(nullptr, 1, DaliCommand::RecallMaxLevel, 5, 0, [&answers](int) { answers.push_back("max"); });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.waitIdle());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    // Off still answers before RecallMaxLevel although it was held back.
    EXPECT_EQ(answers, (std::vector<std::string>{"off", "max"}));
    // Level 254 is left by the recall, which ran after the delayed Off.
    EXPECT_EQ(sim.device(1, 0, 5)->level, 254);
    // No armed fault remains: the delay was used up by that one call.
    EXPECT_EQ(sim.armedFaults(), size_t(0));
}

}  // namespace
