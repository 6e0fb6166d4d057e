/*
 * Maps the 3-wire tabs to their captions, decides which tabs a driver model shows, and combines or
 * compares the raw byte images of parameter records. The byte functions rely on fixed offsets: the
 * identity bytes at the front and everything from the build time onward belong to the driver, and
 * the bytes between are settings.
 */
#include "core/prog3w/WorkingConfig.h"

#include <algorithm>
#include <array>

namespace {

// Captions are indexed by the Tab3w value, so their order must follow the enum.
constexpr std::array<const char*, kTab3wCount> kCaptions = {"Main", "ISP",   "OTP", "NTC", "Light",
                                                            "SW",   "Timer", "EOL", "CLO"};

constexpr int kIdentityEnd = 16;  // PowerID, UID, versions, temperature events
constexpr int kBuildTimeOffset = 116;

}  // namespace

QString TabCaption(Tab3w tab) { return QString::fromLatin1(kCaptions[static_cast<size_t>(tab)]); }

std::optional<Tab3w> TabFromCaption(const QString& caption)
{
    // Matching is exact and case-sensitive; an unknown caption gives nullopt.
    for (int i = 0; i < kTab3wCount; ++i)
        if (caption == QLatin1String(kCaptions[static_cast<size_t>(i)]))
            return static_cast<Tab3w>(i);
    return std::nullopt;
}

bool TabPresent(const DriverModel& model, Tab3w tab)
{
    // A model flag counts only when it equals 1; any other nonzero value hides the tab.
    switch (tab) {
    case Tab3w::Main:
        return true;
    case Tab3w::Isp:
        return model.IspEnable == 1;
    case Tab3w::Otp:
        return model.OtpEnable == 1;
    case Tab3w::Ntc:
        return model.ExNtcEnable == 1;
    case Tab3w::Light:
        return model.LightSensorEnable == 1;
    case Tab3w::Sw:
        return model.SwEnable == 1;
    case Tab3w::Timer:
        return model.TimerDimmingEnable == 1;
    case Tab3w::Eol:
        return model.EolEnable == 1;
    case Tab3w::Clo:
        return model.CloEnable == 1;
    }
    return false;
}

std::vector<Tab3w> PresentTabs(const DriverModel& model)
{
    std::vector<Tab3w> tabs;
    for (int i = 0; i < kTab3wCount; ++i)
        if (TabPresent(model, static_cast<Tab3w>(i)))
            tabs.push_back(static_cast<Tab3w>(i));
    return tabs;
}

DriverParamBlock LotRecordForDriver3w(const DriverParamBlock& record, const DriverParamBlock& driver)
{
    // The result starts as the record's bytes and takes the driver's first 16 bytes and its bytes
    // from offset 116 on, so only the settings in between come from the record.
    auto bytes = record.toBytes();
    const auto own = driver.toBytes();
    std::copy(own.begin(), own.begin() + kIdentityEnd, bytes.begin());
    std::copy(own.begin() + kBuildTimeOffset, own.end(), bytes.begin() + kBuildTimeOffset);
    return DriverParamBlock::fromBytes(bytes.data(), DriverParamBlock::kSize3w);
}

bool DriverHoldsConfig3w(const DriverParamBlock& record, const DriverParamBlock& driver)
{
    const auto a = record.toBytes();
    const auto b = driver.toBytes();
    // Only the bytes from kSettingsOffset up to the build time are compared, so differing identity
    // or build data still counts as holding the configuration.
    return std::equal(a.begin() + DriverParamBlock::kSettingsOffset, a.begin() + kBuildTimeOffset,
                      b.begin() + DriverParamBlock::kSettingsOffset);
}
