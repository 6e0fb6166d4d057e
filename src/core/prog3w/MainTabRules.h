#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/prog3w/ChartData.h"
#include "core/prog4w/DimmingProfile.h"

#include <QString>

#include <optional>

// The Main tab of the 3-wire page, without widgets: operating current, the
// 0-10V profile with its presets, typed thresholds, spins, soft start and the
// dimming curve. Unlike the 4-wire editor, choosing a preset profile does not
// copy the preset into the record: presets 0..3 are shown, the curve follows
// the record's own values.

// The five presets a tab starts with (minimum output 0.1 % each).
ProfilePresets MainTabPresets();
// What every load does to the presets: presets 0..3 take the model's minimum
// output limit × 10; preset 4 mirrors the record's curve words while the
// record's profile is 4.
void LoadMainPresets(ProfilePresets& presets, const DriverParamBlock& record, const DriverModel& model);

// The profile fields as the tab shows them.
struct MainProfileView {
    int listRow = -1;                            // the profile list's row; -1 for a CurveSel above 4
    bool userDefined = false;                    // edits writable, spins and ranges shown, dim-to-off as a check box
    QString maxText, minText, minOutputText;     // "%.2fV", "%.2fV", "%.1f%%"
    QString maxRange, minRange, minOutputRange;  // "(8.00-8.90)", "(1.00-1.50)", "(%0.1f-%0.1f)"
    bool dimToOff = false;                       // check box state / "Enable" or "Disable"
    bool showOnThreshold = false;                // only with dim to off
    QString onText;                              // "%.2fV"
    bool softStart = false;                      // bit 5 of ExFunCtrl
};
// Profile 4 (and any value above 4) shows the record's values, copying them
// into preset 4 first; profiles 0..3 show their preset.
MainProfileView ComputeMainProfileView(ProfilePresets& presets, const DriverParamBlock& record,
                                       const DriverModel& model);
// "Enable" / "Disable"
QString EnableText(bool on);

// --- the dimming curve, from the record's own fields ---
struct DimmingCurve3w {
    QString title;  // the profile name ("-" above 4)
    ChartPoints up;
    ChartPoints down;  // dim-to-off profiles only
    // Profile 2: the last input (10 mV, truncated) at which the log table was
    // still below the minimum output; the record's min threshold takes it.
    std::optional<uint16_t> movedMinThreshold;
};
DimmingCurve3w ComputeDimmingCurve3w(const DriverParamBlock& record);
// Draws and applies the log profile's rule to the record (profile 2 only).
DimmingCurve3w DrawDimmingCurve3w(DriverParamBlock& record);

// --- profile list, check boxes, spins ---
// A row chosen: CurveSel takes it (above 4 becomes 4). True when it changed.
bool SelectMainProfile(DriverParamBlock& record, int row);
void SetMainDimToOff(DriverParamBlock& record, ProfilePresets& presets, bool on);
// One step up or down, then clamped (max 800..890, min 100..150, minimum
// output within the model's limits × 10). True when the value changed.
bool StepMainField(DriverParamBlock& record, ProfileField field, bool down, const DriverModel& model);

// --- typed thresholds and minimum output ---
enum class MainEntry { Ignore, Complete, Pending };
// The text cut at its unit ("V" or "%") with trailing blanks trimmed.
QString MainEntryText(ProfileField field, const QString& text);
// Empty or only the unit: ignored. Digits with the point where a finished
// entry has it ("8.75", "2.5", "10.0"): applied at once. Else pending until
// the field's timer fires.
MainEntry ClassifyMainEntry(ProfileField field, const QString& text);
// Parses (digits and at most one point), scales, rounds (+0.5, truncated) and
// clamps. False when the text is refused; true when a value was taken (the
// record may be unchanged when it already held it).
bool ApplyMainEntry(DriverParamBlock& record, ProfileField field, const QString& text, const DriverModel& model);

// --- operating current ---
// Trailing blanks and a trailing "mA" dropped, the rest an unsigned decimal
// integer using the whole text, clamped to the model's current range.
std::optional<uint16_t> ParseMainCurrent(const QString& text, const DriverModel& model);
// The timer's commit: a parsed value becomes OutputCurrent[0]; in every case
// OutputCurrent[1] takes OutputCurrent[0].
void CommitMainCurrent(DriverParamBlock& record, const QString& text, const DriverModel& model);
void SetMainCurrent(DriverParamBlock& record, int milliamps);
// "%dmA"
QString FormatMilliamps(unsigned milliamps);

// Values taken over from a driver, the programmer or a file go through the
// clamps of typed values: the current into the model's range (both words
// equal), and with a user-defined profile the thresholds and minimum output.
void ClampTakenOverMainValues(DriverParamBlock& record, const DriverModel& model);
