#pragma once

#include "core/app/SoundPlayer.h"

#include <QObject>
#include <array>
#include <vector>

class QSoundEffect;

// Plays the three WAV files under Media/ of the data root, asynchronously.
class QtSoundPlayer final : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit QtSoundPlayer(QObject* parent = nullptr);
    void play(SoundKind kind) override;

private:
    std::array<QSoundEffect*, 3> m_effects{};
};

// Records the sounds asked for (tests).
class RecordingSoundPlayer final : public SoundPlayer {
public:
    void play(SoundKind kind) override { played.push_back(kind); }
    std::vector<SoundKind> played;
};
