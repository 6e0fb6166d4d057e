/*
 * Builds and checks programmer frames inside 65-byte HID reports. BuildFrame lays out the header,
 * the body and the CRC-16/MODBUS, which FrameChecksum and ChecksumMatches compute and compare over
 * offsets 1 to L-2. The Put/Get helpers read and write little-endian fields. JudgeReply checks a
 * received report against the request it answers. It checks the length byte first, so every later
 * read stays inside both the received bytes and the frame. It then checks the checksum, the
 * command and sequence echoes, the status, the echoed fields and the count. VerdictName gives the
 * log text for each verdict.
 */
#include "core/link/Frame.h"

#include "core/link/Crc16.h"

#include <algorithm>

namespace frame {

Report BuildFrame(uint8_t sequence, uint8_t code, std::span<const uint8_t> body)
{
    Report report{};
    // The body is cut to kMaxBody (57 bytes), so L never passes 64. For example, a 3-byte body
    // fills offsets 6 to 8 and gives L = 10, with the checksum at offsets 9 and 10.
    const size_t bodySize = std::min(body.size(), static_cast<size_t>(kMaxBody));
    const int length = static_cast<int>(bodySize) + kMinLength;
    report[1] = 0xFB;
    report[2] = 0xFF;
    report[3] = sequence;
    report[4] = static_cast<uint8_t>(length);
    report[5] = code;
    std::copy_n(body.begin(), bodySize, report.begin() + 6);
    // The checksum is computed only after the body is copied, because it covers offsets 1 to L-2.
    // Writing it at L-1 fills offsets L-1 and L; with L = 64, offset 64 is the last byte of the
    // report.
    PutU16(&report[static_cast<size_t>(length) - 1], FrameChecksum(report.data(), length));
    return report;
}

uint16_t FrameChecksum(const uint8_t* report, int length)
{
    // That is length - 2 bytes from offset 1, i.e. offsets 1 to L-2; for L = 7 it is the six bytes
    // at offsets 1 to 6.
    return Crc16Modbus(report + 1, static_cast<size_t>(length - 2));
}

bool ChecksumMatches(const uint8_t* report, int length)
{
    // The stored checksum is read low byte at L-1, high byte at L, so L must lie inside the
    // report; JudgeReply makes sure of that before calling.
    return FrameChecksum(report, length) == GetU16(report + length - 1);
}

void PutU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t GetU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16)
           | (static_cast<uint32_t>(at[3]) << 24);
}

Verdict JudgeReply(const uint8_t* reply, size_t replySize, const Report& request, const ReplyRule& rule)
{
    // Length byte first. Nothing past offset 4 is used before L is known to lie
    // inside the report that was actually received.
    if (!reply || replySize < static_cast<size_t>(kMinLength) + 1)
        return Verdict::BadLength;
    const int length = reply[4];
    // L must be below replySize so that offset L, the checksum's high byte, was actually received;
    // a full 65-byte report allows any L up to 64.
    if (length < kMinLength || length > kMaxLength || static_cast<size_t>(length) >= replySize)
        return Verdict::BadLength;
    switch (rule.lengthKind) {
    case ReplyRule::Length::Exact:
        if (length != rule.length)
            return Verdict::BadLength;
        break;
    case ReplyRule::Length::Any:
        break;
    case ReplyRule::Length::ReadChunk:
        // offset 8 lies inside the frame: L >= 10 whenever it equals count + 10
        if (replySize <= 8 || length != reply[8] + 10)
            return Verdict::BadLength;
        break;
    }

    if (!ChecksumMatches(reply, length))
        return Verdict::BadChecksum;
    // The reply's command byte is the request's code with the 0x80 bit set; for example, request
    // 0x30 expects 0xB0.
    if (reply[5] != static_cast<uint8_t>(request[5] | kReplyBit))
        return Verdict::BadCommand;
    if (reply[3] != request[3])
        return Verdict::BadSequence;
    // The status sits at offset 6; a default ReplyRule expects 1.
    if (rule.checkStatus && reply[6] != rule.status)
        return Verdict::BadStatus;
    if (rule.echoFirst != 0) {
        // Echoed fields must lie inside the reply's data, before its checksum.
        if (rule.echoLast > length - 2 || rule.echoLast >= kReportSize)
            return Verdict::BadEcho;
        // Each offset from echoFirst to echoLast must equal the request byte; echoFirst 7 with
        // echoLast 10 compares four bytes.
        for (int i = rule.echoFirst; i <= rule.echoLast; ++i)
            if (reply[i] != request[static_cast<size_t>(i)])
                return Verdict::BadEcho;
    }
    switch (rule.count) {
    case ReplyRule::Count::None:
        break;
    case ReplyRule::Count::AtMostRequested:
        // An L of at least 10 puts offset 8 at or before L-2, so the count is read from the data
        // and not from the checksum.
        if (length < 10 || reply[8] > rule.requested)
            return Verdict::BadCount;
        break;
    case ReplyRule::Count::AcceptedNotZero:
        if (length < 10 || reply[8] == 0 || reply[8] > rule.requested)
            return Verdict::BadCount;
        break;
    }
    return Verdict::Valid;
}

const char* VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Valid:
        return "valid";
    case Verdict::BadLength:
        return "wrong length";
    case Verdict::BadChecksum:
        return "wrong checksum";
    case Verdict::BadCommand:
        return "wrong command echo";
    case Verdict::BadSequence:
        return "wrong sequence number";
    case Verdict::BadStatus:
        return "wrong status";
    case Verdict::BadEcho:
        return "wrong echoed value";
    case Verdict::BadCount:
        return "wrong count";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

}  // namespace frame
