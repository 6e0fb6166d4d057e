/*
 * Converts the CLO fields of a DriverParamBlock between their stored values and the text, steps
 * and chart of the 3-wire tab. Expected life and burning time are stored in seconds but shown and
 * typed in hours. Start intensity is a plain number kept between clo::kStartLow and
 * clo::kStartHigh by commits and steps. ComputeCloCurve turns the block into the chart's line
 * series and label.
 */
#include "core/prog3w/CloRules.h"

#include "core/prog3w/TypedValues.h"

#include <algorithm>

QString CloFieldText(const DriverParamBlock& r, CloField field)
{
    switch (field) {
    case CloField::ExpectedLife:
        // Shown in hours: the stored seconds divided by clo::kSecondsPerHour.
        return QString::number(r.CLO_ExpectedLEDlife / clo::kSecondsPerHour);
    case CloField::BurningTime:
        return QString::number(r.CLO_LEDburningTime / clo::kSecondsPerHour);
    case CloField::StartIntensity:
        break;
    }
    return QString::number(r.CLO_Startintensity);
}

bool RaiseCloStartIntensity(DriverParamBlock& r)
{
    // Only a value below kStartLow is raised; the return value tells the caller whether the block
    // changed.
    if (r.CLO_Startintensity >= clo::kStartLow)
        return false;
    r.CLO_Startintensity = clo::kStartLow;
    return true;
}

namespace {

uint32_t HoursToSeconds(int hours, int hoursHigh, uint32_t secondsHigh)
{
    // Negative hours give 0; hours above hoursHigh give secondsHigh directly rather than being
    // multiplied.
    if (hours < 0)
        return 0;
    if (hours > hoursHigh)
        return secondsHigh;
    return static_cast<uint32_t>(hours) * clo::kSecondsPerHour;
}

void StepSeconds(uint32_t& v, uint32_t high, bool down)
{
    if (down)
        v = v <= clo::kStepSeconds ? 0 : v - clo::kStepSeconds;
    else if (v < high)
        v = std::min(v + clo::kStepSeconds, high);
}

}  // namespace

void CommitCloText(DriverParamBlock& r, CloField field, const QString& text)
{
    const int v = LeadingInteger(text);
    switch (field) {
    case CloField::ExpectedLife:
        r.CLO_ExpectedLEDlife = HoursToSeconds(v, clo::kLifeHoursHigh, clo::kLifeSecondsHigh);
        return;
    case CloField::BurningTime:
        r.CLO_LEDburningTime = HoursToSeconds(v, clo::kBurningHoursHigh, clo::kBurningSecondsHigh);
        return;
    case CloField::StartIntensity:
        // ClampRange limits the value to kStartLow..kStartHigh before it is narrowed to uint8_t.
        r.CLO_Startintensity = static_cast<uint8_t>(ClampRange(v, clo::kStartLow, clo::kStartHigh));
        return;
    }
}

void StepCloField(DriverParamBlock& r, CloField field, bool down)
{
    switch (field) {
    case CloField::ExpectedLife:
        StepSeconds(r.CLO_ExpectedLEDlife, clo::kLifeSecondsHigh, down);
        return;
    case CloField::BurningTime:
        StepSeconds(r.CLO_LEDburningTime, clo::kBurningSecondsHigh, down);
        return;
    case CloField::StartIntensity:
        // Steps by 1 and stops at either end of the start range.
        if (down && r.CLO_Startintensity > clo::kStartLow)
            --r.CLO_Startintensity;
        else if (!down && r.CLO_Startintensity < clo::kStartHigh)
            ++r.CLO_Startintensity;
        return;
    }
}

CloCurve ComputeCloCurve(const DriverParamBlock& r)
{
    const double life = r.CLO_ExpectedLEDlife / clo::kSecondsPerHour;
    const double start = r.CLO_Startintensity;
    CloCurve curve;
    // The rising line runs from (0 h, start %) to (life, 100 %). The life line drops vertically at
    // life hours and then runs flat at 100 to kBurningHoursHigh. The label sits at the top of the
    // vertical line.
    curve.rising = {{0, start}, {life, 100}};
    curve.life = {{life, 0}, {life, 100}, {double(clo::kBurningHoursHigh), 100}};
    curve.label = {QPointF(life, 100), QStringLiteral("%1h").arg(r.CLO_ExpectedLEDlife / clo::kSecondsPerHour),
                   chart3w::Title()};
    return curve;
}
