/*
 * Tests the frame layer without a link: BuildFrame's requests are checked byte by byte, ReplyTo
 * builds replies that JudgeReply checks against their request and a per-command rule, and
 * ParseStoredImage and ReportQueue are checked on their own. JudgeReply names the first check that
 * fails, so each case changes one field, and Edited recomputes the checksum unless asked not to,
 * so only the intended change shows.
 */
#include "core/link/Commands.h"
#include "core/link/Crc16.h"
#include "core/link/Frame.h"
#include "core/link/ReportQueue.h"
#include "support/FakeHidBackend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using frame::BuildFrame;
using frame::JudgeReply;
using frame::ReplyRule;
using frame::Report;
using frame::Verdict;

TEST(Frame, ChecksumCheckValueAndStoredQueryFrame)
{
    const char* text = "123456789";
    // The standard CRC-16/MODBUS check: the nine ASCII digits must give 0x4B37.
    EXPECT_EQ(Crc16Modbus(reinterpret_cast<const uint8_t*>(text), 9), 0x4B37);

    const Report request = BuildFrame(0, 0x38, cmd::QueryStoredImageBody().span());
    // Report ID 0, header FB FF, sequence 0, L = 7, command 0x38 and the checksum at bytes 6..7;
    // every byte after the frame must be zero.
    const uint8_t expected[] = {0x00, 0xFB, 0xFF, 0x00, 0x07, 0x38, 0xF2, 0x22};
    EXPECT_EQ(std::memcmp(request.data(), expected, sizeof expected), 0);
    for (size_t i = sizeof expected; i < request.size(); ++i)
        EXPECT_EQ(request[i], 0) << "offset " << i;
}

TEST(Frame, RequestLayoutsAndLengths)
{
    const uint8_t block[48] = {1, 2, 3};
    struct Case {
        const char* name;
        cmd::Body body;
        int length;
    } cases[] = {
        {"query firmware", cmd::QueryFirmwareVersionBody(), 14},
        {"begin", cmd::BeginBody(7, 0x01020304), 14},
        {"block of 48", cmd::ImageBlockBody(block, 96, 48), 62},
        {"block of 40", cmd::ImageBlockBody(block, 960, 40), 54},
        {"finish", cmd::FinishBody(0xBEEF), 10},
        {"chunk read", cmd::ChunkReadBody(2, 54, 54), 10},
        {"chunk write", cmd::ChunkWriteBody(0, 26, block, 16), 26},
        {"state", cmd::SetProgrammerStateBody(0x1234, 1), 10},
        {"image begin", cmd::ImageDownloadBeginBody(1, 2, 3, 4, 5), 22},
        {"image finish", cmd::ImageDownloadFinishBody("abc"), 12},
        {"stored image", cmd::QueryStoredImageBody(), 7},
    };
    for (const Case& c : cases) {
        const Report r = BuildFrame(9, 0x30, c.body.span());
        // L is 7 plus the body size: the empty stored-image body gives 7, the three-byte chunk
        // read gives 10, and a chunk write of 3 leading bytes plus 16 data bytes gives 26.
        EXPECT_EQ(r[4], c.length) << c.name;
        EXPECT_TRUE(frame::ChecksumMatches(r.data(), c.length)) << c.name;
    }

    // The begin body opens with a zero byte, then little-endian fields: 0x0A0B becomes 0B 0A and
    // 0x01020304 becomes 04 03 02 01.
    const Report begin = BuildFrame(1, 0x20, cmd::BeginBody(0x0A0B, 0x01020304).span());
    EXPECT_EQ(std::vector<uint8_t>(begin.begin() + 6, begin.begin() + 13),
              (std::vector<uint8_t>{0, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01}));
    const Report chunk = BuildFrame(1, 0x32, cmd::ChunkReadBody(2, 108, 12).span());
    EXPECT_EQ(std::vector<uint8_t>(chunk.begin() + 6, chunk.begin() + 9), (std::vector<uint8_t>{2, 108, 12}));
    const Report image =
        BuildFrame(1, 0x35, cmd::ImageDownloadBeginBody(0x0102, 0x03040506, 0x0708090A, 0x0B0C, 0x0D0E).span());
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 6, image.begin() + 21),
              (std::vector<uint8_t>{0, 2, 1, 6, 5, 4, 3, 0x0A, 9, 8, 7, 0x0C, 0x0B, 0x0E, 0x0D}));
}

namespace {

// A reply to `request` with its checksum recomputed after `edit`.
Report Edited(const Report& request, uint8_t status, std::vector<uint8_t> results,
              const std::function<void(Report&)>& edit, bool fixChecksum = true)
{
    Report r = ReplyTo(request.data(), status, results);
    edit(r);
    const int length = r[4];
    // Outside 7..64 the checksum would not fit inside the report, so an edited length byte keeps
    // its old checksum.
    if (fixChecksum && length >= 7 && length <= 64)
        frame::PutU16(&r[static_cast<size_t>(length) - 1], frame::FrameChecksum(r.data(), length));
    return r;
}

}  // namespace

TEST(Frame, JudgeReplyChecksInOrder)
{
    const Report begin = BuildFrame(5, 0x20, cmd::BeginBody(0, 1000).span());
    // A valid begin reply echoes request bytes 7..12, the six bytes after the leading zero; status
    // 1 and six results give L = 14.
    const std::vector<uint8_t> echo(begin.begin() + 7, begin.begin() + 13);
    const auto none = [](Report&) {};
    struct Case {
        const char* name;
        Report reply;
        Verdict expected;
    } cases[] = {
        {"valid", Edited(begin, 1, echo, none), Verdict::Valid},
        {"status 0", Edited(begin, 0, echo, none), Verdict::BadStatus},
        {"length 13", Edited(begin, 1, {echo.begin(), echo.end() - 1}, none), Verdict::BadLength},
        {"length 6", Edited(begin, 1, echo, [](Report& r) { r[4] = 6; }), Verdict::BadLength},
        {"length 65", Edited(begin, 1, echo, [](Report& r) { r[4] = 65; }), Verdict::BadLength},
        {"length 255", Edited(begin, 1, echo, [](Report& r) { r[4] = 255; }), Verdict::BadLength},
        {"checksum",
         Edited(
             begin, 1, echo, [](Report& r) { r[13] ^= 1; }, false),
         Verdict::BadChecksum},
        {"command without reply bit", Edited(begin, 1, echo, [](Report& r) { r[5] = 0x20; }), Verdict::BadCommand},
        {"other command", Edited(begin, 1, echo, [](Report& r) { r[5] = 0xA1; }), Verdict::BadCommand},
        {"stale sequence", Edited(begin, 1, echo, [](Report& r) { r[3] = 4; }), Verdict::BadSequence},
        {"echoed length differs", Edited(begin, 1, echo, [](Report& r) { r[12] = 9; }), Verdict::BadEcho},
        // the order matters: a wrong status is reported before a wrong echo
        {"status and echo", Edited(begin, 2, echo, [](Report& r) { r[9] = 0; }), Verdict::BadStatus},
        // FB FF are not checked
        {"header bytes",
         Edited(begin, 1, echo,
                [](Report& r) {
                    r[1] = 0;
                    r[2] = 0;
                }),
         Verdict::Valid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeReply(c.reply.data(), c.reply.size(), begin, cmd::BeginRule()), c.expected) << c.name;

    // A reply shorter than its own length byte claims is refused without reading past it.
    const Report valid = Edited(begin, 1, echo, none);
    // L = 14 means bytes 0..14 must be present, 15 in all; 14 is one short, and 3 cannot even hold
    // the length byte.
    EXPECT_EQ(JudgeReply(valid.data(), 14, begin, cmd::BeginRule()), Verdict::BadLength);
    EXPECT_EQ(JudgeReply(valid.data(), 15, begin, cmd::BeginRule()), Verdict::Valid);
    EXPECT_EQ(JudgeReply(valid.data(), 3, begin, cmd::BeginRule()), Verdict::BadLength);
}

TEST(Frame, CountRulesOfChunkedTransfers)
{
    const Report read = BuildFrame(0, 0x30, cmd::ChunkReadBody(0, 0, 42).span());
    const auto readReply = [&](uint8_t m) {
        std::vector<uint8_t> r{0, m};
        r.resize(2 + m, 0xAA);
        return ReplyTo(read.data(), 1, r);
    };
    // ChunkReadRule(42) accepts a carried count from 0 up to 42; 43 is refused as BadCount.
    EXPECT_EQ(JudgeReply(readReply(42).data(), 65, read, cmd::ChunkReadRule(42)), Verdict::Valid);
    EXPECT_EQ(JudgeReply(readReply(10).data(), 65, read, cmd::ChunkReadRule(42)), Verdict::Valid);
    EXPECT_EQ(JudgeReply(readReply(0).data(), 65, read, cmd::ChunkReadRule(42)), Verdict::Valid);
    EXPECT_EQ(JudgeReply(readReply(43).data(), 65, read, cmd::ChunkReadRule(42)), Verdict::BadCount);
    // L must be the carried count + 10
    Report wrong = readReply(42);
    // L stays 52 from the 42-byte reply while 41 + 10 is 51, so the length check fails.
    wrong[8] = 41;
    EXPECT_EQ(JudgeReply(wrong.data(), 65, read, cmd::ChunkReadRule(42)), Verdict::BadLength);

    // The request's own bytes serve as 16 arbitrary data bytes.
    const Report write = BuildFrame(0, 0x31, cmd::ChunkWriteBody(0, 26, read.data(), 16).span());
    // A write reply echoes the address and the accepted count, which must lie in 1..16 for a
    // 16-byte chunk.
    EXPECT_EQ(JudgeReply(ReplyTo(write.data(), 1, {26, 16}).data(), 65, write, cmd::ChunkWriteRule(16)),
              Verdict::Valid);
    EXPECT_EQ(JudgeReply(ReplyTo(write.data(), 1, {26, 0}).data(), 65, write, cmd::ChunkWriteRule(16)),
              Verdict::BadCount);
    EXPECT_EQ(JudgeReply(ReplyTo(write.data(), 1, {26, 17}).data(), 65, write, cmd::ChunkWriteRule(16)),
              Verdict::BadCount);
}

TEST(Frame, SetProgrammerStateAcceptsAnyLengthAndWantsTheStateEchoed)
{
    const Report request = BuildFrame(3, 0x34, cmd::SetProgrammerStateBody(0x55AA, 2).span());
    // With no results, and with 56 result bytes, the reply is valid as long as its status equals
    // the requested state 2; status 1 is refused.
    EXPECT_EQ(JudgeReply(ReplyTo(request.data(), 2).data(), 65, request, cmd::SetProgrammerStateRule(2)),
              Verdict::Valid);
    EXPECT_EQ(JudgeReply(ReplyTo(request.data(), 2, std::vector<uint8_t>(56, 7)).data(), 65, request,
                         cmd::SetProgrammerStateRule(2)),
              Verdict::Valid);
    EXPECT_EQ(JudgeReply(ReplyTo(request.data(), 1).data(), 65, request, cmd::SetProgrammerStateRule(2)),
              Verdict::BadStatus);
}

TEST(Frame, StoredImageNameIsCutToItsField)
{
    const Report request = BuildFrame(0, 0x38, cmd::QueryStoredImageBody().span());
    // 56 result bytes give L = 64, the largest frame. The name starts at result 9, leaving room
    // for 56 - 9 = 47 bytes, so the claimed 200 is cut to 47.
    std::vector<uint8_t> results(56, 'x');
    results[0] = 0x34;
    results[1] = 0x12;
    results[6] = 0x03;
    results[7] = 0x02;
    results[8] = 200;  // claims more than the frame can hold
    // The status 0x02 becomes the flags, results 0..1 give model 0x1234, and results 6..7 give
    // version 0x0203.
    const Report reply = ReplyTo(request.data(), 0x02, results);
    ASSERT_EQ(JudgeReply(reply.data(), 65, request, cmd::QueryStoredImageRule()), Verdict::Valid);
    const StoredImageInfo info = ParseStoredImage(reply);
    EXPECT_EQ(info.flags, 0x02);
    EXPECT_EQ(info.model, 0x1234);
    EXPECT_EQ(info.version, 0x0203);
    EXPECT_EQ(info.name, QString(47, QLatin1Char('x')));
}

TEST(ReportQueue, RingResults)
{
    ReportQueue missing;
    ReportRecord r;
    // A queue that was never initialised refuses both Push and Pop with Missing.
    EXPECT_EQ(missing.Push(r), ReportQueue::Missing);
    EXPECT_EQ(missing.Pop(r), ReportQueue::Missing);

    ReportQueue q;
    ASSERT_EQ(q.Init(), ReportQueue::Done);
    EXPECT_EQ(q.Pop(r), ReportQueue::Empty);
    // Wrap the ring a few times, then fill it.
    for (int i = 0; i < 600; ++i) {
        r.length = static_cast<uint32_t>(i);
        ASSERT_EQ(q.Push(r), ReportQueue::Done);
        ReportRecord out;
        ASSERT_EQ(q.Pop(out), ReportQueue::Done);
        ASSERT_EQ(out.length, static_cast<uint32_t>(i));
    }
    // After the wraps, kCapacity pushes fill the ring exactly; one more is refused with Full and
    // the count stays at kCapacity.
    for (int i = 0; i < ReportQueue::kCapacity; ++i) {
        r.length = static_cast<uint32_t>(1000 + i);
        ASSERT_EQ(q.Push(r), ReportQueue::Done);
    }
    r.length = 9999;
    EXPECT_EQ(q.Push(r), ReportQueue::Full);
    EXPECT_EQ(q.Count(), ReportQueue::kCapacity);
    ReportRecord out;
    ASSERT_EQ(q.Pop(out), ReportQueue::Done);
    EXPECT_EQ(out.length, 1000u);  // oldest first; the dropped record is gone
    // Reset empties the queue without popping, so the next Pop reports Empty.
    q.Reset();
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.Pop(out), ReportQueue::Empty);
}
