/*
 * Converts between QDateTime and LocalTime; SystemClock gets the current local time through that
 * conversion.
 */
#include "core/app/Clock.h"

LocalTime LocalTime::fromDateTime(const QDateTime& dt)
{
    LocalTime t;
    const QDate d = dt.date();
    const QTime tm = dt.time();
    t.year = static_cast<uint16_t>(d.year());
    t.month = static_cast<uint16_t>(d.month());
    // Qt counts Monday 1 to Sunday 7; the remainder turns Sunday into 0 and leaves the other days
    // unchanged.
    t.dayOfWeek = static_cast<uint16_t>(d.dayOfWeek() % 7);
    t.day = static_cast<uint16_t>(d.day());
    t.hour = static_cast<uint16_t>(tm.hour());
    t.minute = static_cast<uint16_t>(tm.minute());
    t.second = static_cast<uint16_t>(tm.second());
    t.milliseconds = static_cast<uint16_t>(tm.msec());
    return t;
}

QDateTime LocalTime::toDateTime() const
{
    // dayOfWeek is ignored here, since the date alone fixes it.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, milliseconds));
}

LocalTime SystemClock::now() const { return LocalTime::fromDateTime(QDateTime::currentDateTime()); }
