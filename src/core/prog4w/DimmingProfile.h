#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"

#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The 0-10V dimming profile editor of the 4-wire design page, without widgets:
// presets, profile switching, typed-value parsing and clamps, spin steps and
// the curve. Values are in device units (10 mV, 0.1 %).

namespace profile {

constexpr int kUserDefined = 4;  // the only profile whose thresholds are edited
constexpr int kNoProfile = 5;    // "-": any CurveSel above 4 shows as this row

constexpr uint16_t kMaxThresholdLow = 800, kMaxThresholdHigh = 890;
constexpr uint16_t kMinThresholdLow = 100, kMinThresholdHigh = 150;
constexpr uint16_t kDriverThresholdLow = 20, kDriverThresholdHigh = 100;
constexpr uint16_t kDriverThresholdSpinHigh = 1000;

}  // namespace profile

struct ProfilePreset {
    uint16_t MaxDimmerThreshold = 0;
    uint16_t MinDimmerThreshold = 0;
    uint16_t DimField = 0;
    uint16_t DriverOnThreshold = 0;
    uint16_t DriverOffThreshold = 0;
};

using ProfilePresets = std::array<ProfilePreset, 5>;

// The presets a page starts with (minimum output bits still 0).
ProfilePresets DefaultProfilePresets();

// The model's minimum-output range in 0.1 % (limits x 10, truncated).
int MinOutputLow(const DriverModel& model);
int MinOutputHigh(const DriverModel& model);

// The data step of the profile display refresh: profile 4 stores the edited
// values as its preset; profiles 0..3 get the model's minimum output in their
// presets and copy their preset into the block. Other values change nothing.
void SyncProfilePresets(ProfilePresets& presets, DriverParamBlock& edit, const DriverModel& model);

// A row of the profile list chosen (0..5): sets CurveSel and the profile's
// starting values. Rows 4 and 5 switch to the user-defined profile unless it
// is already active.
void SelectProfileRow(DriverParamBlock& edit, int row, const DriverModel& model);

// A model change: clamps both currents into the model's range and sets the
// minimum output (clamped for profile 4, the model's low limit otherwise).
void ApplyModelLimits(DriverParamBlock& edit, const DriverModel& model);

// --- typed values ---

// Digits with at most one "."; anything else (or nothing) is refused.
std::optional<double> ParseDecimalText(const QString& text);
// "d.dd..." : a digit, the dot at index 1 and at least two digits after it.
bool IsCompleteVoltageText(const QString& text);
// "d.d" or "dd.d".
bool IsCompletePercentText(const QString& text);
// The text without a trailing suffix ("V", "%", "mA").
QString StripSuffix(const QString& text, const QString& suffix);

enum class ProfileField { MaxThreshold, MinThreshold, MinOutput, OnThreshold, OffThreshold };

// Parses an edit's text (suffix stripped inside) and stores the clamped value
// into the block; On/Off keep On >= Off. False when the text is refused.
bool CommitProfileText(DriverParamBlock& edit, ProfileField field, const QString& text, const DriverModel& model);

// The five values as the page shows them ("%.2fV", "%.1f%%") committed again in
// the page's field order, as the edits do whenever the page rewrites them: a value
// taken over from a driver or a file ends inside its field's range (On >= Off).
void CommitShownProfileValues(DriverParamBlock& edit, const DriverModel& model);

// A spin notification: a positive delta steps the value down, anything else up.
void StepProfileField(DriverParamBlock& edit, ProfileField field, bool down, const DriverModel& model);

// "%.2fV" of a value in 10 mV, "%.1f%%" of a value in 0.1 %.
QString FormatVolts(unsigned tenMillivolts);
QString FormatPercent(unsigned tenths);

// --- operating current ---

enum class CurrentTextStatus { Ok, Empty, Invalid, AboveMaximum, BelowMinimum };
struct CurrentTextResult {
    CurrentTextStatus status = CurrentTextStatus::Invalid;
    uint32_t value = 0;
};
// Trims, drops a trailing "mA" and parses an unsigned decimal number.
CurrentTextResult ParseCurrentText(const QString& text, const DriverModel& model);
// The message box text for a refused current ("" for Ok).
QString CurrentTextMessage(const CurrentTextResult& result, const QString& text, const DriverModel& model);

// A configuration's operating currents against its model's range: the range
// message of the current edit for the first current outside it, "" when both
// lie inside. A current outside the range can destroy the LEDs: such a
// configuration is neither written to drivers nor stored.
QString CurrentRangeProblem(const DriverParamBlock& config, const DriverModel& model);

// The profile is one of the five defined ones (CurveSel 0..4), not "-".
bool HasDefinedProfile(const DriverParamBlock& config);
// Shown when a configuration without a defined profile would be written, exported or stored.
QString ChooseProfileMessage();

enum class CurrentScroll { LineLeft, LineRight, PageLeft, PageRight, LeftEnd, RightEnd, Position, EndScroll };
// The current after a scroll-bar action (position is the thumb for Position).
int ScrollCurrent(CurrentScroll action, int current, int minimum, int maximum, int position);
// "%dmA" with "(OverLimit)" / "(UnderLimit)" when outside the model's range.
QString FormatCurrentWithLimit(unsigned current, const DriverModel& model);

// --- minimum output of a driver taken over ---
// Empty when the driver's minimum output fits the model's rule for its
// profile, else "::MinOutputPercent=%.1f%%(UnderLimit)" or "(OverLimit)".
QString MinOutputWarning(const DriverParamBlock& driver, const DriverModel& model);

// --- the curve ---
struct DimmingCurve {
    std::vector<QPointF> up;    // input volts, output percent
    std::vector<QPointF> down;  // empty without dim to off
};
DimmingCurve ComputeDimmingCurve(const DriverParamBlock& edit);
