#pragma once

#include "core/history/LotHistory.h"

#include <QPointer>

#include <functional>
#include <memory>

struct AppContext;
class DriverSession;
class HistoryLotLink;
class LotRunner;

// A page's Start with the window's lot history: the history is asked for the
// lot's link first and the lot starts in its answer, with the link set on the
// page's runner. A history that cannot be reached shows its message and starts
// nothing; a start that does not take ends the history's lot unrun; a history
// lost during the lot is shown (the runner stops the lot itself).
class HistoryLotStart final {
public:
    // `receiver` gets the answers (the page); the session is held while a message is open.
    HistoryLotStart(LotRunner& runner, DriverSession& session, AppContext& context, QObject* receiver);
    // The runner (alive until its page's children go) lets go of the link first.
    ~HistoryLotStart();
    HistoryLotStart(const HistoryLotStart&) = delete;
    HistoryLotStart& operator=(const HistoryLotStart&) = delete;

    // Asks for `lot` and then runs `start` (the runner's start; false: no lot). Without a
    // history in the context `start` runs at once. `waiting(true)` before the wait,
    // `waiting(false)` when the answer is in, before `start`.
    void begin(const HistoryLot& lot, std::function<bool()> start, std::function<void(bool waiting)> waiting);
    bool waiting() const { return m_waiting; }
    // Stop while the answer is on its way: it starts nothing (the history's lot ends unrun).
    void drop() { m_waiting = false; }

private:
    void run(std::shared_ptr<HistoryLotLink> link, const std::function<bool()>& start);
    void tell(const QString& message);

    LotRunner& m_runner;
    DriverSession& m_session;
    AppContext& m_context;
    QPointer<QObject> m_receiver;
    bool m_waiting = false;
    int m_asks = 0;                          // only the last ask's answer counts
    std::shared_ptr<HistoryLotLink> m_link;  // the lot's line to the history, kept until the next lot
};
