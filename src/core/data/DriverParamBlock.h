#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// The parameter block of an LED driver. 4-wire drivers hold bytes 0..41; the
// 3-wire programmer keeps the same layout extended to 120 bytes in its
// configuration memory. On the wire and in memory the block is little-endian
// and packed; this struct holds the fields by name and converts explicitly.
//
// Bytes 0..25 identify the driver (never written back); bytes 26..41 (4-wire)
// or 26..119 (3-wire) are the settings.
struct DriverParamBlock {
    static constexpr int kSize4w = 42;
    static constexpr int kSize3w = 120;
    static constexpr int kSettingsOffset = 26;
    static constexpr int kSettingsSize4w = kSize4w - kSettingsOffset;  // 16
    static constexpr int kSettingsSize3w = kSize3w - kSettingsOffset;  // 94

    // Identity part
    uint16_t PowerID = 0;
    std::array<uint8_t, 8> UID{};
    uint16_t FirmwareVersion = 0;  // high byte major, low byte minor
    uint16_t HardwareVersion = 0;
    uint16_t TemperatureEvents = 0;
    uint32_t OnTime = 0;  // seconds
    uint32_t StartCounter = 0;
    uint16_t Reserved24 = 0;  // carried unchanged

    // Settings shared by both families
    uint16_t CurveSel = 0;                    // dimming profile 0..4
    uint16_t MaxDimmerThreshold = 0;          // 10 mV
    uint16_t MinDimmerThreshold = 0;          // 10 mV
    uint16_t DimField = 0;                    // see DimToOff / MinOutputPercent below
    uint16_t DriverOnThreshold = 0;           // 10 mV
    uint16_t DriverOffThreshold = 0;          // 10 mV
    std::array<uint16_t, 2> OutputCurrent{};  // mA; the pages keep both equal

    // 3-wire only
    uint16_t ExFunCtrl = 0;  // bit 0 OTP, 1 ext. NTC, 2 light sensor, 3 switch, 4 timer, 5 soft start, 6 EOL, 7 CLO
    uint8_t OTP_StartDerate = 0;
    uint8_t OTP_EndDerate = 0;
    uint8_t OTP_Reductionlevel = 0;
    uint8_t OTP_AutoRecovery = 0;
    uint16_t NTC_StartDerateRes = 0;
    uint16_t NTC_EndDerateRes = 0;
    uint16_t NTC_ShutDownRes = 0;
    uint8_t NTC_Reductionlevel = 0;
    uint8_t NTC_NTCExInfo = 0;  // bit 0 auto recovery, bit 1 shut-down, bit 2 resistance mode
    uint16_t NTC_NTCSensorBeta = 0;
    uint16_t NTC_NTCSensorR25 = 0;
    uint16_t LS_ShutdownLevel = 0;
    uint16_t LS_StartupLevel = 0;
    uint8_t LS_HysteresisTime = 0;
    uint8_t Reserved65 = 0;
    std::array<uint16_t, 5> SW_SegxLevel{};
    uint8_t TimerDim_DimMode = 0;
    uint8_t TimerDim_AverageOnTime = 0;
    uint16_t TimerDim_MidnightOffset = 0;
    std::array<uint8_t, 6> TimerDim_SegxLevel{};
    std::array<uint16_t, 5> TimerDim_SegHoldTime{};
    std::array<uint16_t, 5> TimerDim_SegFadeTime{};
    uint8_t TimerDim_AverageOnTimeEnable = 0;
    uint8_t CLO_Startintensity = 0;
    uint32_t CLO_ExpectedLEDlife = 0;
    uint32_t CLO_LEDburningTime = 0;
    uint32_t FirmwareBuildTime = 0;  // seconds since 1970-01-01 UTC; 0 = none

    // The 120-byte image (use the first 42 bytes for a 4-wire driver).
    std::array<uint8_t, kSize3w> toBytes() const;
    QByteArray toByteArray(int size = kSize3w) const;
    // Reads as many fields as `size` bytes cover; fields beyond stay zero.
    static DriverParamBlock fromBytes(const uint8_t* data, int size);
    static DriverParamBlock fromBytes(const QByteArray& bytes);

    bool operator==(const DriverParamBlock& other) const { return toBytes() == other.toBytes(); }
};

// DimField: bit 0 dim to off, bits 1..10 minimum output in 0.1 %, bits 11..15 kept.
inline bool DimToOff(uint16_t dimField) { return (dimField & 1u) != 0; }
inline unsigned MinOutputPercent(uint16_t dimField) { return (dimField >> 1) & 0x3FFu; }
inline uint16_t WithDimToOff(uint16_t dimField, bool on)
{
    return static_cast<uint16_t>((dimField & ~1u) | (on ? 1u : 0u));
}
inline uint16_t WithMinOutputPercent(uint16_t dimField, unsigned tenths)
{
    return static_cast<uint16_t>((dimField & ~(0x3FFu << 1)) | ((tenths & 0x3FFu) << 1));
}

// The five 0-10V dimming profiles; "-" for any other value.
QString ProfileName(unsigned curveSel);
QStringList ProfileNames();

// "%02X" per byte, 16 characters, no separator.
QString FormatUid(const std::array<uint8_t, 8>& uid);
QString FormatUid(const uint8_t* uid8);
// "%d.%d" of a version word (high byte major, low byte minor).
QString FormatVersion(uint16_t version);

// The two programmer families: a 4-wire driver holds a 42-byte block with 16
// settings bytes; the 3-wire block is 120 bytes with 94 settings bytes.
enum class ProgrammerFamily { FourWire, ThreeWire };
int BlockSize(ProgrammerFamily family);
int SettingsSize(ProgrammerFamily family);
QByteArray SettingsBytes(const DriverParamBlock& block, ProgrammerFamily family);
bool SameSettings(const DriverParamBlock& a, const DriverParamBlock& b, ProgrammerFamily family);

// Two blocks carry the same configuration when their settings bytes are equal
// (26..41 for 4-wire drivers, 26..119 for 3-wire blocks).
bool SameSettings4w(const DriverParamBlock& a, const DriverParamBlock& b);
bool SameSettings3w(const DriverParamBlock& a, const DriverParamBlock& b);

// What a settings write sends to the driver at address kSettingsOffset.
QByteArray SettingsBytes4w(const DriverParamBlock& block);
QByteArray SettingsBytes3w(const DriverParamBlock& block);

// A block write is done when the command succeeded and the programmer took
// every byte; callers try a write up to kBlockWriteAttempts times.
constexpr int kBlockWriteAttempts = 5;
inline bool BlockWriteDone(bool commandOk, int accepted, int requested) { return commandOk && accepted == requested; }
