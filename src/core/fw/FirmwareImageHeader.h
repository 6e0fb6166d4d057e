#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The header a driver firmware image carries somewhere in its bytes: a 32-byte
// marker (ASCII "KORVANI-DRIVERNO" followed by a fixed binary tag) and, right
// after it, the model, version and optional build time of the firmware.
//
//   marker+0   16 bytes  "KORVANI-DRIVERNO"
//   marker+16  16 bytes  kFirmwareMarkerTag
//   marker+32  u8        1 = no build time follows
//   marker+33  u16 BE    PowerID
//   marker+35  u16 BE    firmware version (high byte major, low byte minor)
//   marker+37  u32 BE    build time, seconds since 1970-01-01 UTC
//
// The 41 bytes must lie inside the image even when no build time follows.
struct FirmwareImageHeader {
    static constexpr size_t kMarkerSize = 32;
    static constexpr size_t kSize = 41;
    // The largest driver firmware image the pages accept.
    static constexpr size_t kMaxImageSize = 14848;

    size_t offset = 0;  // where the marker starts in the image
    uint16_t powerId = 0;
    uint16_t version = 0;  // high byte major, low byte minor
    bool hasBuildTime = false;
    uint32_t buildTime = 0;  // 0 when the header has none
};

// The one copy of the marker every image and the tool share.
const std::array<uint8_t, FirmwareImageHeader::kMarkerSize>& FirmwareImageMarker();

// Searches the image from its start, at every byte position; the first marker
// whose whole header lies inside the image wins. nullopt when there is none.
std::optional<FirmwareImageHeader> FindFirmwareImageHeader(const uint8_t* data, size_t size);
inline std::optional<FirmwareImageHeader> FindFirmwareImageHeader(const std::vector<uint8_t>& image)
{
    return FindFirmwareImageHeader(image.data(), image.size());
}

// What a synthetic driver firmware image is made of (tests, the simulator and
// tools/make-driver-image).
struct DriverImageSpec {
    uint16_t powerId = 0;
    uint16_t version = 0x0100;
    std::optional<uint32_t> buildTime;  // nullopt writes the "no build time" flag
    size_t size = 8192;                 // total image size in bytes
    size_t headerOffset = 0x100;        // where the marker goes
};

// Builds an image: deterministic filler bytes standing for code, with the
// header at params.headerOffset. Returns an empty vector when the header does
// not fit inside params.size.
std::vector<uint8_t> BuildDriverFirmwareImage(const DriverImageSpec& params);
