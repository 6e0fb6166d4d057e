#!/usr/bin/env python3
"""Writes the three short notification sounds of res/data/Media/ as 16-bit mono
PCM WAV files: a rising two-note chime (success), a low double buzz (error)
and a short click (switch).

Run from the repository root: python3 tools/make_sounds.py
"""
import math
import os
import struct
import wave

RATE = 22050
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "data", "Media")


def tone(freq, seconds, volume=0.5, harmonics=(1.0,), fade=0.01):
    n = int(RATE * seconds)
    fade_n = max(1, int(RATE * fade))
    out = []
    for i in range(n):
        t = i / RATE
        v = sum(a * math.sin(2 * math.pi * freq * (k + 1) * t) for k, a in enumerate(harmonics))
        v /= sum(harmonics)
        env = min(1.0, i / fade_n, (n - 1 - i) / fade_n)
        out.append(volume * env * v)
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(name, samples):
    os.makedirs(ROOT, exist_ok=True)
    with wave.open(os.path.join(ROOT, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples))


def main():
    write("Success01.wav", tone(880, 0.12) + tone(1320, 0.20))
    buzz = (1.0, 0.0, 0.33, 0.0, 0.2)  # odd harmonics: a soft square wave
    write("Error02.wav", tone(220, 0.18, harmonics=buzz) + silence(0.06) + tone(220, 0.18, harmonics=buzz))
    write("Switch03.wav", tone(1500, 0.04, volume=0.4, fade=0.004))


if __name__ == "__main__":
    main()
