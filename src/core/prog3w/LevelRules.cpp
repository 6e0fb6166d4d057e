/*
 * Converts light-sensor and switch-dimming levels and the hysteresis between stored integers and
 * text, and steps each one unit at a time inside its stored range.
 */
#include "core/prog3w/LevelRules.h"

#include "core/prog3w/TypedValues.h"

QString FormatLevel(uint16_t hundredths) { return QString::asprintf("%.2f", hundredths / 100.0); }

std::optional<uint16_t> ParseLevel(const QString& text)
{
    const auto v = WholeDecimal(text);
    if (!v)
        return std::nullopt;
    // Example: "12.345" stays inside 0..100, scales to about 1234.5 and truncates to 1234, which
    // FormatLevel shows back as "12.34".
    return static_cast<uint16_t>(
        TruncateClamped(ScaledTyped(ClampRange(*v, 0.0, 100.0), 100.0), 0, level3w::kLevelHigh));
}

uint8_t ParseHysteresis(const QString& text)
{
    return static_cast<uint8_t>(ClampRange(LeadingInteger(text), 0, level3w::kHysteresisHigh));
}

uint16_t StepLevel(uint16_t hundredths, bool down)
{
    return static_cast<uint16_t>(ClampRange(int(hundredths) + (down ? -1 : 1), 0, level3w::kLevelHigh));
}

uint8_t StepHysteresis(uint8_t seconds, bool down)
{
    return static_cast<uint8_t>(ClampRange(int(seconds) + (down ? -1 : 1), 0, level3w::kHysteresisHigh));
}
