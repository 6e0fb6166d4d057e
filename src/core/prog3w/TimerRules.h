#pragma once

#include "core/data/DriverParamBlock.h"
#include "core/prog3w/ChartData.h"

#include <QString>
#include <QStringList>

#include <array>

// The timer dimming tab of 3-wire drivers, without widgets: six levels joined
// by five hold and five fade periods (minutes), three modes, an average night
// length (tenths of an hour) and a midnight offset.

namespace timer3w {
constexpr int kSegments = 5;
constexpr int kLevels = 6;
constexpr int kLevelHigh = 100;
constexpr int kMinutesHigh = 1440;
constexpr int kMinutesStep = 30;
constexpr int kAverageHigh = 240;  // 24.0 h
constexpr int kMidnightSamples = 256;
}  // namespace timer3w

enum class TimerMode { Tradition = 0, Midnight = 1, Percentage = 2 };
// "Tradition Timer Dimming", "Midnight Dimming", "Percentage Dimming"
QStringList TimerModeNames();

// The schedule's breakpoints in minutes: hold[k] is where segment k's hold
// ends (its fade starts), fade[k] where its fade ends.
struct TimerBreakpoints {
    std::array<double, timer3w::kSegments> hold{};
    std::array<double, timer3w::kSegments> fade{};
};
TimerBreakpoints ComputeTimerBreakpoints(const DriverParamBlock& record);
// Every breakpoint times factor (Percentage mode compresses the day into the average night).
TimerBreakpoints ScaledBreakpoints(const TimerBreakpoints& b, double factor);
// The schedule's output level at a minute: level 0 before the first hold
// ends, straight fades between levels, level 5 after the last fade.
double ScheduleLevel(const TimerBreakpoints& b, const std::array<uint8_t, timer3w::kLevels>& levels, double minute);

enum class TimerValue { Level, Hold, Fade, MidnightOffset, AverageOnTime };

// The edit text: "%d" (levels, minutes) or "%.1f" of the average on-time in hours.
QString TimerFieldText(const DriverParamBlock& record, TimerValue value, int index = 0);
// A typed value taken when its edit timer fires. Levels and minutes are
// decimal integers (a non-number counts as 0) clamped to 0..100 or 0..1440;
// the average on-time is a decimal number of hours using the whole text
// (else nothing changes), clamped to 0..24, stored in tenths, truncated.
void CommitTimerText(DriverParamBlock& record, TimerValue value, int index, const QString& text);
// Spin steps: levels and average ±1; minutes up 30 (capped at 1440) and down
// 30, where 30 or less goes to 0.
void StepTimerField(DriverParamBlock& record, TimerValue value, int index, bool down);

struct TimerChart {
    ChartPoints setting;              // the 24-hour schedule, hours against output %
    ChartPoints running;              // the schedule during an average night (empty when off)
    std::vector<ChartPoints> guides;  // vertical lines: midnight, then switch-off and switch-on
    std::vector<ChartLabel> labels;   // "Midnight(00:00)", "(hh:mm)"
};
TimerChart ComputeTimerChart(const DriverParamBlock& record);
