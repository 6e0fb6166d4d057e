#pragma once

// Sound kinds of PlaySound: files under Media/ in the data root.
enum class SoundKind { Success = 0, Error = 1, Switch = 2 };

const char* SoundFileName(SoundKind kind);  // "Success01.wav", ...

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Plays asynchronously; a missing file plays nothing.
    virtual void play(SoundKind kind) = 0;
};
