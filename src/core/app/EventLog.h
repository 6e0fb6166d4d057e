#pragma once

#include <QString>

// The event log of the output pane, as the rest of the program sees it.
// Implementations must accept calls from any thread.
class EventLog {
public:
    virtual ~EventLog() = default;
    // One line made of the local time prefix "hh:mm:ss:mmm " and the text.
    virtual void logEvent(const QString& text) = 0;
    // One line holding exactly the text.
    virtual void logEventRaw(const QString& text) = 0;
};

// Builds the "%02d:%02d:%02d:%02d " prefix (hour, minute, second, milliseconds).
struct LocalTime;
QString EventTimePrefix(const LocalTime& t);
