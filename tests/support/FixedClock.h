/*
 * A test clock whose time moves only through set() or advanceMs(); every access takes the same
 * mutex, so any thread may read it while a test moves it.
 */
#pragma once

#include "core/app/Clock.h"

#include <QDateTime>
#include <QMutex>

// A clock that stands still until a test moves it.
class FixedClock final : public Clock {
public:
    explicit FixedClock(const QDateTime& start) : m_time(start) {}
    LocalTime now() const override
    {
        QMutexLocker lock(&m_mutex);
        return LocalTime::fromDateTime(m_time);
    }
    void set(const QDateTime& t)
    {
        QMutexLocker lock(&m_mutex);
        m_time = t;
    }
    void advanceMs(qint64 ms)
    {
        QMutexLocker lock(&m_mutex);
        m_time = m_time.addMSecs(ms);
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_time;
};
