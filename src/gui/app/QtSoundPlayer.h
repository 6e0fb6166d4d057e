#pragma once

#include "core/app/SoundPlayer.h"

#include <QObject>
#include <array>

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
