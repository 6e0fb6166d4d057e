#pragma once

#include "core/dali/DaliRecords.h"
#include "core/dali/DaliStepping.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>

// Rules of the device pages that read or change a record, kept apart from the
// widgets so that they can be tested on their own. The records' layouts are in DaliRecords.h.
namespace Dali {

// ---- switching devices (device type 7)

// Set one: up-switch-on and down-switch-off; set two: up-switch-off and
// down-switch-on. The unused set holds 255.
enum class ThresholdSet { One, Two };
// Set two when up-switch-on and down-switch-off are both 255, otherwise set one.
ThresholdSet ThresholdSetOf(std::span<const uint8_t> record);
// Switches to a set: its thresholds become 1 and 0 when both were 255, the other set's become 255.
void SelectThresholdSet(std::span<uint8_t> record, ThresholdSet set);
// Bit 3 of the feature byte: the thresholds can be set.
bool ThresholdsSettable(std::span<const uint8_t> record);
// The last threshold action in bits 2-3 of a switch status byte:
// "上行开通", "上行关闭", "下行开通", "下行关闭".
QString SwitchActionText(uint8_t switchStatus);

// ---- colour temperature devices (device type 8, colour type Tc)

// "%d K" of KelvinRounded for a colour temperature (colour type 0x20, a value
// other than 0xFFFF), "MASK" otherwise.
QString ColourTemperatureText(uint8_t colourType, uint16_t mirek);

// A colour temperature range in mirek and kelvin as a slider uses it: `warm`
// the warmer end (the lower kelvin value). Limits read from a record may be
// inverted or hold 0xFFFF; the range is ordered by kelvin, each end keeping its
// own mirek value.
struct KelvinRange {
    int warmK = 0;
    uint16_t warmMirek = 0;
    int coolK = 0;
    uint16_t coolMirek = 0;
    // The mirek value of a slider position: the exact limit at either end.
    uint16_t mirekAt(int positionK) const;
};
KelvinRange MakeKelvinRange(uint16_t warmestMirek, uint16_t coolestMirek);

// The sliders of the colour temperature range dialog: both stay within the
// physical range, the warmest at or below the coolest's position and the
// coolest at or above the warmest's.
int StepWarmestLimit(int p, ScrollCode code, int reported, const KelvinRange& physical, int coolestK);
int StepCoolestLimit(int p, ScrollCode code, int reported, const KelvinRange& physical, int warmestK);
// The mirek value of such a slider's position: exactly the other limit's value
// where the two meet (when that value lies within the physical range), so the
// limits never cross; otherwise the physical range's value for the position.
uint16_t RangeLimitMirek(int positionK, const KelvinRange& physical, int otherK, uint16_t otherMirek);

// ---- RGBWAF devices (device type 8, colour type RGBWAF)

// The channel count a page works with: the record's byte, at most 6.
int RgbwafChannelCount(uint8_t recordByte);
// The colour text of an entry for the first `channels` colours: "MASK" for an
// entry without an RGBWAF colour, "R:%d,G:%d,..." ("R:Mask" for 255); none for 0 channels.
std::optional<QString> RgbwafText(std::span<const uint8_t> entry, int channels);
// An entry holds nothing: no level and, in addition, no colour type or none of the first `channels` colours set.
bool RgbwafEntryEmpty(std::span<const uint8_t> entry, int channels);
// The colour (0 none, 1 red .. 6 free colour) of output channel i in the 24-bit assignment.
int ChannelAssignment(std::span<const uint8_t> record, int channel);
void SetChannelAssignment(std::span<uint8_t> record, int channel, int colour);
// Bits 6-7 of the control byte: 0 channel control, 1 colour control, 2 standard colour control.
int ControlType(uint8_t control);
uint8_t WithControlType(uint8_t control, int type);
// Captions of the six wiring check boxes for a control type ("通道0".."通道5" or
// the colour names); none for a type the captions do not change for (3).
std::optional<QStringList> WiringCaptions(int controlType);
// Entries of a colour assignment list: "无", "红色", ..., "自由色".
QStringList AssignmentEntries();
// A picked colour component 0..255 as a colour level 0..254.
constexpr int PickerLevel(int component) { return component * 254 / 255; }

}  // namespace Dali
