/*
 * Builds the factory parameter record for each device type. Each builder zeroes an array, fills
 * the shared bytes 0 to 13 through FillCommon, then sets its own fields at the offsets of its Dali
 * layout namespace.
 */
#include "core/dali/DaliRecords.h"

#include "core/dali/DaliValues.h"

#include <algorithm>

namespace {

// Bytes 0..13 of every record: identity, levels, fades, groups, extended fade.
void FillCommon(uint8_t* r, uint8_t byte0, uint8_t typeCode)
{
    // byte0 is the short address for the DT7 and colour temperature records and 0 for the others.
    r[RecordField::First] = byte0;
    r[RecordField::DeviceType] = typeCode;
    r[RecordField::Version] = 8;
    // The three random-address bytes start at zero.
    std::fill(r + RecordField::RandomHigh, r + RecordField::RandomHigh + 3, uint8_t{0});
    r[RecordField::PhysicalMinimum] = 1;
    r[RecordField::MaximumLevel] = 254;
    r[RecordField::MinimumLevel] = 1;
    r[RecordField::FadeRate] = 7;
    r[RecordField::FadeTime] = 0;
    r[RecordField::Groups] = r[RecordField::Groups + 1] = 0;
    r[RecordField::ExtendedFade] = 0;
}

}  // namespace

Dt6Record DefaultDt6Record()
{
    namespace F = Dali::Dt6Field;
    Dt6Record r{};
    FillCommon(r.data(), 0, DeviceTypeCode::Dt6);
    r[F::PowerOnLevel] = 254;
    r[F::FailureLevel] = 254;
    // All 16 scene levels start as none (kNoLevel).
    std::fill(r.begin() + F::SceneLevels, r.begin() + F::SceneLevels + 16, Dali::kNoLevel);
    r[F::FastFade] = 0;
    r[F::Curve] = 0;  // logarithmic
    return r;
}

Dt7Record DefaultDt7Record(uint8_t shortAddress)
{
    namespace F = Dali::Dt7Field;
    Dt7Record r{};
    FillCommon(r.data(), shortAddress, DeviceTypeCode::Dt7);
    r[F::PowerOnLevel] = 254;
    r[F::FailureLevel] = 254;
    std::fill(r.begin() + F::SceneLevels, r.begin() + F::SceneLevels + 16, Dali::kNoLevel);
    // Threshold set one: up-switch-on and down-switch-off.
    r[F::UpOn] = 1;
    r[F::UpOff] = 255;
    r[F::DownOn] = 255;
    r[F::DownOff] = 0;
    r[F::NotInterpreted] = 0;
    r[F::Features] = 8;  // the thresholds can be set
    return r;
}

Dt8TcRecord DefaultDt8TcRecord(uint8_t shortAddress, uint8_t typeCode)
{
    namespace F = Dali::Dt8TcField;
    Dt8TcRecord r{};
    FillCommon(r.data(), shortAddress, typeCode);
    // The power-on and failure entries are four bytes each: level, colour type, then the mirek
    // word at entry + 2. That is bytes 14 to 17 and 18 to 21.
    for (int entry : {F::PowerOnLevel, F::FailureLevel}) {
        r[static_cast<size_t>(entry)] = 254;
        r[static_cast<size_t>(entry + 1)] = Dali::kColourTypeNone;
        SetRecordWord(r.data(), entry + 2, Dali::kNoMirek);
    }
    std::fill(r.begin() + F::SceneLevels, r.begin() + F::SceneLevels + 16, Dali::kNoLevel);
    std::fill(r.begin() + F::SceneTypes, r.begin() + F::SceneTypes + 16, Dali::kColourTypeNone);
    // Filling 32 bytes with 0xFF makes each of the 16 scene mirek words 0xFFFF, the none value,
    // regardless of byte order.
    std::fill(r.begin() + F::SceneMireks, r.begin() + F::SceneMireks + 32, 0xFF);
    // The user limits start equal to the physical ones, 7000 K and 2000 K. The cooler end has the
    // smaller mirek value.
    const auto coolest = static_cast<uint16_t>(MirekKelvin(7000));
    const auto warmest = static_cast<uint16_t>(MirekKelvin(2000));
    SetRecordWord(r.data(), F::Coolest, coolest);
    SetRecordWord(r.data(), F::Warmest, warmest);
    SetRecordWord(r.data(), F::PhysicalCoolest, coolest);
    SetRecordWord(r.data(), F::PhysicalWarmest, warmest);
    r[F::FastFade] = 0;
    r[F::Curve] = 0;
    return r;
}

Dt8RgbwafRecord DefaultDt8RgbwafRecord(uint8_t typeCode)
{
    namespace F = Dali::RgbwafField;
    Dt8RgbwafRecord r{};
    FillCommon(r.data(), 0, typeCode);
    // Power-on, system failure and the 16 scenes: every colour 254, RGBWAF colour, level 254.
    for (int entry = F::PowerOn; entry < F::Assignment; entry += Dali::kRgbwafEntryBytes) {
        std::fill(r.begin() + entry, r.begin() + entry + Dali::kRgbwafChannels, uint8_t{254});
        r[static_cast<size_t>(entry + Dali::kEntryColourType)] = Dali::kColourTypeRgbwaf;
        r[static_cast<size_t>(entry + Dali::kEntryLevel)] = 254;
    }
    // Output channel i carries colour i + 1 (red, green, blue, white, amber, free colour).
    uint32_t assignment = 0;
    // The loop builds 0x654321, stored as bytes 0x21, 0x43, 0x65. This is the layout
    // ChannelAssignment reads back.
    for (uint32_t i = 0; i < 6; ++i)
        assignment |= (i + 1) << (4 * i);
    r[F::Assignment] = static_cast<uint8_t>(assignment & 0xFF);
    r[F::Assignment + 1] = static_cast<uint8_t>((assignment >> 8) & 0xFF);
    r[F::Assignment + 2] = static_cast<uint8_t>((assignment >> 16) & 0xFF);
    // The channel count starts at the maximum of 6, so RgbwafChannelCount passes it through
    // unchanged.
    r[F::ChannelCount] = 6;
    r[F::FastFade] = 0;
    r[F::Curve] = 0;
    r[F::Control] = 0x3F;  // every channel wired directly, channel control
    return r;
}
