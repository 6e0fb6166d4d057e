#pragma once

#include "core/app/Worker.h"
#include "core/history/LotHistory.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class AppSettings;
class Clock;
class EventLog;
class HistoryLotLink;

// The window's lot history: the history of the option --lot-history (else of
// the setting LotHistory, else the SQLite file of the data root; a run on
// simulated or replayed programmers skips the setting), opened on
// first use and kept open for the lots after it. Pages reach it through the
// application context (AppContext::lotHistory).
//
// At Start a page asks beginLot() and starts its lot in the answer: a link
// for LotRunner::setHistory, or an error to show (no lot then; a line relies
// on the history). Nothing here blocks the window: the history is opened on
// a thread of its own (a server that does not answer takes its connect
// timeout there) and every call runs on the history's own thread.
//
// Lifetime: each link keeps the history open, so a page may hold its link
// after this object has gone; the history closes when its last link goes,
// once every row posted to it is committed.
class WindowLotHistory final : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::shared_ptr<HistoryLotLink> link, const QString& error)>;

    // `settings`, `eventLog` and `clock` may be null (a test without them).
    WindowLotHistory(AppSettings* settings, EventLog* eventLog, Clock* clock, QObject* parent = nullptr);
    ~WindowLotHistory() override;

    // --lot-history: overrides the setting (empty: the setting counts).
    void setLocationOverride(const QString& location) { m_override = location; }
    // A run on simulated or replayed programmers keeps its lots out of the line's history: the
    // setting does not count, only the option (else the SQLite file of the run's own data root).
    void setSimulated(bool simulated) { m_simulated = simulated; }
    // The history's text: the option's, else the setting's (empty: the SQLite file of the data root).
    QString locationText() const;
    // The station's name in the history (empty: the host name, as the command line's default).
    void setStationName(const QString& name) { m_station = name; }

    // Adds the lot to the history (source: page; started: now when not set;
    // a production lot on a line's shared server is shared by its stations)
    // and answers done(link, {}) or done(nullptr, error) on the thread of
    // `receiver`, never before this call returns; nothing when the receiver
    // has gone by then (the lot, already added, is ended as "Stopped"). The
    // runner ends the lot in the history through the link.
    void beginLot(const HistoryLot& lot, QObject* receiver, Done done);

    // The history is open (a lot asked for it and it could be reached).
    bool isOpen() const { return m_history != nullptr; }
    // An open is on its way.
    bool opening() const { return m_opening; }

private:
    struct Request {
        HistoryLot lot;
        QPointer<QObject> receiver;
        Done done;
    };
    void open(const QString& text);
    void start(Request request);
    void answer(Request request, const QString& error);

    AppSettings* m_settings;
    EventLog* m_eventLog;
    Clock* m_clock;
    QString m_override;
    bool m_simulated = false;
    QString m_station;
    std::shared_ptr<LotHistory> m_history;
    QString m_openText;  // the text m_history (or the open on its way) was opened from
    bool m_opening = false;
    std::vector<Request> m_waiting;  // lots asked for while the history opens
    Worker m_worker{this};
};
