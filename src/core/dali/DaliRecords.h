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
}  // namespace RecordField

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
