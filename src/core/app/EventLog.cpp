/*
 * Formats the event-log time prefix, each field zero-padded to at least two digits.
 */
#include "core/app/EventLog.h"

#include "core/app/LocalTime.h"

QString EventTimePrefix(const LocalTime& t)
{
    return QString::asprintf("%02d:%02d:%02d:%02d ", t.hour, t.minute, t.second, t.milliseconds);
}
