/*
 * Tests TransferCycle, a state machine that never touches the bus itself. Each call returns
 * CycleEffects describing what a page should change (timer, transfer buttons, shown status, taking
 * a record) and which bus step to run next. The caller then reports that step's result back
 * through the matching *Done method. CycleRun plays the page: it answers every step from scripted
 * results and logs the steps in order. The tests trace reads, saves, failures, out-of-turn results
 * and the periodic query through that loop.
 */
#include "core/dali/DaliTransferCycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Dali;

namespace {

// 105 is the target DeviceTarget(1, 5) gives; status bytes naming another target are treated as
// another device's transfer.
constexpr uint8_t kTarget = 105;

// Runs the cycle as a page does: every step it names is answered from a
// script of results, and what the page would do is written down in order.
struct CycleRun {
    TransferCycle cycle{kTarget};
    bool timer = false;
    // The transfer buttons start enabled, as on a fresh page.
    bool buttons = true;
    int recordsTaken = 0;
    std::string status;  // last status shown: "target/kind/state/result"
    std::vector<std::string> steps;

    // Results of the bus steps, in order of use.
    std::vector<int> writeResults, startResults, statusResults, readResults;
    // Status bytes a successful GetTransferStatus reports, in order.
    std::vector<std::pair<uint8_t, uint8_t>> statusBytes;

    // An empty script answers 0, the failure result, so any step a test does not script fails.
    static int Take(std::vector<int>& v)
    {
        if (v.empty())
            return 0;
        const int r = v.front();
        v.erase(v.begin());
        return r;
    }

    // Each effect is applied in a fixed order: stop the timer, set buttons, show status, take
    // record, start the timer. The loop then follows e.next, feeding the scripted result back,
    // until the cycle asks for None. Stopping before starting means an effect that does both
    // leaves the timer running.
    void apply(CycleEffects e)
    {
        for (;;) {
            if (e.stopTimer)
                timer = false;
            if (e.transferButtonsEnabled)
                buttons = *e.transferButtonsEnabled;
            if (e.showStatus)
                status = std::to_string(e.showStatus->target) + "/" + std::to_string(e.showStatus->kind) + "/"
                         + e.showStatus->stateText().toStdString() + "/" + e.showStatus->resultText().toStdString();
            if (e.takeRecord)
                ++recordsTaken;
            if (e.startTimer)
                timer = true;
            switch (e.next) {
            case CycleStep::None:
                return;
            case CycleStep::WriteRecord:
                steps.push_back("write");
                e = cycle.writeRecordDone(Take(writeResults));
                break;
            case CycleStep::WaitThenStart:
                steps.push_back("wait");
                e = cycle.waitDone();
                break;
            case CycleStep::StartTransfer:
                // Kinds are logged by number: ReadDevice 1, SaveDevice 2, ReadBackup 3, SaveBackup
                // 4, as the step names in the tests show.
                steps.push_back("start" + std::to_string(static_cast<int>(e.kind)));
                e = cycle.startDone(Take(startResults));
                break;
            case CycleStep::GetStatus: {
                steps.push_back("status");
                const int r = Take(statusResults);
                std::pair<uint8_t, uint8_t> bytes{0, 0};
                // Status bytes are used only by a successful status read; a failed one passes
                // zeros.
                if (r == 1 && !statusBytes.empty()) {
                    bytes = statusBytes.front();
                    statusBytes.erase(statusBytes.begin());
                }
                e = cycle.statusDone(r, bytes.first, bytes.second);
                break;
            }
            case CycleStep::ReadRecord:
                steps.push_back("read");
                e = cycle.readRecordDone(Take(readResults));
                break;
            case CycleStep::Query:
                steps.push_back("query");
                e = cycle.queryDone();
                break;
            }
        }
    }
    void press(TransferKind k) { apply(cycle.pressTransfer(k)); }
    void tick() { apply(cycle.tick()); }
    void periodic(bool on) { apply(cycle.setPeriodicQuery(on)); }
};

// Builds the two status bytes: for example Status(1, false, true) gives {105, 0x21}, kind 1 with
// the busy bit.
std::pair<uint8_t, uint8_t> Status(int kind, bool failed, bool busy, uint8_t target = kTarget)
{
    return {target, TransferStatusByte1(kind, failed, busy)};
}

}  // namespace

TEST(TransferCycle, AReadRunsBusyThenIdleAndTakesTheRecord)
{
    CycleRun run;
    run.startResults = {1};
    run.statusResults = {1, 1};
    run.statusBytes = {Status(1, false, true), Status(1, false, false)};
    run.readResults = {1};

    // Pressing runs the start at once; the status polls then wait for timer ticks.
    run.press(TransferKind::ReadDevice);
    EXPECT_EQ(run.steps, (std::vector<std::string>{"start1"}));
    EXPECT_TRUE(run.cycle.transferBusy());
    EXPECT_TRUE(run.cycle.timerRunning());
    EXPECT_TRUE(run.timer);
    EXPECT_FALSE(run.buttons);

    // The first poll reports busy, so the buttons stay off and the timer keeps running.
    run.tick();
    EXPECT_EQ(run.status, "105/1/Busy/正常");
    EXPECT_FALSE(run.buttons);
    EXPECT_TRUE(run.timer);

    // The second poll reports idle with no failure, so the record is read and taken, and the
    // buttons come back.
    run.tick();
    EXPECT_EQ(run.status, "105/1/Idle/正常");
    EXPECT_EQ(run.recordsTaken, 1);
    EXPECT_TRUE(run.buttons);
    EXPECT_FALSE(run.cycle.transferBusy());
    // Without the periodic query the timer stops.
    EXPECT_FALSE(run.timer);
    EXPECT_FALSE(run.cycle.timerRunning());
    EXPECT_EQ(run.steps, (std::vector<std::string>{"start1", "status", "status", "read"}));
}

TEST(TransferCycle, ARecordIsTakenOnlyWhenThisDevicesReadEndedWell)
{
    // A record is taken only when the status names this target, the pressed read kind and no
    // failure, and the buffer read answers 1. Save kinds end without a read.
    const struct {
        const char* name;
        TransferKind kind;
        std::pair<uint8_t, uint8_t> end;
        int readResult;
        bool readAsked;
        int taken;
    } cases[] = {
        {"read device", TransferKind::ReadDevice, Status(1, false, false), 1, true, 1},
        {"read backup", TransferKind::ReadBackup, Status(3, false, false), 1, true, 1},
        {"read buffer refused", TransferKind::ReadDevice, Status(1, false, false), 0, true, 0},
        {"failure bit", TransferKind::ReadDevice, Status(1, true, false), 1, false, 0},
        {"backup failure bit", TransferKind::ReadBackup, Status(3, true, false), 1, false, 0},
        {"another device's transfer", TransferKind::ReadDevice, Status(1, false, false, 6), 1, false, 0},
        {"another kind of transfer", TransferKind::ReadDevice, Status(4, false, false), 1, false, 0},
        {"save device", TransferKind::SaveDevice, Status(2, false, false), 1, false, 0},
        {"save backup", TransferKind::SaveBackup, Status(4, false, false), 1, false, 0},
    };
    for (const auto& c : cases) {
        CycleRun run;
        // writeResults matters only for the save cases; reads never write the buffer.
        run.writeResults = {1};
        run.startResults = {1};
        run.statusResults = {1};
        run.statusBytes = {c.end};
        run.readResults = {c.readResult};
        run.press(c.kind);
        // One tick is enough because the single scripted status already reports the end.
        run.tick();
        EXPECT_EQ(run.recordsTaken, c.taken) << c.name;
        // The last logged step shows whether a buffer read was asked for.
        EXPECT_EQ(run.steps.back() == "read", c.readAsked) << c.name;
        // In every case the transfer is over and the buttons work again.
        EXPECT_TRUE(run.buttons) << c.name;
        EXPECT_FALSE(run.cycle.transferBusy()) << c.name;
    }
}

TEST(TransferCycle, SaveWritesTheRecordWaitsThenStarts)
{
    CycleRun run;
    // One press runs write, wait and start in a row, because apply follows each next step.
    run.writeResults = {1};
    run.startResults = {1};
    run.press(TransferKind::SaveDevice);
    EXPECT_EQ(run.steps, (std::vector<std::string>{"write", "wait", "start2"}));
    EXPECT_TRUE(run.cycle.transferBusy());

    // A refused buffer write starts nothing.
    CycleRun refused;
    // A buffer write answering 0 stops the cycle before the wait and start.
    refused.writeResults = {0};
    refused.press(TransferKind::SaveDevice);
    EXPECT_EQ(refused.steps, (std::vector<std::string>{"write"}));
    EXPECT_FALSE(refused.cycle.transferBusy());
    EXPECT_TRUE(refused.buttons);
    EXPECT_FALSE(refused.timer);
}

TEST(TransferCycle, AFailedStartChangesNothingButThePeriodicQueryGoesOn)
{
    const struct {
        bool periodic;
        bool timerAfter;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        CycleRun run;
        run.periodic(c.periodic);
        // Only one 0 is scripted, but Take answers 0 on an empty script too, so all three starts
        // fail.
        run.startResults = {0};
        for (TransferKind k : {TransferKind::ReadDevice, TransferKind::ReadBackup, TransferKind::SaveBackup}) {
            run.press(k);
            EXPECT_FALSE(run.cycle.transferBusy());
            EXPECT_TRUE(run.buttons);
            EXPECT_EQ(run.timer, c.timerAfter) << c.periodic;
            EXPECT_EQ(run.cycle.timerRunning(), c.periodic);
            // No status is shown because no transfer ever began.
            EXPECT_TRUE(run.status.empty());
        }
    }
}

TEST(TransferCycle, UnansweredStatusKeepsPollingAndButtonsAreIgnoredWhileBusy)
{
    CycleRun run;
    run.startResults = {1, 1};
    // Two unanswered polls, then one answered idle.
    run.statusResults = {0, 0, 1};
    run.statusBytes = {Status(1, false, false)};
    run.readResults = {1};
    run.press(TransferKind::ReadDevice);
    run.tick();
    run.tick();
    EXPECT_TRUE(run.status.empty());
    EXPECT_TRUE(run.cycle.transferBusy());
    EXPECT_TRUE(run.timer);
    // A second transfer cannot start while one is busy.
    run.press(TransferKind::SaveBackup);
    EXPECT_EQ(run.steps, (std::vector<std::string>{"start1", "status", "status"}));
    // The third poll gets the idle status and the record is read; the second start result is never
    // used.
    run.tick();
    EXPECT_EQ(run.recordsTaken, 1);
}

TEST(TransferCycle, PeriodicQueryRunsTheTimer)
{
    CycleRun run;
    run.periodic(true);
    EXPECT_TRUE(run.timer);
    run.tick();
    run.tick();
    // With no transfer busy, each tick asks for the device query instead of the transfer status.
    EXPECT_EQ(run.steps, (std::vector<std::string>{"query", "query"}));
    EXPECT_TRUE(run.timer);
    run.periodic(false);
    EXPECT_FALSE(run.timer);
    EXPECT_FALSE(run.cycle.timerRunning());

    // Clearing the box while a transfer is busy keeps the timer for the transfer.
    CycleRun busy;
    busy.startResults = {1};
    busy.periodic(true);
    busy.press(TransferKind::ReadDevice);
    busy.periodic(false);
    // Turning the periodic query off while busy does not stop the timer.
    EXPECT_TRUE(busy.timer);
    // A tick while busy asks for the status, not the device's status byte.
    busy.tick();
    EXPECT_EQ(busy.steps.back(), "status");
}

TEST(TransferCycle, ATickDuringTheSaveDelayWaitsForTheStart)
{
    // The cycle is driven by hand here so each intermediate effect can be checked.
    TransferCycle cycle(kTarget);
    cycle.setPeriodicQuery(true);
    CycleEffects e = cycle.pressTransfer(TransferKind::SaveDevice);
    // The press stops the timer even though the periodic query had it running.
    EXPECT_TRUE(e.stopTimer);
    EXPECT_EQ(e.next, CycleStep::WriteRecord);
    // The buttons are disabled from the press: the buffer write and the delay belong to the transfer.
    EXPECT_EQ(e.transferButtonsEnabled, std::optional<bool>(false));
    EXPECT_EQ(cycle.writeRecordDone(1).next, CycleStep::WaitThenStart);
    // A tick between the buffer write and the start does nothing and does not restart the timer.
    e = cycle.tick();
    EXPECT_EQ(e.next, CycleStep::None);
    EXPECT_FALSE(e.startTimer);
    // Another button is ignored while the save is being started.
    EXPECT_EQ(cycle.pressTransfer(TransferKind::ReadDevice).next, CycleStep::None);
    e = cycle.waitDone();
    EXPECT_EQ(e.next, CycleStep::StartTransfer);
    EXPECT_EQ(e.kind, TransferKind::SaveDevice);
    // The start fails, yet the timer restarts for the still-enabled periodic query and the buttons
    // come back.
    e = cycle.startDone(0);
    EXPECT_TRUE(e.startTimer);  // the periodic query goes on
    EXPECT_EQ(e.transferButtonsEnabled, std::optional<bool>(true));
    EXPECT_TRUE(cycle.timerRunning());
}

TEST(TransferCycle, ResultsOutOfTurnAreIgnored)
{
    TransferCycle cycle(kTarget);
    // A start result with no press pending changes nothing.
    EXPECT_FALSE(cycle.startDone(1).startTimer);
    EXPECT_FALSE(cycle.transferBusy());
    EXPECT_FALSE(cycle.readRecordDone(1).takeRecord);
    EXPECT_FALSE(cycle.statusDone(1, kTarget, TransferStatusByte1(1, false, false)).showStatus);
}
