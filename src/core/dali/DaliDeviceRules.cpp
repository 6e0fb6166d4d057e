/*
 * Pure helpers that read and change raw record bytes for the switching, colour temperature and
 * RGBWAF device pages, and turn them into display text. They keep no state: each call works only
 * on the span or values passed in, and the offsets come from the Dt7Field and RgbwafField layouts.
 * Callers must pass a span long enough for the offsets used.
 */
#include "core/dali/DaliDeviceRules.h"

#include "core/dali/DaliValues.h"

#include <algorithm>

namespace Dali {

// ---------------------------------------------------------------- switching devices

ThresholdSet ThresholdSetOf(std::span<const uint8_t> record)
{
    // Only both bytes of set one holding kNoLevel count as set two; a record with just one of them
    // at 255 still reads as set one.
    return record[Dt7Field::UpOn] == kNoLevel && record[Dt7Field::DownOff] == kNoLevel ? ThresholdSet::Two
                                                                                       : ThresholdSet::One;
}

void SelectThresholdSet(std::span<uint8_t> record, ThresholdSet set)
{
    const bool one = set == ThresholdSet::One;
    const int on = one ? Dt7Field::UpOn : Dt7Field::UpOff;
    const int off = one ? Dt7Field::DownOff : Dt7Field::DownOn;
    // A pair where only one byte is none keeps both values. Only a fully empty pair is seeded with
    // 1 and 0. For example, a set-two record (UpOn 255, DownOff 255, UpOff 200, DownOn 50)
    // switched to set one becomes UpOn 1, DownOff 0, UpOff 255, DownOn 255.
    if (record[static_cast<size_t>(on)] == kNoLevel && record[static_cast<size_t>(off)] == kNoLevel) {
        record[static_cast<size_t>(on)] = 1;
        record[static_cast<size_t>(off)] = 0;
    }
    record[static_cast<size_t>(one ? Dt7Field::UpOff : Dt7Field::UpOn)] = kNoLevel;
    record[static_cast<size_t>(one ? Dt7Field::DownOn : Dt7Field::DownOff)] = kNoLevel;
}

// The factory DT7 record stores 8 here, so a fresh page reports the thresholds as settable.
bool ThresholdsSettable(std::span<const uint8_t> record) { return (record[Dt7Field::Features] & 0x08) != 0; }

QString SwitchActionText(uint8_t switchStatus)
{
    // After the shift and mask only 0 to 3 remain, so the default case is exactly value 3.
    switch ((switchStatus >> 2) & 0x03) {
    case 0:
        return QStringLiteral("上行开通");
    case 1:
        return QStringLiteral("上行关闭");
    case 2:
        return QStringLiteral("下行开通");
    default:
        return QStringLiteral("下行关闭");
    }
}

// ---------------------------------------------------------------- colour temperature devices

QString ColourTemperatureText(uint8_t colourType, uint16_t mirek)
{
    // Both a non-Tc colour type and the none mirek value fall back to the mask text.
    if (colourType != kColourTypeTc || mirek == kNoMirek)
        return kMaskText;
    return QStringLiteral("%1 K").arg(KelvinRounded(mirek));
}

// At either end the stored mirek is returned as read. A value recomputed from the rounded kelvin
// could differ from the record's limit. Positions between the ends are converted from kelvin; a
// negative position is treated as 0 and the result is capped at 0xFFFF.
uint16_t KelvinRange::mirekAt(int positionK) const
{
    if (positionK == warmK)
        return warmMirek;
    if (positionK == coolK)
        return coolMirek;
    return static_cast<uint16_t>(std::min(MirekKelvin(static_cast<unsigned>(std::max(positionK, 0))), 0xFFFFu));
}

KelvinRange MakeKelvinRange(uint16_t warmestMirek, uint16_t coolestMirek)
{
    KelvinRange r;
    const int warmK = static_cast<int>(KelvinRounded(warmestMirek));
    const int coolK = static_cast<int>(KelvinRounded(coolestMirek));
    // Limits read inverted are swapped so that warmK is never above coolK. Each kelvin value stays
    // paired with the mirek it came from.
    if (warmK <= coolK) {
        r.warmK = warmK;
        r.warmMirek = warmestMirek;
        r.coolK = coolK;
        r.coolMirek = coolestMirek;
    } else {
        r.warmK = coolK;
        r.warmMirek = coolestMirek;
        r.coolK = warmK;
        r.coolMirek = warmestMirek;
    }
    return r;
}

int StepWarmestLimit(int p, ScrollCode code, int reported, const KelvinRange& physical, int coolestK)
{
    // The step result is then held at or below the coolest limit. That limit is first clamped into
    // the physical range, so an out-of-range coolest value cannot push the warmest slider outside
    // it.
    const int r = StepKelvin(p, code, reported, physical.warmK, physical.coolK);
    return std::min(r, std::clamp(coolestK, physical.warmK, physical.coolK));
}

int StepCoolestLimit(int p, ScrollCode code, int reported, const KelvinRange& physical, int warmestK)
{
    // Mirror of StepWarmestLimit: the result is held at or above the warmest limit clamped into
    // the physical range.
    const int r = StepKelvin(p, code, reported, physical.warmK, physical.coolK);
    return std::max(r, std::clamp(warmestK, physical.warmK, physical.coolK));
}

uint16_t RangeLimitMirek(int positionK, const KelvinRange& physical, int otherK, uint16_t otherMirek)
{
    // In mirek the physical range runs from the coolest (smallest) to the warmest value.
    const bool otherInside = otherMirek >= physical.coolMirek && otherMirek <= physical.warmMirek;
    // An other limit outside the physical mirek range, such as 0xFFFF for none, is not copied. The
    // position then falls back to mirekAt.
    if (positionK == otherK && otherInside)
        return otherMirek;
    return physical.mirekAt(positionK);
}

// ---------------------------------------------------------------- RGBWAF devices

int RgbwafChannelCount(uint8_t recordByte) { return std::min<int>(recordByte, kRgbwafChannels); }

std::optional<QString> RgbwafText(std::span<const uint8_t> entry, int channels)
{
    // The colour-type test comes before the channel count, so a non-RGBWAF entry yields the mask
    // text even for 0 channels.
    if (entry[kEntryColourType] != kColourTypeRgbwaf)
        return kMaskText;
    channels = std::clamp(channels, 0, kRgbwafChannels);
    if (channels == 0)
        return std::nullopt;
    static const char* const kNames[kRgbwafChannels] = {"R", "G", "B", "W", "A", "F"};
    QString text;
    // Bytes 0 to 5 of the entry are read in R, G, B, W, A, F order with no trailing comma. With 3
    // channels, the entry 10, 255, 0 gives "R:10,G:Mask,B:0".
    for (int i = 0; i < channels; ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        const uint8_t v = entry[static_cast<size_t>(i)];
        text +=
            QLatin1String(kNames[i]) + QLatin1Char(':') + (v == kNoLevel ? QStringLiteral("Mask") : QString::number(v));
    }
    return text;
}

bool RgbwafEntryEmpty(std::span<const uint8_t> entry, int channels)
{
    // A set level always makes the entry non-empty, whatever its colours hold.
    if (entry[kEntryLevel] != kNoLevel)
        return false;
    // With an RGBWAF colour type and 0 channels, all_of sees an empty range and reports the entry
    // empty.
    if (entry[kEntryColourType] == kColourTypeNone)
        return true;
    channels = std::clamp(channels, 0, kRgbwafChannels);
    return std::all_of(entry.begin(), entry.begin() + channels, [](uint8_t v) { return v == kNoLevel; });
}

int ChannelAssignment(std::span<const uint8_t> record, int channel)
{
    // The three assignment bytes are read as a little-endian 24-bit value, one nibble per output
    // channel for channels 0 to 5. The factory value 0x654321 gives channel 0 colour 1 (red) and
    // channel 2 colour 3 (blue).
    const uint32_t value = record[RgbwafField::Assignment] | (record[RgbwafField::Assignment + 1] << 8)
                           | (static_cast<uint32_t>(record[RgbwafField::Assignment + 2]) << 16);
    return static_cast<int>((value >> (4 * channel)) & 0x0F);
}

void SetChannelAssignment(std::span<uint8_t> record, int channel, int colour)
{
    uint32_t value = record[RgbwafField::Assignment] | (record[RgbwafField::Assignment + 1] << 8)
                     | (static_cast<uint32_t>(record[RgbwafField::Assignment + 2]) << 16);
    const uint32_t shift = static_cast<uint32_t>(4 * channel);
    // Only the chosen nibble is replaced and colour is cut to 4 bits. Setting channel 1 to 4 on
    // 0x654321 gives 0x654341. All three bytes are then written back.
    value = (value & ~(0x0Fu << shift)) | ((static_cast<uint32_t>(colour) & 0x0F) << shift);
    record[RgbwafField::Assignment] = static_cast<uint8_t>(value & 0xFF);
    record[RgbwafField::Assignment + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    record[RgbwafField::Assignment + 2] = static_cast<uint8_t>((value >> 16) & 0xFF);
}

int ControlType(uint8_t control) { return (control >> 6) & 0x03; }

uint8_t WithControlType(uint8_t control, int type)
{
    // The low six bits are kept unchanged. For example, WithControlType(0x3F, 1) gives 0x7F.
    return static_cast<uint8_t>((control & 0x3F) | ((type & 0x03) << 6));
}

std::optional<QStringList> WiringCaptions(int controlType)
{
    // Types 1 and 2 share the colour names and type 0 shows channel numbers. Any other value,
    // including 3, returns none so the caller leaves the captions as they are.
    switch (controlType) {
    case 0:
        return QStringList{QStringLiteral("通道0"), QStringLiteral("通道1"), QStringLiteral("通道2"),
                           QStringLiteral("通道3"), QStringLiteral("通道4"), QStringLiteral("通道5")};
    case 1:
    case 2:
        return QStringList{QStringLiteral("红色"), QStringLiteral("绿色"),   QStringLiteral("蓝色"),
                           QStringLiteral("白色"), QStringLiteral("琥珀色"), QStringLiteral("自由色")};
    default:
        return std::nullopt;
    }
}

QStringList AssignmentEntries()
{
    // The list index equals the colour code used by ChannelAssignment: 0 none, 1 red through 6
    // free colour.
    return {QStringLiteral("无"),   QStringLiteral("红色"),   QStringLiteral("绿色"),  QStringLiteral("蓝色"),
            QStringLiteral("白色"), QStringLiteral("琥珀色"), QStringLiteral("自由色")};
}

}  // namespace Dali
