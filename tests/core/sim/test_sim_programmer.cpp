/*
 * Tests a simulated programmer that answers 65-byte request reports. Byte 0 is the report number,
 * byte 1 the start byte, byte 3 the sequence, byte 4 the length L and byte 5 the command; from
 * byte 6 on, requests carry parameters and replies carry status and data. The fixture's Send
 * helper checks that every reply is intact, echoes the sequence and sets bit 0x80 on the command,
 * and the Transfer helper runs a Begin, 48-byte blocks, Finish sequence. Tests cover malformed
 * reports, what a four-wire programmer ignores, driver memory reads and writes, the configuration
 * bank, firmware updates for programmer and driver, and the stored image.
 */
#include "SimTestFrames.h"

#include "core/fw/FirmwareImageHeader.h"
#include "core/sim/SimProgrammer.h"

#include <gtest/gtest.h>

#include <string>

using namespace simtest;

namespace {

class SimProgrammerTest : public ::testing::Test {
protected:
    std::optional<Report> Send(const Report& request) { return Send(request.data(), request.size()); }
    std::optional<Report> Send(const uint8_t* data, size_t size)
    {
        // An empty reply means the programmer ignored the report entirely.
        const auto outcome = prog.handle(data, size);
        if (outcome.reply) {
            EXPECT_TRUE(ReplyIntact(*outcome.reply));
            EXPECT_EQ((*outcome.reply)[5], static_cast<uint8_t>(data[5] | 0x80));
            EXPECT_EQ((*outcome.reply)[3], data[3]);
        }
        return outcome.reply;
    }
    // Runs a whole Begin / blocks / Finish transfer of a firmware family and
    // returns the status of each step that failed, or 1 when all succeeded.
    uint8_t Transfer(uint8_t begin, const std::vector<uint8_t>& image, uint16_t kind, uint16_t checksum)
    {
        // Begin, block and finish use consecutive command codes: 0x10/0x11/0x12 for the programmer
        // and 0x20/0x21/0x22 for the driver. Status byte 6 is 1 on success.
        auto r = Send(Begin(seq++, begin, kind, static_cast<uint32_t>(image.size())));
        if (!r || (*r)[6] != 1)
            return 0;
        // A 1004-byte image goes out as blocks at offsets 0, 48, …, 960, and the last block
        // carries 44 bytes.
        for (size_t off = 0; off < image.size(); off += 48) {
            const size_t n = std::min<size_t>(48, image.size() - off);
            r = Send(Block(seq++, begin + 1, static_cast<uint32_t>(off), image.data() + off, n));
            if (!r || (*r)[6] != 1)
                return 0;
            // Each block reply echoes its offset as four little-endian bytes at 9 to 12, and the
            // top byte is always zero here.
            EXPECT_EQ(std::vector<uint8_t>(r->begin() + 9, r->begin() + 13),
                      std::vector<uint8_t>({uint8_t(off), uint8_t(off >> 8), uint8_t(off >> 16), 0}));
        }
        r = Send(Finish(seq++, begin + 2, checksum));
        return r ? (*r)[6] : 0;
    }

    // The three-wire kind is the default. The four-wire tests build their own programmer.
    SimProgrammer prog{SimProgrammerKind::ThreeWire};
    // Increments with each request and wraps at 256 as a uint8_t.
    uint8_t seq = 0;
};

TEST_F(SimProgrammerTest, MalformedReportsGetNoReply)
{
    const Report good = Request(0, 0x38, {});
    ASSERT_EQ(good[6], 0xF2);  // the 0x38 request with sequence 0 ends F2 22
    ASSERT_EQ(good[7], 0x22);
    ASSERT_TRUE(Send(good));

    struct Case {
        const char* what;
        Report report;
        size_t size;
    };
    std::vector<Case> cases;
    // Each case copies the good request and breaks one thing, and none of these reports may get
    // any reply.
    Report r = good;
    r[7] ^= 1;
    cases.push_back({"bad checksum", r, 65});
    // Only 64 bytes are passed, so the report is one byte short.
    cases.push_back({"64-byte report", good, 64});
    r = good;
    r[0] = 1;
    cases.push_back({"report number 1", r, 65});
    r = good;
    r[1] = 0xFA;
    cases.push_back({"bad start byte", r, 65});
    r = Request(0, 0x38, {});
    // The request is built fresh here because r was changed above. L must lie between 7 and 64.
    r[4] = 6;
    cases.push_back({"L below 7", r, 65});
    r[4] = 65;
    cases.push_back({"L above 64", r, 65});
    // Command 0x01 takes seven parameter bytes, not six.
    cases.push_back({"wrong L for the command", Request(0, 0x01, {0, 0, 0, 0, 0, 0}), 65});
    cases.push_back({"unknown command", Request(0, 0x02, {0, 0, 0, 0, 0, 0, 0}), 65});
    // The request declares five data bytes but carries three, so L does not equal n + 10.
    cases.push_back({"write L not n + 10", Request(0, 0x31, {0, 26, 5, 1, 2, 3}), 65});
    for (const auto& c : cases)
        EXPECT_FALSE(Send(c.report.data(), c.size)) << c.what;
}

TEST_F(SimProgrammerTest, FourWireProgrammerIgnoresThreeWireCommands)
{
    SimProgrammer four(SimProgrammerKind::FourWire);
    // Each request is built so the three-wire programmer answers it, which shows the silence of
    // the four-wire programmer comes from the command and not from a bad report.
    for (uint8_t code : {0x32, 0x33, 0x34, 0x35, 0x36, 0x37}) {
        Report r = code == 0x33 ? WriteBlock(0, code, 2, 0, {1}) : ReadBlock(0, code, 2, 0, 1);
        if (code == 0x35)
            r = Request(0, code, std::vector<uint8_t>(15, 0));
        if (code == 0x36)
            r = Block(0, code, 0, r.data(), 4);
        if (code == 0x37)
            r = Request(0, code, {0, 0});
        EXPECT_FALSE(four.handle(r.data(), r.size()).reply) << int(code);
        EXPECT_TRUE(prog.handle(r.data(), r.size()).reply) << int(code);
    }
    EXPECT_FALSE(four.handle(Request(0, 0x38, {}).data(), 65).reply);
    EXPECT_EQ(four.productId(), 0x004F);
    EXPECT_EQ(prog.productId(), 0x0050);
}

TEST_F(SimProgrammerTest, QueryFirmwareVersion)
{
    prog.setFirmware(4);
    const auto r = Send(Request(9, 0x01, {0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(r);
    // The reply has L 14, with the firmware version at bytes 9 to 10 and the hardware value at 11
    // to 12, both little-endian.
    EXPECT_EQ((*r)[4], 14);
    EXPECT_EQ((*r)[6], 1);
    EXPECT_EQ(SimFrame::Le16(r->data() + 9), 4);
    EXPECT_EQ(SimFrame::Le16(r->data() + 11), SimDefaults::kHardware3Wire);
}

TEST_F(SimProgrammerTest, DriverCommandsFailWithoutADriver)
{
    auto r = Send(ReadBlock(0, 0x30, 0, 0, 42));
    ASSERT_TRUE(r);
    // Without a driver, a read answers status 0 with a count of 0 and L 10, meaning no data.
    // Writes and driver firmware begins fail too.
    EXPECT_EQ((*r)[6], 0);
    EXPECT_EQ((*r)[8], 0);
    EXPECT_EQ((*r)[4], 10);
    r = Send(WriteBlock(1, 0x31, 0, 26, std::vector<uint8_t>(16, 1)));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[6], 0);
    r = Send(Begin(2, 0x20, 1, 1024));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[6], 0);
}

TEST_F(SimProgrammerTest, ReadsDriverMemoryInChunks)
{
    prog.plugDriver(SimDriver::DefaultSpec3Wire());
    const auto& mem = prog.driver()->memory();
    // A three-wire driver holds 120 bytes. Reads of at most 54 bytes take three chunks, 54 + 54 +
    // 12. The reply gives start at byte 7, count at byte 8, data from byte 9 and L = n + 10, so a
    // full 54-byte chunk reaches the maximum L of 64.
    ASSERT_EQ(mem.size(), 120u);
    std::vector<uint8_t> got;
    for (auto [start, n] : {std::pair{0, 54}, {54, 54}, {108, 12}}) {
        const auto r = Send(ReadBlock(seq++, 0x30, 0, uint8_t(start), uint8_t(n)));
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[6], 1);
        EXPECT_EQ((*r)[7], start);
        ASSERT_EQ((*r)[8], n);
        EXPECT_EQ((*r)[4], n + 10);
        got.insert(got.end(), r->begin() + 9, r->begin() + 9 + n);
    }
    EXPECT_EQ(got, mem);
    EXPECT_EQ(SimFrame::Le16(mem.data()), SimDefaults::kDriverPowerId3Wire);

    // A read running past the end returns what is there.
    const auto tail = Send(ReadBlock(seq++, 0x30, 0, 100, 54));
    ASSERT_TRUE(tail);
    EXPECT_EQ((*tail)[6], 1);
    // Reading 54 bytes from 100 returns the 20 bytes that exist, 120 − 100.
    EXPECT_EQ((*tail)[8], 20);
    // More than one chunk is refused.
    EXPECT_EQ((*Send(ReadBlock(seq++, 0x30, 0, 0, 55)))[6], 0);
}

TEST_F(SimProgrammerTest, DriverWritesSettingsButNotIdentity)
{
    prog.plugDriver(SimDriver::DefaultSpec4Wire());
    const auto before = prog.driver()->memory();
    // A four-wire driver holds 42 bytes. The 16 bytes from offset 26 are writable settings, and
    // the 26 bytes before them are read-only identity.
    ASSERT_EQ(before.size(), 42u);
    std::vector<uint8_t> settings(16);
    for (size_t i = 0; i < settings.size(); ++i)
        settings[i] = uint8_t(0xA0 + i);
    auto r = Send(WriteBlock(seq++, 0x31, 0, 26, settings));
    ASSERT_TRUE(r);
    // A write reply has L 10: it echoes the count but no data.
    EXPECT_EQ((*r)[4], 10);
    EXPECT_EQ((*r)[6], 1);
    EXPECT_EQ((*r)[8], 16);
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), prog.driver()->memory().begin() + 26));

    r = Send(WriteBlock(seq++, 0x31, 0, 0, std::vector<uint8_t>(42, 0)));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[6], 0);
    // A write starting in the identity area is refused whole, with 0 bytes taken, and the first 26
    // bytes stay as they were.
    EXPECT_EQ((*r)[8], 0);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 26, prog.driver()->memory().begin()));

    // Past the end of a 42-byte driver only the bytes that exist are taken.
    r = Send(WriteBlock(seq++, 0x31, 0, 40, {1, 2, 3, 4}));
    // Only bytes 40 and 41 exist, so 2 of the 4 are taken.
    EXPECT_EQ((*r)[8], 2);
}

TEST_F(SimProgrammerTest, PartialWriteHitsOnlyTheRequestItWasArmedFor)
{
    SimProgrammer four(SimProgrammerKind::FourWire);
    four.plugDriver(SimDriver::DefaultSpec4Wire());
    const Report write = WriteBlock(1, 0x31, 0, 26, std::vector<uint8_t>(16, 0x5A));
    // Armed for a request the programmer ignores, or for a read: the next write takes all its bytes.
    for (const Report& other : {ReadBlock(0, 0x32, 2, 0, 1), ReadBlock(0, 0x30, 0, 0, 1)}) {
        // The arming is used up by the very next handled request, even an ignored one or a read,
        // so the write that follows takes all 16 bytes.
        four.acceptPartOfNextWrite();
        four.handle(other.data(), other.size());
        const auto outcome = four.handle(write.data(), write.size());
        ASSERT_TRUE(outcome.reply);
        EXPECT_EQ((*outcome.reply)[8], 16) << int(other[5]);
    }
    four.acceptPartOfNextWrite();
    const auto outcome = four.handle(write.data(), write.size());
    ASSERT_TRUE(outcome.reply);
    // Armed directly before the write, it takes 8 of the 16 bytes.
    EXPECT_EQ((*outcome.reply)[8], 8);
}

// Configuration lives in bank 2 as 120 bytes, written with 0x33 and read with 0x32.
// kFlagConfigValid is set only by a state-1 request (0x34) that names the model stored at the
// bank's first two bytes.
TEST_F(SimProgrammerTest, ConfigurationBankAndStateOne)
{
    std::vector<uint8_t> config(120);
    for (size_t i = 0; i < config.size(); ++i)
        config[i] = uint8_t(i * 7);
    config[0] = 0xEC;  // PowerID 1004
    config[1] = 0x03;
    for (auto [start, n] : {std::pair{0, 54}, {54, 54}, {108, 12}}) {
        const auto r = Send(WriteBlock(seq++, 0x33, 2, uint8_t(start),
                                       std::vector<uint8_t>(config.begin() + start, config.begin() + start + n)));
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[6], 1);
        EXPECT_EQ((*r)[8], n);
    }
    // Writing the whole bank alone does not set the valid flag.
    EXPECT_EQ(prog.flags() & SimProgrammer::kFlagConfigValid, 0);
    EXPECT_TRUE(std::equal(config.begin(), config.end(), prog.configMemory().begin()));

    auto r = Send(ReadBlock(seq++, 0x32, 2, 54, 54));
    EXPECT_TRUE(std::equal(r->begin() + 9, r->begin() + 63, config.begin() + 54));
    EXPECT_EQ((*Send(ReadBlock(seq++, 0x32, 1, 0, 10)))[6], 0);  // only bank 2 exists

    // 0x03EB is 1003 little-endian, one less than the stored 1004.
    r = Send(Request(seq++, 0x34, {1, 0xEB, 0x03}));  // value names another model
    EXPECT_EQ((*r)[6], 0);
    r = Send(Request(seq++, 0x34, {1, 0xEC, 0x03}));
    EXPECT_EQ((*r)[6], 1);
    EXPECT_NE(prog.flags() & SimProgrammer::kFlagConfigValid, 0);
}

// Each completed update with the right 16-bit sum raises the firmware number by one, from 4 to 5
// to 6. A wrong sum leaves it unchanged.
TEST_F(SimProgrammerTest, ProgrammerFirmwareUpdateRaisesTheNumber)
{
    prog.setFirmware(4);
    std::vector<uint8_t> image(1004);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 31 + 5);
    EXPECT_EQ(Transfer(0x10, image, 0, uint16_t(Sum16(image) + 1)), 0);  // wrong checksum
    EXPECT_EQ(prog.firmware(), 4);
    EXPECT_EQ(Transfer(0x10, image, 0, Sum16(image)), 1);
    EXPECT_EQ(prog.firmware(), 5);
    EXPECT_EQ(prog.completedFirmwareUpdates(), 1);
    EXPECT_EQ(Transfer(0x10, image, 0, Sum16(image)), 1);
    EXPECT_EQ(prog.firmware(), 6);

    // A missing block, a length not padded to 4 and an image too large all fail.
    auto r = Send(Begin(seq++, 0x10, 0, 96));
    EXPECT_EQ((*r)[6], 1);
    Send(Block(seq++, 0x11, 0, image.data(), 48));
    EXPECT_EQ((*Send(Finish(seq++, 0x12, 0)))[6], 0);
    // 1001 is not a multiple of 4, and the next size is one word over kMaxIapImage.
    EXPECT_EQ((*Send(Begin(seq++, 0x10, 0, 1001)))[6], 0);
    EXPECT_EQ((*Send(Begin(seq++, 0x10, 0, SimProgrammer::kMaxIapImage + 4)))[6], 0);
    EXPECT_EQ((*Send(Block(seq++, 0x11, 0, image.data(), 4)))[6], 0);  // no transfer running
    EXPECT_EQ(prog.firmware(), 6);
}

// The driver takes its new version from the image header, and the image header's 32-bit value
// lands at driver memory offset 116. The Begin's kind field carries the driver's powerId.
TEST_F(SimProgrammerTest, DriverFirmwareTakesTheImageVersion)
{
    SimDriverSpec params = SimDriver::DefaultSpec3Wire();
    prog.plugDriver(params);
    auto image = BuildDriverFirmwareImage({params.powerId, 0x0203, 1750000000u, 1001, 300});
    // Zero padding takes the image to 1004 bytes, a multiple of 4.
    image.resize(1004, 0);
    EXPECT_EQ(Transfer(0x20, image, params.powerId, Sum16(image)), 1);
    EXPECT_EQ(prog.driver()->firmwareVersion(), 0x0203);
    EXPECT_EQ(SimFrame::Le32(prog.driver()->memory().data() + 116), 1750000000u);

    // An image of another model is refused by the driver.
    const auto foreign = BuildDriverFirmwareImage({1001, 0x0300, std::nullopt, 2048, 0});
    // An image whose first header field is 1001 does not match this driver, so the transfer fails
    // and the version stays 0x0203.
    EXPECT_EQ(Transfer(0x20, foreign, 1001, Sum16(foreign)), 0);
    EXPECT_EQ(prog.driver()->firmwareVersion(), 0x0203);

    // A driver pulled out half way takes the transfer with it.
    const auto next = BuildDriverFirmwareImage({params.powerId, 0x0300, std::nullopt, 480, 0});
    EXPECT_EQ((*Send(Begin(seq++, 0x20, params.powerId, 480)))[6], 1);
    EXPECT_EQ((*Send(Block(seq++, 0x21, 0, next.data(), 48)))[6], 1);
    prog.unplugDriver();
    prog.plugDriver(params);
    // After the driver is unplugged and plugged back in, the running transfer is gone: the next
    // block fails and the new driver reports the spec's version.
    EXPECT_EQ((*Send(Block(seq++, 0x21, 48, next.data() + 48, 48)))[6], 0);
    EXPECT_EQ(prog.driver()->firmwareVersion(), params.firmwareVersion);
}

TEST_F(SimProgrammerTest, ImageStoreAndQuery)
{
    const auto image = BuildDriverFirmwareImage({1002, 0x0105, 1700000000u, 4096, 64});
    // The parameters are one leading byte, powerId (16 bits), size (32), a 32-bit value, version
    // (16) and checksum (16), 15 bytes in all. The reply echoes the 12 bytes from size to checksum
    // at bytes 9 to 20, with L 22.
    std::vector<uint8_t> p{0};
    Le16(p, 1002);
    Le32(p, 4096);
    Le32(p, 1700000000u);
    Le16(p, 0x0105);
    Le16(p, Sum16(image));
    auto r = Send(Request(seq++, 0x35, p));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[4], 22);
    EXPECT_EQ((*r)[6], 1);
    EXPECT_TRUE(std::equal(r->begin() + 9, r->begin() + 21, p.begin() + 3));
    for (size_t off = 0; off < image.size(); off += 48)
        ASSERT_EQ(
            (*Send(Block(seq++, 0x36, uint32_t(off), image.data() + off, std::min<size_t>(48, image.size() - off))))[6],
            1);

    const std::string name(47, 'n');
    // The name request is a leading byte, the length and then the name bytes. A 47-byte name draws
    // a reply with L 56.
    std::vector<uint8_t> f{0, uint8_t(name.size())};
    f.insert(f.end(), name.begin(), name.end());
    r = Send(Request(seq++, 0x37, f));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[4], 56);
    EXPECT_EQ((*r)[6], 1);

    // The query reply has L 64. Byte 6 holds the flags rather than 1 or 0, followed by powerId at
    // 7, the 32-bit value at 9, the version at 13, the name length at 15 and the name from 16.
    r = Send(Request(seq++, 0x38, {}));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[4], 64);
    EXPECT_EQ((*r)[6], SimProgrammer::kFlagImageValid | SimProgrammer::kFlagConfigValid);
    EXPECT_EQ(SimFrame::Le16(r->data() + 7), 1002);
    EXPECT_EQ(SimFrame::Le32(r->data() + 9), 1700000000u);
    EXPECT_EQ(SimFrame::Le16(r->data() + 13), 0x0105);
    EXPECT_EQ((*r)[15], 47);
    EXPECT_EQ(std::string(r->begin() + 16, r->begin() + 63), name);

    // The programmer answers state 2 with "done" (1), not by echoing the 2.
    r = Send(Request(seq++, 0x34, {2, 0xEA, 0x03}));
    EXPECT_EQ((*r)[6], 1);
    r = Send(Request(seq++, 0x34, {2, 0xE9, 0x03}));
    EXPECT_EQ((*r)[6], 0);

    // A new download clears the stored image until it completes; a bad checksum keeps it cleared.
    p[p.size() - 2] ^= 1;
    Send(Request(seq++, 0x35, p));
    for (size_t off = 0; off < image.size(); off += 48)
        Send(Block(seq++, 0x36, uint32_t(off), image.data() + off, std::min<size_t>(48, image.size() - off)));
    // The name step after the bad download fails, and the query shows only kFlagConfigValid: the
    // old image stays cleared.
    EXPECT_EQ((*Send(Request(seq++, 0x37, f)))[6], 0);
    EXPECT_EQ((*Send(Request(seq++, 0x38, {})))[6], SimProgrammer::kFlagConfigValid);
}

}  // namespace
