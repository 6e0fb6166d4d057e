#pragma once

#include "core/history/HistoryLocation.h"

#include <QDate>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// The lot history: every lot and every driver a lot met, in one database that
// the stations of a line may share (docs/lot-history.md). The CSV lot records
// stay as they are; the history is kept beside them.
//
// Threads: the database connection lives on a thread of the history's own.
// Every call below hands its work to that thread and waits for it, so a call
// may come from any thread but blocks its caller for as long as the database
// takes (a server far away, a file locked by another process). Never call it
// on the window's thread: call it from a session's worker or a Worker task.
//
// Errors: a call that fails returns false (or nothing) and words the cause in
// `error`. A failure after open() means the history was lost: a running lot
// stops. No message ever holds a password.

enum class HistoryResult { Pass, Duplicate, Failure, Isp };
QString HistoryResultName(HistoryResult result);  // "Pass", "Duplicate", "Failure", "ISP"
std::optional<HistoryResult> HistoryResultFromName(const QString& name);

enum class HistorySource { Page, Cli, Import };
QString HistorySourceName(HistorySource source);  // "page", "cli", "import"

// The kinds of lot (HistoryLot::mode).
namespace HistoryMode {
inline const QString Design = QStringLiteral("design");
inline const QString Production = QStringLiteral("production");
inline const QString ThreeWire = QStringLiteral("3-wire");
inline const QString Firmware4w = QStringLiteral("firmware 4-wire");
inline const QString Firmware3w = QStringLiteral("firmware 3-wire");
// Imported lot records, whose files do not tell the 4-wire and 3-wire lots apart.
inline const QString Programming = QStringLiteral("lot programming");
inline const QString Firmware = QStringLiteral("firmware");
}  // namespace HistoryMode

struct HistoryLot {
    HistorySource source = HistorySource::Page;
    QString mode;        // a HistoryMode
    QString model;       // the model's name
    QString lotText;     // the lot ID typed on the production page; may be empty elsewhere
    QString configJson;  // the configuration written, as JSON text (hashed as given)
    int quantity = 0;    // 0 when the lot has no set size
    // A lot shared by the stations of a line: its drivers are claimed before
    // they are written (claimDriver) and counted across stations. Two lots are
    // the same shared lot when their mode, lot text and configuration hash agree.
    bool shared = false;
    QDateTime started;
};

struct HistoryDriver {
    QString uid;  // FormatUid: 16 upper-case hex digits
    uint16_t powerId = 0;
    QString firmwareBefore;  // "%d.%d"; empty when not known
    QString firmwareAfter;
    HistoryResult result = HistoryResult::Pass;
    QDateTime time;
};

// A lot and its drivers read from a lot record file. The keys name each lot
// and row for good (file name, line and its occurrence), so an import can tell
// what it added before.
struct ImportedDriver {
    HistoryDriver driver;
    QString key;
};
struct ImportedLot {
    HistoryLot lot;
    QString key;
    QString finalState;  // "Completed" or "Aborted" when the record closed the lot
    QDateTime ended;
    std::vector<ImportedDriver> drivers;
};

// One row of a driver's history (driverHistory).
struct HistoryEntry {
    qint64 lotId = 0;
    QString station;
    QString mode;
    QString model;
    QString lotText;
    HistoryDriver driver;
};

// Which lots a list shows (lots()). Empty texts and invalid dates do not filter.
struct HistoryLotFilter {
    QDate from;           // lots started on or after this day
    QDate to;             // lots started on or before this day
    QString station;      // the station's name, exactly
    QString model;        // the model's name, exactly
    QString text;         // a part of the lot text (any case)
    qint64 beforeId = 0;  // > 0: only lots with a smaller id (the next page of a list)
    qint64 afterId = 0;   // > 0: only lots with a greater id (lots started since)
    int limit = 200;      // at most this many lots; newest first
};

// One lot as a list shows it, with its drivers counted.
struct HistoryLotRow {
    qint64 id = 0;
    QString station;
    HistorySource source = HistorySource::Page;
    QString mode;
    QString model;
    QString lotText;
    QDateTime started;
    QDateTime ended;     // invalid while the lot runs
    QString finalState;  // empty while the lot runs
    int passed = 0;      // Pass and ISP rows
    int duplicates = 0;
    int failures = 0;
    QDateTime firstDriver;  // invalid without driver rows
    QDateTime lastDriver;
    // Drivers passed per hour between the lot's start and its end (or its last driver).
    double perHour() const;
};

// A row of a driver found by its UID, with the configuration its lot wrote.
struct HistoryDriverMatch {
    HistoryEntry entry;
    QString configJson;
};

// Driver rows of one hour (driversByHour).
struct HistoryHour {
    QDateTime hour;  // the hour's start
    int passed = 0;  // Pass and ISP
    int duplicates = 0;
    int failures = 0;
};

// One day of a period (lotsByDay).
struct HistoryDay {
    QDate day;
    int lots = 0;     // lots with drivers recorded that day
    int drivers = 0;  // driver rows
    int passed = 0;   // rows with Pass or ISP
};

// The answer to a claim for a driver of a shared lot.
enum class HistoryClaim {
    Won,        // this station writes the driver
    Duplicate,  // the UID is already in this lot, at this or another station: no write, no count
    Failed,     // the history could not be asked (see the error)
};

class LotHistory {
public:
    // SHA-256 of the configuration JSON, as lower-case hex.
    static QString ConfigHash(const QString& configJson);
    static QString DefaultStationName();  // the host name

    // Opens the history and brings its schema up to date. A SQLite file that
    // is damaged, of a newer schema or not a lot history is never written: it
    // is moved aside (lot-history.sqlite.corrupt-<time>, .newer-<time>), a new
    // file is made and `notice` names the file kept. A PostgreSQL database of a
    // newer schema is refused. nullptr with the error when the history cannot
    // be reached.
    enum class Threading { OwnThread, CallerThread };
    static std::unique_ptr<LotHistory> open(const HistoryLocation& location, const QString& stationName, QString* error,
                                            QString* notice = nullptr, Threading threading = Threading::OwnThread);
    ~LotHistory();
    LotHistory(const LotHistory&) = delete;
    LotHistory& operator=(const LotHistory&) = delete;

    const HistoryLocation& location() const { return m_location; }
    QString stationName() const { return m_station; }
    // The schema version this build writes.
    static int SchemaVersion();

    // At Start: checks the connection (opening it again when it was lost) and
    // adds the lot. Its id, or nullopt.
    std::optional<qint64> startLot(const HistoryLot& lot, QString* error);
    // The lot's end: `finalState` such as "Completed", "Stopped", "Aborted", "Lost".
    bool endLot(qint64 lotId, const QDateTime& ended, const QString& finalState, QString* error);

    // Records one driver of the lot; committed when this returns true. In a
    // shared lot a Pass row is recorded only after a won claim.
    bool recordDriver(qint64 lotId, const HistoryDriver& driver, QString* error);

    // Shared lots. isRecorded: the UID is already claimed in this lot at any
    // station. claimDriver: one transaction decides between stations that see
    // the same UID at once; exactly one wins. A claim this station made
    // earlier in the lot for a driver it never recorded as passed is won again
    // (a write that failed may be tried again). releaseClaim: the write failed;
    // the driver may be claimed again.
    std::optional<bool> isRecorded(qint64 lotId, const QString& uid, QString* error);
    HistoryClaim claimDriver(qint64 lotId, const QString& uid, QString* error);
    bool releaseClaim(qint64 lotId, const QString& uid, QString* error);
    // Drivers passed in this shared lot at every station (this lot alone when not shared).
    std::optional<int> lotCount(qint64 lotId, QString* error);

    // Queries.
    std::optional<std::vector<HistoryEntry>> driverHistory(const QString& uid, QString* error);
    std::optional<std::vector<HistoryDay>> lotsByDay(const QDate& from, const QDate& to, QString* error);
    std::optional<qint64> driverRowCount(QString* error);
    // Lots matching the filter, newest first.
    std::optional<std::vector<HistoryLotRow>> lots(const HistoryLotFilter& filter, QString* error);
    // Names of the stations and models of the lots in the history, sorted (for the filters).
    std::optional<QStringList> stationNames(QString* error);
    std::optional<QStringList> modelNames(QString* error);
    // Rows of drivers whose UID holds `uidPart` (any case), oldest first, at most `limit`.
    std::optional<std::vector<HistoryDriverMatch>> findDrivers(const QString& uidPart, int limit, QString* error);
    // The driver rows of one lot, in the order recorded.
    std::optional<std::vector<HistoryDriver>> lotDrivers(qint64 lotId, QString* error);
    // The configuration JSON the lot wrote (empty for imported lots and lots without one).
    std::optional<QString> lotConfig(qint64 lotId, QString* error);
    // Driver rows per hour from the start of `from` to the end of `to`; hours without rows left out.
    std::optional<std::vector<HistoryHour>> driversByHour(const QDate& from, const QDate& to, QString* error);

    // Adds lots read from lot record files (HistoryImport.h). Rows whose key
    // is already in the history are left out, so a folder imported twice adds
    // its rows once. The number of driver rows added, or nullopt.
    std::optional<int> importLots(const std::vector<ImportedLot>& lots, QString* error);

    // Runs work(history) on the history's thread without waiting for it, then
    // done(result) on the thread of `context`, unless the context has gone by
    // then. Work runs in the order it was posted, after any call on its way:
    // a page posts a driver's row and shows its verdict in done(), so the
    // verdict is never shown before the row is committed, and the window never
    // waits for the database. (OwnThread histories only; a CallerThread
    // history runs the work at once.)
    template <class Work, class Done>
    void post(QObject* context, Work work, Done done)
    {
        using Result = std::invoke_result_t<Work&, LotHistory&>;
        // The answer is queued to the context under a lock that the context's
        // destruction takes too: either it is queued before the context goes
        // (and Qt drops it with the context's other posted events) or the
        // context is known gone and nothing is queued.
        auto target = std::make_shared<AnswerTarget>();
        target->context = context;
        if (context) {
            // Weak: the connection must not keep its own handle's owner alive.
            target->watch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr(target)] {
                if (const auto t = weak.lock()) {
                    std::lock_guard lock(t->mutex);
                    t->context = nullptr;
                }
            });
        }
        postRaw([this, target, work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>(work(*this));
            std::lock_guard lock(target->mutex);
            if (!target->context)
                return;
            QMetaObject::invokeMethod(
                target->context,
                [target, done = std::move(done), result]() mutable {
                    QObject::disconnect(target->watch);
                    done(*result);
                },
                Qt::QueuedConnection);
        });
    }

    class Impl;

private:
    struct AnswerTarget {
        std::mutex mutex;
        QObject* context = nullptr;
        QMetaObject::Connection watch;
    };
    void postRaw(std::function<void()> task);
    LotHistory(const HistoryLocation& location, const QString& station, Threading threading);
    bool call(const std::function<void(Impl&)>& fn);

    HistoryLocation m_location;
    QString m_station;
    std::unique_ptr<Impl> m_impl;
};
