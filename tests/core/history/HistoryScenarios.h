/*
 * Scenario functions that a LotHistory back end must pass, each opening the store through the
 * HistoryLocation it is given. The scenarios cover records that survive reopening and are found by
 * UID and by day, and the lists of the history page. They also cover claims on one UID in a shared
 * lot across stations, a two-thread race for one UID, and importing a folder of lot records twice.
 * Each handle is opened under a station name that is stored with its lots, so two handles on one
 * location act as two stations. The helpers fill lots and drivers with fixed values so that counts
 * and times can be traced.
 */
#pragma once

// What every lot history must do, whichever database holds it: run by the
// SQLite tests (core_tests) and by the PostgreSQL tests (history_pg_tests).

#include "core/app/Clock.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/history/HistoryImport.h"
#include "core/history/LotHistory.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

namespace history_scenarios {

// Opens the history as the named station and fails the current test with the error text when it
// cannot; the null pointer is still returned for the caller to assert on.
inline std::unique_ptr<LotHistory> Open(const HistoryLocation& location, const QString& station)
{
    QString error;
    auto h = LotHistory::open(location, station, &error);
    EXPECT_TRUE(h) << error.toStdString();
    return h;
}

// A production lot of 100 drivers started at 08:00 on 3 November 2026; lot text, shared flag and
// configuration are arguments because they decide whether two stations' lots are one shared lot.
inline HistoryLot ProductionLot(const QString& lotText, bool shared = true,
                                const QString& config = QStringLiteral("{\"OutputCurrent_x1mA[0]\":700}"))
{
    HistoryLot lot;
    lot.source = HistorySource::Cli;
    lot.mode = HistoryMode::Production;
    lot.model = QStringLiteral("KV-40W");
    lot.lotText = lotText;
    lot.configJson = config;
    lot.quantity = 100;
    lot.shared = shared;
    lot.started = QDateTime(QDate(2026, 11, 3), QTime(8, 0, 0));
    return lot;
}

// A driver result with a fixed power ID and firmware versions; only UID, result and time vary
// between calls.
inline HistoryDriver Driver(const QString& uid, HistoryResult result = HistoryResult::Pass,
                            const QDateTime& time = QDateTime(QDate(2026, 11, 3), QTime(8, 1, 0)))
{
    HistoryDriver d;
    d.uid = uid;
    d.powerId = 0x0123;
    d.firmwareBefore = QStringLiteral("1.2");
    d.firmwareAfter = QStringLiteral("1.3");
    d.result = result;
    d.time = time;
    return d;
}

// Starts a lot and returns its ID, or -1 after recording the failure in the test.
inline qint64 StartLot(LotHistory& h, const HistoryLot& lot)
{
    QString error;
    const std::optional<qint64> id = h.startLot(lot, &error);
    EXPECT_TRUE(id) << error.toStdString();
    return id.value_or(-1);
}

// A lot's drivers are there after the history is opened again, and the
// queries find them: a driver's rows in time order, a period by day.
inline void RecordsSurviveAndAreFound(const HistoryLocation& location)
{
    {
        // The inner scope closes this handle, so the reads below go through a history opened
        // again.
        auto h = Open(location, QStringLiteral("station-1"));
        ASSERT_TRUE(h);
        HistoryLot lot = ProductionLot(QStringLiteral("L-1"), false);
        lot.mode = HistoryMode::Design;
        const qint64 id = StartLot(*h, lot);
        QString error;
        const QDateTime day1(QDate(2026, 11, 3), QTime(9, 0, 0));
        ASSERT_TRUE(h->recordDriver(id, Driver(QStringLiteral("4B56000000000001"), HistoryResult::Pass, day1), &error))
            << error.toStdString();
        ASSERT_TRUE(
            h->recordDriver(id, Driver(QStringLiteral("4B56000000000002"), HistoryResult::Failure, day1), &error));
        // The same UID comes back two days later with an ISP result, giving it rows on two days.
        ASSERT_TRUE(h->recordDriver(id, Driver(QStringLiteral("4B56000000000001"), HistoryResult::Isp, day1.addDays(2)),
                                    &error));
        ASSERT_TRUE(h->endLot(id, day1.addDays(2), QStringLiteral("Stopped"), &error));
        EXPECT_EQ(h->lotCount(id, &error), 2);  // Pass and ISP count, the failure does not
    }
    auto h = Open(location, QStringLiteral("station-1"));
    ASSERT_TRUE(h);
    QString error;
    const auto rows = h->driverHistory(QStringLiteral("4B56000000000001"), &error);
    ASSERT_TRUE(rows) << error.toStdString();
    // The UID's rows come in time order: the pass on the 3rd, then the ISP on the 5th; the failure
    // belongs to another UID.
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].driver.result, HistoryResult::Pass);
    EXPECT_EQ((*rows)[1].driver.result, HistoryResult::Isp);
    EXPECT_EQ((*rows)[0].station, QStringLiteral("station-1"));
    EXPECT_EQ((*rows)[0].mode, HistoryMode::Design);
    EXPECT_EQ((*rows)[0].driver.powerId, 0x0123);
    EXPECT_EQ((*rows)[0].driver.firmwareAfter, QStringLiteral("1.3"));
    EXPECT_EQ((*rows)[1].driver.time, QDateTime(QDate(2026, 11, 5), QTime(9, 0, 0)));

    const auto days = h->lotsByDay(QDate(2026, 11, 1), QDate(2026, 11, 30), &error);
    ASSERT_TRUE(days) << error.toStdString();
    // Only days with drivers are listed: the 3rd with two drivers, one passed, in one lot, and the
    // 5th.
    ASSERT_EQ(days->size(), 2u);
    EXPECT_EQ((*days)[0].day, QDate(2026, 11, 3));
    EXPECT_EQ((*days)[0].drivers, 2);
    EXPECT_EQ((*days)[0].passed, 1);
    EXPECT_EQ((*days)[0].lots, 1);
    EXPECT_EQ((*days)[1].day, QDate(2026, 11, 5));
    // A range holding no driver gives an empty list rather than an error.
    EXPECT_EQ(h->lotsByDay(QDate(2026, 11, 4), QDate(2026, 11, 4), &error)->size(), 0u);
}

// The lists of the history page: lots filtered and paged newest first, with
// their drivers counted; lots started since; a UID found by a part of it with
// its configuration; a lot's rows; rows per hour by result.
inline void ListsForThePage(const HistoryLocation& location)
{
    auto a = Open(location, QStringLiteral("station-a"));
    auto b = Open(location, QStringLiteral("station-b"));
    ASSERT_TRUE(a && b);
    QString error;
    const QDateTime t0(QDate(2026, 11, 3), QTime(8, 0, 0));
    // The lot text holds '%' and '_' so the text filter can be shown to match them as plain
    // characters.
    HistoryLot first = ProductionLot(QStringLiteral("Order 50%_A"), false, QStringLiteral("{\"x\":1}"));
    first.started = t0;
    const qint64 lot1 = StartLot(*a, first);
    // lot1's drivers come at 08:10 (pass), 08:11:40 (duplicate), 09:01:40 (failure) and 09:03:20
    // (pass), and the lot ends at 10:00.
    ASSERT_TRUE(a->recordDriver(lot1, Driver(QStringLiteral("4B56000000000001"), HistoryResult::Pass, t0.addSecs(600)),
                                &error));
    ASSERT_TRUE(a->recordDriver(
        lot1, Driver(QStringLiteral("4B56000000000001"), HistoryResult::Duplicate, t0.addSecs(700)), &error));
    ASSERT_TRUE(a->recordDriver(
        lot1, Driver(QStringLiteral("4B56000000000002"), HistoryResult::Failure, t0.addSecs(3700)), &error));
    ASSERT_TRUE(a->recordDriver(lot1, Driver(QStringLiteral("4B56000000000003"), HistoryResult::Pass, t0.addSecs(3800)),
                                &error));
    ASSERT_TRUE(a->endLot(lot1, t0.addSecs(7200), QStringLiteral("Completed"), &error));
    HistoryLot second = ProductionLot(QStringLiteral("other"), false, QStringLiteral("{\"x\":2}"));
    second.model = QStringLiteral("KV-60W");
    second.source = HistorySource::Page;
    second.started = t0.addDays(1);
    // lot2 is started by the other station a day later and is never ended.
    const qint64 lot2 = StartLot(*b, second);
    ASSERT_TRUE(b->recordDriver(
        lot2, Driver(QStringLiteral("4B56000000000001"), HistoryResult::Pass, t0.addDays(1).addSecs(60)), &error));

    // An empty filter lists every lot from either station, newest first.
    const auto all = a->lots(HistoryLotFilter{}, &error);
    ASSERT_TRUE(all) << error.toStdString();
    ASSERT_EQ(all->size(), 2u);
    const HistoryLotRow& newest = (*all)[0];
    const HistoryLotRow& oldest = (*all)[1];
    EXPECT_EQ(newest.id, lot2);
    EXPECT_EQ(newest.station, QStringLiteral("station-b"));
    EXPECT_EQ(newest.source, HistorySource::Page);
    EXPECT_FALSE(newest.ended.isValid());  // still running
    EXPECT_EQ(oldest.source, HistorySource::Cli);
    // One pass, one duplicate, one failure and a second pass; lastDriver is the latest driver
    // time, t0 plus 3800 s.
    EXPECT_EQ(oldest.passed, 2);
    EXPECT_EQ(oldest.duplicates, 1);
    EXPECT_EQ(oldest.failures, 1);
    EXPECT_EQ(oldest.finalState, QStringLiteral("Completed"));
    EXPECT_EQ(oldest.lastDriver, t0.addSecs(3800));
    EXPECT_DOUBLE_EQ(oldest.perHour(), 1.0);  // 2 passed in 2 hours

    const QDate day0 = t0.date();
    const struct {
        const char* name;
        std::function<void(HistoryLotFilter&)> set;
        std::vector<qint64> ids;
    } cases[] = {
        {"station", [](HistoryLotFilter& f) { f.station = QStringLiteral("station-a"); }, {lot1}},
        {"model", [](HistoryLotFilter& f) { f.model = QStringLiteral("KV-60W"); }, {lot2}},
        {"text any case", [](HistoryLotFilter& f) { f.text = QStringLiteral("order"); }, {lot1}},
        {"wildcards are plain text", [](HistoryLotFilter& f) { f.text = QStringLiteral("50%_a"); }, {lot1}},
        {"wildcard alone matches nothing", [](HistoryLotFilter& f) { f.text = QStringLiteral("%x"); }, {}},
        {"from a day", [&](HistoryLotFilter& f) { f.from = day0.addDays(1); }, {lot2}},
        {"to a day", [&](HistoryLotFilter& f) { f.to = day0; }, {lot1}},
        {"days outside",
         [](HistoryLotFilter& f) {
             f.from = QDate(2026, 12, 1);
             f.to = QDate(2026, 12, 2);
         },
         {}},
        {"next page", [&](HistoryLotFilter& f) { f.beforeId = lot2; }, {lot1}},
        {"lots since", [&](HistoryLotFilter& f) { f.afterId = lot1; }, {lot2}},
        {"limit", [](HistoryLotFilter& f) { f.limit = 1; }, {lot2}},
    };
    for (const auto& c : cases) {
        HistoryLotFilter filter;
        c.set(filter);
        const auto rows = a->lots(filter, &error);
        ASSERT_TRUE(rows) << c.name << ": " << error.toStdString();
        std::vector<qint64> ids;
        for (const HistoryLotRow& r : *rows)
            ids.push_back(r.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }

    // Each station and model name appears once, whichever station recorded it.
    EXPECT_EQ(a->stationNames(&error), (QStringList{QStringLiteral("station-a"), QStringLiteral("station-b")}));
    EXPECT_EQ(a->modelNames(&error), (QStringList{QStringLiteral("KV-40W"), QStringLiteral("KV-60W")}));

    // A part of the UID matches anywhere in it: three rows for the UID ending in 1, the first from
    // lot1 and the third from lot2, each with its own lot's configuration.
    const auto found = a->findDrivers(QStringLiteral("0000000001"), 100, &error);
    ASSERT_TRUE(found) << error.toStdString();
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0].entry.driver.uid, QStringLiteral("4B56000000000001"));
    EXPECT_EQ((*found)[0].configJson, QStringLiteral("{\"x\":1}"));
    EXPECT_EQ((*found)[2].entry.lotId, lot2);
    EXPECT_EQ((*found)[2].entry.station, QStringLiteral("station-b"));
    EXPECT_EQ((*found)[2].configJson, QStringLiteral("{\"x\":2}"));
    EXPECT_EQ(a->findDrivers(QStringLiteral("4b56"), 2, &error)->size(), 2u);  // any case, limited
    // An underscore is plain text here, not a one-character wildcard, so it matches none of the
    // UIDs.
    EXPECT_EQ(a->findDrivers(QStringLiteral("_"), 10, &error)->size(), 0u);

    const auto rows = a->lotDrivers(lot1, &error);
    ASSERT_TRUE(rows) << error.toStdString();
    // All four rows of lot1 come back in time order, the duplicate second.
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ((*rows)[1].result, HistoryResult::Duplicate);
    EXPECT_EQ((*rows)[3].time, t0.addSecs(3800));
    EXPECT_EQ(a->lotConfig(lot2, &error), QStringLiteral("{\"x\":2}"));
    EXPECT_EQ(a->lotConfig(lot2 + 1000, &error), QString());  // no such lot

    // Drivers are grouped by the hour they were recorded: 08:00 with a pass and a duplicate, 09:00
    // with the failure and a pass, and 08:00 next day with lot2's pass; the end day is included.
    const auto hours = a->driversByHour(t0.date(), t0.date().addDays(1), &error);
    ASSERT_TRUE(hours) << error.toStdString();
    ASSERT_EQ(hours->size(), 3u);
    EXPECT_EQ((*hours)[0].hour, t0);
    EXPECT_EQ((*hours)[0].passed, 1);
    EXPECT_EQ((*hours)[0].duplicates, 1);
    EXPECT_EQ((*hours)[1].hour, t0.addSecs(3600));
    EXPECT_EQ((*hours)[1].failures, 1);
    EXPECT_EQ((*hours)[1].passed, 1);
    EXPECT_EQ((*hours)[2].hour, t0.addDays(1));
}

// Two stations in one shared lot: a UID is claimed once; the loser sees a
// duplicate; a failed write gives the claim back; the count spans stations;
// a lot with another configuration or lot text is another lot.
inline void SharedLotAcrossStations(const HistoryLocation& location)
{
    auto a = Open(location, QStringLiteral("station-A"));
    auto b = Open(location, QStringLiteral("station-B"));
    ASSERT_TRUE(a && b);
    // lotA and lotB share text, configuration and the shared flag, so they are one shared lot;
    // otherConfig differs only in configuration, unshared only in the flag.
    const qint64 lotA = StartLot(*a, ProductionLot(QStringLiteral("LOT-7")));
    const qint64 lotB = StartLot(*b, ProductionLot(QStringLiteral("LOT-7")));
    const qint64 otherConfig = StartLot(*b, ProductionLot(QStringLiteral("LOT-7"), true, QStringLiteral("{}")));
    const qint64 unshared = StartLot(*b, ProductionLot(QStringLiteral("LOT-7"), false));
    const QString uid = QStringLiteral("00000000000000AA");
    QString error;

    // isRecorded reports whether the UID is held in the shared lot: false before A's claim, true
    // for B after it.
    EXPECT_EQ(a->isRecorded(lotA, uid, &error), false);
    EXPECT_EQ(a->claimDriver(lotA, uid, &error), HistoryClaim::Won);
    EXPECT_EQ(a->claimDriver(lotA, uid, &error), HistoryClaim::Won) << "a claim is won again by its own lot";
    EXPECT_EQ(b->isRecorded(lotB, uid, &error), true);
    EXPECT_EQ(b->claimDriver(lotB, uid, &error), HistoryClaim::Duplicate);
    EXPECT_EQ(b->claimDriver(otherConfig, uid, &error), HistoryClaim::Won) << "another configuration is another lot";
    EXPECT_EQ(b->claimDriver(unshared, uid, &error), HistoryClaim::Won) << "outside a shared lot nothing is asked";

    // A's write failed: the driver is free again, and B may take it.
    EXPECT_TRUE(a->releaseClaim(lotA, uid, &error));
    EXPECT_EQ(b->claimDriver(lotB, uid, &error), HistoryClaim::Won);
    // Once B holds the claim, A sees a duplicate and cannot record a pass.
    EXPECT_EQ(a->claimDriver(lotA, uid, &error), HistoryClaim::Duplicate);
    EXPECT_FALSE(a->recordDriver(lotA, Driver(uid), &error)) << "a pass needs the lot's claim";
    ASSERT_TRUE(b->recordDriver(lotB, Driver(uid), &error)) << error.toStdString();
    EXPECT_TRUE(b->releaseClaim(lotB, uid, &error)) << "a passed driver's claim is not given back";

    const QString uid2 = QStringLiteral("00000000000000BB");
    ASSERT_EQ(a->claimDriver(lotA, uid2, &error), HistoryClaim::Won);
    ASSERT_TRUE(a->recordDriver(lotA, Driver(uid2), &error)) << error.toStdString();
    // A duplicate row is recorded without holding a claim.
    ASSERT_TRUE(b->recordDriver(lotB, Driver(uid2, HistoryResult::Duplicate), &error));
    // Both handles count the shared lot's two passes, one written by each station; the duplicate
    // is not counted, and otherConfig's won claim alone counts nothing.
    EXPECT_EQ(a->lotCount(lotA, &error), 2);
    EXPECT_EQ(b->lotCount(lotB, &error), 2);
    EXPECT_EQ(b->lotCount(otherConfig, &error), 0);
    EXPECT_EQ(a->claimDriver(lotA, uid, &error), HistoryClaim::Duplicate) << "a passed driver stays claimed";
}

// Two stations offered one UID at the same moment: exactly one wins, every time.
inline void RaceOnOneUid(const HistoryLocation& location, int runs)
{
    auto a = Open(location, QStringLiteral("race-A"));
    auto b = Open(location, QStringLiteral("race-B"));
    ASSERT_TRUE(a && b);
    for (int run = 0; run < runs; ++run) {
        // A new lot text each run gives fresh lots, so earlier runs' claims cannot decide this
        // one.
        const QString lotText = QStringLiteral("RACE-%1").arg(run);
        const qint64 lotA = StartLot(*a, ProductionLot(lotText));
        const qint64 lotB = StartLot(*b, ProductionLot(lotText));
        // A distinct 16-digit upper-case hex UID for each run.
        const QString uid = QStringLiteral("%1").arg(0xC0DE0000 + run, 16, 16, QLatin1Char('0')).toUpper();
        // The barrier lets both threads through only once both have arrived, so the two claims
        // start together.
        std::barrier together(2);
        HistoryClaim claimA = HistoryClaim::Failed, claimB = HistoryClaim::Failed;
        QString errorA, errorB;
        // Each station claims and, when it wins, records its pass; when it
        // loses, its duplicate, as the page and the command line do.
        const auto station = [&](LotHistory& h, qint64 lot, HistoryClaim* claim, QString* error) {
            together.arrive_and_wait();
            *claim = h.claimDriver(lot, uid, error);
            // A failed claim records nothing and leaves its error in errorA or errorB for the
            // assertions below.
            if (*claim != HistoryClaim::Failed)
                h.recordDriver(
                    lot, Driver(uid, *claim == HistoryClaim::Won ? HistoryResult::Pass : HistoryResult::Duplicate),
                    error);
        };
        std::thread ta(station, std::ref(*a), lotA, &claimA, &errorA);
        std::thread tb(station, std::ref(*b), lotB, &claimB, &errorB);
        ta.join();
        tb.join();
        ASSERT_NE(claimA, HistoryClaim::Failed) << errorA.toStdString();
        ASSERT_NE(claimB, HistoryClaim::Failed) << errorB.toStdString();
        // Two equal claims would mean both stations won or both lost; one Won and one Duplicate is
        // required.
        EXPECT_NE(claimA, claimB) << "run " << run << ": both stations "
                                  << (claimA == HistoryClaim::Won ? "won" : "lost");
        QString error;
        // Only the winner's pass counts, while driverHistory holds both the pass and the
        // duplicate.
        EXPECT_EQ(a->lotCount(lotA, &error), 1) << "run " << run;
        const auto rows = a->driverHistory(uid, &error);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 2u);
        EXPECT_NE((*rows)[0].driver.result, (*rows)[1].driver.result) << "one Pass, one Duplicate";
    }
}

// Lot records of the three kinds as the tool writes them, below `root`: a
// design lot over two days (the second day's file has no header), a firmware
// lot, and a production lot with a pass, a duplicate and an error. The number
// of driver rows.
inline int WriteSampleRecords(const QString& root)
{
    // The module directory is switched to root so AppendLotRecord writes below it, and it is
    // restored before returning.
    const QString before = ModuleDirectory();
    SetModuleDirectory(root);
    RecordingPrompts prompts;
    // The clock starts at 23:59:00 on 7 March and is set, not advanced, before each later step.
    FixedClock clock(QDateTime(QDate(2025, 3, 7), QTime(23, 59, 0)));
    DriverParamBlock driver;
    driver.UID = {0x4B, 0x56, 0, 0, 0, 0, 0, 1};
    driver.HardwareVersion = 0x0102;
    driver.FirmwareVersion = 0x0203;
    DriverParamBlock written;
    written.OutputCurrent = {700, 700};
    const QString model = QStringLiteral("KV-40W");
    const auto programming = [&](const QString& text, bool isRow) {
        AppendLotRecord(ProgrammerFamily::FourWire, LotRecorder::Programming, model, text, isRow, prompts, clock);
    };
    programming(LotProgrammingHeader(), false);
    programming(LotProgrammingRow(1, model, driver, written), true);
    // At 00:00:05 on the 8th the second row goes to a new day file, which gets no header.
    clock.set(QDateTime(QDate(2025, 3, 8), QTime(0, 0, 5)));
    driver.UID[7] = 2;
    programming(LotProgrammingRow(2, model, driver, written), true);
    clock.set(QDateTime(QDate(2025, 3, 8), QTime(0, 1, 0)));
    // ISP header and row at 00:01 on the 8th, with firmware 0x0203 before and 0x0204 after.
    AppendLotRecord(ProgrammerFamily::FourWire, LotRecorder::Isp, model, LotIspHeader(), false, prompts, clock);
    AppendLotRecord(ProgrammerFamily::FourWire, LotRecorder::Isp, model, LotIspRow(1, model, driver, 0x0203, 0x0204),
                    true, prompts, clock);

    ProductionRecorder production(prompts, clock);
    production.start(root + QStringLiteral("/production"), QStringLiteral("LOT/9"), QStringLiteral("700mA"), 10);
    const LocalTime t = clock.now();
    driver.UID[7] = 3;
    // The pass and the duplicate share UID 3 but differ in result, so appendRow does not skip the
    // second as a repeated line.
    production.appendRow(ProductionRow(t, driver, model, written, ProductionResult::Pass));
    production.appendRow(ProductionRow(t, driver, model, written, ProductionResult::DuplicateUid));
    driver.UID[7] = 4;
    production.appendRow(ProductionRow(t, driver, model, written, ProductionResult::Error));
    production.abort(1);
    SetModuleDirectory(before);
    EXPECT_TRUE(prompts.messages().isEmpty()) << prompts.lastMessage().toStdString();
    // Two programming rows, one ISP row and three production rows.
    return 6;
}

// A folder of lot records imported twice gives each row once.
inline void ImportTwiceAddsOnce(const HistoryLocation& location, const QString& folder, int expectedRows)
{
    auto h = Open(location, QStringLiteral("office"));
    ASSERT_TRUE(h);
    QString error;
    // rows counts the driver rows read and added those new to the history; the second import reads
    // the same rows, adds none, and the stored count stays at expectedRows.
    const auto first = ImportLotRecords(*h, folder, &error);
    ASSERT_TRUE(first) << error.toStdString();
    EXPECT_EQ(first->rows, expectedRows);
    EXPECT_EQ(first->added, expectedRows);
    const auto second = ImportLotRecords(*h, folder, &error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_EQ(second->rows, expectedRows);
    EXPECT_EQ(second->added, 0);
    EXPECT_EQ(h->driverRowCount(&error), expectedRows);
}

}  // namespace history_scenarios
