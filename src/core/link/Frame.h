#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The programmer frame inside a 65-byte report (offsets are report offsets):
//   0 report number (0), 1-2 FB FF, 3 sequence, 4 L, 5 command (reply: code | 0x80),
//   6 first parameter (reply: status), 7 .. L-2 parameters or results,
//   L-1 / L CRC-16/MODBUS of offsets 1 .. L-2, low byte first; the rest is 0.
// L counts the bytes from offset 1 through the last checksum byte (7 to 64).
namespace frame {

constexpr int kReportSize = 65;
constexpr int kMinLength = 7;
constexpr int kMaxLength = 64;
constexpr int kMaxBody = kMaxLength - kMinLength;  // bytes from offset 6 on
constexpr uint8_t kReplyBit = 0x80;

using Report = std::array<uint8_t, kReportSize>;

// A zeroed report holding FB FF sequence L code, the body from offset 6 on and
// the checksum; L = body size + 7. A body longer than kMaxBody is cut.
Report BuildFrame(uint8_t sequence, uint8_t code, std::span<const uint8_t> body);
// The checksum of a frame of length L over offsets 1 .. L-2 (L between 7 and 64).
uint16_t FrameChecksum(const uint8_t* report, int length);
bool ChecksumMatches(const uint8_t* report, int length);

// Little-endian fields.
void PutU16(uint8_t* at, uint16_t value);
void PutU32(uint8_t* at, uint32_t value);
uint16_t GetU16(const uint8_t* at);
uint32_t GetU32(const uint8_t* at);

// What a command expects of its reply, checked in this order: length byte,
// checksum, command echo, sequence echo, status, echoed request fields, count.
struct ReplyRule {
    enum class Length : uint8_t {
        Exact,      // offset 4 equals `length`
        Any,        // any L from 7 to 64
        ReadChunk,  // L equals the carried count (offset 8) + 10
    };
    enum class Count : uint8_t {
        None,
        AtMostRequested,  // offset 8 may not exceed `requested`
        AcceptedNotZero,  // offset 8 between 1 and `requested`
    };

    Length lengthKind = Length::Exact;
    uint8_t length = 0;
    bool checkStatus = true;
    uint8_t status = 1;
    uint8_t echoFirst = 0;  // inclusive range of offsets echoed from the request; none when 0
    uint8_t echoLast = 0;
    Count count = Count::None;
    uint8_t requested = 0;
};

enum class Verdict {
    Valid,
    BadLength,
    BadChecksum,
    BadCommand,
    BadSequence,
    BadStatus,
    BadEcho,
    BadCount,
};

// Judges one received report (byte 0 = report number) against the request it
// answers. Reads only inside the first `replySize` bytes and inside the frame.
Verdict JudgeReply(const uint8_t* reply, size_t replySize, const Report& request, const ReplyRule& rule);

const char* VerdictName(Verdict verdict);

}  // namespace frame
