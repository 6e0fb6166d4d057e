#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The configuration the 3-wire page and all its tabs edit: the 120-byte
// record and a copy of the catalogue model whose PowerID it carries.
struct WorkingConfig {
    DriverParamBlock record;
    DriverModel model;
};

// What the 3-wire page is busy with; the tabs disable their controls while it
// is not Idle, and the poll timer starts no driver poll of its own.
enum class LotMode : int32_t {
    Idle = 0,
    LotProgramming = 1,     // started on the Main tab
    LotFirmwareUpdate = 2,  // started on the ISP tab
    StoringImage = 3,       // a firmware image goes into the programmer (ISP tab)
};

// The nine tabs in their fixed positions.
enum class Tab3w { Main = 0, Isp, Otp, Ntc, Light, Sw, Timer, Eol, Clo };
inline constexpr int kTab3wCount = 9;

// "Main", "ISP", "OTP", "NTC", "Light", "SW", "Timer", "EOL", "CLO"
QString TabCaption(Tab3w tab);
std::optional<Tab3w> TabFromCaption(const QString& caption);
// Main always; every other tab when the model's flag for it is set.
bool TabPresent(const DriverModel& model, Tab3w tab);
// The tabs of a model in position order (Main first).
std::vector<Tab3w> PresentTabs(const DriverModel& model);

// Bits of the record's ExFunCtrl word.
enum class ExFunction : uint16_t {
    Otp = 1u << 0,
    ExternalNtc = 1u << 1,
    LightSensor = 1u << 2,
    SwitchDimming = 1u << 3,
    TimerDimming = 1u << 4,
    SoftStart = 1u << 5,
    EndOfLife = 1u << 6,
    ConstantLumen = 1u << 7,
};
inline bool FunctionEnabled(const DriverParamBlock& record, ExFunction f)
{
    return (record.ExFunCtrl & static_cast<uint16_t>(f)) != 0;
}
inline void SetFunctionEnabled(DriverParamBlock& record, ExFunction f, bool on)
{
    const auto bit = static_cast<uint16_t>(f);
    record.ExFunCtrl = static_cast<uint16_t>(on ? (record.ExFunCtrl | bit) : (record.ExFunCtrl & ~bit));
}

// --- lot programming of the 3-wire page ---

// The record a lot writes to a driver just read: the driver's own identity
// (bytes 0..15) and firmware build time (bytes 116..119) with the record's
// settings.
DriverParamBlock LotRecordForDriver3w(const DriverParamBlock& record, const DriverParamBlock& driver);
// A driver already holds the configuration when bytes 26..115 are equal (its
// firmware build time is its own and no setting).
bool DriverHoldsConfig3w(const DriverParamBlock& record, const DriverParamBlock& driver);
