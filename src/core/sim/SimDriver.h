#pragma once

#include "core/sim/SimDefaults.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using SimUid = std::array<uint8_t, 8>;

// What a simulated driver is made of when it is plugged in.
struct SimDriverSpec {
    uint16_t powerId = SimDefaults::kDriverPowerId4Wire;
    SimUid uid{0x4B, 0x56, 0x53, 0x49, 0x4D, 0x00, 0x00, 0x01};
    uint16_t firmwareVersion = SimDefaults::kDriverFirmware;
    uint16_t hardwareVersion = SimDefaults::kDriverHardware;
    uint16_t temperatureEvents = 3;
    uint32_t onTimeSeconds = 1234u * 3600u;
    uint32_t startCounter = 57;
    uint32_t firmwareBuildTime = 0;  // 3-wire drivers only (offset 116)
    // Settings bytes from address 26 on, replacing the defaults (cut to the block).
    std::vector<uint8_t> settings;
    // Bytes put at an address last of all (any address, the identity
    // included), cut to the memory.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> patches;
};

// An LED driver as the programmer reaches it: a 42-byte (4-wire) or 120-byte
// (3-wire) parameter memory laid out like the parameter block. Bytes 0..25
// are the factory identity and cannot be written through a programmer.
class SimDriver {
public:
    static constexpr size_t kBlockSize4Wire = 42;
    static constexpr size_t kBlockSize3Wire = 120;
    static constexpr size_t kIdentitySize = 26;

    explicit SimDriver(const SimDriverSpec& params = {});

    // 3-wire models carry PowerIDs 1000..1099.
    static bool Is3WirePowerId(uint16_t powerId) { return powerId >= 1000 && powerId <= 1099; }
    static SimDriverSpec DefaultSpec4Wire();
    static SimDriverSpec DefaultSpec3Wire();

    const std::vector<uint8_t>& memory() const { return m_memory; }
    // Replaces the memory as a factory would (any size up to 256 bytes).
    void setMemory(std::vector<uint8_t> bytes);

    // Copies up to n bytes from address start; returns the count copied
    // (fewer at the end of the memory).
    size_t read(uint8_t start, size_t n, uint8_t* out) const;
    // Writes n bytes at address start; returns the count accepted: 0 when the
    // range touches the identity bytes, fewer than n at the end of the memory.
    size_t write(uint8_t start, const uint8_t* data, size_t n);

    uint16_t powerId() const;
    SimUid uid() const;
    uint16_t firmwareVersion() const;
    // What a completed firmware update leaves behind.
    void applyFirmware(uint16_t version, std::optional<uint32_t> buildTime);

private:
    std::vector<uint8_t> m_memory;
};

// "0123456789ABCDEF" <-> the 8 UID bytes (first byte first). Parsing accepts
// upper or lower case and nothing else.
std::string FormatSimUid(const SimUid& uid);
std::optional<SimUid> ParseSimUid(std::string_view hex);
