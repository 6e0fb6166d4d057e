// The lot history at the size a line reaches: 100,000 driver rows in 200 lots over
// three months, in SQLite (the embedded file) and in PostgreSQL (a throw-away cluster
// with fsync on, as a server keeps it), each query against a bare query of the same
// rows through the database's own client library (sqlite3, libpq):
//   BM_DriverHistory     a driver's history by UID (LotHistory::driverHistory)
//   BM_MonthByDay        a month of lots grouped by day (LotHistory::lotsByDay)
//   BM_CommittedRow      one driver row recorded and committed (LotHistory::recordDriver)
// Prints, as its last lines, per database:
//   <db>_history_ratio=X  driverHistory / the bare query (the history opened on the calling thread)
//   <db>_history_own_thread_ratio  the same with the history on its own thread, as the window uses it:
//                         the hand-over of each call to that thread and back is added
//   <db>_month_ratio=Y    lotsByDay / the bare query
//   <db>_commit_us=Z      one committed row, microseconds
// Each time is the median of a few runs. PostgreSQL is left out, and says so, when
// its server is not installed.

#include "core/history/HistoryImport.h"
#include "core/history/LotHistory.h"
#include "support/PgCluster.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// With 500 drivers per lot, driver n gets the UID of n % kUids, so drivers 70,000 to 99,999 reuse
// UIDs 0 to 29,999 and each of those 30,000 UIDs has two rows, the rest one.
constexpr int kDrivers = 100000;
constexpr int kLots = 200;
constexpr int kUids = 70000;  // the rest are drivers met again (updated, refused)
constexpr int kRuns = 5;
// Month(i) counts its three months from this day, and SampleLots spreads every driver's time over
// the 91 days after it.
const QDate kFirstDay(2026, 9, 1);

// SQLite also accepts $1 as a parameter and binds it by index 1, so both clients can run the same
// text; rows come back in recording order, with ties broken by row id.
const char* const kHistorySql =
    "SELECT d.lot_id, s.name, l.mode, l.model, l.lot_text, d.power_id, d.firmware_before, d.firmware_after, "
    "d.result, d.recorded_at FROM drivers d JOIN lots l ON l.id = d.lot_id JOIN stations s ON s.id = l.station_id "
    "WHERE d.uid = $1 ORDER BY d.recorded_at, d.id";
// The first ten characters of recorded_at are taken as the day, and the range is half-open: $1 is
// the month's first day and $2 the next month's first day, both as yyyy-MM-dd. Pass and ISP rows
// are counted together.
const char* const kMonthSql =
    "SELECT substr(recorded_at, 1, 10) AS day, count(DISTINCT lot_id), count(*), "
    "sum(CASE WHEN result IN ('Pass', 'ISP') THEN 1 ELSE 0 END) FROM drivers "
    "WHERE recorded_at >= $1 AND recorded_at < $2 GROUP BY day ORDER BY day";

// Adds n to the constant and prints it as 16 uppercase hex digits, so Uid(255) ends in 0000FF;
// different n below the constant's headroom give different UIDs.
QString Uid(int n) { return QStringLiteral("%1").arg(0x4B56000000000000LL + n, 16, 16, QLatin1Char('0')).toUpper(); }

// Builds 200 lots of 500 drivers each. Every fourth lot (l % 4 == 3) is a firmware lot whose
// drivers go from 2.3 to 2.4 with result Isp; the others are production lots that keep 2.3 and
// Pass. Driver n is stamped spanSeconds * n / kDrivers after the first day, e.g. n = 50,000 lands
// 3,931,200 s (45.5 days) in, and a lot's start is its first driver's time.
std::vector<ImportedLot> SampleLots()
{
    std::vector<ImportedLot> lots(kLots);
    const int perLot = kDrivers / kLots;
    const qint64 spanSeconds = qint64(91) * 24 * 3600;
    for (int l = 0; l < kLots; ++l) {
        ImportedLot& lot = lots[l];
        lot.key = QStringLiteral("bench#%1").arg(l);
        lot.lot.source = HistorySource::Page;
        lot.lot.mode = l % 4 == 3 ? HistoryMode::Firmware4w : HistoryMode::Production;
        lot.lot.model = QStringLiteral("KV-40W");
        lot.lot.lotText = QStringLiteral("LOT-%1").arg(l);
        lot.lot.configJson = QStringLiteral("{\"OutputCurrent_x1mA[0]\":700}");
        lot.lot.quantity = perLot;
        for (int i = 0; i < perLot; ++i) {
            const int n = l * perLot + i;
            ImportedDriver d;
            d.key = QStringLiteral("bench-row-%1").arg(n);
            d.driver.uid = Uid(n % kUids);
            d.driver.powerId = 0x0123;
            d.driver.firmwareBefore = QStringLiteral("2.3");
            d.driver.firmwareAfter =
                lot.lot.mode == HistoryMode::Production ? QStringLiteral("2.3") : QStringLiteral("2.4");
            d.driver.result = lot.lot.mode == HistoryMode::Production ? HistoryResult::Pass : HistoryResult::Isp;
            d.driver.time = QDateTime(kFirstDay, QTime(0, 0)).addSecs(spanSeconds * n / kDrivers);
            if (i == 0)
                lot.lot.started = d.driver.time;
            lot.drivers.push_back(std::move(d));
        }
    }
    return lots;
}

// A bare query of the same rows, and reading every column as text, through the client library.
class BareClient {
public:
    // query returns the number of rows read, or -1 when the query cannot run, in both
    // implementations below.
    virtual ~BareClient() = default;
    virtual int query(const char* sql, const std::vector<QByteArray>& values) = 0;  // rows read
};

class BareSqlite final : public BareClient {
public:
    explicit BareSqlite(const QString& path)
    {
        // A read-only connection of its own, apart from the two LotHistory objects opened on the
        // same file.
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~BareSqlite() override { sqlite3_close(m_db); }
    int query(const char* sql, const std::vector<QByteArray>& values) override
    {
        sqlite3_stmt* stmt = nullptr;
        // The statement is prepared again on every call, so the bare time includes SQL parsing,
        // just as each call would pay it without a statement cache.
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return -1;
        for (size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(stmt, int(i + 1), values[i].constData(), int(values[i].size()), SQLITE_STATIC);
        int rows = 0;
        size_t bytes = 0;
        // sqlite3_column_text turns each column into text, as libpq returns it, and the byte count
        // goes to DoNotOptimize so that the reading cannot be dropped; a NULL column adds nothing.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                bytes += text ? static_cast<size_t>(sqlite3_column_bytes(stmt, c)) : 0;
            }
            ++rows;
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(bytes);
        return rows;
    }

private:
    sqlite3* m_db = nullptr;
};

class BarePostgres final : public BareClient {
public:
    explicit BarePostgres(const HistoryLocation& l)
    {
        // The two-argument arg fills %3 with the user and %4 with the database name.
        const QByteArray info = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                    .arg(l.host)
                                    .arg(l.port)
                                    .arg(l.user, l.database)
                                    .toUtf8();
        m_conn = PQconnectdb(info.constData());
    }
    ~BarePostgres() override { PQfinish(m_conn); }
    int query(const char* sql, const std::vector<QByteArray>& values) override
    {
        std::vector<const char*> params;
        for (const QByteArray& v : values)
            params.push_back(v.constData());
        // Parameters are sent as text with no declared types, so the server infers them, and
        // results come back in text format (the final 0).
        PGresult* r = PQexecParams(m_conn, sql, int(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
        int rows = -1;
        // Any status other than a row set leaves rows at -1; the result is cleared on both paths.
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            rows = PQntuples(r);
            size_t bytes = 0;
            for (int i = 0; i < rows; ++i) {
                for (int c = 0; c < PQnfields(r); ++c)
                    bytes += std::strlen(PQgetvalue(r, i, c));
            }
            benchmark::DoNotOptimize(bytes);
        }
        PQclear(r);
        return rows;
    }

private:
    PGconn* m_conn = nullptr;
};

// One database under test; name forms both the benchmark names (e.g. BM_DriverHistory/sqlite) and
// the printed keys. commitLot holds the lot id CommittedRow writes into, 0 until Fill starts it.
struct Target {
    QString name;
    std::unique_ptr<LotHistory> history;   // on the calling thread, as the command line opens it
    std::unique_ptr<LotHistory> threaded;  // on its own thread, as the window's lots use it
    std::unique_ptr<BareClient> bare;
    qint64 commitLot = 0;
};

std::vector<std::unique_ptr<Target>> g_targets;

// Imports the sample lots through the caller-thread history unless it already reports at least
// kDrivers rows, in which case it returns true straight away; after an import it starts one Design
// lot and succeeds only if that lot has a positive id.
bool Fill(Target& t)
{
    QString error;
    const std::optional<qint64> rows = t.history->driverRowCount(&error);
    if (rows && *rows >= kDrivers)
        return true;
    const auto added = t.history->importLots(SampleLots(), &error);
    if (!added) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(t.name), qPrintable(error));
        return false;
    }
    HistoryLot lot;
    lot.mode = HistoryMode::Design;
    lot.model = QStringLiteral("KV-40W");
    lot.started = QDateTime::currentDateTime();
    t.commitLot = t.history->startLot(lot, &error).value_or(0);
    return t.commitLot > 0;
}

// Takes a copy, sorts it and returns the middle element; with kRuns = 5 that is the third fastest
// run.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds for `count` calls of fn, the median of kRuns runs.
double Time(int count, const std::function<void(int)>& fn)
{
    std::vector<double> runs;
    for (int r = 0; r < kRuns; ++r) {
        const auto start = SteadyClock::now();
        for (int i = 0; i < count; ++i)
            fn(i);
        runs.push_back(std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
    return Median(runs);
}

void DriverHistory(Target& t, int i)
{
    QString error;
    // Multiplying by 7919 spreads consecutive calls over the UIDs: i = 1 asks for UID 7919, i = 9
    // for 71,271 % 70,000 = 1,271.
    auto rows = t.history->driverHistory(Uid((i * 7919) % kUids), &error);
    benchmark::DoNotOptimize(rows);
}

void DriverHistoryThreaded(Target& t, int i)
{
    QString error;
    // The same lookup as DriverHistory, so the gap between the two is the hand-over to the
    // history's thread and back.
    auto rows = t.threaded->driverHistory(Uid((i * 7919) % kUids), &error);
    benchmark::DoNotOptimize(rows);
}

void DriverHistoryBare(Target& t, int i) { t.bare->query(kHistorySql, {Uid((i * 7919) % kUids).toUtf8()}); }

QDate Month(int i) { return kFirstDay.addMonths(i % 3); }

void MonthByDay(Target& t, int i)
{
    QString error;
    // lotsByDay takes the month's last day as an inclusive end, which covers the same days as the
    // bare query's exclusive bound on the next month's first day.
    auto days = t.history->lotsByDay(Month(i), Month(i).addMonths(1).addDays(-1), &error);
    benchmark::DoNotOptimize(days);
}

void MonthByDayBare(Target& t, int i)
{
    t.bare->query(kMonthSql, {Month(i).toString(QStringLiteral("yyyy-MM-dd")).toUtf8(),
                              Month(i).addMonths(1).toString(QStringLiteral("yyyy-MM-dd")).toUtf8()});
}

void CommittedRow(Target& t, int i)
{
    HistoryDriver d;
    // UIDs from kUids upward never occur in the imported lots, whose UIDs are all below kUids.
    d.uid = Uid(kUids + i);
    d.result = HistoryResult::Pass;
    d.time = QDateTime::currentDateTime();
    QString error;
    // A failed commit is only printed; it does not stop the timing or change the exit code.
    if (!t.history->recordDriver(t.commitLot, d, &error))
        std::fprintf(stderr, "%s\n", qPrintable(error));
}

void Register(Target* t)
{
    // Registers "what/name" with a lambda that captures t and fn by value; t stays valid because
    // g_targets owns it until after the benchmarks have run. i grows with each iteration, so each
    // iteration works on a different argument.
    const auto add = [t](const char* what, void (*fn)(Target&, int)) {
        benchmark::RegisterBenchmark((std::string(what) + "/" + t->name.toStdString()).c_str(),
                                     [t, fn](benchmark::State& state) {
                                         int i = 0;
                                         for (auto _ : state)
                                             fn(*t, i++);
                                     });
    };
    add("BM_DriverHistory", DriverHistory);
    add("BM_DriverHistoryOwnThread", DriverHistoryThreaded);
    add("BM_DriverHistoryBare", DriverHistoryBare);
    add("BM_MonthByDay", MonthByDay);
    add("BM_MonthByDayBare", MonthByDayBare);
    add("BM_CommittedRow", CommittedRow);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Removed when main returns, which comes after g_targets.clear() has closed every connection
    // to the file inside it.
    QTemporaryDir dir;
    QString error;

    auto sqlite = std::make_unique<Target>();
    sqlite->name = QStringLiteral("sqlite");
    HistoryLocation file;
    file.sqlitePath = dir.filePath(QStringLiteral("lot-history.sqlite"));
    // Two histories on the same file: one that runs calls on this thread and one opened with the
    // default threading, which the ratios compare. Both share error, so only the last message is
    // printed.
    sqlite->history =
        LotHistory::open(file, QStringLiteral("bench"), &error, nullptr, LotHistory::Threading::CallerThread);
    sqlite->threaded = LotHistory::open(file, QStringLiteral("bench"), &error);
    if (!sqlite->history || !sqlite->threaded || !Fill(*sqlite)) {
        std::fprintf(stderr, "bench_history: %s\n", qPrintable(error));
        return 1;
    }
    sqlite->bare = std::make_unique<BareSqlite>(file.sqlitePath);
    g_targets.push_back(std::move(sqlite));

    // Declared in main's scope so that it outlives g_targets.clear(), even when no PostgreSQL
    // target is added.
    PgCluster cluster(PgCluster::Options{true});
    // A missing server is reported on stdout and the SQLite results still run; a server that is
    // present but fails to start is an error.
    if (PgCluster::FindBinDir().isEmpty()) {
        std::printf("bench_history: PostgreSQL left out: its server is not installed\n");
    } else if (!cluster.start(&error) || !cluster.createDatabase(QStringLiteral("bench"), &error)) {
        std::fprintf(stderr, "bench_history: PostgreSQL cluster: %s\n", qPrintable(error));
        return 1;
    } else {
        auto pg = std::make_unique<Target>();
        pg->name = QStringLiteral("postgresql");
        pg->history = LotHistory::open(cluster.location(QStringLiteral("bench")), QStringLiteral("bench"), &error,
                                       nullptr, LotHistory::Threading::CallerThread);
        pg->threaded = LotHistory::open(cluster.location(QStringLiteral("bench")), QStringLiteral("bench"), &error);
        if (!pg->history || !pg->threaded || !Fill(*pg)) {
            std::fprintf(stderr, "bench_history: %s\n", qPrintable(error));
            return 1;
        }
        pg->bare = std::make_unique<BarePostgres>(cluster.location(QStringLiteral("bench")));
        g_targets.push_back(std::move(pg));
    }

    // Registered before Initialize, so a benchmark filter on the command line can select targets
    // by name.
    for (auto& t : g_targets)
        Register(t.get());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (auto& t : g_targets) {
        Target& target = *t;
        const double history = Time(500, [&](int i) { DriverHistory(target, i); });
        const double historyBare = Time(500, [&](int i) { DriverHistoryBare(target, i); });
        const double historyThreaded = Time(500, [&](int i) { DriverHistoryThreaded(target, i); });
        const double month = Time(10, [&](int i) { MonthByDay(target, i); });
        const double monthBare = Time(10, [&](int i) { MonthByDayBare(target, i); });
        // Arguments start at 1000, away from the UIDs the BM_CommittedRow loop begins with. Time
        // runs the 50 calls kRuns times, so each of these UIDs is committed five times.
        const double commit = Time(50, [&](int i) { CommittedRow(target, 1000 + i); });
        const QByteArray name = target.name.toUtf8();
        // Each total covers 500 calls, so dividing by 500 and multiplying by 1e6 gives
        // microseconds per call: 0.05 s becomes 100 us.
        std::printf("%s_history_ratio=%.2f (%.1f us against %.1f us)\n", name.constData(), history / historyBare,
                    history / 500 * 1e6, historyBare / 500 * 1e6);
        std::printf("%s_history_own_thread_ratio=%.2f (%.1f us)\n", name.constData(), historyThreaded / historyBare,
                    historyThreaded / 500 * 1e6);
        std::printf("%s_month_ratio=%.2f (%.2f ms against %.2f ms)\n", name.constData(), month / monthBare,
                    month / 10 * 1e3, monthBare / 10 * 1e3);
        std::printf("%s_commit_us=%.0f\n", name.constData(), commit / 50 * 1e6);
    }
    // Destroys each target's histories and bare clients while the temporary folder and the cluster
    // object still exist; both are locals that go only when main returns.
    g_targets.clear();
    return 0;
}
