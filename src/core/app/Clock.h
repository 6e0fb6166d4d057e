#pragma once

#include "core/app/LocalTime.h"

#include <QMutex>

// Source of local time for log prefixes, file names and CSV rows. Tests use
// FixedClock so that every text that carries a time is predictable.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    LocalTime now() const override;
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(const QDateTime& start);
    LocalTime now() const override;
    void set(const QDateTime& t);
    void advanceMs(qint64 ms);

private:
    mutable QMutex m_mutex;
    QDateTime m_time;
};
