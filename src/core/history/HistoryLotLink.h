#pragma once

#include "core/history/LotHistory.h"

#include <QObject>
#include <QString>

#include <functional>

// One running lot's line to the history, for a lot that lives on the window's
// thread: every call posts its work to the history's thread and answers on
// the link's thread once the work is committed (LotHistory::post), in the
// order the calls were made. The lot shows a driver's verdict in the answer,
// so what is shown is kept; a failed answer means the history was lost and
// the lot stops.
class HistoryLotLink final : public QObject {
    Q_OBJECT
public:
    // `history` must outlive the link; `lotId` is the lot startLot() added.
    HistoryLotLink(LotHistory& history, qint64 lotId, bool shared, QObject* parent = nullptr);
    // A lot not ended by then (its window closed while it ran) ends as "Stopped".
    ~HistoryLotLink() override;

    qint64 lotId() const { return m_lotId; }
    LotHistory& history() const { return m_history; }
    bool shared() const { return m_shared; }
    // Work posted and not yet answered.
    int pending() const { return m_pending; }

    // Before writing a driver of a shared lot: Won to write it, Duplicate to
    // refuse it as a duplicate (no write, no count). Outside a shared lot the
    // answer is Won without asking.
    void claim(const QString& uid, std::function<void(HistoryClaim, const QString& error)> done);

    // A driver's verdict. A failure in a shared lot gives the driver's claim
    // back first (it may be tried again). `count` is the lot's count after it
    // (every station's in a shared lot).
    void record(const HistoryDriver& row, std::function<void(bool ok, int count, const QString& error)> done);

    // The lot's end ("Completed", "Stopped", "Aborted", "Lost"); nothing waits
    // for it. The first end counts: the runners of a lot end it as they end.
    void end(const QString& finalState);
    bool ended() const { return m_ended; }

private:
    LotHistory& m_history;
    qint64 m_lotId;
    bool m_shared;
    int m_pending = 0;
    bool m_ended = false;
};
