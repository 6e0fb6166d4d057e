/*
 * Converts over-temperature (OTP) and NTC derating settings between the stored record, typed text,
 * spin steps and chart curves. OTP temperatures are stored with otp::kCelsiusOffset added, and
 * their limits keep the start from passing the end. NTC thresholds are stored as resistances. In
 * temperature mode the tab works on an NtcTemperatures copy, shown, whose Celsius values are the
 * ones edited. Each edit recomputes the stored resistance from the sensor's beta and R25.
 * NtcTemperaturesOf derives shown from the record, and SelectNtcSensor keeps those temperatures
 * while swapping the sensor.
 */
#include "core/prog3w/ThermalRules.h"

#include "core/prog3w/TypedValues.h"

#include <algorithm>
#include <climits>
#include <cmath>

// ---------------------------------------------------------------- OTP

IntRange OtpLimits(const DriverParamBlock& record, OtpField field)
{
    // Start is capped by the current end and End is floored by the current start, both inside
    // kStoredLow..kStoredHigh; Level is simply 0..100.
    switch (field) {
    case OtpField::Start:
        return {otp::kStoredLow, std::min<int>(record.OTP_EndDerate, otp::kStoredHigh)};
    case OtpField::End:
        return {std::max<int>(record.OTP_StartDerate, otp::kStoredLow), otp::kStoredHigh};
    case OtpField::Level:
        return {0, 100};
    }
    return {};
}

namespace {

uint8_t& OtpValue(DriverParamBlock& record, OtpField field)
{
    switch (field) {
    case OtpField::Start:
        return record.OTP_StartDerate;
    case OtpField::End:
        return record.OTP_EndDerate;
    case OtpField::Level:
        break;
    }
    // Level, and any value outside the enum, refers to the reduction level.
    return record.OTP_Reductionlevel;
}

}  // namespace

QString OtpFieldText(const DriverParamBlock& record, OtpField field)
{
    switch (field) {
    case OtpField::Start:
        return QString::number(int(record.OTP_StartDerate) - otp::kCelsiusOffset);
    case OtpField::End:
        return QString::number(int(record.OTP_EndDerate) - otp::kCelsiusOffset);
    case OtpField::Level:
        break;
    }
    return QString::number(record.OTP_Reductionlevel);
}

void CommitOtpText(DriverParamBlock& record, OtpField field, const QString& text)
{
    const int v = LeadingInteger(text);
    const int start = record.OTP_StartDerate;
    const int end = record.OTP_EndDerate;
    switch (field) {
    case OtpField::Start:
        // A typed Celsius value above the end, or above kCelsiusHigh, snaps Start to the end
        // (capped at kStoredHigh). A negative value gives kStoredLow.
        if (v > std::min(end - otp::kCelsiusOffset, otp::kCelsiusHigh))
            record.OTP_StartDerate = static_cast<uint8_t>(std::min(end, otp::kStoredHigh));
        else if (v < 0)
            record.OTP_StartDerate = otp::kStoredLow;
        else
            record.OTP_StartDerate = static_cast<uint8_t>(v + otp::kCelsiusOffset);
        break;
    case OtpField::End: {
        // A stored start below kStoredLow counts as 0 °C for this comparison.
        const int startCelsius = start < otp::kStoredLow ? 0 : start - otp::kCelsiusOffset;
        // Above kCelsiusHigh, End becomes kStoredHigh. Below the start, End is raised to the
        // start, and never below kStoredLow.
        if (v > otp::kCelsiusHigh)
            record.OTP_EndDerate = otp::kStoredHigh;
        else if (v >= startCelsius)
            record.OTP_EndDerate = static_cast<uint8_t>(v + otp::kCelsiusOffset);
        else
            record.OTP_EndDerate = static_cast<uint8_t>(std::max(start, otp::kStoredLow));
        break;
    }
    case OtpField::Level:
        record.OTP_Reductionlevel = static_cast<uint8_t>(ClampRange(v, 0, 100));
        break;
    }
}

bool StepOtpField(DriverParamBlock& record, OtpField field, bool down)
{
    const IntRange limits = OtpLimits(record, field);
    uint8_t& value = OtpValue(record, field);
    const int before = value;
    int next = before + (down ? -1 : 1);
    // A step that would leave the limits keeps the old value. The clamp then pulls a value that
    // was already outside the limits back inside, so the function can return true even in that
    // case.
    if (next < limits.low || next > limits.high)
        next = before;
    next = ClampRange(next, limits.low, limits.high);
    value = static_cast<uint8_t>(next);
    return next != before;
}

OtpCurve ComputeOtpCurve(const DriverParamBlock& record)
{
    const double s = int(record.OTP_StartDerate) - otp::kCelsiusOffset;
    const double e = int(record.OTP_EndDerate) - otp::kCelsiusOffset;
    const double level = record.OTP_Reductionlevel;
    OtpCurve curve;
    curve.points.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        // 1000 samples across 0..140 °C. For example, start 80, end 100 and level 40 give 100 − 60
        // × 10 / 20 = 70 % at 90 °C.
        const double t = i * 140.0 / 1000.0;
        double y = 0;
        if (t < s)
            y = 100;
        else if (s == e || t > e)
            y = level;
        else
            y = 100 - (100 - level) * (t - s) / (e - s);
        curve.points.emplace_back(t, y);
    }
    curve.labels.push_back({QPointF(s, 100), QStringLiteral("%1°C").arg(int(s)), chart3w::Title()});
    curve.labels.push_back({QPointF(e, level), QStringLiteral("%1°C").arg(int(e)), chart3w::Title()});
    return curve;
}

// ---------------------------------------------------------------- NTC

uint16_t NtcResistance(double celsius, uint16_t beta, uint16_t r25)
{
    // The beta model: r25 times exp(beta × (1/(celsius + kKelvinOffset) − kInverseT25)), rounded
    // by +0.5 and truncated into 0..65535.
    const double r = r25 * std::exp(beta * (1.0 / (celsius + ntc::kKelvinOffset) - ntc::kInverseT25)) + 0.5;
    return static_cast<uint16_t>(TruncateClamped(r, 0, 65535));
}

int NtcTemperature(uint16_t ohms, uint16_t beta, uint16_t r25)
{
    // The inverse of NtcResistance, rounded by +0.5. An ohms of 0 gives a log of −inf and a finite
    // result near −kKelvinOffset. A NaN (for example, ohms and r25 both 0) returns kCelsiusLow,
    // and an infinite result maps to the limit matching its sign.
    const double t = 1.0 / (std::log(double(ohms) / r25) / beta + ntc::kInverseT25) - ntc::kKelvinOffset + 0.5;
    if (std::isnan(t))
        return ntc::kCelsiusLow;
    if (std::isinf(t))
        return t > 0 ? ntc::kCelsiusHigh : ntc::kCelsiusLow;
    return static_cast<int>(TruncateClamped(t, INT_MIN, INT_MAX));
}

QStringList NtcSensorNames()
{
    return {QStringLiteral("NTC 10K β 3950"), QStringLiteral("NTC 10K β 3435"), QStringLiteral("User Defined")};
}

int NtcSensorEntry(uint16_t beta, uint16_t r25)
{
    // Only the exact preset pairs select entries 0 and 1; any other pair is entry 2.
    if (r25 == 10000 && beta == 3950)
        return 0;
    if (r25 == 10000 && beta == 3435)
        return 1;
    return 2;
}

// Every entry other than 1, including entry 2, gives beta 3950 with an R25 of 10000 ohms.
NtcSensorValues NtcSensorPreset(int entry) { return {static_cast<uint16_t>(entry == 1 ? 3435 : 3950), 10000}; }

QStringList NtcWorkModeNames() { return {QStringLiteral("Temperature Mode"), QStringLiteral("Resistance Mode")}; }

// For example, 10000 ohms gives "10.000".
QString FormatKiloOhms(unsigned ohms) { return QString::asprintf("%.3f", ohms / 1000.0); }

QString FormatR25(uint16_t r25) { return FormatKiloOhms(r25) + QStringLiteral("KΩ"); }

void SetNtcInfoBit(DriverParamBlock& record, uint8_t bit, bool on)
{
    // bit is a mask, so several bits can be set or cleared in one call.
    record.NTC_NTCExInfo = static_cast<uint8_t>(on ? (record.NTC_NTCExInfo | bit) : (record.NTC_NTCExInfo & ~bit));
}

NtcTemperatures NtcTemperaturesOf(const DriverParamBlock& r)
{
    const auto t = [&r](uint16_t ohms) { return NtcTemperature(ohms, r.NTC_NTCSensorBeta, r.NTC_NTCSensorR25); };
    return {t(r.NTC_StartDerateRes), t(r.NTC_EndDerateRes), t(r.NTC_ShutDownRes)};
}

namespace {

uint16_t& NtcOhms(DriverParamBlock& r, NtcField field)
{
    switch (field) {
    case NtcField::Start:
        return r.NTC_StartDerateRes;
    case NtcField::End:
        return r.NTC_EndDerateRes;
    default:
        break;
    }
    return r.NTC_ShutDownRes;
}

int& NtcCelsius(NtcTemperatures& t, NtcField field)
{
    switch (field) {
    case NtcField::Start:
        return t.start;
    case NtcField::End:
        return t.end;
    default:
        break;
    }
    return t.shutDown;
}

// Temperature mode: 0 <= start <= end <= 125, with shut-down end <= shut-down <= 125.
IntRange TemperatureLimits(const DriverParamBlock& r, const NtcTemperatures& t, NtcField field)
{
    // Without shut-down enabled, End is bounded above only by kCelsiusHigh.
    const bool sd = NtcShutDownEnabled(r);
    switch (field) {
    case NtcField::Start:
        return {ntc::kCelsiusLow, std::min(t.end, ntc::kCelsiusHigh)};
    case NtcField::End:
        return {t.start, sd ? std::min(t.shutDown, ntc::kCelsiusHigh) : ntc::kCelsiusHigh};
    case NtcField::ShutDown:
        return {t.end, ntc::kCelsiusHigh};
    case NtcField::Level:
        break;
    }
    return {0, 100};
}

// Resistance mode (ohms): 5000 >= start >= end >= 0, with shut-down end >= shut-down >= 0.
IntRange ResistanceLimits(const DriverParamBlock& r, NtcField field)
{
    const bool sd = NtcShutDownEnabled(r);
    switch (field) {
    case NtcField::Start:
        // Resistance falls as temperature rises, so the order of the limits is the reverse of
        // temperature mode: the start sits at the highest resistance.
        return {r.NTC_EndDerateRes, ntc::kOhmsHigh};
    case NtcField::End:
        return {sd ? int(r.NTC_ShutDownRes) : 0, std::min<int>(r.NTC_StartDerateRes, ntc::kOhmsHigh)};
    case NtcField::ShutDown:
        return {0, std::min<int>(r.NTC_EndDerateRes, ntc::kOhmsHigh)};
    case NtcField::Level:
        break;
    }
    return {0, 100};
}

void StoreTemperature(DriverParamBlock& r, NtcTemperatures& t, NtcField field, int celsius)
{
    NtcCelsius(t, field) = celsius;
    NtcOhms(r, field) = NtcResistance(celsius, r.NTC_NTCSensorBeta, r.NTC_NTCSensorR25);
}

}  // namespace

QString NtcFieldText(const DriverParamBlock& record, const NtcTemperatures& shown, NtcField field)
{
    if (field == NtcField::Level)
        return QString::number(record.NTC_Reductionlevel);
    if (NtcResistanceMode(record)) {
        // The copies are needed only because NtcOhms and NtcCelsius return non-const references.
        DriverParamBlock copy = record;
        return FormatKiloOhms(NtcOhms(copy, field));
    }
    NtcTemperatures copy = shown;
    return QString::number(NtcCelsius(copy, field));
}

void CommitNtcText(DriverParamBlock& record, NtcTemperatures& shown, NtcField field, const QString& text)
{
    if (field == NtcField::Level) {
        record.NTC_Reductionlevel = static_cast<uint8_t>(ClampRange(LeadingInteger(text), 0, 100));
        return;
    }
    // Typed shut-down values are dropped while shut-down is turned off.
    if (field == NtcField::ShutDown && !NtcShutDownEnabled(record))
        return;
    if (NtcResistanceMode(record)) {
        // In resistance mode the whole text is read as kilo-ohms; for example, "2.5" gives 2500
        // ohms before the clamp. A non-number leaves the field unchanged.
        const auto kiloOhms = WholeDecimal(text);
        if (!kiloOhms)
            return;
        const IntRange limits = ResistanceLimits(record, field);
        const long long ohms = TruncateClamped(ScaledTyped(*kiloOhms, 1000.0), 0, 65535);
        NtcOhms(record, field) = static_cast<uint16_t>(ClampRange<long long>(ohms, limits.low, limits.high));
        return;
    }
    const IntRange limits = TemperatureLimits(record, shown, field);
    // In temperature mode a non-number counts as 0. The value is clamped between its neighbours,
    // and StoreTemperature updates both shown and the stored resistance.
    StoreTemperature(record, shown, field, ClampRange(LeadingInteger(text), limits.low, limits.high));
}

void StepNtcField(DriverParamBlock& record, NtcTemperatures& shown, NtcField field, bool down)
{
    if (field == NtcField::Level) {
        const int v = record.NTC_Reductionlevel + (down ? -1 : 1);
        record.NTC_Reductionlevel = static_cast<uint8_t>(ClampRange(v, 0, 100));
        return;
    }
    if (NtcResistanceMode(record)) {
        const IntRange limits = ResistanceLimits(record, field);
        uint16_t& ohms = NtcOhms(record, field);
        // Resistance spins move by kOhmsStep inside the neighbour limits.
        const int v = ohms + (down ? -ntc::kOhmsStep : ntc::kOhmsStep);
        ohms = static_cast<uint16_t>(ClampRange(v, limits.low, limits.high));
        return;
    }
    const IntRange limits = TemperatureLimits(record, shown, field);
    const int v = NtcCelsius(shown, field) + (down ? -1 : 1);
    // Temperature spins move by one degree and rewrite the stored resistance from the new Celsius
    // value.
    StoreTemperature(record, shown, field, ClampRange(v, limits.low, limits.high));
}

void SetNtcShutDown(DriverParamBlock& record, NtcTemperatures& shown, bool on)
{
    SetNtcInfoBit(record, ntc::kShutDown, on);
    if (!on)
        return;
    if (NtcResistanceMode(record)) {
        // Turning shut-down on pulls its threshold inside the end threshold, so the order holds at
        // once. Turning it off leaves the stored value as it is.
        if (record.NTC_EndDerateRes < record.NTC_ShutDownRes)
            record.NTC_ShutDownRes = record.NTC_EndDerateRes;
    } else if (shown.shutDown < shown.end) {
        StoreTemperature(record, shown, NtcField::ShutDown, shown.end);
    }
}

bool SelectNtcSensor(DriverParamBlock& record, const NtcTemperatures& shown, int entry)
{
    const NtcSensorValues v = NtcSensorPreset(entry);
    // If the beta and R25 already match, nothing is recomputed and the function returns false.
    if (v.beta == record.NTC_NTCSensorBeta && v.r25 == record.NTC_NTCSensorR25)
        return false;
    record.NTC_NTCSensorBeta = v.beta;
    record.NTC_NTCSensorR25 = v.r25;
    // The shown temperatures are kept, so each threshold stays at the same Celsius value with the
    // new sensor's resistance.
    record.NTC_StartDerateRes = NtcResistance(shown.start, v.beta, v.r25);
    record.NTC_EndDerateRes = NtcResistance(shown.end, v.beta, v.r25);
    record.NTC_ShutDownRes = NtcResistance(shown.shutDown, v.beta, v.r25);
    return true;
}

NtcCurve ComputeNtcCurve(const DriverParamBlock& r, const NtcTemperatures& shown)
{
    NtcCurve curve;
    curve.resistanceMode = NtcResistanceMode(r);
    const bool sd = NtcShutDownEnabled(r);
    const double level = r.NTC_Reductionlevel;
    const ChartColour first = chart3w::Title();
    const ChartColour other = chart3w::Accent();
    // Resistance mode plots from 5 kΩ down to 0. After the end threshold the level is held, or it
    // drops to 0 at the shut-down resistance.
    if (curve.resistanceMode) {
        const double s = r.NTC_StartDerateRes / 1000.0;
        const double e = r.NTC_EndDerateRes / 1000.0;
        const double d = r.NTC_ShutDownRes / 1000.0;
        const auto label = [](unsigned ohms) { return QStringLiteral("(%1KΩ)").arg(FormatKiloOhms(ohms)); };
        curve.points = {{5, 100}, {s, 100}, {e, level}};
        if (sd)
            curve.points.insert(curve.points.end(), {{d, level}, {d, 0}, {0, 0}});
        else
            curve.points.emplace_back(0, level);
        curve.labels.push_back({QPointF(s, 100), label(r.NTC_StartDerateRes), first});
        curve.labels.push_back({QPointF(e, level), label(r.NTC_EndDerateRes), other});
        if (sd)
            curve.labels.push_back({QPointF(d, 0), label(r.NTC_ShutDownRes), other});
        return curve;
    }
    const double s = shown.start;
    const double e = shown.end;
    const double d = shown.shutDown;
    const auto label = [](int celsius, unsigned ohms) { return QStringLiteral("%1°C(%2Ω)").arg(celsius).arg(ohms); };
    // Temperature mode plots 0..145 °C, and each label pairs a temperature with its stored ohms.
    curve.points = {{0, 100}, {s, 100}, {e, level}};
    if (sd)
        curve.points.insert(curve.points.end(), {{d, level}, {d, 0}, {145, 0}});
    else
        curve.points.emplace_back(145, level);
    curve.labels.push_back({QPointF(s, 100), label(shown.start, r.NTC_StartDerateRes), first});
    curve.labels.push_back({QPointF(e, level), label(shown.end, r.NTC_EndDerateRes), other});
    if (sd)
        curve.labels.push_back({QPointF(d, 0), label(shown.shutDown, r.NTC_ShutDownRes), other});
    return curve;
}
