/*
 * Exercises the command layer over a live link: each test drives the Commands, Transaction and
 * FirmwareTransfer functions against the fixture's fake programmer, then checks the raw reports
 * the device recorded. Tests swap the responder to send stale, malformed, partial or missing
 * replies, and check the family result codes, the sequence counter, chunk sizes and addresses, and
 * where a firmware transfer stops. Answer first builds a correct reply and then edits it,
 * recomputing the checksum, so only the intended wrong field reaches the link.
 */
#include "LinkTestFixture.h"

#include "core/link/Commands.h"
#include "core/link/FirmwareTransfer.h"
#include "core/link/Transaction.h"

#include <atomic>
#include <numeric>

namespace {

using Bytes = FakeHidBackend::Bytes;

// The programmer's healthy answer to a request, with `edit` applied (checksum kept right).
Bytes Answer(FakeProgrammer& programmer, const Bytes& request, const std::function<void(frame::Report&)>& edit = {})
{
    // Starting from the fake programmer's own reply means an edit changes one field of an
    // otherwise valid frame.
    frame::Report reply = *programmer.answer(request.data(), request.size());
    if (edit) {
        edit(reply);
        // Byte 4 is the frame length L, and the two checksum bytes sit at L-1 and L. Lengths
        // outside 7..64 keep their old checksum, which lets a test send an out-of-range length
        // byte such as 65.
        const int length = reply[4];
        if (length >= 7 && length <= 64)
            frame::PutU16(&reply[static_cast<size_t>(length) - 1], frame::FrameChecksum(reply.data(), length));
    }
    return ToBytes(reply);
}

}  // namespace

TEST_F(LinkTest, SequenceWrapsAndTheReplyWithZeroIsAccepted)
{
    uint16_t fw = 0, hw = 0;
    // 256 queries use each sequence value 0..255 once, so the counter is back at 0 and the 257th
    // request carries 0, whose reply must still be accepted.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(QueryFirmwareVersion(link, fw, hw)) << i;
    EXPECT_EQ(link.NextSequence(), 0);
    EXPECT_TRUE(QueryFirmwareVersion(link, fw, hw));
    const auto writes = device->writes();
    ASSERT_EQ(writes.size(), 257u);
    EXPECT_EQ(writes[255][3], 255);
    EXPECT_EQ(writes[256][3], 0);
}

TEST_F(LinkTest, FirstReplyIsJudgedAndFailuresGiveTheFamilyCodes)
{
    // Each kind changes one thing in an otherwise correct reply: Stale lowers the sequence byte by
    // one, StatusZero clears status byte 6, LengthByte65 writes an impossible length, and
    // BadChecksum spoils the checksum.
    enum Reply { Good, Stale, StatusZero, LengthByte65, BadChecksum };
    struct Case {
        const char* name;
        std::vector<Reply> replies;  // what the programmer sends back, in order
        int dataResult;              // DriverFirmwareFinish
        bool deviceResult;           // IapFinish
    } cases[] = {
        {"healthy", {Good}, kDataOk, true},
        {"stale sequence", {Stale}, kDataNoValidReply, false},
        {"status 0", {StatusZero}, kDataNoValidReply, false},
        {"length byte 65", {LengthByte65}, kDataNoValidReply, false},
        {"bad checksum", {BadChecksum}, kDataNoValidReply, false},
        {"bad then good", {Stale, Good}, kDataNoValidReply, false},
        {"good then bad", {Good, Stale}, kDataOk, true},
        {"no reply", {}, kDataNoValidReply, false},
    };
    // Only the first reply counts: in "bad then good" the late good reply cannot rescue the call,
    // and in "good then bad" the extra bad reply is ignored.
    for (const Case& c : cases) {
        respond([&](const Bytes& q) {
            std::vector<Bytes> out;
            for (Reply kind : c.replies) {
                Bytes reply = Answer(programmer, q, [kind](frame::Report& r) {
                    if (kind == Stale)
                        r[3] = static_cast<uint8_t>(r[3] - 1);
                    else if (kind == StatusZero)
                        r[6] = 0;
                    else if (kind == LengthByte65)
                        r[4] = 65;
                });
                if (kind == BadChecksum)
                    reply[reply[4]] ^= 0xFF;
                out.push_back(reply);
            }
            return out;
        });
        // Each call waits until every reply of the previous one has been read, so a
        // late reply cannot be mistaken for the next request's.
        const auto settle = [&] {
            // The log queue receives the request plus each reply, so for {Stale, Good} it must
            // reach 3 before the next call starts.
            const int expected = 1 + static_cast<int>(c.replies.size());
            EXPECT_TRUE(WaitUntil([&] { return link.LogQueue().Count() == expected; })) << c.name;
            link.LogQueue().Reset();
        };
        // Starts each case with an empty log queue, so the count in settle covers only this case's
        // traffic.
        link.LogQueue().Reset();
        EXPECT_EQ(DriverFirmwareFinish(link, 0x1234), c.dataResult) << c.name;
        settle();
        EXPECT_EQ(IapFinish(link, 0x1234), c.deviceResult) << c.name;
        settle();
    }

    // A report shorter than 65 bytes never reaches the reply queue.
    respond([](const Bytes&) { return std::vector<Bytes>{Bytes(64, 0)}; });
    EXPECT_EQ(DriverFirmwareFinish(link, 0), kDataNoValidReply);
}

TEST_F(LinkTest, BusySemaphoreOrFailedWriteCannotStart)
{
    // held tells the test thread that the other thread owns the command semaphore; release lets
    // that thread give it back.
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        ASSERT_TRUE(link.AcquireCommand(1000));
        held = true;
        WaitUntil([&] { return release.load(); });
        link.ReleaseCommand();
    });
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
    // Sampled while the semaphore is held elsewhere: a command that cannot start must neither use
    // up a sequence number nor write anything.
    const uint8_t sequence = link.NextSequence();
    uint8_t block[42];
    uint8_t count = 42;
    EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataCouldNotStart);
    EXPECT_EQ(SetProgrammerState(link, 0, 1), kDataCouldNotStart);
    EXPECT_EQ(link.NextSequence(), sequence);  // nothing was numbered
    EXPECT_EQ(device->writeCount(), 0u);
    release = true;
    other.join();

    // With the fake device's write result forced to 64, the state command reports
    // kDataCouldNotStart and the version query fails; std::nullopt gives back the normal write
    // result.
    device->setWriteResult(64);
    EXPECT_EQ(SetProgrammerState(link, 0, 1), kDataCouldNotStart);
    uint16_t fw = 0, hw = 0;
    EXPECT_FALSE(QueryFirmwareVersion(link, fw, hw));
    device->setWriteResult(std::nullopt);
    EXPECT_EQ(SetProgrammerState(link, 0, 1), kDataOk);
}

TEST_F(LinkTest, BlockReadsAreChunked)
{
    // Driver memory holds 0,1,2,... and bank 2 holds 100,101,..., so each byte read shows where it
    // came from.
    std::iota(programmer.driverMemory.begin(), programmer.driverMemory.end(), 0);
    auto& bank2 = programmer.programmerMemory[2];
    std::iota(bank2.begin(), bank2.end(), 100);

    uint8_t block[120] = {};
    uint8_t count = 42;
    // 42 bytes fit in one chunk, so exactly one request is sent, carrying the count 42 in byte 8.
    ASSERT_EQ(ReadDriverBlock(link, block, 0, count), kDataOk);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(block[41], 41);
    ASSERT_EQ(device->writeCount(), 1u);
    EXPECT_EQ(device->writes()[0][8], 42);

    device->clearWrites();
    count = 120;
    ASSERT_EQ(ReadProgrammerBlock(link, block, 0, count, 2), kDataOk);
    EXPECT_EQ(count, 120);
    EXPECT_TRUE(std::equal(block, block + 120, bank2.begin()));
    const auto writes = device->writes();
    ASSERT_EQ(writes.size(), 3u);
    // Bytes 5..8 of each request are command 0x32, bank 2, address and count: 120 bytes split into
    // 54 + 54 + 12, with the address moving on by 54 each time.
    const int expected[3][4] = {{0x32, 2, 0, 54}, {0x32, 2, 54, 54}, {0x32, 2, 108, 12}};
    for (int i = 0; i < 3; ++i)
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(writes[static_cast<size_t>(i)][static_cast<size_t>(5 + f)], expected[i][f]) << i << "," << f;

    // Zero bytes: nothing is sent.
    device->clearWrites();
    count = 0;
    // A count of 0 sends no request and still returns kDataOk.
    EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataOk);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(device->writeCount(), 0u);
}

TEST_F(LinkTest, ShortAndOverlongReadReplies)
{
    // The second chunk carries only 10 bytes: the transfer ends there, successfully.
    respond([&](const Bytes& q) {
        // Byte 7 is the chunk address, so only the second chunk, at address 54, gets the short
        // answer.
        if (q[7] != 54)
            return std::vector<Bytes>{Answer(programmer, q)};
        // Status 1, then results that echo the address, a carried count of 10, and the ten data
        // bytes 1..10.
        frame::Report r = ReplyTo(q.data(), 1, std::vector<uint8_t>{q[7], 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        return std::vector<Bytes>{ToBytes(r)};
    });
    uint8_t block[120] = {};
    uint8_t count = 120;
    EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataOk);
    // 54 bytes from the first chunk plus 10 from the short one make 64; block[63] is the tenth
    // carried byte, 10, and no third request follows.
    EXPECT_EQ(count, 64);
    EXPECT_EQ(block[63], 10);
    EXPECT_EQ(device->writeCount(), 2u);

    // A chunk carrying more than asked for fails; count holds what was left to do.
    respond([&](const Bytes& q) {
        // Every chunk is answered with one byte more than it asked for (q[8] + 1), padded with
        // zeros.
        std::vector<uint8_t> results{q[7], static_cast<uint8_t>(q[8] + 1)};
        results.resize(2 + q[8] + 1u, 0);
        return std::vector<Bytes>{ToBytes(ReplyTo(q.data(), 1, results))};
    });
    count = 42;
    EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataNoValidReply);
    // count ends as the total minus every chunk up to and including the failed one: 42 - 42 = 0.
    EXPECT_EQ(count, 0);
}

TEST_F(LinkTest, BlockWritesAreChunkedAndNeedAnAcceptedCount)
{
    uint8_t source[120];
    // source[i] is i + 1, so source[54] is 55.
    std::iota(source, source + 120, 1);
    uint8_t count = 120;
    ASSERT_EQ(WriteProgrammerBlock(link, source, 0, count, 2), kDataOk);
    EXPECT_EQ(count, 120);
    EXPECT_TRUE(std::equal(source, source + 120, programmer.programmerMemory[2].begin()));
    auto writes = device->writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1][4], 64);  // L = 54 + 10
    EXPECT_EQ(writes[1][7], 54);
    EXPECT_EQ(writes[1][9], 55);  // source[54]
    // The last chunk carries 120 - 108 = 12 bytes, so L = 12 + 10 = 22.
    EXPECT_EQ(writes[2][4], 22);

    // The 4-wire settings write: 16 bytes at address 26 of the driver.
    device->clearWrites();
    count = 16;
    ASSERT_EQ(WriteDriverBlock(link, source, 26, count), kDataOk);
    EXPECT_EQ(count, 16);
    // Address 26 receives source[0] = 1 and address 41 receives source[15] = 16.
    EXPECT_EQ(programmer.driverMemory[26], 1);
    EXPECT_EQ(programmer.driverMemory[41], 16);

    // The programmer takes only part of a chunk: the next chunk resumes after it.
    device->clearWrites();
    respond([&](const Bytes& q) {
        return std::vector<Bytes>{Answer(programmer, q, [&](frame::Report& r) {
            // Reply byte 8 is the accepted count; only the first chunk, at address 0, claims 50.
            if (q[7] == 0)
                r[8] = 50;
        })};
    });
    count = 120;
    ASSERT_EQ(WriteDriverBlock(link, source, 0, count), kDataOk);
    EXPECT_EQ(count, 116);
    writes = device->writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1][7], 50);
    EXPECT_EQ(writes[1][9], source[50]);

    // Accepted count 0, or more than was sent, fails.
    for (uint8_t accepted : {uint8_t{0}, uint8_t{17}}) {
        respond([&](const Bytes& q) {
            return std::vector<Bytes>{Answer(programmer, q, [&](frame::Report& r) { r[8] = accepted; })};
        });
        count = 16;
        EXPECT_EQ(WriteDriverBlock(link, source, 26, count), kDataNoValidReply) << int(accepted);
    }
}

TEST_F(LinkTest, ProgrammerStateAndStoredImageCommands)
{
    EXPECT_EQ(SetProgrammerState(link, 0xABCD, 1), kDataOk);
    EXPECT_EQ(programmer.state, 1);
    EXPECT_EQ(programmer.stateValue, 0xABCD);

    // Forces status byte 6 to 1. The state command wants the requested state back as its status,
    // so state 2 fails here but succeeds once the real answer is restored.
    respond(
        [&](const Bytes& q) { return std::vector<Bytes>{Answer(programmer, q, [](frame::Report& r) { r[6] = 1; })}; });
    EXPECT_EQ(SetProgrammerState(link, 0, 2), kDataNoValidReply);
    device->setResponder(programmer.responder());
    EXPECT_EQ(SetProgrammerState(link, 0, 2), kDataOk);

    // A 60-character name is cut to 47 bytes: request byte 7 carries 47, and L = 47 + 9 = 56.
    const QString name = QString(60, QLatin1Char('n'));
    device->clearWrites();
    EXPECT_EQ(ImageDownloadFinish(link, name), kDataOk);
    const Bytes request = device->writes().at(0);
    EXPECT_EQ(request[4], 56);
    EXPECT_EQ(request[7], 47);
    EXPECT_EQ(programmer.imageName, QByteArray(47, 'n'));

    StoredImageInfo info;
    EXPECT_EQ(QueryStoredImage(link, info), kDataOk);
    EXPECT_EQ(info.flags, 0x03);
    EXPECT_EQ(info.model, 0x1234);
    EXPECT_EQ(info.compiled, 0x5F5E1000u);
    EXPECT_EQ(info.version, 0x0102);
    EXPECT_EQ(info.name, "LED-DRV-A.bin");

    uint16_t fw = 0, hw = 0;
    programmer.firmware = 4;
    programmer.hardware = 2;
    EXPECT_TRUE(QueryFirmwareVersion(link, fw, hw));
    EXPECT_EQ(fw, 4);
    EXPECT_EQ(hw, 2);
}

TEST(FirmwareImage, PaddingAndByteSum)
{
    // Padding adds zero bytes up to the next multiple of 4 here (1001 to 1004, 1000 unchanged);
    // the byte sum wraps at 16 bits, so 1000 × 255 = 255000 is taken mod 65536.
    EXPECT_EQ(PadFirmwareImage(QByteArray(1001, 'a')).size(), 1004);
    EXPECT_EQ(PadFirmwareImage(QByteArray(1000, 'a')).size(), 1000);
    EXPECT_EQ(PadFirmwareImage(QByteArray(1001, 'a')).right(3), QByteArray(3, '\0'));
    EXPECT_EQ(FirmwareByteSum(QByteArray(1000, '\xFF')), static_cast<uint16_t>(255000 % 65536));
}

TEST_F(LinkTest, FirmwareImageTransfer)
{
    QByteArray image(1000, '\0');
    // i * 7 cut to a byte gives varied content, so a misplaced or repeated block would show up in
    // the comparison.
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    std::vector<int> progress;
    const FirmwareTransferResult result =
        TransferFirmwareImage(image, DriverFirmwareFamily(link, 0x0005), [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(programmer.imageLength, 1000u);
    EXPECT_EQ(programmer.image, std::vector<uint8_t>(image.begin(), image.end()));
    EXPECT_TRUE(programmer.imageFinished);
    EXPECT_EQ(programmer.imageChecksum, FirmwareByteSum(image));

    const auto writes = device->writes();
    // 1000 bytes in 48-byte blocks give 20 full blocks (960 bytes) and a 21st of 40, plus one
    // begin and one finish request.
    ASSERT_EQ(writes.size(), 1u + 21u + 1u);  // begin, 20 x 48 + 40, finish
    // Byte 5 is the command: 0x20 begin, 0x21 block and 0x22 finish for this family. The begin
    // carries 0x0005 at bytes 7..8, and each block carries its size at byte 7 and its offset at
    // bytes 9..12.
    EXPECT_EQ(writes[0][5], 0x20);
    EXPECT_EQ(frame::GetU16(&writes[0][7]), 0x0005);
    EXPECT_EQ(writes[20][7], 48);
    EXPECT_EQ(writes[21][7], 40);
    EXPECT_EQ(frame::GetU32(&writes[21][9]), 960u);
    EXPECT_EQ(writes[22][5], 0x22);

    ASSERT_EQ(progress.size(), 22u);
    // One progress call per block plus 100 after finish, 22 in all; with integer division
    // progress[0] is 4 and progress[19] and progress[20] are both 94.
    EXPECT_EQ(progress[0], 4704 / 1000);
    EXPECT_EQ(progress[19], 20 * 4704 / 1000);
    EXPECT_EQ(progress[20], 20 * 4704 / 1000);  // the last block adds nothing
    EXPECT_EQ(progress[21], 100);

    // 1001 bytes travel as 1004.
    device->clearWrites();
    ASSERT_TRUE(TransferFirmwareImage(QByteArray(1001, 'x'), ProgrammerFirmwareFamily(link)).ok);
    // 1004 bytes give 20 blocks of 48 and a last block of 44; this family's begin command is 0x10.
    EXPECT_EQ(programmer.imageLength, 1004u);
    EXPECT_EQ(device->writes()[21][7], 44);
    EXPECT_EQ(device->writes()[0][5], 0x10);

    // The stored image: the checksum goes with Begin, the name with Finish.
    device->clearWrites();
    ASSERT_TRUE(TransferFirmwareImage(image, StoredImageFamily(link, 1, 2, 3, "drv.bin")).ok);
    EXPECT_EQ(programmer.imageChecksum, FirmwareByteSum(image));
    EXPECT_EQ(programmer.imageName, "drv.bin");
}

TEST_F(LinkTest, FirmwareTransferStopsAtTheFirstFailure)
{
    respond([&](const Bytes& q) {
        // Drops the block at offset 96, the third one (0, 48, 96), so the transfer stops there
        // with no reply.
        if (q[5] == 0x21 && frame::GetU32(&q[9]) == 96)
            return std::vector<Bytes>{};
        return std::vector<Bytes>{Answer(programmer, q)};
    });
    const FirmwareTransferResult result = TransferFirmwareImage(QByteArray(480, 'z'), DriverFirmwareFamily(link, 0));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedAt, FirmwareStage::Block);
    EXPECT_EQ(result.offset, 96u);
    EXPECT_EQ(result.code, kDataNoValidReply);
    EXPECT_EQ(device->writeCount(), 4u);  // begin and three blocks; no finish

    device->clearWrites();
    // An empty image is refused before any request is written.
    const FirmwareTransferResult empty = TransferFirmwareImage(QByteArray(), DriverFirmwareFamily(link, 0));
    EXPECT_EQ(empty.failedAt, FirmwareStage::EmptyImage);
    EXPECT_EQ(device->writeCount(), 0u);
}
