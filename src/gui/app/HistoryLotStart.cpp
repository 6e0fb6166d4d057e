/*
 * Wraps a page's lot start in the lot history's handshake. begin() asks the history for the lot's
 * link and runs the start when the answer comes. run() sets the link on the runner before the
 * start and keeps it while the lot runs. tell() shows history errors while the session is held. A
 * waiting flag and an ask counter make late or superseded answers end their link unrun.
 */
#include "gui/app/HistoryLotStart.h"

#include "core/app/Prompts.h"
#include "core/history/HistoryLotLink.h"
#include "core/session/DriverSession.h"
#include "core/session/LotRunner.h"
#include "gui/app/AppContext.h"
#include "gui/app/WindowLotHistory.h"

HistoryLotStart::HistoryLotStart(LotRunner& runner, DriverSession& session, AppContext& context, QObject* receiver)
    : m_runner(runner), m_session(session), m_context(context), m_receiver(receiver)
{
    // The page is the connection's context, so these messages stop when the page goes.
    QObject::connect(&m_runner, &LotRunner::historyLost, receiver, [this](const QString& message) { tell(message); });
}

HistoryLotStart::~HistoryLotStart()
{
    // The runner is cleared only if it still points at this object's link; the link itself is
    // released right after, with m_link.
    if (m_link && m_runner.history() == m_link.get())
        m_runner.setHistory(nullptr);
}

void HistoryLotStart::begin(const HistoryLot& lot, std::function<bool()> start,
                            std::function<void(bool waiting)> waiting)
{
    if (!m_context.lotHistory) {
        // Without a history, no waiting callbacks run and the runner gets a null link.
        run(nullptr, start);
        return;
    }
    m_waiting = true;
    const int ask = ++m_asks;
    waiting(true);
    m_context.lotHistory->beginLot(lot, m_receiver.data(),
                                   [this, ask, start = std::move(start), waiting = std::move(waiting)](
                                       std::shared_ptr<HistoryLotLink> link, const QString& error) {
                                       // Example: two begins give asks 1 and 2. The answer to ask
                                       // 1 then fails ask != m_asks, and its link is ended unused.
                                       if (!m_waiting || ask != m_asks) {
                                           if (link)
                                               link->end(QStringLiteral("Aborted"));  // Stop came first
                                           return;
                                       }
                                       m_waiting = false;
                                       waiting(false);
                                       if (link)
                                           run(std::move(link), start);
                                       else
                                           tell(error);
                                   });
}

void HistoryLotStart::run(std::shared_ptr<HistoryLotLink> link, const std::function<bool()>& start)
{
    // The link is set before start, so the lot sees it from its first step.
    m_runner.setHistory(link.get());
    if (!start()) {
        m_runner.setHistory(nullptr);
        if (link)
            link->end(QStringLiteral("Aborted"));
        return;
    }
    // Replacing m_link releases the previous lot's link.
    m_link = std::move(link);
}

void HistoryLotStart::tell(const QString& message)
{
    // The hold keeps the session in place for as long as the modal message is open.
    const DriverSession::Hold hold(m_session);
    if (m_context.prompts)
        m_context.prompts->message(message, QString(), MsgIcon::Error);
}
