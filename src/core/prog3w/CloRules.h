#pragma once

#include "core/data/DriverParamBlock.h"
#include "core/prog3w/ChartData.h"

#include <QString>

// Constant lumen output of 3-wire drivers, without widgets: the expected LED
// life and the LED burning time are stored in seconds and shown in whole
// hours; the start intensity is a percentage of 70..100.

namespace clo {
constexpr uint32_t kSecondsPerHour = 3600;
constexpr int kLifeHoursHigh = 130000;
constexpr uint32_t kLifeSecondsHigh = 468000000;
constexpr int kBurningHoursHigh = 150000;
constexpr uint32_t kBurningSecondsHigh = 540000000;
constexpr uint32_t kStepSeconds = 1800000;  // 500 h
constexpr int kStartLow = 70;
constexpr int kStartHigh = 100;
}  // namespace clo

enum class CloField { ExpectedLife, StartIntensity, BurningTime };

// "%d" of the hours (seconds / 3600, whole hours) or of the start intensity.
QString CloFieldText(const DriverParamBlock& record, CloField field);
// A start intensity below 70 (from a file or a driver) is raised to 70 when
// the tab loads. True when the record changed.
bool RaiseCloStartIntensity(DriverParamBlock& record);
// A typed value (a decimal integer; a non-number counts as 0): hours beyond
// the range end at the range's end; the start intensity is clamped to 70..100.
void CommitCloText(DriverParamBlock& record, CloField field, const QString& text);
// Spin steps: 500 h up (capped) and down (500 h or less goes to 0), 1 % for the start intensity.
void StepCloField(DriverParamBlock& record, CloField field, bool down);

struct CloCurve {
    ChartPoints rising;  // (0, start) to (life, 100)
    ChartPoints life;    // the end of the expected life and full output after it
    ChartLabel label;    // "%dh" of the life at (life, 100)
};
CloCurve ComputeCloCurve(const DriverParamBlock& record);
