/*
 * Records lots and the drivers handled in them, in either a SQLite file or a PostgreSQL server
 * through Qt SQL, and answers queries about them. Each public LotHistory method wraps one Impl
 * method through call(). That call goes through Impl::run, which executes it inline or as a
 * packaged task on Impl's own worker thread, and waits in both cases. As a result, the connection,
 * the kept statements and the lot cache are touched by one thread at a time. open() must succeed
 * first: it opens the database, prepares the schema (moving an unreadable SQLite file aside once)
 * and records the station row. A lot is begun with startLot, its drivers are claimed, recorded or
 * released, and endLot closes it.
 */
#include "core/history/LotHistory.h"

#include "core/history/HistorySchema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Every time column is written in this one text form. Its text order matches time order, so the
// range filters below can compare times as plain strings.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// An invalid time is stored as the current time, so a caller may leave a time unset.
QString TimeText(const QDateTime& t) { return (t.isValid() ? t : QDateTime::currentDateTime()).toString(kTimeFormat); }

// "yyyy-MM-dd HH:mm:ss" read field by field (QDateTime::fromString costs more
// than the query of a driver's rows).
QDateTime ParseTime(const QString& text)
{
    // Text too short for the fixed offsets goes to Qt's parser, which returns an invalid QDateTime
    // when the text doesn't fit the format.
    if (text.size() < 19)
        return QDateTime::fromString(text, kTimeFormat);
    // Fields are read at fixed offsets: year 0–3, month 5–6, day 8–9, hour 11–12, minute 14–15,
    // second 17–18. A non-digit field reads as 0, which makes the date or time invalid.
    const auto field = [&text](int at, int length) { return QStringView(text).mid(at, length).toInt(); };
    return QDateTime(QDate(field(0, 4), field(5, 2), field(8, 2)), QTime(field(11, 2), field(14, 2), field(17, 2)));
}

// NOT NULL text columns take an empty text, never a null one.
QVariant Text(const QString& text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }

// Every method below reports failure through this, so any error pointer passed in may be null.
void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The key that ties lots of different stations into one shared lot. The same mode, lot text and
// config text always give the same 64-hex-digit SHA-256 key; the config enters through its own
// hash.
QString SharedKey(const HistoryLot& lot)
{
    const QString text =
        lot.mode + QLatin1Char('\n') + lot.lotText + QLatin1Char('\n') + LotHistory::ConfigHash(lot.configJson);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A LIKE pattern that finds the text anywhere, its own wildcards taken as they are ('!' escapes).
QString Contains(const QString& text)
{
    // Order matters here. '!' is doubled first, so the escapes added next for '%' and '_' aren't
    // escaped again. Example: "5%_!" becomes "5!%!_!!", and the returned pattern is "%5!%!_!!%".
    QString escaped = text;
    escaped.replace(QLatin1Char('!'), QStringLiteral("!!"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("!%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("!_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Shared by all instances so that each Impl gets a distinct Qt connection name, since Qt keys its
// connections by name.
std::atomic<int> g_connectionNumber{0};

// Ends a kept statement's reading when the call is done, so that no read
// stays open between calls (an open SQLite read would keep its snapshot).
struct Finished {
    // Null when the statement failed; then there is no read to end.
    QSqlQuery* query;
    ~Finished()
    {
        if (query)
            query->finish();
    }
};

}  // namespace

// These texts are what the result column stores. The queries below match 'Pass', 'ISP',
// 'Duplicate' and 'Failure' literally, so changing one here stops existing rows from being
// counted.
QString HistoryResultName(HistoryResult result)
{
    switch (result) {
    case HistoryResult::Pass:
        return QStringLiteral("Pass");
    case HistoryResult::Duplicate:
        return QStringLiteral("Duplicate");
    case HistoryResult::Failure:
        return QStringLiteral("Failure");
    case HistoryResult::Isp:
        return QStringLiteral("ISP");
    }
    // Reached only for a value outside the four enumerators.
    return QString();
}

// The inverse of HistoryResultName, found by trying the four values in turn. Unknown text gives
// nullopt, which the readers below turn into Failure.
std::optional<HistoryResult> HistoryResultFromName(const QString& name)
{
    for (HistoryResult r :
         {HistoryResult::Pass, HistoryResult::Duplicate, HistoryResult::Failure, HistoryResult::Isp}) {
        if (HistoryResultName(r) == name)
            return r;
    }
    return std::nullopt;
}

// Stored in lots.source. lots() maps these back and reads any other text as Page.
QString HistorySourceName(HistorySource source)
{
    switch (source) {
    case HistorySource::Page:
        return QStringLiteral("page");
    case HistorySource::Cli:
        return QStringLiteral("cli");
    case HistorySource::Import:
        return QStringLiteral("import");
    }
    return QString();
}

// The connection and the thread it lives on. Every member below the thread's
// own is touched only on that thread.
class LotHistory::Impl {
public:
    // Connection names run "lot-history-0", "lot-history-1", and so on. With ownThread false no
    // thread starts, and run and post execute inline on the caller's thread.
    Impl(HistoryLocation location, QString station, bool ownThread)
        : m_location(std::move(location)), m_station(std::move(station)),
          m_name(QStringLiteral("lot-history-%1").arg(g_connectionNumber.fetch_add(1)))
    {
        if (ownThread)
            m_thread = std::thread([this] { loop(); });
    }

    // Disconnects first, on the worker or inline, because the connection belongs to that thread.
    // Tasks already queued still run, since loop() exits only when m_quit is set and the queue is
    // empty.
    ~Impl()
    {
        run([this] { disconnect(); });
        // No worker thread was started, so there is nothing to stop.
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    // Runs fn on the history's thread and waits for it.
    void run(std::function<void()> fn)
    {
        // CallerThread: the caller's thread holds the connection; work posted
        // with post() calls back in on the history's own thread.
        if (!m_thread.joinable() || std::this_thread::get_id() == m_thread.get_id()) {
            fn();
            return;
        }
        // The packaged task gives the caller a future to wait on. An exception thrown by fn is
        // stored in that future, and wait() does not rethrow it.
        std::packaged_task<void()> task(std::move(fn));
        std::future<void> done = task.get_future();
        push(std::move(task));
        // Blocks until the worker has run the task. References captured by fn therefore still
        // point into the caller's live frame while it runs.
        done.wait();
    }

    // Queues fn without waiting for it.
    void post(std::function<void()> fn)
    {
        // Without a worker thread, post runs fn at once on the caller's thread.
        if (!m_thread.joinable()) {
            fn();
            return;
        }
        // The future is dropped here, so the poster never learns when fn finished or how.
        push(std::packaged_task<void()>(std::move(fn)));
    }

    // The lock is released before notifying, so the woken worker can take the mutex at once.
    void push(std::packaged_task<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

    // --- on the history's thread ---

    bool connect(QString* error, QString* notice);
    void disconnect();
    bool alive();

    std::optional<qint64> startLot(const HistoryLot& lot, QString* error);
    bool endLot(qint64 lotId, const QDateTime& ended, const QString& finalState, QString* error);
    bool recordDriver(qint64 lotId, const HistoryDriver& driver, QString* error);
    std::optional<bool> isRecorded(qint64 lotId, const QString& uid, QString* error);
    HistoryClaim claimDriver(qint64 lotId, const QString& uid, QString* error);
    bool releaseClaim(qint64 lotId, const QString& uid, QString* error);
    std::optional<int> lotCount(qint64 lotId, QString* error);
    std::optional<std::vector<HistoryEntry>> driverHistory(const QString& uid, QString* error);
    std::optional<std::vector<HistoryDay>> lotsByDay(const QDate& from, const QDate& to, QString* error);
    std::optional<qint64> driverRowCount(QString* error);
    std::optional<std::vector<HistoryLotRow>> lots(const HistoryLotFilter& filter, QString* error);
    std::optional<QStringList> names(const QString& sql, QString* error);
    std::optional<std::vector<HistoryDriverMatch>> findDrivers(const QString& uidPart, int limit, QString* error);
    std::optional<std::vector<HistoryDriver>> lotDrivers(qint64 lotId, QString* error);
    std::optional<QString> lotConfig(qint64 lotId, QString* error);
    std::optional<std::vector<HistoryHour>> driversByHour(const QDate& from, const QDate& to, QString* error);
    std::optional<int> importLots(const std::vector<ImportedLot>& lots, QString* error);

private:
    // Cached per lot id in m_lots, so each claim or record call doesn't read shared_key again.
    struct LotInfo {
        QString sharedKey;  // empty: not shared
    };

    // The worker body. Tasks run outside the lock, so push() isn't blocked while a statement runs.
    // The thread exits only when m_quit is set and the queue is empty.
    void loop()
    {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    // QSqlDatabase is a handle; a copy refers to the same open connection.
    QSqlDatabase db() const { return m_db; }
    bool isSqlite() const { return m_location.kind == HistoryLocation::Kind::Sqlite; }
    // Example text: "The lot history <display> failed: <driver error text>".
    QString failed(const QSqlError& e) const
    {
        return QStringLiteral("The lot history %1 failed: %2").arg(m_location.display(), e.text());
    }
    // Prepares and runs one statement with its values bound in order.
    // The same with a statement prepared once and kept; the query stays valid
    // until the next call with the same text.
    QSqlQuery* cached(const QString& sql, const QVariantList& values, QString* error)
    {
        // A new text creates an empty entry here. It is erased again when prepare fails, so the
        // map keeps only usable statements.
        std::unique_ptr<QSqlQuery>& q = m_prepared[sql];
        if (!q) {
            auto fresh = std::make_unique<QSqlQuery>(db());
            // Rows are read once, front to back, so the driver need not keep them all.
            fresh->setForwardOnly(true);
            if (!fresh->prepare(sql)) {
                SetError(error, failed(fresh->lastError()));
                m_prepared.erase(sql);
                return nullptr;
            }
            q = std::move(fresh);
        }
        // Positional binds overwrite the values of the previous call. Callers must pass exactly as
        // many values as the text has placeholders.
        for (int i = 0; i < values.size(); ++i)
            q->bindValue(i, values[i]);
        // A failed run leaves the statement in the map, so the next call with the same text reuses
        // it.
        if (!q->exec()) {
            SetError(error, failed(q->lastError()));
            return nullptr;
        }
        // Owned by m_prepared until disconnect() clears the map. Callers wrap it in Finished so
        // the read ends when their call returns.
        return q.get();
    }
    // Unlike cached(), this prepares the text every time. It serves statements that run rarely or
    // once per connection.
    bool exec(QSqlQuery& q, const QString& sql, const QVariantList& values, QString* error)
    {
        if (!q.prepare(sql)) {
            SetError(error, failed(q.lastError()));
            return false;
        }
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            SetError(error, failed(q.lastError()));
            return false;
        }
        return true;
    }
    // A statement without values (transaction control), not prepared.
    bool direct(const QString& sql, QString* error)
    {
        QSqlQuery q(db());
        if (q.exec(sql))
            return true;
        SetError(error, failed(q.lastError()));
        return false;
    }
    bool beginWrite(QString* error)
    {
        // IMMEDIATE: a SQLite writer takes the file's write lock at once (and
        // waits for it), so two processes never deadlock upgrading a read.
        return direct(isSqlite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), error);
    }
    bool commit(QString* error) { return direct(QStringLiteral("COMMIT"), error); }
    // The result is ignored. Rollback only follows a failure, and its own error would add nothing
    // to the one already reported.
    void rollback()
    {
        QSqlQuery q(db());
        q.exec(QStringLiteral("ROLLBACK"));
    }
    // Creates the named Qt connection and opens it. On failure the name is removed again, so a
    // later attempt can add the same name afresh.
    bool openConnection(QString* error);
    std::optional<LotInfo> lotInfo(qint64 lotId, QString* error);
    std::optional<qint64> insertLot(const HistoryLot& lot, const QString& importKey, QString* error);

    HistoryLocation m_location;
    QString m_station;
    QString m_name;
    QSqlDatabase m_db;
    // Statements of the frequent calls, prepared once per connection.
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    // The id of this station's row, set by connect() and written into each new lot.
    qint64 m_stationId = 0;
    // The lot cache read by lotInfo(). It is cleared on disconnect, because a new connection may
    // point at a different file.
    std::map<qint64, LotInfo> m_lots;

    std::thread m_thread;
    // Guards m_tasks and m_quit. m_wake signals a change to either.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_tasks;
    bool m_quit = false;
};

bool LotHistory::Impl::openConnection(QString* error)
{
    const bool sqlite = isSqlite();
    // The name is unique per Impl, and disconnect() removes it, so the connection is never shared
    // with another instance.
    QSqlDatabase d = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), m_name);
    // The handle is invalid when Qt cannot load the driver plugin.
    if (!d.isValid()) {
        QSqlDatabase::removeDatabase(m_name);
        SetError(error, QStringLiteral("Cannot open the lot history %1: the Qt SQL driver %2 is not installed")
                            .arg(m_location.display(), sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL")));
        return false;
    }
    if (sqlite) {
        // SQLite creates the file itself but not missing parent directories.
        QDir().mkpath(QFileInfo(m_location.sqlitePath).absolutePath());
        d.setDatabaseName(m_location.sqlitePath);
        // Sets a busy timeout of 10000 ms. A statement blocked by another process's lock retries
        // for up to 10 s before failing.
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        d.setHostName(m_location.host);
        // A port of 0 or less leaves the driver's default port.
        if (m_location.port > 0)
            d.setPort(m_location.port);
        d.setUserName(m_location.user);
        d.setDatabaseName(m_location.database);
        // No password here ever: libpq reads the password file or PGPASSWORD.
        d.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=velantis-tool"));
    }
    if (!d.open()) {
        SetError(error,
                 QStringLiteral("Cannot open the lot history %1: %2").arg(m_location.display(), d.lastError().text()));
        // The local handle is dropped before removeDatabase, so no copy of the connection is still
        // held when its name is removed.
        d = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        return false;
    }
    m_db = d;
    return true;
}

// Kept statements are destroyed before the connection closes, since they belong to it. The name is
// then removed so openConnection can add it again.
void LotHistory::Impl::disconnect()
{
    m_prepared.clear();
    m_lots.clear();
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool LotHistory::Impl::connect(QString* error, QString* notice)
{
    // At most two passes. The second happens only after a SQLite file was moved aside; if the
    // fresh file still fails, the method returns false instead of looping.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!openConnection(error))
            return false;
        SchemaOutcome outcome;
        {
            // A scoped copy of the handle, released before disconnect() may remove the connection.
            QSqlDatabase d = db();
            outcome = PrepareSchema(d, isSqlite(), error);
        }
        if (outcome == SchemaOutcome::Ready)
            break;
        disconnect();
        // Gives up when the schema failed outright, when the database is a PostgreSQL server, or
        // on the second pass. PrepareSchema has already filled in error.
        if (outcome == SchemaOutcome::Failed || !isSqlite() || attempt > 0)
            return false;
        // A damaged, newer or foreign SQLite file: keep it aside under a name
        // that says why, and start a new history beside it.
        QString kept;
        // On success, kept holds the new name of the old file. The loop then goes round and opens
        // a new file at the original path.
        if (!MoveSqliteAside(m_location.sqlitePath, outcome, &kept, error))
            return false;
        if (notice)
            *notice = outcome == SchemaOutcome::Newer
                          ? QStringLiteral(
                                "The lot history %1 was written by a newer version; it was kept as %2 and a "
                                "new history was started.")
                                .arg(m_location.sqlitePath, kept)
                          : QStringLiteral(
                                "The lot history %1 could not be read; it was kept as %2 and a new history "
                                "was started.")
                                .arg(m_location.sqlitePath, kept);
    }
    QSqlQuery q(db());
    // Insert-if-absent, then select. Two stations starting with the same name at once both end up
    // with the single row.
    if (!exec(q, QStringLiteral("INSERT INTO stations (name) VALUES (?) ON CONFLICT (name) DO NOTHING"), {m_station},
              error))
        return false;
    if (!exec(q, QStringLiteral("SELECT id FROM stations WHERE name = ?"), {m_station}, error) || !q.next()) {
        SetError(error,
                 QStringLiteral("The lot history %1 failed: the station was not recorded").arg(m_location.display()));
        return false;
    }
    m_stationId = q.value(0).toLongLong();
    return true;
}

// Checks the connection with a round trip to the database, not only the handle's state.
bool LotHistory::Impl::alive()
{
    if (!m_db.isValid() || !m_db.isOpen())
        return false;
    QSqlQuery q(db());
    return q.exec(QStringLiteral("SELECT 1")) && q.next();
}

// Inserts one lot row and returns its id. With an empty importKey this is a plain insert. With a
// key, a repeat import inserts nothing and returns the earlier row's id, so an import run twice
// doesn't double its lots.
std::optional<qint64> LotHistory::Impl::insertLot(const HistoryLot& lot, const QString& importKey, QString* error)
{
    QSqlQuery q(db());
    const QString sql = QStringLiteral(
        "INSERT INTO lots (station_id, source, mode, model, lot_text, config_json, config_hash, quantity, shared_key, "
        "import_key, started) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)%1 RETURNING id");
    // A typed null QString, so shared_key and import_key are bound as SQL NULL and not as empty
    // text.
    const QVariant nullText = QVariant(QMetaType::fromType<QString>());
    // %1 stays empty for a live lot; for an import it adds the ON CONFLICT clause that skips a key
    // already present.
    if (!exec(q, sql.arg(importKey.isEmpty() ? QString() : QStringLiteral(" ON CONFLICT (import_key) DO NOTHING")),
              {m_stationId, HistorySourceName(lot.source), Text(lot.mode), Text(lot.model), Text(lot.lotText),
               Text(lot.configJson), LotHistory::ConfigHash(lot.configJson), lot.quantity,
               lot.shared ? QVariant(SharedKey(lot)) : nullText, importKey.isEmpty() ? nullText : QVariant(importKey),
               TimeText(lot.started)},
              error))
        return std::nullopt;
    // RETURNING yields no row when the conflict clause skipped the insert.
    if (q.next())
        return q.value(0).toLongLong();
    if (importKey.isEmpty()) {
        SetError(error,
                 QStringLiteral("The lot history %1 failed: the lot was not recorded").arg(m_location.display()));
        return std::nullopt;
    }
    // The lot was skipped as already imported, so its id is looked up by the key.
    if (!exec(q, QStringLiteral("SELECT id FROM lots WHERE import_key = ?"), {importKey}, error) || !q.next()) {
        SetError(error,
                 QStringLiteral("The lot history %1 failed: the lot was not recorded").arg(m_location.display()));
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

std::optional<qint64> LotHistory::Impl::startLot(const HistoryLot& lot, QString* error)
{
    // Checked only when a lot starts. A connection lost to a server restart is reopened between
    // lots; later calls for the lot use the connection as it is.
    if (!alive()) {
        // Lost since the last lot (a server restarted): open it again.
        disconnect();
        if (!connect(error, nullptr))
            return std::nullopt;
    }
    const std::optional<qint64> id = insertLot(lot, QString(), error);
    // Caches the shared key, or an empty one, so claim and record calls for this lot skip a read.
    if (id)
        m_lots[*id] = LotInfo{lot.shared ? SharedKey(lot) : QString()};
    return id;
}

// Serves from the cache, otherwise reads and caches the lot's shared_key. A NULL shared_key reads
// as empty text, which means the lot isn't shared. An unknown id is an error.
std::optional<LotHistory::Impl::LotInfo> LotHistory::Impl::lotInfo(qint64 lotId, QString* error)
{
    const auto it = m_lots.find(lotId);
    if (it != m_lots.end())
        return it->second;
    QSqlQuery q(db());
    if (!exec(q, QStringLiteral("SELECT shared_key FROM lots WHERE id = ?"), {lotId}, error))
        return std::nullopt;
    if (!q.next()) {
        SetError(error, QStringLiteral("The lot history %1 has no lot %2").arg(m_location.display()).arg(lotId));
        return std::nullopt;
    }
    LotInfo info{q.value(0).toString()};
    m_lots[lotId] = info;
    return info;
}

// Overwrites ended and final_state on each call. The import path, by contrast, only closes lots
// that are still open.
bool LotHistory::Impl::endLot(qint64 lotId, const QDateTime& ended, const QString& finalState, QString* error)
{
    QSqlQuery q(db());
    return exec(q, QStringLiteral("UPDATE lots SET ended = ?, final_state = ? WHERE id = ?"),
                {TimeText(ended), finalState, lotId}, error);
}

// For an unshared lot, or any result other than Pass, a single insert is enough. A pass in a
// shared lot also marks its claim as passed, in the same transaction, so both rows change or
// neither does.
bool LotHistory::Impl::recordDriver(qint64 lotId, const HistoryDriver& driver, QString* error)
{
    const std::optional<LotInfo> info = lotInfo(lotId, error);
    if (!info)
        return false;
    const QVariantList row{lotId,
                           Text(driver.uid),
                           int(driver.powerId),
                           Text(driver.firmwareBefore),
                           Text(driver.firmwareAfter),
                           HistoryResultName(driver.result),
                           TimeText(driver.time)};
    const QString insert = QStringLiteral(
        "INSERT INTO drivers (lot_id, uid, power_id, firmware_before, firmware_after, result, recorded_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (info->sharedKey.isEmpty() || driver.result != HistoryResult::Pass)
        return cached(insert, row, error) != nullptr;
    // A pass in a shared lot marks the claim this lot holds, in the same transaction.
    if (!beginWrite(error))
        return false;
    QSqlQuery* q =
        cached(QStringLiteral("UPDATE claims SET passed = 1 WHERE shared_key = ? AND uid = ? AND lot_id = ?"),
               {info->sharedKey, driver.uid, lotId}, error);
    if (!q) {
        rollback();
        return false;
    }
    // Exactly one claim must match: this uid under this shared key, held by this very lot. With 0
    // rows, another lot holds the uid or the claim was released, and the driver is not recorded.
    if (q->numRowsAffected() != 1) {
        rollback();
        SetError(error, QStringLiteral("The lot history %1 failed: driver %2 was not claimed by this station")
                            .arg(m_location.display(), driver.uid));
        return false;
    }
    // Uses the same insert text as the unshared path, so both paths share one kept statement.
    if (!cached(insert, row, error) || !commit(error)) {
        rollback();
        return false;
    }
    return true;
}

// For an unshared lot, a uid counts as recorded when this lot has a Pass row for it. For a shared
// lot, it counts when another lot holds any claim on it, or when this lot's own claim has passed.
// This lot's unpassed claim alone does not count.
std::optional<bool> LotHistory::Impl::isRecorded(qint64 lotId, const QString& uid, QString* error)
{
    const std::optional<LotInfo> info = lotInfo(lotId, error);
    if (!info)
        return std::nullopt;
    QSqlQuery* q =
        info->sharedKey.isEmpty()
            ? cached(QStringLiteral("SELECT count(*) FROM drivers WHERE lot_id = ? AND uid = ? AND result = 'Pass'"),
                     {lotId, uid}, error)
            : cached(QStringLiteral("SELECT count(*) FROM claims WHERE shared_key = ? AND uid = ? AND "
                                    "(lot_id <> ? OR passed = 1)"),
                     {info->sharedKey, uid, lotId}, error);
    // Ends the read even on the early return below.
    const Finished done{q};
    if (!q || !q->next())
        return std::nullopt;
    return q->value(0).toLongLong() > 0;
}

// Unshared lots use no claims: the result is Won unless the uid already passed in this lot. Shared
// lots try to insert a claim row, and exactly one affected row means this call created the claim.
HistoryClaim LotHistory::Impl::claimDriver(qint64 lotId, const QString& uid, QString* error)
{
    const std::optional<LotInfo> info = lotInfo(lotId, error);
    if (!info)
        return HistoryClaim::Failed;
    if (info->sharedKey.isEmpty()) {
        const std::optional<bool> recorded = isRecorded(lotId, uid, error);
        if (!recorded)
            return HistoryClaim::Failed;
        return *recorded ? HistoryClaim::Duplicate : HistoryClaim::Won;
    }
    // One statement decides: the primary key (shared lot, UID) lets exactly
    // one insert in, whichever station comes first.
    const QSqlQuery* q = cached(QStringLiteral("INSERT INTO claims (shared_key, uid, lot_id, claimed_at, passed) "
                                               "VALUES (?, ?, ?, ?, 0) ON CONFLICT (shared_key, uid) DO NOTHING"),
                                {info->sharedKey, uid, lotId, TimeText(QDateTime::currentDateTime())}, error);
    if (!q)
        return HistoryClaim::Failed;
    if (q->numRowsAffected() == 1)
        return HistoryClaim::Won;
    QSqlQuery* holder = cached(QStringLiteral("SELECT lot_id, passed FROM claims WHERE shared_key = ? AND uid = ?"),
                               {info->sharedKey, uid}, error);
    const Finished done{holder};
    if (!holder)
        return HistoryClaim::Failed;
    // The claim was released between the insert and this read.
    if (!holder->next())  // released in between: the next tick asks again
        return HistoryClaim::Duplicate;
    // Also Won when the claim is this lot's own and not yet passed, as when the same uid is
    // claimed again. Otherwise another lot holds it, or it has passed, and the result is
    // Duplicate.
    return holder->value(0).toLongLong() == lotId && holder->value(1).toInt() == 0 ? HistoryClaim::Won
                                                                                   : HistoryClaim::Duplicate;
}

// Removes only this lot's unpassed claim. A passed driver stays claimed, and another lot's claim
// is never touched. Unshared lots have no claims, so they just return true.
bool LotHistory::Impl::releaseClaim(qint64 lotId, const QString& uid, QString* error)
{
    const std::optional<LotInfo> info = lotInfo(lotId, error);
    if (!info)
        return false;
    if (info->sharedKey.isEmpty())
        return true;
    QSqlQuery q(db());
    return exec(q, QStringLiteral("DELETE FROM claims WHERE shared_key = ? AND uid = ? AND lot_id = ? AND passed = 0"),
                {info->sharedKey, uid, lotId}, error);
}

// For an unshared lot, counts this lot's Pass and ISP rows. For a shared lot, counts the passed
// claims of every lot with the same key, which gives a total across stations. recordDriver marks a
// claim passed only for Pass results.
std::optional<int> LotHistory::Impl::lotCount(qint64 lotId, QString* error)
{
    const std::optional<LotInfo> info = lotInfo(lotId, error);
    if (!info)
        return std::nullopt;
    QSqlQuery* q =
        info->sharedKey.isEmpty()
            ? cached(QStringLiteral("SELECT count(*) FROM drivers WHERE lot_id = ? AND result IN ('Pass', 'ISP')"),
                     {lotId}, error)
            : cached(QStringLiteral("SELECT count(*) FROM claims WHERE shared_key = ? AND passed = 1"),
                     {info->sharedKey}, error);
    const Finished done{q};
    if (!q || !q->next())
        return std::nullopt;
    return q->value(0).toInt();
}

// Returns every row for the uid across all lots, oldest first. d.id breaks ties between rows
// recorded in the same second. The uid is taken from the argument, not the row.
std::optional<std::vector<HistoryEntry>> LotHistory::Impl::driverHistory(const QString& uid, QString* error)
{
    QSqlQuery* q =
        cached(QStringLiteral("SELECT d.lot_id, s.name, l.mode, l.model, l.lot_text, d.power_id, d.firmware_before, "
                              "d.firmware_after, d.result, d.recorded_at FROM drivers d JOIN lots l ON l.id = d.lot_id "
                              "JOIN stations s ON s.id = l.station_id WHERE d.uid = ? ORDER BY d.recorded_at, d.id"),
               {uid}, error);
    const Finished done{q};
    if (!q)
        return std::nullopt;
    std::vector<HistoryEntry> rows;
    while (q->next()) {
        HistoryEntry e;
        e.lotId = q->value(0).toLongLong();
        e.station = q->value(1).toString();
        e.mode = q->value(2).toString();
        e.model = q->value(3).toString();
        e.lotText = q->value(4).toString();
        e.driver.uid = uid;
        e.driver.powerId = static_cast<uint16_t>(q->value(5).toInt());
        e.driver.firmwareBefore = q->value(6).toString();
        e.driver.firmwareAfter = q->value(7).toString();
        // Unknown result text is read as Failure.
        e.driver.result = HistoryResultFromName(q->value(8).toString()).value_or(HistoryResult::Failure);
        e.driver.time = ParseTime(q->value(9).toString());
        rows.push_back(std::move(e));
    }
    return rows;
}

// Groups rows by the first 10 characters of recorded_at. The upper bound is the day after `to`,
// exclusive, so from = to = D covers D <= recorded_at < D+1. Pass and ISP rows are summed as the
// good count.
std::optional<std::vector<HistoryDay>> LotHistory::Impl::lotsByDay(const QDate& from, const QDate& to, QString* error)
{
    QSqlQuery* q = cached(
        QStringLiteral("SELECT substr(recorded_at, 1, 10) AS day, count(DISTINCT lot_id), count(*), "
                       "sum(CASE WHEN result IN ('Pass', 'ISP') THEN 1 ELSE 0 END) FROM drivers "
                       "WHERE recorded_at >= ? AND recorded_at < ? GROUP BY day ORDER BY day"),
        {from.toString(QStringLiteral("yyyy-MM-dd")), to.addDays(1).toString(QStringLiteral("yyyy-MM-dd"))}, error);
    const Finished done{q};
    if (!q)
        return std::nullopt;
    std::vector<HistoryDay> days;
    while (q->next())
        days.push_back(HistoryDay{ParseTime(q->value(0).toString() + QStringLiteral(" 00:00:00")).date(),
                                  q->value(1).toInt(), q->value(2).toInt(), q->value(3).toInt()});
    return days;
}

std::optional<qint64> LotHistory::Impl::driverRowCount(QString* error)
{
    // A fresh query each time, since this count runs rarely.
    QSqlQuery q(db());
    if (!exec(q, QStringLiteral("SELECT count(*) FROM drivers"), {}, error) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<std::vector<HistoryLotRow>> LotHistory::Impl::lots(const HistoryLotFilter& f, QString* error)
{
    // One statement for every filter: a filter left empty is a bound value
    // that lets every row through, so nothing of the filter is ever spliced
    // into the text.
    const QString day = QStringLiteral("yyyy-MM-dd");
    // An invalid date becomes empty text, which the "? = ''" tests treat as no bound. `to` moves
    // one day later so the whole last day is included.
    const QString from = f.from.isValid() ? f.from.toString(day) : QString();
    const QString to = f.to.isValid() ? f.to.addDays(1).toString(day) : QString();
    // Compared against lower(l.lot_text), so the match ignores case. Contains() escapes the user's
    // '%' and '_'.
    const QString text = f.text.trimmed().toLower();
    // Each filter is bound twice: once to test whether it is empty, once as the value itself.
    // beforeId and afterId of 0 mean no bound and allow paging by id, newest first. The limit is
    // at least 1.
    QSqlQuery* q = cached(
        QStringLiteral("SELECT l.id, s.name, l.source, l.mode, l.model, l.lot_text, l.started, l.ended, l.final_state, "
                       "(SELECT count(*) FROM drivers d WHERE d.lot_id = l.id AND d.result IN ('Pass', 'ISP')), "
                       "(SELECT count(*) FROM drivers d WHERE d.lot_id = l.id AND d.result = 'Duplicate'), "
                       "(SELECT count(*) FROM drivers d WHERE d.lot_id = l.id AND d.result = 'Failure'), "
                       "(SELECT min(d.recorded_at) FROM drivers d WHERE d.lot_id = l.id), "
                       "(SELECT max(d.recorded_at) FROM drivers d WHERE d.lot_id = l.id) "
                       "FROM lots l JOIN stations s ON s.id = l.station_id "
                       "WHERE (? = '' OR l.started >= ?) AND (? = '' OR l.started < ?) AND (? = '' OR s.name = ?) "
                       "AND (? = '' OR l.model = ?) AND (? = '' OR lower(l.lot_text) LIKE ? ESCAPE '!') "
                       "AND (? = 0 OR l.id < ?) AND (? = 0 OR l.id > ?) ORDER BY l.id DESC LIMIT ?"),
        {Text(from), Text(from), Text(to), Text(to), Text(f.station), Text(f.station), Text(f.model), Text(f.model),
         Text(text), Text(Contains(text)), f.beforeId, f.beforeId, f.afterId, f.afterId, std::max(1, f.limit)},
        error);
    const Finished done{q};
    if (!q)
        return std::nullopt;
    std::vector<HistoryLotRow> rows;
    while (q->next()) {
        HistoryLotRow r;
        r.id = q->value(0).toLongLong();
        r.station = q->value(1).toString();
        const QString source = q->value(2).toString();
        // Any unknown source text is read as Page.
        r.source = source == QStringLiteral("cli")      ? HistorySource::Cli
                   : source == QStringLiteral("import") ? HistorySource::Import
                                                        : HistorySource::Page;
        r.mode = q->value(3).toString();
        r.model = q->value(4).toString();
        r.lotText = q->value(5).toString();
        r.started = ParseTime(q->value(6).toString());
        // A NULL ended, meaning the lot is still open, leaves r.ended invalid. The same holds for
        // the first and last driver times of a lot with no drivers.
        if (!q->value(7).isNull())
            r.ended = ParseTime(q->value(7).toString());
        r.finalState = q->value(8).toString();
        r.passed = q->value(9).toInt();
        r.duplicates = q->value(10).toInt();
        r.failures = q->value(11).toInt();
        if (!q->value(12).isNull())
            r.firstDriver = ParseTime(q->value(12).toString());
        if (!q->value(13).isNull())
            r.lastDriver = ParseTime(q->value(13).toString());
        rows.push_back(std::move(r));
    }
    return rows;
}

// Runs a fixed text with no bound values and collects its first column.
std::optional<QStringList> LotHistory::Impl::names(const QString& sql, QString* error)
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!exec(q, sql, {}, error))
        return std::nullopt;
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

std::optional<std::vector<HistoryDriverMatch>> LotHistory::Impl::findDrivers(const QString& uidPart, int limit,
                                                                             QString* error)
{
    // UIDs are kept in upper case.
    const QString part = uidPart.trimmed().toUpper();
    // Contains() escapes wildcards in the part, so "ab" searches "%AB%". The limit is at least 1.
    QSqlQuery* q = cached(QStringLiteral("SELECT d.lot_id, s.name, l.mode, l.model, l.lot_text, d.power_id, "
                                         "d.firmware_before, d.firmware_after, d.result, d.recorded_at, d.uid, "
                                         "l.config_json FROM drivers d JOIN lots l ON l.id = d.lot_id "
                                         "JOIN stations s ON s.id = l.station_id WHERE d.uid LIKE ? ESCAPE '!' "
                                         "ORDER BY d.recorded_at, d.id LIMIT ?"),
                          {Text(Contains(part)), std::max(1, limit)}, error);
    const Finished done{q};
    if (!q)
        return std::nullopt;
    std::vector<HistoryDriverMatch> rows;
    while (q->next()) {
        HistoryDriverMatch m;
        HistoryEntry& e = m.entry;
        e.lotId = q->value(0).toLongLong();
        e.station = q->value(1).toString();
        e.mode = q->value(2).toString();
        e.model = q->value(3).toString();
        e.lotText = q->value(4).toString();
        e.driver.powerId = static_cast<uint16_t>(q->value(5).toInt());
        e.driver.firmwareBefore = q->value(6).toString();
        e.driver.firmwareAfter = q->value(7).toString();
        e.driver.result = HistoryResultFromName(q->value(8).toString()).value_or(HistoryResult::Failure);
        e.driver.time = ParseTime(q->value(9).toString());
        e.driver.uid = q->value(10).toString();
        m.configJson = q->value(11).toString();
        rows.push_back(std::move(m));
    }
    return rows;
}

std::optional<std::vector<HistoryDriver>> LotHistory::Impl::lotDrivers(qint64 lotId, QString* error)
{
    QSqlQuery* q = cached(QStringLiteral("SELECT uid, power_id, firmware_before, firmware_after, result, recorded_at "
                                         "FROM drivers WHERE lot_id = ? ORDER BY id"),
                          {lotId}, error);
    const Finished done{q};
    if (!q)
        return std::nullopt;
    std::vector<HistoryDriver> rows;
    while (q->next()) {
        HistoryDriver d;
        d.uid = q->value(0).toString();
        d.powerId = static_cast<uint16_t>(q->value(1).toInt());
        d.firmwareBefore = q->value(2).toString();
        d.firmwareAfter = q->value(3).toString();
        d.result = HistoryResultFromName(q->value(4).toString()).value_or(HistoryResult::Failure);
        d.time = ParseTime(q->value(5).toString());
        rows.push_back(std::move(d));
    }
    return rows;
}

// A missing lot gives empty text, not nullopt. nullopt means only that the statement failed.
std::optional<QString> LotHistory::Impl::lotConfig(qint64 lotId, QString* error)
{
    QSqlQuery* q = cached(QStringLiteral("SELECT config_json FROM lots WHERE id = ?"), {lotId}, error);
    const Finished done{q};
    if (!q)
        return std::nullopt;
    return q->next() ? q->value(0).toString() : QString();
}

std::optional<std::vector<HistoryHour>> LotHistory::Impl::driversByHour(const QDate& from, const QDate& to,
                                                                        QString* error)
{
    // Groups rows by the first 13 characters, "yyyy-MM-dd HH". ":00:00" is appended on reading, so
    // the hour text reaches 19 characters for ParseTime.
    QSqlQuery* q = cached(
        QStringLiteral("SELECT substr(recorded_at, 1, 13) AS hour, "
                       "sum(CASE WHEN result IN ('Pass', 'ISP') THEN 1 ELSE 0 END), "
                       "sum(CASE WHEN result = 'Duplicate' THEN 1 ELSE 0 END), "
                       "sum(CASE WHEN result = 'Failure' THEN 1 ELSE 0 END) FROM drivers "
                       "WHERE recorded_at >= ? AND recorded_at < ? GROUP BY hour ORDER BY hour"),
        {from.toString(QStringLiteral("yyyy-MM-dd")), to.addDays(1).toString(QStringLiteral("yyyy-MM-dd"))}, error);
    const Finished done{q};
    if (!q)
        return std::nullopt;
    std::vector<HistoryHour> hours;
    while (q->next())
        hours.push_back(HistoryHour{ParseTime(q->value(0).toString() + QStringLiteral(":00:00")), q->value(1).toInt(),
                                    q->value(2).toInt(), q->value(3).toInt()});
    return hours;
}

// One transaction covers all lots. Any failure rolls back everything and returns nullopt. Success
// returns the number of driver rows actually inserted; rows skipped as repeats by import_key are
// not counted, and neither are lots.
std::optional<int> LotHistory::Impl::importLots(const std::vector<ImportedLot>& lots, QString* error)
{
    int added = 0;
    if (!beginWrite(error))
        return std::nullopt;
    QSqlQuery q(db());
    QSqlQuery closing(db());
    // The driver insert is prepared once, when the first driver is reached, and reused for all
    // rows after it.
    bool prepared = false;
    const QString insert = QStringLiteral(
        "INSERT INTO drivers (lot_id, uid, power_id, firmware_before, firmware_after, result, recorded_at, import_key) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (import_key) DO NOTHING");
    for (const ImportedLot& lot : lots) {
        const std::optional<qint64> lotId = insertLot(lot.lot, lot.key, error);
        if (!lotId) {
            rollback();
            return std::nullopt;
        }
        // Closes only a lot that is still open, so a repeat import doesn't overwrite an end
        // already recorded.
        if (!lot.finalState.isEmpty()
            && !exec(closing,
                     QStringLiteral("UPDATE lots SET ended = ?, final_state = ? WHERE id = ? AND final_state IS NULL"),
                     {TimeText(lot.ended), lot.finalState, *lotId}, error)) {
            rollback();
            return std::nullopt;
        }
        for (const ImportedDriver& d : lot.drivers) {
            // One statement prepared for all the rows: a long record imports in one go.
            if (!prepared && !(prepared = q.prepare(insert))) {
                SetError(error, failed(q.lastError()));
                rollback();
                return std::nullopt;
            }
            for (const QVariant& v :
                 {QVariant(*lotId), Text(d.driver.uid), QVariant(int(d.driver.powerId)), Text(d.driver.firmwareBefore),
                  Text(d.driver.firmwareAfter), QVariant(HistoryResultName(d.driver.result)),
                  QVariant(TimeText(d.driver.time)), QVariant(d.key)})
                q.addBindValue(v);
            if (!q.exec()) {
                SetError(error, failed(q.lastError()));
                rollback();
                return std::nullopt;
            }
            // 0 rows affected means the conflict clause skipped a driver already imported.
            added += q.numRowsAffected() > 0 ? 1 : 0;
        }
    }
    if (!commit(error)) {
        rollback();
        return std::nullopt;
    }
    return added;
}

// --- LotHistory ---

QString LotHistory::ConfigHash(const QString& configJson)
{
    // The SHA-256 of the UTF-8 text, in lower-case hex. Identical config text always gives the
    // same hash.
    return QString::fromLatin1(QCryptographicHash::hash(configJson.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString LotHistory::DefaultStationName() { return QSysInfo::machineHostName(); }

int LotHistory::SchemaVersion() { return CurrentSchemaVersion(); }

// A blank or whitespace-only name is replaced by the host name. Names are trimmed, so " A " and
// "A" are one station.
LotHistory::LotHistory(const HistoryLocation& location, const QString& station, Threading threading)
    : m_location(location), m_station(station.trimmed().isEmpty() ? DefaultStationName() : station.trimmed()),
      m_impl(std::make_unique<Impl>(m_location, m_station, threading == Threading::OwnThread))
{
}

LotHistory::~LotHistory() = default;

// Builds the history, then connects on its thread, which is the worker under OwnThread. On failure
// it returns null with error set, and the destructor stops the thread. notice is set when an old
// SQLite file was moved aside.
std::unique_ptr<LotHistory> LotHistory::open(const HistoryLocation& location, const QString& stationName,
                                             QString* error, QString* notice, Threading threading)
{
    std::unique_ptr<LotHistory> history(new LotHistory(location, stationName, threading));
    bool ok = false;
    history->m_impl->run([&] { ok = history->m_impl->connect(error, notice); });
    if (!ok)
        return nullptr;
    return history;
}

// Queues the task on the history's thread without waiting; it runs inline when there is no worker
// thread.
void LotHistory::postRaw(std::function<void()> task) { m_impl->post(std::move(task)); }

// Every public query passes through here. fn has the Impl to itself because run() waits, and the
// result is always true.
bool LotHistory::call(const std::function<void(Impl&)>& fn)
{
    m_impl->run([&] { fn(*m_impl); });
    return true;
}

// r lives on this frame. run() returns only after the lambda ran, so the write to r is finished
// before r is read.
std::optional<qint64> LotHistory::startLot(const HistoryLot& lot, QString* error)
{
    std::optional<qint64> r;
    call([&](Impl& i) { r = i.startLot(lot, error); });
    return r;
}

// Like the other wrappers, r keeps its false default only if the lambda never assigns it.
bool LotHistory::endLot(qint64 lotId, const QDateTime& ended, const QString& finalState, QString* error)
{
    bool r = false;
    call([&](Impl& i) { r = i.endLot(lotId, ended, finalState, error); });
    return r;
}

bool LotHistory::recordDriver(qint64 lotId, const HistoryDriver& driver, QString* error)
{
    bool r = false;
    call([&](Impl& i) { r = i.recordDriver(lotId, driver, error); });
    return r;
}

std::optional<bool> LotHistory::isRecorded(qint64 lotId, const QString& uid, QString* error)
{
    std::optional<bool> r;
    call([&](Impl& i) { r = i.isRecorded(lotId, uid, error); });
    return r;
}

// Failed stays the result unless the lambda sets it.
HistoryClaim LotHistory::claimDriver(qint64 lotId, const QString& uid, QString* error)
{
    HistoryClaim r = HistoryClaim::Failed;
    call([&](Impl& i) { r = i.claimDriver(lotId, uid, error); });
    return r;
}

bool LotHistory::releaseClaim(qint64 lotId, const QString& uid, QString* error)
{
    bool r = false;
    call([&](Impl& i) { r = i.releaseClaim(lotId, uid, error); });
    return r;
}

std::optional<int> LotHistory::lotCount(qint64 lotId, QString* error)
{
    std::optional<int> r;
    call([&](Impl& i) { r = i.lotCount(lotId, error); });
    return r;
}

std::optional<std::vector<HistoryEntry>> LotHistory::driverHistory(const QString& uid, QString* error)
{
    std::optional<std::vector<HistoryEntry>> r;
    call([&](Impl& i) { r = i.driverHistory(uid, error); });
    return r;
}

std::optional<std::vector<HistoryDay>> LotHistory::lotsByDay(const QDate& from, const QDate& to, QString* error)
{
    std::optional<std::vector<HistoryDay>> r;
    call([&](Impl& i) { r = i.lotsByDay(from, to, error); });
    return r;
}

std::optional<qint64> LotHistory::driverRowCount(QString* error)
{
    std::optional<qint64> r;
    call([&](Impl& i) { r = i.driverRowCount(error); });
    return r;
}

std::optional<int> LotHistory::importLots(const std::vector<ImportedLot>& lots, QString* error)
{
    std::optional<int> r;
    call([&](Impl& i) { r = i.importLots(lots, error); });
    return r;
}

// Passed drivers per hour. The end is `ended` if set, else the last driver's time. Example: 120
// passed over 5400 s gives 120 * 3600 / 5400 = 80. A span of zero or less gives 0.
double HistoryLotRow::perHour() const
{
    const QDateTime end = ended.isValid() ? ended : lastDriver;
    if (!started.isValid() || !end.isValid() || passed == 0)
        return 0.0;
    const qint64 seconds = started.secsTo(end);
    return seconds > 0 ? passed * 3600.0 / static_cast<double>(seconds) : 0.0;
}

std::optional<std::vector<HistoryLotRow>> LotHistory::lots(const HistoryLotFilter& filter, QString* error)
{
    std::optional<std::vector<HistoryLotRow>> r;
    call([&](Impl& i) { r = i.lots(filter, error); });
    return r;
}

// Lists only stations that have at least one lot, in name order.
std::optional<QStringList> LotHistory::stationNames(QString* error)
{
    std::optional<QStringList> r;
    call([&](Impl& i) {
        r = i.names(
            QStringLiteral("SELECT DISTINCT s.name FROM stations s JOIN lots l ON l.station_id = s.id ORDER BY s.name"),
            error);
    });
    return r;
}

// Lists each distinct model among the lots, in order.
std::optional<QStringList> LotHistory::modelNames(QString* error)
{
    std::optional<QStringList> r;
    call([&](Impl& i) { r = i.names(QStringLiteral("SELECT DISTINCT model FROM lots ORDER BY model"), error); });
    return r;
}

std::optional<std::vector<HistoryDriverMatch>> LotHistory::findDrivers(const QString& uidPart, int limit,
                                                                       QString* error)
{
    std::optional<std::vector<HistoryDriverMatch>> r;
    call([&](Impl& i) { r = i.findDrivers(uidPart, limit, error); });
    return r;
}

std::optional<std::vector<HistoryDriver>> LotHistory::lotDrivers(qint64 lotId, QString* error)
{
    std::optional<std::vector<HistoryDriver>> r;
    call([&](Impl& i) { r = i.lotDrivers(lotId, error); });
    return r;
}

std::optional<QString> LotHistory::lotConfig(qint64 lotId, QString* error)
{
    std::optional<QString> r;
    call([&](Impl& i) { r = i.lotConfig(lotId, error); });
    return r;
}

// The hourly counts cover from `from` through the whole of `to`.
std::optional<std::vector<HistoryHour>> LotHistory::driversByHour(const QDate& from, const QDate& to, QString* error)
{
    std::optional<std::vector<HistoryHour>> r;
    call([&](Impl& i) { r = i.driversByHour(from, to, error); });
    return r;
}
