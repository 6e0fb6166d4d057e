#include "core/dali/DaliRecords.h"

#include "core/dali/DaliValues.h"

#include <algorithm>

namespace {

// Bytes 0..13 of every record: identity, levels, fades, groups, extended fade.
void FillCommon(uint8_t* r, uint8_t byte0, uint8_t typeCode)
{
    r[0] = byte0;
    r[RecordField::DeviceType] = typeCode;
    r[RecordField::Version] = 8;
    r[3] = r[4] = r[5] = 0;
    r[RecordField::PhysicalMinimum] = 1;
    r[RecordField::MaximumLevel] = 254;
    r[RecordField::MinimumLevel] = 1;
    r[RecordField::FadeRate] = 7;
    r[RecordField::FadeTime] = 0;
    r[11] = r[12] = 0;
    r[RecordField::ExtendedFade] = 0;
}

}  // namespace

Dt6Record DefaultDt6Record()
{
    Dt6Record r{};
    FillCommon(r.data(), 0, DeviceTypeCode::Dt6);
    r[14] = 254;  // power-on level
    r[15] = 254;  // system failure level
    std::fill(r.begin() + 16, r.begin() + 32, Dali::kNoLevel);
    r[32] = 0;  // fast fade
    r[33] = 0;  // logarithmic curve
    return r;
}

Dt7Record DefaultDt7Record(uint8_t shortAddress)
{
    Dt7Record r{};
    FillCommon(r.data(), shortAddress, DeviceTypeCode::Dt7);
    r[14] = 254;
    r[15] = 254;
    std::fill(r.begin() + 16, r.begin() + 32, Dali::kNoLevel);
    r[32] = 1;    // up-switch-on threshold
    r[33] = 255;  // up-switch-off
    r[34] = 255;  // down-switch-on
    r[35] = 0;    // down-switch-off
    r[36] = 0;
    r[37] = 8;  // the thresholds can be set
    return r;
}

Dt8TcRecord DefaultDt8TcRecord(uint8_t shortAddress, uint8_t typeCode)
{
    Dt8TcRecord r{};
    FillCommon(r.data(), shortAddress, typeCode);
    for (int entry : {14, 18}) {  // power-on, system failure
        r[static_cast<size_t>(entry)] = 254;
        r[static_cast<size_t>(entry + 1)] = Dali::kColourTypeNone;
        SetRecordWord(r.data(), entry + 2, Dali::kNoMirek);
    }
    std::fill(r.begin() + 22, r.begin() + 54, Dali::kNoLevel);  // scene levels and colour types
    std::fill(r.begin() + 54, r.begin() + 86, 0xFF);            // scene colour temperatures
    const auto coolest = static_cast<uint16_t>(MirekKelvin(7000));
    const auto warmest = static_cast<uint16_t>(MirekKelvin(2000));
    SetRecordWord(r.data(), 86, coolest);
    SetRecordWord(r.data(), 88, warmest);
    SetRecordWord(r.data(), 90, coolest);
    SetRecordWord(r.data(), 92, warmest);
    r[94] = 0;
    r[95] = 0;
    return r;
}

Dt8RgbwafRecord DefaultDt8RgbwafRecord(uint8_t typeCode)
{
    Dt8RgbwafRecord r{};
    FillCommon(r.data(), 0, typeCode);
    // Power-on, system failure and the 16 scenes: every colour 254, RGBWAF colour, level 254.
    for (int entry = 14; entry < 158; entry += 8) {
        std::fill(r.begin() + entry, r.begin() + entry + 6, uint8_t{254});
        r[static_cast<size_t>(entry + 6)] = Dali::kColourTypeRgbwaf;
        r[static_cast<size_t>(entry + 7)] = 254;
    }
    // Output channel i carries colour i + 1 (red, green, blue, white, amber, free colour).
    uint32_t assignment = 0;
    for (uint32_t i = 0; i < 6; ++i)
        assignment |= (i + 1) << (4 * i);
    r[158] = static_cast<uint8_t>(assignment & 0xFF);
    r[159] = static_cast<uint8_t>((assignment >> 8) & 0xFF);
    r[160] = static_cast<uint8_t>((assignment >> 16) & 0xFF);
    r[161] = 6;     // colour channels
    r[162] = 0;     // fast fade
    r[163] = 0;     // logarithmic curve
    r[164] = 0x3F;  // every channel wired directly, channel control
    return r;
}
