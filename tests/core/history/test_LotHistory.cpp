#include "../data/DataRoot.h"
#include "HistoryScenarios.h"
#include "support/SimLinkFixture.h"

#include "core/history/HistoryExport.h"
#include "core/history/HistoryImport.h"
#include "core/history/HistoryLotLink.h"
#include "core/history/HistoryRecords.h"
#include "core/history/HistorySchema.h"
#include "core/history/LotHistory.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <sys/stat.h>

using namespace history_scenarios;

namespace {

class SqliteHistoryTest : public DataRootTest {
protected:
    HistoryLocation location() const
    {
        HistoryLocation l;
        l.sqlitePath = DefaultHistoryPath();
        return l;
    }
    // Runs one statement on the file through a connection of the test's own.
    QVariant peek(const QString& sql)
    {
        QVariant value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(DefaultHistoryPath());
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(sql) && q.next())
                    value = q.value(0);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return value;
    }
    QStringList keptAside() const
    {
        return QDir(root()).entryList({QStringLiteral("lot-history.sqlite.*")}, QDir::Files, QDir::Name);
    }
};

}  // namespace

TEST(HistoryLocationTest, SettingsAndUrls)
{
    SetModuleDirectory(QStringLiteral("/data/root"));
    const struct {
        const char* text;
        bool ok;
        HistoryLocation::Kind kind;
        const char* host;
        int port;
        const char* user;
        const char* database;
        const char* sqlite;
    } cases[] = {
        {"", true, HistoryLocation::Kind::Sqlite, "", -1, "", "", "/data/root/lot-history.sqlite"},
        {"  ", true, HistoryLocation::Kind::Sqlite, "", -1, "", "", "/data/root/lot-history.sqlite"},
        {"postgresql://line@db.example/lots", true, HistoryLocation::Kind::Postgres, "db.example", -1, "line", "lots",
         ""},
        {"postgres://db.example:5433/lots", true, HistoryLocation::Kind::Postgres, "db.example", 5433, "", "lots", ""},
        {"postgresql:///lots?host=/run/postgresql", true, HistoryLocation::Kind::Postgres, "/run/postgresql", -1, "",
         "lots", ""},
        {"sqlite:/srv/line/history.sqlite", true, HistoryLocation::Kind::Sqlite, "", -1, "", "",
         "/srv/line/history.sqlite"},
        {"/srv/line/history.sqlite", true, HistoryLocation::Kind::Sqlite, "", -1, "", "", "/srv/line/history.sqlite"},
        {"postgresql://line:s3cret@db.example/lots", false, {}, "", -1, "", "", ""},
        {"postgresql://line@db.example/lots?password=s3cret", false, {}, "", -1, "", "", ""},
        {"postgresql://line@db.example/", false, {}, "", -1, "", "", ""},
        {"mysql://line@db.example/lots", false, {}, "", -1, "", "", ""},
        {"lots.txt", false, {}, "", -1, "", "", ""},
        {"postgresql://db.example/lots?sslmode=require", false, {}, "", -1, "", "", ""},
    };
    for (const auto& c : cases) {
        QString error;
        const auto l = ParseHistoryLocation(QString::fromUtf8(c.text), &error);
        ASSERT_EQ(l.has_value(), c.ok) << c.text << ": " << error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << c.text;
            EXPECT_FALSE(error.contains(QStringLiteral("s3cret"))) << "a password is never repeated";
            continue;
        }
        EXPECT_EQ(l->kind, c.kind) << c.text;
        EXPECT_EQ(l->host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(l->port, c.port) << c.text;
        EXPECT_EQ(l->user, QString::fromUtf8(c.user)) << c.text;
        EXPECT_EQ(l->database, QString::fromUtf8(c.database)) << c.text;
        EXPECT_EQ(l->sqlitePath, QString::fromUtf8(c.sqlite)) << c.text;
        if (l->kind == HistoryLocation::Kind::Postgres) {
            const auto again = ParseHistoryLocation(l->display(), &error);
            ASSERT_TRUE(again) << l->display().toStdString();
            EXPECT_EQ(*again, *l) << "the displayed URL reads back the same";
        }
    }
    SetModuleDirectory(QString());
}

TEST_F(SqliteHistoryTest, EmbeddedFileInWalModeWithTheCurrentSchema)
{
    auto h = Open(location(), QString());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->stationName(), LotHistory::DefaultStationName()) << "the station defaults to the host name";
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("lot-history.sqlite"))));
    EXPECT_EQ(peek(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(peek(QStringLiteral("SELECT version FROM schema_version")).toInt(), LotHistory::SchemaVersion());
    h.reset();
    // Opening again runs no migration twice.
    ASSERT_TRUE(Open(location(), QString()));
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM schema_version")).toInt(), 1);
}

TEST_F(SqliteHistoryTest, RecordsSurviveAndAreFound) { RecordsSurviveAndAreFound(location()); }

TEST_F(SqliteHistoryTest, ListsForThePage) { ListsForThePage(location()); }

TEST_F(SqliteHistoryTest, SharedLotAcrossStations) { SharedLotAcrossStations(location()); }

TEST_F(SqliteHistoryTest, TwoStationsRaceForOneUid) { RaceOnOneUid(location(), 20); }

TEST_F(SqliteHistoryTest, ImportTwiceAddsEachRowOnce)
{
    const int rows = WriteSampleRecords(root() + QStringLiteral("/records"));
    ImportTwiceAddsOnce(location(), root() + QStringLiteral("/records"), rows);

    auto h = Open(location(), QStringLiteral("office"));
    QString error;
    const auto first = h->driverHistory(QStringLiteral("4B56000000000002"), &error);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 2u) << "programmed after midnight, then updated";
    EXPECT_EQ((*first)[0].mode, HistoryMode::Programming);
    EXPECT_EQ((*first)[0].driver.time, QDateTime(QDate(2025, 3, 8), QTime(0, 0, 5)));
    EXPECT_EQ((*first)[0].model, QStringLiteral("KV-40W"));
    EXPECT_EQ((*first)[1].driver.result, HistoryResult::Isp);
    EXPECT_EQ((*first)[1].driver.firmwareBefore, QStringLiteral("2.3"));
    EXPECT_EQ((*first)[1].driver.firmwareAfter, QStringLiteral("2.4"));
    const auto production = h->driverHistory(QStringLiteral("4B56000000000003"), &error);
    ASSERT_TRUE(production);
    ASSERT_EQ(production->size(), 2u);
    EXPECT_EQ((*production)[0].driver.result, HistoryResult::Pass);
    EXPECT_EQ((*production)[1].driver.result, HistoryResult::Duplicate);
    EXPECT_EQ((*production)[0].lotText, QStringLiteral("LOT/9"));
    EXPECT_EQ((*production)[0].mode, HistoryMode::Production);
    EXPECT_EQ(h->driverHistory(QStringLiteral("4B56000000000004"), &error)->at(0).driver.result,
              HistoryResult::Failure);
    EXPECT_EQ(peek(QStringLiteral("SELECT final_state FROM lots WHERE lot_text = 'LOT/9'")).toString(),
              QStringLiteral("Aborted"));

    // Rows written since are added on the next import, the old ones not again.
    write(QStringLiteral("records/KV-40W/2025-3-08 Lot ISP Recoder.csv"),
          read(QStringLiteral("records/KV-40W/2025-3-08 Lot ISP Recoder.csv"))
              + "\r\n2,KV-40W,4B56000000000009,1.2,2.3,2.4,2025-3-08 00:10:00");
    const auto more = ImportLotRecords(*h, root() + QStringLiteral("/records"), &error);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->added, 1);
    EXPECT_EQ(h->driverRowCount(&error), rows + 1);
}

// A FIFO among the records, or a link to one, is passed by with its reason instead of holding the
// history's thread (and every lot waiting on it) until something writes into it.
TEST_F(SqliteHistoryTest, ImportPassesByWhatIsNotARegularFile)
{
    const QString records = root() + QStringLiteral("/records");
    const int rows = WriteSampleRecords(records);
    const QString fifo = root() + QStringLiteral("/fifo.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(records + QStringLiteral("/KV-40W/pipe.csv")).constData(), 0600), 0);
    const QString link = records + QStringLiteral("/KV-40W/link.csv");
    ASSERT_TRUE(QFile::link(fifo, link));

    auto h = Open(location(), QStringLiteral("office"));
    QString error;
    const auto report = ImportLotRecords(*h, records, &error);
    ASSERT_TRUE(report) << qPrintable(error);
    EXPECT_EQ(report->added, rows);
    // The FIFO itself is no file to the folder's listing; the link is, and is refused when opened.
    EXPECT_EQ(report->skipped, QStringList{link + QStringLiteral(" is not a regular file")});
}

TEST(HistoryImportTest, RowsOfEachKindAndLinesThatAreNotRows)
{
    const QByteArray production =
        "Lot configuration(a,b) for Lot - L1 of 5 drivers started.\r\n" + ProductionHeader().toLatin1()
        + "\r\nSat Mar 8 2025,00:00:05,4B56000000000003,Model, with comma,2.3,700,Linear,8.9V,1.0V,2.5%,No,0.7V,0.5V,"
          "Warning, Duplicate UID\r\nnot a row\r\nSat Mar 8 2025,00:00:05,XYZ,Model,2.3,700,Linear,8.9V,1.0V,2.5%,No,"
          "0.7V,0.5V,Pass\r\nLot configuration(a,b) for Lot - L1 of 5 drivers Completed.";
    const auto lots =
        ParseLotRecord(production, QStringLiteral("L1-Sat Mar 8 00_00_00 2025.csv"), QStringLiteral("p/x"));
    ASSERT_EQ(lots.size(), 1u);
    EXPECT_EQ(lots[0].lot.lotText, QStringLiteral("L1"));
    EXPECT_EQ(lots[0].lot.quantity, 5);
    EXPECT_EQ(lots[0].finalState, QStringLiteral("Completed"));
    ASSERT_EQ(lots[0].drivers.size(), 1u) << "a row with a bad UID is no driver";
    EXPECT_EQ(lots[0].lot.model, QStringLiteral("Model, with comma"));
    EXPECT_EQ(lots[0].drivers[0].driver.result, HistoryResult::Duplicate);
    EXPECT_EQ(lots[0].drivers[0].driver.firmwareBefore, QStringLiteral("2.3"));

    // The same row twice in a file is two rows with two keys.
    const QByteArray programming = LotProgrammingHeader().toLatin1()
                                   + "\r\n1,M,0000000000000001,1.2,2.3,700mA,Linear,8.90V,1.05V,2.5%,Disable,-,-,"
                                     "2025-3-07 10:00:00\r\n1,M,0000000000000001,1.2,2.3,700mA,Linear,8.90V,1.05V,"
                                     "2.5%,Disable,-,-,2025-3-07 10:00:00\r\n"
                                   + LotProgrammingHeader().toLatin1();
    const auto twice =
        ParseLotRecord(programming, QStringLiteral("2025-3-07 Lot Programming Recoder.csv"), QStringLiteral("M/f"));
    ASSERT_EQ(twice.size(), 1u) << "a header with no row after it is no lot";
    ASSERT_EQ(twice[0].drivers.size(), 2u);
    EXPECT_NE(twice[0].drivers[0].key, twice[0].drivers[1].key);
}

TEST_F(SqliteHistoryTest, DamagedNewerOrForeignFilesAreKeptAsideAndNamed)
{
    const struct {
        const char* what;
        std::function<void()> make;
        const char* suffix;
    } cases[] = {
        {"garbage", [this] { write(QStringLiteral("lot-history.sqlite"), QByteArray(8192, 'x')); }, ".corrupt-"},
        {"newer",
         [this] {
             ASSERT_TRUE(Open(location(), QString()));
             const QString name = QStringLiteral("bump");
             {
                 QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                 db.setDatabaseName(DefaultHistoryPath());
                 ASSERT_TRUE(db.open());
                 QSqlQuery(db).exec(QStringLiteral("UPDATE schema_version SET version = 99"));
                 db.close();
             }
             QSqlDatabase::removeDatabase(name);
         },
         ".newer-"},
        {"foreign",
         [this] {
             const QString name = QStringLiteral("foreign");
             {
                 QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                 db.setDatabaseName(DefaultHistoryPath());
                 ASSERT_TRUE(db.open());
                 QSqlQuery(db).exec(QStringLiteral("CREATE TABLE customers (name TEXT)"));
                 db.close();
             }
             QSqlDatabase::removeDatabase(name);
         },
         ".corrupt-"},
    };
    for (const auto& c : cases) {
        for (const QString& f : keptAside())
            QFile::remove(path(f));
        QFile::remove(DefaultHistoryPath());
        c.make();
        const QByteArray before = read(QStringLiteral("lot-history.sqlite"));
        QString error, notice;
        auto h = LotHistory::open(location(), QString(), &error, &notice);
        ASSERT_TRUE(h) << c.what << ": " << error.toStdString();
        const QStringList kept = keptAside().filter(QRegularExpression(QStringLiteral("\\.(corrupt|newer)-[0-9-]+$")));
        ASSERT_EQ(kept.size(), 1) << c.what << ": " << keptAside().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(kept[0].contains(QString::fromLatin1(c.suffix))) << c.what;
        EXPECT_EQ(read(kept[0]), before) << c.what << ": the file kept is the file as it was";
        EXPECT_TRUE(notice.contains(path(kept[0]))) << c.what << ": " << notice.toStdString();
        QString e;
        EXPECT_EQ(h->driverRowCount(&e), 0) << c.what << ": a new history";
    }
}

TEST_F(SqliteHistoryTest, UnreachableFileGivesAClearError)
{
    HistoryLocation l;
    l.sqlitePath = QStringLiteral("/proc/self/no-such-folder/lot-history.sqlite");
    QString error;
    EXPECT_FALSE(LotHistory::open(l, QString(), &error));
    EXPECT_TRUE(
        error.contains(QStringLiteral("Cannot open the lot history /proc/self/no-such-folder/lot-history.sqlite")))
        << error.toStdString();
}

TEST_F(SqliteHistoryTest, PostedWorkRunsInOrderOffTheWindowThreadAndAnswersOnIt)
{
    CoreApp app;
    auto h = Open(location(), QStringLiteral("A"));
    ASSERT_TRUE(h);
    const qint64 lot = StartLot(*h, ProductionLot(QStringLiteral("POSTED")));
    QObject page;
    std::vector<int> answered;
    QThread* workThread = nullptr;
    QThread* doneThread = nullptr;
    for (int i = 0; i < 5; ++i) {
        const QString uid = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
        h->post(
            &page,
            [&workThread, lot, uid](LotHistory& history) {
                workThread = QThread::currentThread();
                QString error;
                // A claim and the pass that follows it, in one piece of work.
                return history.claimDriver(lot, uid, &error) == HistoryClaim::Won
                       && history.recordDriver(lot, Driver(uid), &error);
            },
            [&answered, &doneThread, i](bool ok) {
                doneThread = QThread::currentThread();
                answered.push_back(ok ? i : -1);
            });
    }
    ASSERT_TRUE(RunEventsUntil([&] { return answered.size() == 5; }));
    EXPECT_EQ(answered, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(doneThread, QThread::currentThread());

    // A page closed before the answer: the row is still recorded, the answer dropped.
    bool called = false;
    {
        QObject closed;
        h->post(
            &closed,
            [lot](LotHistory& history) {
                QString error;
                return history.recordDriver(lot, Driver(QStringLiteral("00000000000000FF"), HistoryResult::Failure),
                                            &error);
            },
            [&called](bool) { called = true; });
    }
    h.reset();  // waits for the posted work
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    auto again = Open(location(), QStringLiteral("A"));
    QString error;
    EXPECT_EQ(again->driverRowCount(&error), 6);
}

TEST(HistoryRecordsTest, ConfigurationAndDriverRowsFromBlocks)
{
    DriverModel model;
    model.PowerID = 0x0123;
    model.ModelName = QStringLiteral("KV-40W");
    DriverParamBlock config;
    config.OutputCurrent = {700, 700};
    DriverParamBlock other = config;
    other.OutputCurrent = {350, 350};
    // The same settings give the same text (and hash) at every station; other settings another.
    EXPECT_EQ(HistoryConfigJson(ProgrammerFamily::FourWire, model, config),
              HistoryConfigJson(ProgrammerFamily::FourWire, model, config));
    EXPECT_NE(LotHistory::ConfigHash(HistoryConfigJson(ProgrammerFamily::FourWire, model, config)),
              LotHistory::ConfigHash(HistoryConfigJson(ProgrammerFamily::FourWire, model, other)));
    EXPECT_TRUE(HistoryConfigJson(ProgrammerFamily::FourWire, model, config).contains(QStringLiteral("KV-40W")));

    DriverParamBlock driver;
    driver.PowerID = 0x0123;
    driver.UID = {0x4B, 0x56, 0, 0, 0, 0, 0xAB, 0x01};
    driver.FirmwareVersion = 0x0203;
    const QDateTime at(QDate(2026, 11, 3), QTime(8, 0, 0));
    const HistoryDriver row = HistoryDriverRow(driver, 0x0204, HistoryResult::Isp, at);
    EXPECT_EQ(row.uid, QStringLiteral("4B5600000000AB01"));
    EXPECT_EQ(row.powerId, 0x0123);
    EXPECT_EQ(row.firmwareBefore, QStringLiteral("2.3"));
    EXPECT_EQ(row.firmwareAfter, QStringLiteral("2.4"));
    EXPECT_EQ(row.result, HistoryResult::Isp);
    EXPECT_EQ(row.time, at);
}

TEST_F(SqliteHistoryTest, LotLinkClaimsRecordsAndCountsInOrder)
{
    CoreApp app;
    auto a = Open(location(), QStringLiteral("A"));
    auto b = Open(location(), QStringLiteral("B"));
    ASSERT_TRUE(a && b);
    HistoryLotLink linkA(*a, StartLot(*a, ProductionLot(QStringLiteral("LINK"))), true);
    HistoryLotLink linkB(*b, StartLot(*b, ProductionLot(QStringLiteral("LINK"))), true);
    const QString uid = QStringLiteral("00000000000000C1");
    std::vector<QString> seen;
    linkA.claim(uid,
                [&](HistoryClaim c, const QString&) { seen.push_back(c == HistoryClaim::Won ? "A won" : "A lost"); });
    EXPECT_EQ(linkA.pending(), 1);
    ASSERT_TRUE(RunEventsUntil([&] { return linkA.pending() == 0; }));
    linkB.claim(uid,
                [&](HistoryClaim c, const QString&) { seen.push_back(c == HistoryClaim::Won ? "B won" : "B lost"); });
    ASSERT_TRUE(RunEventsUntil([&] { return linkB.pending() == 0; }));
    // A's write failed: its claim goes back with the failure row, and B may take the driver.
    linkA.record(Driver(uid, HistoryResult::Failure), [&](bool ok, int count, const QString&) {
        seen.push_back(QStringLiteral("A failure %1 %2").arg(ok).arg(count));
    });
    ASSERT_TRUE(RunEventsUntil([&] { return linkA.pending() == 0; }));
    // One link's calls answer in the order they were made.
    linkB.claim(uid,
                [&](HistoryClaim c, const QString&) { seen.push_back(c == HistoryClaim::Won ? "B won" : "B lost"); });
    linkB.record(Driver(uid), [&](bool ok, int count, const QString&) {
        seen.push_back(QStringLiteral("B pass %1 %2").arg(ok).arg(count));
    });
    ASSERT_TRUE(RunEventsUntil([&] { return linkB.pending() == 0; }));
    EXPECT_EQ(seen, (std::vector<QString>{"A won", "B lost", "A failure 1 0", "B won", "B pass 1 1"}));

    // Outside a shared lot a claim is won without asking.
    HistoryLotLink own(*a, StartLot(*a, ProductionLot(QStringLiteral("OWN"), false)), false);
    bool won = false;
    own.claim(uid, [&](HistoryClaim c, const QString&) { won = c == HistoryClaim::Won; });
    EXPECT_TRUE(won);
    EXPECT_EQ(own.pending(), 0);
}

TEST_F(SqliteHistoryTest, ALinkGoneWithoutAnEndEndsItsLotAsStopped)
{
    // A window closed while its lot ran: the lot does not stay open in the history.
    auto h = Open(location(), QStringLiteral("A"));
    ASSERT_TRUE(h);
    const qint64 open = StartLot(*h, ProductionLot(QStringLiteral("CLOSED")));
    const qint64 done = StartLot(*h, ProductionLot(QStringLiteral("DONE")));
    {
        HistoryLotLink gone(*h, open, false);
        HistoryLotLink ended(*h, done, false);
        ended.end(QStringLiteral("Completed"));
    }
    h.reset();  // the posted ends are committed before the history closes
    const QString sql = QStringLiteral("SELECT final_state || '/' || (ended IS NOT NULL) FROM lots WHERE id = %1");
    EXPECT_EQ(peek(sql.arg(open)).toString(), QStringLiteral("Stopped/1"));
    EXPECT_EQ(peek(sql.arg(done)).toString(), QStringLiteral("Completed/1")) << "the first end counts";
}

TEST(HistoryExportTest, AProductionRowWithoutSettingsKeepsItsModelWhateverItHolds)
{
    // An imported production lot has no configuration: its settings columns are emptied,
    // and a model text that looks like the columns after it does not move the cut.
    HistoryExportLot lot;
    lot.lot.mode = HistoryMode::Production;
    lot.lot.model = QStringLiteral("KV,1.0,X");
    HistoryDriver pass;
    pass.uid = QStringLiteral("4B56345700000001");
    pass.firmwareBefore = QStringLiteral("1.0");
    pass.time = QDateTime(QDate(2026, 3, 7), QTime(8, 1, 2));
    HistoryDriver duplicate = pass;
    duplicate.result = HistoryResult::Duplicate;
    lot.drivers = {pass, duplicate};
    const QStringList lines = LotRecordLines({lot}, DriverCatalogue{});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(1), QStringLiteral("Sat Mar 7 2026,08:01:02,4B56345700000001,\"KV,1.0,X\",1.0,,,,,,,,,Pass"));
    EXPECT_EQ(lines.at(2), QStringLiteral("Sat Mar 7 2026,08:01:02,4B56345700000001,\"KV,1.0,X\",1.0,,,,,,,,,"
                                          "Warning, Duplicate UID"));
}
