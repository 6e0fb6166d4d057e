/*
 * Checks incoming request reports and builds reply reports for the simulated programmer.
 * ParseRequest accepts only a well-formed report, BuildReply lays out a reply and seals it, and
 * Reseal recomputes the checksum after a frame has been altered.
 */
#include "core/sim/SimFrame.h"

#include "core/link/Crc16.h"

#include <algorithm>
#include <cstring>

namespace SimFrame {

std::optional<Request> ParseRequest(const uint8_t* data, size_t size)
{
    if (data == nullptr || size != kReportSize)
        return std::nullopt;
    if (data[0] != 0 || data[1] != 0xFB || data[2] != 0xFF)
        return std::nullopt;
    const uint8_t length = data[4];
    if (length < kMinLength || length > kMaxLength)
        return std::nullopt;
    // The checksum covers L - 2 bytes from offset 1 and sits little-endian at offsets L-1 and L;
    // for L = 14 it covers offsets 1..12 and is stored at 13..14. Since L is at most 64 it never
    // leaves the 65-byte report.
    const uint16_t crc = Crc16Modbus(data + 1, length - 2u);
    if (Le16(data + length - 1) != crc)
        return std::nullopt;
    Request request;
    request.sequence = data[3];
    request.length = length;
    request.command = data[5];
    std::copy(data, data + kReportSize, request.report.begin());
    return request;
}

Report BuildReply(uint8_t sequence, uint8_t command, const uint8_t* body, size_t bodySize)
{
    Report frame{};
    // Capping the body at 57 bytes keeps L at most 64.
    bodySize = std::min<size_t>(bodySize, kMaxLength - kMinLength);
    frame[1] = 0xFB;
    frame[2] = 0xFF;
    frame[3] = sequence;
    frame[4] = static_cast<uint8_t>(kMinLength + bodySize);
    frame[5] = static_cast<uint8_t>(command | 0x80);
    if (bodySize > 0)
        std::memcpy(frame.data() + 6, body, bodySize);
    Reseal(frame);
    return frame;
}

void Reseal(Report& frame)
{
    // Clamping keeps a damaged length byte from placing the checksum outside the report: L = 0 is
    // treated as 7, so the checksum goes to offsets 6..7.
    const uint8_t length = std::clamp<uint8_t>(frame[4], kMinLength, kMaxLength);
    PutLe16(frame.data() + length - 1, Crc16Modbus(frame.data() + 1, length - 2u));
}

}  // namespace SimFrame
