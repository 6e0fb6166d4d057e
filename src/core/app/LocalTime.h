#pragma once

#include <QDateTime>
#include <cstdint>

// A local wall-clock time split into fields, laid out like the system time the
// logs and records print (year, month, day of week, day, hour, minute, second,
// milliseconds). Cheap to copy: the link stamps every report with one.
struct LocalTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;  // 0 = Sunday
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;

    static LocalTime fromDateTime(const QDateTime& dt);
    QDateTime toDateTime() const;
};
