/*
 * Runs the current thread's events in slices of up to 5 ms with 1 ms sleeps, checking done()
 * before each, until it holds or time runs out.
 */
#include "support/SimLinkFixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
