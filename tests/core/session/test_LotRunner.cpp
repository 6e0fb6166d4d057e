/*
 * Runs LotRunner against a simulated programmer and checks what it shows, plays, logs and records.
 * Bench wires one simulator fixture, a DriverSession and a LotRunner to the fixture's sinks, and
 * stores every lotEvent kind so tests can count them. Tests advance time by hand: tickUntil checks
 * presence, ticks the session and drains events until a condition holds. LotRunnerTest gives each
 * test a fresh data root in its own temporary folder and both catalogues, and RecordLines reads
 * back the CSV records the runner writes there. Two tests share one LotShare between two benches,
 * and one checks the history row a stopped lot leaves.
 */
#include "core/session/LotRunner.h"

#include "core/data/ConfigFile.h"
#include "core/data/ModuleDirectory.h"
#include "core/history/HistoryLotLink.h"
#include "core/history/HistoryRecords.h"
#include "core/history/LotHistory.h"
#include "core/prog3w/PageTexts3w.h"
#include "core/session/DriverSession.h"
#include "support/RecordingSoundPlayer.h"
#include "support/SampleBlocks.h"
#include "support/SimLinkFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Collects the lines of every .csv file under the folder and its subfolders, read as Latin-1 and
// split on CRLF. A file that fails to open adds nothing, so a missing record shows up as a short
// count in the callers' size checks.
QStringList RecordLines(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            lines += QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    }
    return lines;
}

// One programmer on the simulator with its session and runner, ticked by hand.
struct Bench {
    // The session's family follows the simulator kind, so a ThreeWire bench gets a ThreeWire
    // session. The runner is built after the session is set up because it takes the session by
    // reference.
    Bench(SimProgrammerKind kind, const DriverCatalogue& catalogue, LotShare* share = nullptr)
        : desk(kind), session(&desk.link, kind == SimProgrammerKind::FourWire ? ProgrammerFamily::FourWire
                                                                              : ProgrammerFamily::ThreeWire)
    {
        session.setCatalogue(&catalogue);
        // With manual ticks, the session advances only through the session.tick() calls in
        // tickUntil and the tests' own loops.
        session.setManualTicks(true);
        runner = std::make_unique<LotRunner>(session, catalogue,
                                             LotSinks{&desk.events, &sounds, &desk.prompts, &desk.clock});
        // With no share the runner counts on its own; with one, both benches draw from the same
        // counter and quantity.
        if (share)
            runner->setShare(share);
        // The lambda captures this, so the kinds land in this Bench's events and the Bench must
        // stay in place while the runner lives.
        QObject::connect(runner.get(), &LotRunner::lotEvent, [this](const LotEvent& e) { events.push_back(e.kind); });
    }
    // Ticks until `done` holds (each tick's poll or write is let finish).
    bool tickUntil(const std::function<bool()>& done, int ticks = 40)
    {
        // Checks done before each tick, so a condition that already holds costs no tick. With the
        // default 40, at most 40 ticks run before the final check.
        for (int i = 0; i < ticks && !done(); ++i) {
            desk.link.CheckPresence();  // as the frame's attach timer does
            session.tick();
            // Waits until the session has no poll or transfer open, so the next tick sees the
            // finished result.
            RunEventsUntil([this] { return !session.busy() && !session.transferRunning(); }, 5000);
        }
        return done();
    }
    // Counts matching kinds in the recorded events, e.g. 1 after the first Written event.
    int count(LotEventKind kind) const { return static_cast<int>(std::count(events.begin(), events.end(), kind)); }

    SimLinkFixture desk;
    DriverSession session;
    RecordingSoundPlayer sounds;
    std::unique_ptr<LotRunner> runner;
    std::vector<LotEventKind> events;
};

// Fixture shared by the tests below; gtest builds a new one per test, so each gets its own
// temporary folder.
struct LotRunnerTest : ::testing::Test {
    CoreApp app;
    QTemporaryDir dir;
    DriverCatalogue catalogue4w;
    DriverCatalogue catalogue3w;

    void SetUp() override
    {
        // The module directory points at the temporary root, so record files the runner writes
        // land under dir.
        ASSERT_TRUE(FreshDataRoot(dir.path()));
        SetModuleDirectory(dir.path());
        RecordingPrompts prompts;
        ASSERT_TRUE(LoadCatalogue(CatalogueFamily::FourWire, &catalogue4w, prompts));
        ASSERT_TRUE(LoadCatalogue(CatalogueFamily::ThreeWire, &catalogue3w, prompts));
    }
    // Ids of 1000 and up come from the 3-wire catalogue, e.g. model(1000). A failed lookup is only
    // an EXPECT failure and returns a default-built model.
    DriverModel model(uint16_t powerId) const
    {
        DriverModel m;
        EXPECT_TRUE(FindModel(powerId >= 1000 ? catalogue3w : catalogue4w, powerId, &m));
        return m;
    }
};

TEST_F(LotRunnerTest, DesignLotCarriesOutWhatTheDesignPageDoes)
{
    Bench b(SimProgrammerKind::FourWire, catalogue4w);
    DriverParamBlock config = sample::LotSettings4w();
    config.PowerID = 1;
    // Collects each status text the runner emits, in order, so the whole sequence can be compared
    // at once.
    std::vector<QString> statuses;
    QObject::connect(b.runner.get(), &LotRunner::statusChanged,
                     [&statuses](const LotStatusStyle& s) { statuses.push_back(s.text); });
    ASSERT_TRUE(b.runner->startProgramming(model(1), config));
    b.desk.sim.plugDriver(sample::Driver4w(1));
    ASSERT_TRUE(b.tickUntil([&] { return b.count(LotEventKind::Written) == 1; }));
    EXPECT_EQ(b.runner->counter(), 1);
    EXPECT_EQ(b.sounds.played, std::vector<SoundKind>{SoundKind::Success});
    EXPECT_EQ(statuses,
              (std::vector<QString>{QStringLiteral("Wait Driver Connect"), QStringLiteral("Start Programming"),
                                    QStringLiteral("Program Success And Remove")}));
    EXPECT_EQ(b.desk.events.lines(),
              (QStringList{QStringLiteral("KV-040W-4W Start Lot Programing!"), QStringLiteral("Set SFR Success!")}));
    // The same driver again holds the configuration: a duplicate, refused with the error sound.
    // (The lot waits for the driver's removal: two polls without it.)
    b.desk.sim.unplugDriver();
    ASSERT_TRUE(b.tickUntil([&] { return b.runner->status().text == QStringLiteral("Wait Driver Connect"); }));
    b.desk.sim.replugDriver();
    ASSERT_TRUE(b.tickUntil([&] { return b.count(LotEventKind::Duplicate) == 1; }));
    EXPECT_EQ(b.sounds.played.back(), SoundKind::Error);
    EXPECT_EQ(b.runner->status().text, QStringLiteral("Duplicate configuration!"));
    // A driver of another model is a mismatch.
    b.desk.sim.unplugDriver();
    ASSERT_TRUE(b.tickUntil([&] { return b.runner->status().text == QStringLiteral("Wait Driver Connect"); }));
    b.desk.sim.plugDriver(sample::Driver4w(2, 2));
    ASSERT_TRUE(b.tickUntil([&] { return b.count(LotEventKind::Mismatch) == 1; }));
    b.runner->stop();
    EXPECT_EQ(b.runner->end(), LotEnd::Stopped);
    EXPECT_EQ(b.desk.events.lines().last(), QStringLiteral("Stop Lot Programing!"));
    // Records go to a folder named after the model. Two lines mean the header plus one row: the
    // duplicate and the mismatch added none.
    const QStringList lines = RecordLines(dir.filePath(QStringLiteral("KV-040W-4W")));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), LotProgrammingHeader());
    // The row has counter 1, the driver's block as read and the lot's configuration, followed by
    // the simulator clock's date.
    EXPECT_EQ(lines.at(1),
              LotProgrammingRow(1, QStringLiteral("KV-040W-4W"), sample::BlockOf(sample::Driver4w(1)), config)
                  + FormatDate(b.desk.clock.now(), true));
}

// Stop with a settings write on its way: no firmware lot starts until the write has ended
// and its result has reached the programming lot, which can then start again.
TEST_F(LotRunnerTest, AStoppedLotsWriteEndsBeforeAFirmwareLotStarts)
{
    Bench b(SimProgrammerKind::FourWire, catalogue4w);
    DriverParamBlock config = sample::LotSettings4w();
    config.PowerID = 1;
    ASSERT_TRUE(b.runner->startProgramming(model(1), config));
    // The 20 ms reply delay keeps the settings write open long enough for stop() to land while it
    // is still pending.
    b.desk.sim.setReplyLatency(std::chrono::milliseconds(20));
    b.desk.sim.plugDriver(sample::Driver4w(1));
    // Ticks at most 10 times and stops draining events as soon as the write is pending, so the run
    // is stopped mid-write.
    for (int i = 0; i < 10 && !b.runner->programmingLot().writePending(); ++i) {
        b.session.tick();
        RunEventsUntil([&] { return !b.session.busy() || b.runner->programmingLot().writePending(); }, 5000);
    }
    ASSERT_TRUE(b.runner->programmingLot().writePending());
    b.runner->stop();
    FirmwareImageHeader header;
    header.powerId = 1;
    header.version = 0x0102;
    // Refused while the stopped lot's write is still pending.
    EXPECT_FALSE(b.runner->startFirmware(QByteArray(64, '\0'), header, QStringLiteral("KV-040W-4W")));
    // Once the write's result has reached the programming lot, it can start again and the firmware
    // lot is accepted.
    ASSERT_TRUE(RunEventsUntil([&] { return !b.runner->programmingLot().writePending(); }, 10000));
    EXPECT_TRUE(b.runner->programmingLot().canStart());
    EXPECT_TRUE(b.runner->startFirmware(QByteArray(64, '\0'), header, QStringLiteral("KV-040W-4W")));
    b.runner->stop();
}

TEST_F(LotRunnerTest, ThreeWireLotLogsAndRecordsLikeTheMainTab)
{
    Bench b(SimProgrammerKind::ThreeWire, catalogue3w);
    const DriverModel m = model(1000);
    DriverParamBlock config;
    ASSERT_TRUE(LoadDefaultConfig(catalogue3w, 1000, &config, b.desk.prompts));
    // One above the model's minimum output current on both channels.
    config.OutputCurrent = {static_cast<uint16_t>(m.MinOutputCurrent + 1),
                            static_cast<uint16_t>(m.MinOutputCurrent + 1)};
    ASSERT_TRUE(b.runner->startProgramming(m, config));
    b.desk.sim.plugDriver(sample::Driver3w(1));
    ASSERT_TRUE(b.tickUntil([&] { return b.count(LotEventKind::Written) == 1; }));
    const SimDriverSpec driver = sample::Driver3w(1);
    EXPECT_TRUE(b.desk.events.lines().contains(m.ModelName + QStringLiteral(" Start Lot Programing!")));
    // The programming line for the driver's UID, with true for the written result.
    EXPECT_TRUE(b.desk.events.lines().contains(
        LotEventLine3w(LotRecorder::Programming, m.ModelName, sample::BlockOf(driver).UID, true)));
    // The programmer goes: the lot ends with "Program Stop!".
    b.desk.sim.remove();
    // Ticks until the runner reports an end after the programmer is gone.
    ASSERT_TRUE(b.tickUntil([&] { return b.runner->end().has_value(); }));
    EXPECT_EQ(b.runner->end(), LotEnd::ProgrammerGone);
    EXPECT_EQ(b.runner->status().text, QStringLiteral("Program Stop!"));
    // Header plus the one written driver.
    EXPECT_EQ(RecordLines(dir.filePath(m.ModelName)).size(), 2);
}

// Two programmers, one production lot: a driver counted on one is a duplicate on the other.
TEST_F(LotRunnerTest, SharedLotCountsADriverOnce)
{
    // Both benches draw from this share with a quantity of 3.
    LotShare share(3);
    Bench a(SimProgrammerKind::FourWire, catalogue4w, &share);
    Bench b(SimProgrammerKind::FourWire, catalogue4w, &share);
    DriverParamBlock settings = sample::LotSettings4w();
    settings.PowerID = 1;
    const DatabaseEntry entry = DatabaseEntry::fromSettings(model(1), settings, QStringLiteral("Shared"), QString());
    const QString csv = dir.filePath(QStringLiteral("csv"));
    ASSERT_TRUE(QDir().mkpath(csv));
    // Both runners start the same entry, station and quantity, writing into the same csv folder.
    ASSERT_TRUE(a.runner->startProduction(entry, QStringLiteral("KV-040W-4W"), QStringLiteral("S1"), 3, csv));
    ASSERT_TRUE(b.runner->startProduction(entry, QStringLiteral("KV-040W-4W"), QStringLiteral("S1"), 3, csv));
    a.desk.sim.plugDriver(sample::ProductionDriver(1));
    ASSERT_TRUE(a.tickUntil([&] { return a.count(LotEventKind::Written) == 1; }));
    EXPECT_EQ(share.counter(), 1);
    // The programmed driver moves to the other programmer.
    const std::vector<uint8_t> memory = a.desk.sim.driverMemory();
    a.desk.sim.unplugDriver();
    SimDriverSpec moved = sample::ProductionDriver(1);
    // Gives the moved driver the simulator memory from byte 26 on, so B reads back what A wrote.
    moved.settings.assign(memory.begin() + 26, memory.end());
    b.desk.sim.plugDriver(moved);
    ASSERT_TRUE(b.tickUntil([&] { return b.count(LotEventKind::Duplicate) == 1; }));
    EXPECT_EQ(share.counter(), 1);
    // The duplicate is refused on B and adds nothing to the shared or the local counter.
    EXPECT_EQ(b.runner->counter(), 0);
    // A new driver on the second programmer counts.
    b.desk.sim.unplugDriver();
    b.desk.sim.plugDriver(sample::ProductionDriver(2));
    ASSERT_TRUE(b.tickUntil([&] { return b.count(LotEventKind::Written) == 1; }));
    EXPECT_EQ(share.counter(), 2);
    const QStringList lines = RecordLines(csv);
    ASSERT_EQ(lines.size(), 5);  // started, header, pass, duplicate, pass: one file
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(",Pass")));
    EXPECT_TRUE(lines.at(3).endsWith(QStringLiteral(",Warning, Duplicate UID")));
    EXPECT_TRUE(lines.at(4).endsWith(QStringLiteral(",Pass")));
    // B played Error for the duplicate, then Success for the new driver.
    EXPECT_EQ(b.sounds.played, (std::vector<SoundKind>{SoundKind::Error, SoundKind::Success}));
}

// A driver that holds the lot's settings already takes a place as a write does: with the last
// place taken by a write on its way, it is not counted beyond the quantity.
TEST_F(LotRunnerTest, SharedLotNeverCountsPastItsQuantity)
{
    // A quantity of 2: after A's first write, one place is left.
    LotShare share(2);
    Bench a(SimProgrammerKind::FourWire, catalogue4w, &share);
    Bench b(SimProgrammerKind::FourWire, catalogue4w, &share);
    DriverParamBlock settings = sample::LotSettings4w();
    settings.PowerID = 1;
    const DatabaseEntry entry = DatabaseEntry::fromSettings(model(1), settings, QStringLiteral("Shared"), QString());
    const QString csv = dir.filePath(QStringLiteral("csv"));
    ASSERT_TRUE(QDir().mkpath(csv));
    ASSERT_TRUE(a.runner->startProduction(entry, QStringLiteral("KV-040W-4W"), QStringLiteral("S2"), 2, csv));
    ASSERT_TRUE(b.runner->startProduction(entry, QStringLiteral("KV-040W-4W"), QStringLiteral("S2"), 2, csv));
    a.desk.sim.plugDriver(sample::ProductionDriver(1));
    ASSERT_TRUE(a.tickUntil([&] { return a.count(LotEventKind::Written) == 1; }));
    // A driver that already holds the settings, as the first one does now.
    SimDriverSpec held = sample::ProductionDriver(3);
    const std::vector<uint8_t> memory = a.desk.sim.driverMemory();
    held.settings.assign(memory.begin() + 26, memory.end());
    // The second driver on A: its write takes the last place and is on its way.
    a.desk.sim.unplugDriver();
    ASSERT_TRUE(a.tickUntil([&] { return a.runner->status().text == QStringLiteral("Wait Driver Connect"); }));
    // A 30 ms reply delay keeps A's second write open while B ticks.
    a.desk.sim.setReplyLatency(std::chrono::milliseconds(30));
    a.desk.sim.plugDriver(sample::ProductionDriver(2));
    // Ticks A up to 20 times until its write is running, returning early from event draining once
    // it is.
    for (int i = 0; i < 20 && !a.session.writeRunning(); ++i) {
        a.desk.link.CheckPresence();
        a.session.tick();
        RunEventsUntil([&] { return !a.session.busy() || a.session.writeRunning(); }, 5000);
    }
    ASSERT_TRUE(a.session.writeRunning());
    b.desk.sim.plugDriver(held);
    // Ticks B at most 6 times, and only while A's write is still running, so each of B's reads
    // meets the last place already taken.
    for (int i = 0; i < 6 && a.session.writeRunning(); ++i) {
        b.desk.link.CheckPresence();
        b.session.tick();
        RunEventsUntil([&] { return !b.session.busy(); }, 5000);
    }
    EXPECT_EQ(b.count(LotEventKind::Written), 0) << "no place was left for it";
    ASSERT_TRUE(RunEventsUntil([&] { return !a.session.writeRunning(); }, 10000));
    // A's pending write ends and takes the second place.
    ASSERT_TRUE(a.tickUntil([&] { return a.count(LotEventKind::Written) == 2; }));
    // Keeps ticking A up to 5 more times until B reports an end, expected to be Completed once the
    // share has reached 2.
    a.tickUntil([&] { return b.runner->end().has_value(); }, 5);
    EXPECT_EQ(share.counter(), 2);
    EXPECT_EQ(b.count(LotEventKind::Written), 0);
    EXPECT_EQ(b.runner->end(), LotEnd::Completed);
}

// A lot stopped with its write on its way ends in the history after that write's row.
TEST_F(LotRunnerTest, AStoppedLotEndsInTheHistoryAfterTheRowOfItsLastWrite)
{
    HistoryLocation location;
    location.sqlitePath = dir.filePath(QStringLiteral("lot-history.sqlite"));
    QString error;
    auto history = LotHistory::open(location, QStringLiteral("S"), &error);
    ASSERT_TRUE(history) << error.toStdString();
    Bench b(SimProgrammerKind::FourWire, catalogue4w);
    DriverParamBlock config = sample::LotSettings4w();
    config.PowerID = 1;
    const std::optional<qint64> lotId =
        history->startLot(ProgrammingHistoryLot(ProgrammerFamily::FourWire, model(1), config), &error);
    ASSERT_TRUE(lotId);
    // Links the runner's writes and lot end to the lot row just started.
    HistoryLotLink link(*history, *lotId, false);
    b.runner->setHistory(&link);
    // Returns the first listed lot, or a default row when the query fails or finds none.
    const auto lotRow = [&]() -> HistoryLotRow {
        const auto lots = history->lots(HistoryLotFilter{}, &error);
        return lots && !lots->empty() ? lots->front() : HistoryLotRow{};
    };
    ASSERT_TRUE(b.runner->startProgramming(model(1), config));
    b.desk.sim.setReplyLatency(std::chrono::milliseconds(20));
    b.desk.sim.plugDriver(sample::Driver4w(1));
    // As in the firmware test, ticks until the write is pending so stop() arrives mid-write.
    for (int i = 0; i < 10 && !b.runner->programmingLot().writePending(); ++i) {
        b.session.tick();
        RunEventsUntil([&] { return !b.session.busy() || b.runner->programmingLot().writePending(); }, 5000);
    }
    ASSERT_TRUE(b.runner->programmingLot().writePending());
    b.runner->stop();
    EXPECT_EQ(b.runner->end(), LotEnd::Stopped);
    EXPECT_TRUE(lotRow().finalState.isEmpty()) << "the lot's end waits for its write's row";
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            // Waits until the write has ended, the runner no longer holds back history, and the
            // link has nothing left to store.
            return !b.runner->programmingLot().writePending() && !b.runner->historyWaiting() && link.pending() == 0;
        },
        10000));
    const HistoryLotRow row = lotRow();
    EXPECT_EQ(row.finalState, QStringLiteral("Stopped"));
    // The write that ended after the stop still counts as one pass.
    EXPECT_EQ(row.passed, 1);
}

}  // namespace
