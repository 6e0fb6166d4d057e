#include "gui/app/WindowLotHistory.h"

#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/app/EventLog.h"
#include "core/history/HistoryLocation.h"
#include "core/history/HistoryLotLink.h"

#include <QMetaObject>

#include <optional>
#include <utility>

WindowLotHistory::WindowLotHistory(AppSettings* settings, EventLog* eventLog, Clock* clock, QObject* parent)
    : QObject(parent), m_settings(settings), m_eventLog(eventLog), m_clock(clock)
{
}

// The open on its way is waited for (the worker joins it: at most the server's
// connect timeout); lots still waiting for it get no answer. Links handed out
// keep the history open until they go.
WindowLotHistory::~WindowLotHistory() = default;

QString WindowLotHistory::locationText() const
{
    if (!m_override.trimmed().isEmpty())
        return m_override.trimmed();
    return m_settings && !m_simulated ? m_settings->lotHistory() : QString();
}

void WindowLotHistory::beginLot(const HistoryLot& lot, QObject* receiver, Done done)
{
    Request request{lot, receiver, std::move(done)};
    request.lot.source = HistorySource::Page;
    if (!request.lot.started.isValid())
        request.lot.started = m_clock ? m_clock->now().toDateTime() : QDateTime::currentDateTime();
    const QString text = locationText();
    if (m_history && !m_opening && text == m_openText) {
        start(std::move(request));
        return;
    }
    m_waiting.push_back(std::move(request));
    if (!m_opening)
        open(text);
}

void WindowLotHistory::open(const QString& text)
{
    QString error;
    const std::optional<HistoryLocation> location = ParseHistoryLocation(text, &error);
    if (!location) {
        std::vector<Request> waiting = std::exchange(m_waiting, {});
        for (Request& r : waiting)
            answer(std::move(r), error);
        return;
    }
    // A history opened from another setting stays open for the links that use it.
    m_history.reset();
    m_openText = text;
    m_opening = true;
    struct Opened {
        std::shared_ptr<LotHistory> history;
        QString error;
        QString notice;
    };
    const bool started = m_worker.run(
        [location = *location, station = m_station](TaskControl&) {
            Opened o;
            o.history = LotHistory::open(location, station, &o.error, &o.notice);
            return o;
        },
        [this](const Opened& o) {
            m_opening = false;
            // A damaged or newer file kept aside: the log names it.
            if (!o.notice.isEmpty() && m_eventLog)
                m_eventLog->logEvent(o.notice);
            m_history = o.history;
            std::vector<Request> waiting = std::exchange(m_waiting, {});
            for (Request& r : waiting) {
                if (m_history)
                    start(std::move(r));
                else
                    answer(std::move(r), o.error);
            }
        });
    if (!started) {
        m_opening = false;
        std::vector<Request> waiting = std::exchange(m_waiting, {});
        for (Request& r : waiting)
            answer(
                std::move(r),
                QStringLiteral("Cannot open the lot history %1: no thread could be started").arg(location->display()));
    }
}

void WindowLotHistory::start(Request request)
{
    if (!request.receiver)
        return;
    HistoryLot lot = std::move(request.lot);
    // A production lot on a line's shared server is shared by its stations.
    lot.shared = lot.mode == HistoryMode::Production && m_history->location().kind == HistoryLocation::Kind::Postgres;
    struct Started {
        std::optional<qint64> lotId;
        QString error;
    };
    // Only the link holds the history strongly: work that runs on the
    // history's own thread must never be the last to let it go.
    const std::weak_ptr<LotHistory> weak = m_history;
    m_history->post(
        this,
        [lot](LotHistory& h) {
            Started s;
            s.lotId = h.startLot(lot, &s.error);
            return s;
        },
        [this, weak, receiver = request.receiver, shared = lot.shared,
         done = std::move(request.done)](const Started& s) mutable {
            const std::shared_ptr<LotHistory> history = weak.lock();
            if (!s.lotId || !history) {
                answer(Request{{}, receiver, std::move(done)},
                       s.lotId ? QStringLiteral("The lot history was closed before the lot could start") : s.error);
                return;
            }
            if (!receiver) {
                // The page went before its lot could start: the lot ends at once.
                history->post(
                    this,
                    [id = *s.lotId](LotHistory& h) {
                        QString error;
                        return h.endLot(id, QDateTime::currentDateTime(), QStringLiteral("Stopped"), &error);
                    },
                    [](bool) {});
                return;
            }
            // The link is made on the receiver's thread, whose lot posts through it.
            auto hand = [history, id = *s.lotId, shared, done = std::move(done)]() mutable {
                done(std::shared_ptr<HistoryLotLink>(new HistoryLotLink(*history, id, shared),
                                                     [history](HistoryLotLink* link) { delete link; }),
                     QString());
            };
            if (receiver->thread() == thread())
                hand();
            else
                QMetaObject::invokeMethod(receiver.data(), std::move(hand), Qt::QueuedConnection);
        });
}

void WindowLotHistory::answer(Request request, const QString& error)
{
    if (!request.receiver)
        return;
    QMetaObject::invokeMethod(
        request.receiver.data(), [done = std::move(request.done), error] { done(nullptr, error); },
        Qt::QueuedConnection);
}
