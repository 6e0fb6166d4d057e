/*
 * Builds the memory of a simulated LED driver and serves byte reads and writes on it. The
 * constructor lays out identity fields at fixed offsets, fills the factory settings, lays the
 * spec's settings bytes over them from address 26 and applies the spec's patches last, so each
 * later step wins over the earlier ones. Reads and writes are clipped to the memory's size, and a
 * write is refused when it starts inside the identity bytes. The free functions turn an 8-byte UID
 * into 16 hex digits and back.
 */
#include "core/sim/SimDriver.h"

#include "core/sim/SimFrame.h"

#include <algorithm>
#include <cstdio>

namespace {

// Writes only when both bytes fit, so on the 42-byte 4-wire memory a field at 40 lands (40 + 2 =
// 42) and one at 42 is dropped without notice.
void Put16(std::vector<uint8_t>& m, size_t at, uint16_t v)
{
    if (at + 2 <= m.size())
        SimFrame::PutLe16(m.data() + at, v);
}

// Same fit rule for four bytes: offset 116 needs at least 120 bytes of memory.
void Put32(std::vector<uint8_t>& m, size_t at, uint32_t v)
{
    if (at + 4 <= m.size())
        SimFrame::PutLe32(m.data() + at, v);
}

// Settings a driver leaves the factory with: 700 mA, linear dim-to-off profile,
// 8.50 V / 1.20 V dimmer thresholds, 1.0 % minimum output (what the linear
// profiles of the shipped models ask for).
void FillDefaultSettings(std::vector<uint8_t>& m)
{
    Put16(m, 26, 0);                // CurveSel
    Put16(m, 28, 850);              // MaxDimmerThreshold
    Put16(m, 30, 120);              // MinDimmerThreshold
    // Bit 0 is the dim-to-off flag and the bits above it hold the minimum output: (10 << 1) | 1 =
    // 21.
    Put16(m, 32, (10u << 1) | 1u);  // DimField: 1.0 %, dim to off
    Put16(m, 34, 70);               // DriverOnThreshold
    Put16(m, 36, 50);               // DriverOffThreshold
    Put16(m, 38, 700);              // OutputCurrent[0]
    Put16(m, 40, 700);              // OutputCurrent[1]
    // The fields below are partly set by direct indexing up to offset 107, so the 42-byte 4-wire
    // memory must stop here to stay in range.
    if (m.size() < SimDriver::kBlockSize3Wire)
        return;
    Put16(m, 42, 0x01);   // ExFunCtrl: over-temperature derating
    m[44] = 145;          // OTP_StartDerate (85 C + 60)
    m[45] = 165;          // OTP_EndDerate (105 C + 60)
    m[46] = 50;           // OTP_Reductionlevel
    m[47] = 1;            // OTP_AutoRecovery
    Put16(m, 48, 4700);   // NTC_StartDerateRes
    Put16(m, 50, 2200);   // NTC_EndDerateRes
    Put16(m, 52, 1500);   // NTC_ShutDownRes
    m[54] = 50;           // NTC_Reductionlevel
    m[55] = 0x01;         // NTC_NTCExInfo
    Put16(m, 56, 3950);   // NTC_NTCSensorBeta
    Put16(m, 58, 10000);  // NTC_NTCSensorR25
    Put16(m, 60, 50);     // LS_ShutdownLevel
    Put16(m, 62, 100);    // LS_StartupLevel
    m[64] = 10;           // LS_HysteresisTime
    const uint16_t sw[5] = {100, 80, 60, 40, 20};
    for (size_t i = 0; i < 5; ++i)
        Put16(m, 66 + 2 * i, sw[i]);
    m[76] = 0;        // TimerDim_DimMode
    m[77] = 12;       // TimerDim_AverageOnTime
    Put16(m, 78, 0);  // TimerDim_MidnightOffset
    const uint8_t levels[6] = {100, 80, 60, 50, 80, 100};
    for (size_t i = 0; i < 6; ++i)
        m[80 + i] = levels[i];
    for (size_t i = 0; i < 5; ++i) {
        Put16(m, 86 + 2 * i, 120);  // TimerDim_SegHoldTime
        Put16(m, 96 + 2 * i, 5);    // TimerDim_SegFadeTime
    }
    m[106] = 0;            // TimerDim_AverageOnTimeEnable
    m[107] = 80;           // CLO_Startintensity
    Put32(m, 108, 50000);  // CLO_ExpectedLEDlife
    Put32(m, 112, 0);      // CLO_LEDburningTime
}

}  // namespace

// Order matters: settings overwrite the defaults and the build time, and patches overwrite
// everything, the identity included.
SimDriver::SimDriver(const SimDriverSpec& params)
    : m_memory(Is3WirePowerId(params.powerId) ? kBlockSize3Wire : kBlockSize4Wire, 0)
{
    Put16(m_memory, 0, params.powerId);
    // The UID fills offsets 2..9, which every memory of 42 or 120 bytes holds.
    std::copy(params.uid.begin(), params.uid.end(), m_memory.begin() + 2);
    Put16(m_memory, 10, params.firmwareVersion);
    Put16(m_memory, 12, params.hardwareVersion);
    Put16(m_memory, 14, params.temperatureEvents);
    Put32(m_memory, 16, params.onTimeSeconds);
    Put32(m_memory, 20, params.startCounter);
    FillDefaultSettings(m_memory);
    // Lands only on a 120-byte memory; on 42 bytes Put32 drops it.
    Put32(m_memory, 116, params.firmwareBuildTime);
    // Room is 16 bytes on a 4-wire memory and 94 on a 3-wire one, so a 20-byte settings vector
    // keeps its first 16 bytes there, and 3-wire settings of 94 bytes also replace the build time
    // at 116.
    const size_t room = m_memory.size() - kIdentitySize;
    std::copy_n(params.settings.begin(), std::min(room, params.settings.size()), m_memory.begin() + kIdentitySize);
    // Each byte is checked on its own, so a patch that runs past the end is cut there and one
    // starting past the end changes nothing.
    for (const auto& [address, bytes] : params.patches)
        for (size_t i = 0; i < bytes.size() && address + i < m_memory.size(); ++i)
            m_memory[address + i] = bytes[i];
}

// The member initializers of SimDriverSpec already describe the default 4-wire driver.
SimDriverSpec SimDriver::DefaultSpec4Wire() { return SimDriverSpec{}; }

// Only PowerID, UID and build time differ from the 4-wire spec; the counters and versions are
// shared.
SimDriverSpec SimDriver::DefaultSpec3Wire()
{
    SimDriverSpec params;
    params.powerId = SimDefaults::kDriverPowerId3Wire;
    params.uid = {0x4B, 0x56, 0x53, 0x49, 0x4D, 0x03, 0x00, 0x01};
    params.firmwareBuildTime = 1735689600;  // 2025-01-01 00:00:00 UTC
    return params;
}

void SimDriver::setMemory(std::vector<uint8_t> bytes)
{
    // A uint8_t start address reaches at most 255, so 256 bytes cover every address. Shorter
    // memories, even empty ones, are kept as given; the accessors below answer 0 or a zeroed UID
    // for them.
    if (bytes.size() > 256)
        bytes.resize(256);
    m_memory = std::move(bytes);
}

size_t SimDriver::read(uint8_t start, size_t n, uint8_t* out) const
{
    if (start >= m_memory.size())
        return 0;
    // Clipped at the end: on a 42-byte memory, start 40 with n 8 copies 2 bytes.
    const size_t m = std::min(n, m_memory.size() - start);
    std::copy_n(m_memory.begin() + start, m, out);
    return m;
}

size_t SimDriver::write(uint8_t start, const uint8_t* data, size_t n)
{
    // Only the start is checked; any range starting at 26 or later lies wholly outside the
    // identity. Example: start 30, n 20 on 42 bytes accepts 12.
    if (start < kIdentitySize || start >= m_memory.size())
        return 0;
    const size_t m = std::min(n, m_memory.size() - start);
    std::copy_n(data, m, m_memory.begin() + start);
    return m;
}

uint16_t SimDriver::powerId() const { return m_memory.size() >= 2 ? SimFrame::Le16(m_memory.data()) : 0; }

SimUid SimDriver::uid() const
{
    SimUid uid{};
    if (m_memory.size() >= 10)
        std::copy_n(m_memory.begin() + 2, 8, uid.begin());
    return uid;
}

uint16_t SimDriver::firmwareVersion() const { return m_memory.size() >= 12 ? SimFrame::Le16(m_memory.data() + 10) : 0; }

// The version needs at least 12 bytes; the build time is taken only by a memory of 3-wire size and
// is otherwise ignored.
void SimDriver::applyFirmware(uint16_t version, std::optional<uint32_t> buildTime)
{
    Put16(m_memory, 10, version);
    if (buildTime && m_memory.size() >= kBlockSize3Wire)
        Put32(m_memory, 116, *buildTime);
}

std::string FormatSimUid(const SimUid& uid)
{
    std::string text;
    // Two hex digits plus the terminating null.
    char buf[3];
    for (uint8_t b : uid) {
        // Upper case and zero-padded: byte 0x0A becomes "0A".
        std::snprintf(buf, sizeof buf, "%02X", b);
        text += buf;
    }
    return text;
}

std::optional<SimUid> ParseSimUid(std::string_view hex)
{
    // Exactly two digits per byte; no separators or prefix are accepted.
    if (hex.size() != 16)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    SimUid uid{};
    for (size_t i = 0; i < 8; ++i) {
        const int hi = nibble(hex[2 * i]);
        const int lo = nibble(hex[2 * i + 1]);
        // Any character outside 0-9, A-F and a-f rejects the whole string.
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // The first digit of each pair is the high nibble: "a5" gives 0xA5.
        uid[i] = static_cast<uint8_t>((hi << 4) | lo);
    }
    return uid;
}
