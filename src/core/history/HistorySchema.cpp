/*
 * Creates and upgrades the lot history tables in SQLite or PostgreSQL, and moves SQLite files that
 * cannot be used aside. Migrations() holds one list of SQL statements per version step.
 * PrepareSchema reads the stored version, runs every later step inside one transaction, writes the
 * new version after each step and rolls back on any failure. For SQLite, InspectSqlite first
 * checks, without writing, that the file is empty or a lot history no newer than this tool, so a
 * damaged, newer or foreign file comes back untouched for MoveSqliteAside. Step runs the queries
 * and keeps the error text and whether SQLite reported damage.
 */
#include "core/history/HistorySchema.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

// Declared here because InspectSqlite, inside the unnamed namespace, calls it before its
// definition below.
int CurrentSchemaVersion();

namespace {

// Each entry takes the schema from its index to the next version. A step is
// never changed once released; a new one is added at the end.
std::vector<QStringList> Migrations(bool sqlite)
{
    // The id column type is the only dialect difference in these statements.
    const QString id =
        sqlite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT") : QStringLiteral("BIGSERIAL PRIMARY KEY");
    // There is one step, so CurrentSchemaVersion() is 1. The step creates schema_version holding
    // 0, and PrepareSchema then sets it to 1.
    return {
        {
            QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
            QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"),
            QStringLiteral("CREATE TABLE stations (id %1, name TEXT NOT NULL UNIQUE)").arg(id),
            QStringLiteral("CREATE TABLE lots (id %1, station_id BIGINT NOT NULL REFERENCES stations (id), "
                           "source TEXT NOT NULL, mode TEXT NOT NULL, model TEXT NOT NULL, lot_text TEXT NOT NULL, "
                           "config_json TEXT NOT NULL, config_hash TEXT NOT NULL, quantity INTEGER NOT NULL, "
                           "shared_key TEXT, import_key TEXT UNIQUE, started TEXT NOT NULL, ended TEXT, "
                           "final_state TEXT)")
                .arg(id),
            QStringLiteral("CREATE TABLE drivers (id %1, lot_id BIGINT NOT NULL REFERENCES lots (id), "
                           "uid TEXT NOT NULL, power_id INTEGER NOT NULL, firmware_before TEXT NOT NULL, "
                           "firmware_after TEXT NOT NULL, result TEXT NOT NULL CHECK (result IN ('Pass', "
                           "'Duplicate', 'Failure', 'ISP')), recorded_at TEXT NOT NULL, import_key TEXT UNIQUE)")
                .arg(id),
            QStringLiteral("CREATE INDEX drivers_uid ON drivers (uid)"),
            QStringLiteral("CREATE INDEX drivers_time ON drivers (recorded_at)"),
            QStringLiteral("CREATE INDEX drivers_lot ON drivers (lot_id)"),
            QStringLiteral("CREATE INDEX lots_shared ON lots (shared_key)"),
            // One row per driver of a shared lot: the primary key lets exactly
            // one station claim a UID.
            QStringLiteral("CREATE TABLE claims (shared_key TEXT NOT NULL, uid TEXT NOT NULL, "
                           "lot_id BIGINT NOT NULL REFERENCES lots (id), claimed_at TEXT NOT NULL, "
                           "passed INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (shared_key, uid))"),
        },
    };
}

// Step asks this only on SQLite connections, since these native codes are read as SQLite's.
bool IsDamaged(const QSqlError& e)
{
    const QString code = e.nativeErrorCode();
    return code == QStringLiteral("26") || code == QStringLiteral("11");  // SQLITE_NOTADB, SQLITE_CORRUPT
}

// Runs statements on one connection and writes the last failure's text to `error`. Once a SQLite
// statement fails with a damage code, `damaged` stays true.
struct Step {
    QSqlDatabase& db;
    bool sqlite;
    QString* error;
    bool damaged = false;

    bool run(const QString& sql, QSqlQuery* out = nullptr)
    {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            damaged = damaged || (sqlite && IsDamaged(q.lastError()));
            if (error)
                *error = QStringLiteral("The lot history could not be prepared: %1").arg(q.lastError().text());
            return false;
        }
        // The query is moved out only on success, so number() can then read its first row.
        if (out)
            *out = std::move(q);
        return true;
    }
    // Gives nullopt when the statement fails or returns no row. A NULL value, such as max() over
    // an empty table, reads as 0.
    std::optional<qint64> number(const QString& sql)
    {
        QSqlQuery q(db);
        if (!run(sql, &q) || !q.next())
            return std::nullopt;
        return q.value(0).toLongLong();
    }
};

// A SQLite file's state before anything is written to it: Ready when it is
// empty or a lot history this version can bring up to date.
SchemaOutcome InspectSqlite(Step& s)
{
    const auto failed = [&s] { return s.damaged ? SchemaOutcome::Damaged : SchemaOutcome::Failed; };
    const std::optional<qint64> hasVersion =
        s.number(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'"));
    if (!hasVersion)
        return failed();
    // With no schema_version table, the file counts as new only if it holds no tables besides
    // SQLite's own; otherwise it is foreign.
    if (*hasVersion == 0) {
        const std::optional<qint64> tables = s.number(
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
        if (!tables)
            return failed();
        if (*tables > 0) {
            if (s.error)
                *s.error = QStringLiteral("The file holds a database that is not a lot history");
            return SchemaOutcome::Foreign;
        }
        return SchemaOutcome::Ready;
    }
    const std::optional<qint64> version = s.number(QStringLiteral("SELECT max(version) FROM schema_version"));
    if (!version)
        return failed();
    // A stored version equal to the current one is Ready too; an older one is brought up to date
    // by PrepareSchema.
    if (*version > CurrentSchemaVersion()) {
        if (s.error)
            *s.error = QStringLiteral("The lot history has schema version %1; this version of the tool knows up to %2")
                           .arg(*version)
                           .arg(CurrentSchemaVersion());
        return SchemaOutcome::Newer;
    }
    return SchemaOutcome::Ready;
}

}  // namespace

// The number of steps: a database that has run all of them stores this version.
int CurrentSchemaVersion() { return static_cast<int>(Migrations(true).size()); }

SchemaOutcome PrepareSchema(QSqlDatabase& db, bool sqlite, QString* error)
{
    Step s{db, sqlite, error};
    const auto failed = [&s] { return s.damaged ? SchemaOutcome::Damaged : SchemaOutcome::Failed; };
    if (sqlite) {
        // Look before touching: a file that is damaged, newer or not a lot
        // history must leave this function byte for byte as it came.
        if (!s.number(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            return failed();
        const SchemaOutcome seen = InspectSqlite(s);
        if (seen != SchemaOutcome::Ready)
            return seen;
        // journal_mode = WAL is stored in the file itself, so it is set only after the inspection
        // said Ready.
        if (!s.run(QStringLiteral("PRAGMA journal_mode = WAL")) || !s.run(QStringLiteral("PRAGMA synchronous = FULL"))
            || !s.run(QStringLiteral("PRAGMA foreign_keys = ON")))
            return failed();
        // BEGIN IMMEDIATE takes the write lock at once, so two processes opening the same file
        // migrate one after the other instead of both reading version 0.
        if (!s.run(QStringLiteral("BEGIN IMMEDIATE")))
            return failed();
    } else {
        // Stations starting together migrate one after the other.
        if (!s.run(QStringLiteral("BEGIN")) || !s.run(QStringLiteral("SELECT pg_advisory_xact_lock(730130)")))
            return failed();
    }
    // Every failure after the transaction began ends here: the rollback's own result is not
    // checked, and the outcome is passed through.
    const auto abandon = [&](SchemaOutcome outcome) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return outcome;
    };
    // The version is read again under the lock, since another station may have migrated in
    // between; on PostgreSQL only the current schema is searched.
    const std::optional<qint64> hasVersion = s.number(
        sqlite ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'")
               : QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                                "AND table_name = 'schema_version'"));
    if (!hasVersion)
        return abandon(failed());
    qint64 version = 0;
    if (*hasVersion > 0) {
        const std::optional<qint64> v = s.number(QStringLiteral("SELECT max(version) FROM schema_version"));
        if (!v)
            return abandon(failed());
        version = *v;
    } else if (sqlite) {
        // On PostgreSQL, a schema without schema_version is migrated from 0 whatever else it
        // holds; SQLite repeats its foreign check under the lock.
        const std::optional<qint64> tables = s.number(
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
        if (!tables)
            return abandon(failed());
        if (*tables > 0) {
            if (error)
                *error = QStringLiteral("The file holds a database that is not a lot history");
            return abandon(SchemaOutcome::Foreign);
        }
    }
    const std::vector<QStringList> steps = Migrations(sqlite);
    // This check matters most for PostgreSQL, which had no inspection. A version equal to
    // steps.size() just leaves nothing to run.
    if (version > static_cast<qint64>(steps.size())) {
        if (error)
            *error = QStringLiteral("The lot history has schema version %1; this version of the tool knows up to %2")
                         .arg(version)
                         .arg(steps.size());
        return abandon(SchemaOutcome::Newer);
    }
    // Steps run from the stored version onward: with version 0 and one step, only i = 0 runs. Each
    // step's new version, i + 1, is written inside the same transaction, so a later failure rolls
    // back both the tables and the number.
    for (auto i = static_cast<size_t>(version); i < steps.size(); ++i) {
        for (const QString& sql : steps[i]) {
            if (!s.run(sql))
                return abandon(failed());
        }
        if (!s.run(QStringLiteral("UPDATE schema_version SET version = %1").arg(i + 1)))
            return abandon(failed());
    }
    // A failed COMMIT is followed by a rollback as well.
    if (!s.run(QStringLiteral("COMMIT")))
        return abandon(failed());
    return SchemaOutcome::Ready;
}

bool MoveSqliteAside(const QString& path, SchemaOutcome why, QString* kept, QString* error)
{
    // Newer gives "<path>.newer-yyyyMMdd-HHmmss"; every other outcome gives ".corrupt-". If that
    // name exists, "-2", "-3" and so on are appended until a free name is found.
    const QString base = path + (why == SchemaOutcome::Newer ? QStringLiteral(".newer-") : QStringLiteral(".corrupt-"))
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral("-%1").arg(n);
    // Only the main file's rename decides the result; the -wal and -shm files follow it under the
    // same new name.
    if (!QFile::rename(path, target)) {
        if (error)
            *error = QStringLiteral("Cannot move the lot history %1 aside to %2").arg(path, target);
        return false;
    }
    // The write-ahead log belongs to the file: it goes with it.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix))
            QFile::rename(path + suffix, target + suffix);
    }
    if (kept)
        *kept = target;
    return true;
}
