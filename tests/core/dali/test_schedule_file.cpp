/*
 * Tests the schedule-file helpers against a simulated gateway: the file-name check, padding, a
 * byte checksum, upload and read-back. Padding rounds the content up to a multiple of 4 and
 * refuses empty or oversized input. Upload sends the padded file in 128-byte chunks, then a
 * finishing request carrying the length and checksum, reporting (percent, outcome) as it goes.
 * Read-back reads length info, sets an offset, then reads the data. Injected faults fail each
 * stage in turn, and a bus without transport fails from the start.
 */
#include "core/dali/ScheduleFile.h"
#include "core/sim/SimDaliGateway.h"

#include <gtest/gtest.h>

namespace {

constexpr int kGw = 1;

QByteArray Content(int size)
{
    // Each byte is i × 13 + 5 truncated to a char, so chunks at different offsets carry different
    // bytes.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 13 + 5);
    return bytes;
}

struct Upload {
    std::vector<std::pair<int, int>> reports;
    int pauses = 0;
    // Each progress report is logged as (percent, outcome), and every pause must ask for 10 ms.
    int run(DaliGatewayBus& bus, const QByteArray& padded)
    {
        return UploadScheduleFile(
            bus, kGw, padded, [this](int percent, int outcome) { reports.emplace_back(percent, outcome); },
            [this](int ms) {
                EXPECT_EQ(ms, 10);
                ++pauses;
            });
    }
};

}  // namespace

TEST(ScheduleFile, NameAndPadding)
{
    // Only the exact, case-sensitive name GWCron.bin matches, with or without a directory.
    EXPECT_TRUE(IsScheduleFileName(QStringLiteral("/tmp/x/GWCron.bin")));
    EXPECT_TRUE(IsScheduleFileName(QStringLiteral("GWCron.bin")));
    EXPECT_FALSE(IsScheduleFileName(QStringLiteral("/tmp/gwcron.bin")));
    EXPECT_FALSE(IsScheduleFileName(QStringLiteral("/tmp/GWCron.bin.txt")));
    EXPECT_FALSE(IsScheduleFileName(QStringLiteral("/tmp/GWCron.txt")));

    const struct {
        int size;
        int padded;  // 0: refused
    } cases[] = {{0, 0}, {1, 4}, {4, 4}, {129, 132}, {4092, 4092}, {4093, 0}, {4095, 0}, {4096, 0}, {9000, 0}};
    for (const auto& c : cases) {
        const QByteArray content = Content(c.size);
        const auto padded = PadScheduleFile(content);
        EXPECT_EQ(padded ? padded->size() : 0, c.padded) << c.size;
        if (padded) {
            EXPECT_TRUE(padded->startsWith(content));
            EXPECT_EQ(padded->mid(c.size), QByteArray(c.padded - c.size, '\0'));
        }
    }
    // Bytes are summed and kept to a byte: 255 + 2 + 3 = 260, and 260 mod 256 = 4.
    EXPECT_EQ(ScheduleChecksum(QByteArray("\xff\x02\x03", 3)), 4);
}

TEST(ScheduleFile, UploadOf129BytesSendsChunksOf128And4)
{
    SimDaliGateway sim;
    sim.addGateway(kGw);
    const QByteArray padded = *PadScheduleFile(Content(129));
    Upload up;
    EXPECT_EQ(up.run(sim, padded), ScheduleFile::kSucceeded);
    // Progress counts only whole 128-byte chunks: 128 × 100 / 132 = 96. The short last chunk
    // repeats 96, then finishing reports 100 with outcome 1.
    EXPECT_EQ(up.reports, (std::vector<std::pair<int, int>>{{0, 0}, {96, 0}, {96, 0}, {100, 1}}));
    // One pause comes between the two chunks.
    EXPECT_EQ(up.pauses, 1);
    const auto calls = sim.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].args, (std::vector<int>{0, 128}));
    EXPECT_EQ(calls[1].args, (std::vector<int>{128, 4}));
    EXPECT_EQ(calls[2].operation, "FinishScheduleUpload");
    // The finishing request carries the padded length and its checksum.
    EXPECT_EQ(calls[2].args, (std::vector<int>{132, ScheduleChecksum(padded)}));
    EXPECT_EQ(sim.scheduleFile(kGw), padded);
}

TEST(ScheduleFile, UploadOf4092BytesSends31FullChunksAndOneOf124)
{
    SimDaliGateway sim;
    sim.addGateway(kGw);
    Upload up;
    EXPECT_EQ(up.run(sim, *PadScheduleFile(Content(4092))), ScheduleFile::kSucceeded);
    const auto calls = sim.calls();
    ASSERT_EQ(calls.size(), 33u);
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(calls[static_cast<size_t>(i)].args, (std::vector<int>{i * 128, 128}));
    // 31 × 128 = 3968, leaving 4092 − 3968 = 124 bytes.
    EXPECT_EQ(calls[31].args, (std::vector<int>{3968, 124}));
    // 34 reports: one at the start, one per chunk (32), and one at the finish.
    ASSERT_EQ(up.reports.size(), 34u);
    EXPECT_EQ(up.reports[1].first, 12800 / 4092);
    EXPECT_EQ(up.reports[32].first, 31 * 12800 / 4092);
    EXPECT_EQ(up.reports.back(), (std::pair<int, int>{100, 1}));
}

TEST(ScheduleFile, OnlyAnAnswerOf1CountsAsSuccess)
{
    SimDaliGateway sim;
    sim.addGateway(kGw);
    const QByteArray padded = *PadScheduleFile(Content(200));
    // The finishing request answers 2: not accepted.
    sim.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "FinishScheduleUpload", 2, 1});
    Upload up;
    EXPECT_EQ(up.run(sim, padded), ScheduleFile::kFailed);
    EXPECT_EQ(up.reports.back(), (std::pair<int, int>{0, 2}));

    // A failing chunk ends the upload at once: nothing more is sent.
    sim.clearCalls();
    sim.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "WriteScheduleChunk", 0, 1});
    Upload second;
    EXPECT_EQ(second.run(sim, padded), ScheduleFile::kFailed);
    EXPECT_EQ(sim.calls().size(), 1u);
    // A chunk answering 0 also ends with outcome 2, after the opening report and a single call,
    // with no pause.
    EXPECT_EQ(second.reports, (std::vector<std::pair<int, int>>{{0, 0}, {0, 2}}));
    EXPECT_EQ(second.pauses, 0);

    // Without a transport nothing is accepted.
    DaliGatewayBus none;
    Upload third;
    EXPECT_EQ(third.run(none, padded), ScheduleFile::kFailed);
    // Bytes that are no padded file are refused before anything is sent.
    sim.clearCalls();
    Upload fourth;
    // 4096 bytes is above the padded limit and 5 is not a multiple of 4, so both are refused
    // without any bus call.
    EXPECT_EQ(fourth.run(sim, QByteArray(4096, 'x')), ScheduleFile::kFailed);
    EXPECT_EQ(fourth.run(sim, QByteArray(5, 'x')), ScheduleFile::kFailed);
    EXPECT_TRUE(sim.calls().empty());
}

TEST(ScheduleFile, ReadBack)
{
    SimDaliGateway sim;
    sim.addGateway(kGw);
    const QByteArray file = *PadScheduleFile(Content(129));
    ASSERT_TRUE(sim.setScheduleFile(kGw, file));
    ScheduleReadBack r = ReadScheduleFile(sim, kGw);
    EXPECT_EQ(r.error, ScheduleReadBack::Error::None);
    EXPECT_TRUE(r.haveEntries);
    EXPECT_EQ(r.entries, 8);
    EXPECT_EQ(r.bytes, file);
    EXPECT_TRUE(r.errorText().isEmpty());

    // A length over the 4096-byte read buffer is refused: nothing is read.
    ASSERT_TRUE(sim.setScheduleFile(kGw, QByteArray(5000, 'x')));
    sim.clearCalls();
    r = ReadScheduleFile(sim, kGw);
    EXPECT_EQ(r.error, ScheduleReadBack::Error::Info);
    EXPECT_EQ(r.errorText(), QStringLiteral("Read CronFile Info Failure\r\n"));
    EXPECT_EQ(sim.callCount("ReadScheduleData"), 0);
    // Exactly 4096 bytes still reads back, although padding refuses that size for upload.
    ASSERT_TRUE(sim.setScheduleFile(kGw, QByteArray(4096, 'y')));
    EXPECT_EQ(ReadScheduleFile(sim, kGw).bytes, QByteArray(4096, 'y'));

    sim.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "SetScheduleReadOffset", 0, 1});
    r = ReadScheduleFile(sim, kGw);
    EXPECT_EQ(r.error, ScheduleReadBack::Error::Offset);
    // The info read succeeded before the offset step failed, so the entry count is still set.
    EXPECT_TRUE(r.haveEntries);
    EXPECT_EQ(r.errorText(), QStringLiteral("Set CronFile OFFSET Failure\r\n"));
    sim.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "ReadScheduleData", 0, 1});
    r = ReadScheduleFile(sim, kGw);
    EXPECT_EQ(r.error, ScheduleReadBack::Error::Data);
    EXPECT_EQ(r.errorText(), QStringLiteral("Read CronFile Failure\r\n"));
    // A failed data read leaves no bytes.
    EXPECT_TRUE(r.bytes.isEmpty());

    DaliGatewayBus none;
    r = ReadScheduleFile(none, kGw);
    EXPECT_EQ(r.error, ScheduleReadBack::Error::Info);
    // Without a transport the info read fails and no entry count is known.
    EXPECT_FALSE(r.haveEntries);
}
