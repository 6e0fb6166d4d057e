// The lot history on a real PostgreSQL server: one throw-away cluster for the
// whole executable (PgCluster), one fresh database per test.

#include "../core/history/HistoryScenarios.h"
#include "support/PgCluster.h"

#include "core/history/HistoryImport.h"
#include "core/history/LotHistory.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace history_scenarios;

namespace {

// Points to the cluster owned by ClusterEnvironment, and is set only after that cluster has
// started. It stays null when the server is not installed or fails to start, and is cleared again
// before the cluster is destroyed.
PgCluster* g_cluster = nullptr;
QString g_skip;  // why the tests cannot run, when they cannot

// Google Test calls SetUp once before the first test and TearDown after the last, so every test
// shares one server; main registers this environment.
class ClusterEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_cluster = std::make_unique<PgCluster>();
        QString error;
        // Without server binaries, g_skip is filled and g_cluster stays null; the fixture checks
        // g_skip first and skips each test rather than failing it.
        if (PgCluster::FindBinDir().isEmpty()) {
            g_skip = QStringLiteral("the PostgreSQL server is not installed (scripts/setup.sh installs it)");
            return;
        }
        // A failed start leaves g_cluster null and reports the cluster's error text.
        ASSERT_TRUE(m_cluster->start(&error)) << error.toStdString();
        g_cluster = m_cluster.get();
    }
    void TearDown() override
    {
        // Cleared before the reset so that no pointer to a destroyed cluster remains reachable.
        g_cluster = nullptr;
        m_cluster.reset();
    }

private:
    std::unique_ptr<PgCluster> m_cluster;
};

// Gives each test its own database on the shared server, created in SetUp and dropped in TearDown,
// so tests never see one another's rows.
class PostgresHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_skip.isEmpty())
            GTEST_SKIP() << g_skip.toStdString();
        ASSERT_TRUE(g_cluster);
        // A test that stops the server can fail before it starts it again; restarting here keeps
        // that one failure from spreading to every later test.
        if (!g_cluster->running()) {
            QString error;
            ASSERT_TRUE(g_cluster->start(&error)) << error.toStdString();
        }
        // The counter only grows within the process, so names never repeat: the first test gets
        // history_1, the next history_2, even when a drop failed.
        m_database = QStringLiteral("history_%1").arg(++s_number);
        QString error;
        ASSERT_TRUE(g_cluster->createDatabase(m_database, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The drop needs a running server, and its outcome is ignored; a database the drop could
        // not remove stays on the cluster under its unique name.
        if (g_cluster && g_cluster->running())
            g_cluster->dropDatabase(m_database, nullptr);
    }
    HistoryLocation location() const { return g_cluster->location(m_database); }
    // Runs one query on a separate connection and returns the first column of its first row. The
    // result is an invalid QVariant when the connection, the query or the row is missing, and
    // toInt() then gives 0.
    QVariant peek(const QString& sql)
    {
        QVariant value;
        {
            // The connection is named so that it stays apart from Qt's default connection and from
            // any connection LotHistory opens.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("peek"));
            const HistoryLocation l = location();
            db.setHostName(l.host);
            db.setPort(l.port);
            db.setUserName(l.user);
            db.setDatabaseName(l.database);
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

    QString m_database;
    static inline int s_number = 0;
};

}  // namespace

// These scenarios come from HistoryScenarios and are run here against this test's PostgreSQL
// database.
TEST_F(PostgresHistoryTest, RecordsSurviveAndAreFound) { RecordsSurviveAndAreFound(location()); }

TEST_F(PostgresHistoryTest, ListsForThePage) { ListsForThePage(location()); }

TEST_F(PostgresHistoryTest, SharedLotAcrossStations) { SharedLotAcrossStations(location()); }

// The race scenario is repeated 20 times, because a single round could pass by luck of timing.
TEST_F(PostgresHistoryTest, TwoStationsRaceForOneUidTwentyTimes) { RaceOnOneUid(location(), 20); }

TEST_F(PostgresHistoryTest, ImportTwiceAddsEachRowOnce)
{
    QTemporaryDir records;
    // The count of rows written lets the scenario check that the first import adds each one and
    // the second adds none.
    const int rows = WriteSampleRecords(records.path());
    ImportTwiceAddsOnce(location(), records.path(), rows);
}

TEST_F(PostgresHistoryTest, StationsStartingTogetherMigrateOnce)
{
    // Both stations open an empty database at the same moment, so both try to create the schema. A
    // single schema_version row at the current version shows that only one migration took effect.
    std::unique_ptr<LotHistory> a, b;
    QString errorA, errorB;
    std::thread ta([&] { a = LotHistory::open(location(), QStringLiteral("A"), &errorA); });
    std::thread tb([&] { b = LotHistory::open(location(), QStringLiteral("B"), &errorB); });
    ta.join();
    tb.join();
    EXPECT_TRUE(a) << errorA.toStdString();
    EXPECT_TRUE(b) << errorB.toStdString();
    EXPECT_EQ(peek(QStringLiteral("SELECT count(*) FROM schema_version")).toInt(), 1);
    EXPECT_EQ(peek(QStringLiteral("SELECT version FROM schema_version")).toInt(), LotHistory::SchemaVersion());
}

TEST_F(PostgresHistoryTest, NewerSchemaIsRefusedAndLeftAlone)
{
    // The first open creates the schema. A raw connection then sets its recorded version to 99,
    // and the next open must refuse it with that number in the error and leave the row unchanged.
    ASSERT_TRUE(Open(location(), QStringLiteral("A")));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bump"));
        const HistoryLocation l = location();
        db.setHostName(l.host);
        db.setPort(l.port);
        db.setUserName(l.user);
        db.setDatabaseName(l.database);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("UPDATE schema_version SET version = 99")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bump"));
    QString error;
    EXPECT_FALSE(LotHistory::open(location(), QStringLiteral("A"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("schema version 99"))) << error.toStdString();
    EXPECT_EQ(peek(QStringLiteral("SELECT version FROM schema_version")).toInt(), 99);
}

TEST_F(PostgresHistoryTest, UnreachableServerGivesAClearErrorWithoutThePassword)
{
    // libpq reads PGPASSWORD from the environment. The marker value must never appear in an error
    // message, and only EXPECTs stand before qunsetenv, so the variable is always removed.
    qputenv("PGPASSWORD", "pw-never-shown-7731");
    HistoryLocation l = location();
    // The server is reachable but the database is missing; the error has to name the location in
    // URL form.
    l.database = QStringLiteral("no_such_database");
    QString error;
    EXPECT_FALSE(LotHistory::open(l, QStringLiteral("A"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open the lot history postgresql://postgres@/no_such_database")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("pw-never-shown-7731")));
    // libpq treats a host that starts with '/' as a socket directory; this one does not exist, so
    // the error must name it.
    l.host = QStringLiteral("/nonexistent-socket-folder");
    EXPECT_FALSE(LotHistory::open(l, QStringLiteral("A"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent-socket-folder"))) << error.toStdString();
    qunsetenv("PGPASSWORD");
}

TEST_F(PostgresHistoryTest, ServerStoppedMidLotFailsAndLosesNothingCommitted)
{
    auto h = Open(location(), QStringLiteral("A"));
    ASSERT_TRUE(h);
    const qint64 lot = StartLot(*h, ProductionLot(QStringLiteral("STOPPED")));
    QString error;
    for (int i = 1; i <= 3; ++i) {
        // The number is written in base 16, padded with '0' to 16 characters: 3 becomes
        // "0000000000000003", the same form as uid4.
        const QString uid = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
        ASSERT_EQ(h->claimDriver(lot, uid, &error), HistoryClaim::Won) << error.toStdString();
        ASSERT_TRUE(h->recordDriver(lot, Driver(uid), &error)) << error.toStdString();
    }
    ASSERT_TRUE(g_cluster->stop(&error)) << error.toStdString();

    const QString uid4 = QStringLiteral("0000000000000004");
    // With the server down, the claim must report Failed and the recording and the new lot must
    // both fail, each with an error.
    EXPECT_EQ(h->claimDriver(lot, uid4, &error), HistoryClaim::Failed);
    EXPECT_TRUE(error.startsWith(QStringLiteral("The lot history postgresql://"))) << error.toStdString();
    error.clear();
    EXPECT_FALSE(h->recordDriver(lot, Driver(uid4, HistoryResult::Failure), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(h->startLot(ProductionLot(QStringLiteral("NEXT")), &error)) << "no lot while the server is down";

    ASSERT_TRUE(g_cluster->start(&error)) << error.toStdString();
    // The next Start finds the server back; what was committed is all there.
    const std::optional<qint64> next = h->startLot(ProductionLot(QStringLiteral("STOPPED")), &error);
    ASSERT_TRUE(next) << error.toStdString();
    // The new lot has the same text as the first, and a count of 3 shows that only the three
    // committed drivers are there; uid4's failed claim and record added nothing.
    EXPECT_EQ(h->lotCount(*next, &error), 3);
    EXPECT_EQ(h->driverRowCount(&error), 3);
}

int main(int argc, char** argv)
{
    // The Qt SQL drivers need an application object before any QSqlDatabase is used.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);
    return RUN_ALL_TESTS();
}

#ifdef VT_CLI_PROGRAM
#include "core/app/Clock.h"
#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/ModuleDirectory.h"
#include "support/RecordingPrompts.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace {

// A fresh data root with a production database entry of that description for model 1.
void DataRootWithEntry(const QString& root, const QString& description)
{
    // An ASSERT inside a void helper returns only from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(FreshDataRoot(root));
    // The module directory points at the new root only while the entry is added, and is reset
    // afterwards.
    SetModuleDirectory(root);
    RecordingPrompts prompts;
    SystemClock clock;
    DriverModel model;
    ASSERT_TRUE(LookupModelInFile(1, &model, prompts));
    DriverParamBlock settings;
    settings.PowerID = 1;
    settings.OutputCurrent = {600, 600};
    settings.MaxDimmerThreshold = 870;
    settings.MinDimmerThreshold = 120;
    // Here << binds tighter than |, so the value is (10 << 1) | 1 = 21.
    settings.DimField = 10 << 1 | 1;
    settings.DriverOnThreshold = 80;
    settings.DriverOffThreshold = 70;
    ASSERT_TRUE(AddEntry(model, settings, description, prompts, clock));
    SetModuleDirectory(QString());
}

}  // namespace

// Two velantis-cli stations on one shared lot, each with a simulated programmer whose driver has the same UID,
// started together: one writes the driver (Pass), the other refuses it (Duplicate), every time.
TEST_F(PostgresHistoryTest, TwoCliStationsOfferedOneUidTwentyTimes)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    ASSERT_NO_FATAL_FAILURE(DataRootWithEntry(root, QStringLiteral("Line R")));
    const QString url = location().display();
    // Each run uses a new lot text (R0 to R19), and both processes start without waiting for each
    // other, so the claim race is fresh in every run.
    for (int run = 0; run < 20; ++run) {
        const QString lot = QStringLiteral("R%1").arg(run);
        std::vector<std::unique_ptr<QProcess>> stations;
        for (int s = 0; s < 2; ++s) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(VT_CLI_PROGRAM),
                     {QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("Line R"),
                      QStringLiteral("--lot"), lot, QStringLiteral("--quantity"), QStringLiteral("1"),
                      QStringLiteral("--csv-folder"), dir.filePath(QStringLiteral("csv%1").arg(s)),
                      QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20"),
                      QStringLiteral("--data-dir"), root, QStringLiteral("--lot-history"), url,
                      QStringLiteral("--station"), QStringLiteral("station-%1").arg(s), QStringLiteral("--json")});
            stations.push_back(std::move(p));
        }
        int written = 0;
        int duplicates = 0;
        for (auto& p : stations) {
            // A station still running after 60 s is a fatal failure, which ends the test instead
            // of letting it hang.
            ASSERT_TRUE(p->waitForFinished(60000));
            const QString out = QString::fromUtf8(p->readAllStandardOutput());
            EXPECT_EQ(p->exitCode(), 0) << qPrintable(QString::fromUtf8(p->readAllStandardError()));
            written += out.count(QStringLiteral("\"event\":\"written\""));
            duplicates += out.count(QStringLiteral("\"event\":\"duplicate\""));
        }
        // Across both stations, exactly one must report the driver written.
        EXPECT_EQ(written, 1) << "run " << run;
        EXPECT_GE(duplicates, 1) << "run " << run;
    }
    auto h = Open(location(), QStringLiteral("reader"));
    QString error;
    // The lookup is by UID across all lots, so the twenty runs must add up to exactly twenty Pass
    // entries.
    const auto rows = h->driverHistory(QStringLiteral("4B56434C01000001"), &error);
    ASSERT_TRUE(rows) << qPrintable(error);
    int passes = 0;
    for (const HistoryEntry& e : *rows)
        passes += e.driver.result == HistoryResult::Pass ? 1 : 0;
    EXPECT_EQ(passes, 20) << "one pass in each of the twenty lots";
}

// The server stopped under a running velantis-cli lot: the lot stops and says why, every driver it showed as
// written is in the history, and the lot's CSV record and the history agree row by row. The server is stopped
// at several moments of a driver's turn (before its claim, during its write, before its row), one lot each.
TEST_F(PostgresHistoryTest, ServerStoppedUnderARunningCliLot)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    ASSERT_NO_FATAL_FAILURE(DataRootWithEntry(root, QStringLiteral("Line S")));
    // Capture 1 is the 16-digit uppercase hex UID after the date and time columns, and capture 2
    // is the outcome at the end of the row. The header and other lines do not match and are
    // skipped.
    const QRegularExpression rowPattern(
        QStringLiteral("^[A-Z][a-z]{2} [A-Z][a-z]{2} \\d+ \\d{4},\\d\\d:\\d\\d:\\d\\d,"
                       "([0-9A-F]{16}),.*,(Pass|Warning, Duplicate UID|Error)$"));
    const QRegularExpression uidPattern(QStringLiteral("\"uid\":\"([0-9A-F]{16})\""));
    // Each delay gets its own lot (S0, S20 and so on) and its own CSV folder, so the checks of one
    // stop never see another's rows.
    const int delaysMs[] = {0, 20, 40, 60, 80};
    for (const int delayMs : delaysMs) {
        SCOPED_TRACE(::testing::Message() << "stopped " << delayMs << " ms after a driver was seen");
        const QString lotText = QStringLiteral("S%1").arg(delayMs);
        const QString csvFolder = dir.filePath(lotText);
        QProcess cli;
        // A quantity of 500 and the added latency keep the lot running until the server is
        // stopped.
        cli.start(
            QStringLiteral(VT_CLI_PROGRAM),
            {QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("Line S"), QStringLiteral("--lot"),
             lotText, QStringLiteral("--quantity"), QStringLiteral("500"), QStringLiteral("--csv-folder"), csvFolder,
             QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20"),
             QStringLiteral("--sim-latency-us"), QStringLiteral("20000"), QStringLiteral("--data-dir"), root,
             QStringLiteral("--lot-history"), location().display(), QStringLiteral("--json")});
        ASSERT_TRUE(cli.waitForStarted());
        // A few drivers in, then the next one seen: the server goes a moment later.
        QString out;
        // Reading continues until three drivers are written and a fourth is detected, so the stop
        // lands during a driver's turn. It also ends if the process exits early.
        while ((out.count(QStringLiteral("\"event\":\"written\"")) < 3
                || out.count(QStringLiteral("\"event\":\"driver-detected\"")) < 4)
               && cli.state() == QProcess::Running) {
            cli.waitForReadyRead(1000);
            out += QString::fromUtf8(cli.readAllStandardOutput());
        }
        // The delay moves the stop to a different stage of that fourth driver's turn.
        QThread::msleep(static_cast<unsigned long>(delayMs));
        QString error;
        ASSERT_TRUE(g_cluster->stop(&error)) << error.toStdString();
        ASSERT_TRUE(cli.waitForFinished(60000));
        out += QString::fromUtf8(cli.readAllStandardOutput());
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_EQ(cli.exitCode(), 1) << "the lot ends as a failure";
        EXPECT_TRUE(err.contains(QStringLiteral("velantis-cli: The lot history postgresql://"))) << err.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("\"event\":\"aborted\""))) << "stopped as Stop stops it";
        EXPECT_FALSE(out.contains(QStringLiteral("\"event\":\"lot-done\"")));

        // What the lot showed: the drivers written, in order.
        QStringList shown;
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.contains(QStringLiteral("\"event\":\"written\"")))
                shown << uidPattern.match(line).captured(1);
        }
        EXPECT_GE(shown.size(), 3);
        // The CSV record's rows: UID and outcome.
        const QStringList files = QDir(csvFolder).entryList({QStringLiteral("*.csv")}, QDir::Files);
        // Each lot here writes a single CSV record.
        ASSERT_EQ(files.size(), 1);
        QFile record(QDir(csvFolder).filePath(files.first()));
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        QStringList csvRows;
        // CSV rows end in "\r\n" and are read as Latin-1.
        for (const QString& line : QString::fromLatin1(record.readAll()).split(QStringLiteral("\r\n"))) {
            const QRegularExpressionMatch m = rowPattern.match(line);
            if (m.hasMatch())
                csvRows << m.captured(1) + QLatin1Char(' ')
                               + (m.captured(2) == QStringLiteral("Pass")    ? QStringLiteral("Pass")
                                  : m.captured(2) == QStringLiteral("Error") ? QStringLiteral("Failure")
                                                                             : QStringLiteral("Duplicate"));
        }

        // The server back: the history holds every row shown, and the same rows as the CSV record.
        ASSERT_TRUE(g_cluster->start(&error)) << error.toStdString();
        auto h = Open(location(), QStringLiteral("reader"));
        ASSERT_TRUE(h);
        HistoryLotFilter filter;
        // Filtering on the lot text must find exactly this lot.
        filter.text = lotText;
        const auto lots = h->lots(filter, &error);
        ASSERT_TRUE(lots) << error.toStdString();
        ASSERT_EQ(lots->size(), 1u);
        const auto drivers = h->lotDrivers(lots->front().id, &error);
        ASSERT_TRUE(drivers) << error.toStdString();
        QStringList historyRows;
        QStringList passed;
        for (const HistoryDriver& d : *drivers) {
            // Each row is built in the same "UID result" form as the CSV rows, so the two lists
            // compare in order.
            historyRows << d.uid + QLatin1Char(' ') + HistoryResultName(d.result);
            if (d.result == HistoryResult::Pass)
                passed << d.uid;
        }
        EXPECT_EQ(passed, shown) << "every driver shown as written is in the history";
        EXPECT_EQ(csvRows, historyRows) << "the CSV record and the history agree on every row";
    }
}
#endif
