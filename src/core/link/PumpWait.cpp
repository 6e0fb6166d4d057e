#include "core/link/PumpWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

// Linux lets a sleeping thread overrun its wake-up time by the thread's timer
// slack (50 us by default), a 5 % error on the 1 ms pauses of block transfers.
void TightenTimerSlack()
{
#ifdef __linux__
    thread_local bool tightened = false;
    if (!tightened) {
        prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
        tightened = true;
    }
#endif
}

bool OnApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void PumpWait(int milliseconds)
{
    if (!OnApplicationThread()) {
        if (milliseconds > 0) {
            TightenTimerSlack();
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
        return;
    }
    if (milliseconds <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
