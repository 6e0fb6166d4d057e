#pragma once

#include <array>
#include <cstdint>

// The parameter records a device's page moves to and from the gateway, as
// they leave the factory (a fresh page shows these).

constexpr int kDt6RecordBytes = 34;
constexpr int kDt7RecordBytes = 38;
constexpr int kDt8TcRecordBytes = 96;
constexpr int kDt8RgbwafRecordBytes = 165;

// The record buffer operations move whole 16-bit words: an odd record gets a pad byte.
constexpr int RecordWords(int bytes) { return (bytes + 1) / 2; }

using Dt6Record = std::array<uint8_t, kDt6RecordBytes>;
using Dt7Record = std::array<uint8_t, kDt7RecordBytes>;
using Dt8TcRecord = std::array<uint8_t, kDt8TcRecordBytes>;
using Dt8RgbwafRecord = std::array<uint8_t, kDt8RgbwafRecordBytes>;

// Offsets shared by every record.
namespace RecordField {
// The DT7 and colour temperature records: the device's short address; not interpreted in the others.
constexpr int First = 0;
constexpr int DeviceType = 1;
constexpr int Version = 2;
constexpr int RandomHigh = 3;  // 3, 4, 5: most significant first
constexpr int PhysicalMinimum = 6;
constexpr int MaximumLevel = 7;
constexpr int MinimumLevel = 8;
constexpr int FadeRate = 9;
constexpr int FadeTime = 10;
constexpr int Groups = 11;  // 11 groups 0-7, 12 groups 8-15
constexpr int ExtendedFade = 13;
// Bytes 0..6 belong to the device itself: a save into the device leaves them as they are.
constexpr int IdentityBytes = 7;
}  // namespace RecordField

namespace Dali {

// The layout of each record: which byte is which field. Declared here once; the
// pages, the rules, the factory records below and the simulated gateway use these.
// Bytes 0..13 are laid out alike in every record (RecordField).

// Dt6Record, 34 bytes.
namespace Dt6Field {
constexpr int PowerOnLevel = 14;  // 255: MASK
constexpr int FailureLevel = 15;
constexpr int SceneLevels = 16;  // scene n at 16 + n
constexpr int FastFade = 32;
constexpr int Curve = 33;  // 0 logarithmic, 1 linear
}  // namespace Dt6Field

// Dt7Record, 38 bytes: as the DT6 record up to byte 31, then the switching thresholds and the feature byte.
namespace Dt7Field {
constexpr int PowerOnLevel = 14;
constexpr int FailureLevel = 15;
constexpr int SceneLevels = 16;
constexpr int UpOn = 32;  // 255: none
constexpr int UpOff = 33;
constexpr int DownOn = 34;
constexpr int DownOff = 35;
constexpr int NotInterpreted = 36;
constexpr int Features = 37;  // bit 3: the thresholds can be set
}  // namespace Dt7Field

// Dt8TcRecord, 96 bytes; 16-bit values little-endian, mirek 0xFFFF and colour type 255 mean none.
namespace Dt8TcField {
constexpr int PowerOnLevel = 14;  // level, colour type, mirek (2 bytes)
constexpr int FailureLevel = 18;
constexpr int SceneLevels = 22;
constexpr int SceneTypes = 38;
constexpr int SceneMireks = 54;
constexpr int Coolest = 86;
constexpr int Warmest = 88;
constexpr int PhysicalCoolest = 90;
constexpr int PhysicalWarmest = 92;
constexpr int FastFade = 94;
constexpr int Curve = 95;
}  // namespace Dt8TcField

// Dt8RgbwafRecord, 165 bytes.
namespace RgbwafField {
constexpr int PowerOn = 14;  // 8-byte colour entries
constexpr int Failure = 22;
constexpr int Scenes = 30;       // scene n at 30 + 8n
constexpr int Assignment = 158;  // 158..160: 4 bits per output channel
constexpr int ChannelCount = 161;
constexpr int FastFade = 162;
constexpr int Curve = 163;
constexpr int Control = 164;
}  // namespace RgbwafField

// A colour entry: red, green, blue, white, amber, free colour, colour type, level.
constexpr int kRgbwafEntryBytes = 8;
constexpr int kRgbwafChannels = 6;
constexpr int kEntryColourType = 6;
constexpr int kEntryLevel = 7;

}  // namespace Dali

// Device type codes of the records (and of the gateway's device table).
namespace DeviceTypeCode {
constexpr uint8_t Dt6 = 6;
constexpr uint8_t Dt7 = 7;
constexpr uint8_t Dt8Tc = 8;
constexpr uint8_t MultiTc = 9;
constexpr uint8_t Dt8Rgbwaf = 10;
constexpr uint8_t MultiRgbwaf = 11;
}  // namespace DeviceTypeCode

Dt6Record DefaultDt6Record();
Dt7Record DefaultDt7Record(uint8_t shortAddress);
// typeCode 8 (DT8 colour temperature) or 9 (multi colour temperature).
Dt8TcRecord DefaultDt8TcRecord(uint8_t shortAddress, uint8_t typeCode = DeviceTypeCode::Dt8Tc);
// typeCode 10 (DT8 RGBWAF) or 11 (multi RGBWAF).
Dt8RgbwafRecord DefaultDt8RgbwafRecord(uint8_t typeCode = DeviceTypeCode::Dt8Rgbwaf);

// 16-bit little-endian values inside a record.
inline uint16_t RecordWord(const uint8_t* record, int offset)
{
    return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}
inline void SetRecordWord(uint8_t* record, int offset, uint16_t value)
{
    record[offset] = static_cast<uint8_t>(value & 0xFF);
    record[offset + 1] = static_cast<uint8_t>(value >> 8);
}
