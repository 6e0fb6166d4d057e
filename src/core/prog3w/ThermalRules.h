#pragma once

#include "core/data/DriverParamBlock.h"
#include "core/prog3w/ChartData.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Over-temperature derating (OTP tab) and the external NTC thermistor (NTC
// tab) of 3-wire drivers, without widgets.

// ---------------------------------------------------------------- OTP

namespace otp {
constexpr int kCelsiusOffset = 60;  // stored = °C + 60
constexpr int kStoredLow = 60;      // 0 °C
constexpr int kStoredHigh = 185;    // 125 °C
constexpr int kCelsiusHigh = 125;
}  // namespace otp

enum class OtpField { Start, End, Level };

struct IntRange {
    int low = 0;
    int high = 0;
};

// The stored range a field may take given the other fields: start
// 60..min(end, 185), end max(start, 60)..185, level 0..100.
IntRange OtpLimits(const DriverParamBlock& record, OtpField field);
// The edit text: "%d" of the temperature in °C, or of the level in %.
QString OtpFieldText(const DriverParamBlock& record, OtpField field);
// A typed value taken when its edit timer fires (text that is not a number counts as 0).
void CommitOtpText(DriverParamBlock& record, OtpField field, const QString& text);
// One spin step (up adds 1, down subtracts 1, while within the limits), then
// the value is clamped to its limits. True when the stored value changed.
bool StepOtpField(DriverParamBlock& record, OtpField field, bool down);

struct OtpCurve {
    ChartPoints points;              // 1000 samples, temperature 0..140 °C against output %
    std::vector<ChartLabel> labels;  // "%d°C" at the start and at the end of the derating
};
OtpCurve ComputeOtpCurve(const DriverParamBlock& record);

// ---------------------------------------------------------------- NTC

namespace ntc {
constexpr double kInverseT25 = 0.0033540164346805303;  // 1 / 298.15 K
constexpr double kKelvinOffset = 273.15;
constexpr int kCelsiusLow = 0;
constexpr int kCelsiusHigh = 125;
constexpr int kOhmsHigh = 5000;  // the resistance mode's range is 0..5000 Ω
constexpr int kOhmsStep = 50;

// NTC_NTCExInfo bits
constexpr uint8_t kAutoRecovery = 1u << 0;
constexpr uint8_t kShutDown = 1u << 1;
constexpr uint8_t kResistanceMode = 1u << 2;
}  // namespace ntc

// The beta equation. Resistance in ohms at a temperature in °C, rounded and
// saturated to 0..65535 (never NaN, whatever beta and R25 hold).
uint16_t NtcResistance(double celsius, uint16_t beta, uint16_t r25);
// Temperature in whole °C (rounded by +0.5 and truncation) at a resistance. A
// result that is not finite shows as the nearer end of 0..125 °C (NaN as 0);
// finite results are kept, saturated to the int range.
int NtcTemperature(uint16_t ohms, uint16_t beta, uint16_t r25);

// The sensor list: 0 "NTC 10K β 3950", 1 "NTC 10K β 3435", 2 "User Defined".
QStringList NtcSensorNames();
// The list entry that shows a beta and R25: 0 for 3950/10000, 1 for 3435/10000, else 2.
int NtcSensorEntry(uint16_t beta, uint16_t r25);
struct NtcSensorValues {
    uint16_t beta = 0;
    uint16_t r25 = 0;
};
// What choosing an entry sets: 0 and 2 beta 3950, 1 beta 3435; R25 10000 always.
NtcSensorValues NtcSensorPreset(int entry);
// The work-mode list: 0 "Temperature Mode", 1 "Resistance Mode".
QStringList NtcWorkModeNames();

// "%.3f" of ohms / 1000, and the R25 field's "%.3fKΩ".
QString FormatKiloOhms(unsigned ohms);
QString FormatR25(uint16_t r25);

inline bool NtcResistanceMode(const DriverParamBlock& r) { return (r.NTC_NTCExInfo & ntc::kResistanceMode) != 0; }
inline bool NtcShutDownEnabled(const DriverParamBlock& r) { return (r.NTC_NTCExInfo & ntc::kShutDown) != 0; }
inline bool NtcAutoRecovery(const DriverParamBlock& r) { return (r.NTC_NTCExInfo & ntc::kAutoRecovery) != 0; }
void SetNtcInfoBit(DriverParamBlock& record, uint8_t bit, bool on);

// The three temperatures the tab shows in temperature mode (whole °C). They
// are derived from the stored resistances whenever the tab loads; showing
// them never changes the record.
struct NtcTemperatures {
    int start = 0;
    int end = 0;
    int shutDown = 0;
};
NtcTemperatures NtcTemperaturesOf(const DriverParamBlock& record);

enum class NtcField { Start, End, ShutDown, Level };

// The edit text of a field in the record's mode: "%d" of the temperature in
// temperature mode, "%.3f" of the resistance in kΩ in resistance mode; the
// level is "%d" in both.
QString NtcFieldText(const DriverParamBlock& record, const NtcTemperatures& shown, NtcField field);

// A typed value taken when its edit timer fires. Temperature mode: a decimal
// integer clamped against its neighbours, its resistance recomputed.
// Resistance mode: a decimal number of kΩ (else nothing changes), clamped in
// ohms before it is stored. Level: a decimal integer clamped to 0..100. The
// shut-down field is taken only while shut-down is enabled.
void CommitNtcText(DriverParamBlock& record, NtcTemperatures& shown, NtcField field, const QString& text);
// One spin step: 1 °C, 50 Ω or 1 % up or down, landing on a neighbour's limit.
void StepNtcField(DriverParamBlock& record, NtcTemperatures& shown, NtcField field, bool down);

// "Enable shut down" ticked or cleared; switching it on raises the shut-down
// point to the end point when it lies on the wrong side of it.
void SetNtcShutDown(DriverParamBlock& record, NtcTemperatures& shown, bool on);
// A sensor entry chosen: when beta or R25 change they are stored and the three
// resistances are recomputed from the shown temperatures. True when they changed.
bool SelectNtcSensor(DriverParamBlock& record, const NtcTemperatures& shown, int entry);

struct NtcCurve {
    bool resistanceMode = false;
    ChartPoints points;  // temperature in °C, or resistance in kΩ (axis drawn from 5 down to 0)
    std::vector<ChartLabel> labels;
};
NtcCurve ComputeNtcCurve(const DriverParamBlock& record, const NtcTemperatures& shown);
