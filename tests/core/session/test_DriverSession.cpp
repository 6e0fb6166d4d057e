/*
 * Exercises DriverSession against a simulated programmer and driver, with the session's own
 * ticking turned off so each test decides when tick() runs and when the Qt event loop turns. The
 * SessionTest fixture records every session signal into a member, so a test triggers work and then
 * asserts on what was emitted and in what order. Results travel from the session's work back
 * through posted events, so tests wait with RunEventsUntil rather than checking straight after a
 * call. The cases cover polling and departures, programmer replug and removal, retried settings
 * writes, driver and programmer firmware transfers, Hold deferring results, and destruction
 * dropping them.
 */
#include "core/session/DriverSession.h"

#include "core/fw/FirmwareImageHeader.h"
#include "core/link/Commands.h"
#include "core/link/Transaction.h"
#include "support/SampleBlocks.h"
#include "support/SimLinkFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <tuple>

namespace {

// Both models share the 350 to 1050 current range and differ only in PowerID and name; the 4-wire
// sample driver reports id 1 and the 3-wire one id 1000, so any other id, such as 77 below, is
// unknown to the session.
DriverCatalogue Catalogue()
{
    DriverModel m;
    m.PowerID = 1;
    m.ModelName = QStringLiteral("KV-040W-4W");
    m.MinOutputCurrent = 350;
    m.MaxOutputCurrent = 1050;
    // Copying m keeps the current limits, so only the id and name need overriding.
    DriverModel m3 = m;
    m3.PowerID = 1000;
    m3.ModelName = QStringLiteral("KV-3W");
    return {m, m3};
}

// A session on the simulator driven tick by tick, recording what it reports.
struct SessionTest : ::testing::Test {
    // Members are built in declaration order (app, desk, catalogue, session), so the link and
    // catalogue exist before the session is given pointers to them in the constructor body.
    explicit SessionTest(SimProgrammerKind kind = SimProgrammerKind::FourWire,
                         ProgrammerFamily family = ProgrammerFamily::FourWire)
        : desk(kind), session(std::make_unique<DriverSession>(&desk.link, family))
    {
        session->setCatalogue(&catalogue);
        // With manual ticks, link changes are seen only when a test calls tick(), which the replug
        // and removal tests rely on.
        session->setManualTicks(true);
        // newly separates a first sighting of a driver from the same driver seen again on a later
        // poll.
        QObject::connect(session.get(), &DriverSession::driverSeen,
                         [this](const DriverParamBlock& b, const DriverModel& m, bool newly) {
                             seen.push_back(b);
                             lastModel = m.ModelName;
                             newlyConnected = newly;
                         });
        // One entry per departure report; the flag is false when no driver had been connected
        // before the poll.
        QObject::connect(session.get(), &DriverSession::driverGone, [this](bool was) { gone.push_back(was); });
        QObject::connect(session.get(), &DriverSession::unknownPowerId,
                         [this](uint16_t id, bool) { unknown.push_back(id); });
        QObject::connect(session.get(), &DriverSession::settingsWritten,
                         [this](const SettingsWriteResult& r, const DriverParamBlock&) { written = r; });
        QObject::connect(session.get(), &DriverSession::transferProgress, [this](int p) { progress.push_back(p); });
        QObject::connect(session.get(), &DriverSession::transferDone,
                         [this](const FirmwareTransferResult& r) { transfer = r; });
        // Counts only the transitions to detached, so reattaching does not change the count.
        QObject::connect(session.get(), &DriverSession::attachedChanged, [this](bool attached) {
            if (!attached)
                ++detached;
        });
    }
    // One poll, until its outcome has been reported (or nothing came of it).
    void pollOnce()
    {
        // ASSERT inside a void helper returns from pollOnce on failure, and the caller then
        // carries on with its next statement.
        ASSERT_TRUE(session->poll());
        // The poll's outcome arrives as an event, so the loop must run until the session reports
        // the poll over; a timeout fails the test.
        ASSERT_TRUE(RunEventsUntil([this] { return !session->pollRunning(); }));
    }

    // Declared first, so the application object outlives the link fixture and the session during
    // destruction.
    CoreApp app;
    SimLinkFixture desk;
    DriverCatalogue catalogue = Catalogue();
    // Held by pointer so a test can destroy the session while its work is still in flight.
    std::unique_ptr<DriverSession> session;
    std::vector<DriverParamBlock> seen;
    QString lastModel;
    bool newlyConnected = false;
    std::vector<bool> gone;
    std::vector<uint16_t> unknown;
    std::optional<SettingsWriteResult> written;
    std::vector<int> progress;
    std::optional<FirmwareTransferResult> transfer;
    int detached = 0;
};

// Walks one driver through being absent, arriving, staying, leaving, and a second driver whose
// model is not in the catalogue.
TEST_F(SessionTest, PollsReportTheDriverItsDepartureAndUnknownModels)
{
    EXPECT_TRUE(session->programmerAttached());
    pollOnce();
    EXPECT_EQ(gone, std::vector<bool>{false});  // nothing plugged in

    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver4w(1)));
    pollOnce();
    ASSERT_EQ(seen.size(), 1u);
    // Driver4w(1) gives a UID that FormatUid renders as 16 hex digits ending in the sample's
    // serial 1.
    EXPECT_EQ(FormatUid(seen[0].UID), QStringLiteral("4B56345700000001"));
    EXPECT_EQ(lastModel, QStringLiteral("KV-040W-4W"));
    EXPECT_TRUE(newlyConnected);
    EXPECT_TRUE(session->driverConnected());
    pollOnce();
    EXPECT_FALSE(newlyConnected);  // the same driver again

    desk.sim.unplugDriver();
    pollOnce();
    EXPECT_EQ(gone, (std::vector<bool>{false, true}));
    EXPECT_FALSE(session->driverConnected());

    // Power id 77 is reported through unknownPowerId, yet driverSeen still fires (seen grows to 2)
    // while driverConnected stays false.
    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver4w(2, 77)));
    pollOnce();
    EXPECT_EQ(unknown, std::vector<uint16_t>{77});
    EXPECT_FALSE(session->driverConnected());
    EXPECT_EQ(seen.size(), 2u);
}

// A replug finished before the next tick still shows as two changes, false then true, so listeners
// never miss the break.
TEST_F(SessionTest, AProgrammerPluggedBackBetweenTicksIsReportedGoneAndBack)
{
    std::vector<bool> changes;
    QObject::connect(session.get(), &DriverSession::attachedChanged,
                     [&changes](bool attached) { changes.push_back(attached); });
    session->tick();
    EXPECT_TRUE(changes.empty());
    ASSERT_TRUE(desk.sim.replug());  // out and in again before the next tick
    // The link is reopened before the session looks, so the session must notice the change itself
    // rather than the link being closed.
    desk.link.CheckPresence();
    desk.link.Open();
    ASSERT_TRUE(desk.link.IsConnected());
    session->tick();
    EXPECT_EQ(changes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(session->programmerAttached());
    // A further tick with nothing changed emits nothing.
    session->tick();
    EXPECT_EQ(changes.size(), 2u);
}

// A partial read is treated as no answer: neither a new driver, an unknown id, nor a departure.
TEST_F(SessionTest, AShortBlockIsNeitherADriverNorItsDeparture)
{
    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver4w(1)));
    pollOnce();
    ASSERT_TRUE(session->driverConnected());
    // The programmer gives part of the block: nothing is reported, the next poll reads it whole.
    desk.sim.withProgrammer([](SimProgrammer* p) {
        // Twenty bytes is shorter than the driver block, so the next read comes back short.
        std::vector<uint8_t> memory(20, 0x11);
        p->driver()->setMemory(memory);
    });
    pollOnce();
    EXPECT_EQ(gone, std::vector<bool>{});
    EXPECT_TRUE(unknown.empty());
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(session->driverConnected());
}

// Four injected failures let the fifth and last attempt succeed; five exhaust all attempts.
TEST_F(SessionTest, ASettingsWriteTriesFiveTimes)
{
    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver4w(1)));
    const DriverParamBlock settings = sample::LotSettings4w();

    desk.sim.injectFault(SimFault{SimFaultKind::StatusZero, 4, 0, 1.0, 0x31});
    ASSERT_TRUE(session->writeSettings(settings));
    // A second write is refused while the first is still running.
    EXPECT_FALSE(session->writeSettings(settings));  // one at a time
    ASSERT_TRUE(RunEventsUntil([this] { return written.has_value(); }));
    EXPECT_TRUE(written->ok);
    EXPECT_EQ(written->attempts, 5);
    // The first 42 bytes of the simulated driver memory hold the 4-wire settings block.
    EXPECT_TRUE(SameSettings4w(DriverParamBlock::fromBytes(desk.sim.driverMemory().data(), 42), settings));

    written.reset();
    desk.sim.injectFault(SimFault{SimFaultKind::StatusZero, 5, 0, 1.0, 0x31});
    DriverParamBlock other = settings;
    // The block is changed so the second write has different data to send.
    other.OutputCurrent = {800, 800};
    ASSERT_TRUE(session->writeSettings(other));
    ASSERT_TRUE(RunEventsUntil([this] { return written.has_value(); }));
    EXPECT_FALSE(written->ok);
    EXPECT_EQ(written->attempts, 5);
    EXPECT_EQ(written->lastCode, 2);
    // describe() folds the failing chunk's size and offset, the attempt count, the last result
    // code and the bytes taken into one line.
    EXPECT_EQ(written->describe(), QStringLiteral("16 bytes at 26: attempt 5 of 5, result 2, 0 taken"));
}

// Builds a driver image for power id 1 with a payload of size bytes, returned as a QByteArray for
// the session API.
QByteArray Image(size_t size)
{
    DriverImageSpec setup;
    setup.powerId = 1;
    setup.version = 0x0102;
    setup.size = size;
    const std::vector<uint8_t> bytes = BuildDriverFirmwareImage(setup);
    // The cast narrows size_t to qsizetype; the sizes used here are a few thousand bytes.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The session builds the firmware family from its own link; power id 1 matches the image and the
// plugged sample driver.
DriverSession::FamilyMaker DriverFamily()
{
    return [](CHidLink& link) { return DriverFirmwareFamily(link, 1); };
}

TEST_F(SessionTest, ATransferReportsItsProgressAndTheStepThatFailed)
{
    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver4w(1)));
    // startTransfer returns true once the transfer has started; the outcome arrives later through
    // transferDone.
    ASSERT_TRUE(session->startTransfer(Image(1001), DriverFamily()));
    EXPECT_FALSE(session->startTransfer(Image(1001), DriverFamily()));  // one at a time
    ASSERT_TRUE(RunEventsUntil([this] { return transfer.has_value(); }));
    EXPECT_TRUE(transfer->ok);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 93);  // 1,004 bytes: the data phase ends at 93; 100 comes with the result
    EXPECT_FALSE(session->transferRunning());
    // Offset 10 of the driver memory reads 0x02 once the first transfer has been written.
    EXPECT_EQ(desk.sim.driverMemory()[10], 0x02);

    // The driver is pulled out half way: the failing block is kept.
    transfer.reset();
    // The driver is unplugged during the second transfer, so it fails at the Block stage and the
    // offset names the block that failed.
    desk.sim.injectFault(SimFault{SimFaultKind::UnplugDriver, 1, 10, 1.0, 0x21});
    ASSERT_TRUE(session->startTransfer(Image(4000), DriverFamily()));
    ASSERT_TRUE(RunEventsUntil([this] { return transfer.has_value(); }));
    EXPECT_FALSE(transfer->ok);
    EXPECT_EQ(transfer->failedAt, FirmwareStage::Block);
    EXPECT_EQ(transfer->offset, 480u);
}

TEST_F(SessionTest, StopEndsATransferBeforeItsNextBlock)
{
    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver4w(1)));
    // Two milliseconds per reply and a 14,000-byte image keep the transfer running long enough to
    // stop it after three progress reports.
    desk.sim.setReplyLatency(std::chrono::milliseconds(2));
    ASSERT_TRUE(session->startTransfer(Image(14000), DriverFamily()));
    ASSERT_TRUE(RunEventsUntil([this] { return progress.size() >= 3; }));
    // The stop is reported as the Stopped stage, with an offset short of the full image.
    session->stopTransfer();
    ASSERT_TRUE(RunEventsUntil([this] { return transfer.has_value(); }));
    EXPECT_FALSE(transfer->ok);
    EXPECT_EQ(transfer->failedAt, FirmwareStage::Stopped);
    EXPECT_LT(transfer->offset, 14000u);
}

TEST_F(SessionTest, TheProgrammerGoingEndsTheDriverToo)
{
    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver4w(1)));
    pollOnce();
    ASSERT_TRUE(session->driverConnected());
    // CheckPresence lets the link see the removal, so the single tick that follows reports detach
    // and clears driver state.
    desk.sim.remove();
    desk.link.CheckPresence();
    session->tick();
    EXPECT_EQ(detached, 1);
    EXPECT_FALSE(session->programmerAttached());
    EXPECT_FALSE(session->driverConnected());
}

TEST_F(SessionTest, EventsWaitWhileAHoldIsInForce)
{
    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver4w(1)));
    {
        // While the Hold lives the poll runs and the simulator replies, but the result is not
        // emitted; leaving the scope releases it.
        DriverSession::Hold hold(*session);
        ASSERT_TRUE(session->poll());
        // Waits until the simulator has answered and the poll still counts as running, meaning its
        // result is being held back.
        ASSERT_TRUE(RunEventsUntil([this] { return desk.sim.replyCount() > 0 && session->pollRunning(); }, 2000));
        // Fifty short event-loop turns give a held result every chance to leak out before the
        // check.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        EXPECT_TRUE(seen.empty());
    }
    ASSERT_TRUE(RunEventsUntil([this] { return seen.size() == 1; }));
}

TEST_F(SessionTest, ASessionDestroyedWhileAResultIsInFlightDropsIt)
{
    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver4w(1)));
    // Thirty milliseconds per reply keep the poll, the write and the transfer all unfinished when
    // the session is destroyed.
    desk.sim.setReplyLatency(std::chrono::milliseconds(30));
    ASSERT_TRUE(session->poll());
    ASSERT_TRUE(session->writeSettings(sample::LotSettings4w()));
    ASSERT_TRUE(session->startTransfer(Image(2000), DriverFamily()));
    session.reset();  // joins its worker; what it had posted is dropped with it
    // Any events the session posted before it was destroyed would be delivered here, so the checks
    // below show they were dropped.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(written.has_value());
    EXPECT_FALSE(transfer.has_value());
}

// Same fixture and recorders on a 3-wire simulated programmer.
struct ThreeWireSessionTest : SessionTest {
    ThreeWireSessionTest() : SessionTest(SimProgrammerKind::ThreeWire, ProgrammerFamily::ThreeWire) {}
};

TEST_F(ThreeWireSessionTest, PollsAHundredAndTwentyBytesAndKeepsTheProgrammerConfiguration)
{
    ASSERT_TRUE(desk.sim.plugDriver(sample::Driver3w(1)));
    pollOnce();
    ASSERT_EQ(seen.size(), 1u);
    // The 3-wire sample reports id 1000, the catalogue's KV-3W, and carries a firmware build time.
    EXPECT_EQ(seen[0].PowerID, 1000);
    EXPECT_EQ(seen[0].FirmwareBuildTime, 1735689600u);

    std::optional<ProgrammerConfigResult> stored;
    std::optional<ProgrammerConfigResult> read;
    QObject::connect(session.get(), &DriverSession::programmerConfigWritten,
                     [&](const ProgrammerConfigResult& r) { stored = r; });
    QObject::connect(session.get(), &DriverSession::programmerConfigRead,
                     [&](const ProgrammerConfigResult& r) { read = r; });
    // Starting from the block just read changes only the two fields under test.
    DriverParamBlock config = seen[0];
    config.OutputCurrent = {640, 640};
    config.LS_HysteresisTime = 9;
    // writeProgrammerConfig stores the block in the programmer under the given power id;
    // readProgrammerConfig then reads it back.
    ASSERT_TRUE(session->writeProgrammerConfig(config, config.PowerID));
    ASSERT_TRUE(RunEventsUntil([&] { return stored.has_value(); }));
    EXPECT_TRUE(stored->ok);
    ASSERT_TRUE(session->readProgrammerConfig());
    ASSERT_TRUE(RunEventsUntil([&] { return read.has_value(); }));
    ASSERT_TRUE(read->ok);
    EXPECT_EQ(read->block.OutputCurrent[0], 640);
    EXPECT_EQ(read->block.LS_HysteresisTime, 9);
    // The comparison follows the 3-wire family's rules for which fields count.
    EXPECT_TRUE(SameSettings(read->block, config, ProgrammerFamily::ThreeWire));

    // A 94-byte settings write.
    ASSERT_TRUE(session->writeSettings(config));
    ASSERT_TRUE(RunEventsUntil([this] { return written.has_value(); }));
    EXPECT_TRUE(written->ok);
    // The 3-wire settings write sends 94 bytes.
    EXPECT_EQ(written->requested, 94);
}

// The 3-wire page's single commands go through the session: one at a time, counted in busy(),
// their results held back while a Hold is in force.
TEST(SessionCommands, SingleProgrammerCommandsRunOneAtATimeThroughTheSession)
{
    CoreApp app;
    SimLinkFixture desk(SimProgrammerKind::ThreeWire);
    // No catalogue is set; these commands do not need one.
    DriverSession session(&desk.link, ProgrammerFamily::ThreeWire);
    session.setManualTicks(true);
    std::optional<std::tuple<bool, uint16_t, uint16_t>> version;
    std::optional<int> stored;
    std::optional<std::pair<int, uint8_t>> state;
    QObject::connect(&session, &DriverSession::programmerFirmwareRead,
                     [&version](bool ok, uint16_t fw, uint16_t hw) { version = std::make_tuple(ok, fw, hw); });
    QObject::connect(&session, &DriverSession::storedImageRead,
                     [&stored](int result, const StoredImageInfo&) { stored = result; });
    QObject::connect(&session, &DriverSession::programmerStateSet,
                     [&state](int result, uint8_t status) { state = std::make_pair(result, status); });
    {
        DriverSession::Hold hold(session);
        ASSERT_TRUE(session.queryProgrammerFirmware());
        EXPECT_TRUE(session.busy());
        EXPECT_FALSE(session.queryStoredImage());  // one command at a time
        // A condition that is never true just turns the event loop for 300 ms; the timeout result
        // is ignored on purpose.
        RunEventsUntil([] { return false; }, 300);
        EXPECT_FALSE(version.has_value());  // held back
    }
    ASSERT_TRUE(RunEventsUntil([&] { return version.has_value(); }));
    // Once the Hold ends, the held reply is delivered and busy() drops.
    EXPECT_EQ(*version, std::make_tuple(true, SimDefaults::kFirmware3Wire, SimDefaults::kHardware3Wire));
    EXPECT_FALSE(session.busy());
    ASSERT_TRUE(session.queryStoredImage());
    ASSERT_TRUE(RunEventsUntil([&] { return stored.has_value(); }));
    // kDataOk is the result code for a completed exchange, even when the state change itself is
    // refused below.
    EXPECT_EQ(*stored, kDataOk);
    // No image of model 1000 is stored: state 2 is refused ("failed" status byte).
    ASSERT_TRUE(session.setProgrammerState(1000, 2));
    ASSERT_TRUE(RunEventsUntil([&] { return state.has_value(); }));
    EXPECT_EQ(state->first, kDataOk);
    EXPECT_NE(state->second, kProgrammerStateDone);
}

// The programmer firmware update dialog's commands: the dialog is opened under a Hold (or from
// inside an event handler), so their replies go straight to the caller, never as the session's
// events; the query counts in busy(), the update as a transfer.
TEST(SessionCommands, ProgrammerFirmwareRepliesReachTheCallerUnderAHold)
{
    // Same setup as the previous test, with counters on the session's signals to show that they
    // stay silent.
    CoreApp app;
    SimLinkFixture desk(SimProgrammerKind::ThreeWire);
    DriverSession session(&desk.link, ProgrammerFamily::ThreeWire);
    session.setManualTicks(true);
    int versionEvents = 0;
    int transferEvents = 0;
    QObject::connect(&session, &DriverSession::programmerFirmwareRead, [&] { ++versionEvents; });
    QObject::connect(&session, &DriverSession::transferProgress, [&] { ++transferEvents; });
    QObject::connect(&session, &DriverSession::transferDone, [&] { ++transferEvents; });

    // The Hold covers the whole test; the callbacks passed to each command still receive their
    // replies.
    const DriverSession::Hold hold(session);
    std::optional<std::tuple<bool, uint16_t, uint16_t>> version;
    ASSERT_TRUE(session.queryProgrammerFirmware(
        [&version](bool ok, uint16_t fw, uint16_t hw) { version = std::make_tuple(ok, fw, hw); }));
    EXPECT_TRUE(session.busy());
    EXPECT_FALSE(session.queryStoredImage());  // one command at a time, whoever asked
    ASSERT_TRUE(RunEventsUntil([&] { return version.has_value(); }));
    EXPECT_EQ(*version, std::make_tuple(true, SimDefaults::kFirmware3Wire, SimDefaults::kHardware3Wire));
    EXPECT_FALSE(session.busy());

    std::vector<int> progress;
    std::optional<FirmwareTransferResult> done;
    const QByteArray image(5001, '\x5A');  // sent padded to 5,004 bytes
    ASSERT_TRUE(session.updateProgrammerFirmware(
        image, [&progress](int percent) { progress.push_back(percent); },
        [&done](const FirmwareTransferResult& r) { done = r; }));
    EXPECT_TRUE(session.transferRunning());
    // The update counts as device work as well as a transfer.
    EXPECT_TRUE(session.deviceWorkRunning());  // the page stays while the programmer is written
    // A second update is refused while one runs, even with empty callbacks.
    EXPECT_FALSE(session.updateProgrammerFirmware(image, {}, {}));
    ASSERT_TRUE(RunEventsUntil([&] { return done.has_value(); }));
    EXPECT_TRUE(done->ok);
    EXPECT_FALSE(session.transferRunning());
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_LT(progress.back(), 100);  // 100 comes with the result
    uint16_t firmware = 0;
    desk.sim.withProgrammer([&firmware](SimProgrammer* p) { firmware = p->firmware(); });
    // The simulated programmer reports a newer firmware after the update.
    EXPECT_GT(firmware, SimDefaults::kFirmware3Wire);
    EXPECT_EQ(versionEvents + transferEvents, 0);  // the page heard nothing
}

TEST(SessionCommands, AProgrammerFirmwareUpdateThatFailsNamesItsStep)
{
    CoreApp app;
    // Each case gives an image, an optional fault and the stage at which the update should fail.
    struct Case {
        const char* name;
        QByteArray image;
        std::optional<SimFault> fault;
        FirmwareStage failedAt;
    } cases[] = {
        {"empty image", QByteArray(), std::nullopt, FirmwareStage::EmptyImage},
        {"programmer pulled out", QByteArray(6000, '\x5A'), SimFault{SimFaultKind::UnplugProgrammer, 1, 10, 1.0, 0x11},
         FirmwareStage::Block},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture and session per case keep one case's fault from reaching the next.
        SimLinkFixture desk(SimProgrammerKind::FourWire);
        DriverSession session(&desk.link, ProgrammerFamily::FourWire);
        session.setManualTicks(true);
        if (c.fault)
            desk.sim.injectFault(*c.fault);
        // The reply count before the update shows whether anything was sent to the programmer.
        const uint64_t repliesBefore = desk.sim.replyCount();
        std::optional<FirmwareTransferResult> done;
        ASSERT_TRUE(
            session.updateProgrammerFirmware(c.image, {}, [&done](const FirmwareTransferResult& r) { done = r; }));
        ASSERT_TRUE(RunEventsUntil([&] { return done.has_value(); }));
        EXPECT_FALSE(done->ok);
        EXPECT_EQ(done->failedAt, c.failedAt);
        EXPECT_FALSE(session.deviceWorkRunning());
        EXPECT_EQ(desk.sim.replyCount() > repliesBefore, c.fault.has_value());  // an empty image is never sent
    }
}

}  // namespace
