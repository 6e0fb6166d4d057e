/*
 * Appends each requested sound to the public played list under a mutex, in call order.
 */
#pragma once

#include "core/app/SoundPlayer.h"

#include <QMutex>

#include <vector>

// Records the sounds asked for.
class RecordingSoundPlayer final : public SoundPlayer {
public:
    void play(SoundKind kind) override
    {
        QMutexLocker lock(&m_mutex);
        played.push_back(kind);
    }
    std::vector<SoundKind> played;

private:
    QMutex m_mutex;
};
