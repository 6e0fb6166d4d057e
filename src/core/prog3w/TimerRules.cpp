/*
 * Turns the timer-dimming fields of a driver record into edit texts, applies typed values and spin
 * steps back to the record, and builds the chart data. Hold and fade minutes are summed into
 * absolute breakpoints. ScheduleLevel reads those breakpoints to give the output level at any
 * minute. The chart samples that schedule once for the whole day and, when the average night is
 * enabled, again for the part the selected mode runs.
 */
#include "core/prog3w/TimerRules.h"

#include "core/prog3w/TypedValues.h"

#include <algorithm>

QStringList TimerModeNames()
{
    return {QStringLiteral("Tradition Timer Dimming"), QStringLiteral("Midnight Dimming"),
            QStringLiteral("Percentage Dimming")};
}

TimerBreakpoints ComputeTimerBreakpoints(const DriverParamBlock& r)
{
    // Running total: with holds 60, 120 and fades 30, 30, the breakpoints are hold 60, fade 90,
    // hold 210, fade 240, so each fade starts where its hold ends.
    TimerBreakpoints b;
    double t = 0;
    for (size_t k = 0; k < timer3w::kSegments; ++k) {
        t += r.TimerDim_SegHoldTime[k];
        b.hold[k] = t;
        t += r.TimerDim_SegFadeTime[k];
        b.fade[k] = t;
    }
    return b;
}

TimerBreakpoints ScaledBreakpoints(const TimerBreakpoints& b, double factor)
{
    TimerBreakpoints s = b;
    for (size_t k = 0; k < timer3w::kSegments; ++k) {
        s.hold[k] *= factor;
        s.fade[k] *= factor;
    }
    return s;
}

double ScheduleLevel(const TimerBreakpoints& b, const std::array<uint8_t, timer3w::kLevels>& levels, double minute)
{
    // A fade of zero length is skipped, because minute cannot be both at least hold[k] and below
    // an equal fade[k], so the division below never divides by zero. Levels 100 then 50 with hold
    // 60 and fade 90 give 75 at minute 75.
    for (size_t k = 0; k < timer3w::kSegments; ++k) {
        if (minute < b.hold[k])
            return levels[k];
        if (minute < b.fade[k]) {
            const double from = levels[k];
            const double to = levels[k + 1];
            return from + (to - from) * (minute - b.hold[k]) / (b.fade[k] - b.hold[k]);
        }
    }
    return levels[timer3w::kLevels - 1];
}

QString TimerFieldText(const DriverParamBlock& r, TimerValue value, int index)
{
    const auto i = static_cast<size_t>(index);
    switch (value) {
    case TimerValue::Level:
        return QString::number(r.TimerDim_SegxLevel.at(i));
    case TimerValue::Hold:
        return QString::number(r.TimerDim_SegHoldTime.at(i));
    case TimerValue::Fade:
        return QString::number(r.TimerDim_SegFadeTime.at(i));
    case TimerValue::MidnightOffset:
        return QString::number(r.TimerDim_MidnightOffset);
    case TimerValue::AverageOnTime:
        break;
    }
    // The average on-time is stored in tenths of an hour, so 85 shows as 8.5.
    return QString::asprintf("%.1f", r.TimerDim_AverageOnTime / 10.0);
}

namespace {

uint16_t& Minutes(DriverParamBlock& r, TimerValue value, size_t i)
{
    // Any value other than Hold or Fade refers to the single midnight offset, whatever the index.
    if (value == TimerValue::Hold)
        return r.TimerDim_SegHoldTime.at(i);
    if (value == TimerValue::Fade)
        return r.TimerDim_SegFadeTime.at(i);
    return r.TimerDim_MidnightOffset;
}

}  // namespace

void CommitTimerText(DriverParamBlock& r, TimerValue value, int index, const QString& text)
{
    const auto i = static_cast<size_t>(index);
    switch (value) {
    case TimerValue::Level:
        r.TimerDim_SegxLevel.at(i) = static_cast<uint8_t>(ClampRange(LeadingInteger(text), 0, timer3w::kLevelHigh));
        return;
    case TimerValue::Hold:
    case TimerValue::Fade:
    case TimerValue::MidnightOffset:
        Minutes(r, value, i) = static_cast<uint16_t>(ClampRange(LeadingInteger(text), 0, timer3w::kMinutesHigh));
        return;
    case TimerValue::AverageOnTime:
        // Text that is not a whole decimal leaves the stored value as it was; "8.55" becomes 85.5
        // tenths and is truncated to 85.
        if (const auto hours = WholeDecimal(text))
            r.TimerDim_AverageOnTime = static_cast<uint8_t>(
                TruncateClamped(ScaledTyped(ClampRange(*hours, 0.0, 24.0), 10.0), 0, timer3w::kAverageHigh));
        return;
    }
}

void StepTimerField(DriverParamBlock& r, TimerValue value, int index, bool down)
{
    const auto i = static_cast<size_t>(index);
    switch (value) {
    case TimerValue::Level: {
        uint8_t& v = r.TimerDim_SegxLevel.at(i);
        // A stored level above 100 is pulled down to 100 by either step.
        v = static_cast<uint8_t>(ClampRange(int(v) + (down ? -1 : 1), 0, timer3w::kLevelHigh));
        return;
    }
    case TimerValue::Hold:
    case TimerValue::Fade:
    case TimerValue::MidnightOffset: {
        uint16_t& v = Minutes(r, value, i);
        // A stored value already at or above 1440 is left alone on an up step; 1430 steps up to
        // 1440, not 1460.
        if (down)
            v = static_cast<uint16_t>(v <= timer3w::kMinutesStep ? 0 : v - timer3w::kMinutesStep);
        else if (v < timer3w::kMinutesHigh)
            v = static_cast<uint16_t>(std::min(v + timer3w::kMinutesStep, timer3w::kMinutesHigh));
        return;
    }
    case TimerValue::AverageOnTime:
        r.TimerDim_AverageOnTime =
            static_cast<uint8_t>(ClampRange(int(r.TimerDim_AverageOnTime) + (down ? -1 : 1), 0, timer3w::kAverageHigh));
        return;
    }
}

namespace {

constexpr double kHour = 60.0;

// The schedule's corner points in order, times in minutes.
ChartPoints Corners(const TimerBreakpoints& b, const std::array<uint8_t, timer3w::kLevels>& levels)
{
    // Eleven points: the start at level 0, then a hold end and a fade end for each segment.
    ChartPoints p;
    p.emplace_back(0, levels[0]);
    for (size_t k = 0; k < timer3w::kSegments; ++k) {
        p.emplace_back(b.hold[k], levels[k]);
        p.emplace_back(b.fade[k], levels[k + 1]);
    }
    return p;
}

ChartPoints InHours(ChartPoints p)
{
    for (QPointF& q : p)
        q.setX(q.x() / kHour);
    return p;
}

// The schedule from 0 through every corner before the night's end, closed by
// the level at the night's end.
ChartPoints RunningUntil(const TimerBreakpoints& b, const std::array<uint8_t, timer3w::kLevels>& levels, double night)
{
    ChartPoints p;
    for (const QPointF& c : Corners(b, levels))
        if (c.x() < night)
            p.push_back(c);
    // The closing point carries the level reached at the night's end, which may lie inside a fade;
    // a night of 0 leaves just this one point.
    p.emplace_back(night, ScheduleLevel(b, levels, night));
    return InHours(std::move(p));
}

ChartPoints Vertical(double minute) { return {QPointF(minute / kHour, 0), QPointF(minute / kHour, 110)}; }

QString ClockText(int minutes) { return QString::asprintf("(%02d:%02d)", minutes / 60, minutes % 60); }

}  // namespace

TimerChart ComputeTimerChart(const DriverParamBlock& r)
{
    TimerChart chart;
    const TimerBreakpoints b = ComputeTimerBreakpoints(r);
    const auto& levels = r.TimerDim_SegxLevel;
    chart.setting = Corners(b, levels);
    // Closing the setting curve at 1440 minutes with the last level makes it span the whole day.
    chart.setting.emplace_back(timer3w::kMinutesHigh, levels[timer3w::kLevels - 1]);
    chart.setting = InHours(std::move(chart.setting));

    const bool average = r.TimerDim_AverageOnTimeEnable != 0;
    // Tenths of an hour times 6 gives minutes: 85 is 510 minutes.
    const double night = r.TimerDim_AverageOnTime * 6.0;  // minutes
    // A DimMode outside 0..2 matches no case, which leaves running, guides and labels empty.
    switch (static_cast<TimerMode>(r.TimerDim_DimMode)) {
    case TimerMode::Tradition:
        if (average)
            chart.running = RunningUntil(b, levels, night);
        break;
    case TimerMode::Percentage:
        if (average)
            chart.running = RunningUntil(ScaledBreakpoints(b, r.TimerDim_AverageOnTime / 240.0), levels, night);
        break;
    case TimerMode::Midnight: {
        // Midnight is taken as the end of the third segment's fade.
        const double midnight = b.fade[2];
        chart.guides.push_back(Vertical(midnight));
        chart.labels.push_back({QPointF(midnight / kHour, 105), QStringLiteral("Midnight(00:00)"), chart3w::Title()});
        if (!average)
            break;
        // Half the night lies on each side of midnight. With 80 tenths, half is 240 minutes, the
        // off line is labelled (04:00) and the on line (20:00); both lines are clamped to the day.
        const int half = r.TimerDim_AverageOnTime * 3;  // minutes
        const double off = std::min<double>(timer3w::kMinutesHigh, midnight + half);
        const double on = std::max(0.0, midnight - half);
        chart.guides.push_back(Vertical(off));
        chart.labels.push_back({QPointF(off / kHour, 100), ClockText(half), chart3w::Title()});
        chart.guides.push_back(Vertical(on));
        chart.labels.push_back({QPointF(on / kHour, 100), ClockText(timer3w::kMinutesHigh - half), chart3w::Title()});
        // 256 samples over the day, one every 5.625 minutes, keeping only those inside the on..off
        // window.
        for (int i = 0; i < timer3w::kMidnightSamples; ++i) {
            const double u = i * double(timer3w::kMinutesHigh) / timer3w::kMidnightSamples;
            if (u >= on && u <= off)
                chart.running.emplace_back(u / kHour, ScheduleLevel(b, levels, u));
        }
        break;
    }
    }
    return chart;
}
