/*
 * Maps each sound kind to its wave file; an unlisted value gives an empty name.
 */
#include "core/app/SoundPlayer.h"

const char* SoundFileName(SoundKind kind)
{
    switch (kind) {
    case SoundKind::Success:
        return "Success01.wav";
    case SoundKind::Error:
        return "Error02.wav";
    case SoundKind::Switch:
        return "Switch03.wav";
    }
    return "";
}
