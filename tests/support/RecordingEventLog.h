/*
 * Keeps event-log text in call order under a mutex, so any thread may log while a test reads a
 * copy; raw lines are stored the same way as ordinary ones.
 */
#pragma once

#include "core/app/EventLog.h"

#include <QMutex>
#include <QStringList>

// Records the event-log lines (without the time prefix), from any thread.
class RecordingEventLog final : public EventLog {
public:
    void logEvent(const QString& text) override
    {
        QMutexLocker lock(&m_mutex);
        m_lines << text;
    }
    void logEventRaw(const QString& text) override { logEvent(text); }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};
