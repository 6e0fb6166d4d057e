#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The light-sensor and switch-dimming tabs: levels in hundredths of a percent
// (0..10000) shown as "%.2f", and the light sensor's hysteresis in seconds.

namespace level3w {
constexpr int kLevelHigh = 10000;
constexpr int kHysteresisHigh = 255;
}  // namespace level3w

// "%.2f" of level / 100.
QString FormatLevel(uint16_t hundredths);
// A typed level: a decimal number using the whole text, clamped to 0..100 %,
// times 100, truncated. Empty (the stored value stays) when it is no number.
std::optional<uint16_t> ParseLevel(const QString& text);
// A typed hysteresis: a decimal integer (a non-number counts as 0) clamped to 0..255.
uint8_t ParseHysteresis(const QString& text);
// Spin steps: 1 (0.01 % or 1 s) within 0..10000 or 0..255.
uint16_t StepLevel(uint16_t hundredths, bool down);
uint8_t StepHysteresis(uint8_t seconds, bool down);
