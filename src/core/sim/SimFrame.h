#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The programmer's side of the frame protocol: how a device judges a request
// report and builds its reply. Offsets are report offsets (byte 0 is the
// report number); L is the frame length from offset 1 through the last
// checksum byte.
namespace SimFrame {

inline constexpr size_t kReportSize = 65;
inline constexpr uint8_t kMinLength = 7;
inline constexpr uint8_t kMaxLength = 64;

using Report = std::array<uint8_t, kReportSize>;

struct Request {
    uint8_t sequence = 0;
    uint8_t length = 0;  // L
    uint8_t command = 0;
    Report report{};  // the whole request, zero-padded
};

// Judges an output report as a device does: exactly 65 bytes, report number 0,
// start bytes FB FF, L within 7..64, checksum over offsets 1..L-2. nullopt
// means the device ignores the report (no reply at all).
std::optional<Request> ParseRequest(const uint8_t* data, size_t size);

// Builds a reply frame: FB FF, the request's sequence, L, code | 0x80, then
// `body` from offset 6 (status first), then the checksum. L = 7 + bodySize;
// bodySize must be at most 57.
Report BuildReply(uint8_t sequence, uint8_t command, const uint8_t* body, size_t bodySize);

// Recomputes the checksum of a frame whose L is at offset 4 (after a change).
void Reseal(Report& frame);

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
           | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace SimFrame
