// Feeds arbitrary bytes to the reply judging of every command and, when a reply
// passes, to the code that takes its results apart.
//
// Input: [selector] [variant] [sequence] [reply bytes...]
//   selector bits 0-3 pick the command, bit 7 asks for the reply's checksum to
//   be made right (over its own length byte) so the checks behind it are reached;
//   variant is the command's own parameter (chunk size, state, name length).
#include "core/link/Commands.h"
#include "core/link/Frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct Request {
    uint8_t code;
    cmd::Body body;
    frame::ReplyRule rule;
};

Request Pick(int which, uint8_t variant)
{
    static const uint8_t block[cmd::kChunkSize] = {};
    const auto n = static_cast<uint8_t>(variant % (cmd::kChunkSize + 1));
    const auto nBlock = static_cast<uint8_t>(variant % (cmd::kMaxImageBlock + 1));
    switch (which) {
    case 0:
        return {0x01, cmd::QueryFirmwareVersionBody(), cmd::QueryFirmwareVersionRule()};
    case 1:
        return {0x10, cmd::BeginBody(0, 0x1000u + variant), cmd::BeginRule()};
    case 2:
        return {0x11, cmd::ImageBlockBody(block, variant * 48u, nBlock), cmd::ImageBlockRule()};
    case 3:
        return {0x12, cmd::FinishBody(variant), cmd::FinishRule()};
    case 4:
        return {0x20, cmd::BeginBody(variant, 4096), cmd::BeginRule()};
    case 5:
        return {0x30, cmd::ChunkReadBody(0, variant, n), cmd::ChunkReadRule(n)};
    case 6:
        return {0x31, cmd::ChunkWriteBody(0, variant, block, n), cmd::ChunkWriteRule(n)};
    case 7:
        return {0x32, cmd::ChunkReadBody(2, variant, n), cmd::ChunkReadRule(n)};
    case 8:
        return {0x33, cmd::ChunkWriteBody(2, variant, block, n), cmd::ChunkWriteRule(n)};
    case 9:
        return {0x34, cmd::SetProgrammerStateBody(0x1234, variant), cmd::SetProgrammerStateRule(variant)};
    case 10:
        return {0x35, cmd::ImageDownloadBeginBody(1, 4096, variant, 2, 3), cmd::ImageDownloadBeginRule()};
    case 11:
        return {0x36, cmd::ImageBlockBody(block, variant, nBlock), cmd::ImageBlockRule()};
    case 12: {
        const cmd::Body body = cmd::ImageDownloadFinishBody(QByteArray(variant % 64, 'n'));
        return {0x37, body, cmd::ImageDownloadFinishRule(static_cast<uint8_t>(body.size + frame::kMinLength))};
    }
    default:
        return {0x38, cmd::QueryStoredImageBody(), cmd::QueryStoredImageRule()};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t selector = data[0];
    const Request request = Pick(selector & 0x0F, data[1]);
    const frame::Report sent = frame::BuildFrame(data[2], request.code, request.body.span());

    // The reply in a buffer of exactly its size, so a read past it is caught.
    const size_t replySize = std::min<size_t>(size - 3, frame::kReportSize);
    auto reply = std::make_unique<uint8_t[]>(std::max<size_t>(replySize, 1));
    if (replySize)
        std::memcpy(reply.get(), data + 3, replySize);
    if ((selector & 0x80) && replySize > 4) {
        const int length = reply[4];
        if (length >= frame::kMinLength && length <= frame::kMaxLength && static_cast<size_t>(length) < replySize)
            frame::PutU16(&reply[static_cast<size_t>(length) - 1], frame::FrameChecksum(reply.get(), length));
    }

    const frame::Verdict verdict = frame::JudgeReply(reply.get(), replySize, sent, request.rule);
    if (verdict != frame::Verdict::Valid)
        return 0;

    // A reply that passes is taken apart as the command would.
    frame::Report full{};
    std::memcpy(full.data(), reply.get(), replySize);
    switch (request.code) {
    case 0x01: {
        uint16_t firmware = 0, hardware = 0;
        ParseFirmwareVersion(full, firmware, hardware);
        break;
    }
    case 0x30:
    case 0x32: {
        uint8_t destination[cmd::kChunkSize];
        const uint8_t m = full[8];
        if (m > sent[8] || m > cmd::kChunkSize)
            __builtin_trap();  // the rule lets no longer chunk through
        std::memcpy(destination, &full[9], m);
        break;
    }
    case 0x31:
    case 0x33:
        if (full[8] == 0 || full[8] > sent[8])
            __builtin_trap();
        break;
    case 0x38: {
        const StoredImageInfo info = ParseStoredImage(full);
        if (info.name.size() > cmd::kMaxImageName)
            __builtin_trap();
        break;
    }
    default:
        break;
    }
    return 0;
}
