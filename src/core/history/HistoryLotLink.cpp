/*
 * Carries one lot's claims, driver verdicts and end to the LotHistory through post(), and counts
 * in m_pending the work not yet answered. Each posted job captures the lot id and the shared flag
 * by value, so the history side never reads the link. Answers come back through `this`, lower
 * m_pending, then call the caller's callback. end() is posted at most once and without a context,
 * and the destructor calls it for a lot still running.
 */
#include "core/history/HistoryLotLink.h"

HistoryLotLink::HistoryLotLink(LotHistory& history, qint64 lotId, bool shared, QObject* parent)
    : QObject(parent), m_history(history), m_lotId(lotId), m_shared(shared)
{
}

HistoryLotLink::~HistoryLotLink()
{
    if (!m_ended)
        end(QStringLiteral("Stopped"));
}

namespace {

// Carries a claim's result and error text from the history's thread to the answer; it starts as
// Failed.
struct ClaimAnswer {
    HistoryClaim claim = HistoryClaim::Failed;
    QString error;
};

// The record job's result. ok stays false on every early return, so any failed step reports
// failure together with its error.
struct RecordAnswer {
    bool ok = false;
    int count = 0;
    QString error;
};

}  // namespace

void HistoryLotLink::claim(const QString& uid, std::function<void(HistoryClaim, const QString&)> done)
{
    // An unshared lot has no claims to ask about: the callback runs at once, inside this call, and
    // nothing becomes pending.
    if (!m_shared) {
        done(HistoryClaim::Won, QString());
        return;
    }
    ++m_pending;
    // Copied so that the job holds no reference to the link.
    const qint64 lot = m_lotId;
    m_history.post(
        this,
        [lot, uid](LotHistory& h) {
            ClaimAnswer a;
            a.claim = h.claimDriver(lot, uid, &a.error);
            return a;
        },
        [this, done = std::move(done)](const ClaimAnswer& a) {
            --m_pending;
            done(a.claim, a.error);
        });
}

void HistoryLotLink::record(const HistoryDriver& row, std::function<void(bool, int, const QString&)> done)
{
    ++m_pending;
    const qint64 lot = m_lotId;
    const bool shared = m_shared;
    m_history.post(
        this,
        [lot, shared, row](LotHistory& h) {
            RecordAnswer a;
            // A failed driver in a shared lot gives its claim back before its row is written; if
            // the release fails, no row is written.
            if (shared && row.result == HistoryResult::Failure && !h.releaseClaim(lot, row.uid, &a.error))
                return a;
            // A pass without a claim of its own (a failed write that took after all): claimed now.
            if (shared && row.result == HistoryResult::Pass) {
                // Duplicate here means another station holds the UID, so the pass is not written
                // and the caller gets an error.
                const HistoryClaim claim = h.claimDriver(lot, row.uid, &a.error);
                if (claim == HistoryClaim::Failed)
                    return a;
                if (claim == HistoryClaim::Duplicate) {
                    a.error = QStringLiteral("The lot history: driver %1 was recorded by another station meanwhile")
                                  .arg(row.uid);
                    return a;
                }
            }
            if (!h.recordDriver(lot, row, &a.error))
                return a;
            // The count is read in the same job, after the write, so it includes this row.
            const std::optional<int> count = h.lotCount(lot, &a.error);
            a.ok = count.has_value();
            a.count = count.value_or(0);
            return a;
        },
        [this, done = std::move(done)](const RecordAnswer& a) {
            --m_pending;
            done(a.ok, a.count, a.error);
        });
}

void HistoryLotLink::end(const QString& finalState)
{
    if (m_ended)
        return;
    // Set before posting, so the destructor's call does nothing after an explicit end().
    m_ended = true;
    const qint64 lot = m_lotId;
    // No answer is awaited, so no context: the end is committed even when the
    // link goes at once (a window closed while its lot ran).
    m_history.post(
        static_cast<QObject*>(nullptr),
        [lot, finalState](LotHistory& h) {
            QString error;
            // The end time is taken when the job runs on the history's thread, not when end() was
            // called; the result is discarded.
            return h.endLot(lot, QDateTime::currentDateTime(), finalState, &error);
        },
        [](bool) {});
}
