// Every programmer command driven through the link against the simulator:
// the host's frames and checks on one side, the simulated device on the other.

#include "core/fw/FirmwareImageHeader.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/link/FirmwareTransfer.h"
#include "core/link/Transaction.h"
#include "core/sim/SimBackend.h"
#include "support/RecordingPrompts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Copies the vector's bytes into a QByteArray of the same length, so firmware images built as byte
// vectors can be handed to the transfer and padding calls; an empty vector gives an empty array.
QByteArray ToQByteArray(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Each test gets its own simulator, prompt recorder and link. The link is built over sim and
// prompts, so both must be declared before link: members are constructed in declaration order.
class SimRoundTrip : public ::testing::Test {
protected:
    // Plugs a simulated programmer of the given kind, optionally with a chosen firmware number,
    // then opens the link and checks that it connected with the product id tied to that kind. Its
    // ASSERTs return only from this helper, so the calling test body keeps running after a failed
    // attach.
    void Attach(SimProgrammerKind kind, std::optional<uint16_t> firmware = std::nullopt)
    {
        sim.attach(kind, firmware);
        link.Open();
        ASSERT_TRUE(link.IsConnected());
        // The expected product id depends only on the kind, so a change to the simulator's ids for
        // either kind must be mirrored here.
        ASSERT_EQ(link.ProductId(), kind == SimProgrammerKind::FourWire ? 0x004F : 0x0050);
    }

    void SetUp() override
    {
        // Set before the link is initialised, so every erase during a firmware transfer in these
        // tests waits 2 ms.
        sim.setEraseLatency(2ms);
        // Init runs once per test, before any Attach. Attach only opens the link, so a test may
        // attach a second programmer on the same link, as the fault test does.
        link.Init();
    }

    SimBackend sim;  // default reply latency: one USB frame
    RecordingPrompts prompts;
    // The link talks to sim as its backend and sends user prompts to the recorder; the first and
    // third pointers are left null.
    CHidLink link{sim, nullptr, &prompts, nullptr};
};

TEST_F(SimRoundTrip, FourWireDriverBlock)
{
    Attach(SimProgrammerKind::FourWire);
    uint8_t block[42] = {};
    uint8_t count = 42;
    // count is both the requested length and what the tests check afterwards as the number
    // transferred, so it is reset before every call. Before any driver is plugged, the read gets
    // no valid reply, not a failure to start.
    EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataNoValidReply);  // no driver

    sim.plugDefaultDriver();
    count = 42;
    ASSERT_EQ(ReadDriverBlock(link, block, 0, count), kDataOk);
    EXPECT_EQ(count, 42);
    // After plugDefaultDriver, the 42 bytes read must equal the simulator's driver memory byte for
    // byte.
    EXPECT_EQ(std::vector<uint8_t>(block, block + 42), sim.driverMemory());

    uint8_t settings[16];
    // Sixteen bytes 0x30 to 0x3F written at address 26 end exactly at 26 + 16 = 42, the end of the
    // four-wire block.
    for (int i = 0; i < 16; ++i)
        settings[i] = uint8_t(0x30 + i);
    count = 16;
    ASSERT_EQ(WriteDriverBlock(link, settings, 26, count), kDataOk);
    EXPECT_EQ(count, 16);
    const auto memory = sim.driverMemory();
    EXPECT_TRUE(std::equal(settings, settings + 16, memory.begin() + 26));

    // The identity part cannot be written.
    count = 16;
    // The simulator refuses a write at address 0, so the same sixteen bytes come back as no valid
    // reply.
    EXPECT_EQ(WriteDriverBlock(link, settings, 0, count), kDataNoValidReply);

    uint16_t fw = 0, hw = 0;
    ASSERT_TRUE(QueryFirmwareVersion(link, fw, hw));
    EXPECT_EQ(fw, SimDefaults::kFirmware4Wire);
    EXPECT_EQ(hw, SimDefaults::kHardware4Wire);
    // None of these calls, including the refused write, may show a prompt to the user.
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(SimRoundTrip, ThreeWireDriverAndProgrammerMemory)
{
    Attach(SimProgrammerKind::ThreeWire);
    sim.plugDefaultDriver();
    uint8_t block[120] = {};
    uint8_t count = 120;
    ASSERT_EQ(ReadDriverBlock(link, block, 0, count), kDataOk);
    EXPECT_EQ(count, 120);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 120), sim.driverMemory());

    // The 94 settings bytes go to address 26 in two chunks.
    for (int i = 26; i < 120; ++i)
        block[i] = uint8_t(i);
    count = 94;
    // 94 = 120 − 26: every byte from address 26 to the end of the three-wire block.
    ASSERT_EQ(WriteDriverBlock(link, block + 26, 26, count), kDataOk);
    EXPECT_EQ(count, 94);
    // The whole block is compared, so bytes 0 to 25, taken from the earlier read, must also be
    // unchanged in the device.
    EXPECT_EQ(std::vector<uint8_t>(block, block + 120), sim.driverMemory());

    // Configuration bank 2, then the state that arms it.
    count = 120;
    // The last argument selects configuration bank 2.
    ASSERT_EQ(WriteProgrammerBlock(link, block, 0, count, 2), kDataOk);
    EXPECT_EQ(count, 120);
    // The id is read little-endian from bytes 0 and 1, which still hold the driver's bytes because
    // the fill loop started at 26. For example, 0xE9 and 0x03 give 0x03E9, which is 1001.
    const uint16_t powerId = uint16_t(block[0] | (block[1] << 8));
    EXPECT_EQ(SetProgrammerState(link, powerId, 1), kDataOk);
    uint8_t readBack[120] = {};
    count = 120;
    ASSERT_EQ(ReadProgrammerBlock(link, readBack, 0, count, 2), kDataOk);
    EXPECT_EQ(count, 120);
    EXPECT_TRUE(std::equal(block, block + 120, readBack));
    count = 10;
    // Bank 1 was never written in this test, so reading it gets no valid reply.
    EXPECT_EQ(ReadProgrammerBlock(link, readBack, 0, count, 1), kDataNoValidReply);
}

TEST_F(SimRoundTrip, ProgrammerFirmwareUpdate)
{
    Attach(SimProgrammerKind::ThreeWire, 4);
    uint16_t fw = 0, hw = 0;
    ASSERT_TRUE(QueryFirmwareVersion(link, fw, hw));
    EXPECT_EQ(fw, 4);

    // Bytes follow i*13+7 truncated to a char: 7, 20, 33, and so on, wrapping past 255, so the
    // image is not all one value.
    QByteArray image(28388, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 13 + 7);
    int lastPercent = -1;
    // The callback keeps only the latest percentage. The test requires the last one reported to be
    // 100.
    const auto result = TransferFirmwareImage(image, ProgrammerFirmwareFamily(link), [&](int p) { lastPercent = p; });
    // On failure, the stage that failed is printed as a number.
    ASSERT_TRUE(result.ok) << int(result.failedAt);
    EXPECT_EQ(lastPercent, 100);
    ASSERT_TRUE(QueryFirmwareVersion(link, fw, hw));
    // Only the lower bound is checked. The new firmware number must lie above kOldFirmwareLimit,
    // whatever its exact value.
    EXPECT_GT(fw, SimDefaults::kOldFirmwareLimit);
}

TEST_F(SimRoundTrip, DriverFirmwareUpdate)
{
    Attach(SimProgrammerKind::FourWire);
    SimDriverSpec params;
    params.powerId = 12;
    params.firmwareVersion = 0x0100;
    sim.plugDriver(params);
    auto bytes = BuildDriverFirmwareImage({12, 0x0104, 1760000000u, 1001, 200});
    const QByteArray image = PadFirmwareImage(ToQByteArray(bytes));
    // Padding must bring this image to exactly 1004 bytes.
    ASSERT_EQ(image.size(), 1004);
    const auto result = TransferFirmwareImage(image, DriverFirmwareFamily(link, 12));
    ASSERT_TRUE(result.ok) << int(result.failedAt);
    uint8_t block[42];
    uint8_t count = 42;
    ASSERT_EQ(ReadDriverBlock(link, block, 0, count), kDataOk);
    // Bytes 10 and 11 hold the driver's firmware version little-endian: 0x04 | (0x01 << 8) =
    // 0x0104.
    EXPECT_EQ(block[10] | (block[11] << 8), 0x0104);

    // Firmware for another model fails at Finish and leaves the version alone.
    bytes = BuildDriverFirmwareImage({13, 0x0200, std::nullopt, 1000, 0});
    // The image and family are for model 13 while the plugged driver is model 12. The data is
    // sent, and the refusal only comes at the final stage.
    const auto refused = TransferFirmwareImage(ToQByteArray(bytes), DriverFirmwareFamily(link, 13));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.failedAt, FirmwareStage::Finish);
    EXPECT_EQ(refused.code, kDataNoValidReply);
    // The low version byte still holds 0x04, left by the successful update above.
    EXPECT_EQ(sim.driverMemory()[10], 0x04);
}

TEST_F(SimRoundTrip, StoredImage)
{
    Attach(SimProgrammerKind::ThreeWire);
    StoredImageInfo info;
    ASSERT_EQ(QueryStoredImage(link, info), kDataOk);
    // A three-wire programmer fresh from Attach reports only the configuration flag, with no
    // stored image.
    EXPECT_EQ(info.flags, SimProgrammer::kFlagConfigValid);

    const auto bytes = BuildDriverFirmwareImage({1003, 0x0201, 1750000000u, 2000, 40});
    const QByteArray image = ToQByteArray(bytes);
    const QString name = QStringLiteral("LD-1003_V2.1_with_a_rather_long_file_name_for_the_store.bin");
    const auto result = TransferFirmwareImage(image, StoredImageFamily(link, 1003, 1750000000u, 0x0201, name));
    ASSERT_TRUE(result.ok) << int(result.failedAt);
    ASSERT_EQ(QueryStoredImage(link, info), kDataOk);
    EXPECT_EQ(info.flags, SimProgrammer::kFlagConfigValid | SimProgrammer::kFlagImageValid);
    EXPECT_EQ(info.model, 1003);
    EXPECT_EQ(info.compiled, 1750000000u);
    EXPECT_EQ(info.version, 0x0201);
    // The stored name keeps only the first 47 characters of the long file name.
    EXPECT_EQ(info.name, name.left(47));
    // The programmer answers state 2 with "done" (1), which the command
    // judges as no echo of the state: the 3-wire page counts that as stored.
    EXPECT_EQ(SetProgrammerState(link, 1003, 2), kDataNoValidReply);
    // Judged by its status instead: "done" for the stored model, "failed" for another.
    uint8_t status = 0xFF;
    // With the status variant, a valid reply gives kDataOk whatever the state's outcome, and the
    // device's status byte lands in status.
    EXPECT_EQ(SetProgrammerStateStatus(link, 1003, 2, status), kDataOk);
    EXPECT_EQ(status, kProgrammerStateDone);
    EXPECT_EQ(SetProgrammerStateStatus(link, 1004, 2, status), kDataOk);
    // Model 1004 was never stored, so its status is 0.
    EXPECT_EQ(status, 0);
    sim.injectFault(SimFault{SimFaultKind::NoReply, 1, 0, 1.0, 0x34});
    status = 0xFF;
    EXPECT_EQ(SetProgrammerStateStatus(link, 1003, 2, status), kDataNoValidReply);
    // With no reply at all, the call fails and status keeps the 0xFF it was given.
    EXPECT_EQ(status, 0xFF);
    sim.injectFault(SimFaultKind::BadChecksum);
    // A reply with a bad checksum is likewise no valid reply.
    EXPECT_EQ(SetProgrammerStateStatus(link, 1003, 2, status), kDataNoValidReply);
}

// A programmer (or a loaded host) slower than the version query's ten 1 ms
// waits is still heard: the wait for a reply has a floor.
TEST_F(SimRoundTrip, SlowRepliesAreHeard)
{
    Attach(SimProgrammerKind::ThreeWire);
    sim.plugDefaultDriver();
    for (const auto latency : {12ms, 40ms}) {
        // Labels any failure inside the loop with the latency in milliseconds.
        SCOPED_TRACE(latency.count());
        sim.setReplyLatency(latency);
        uint16_t fw = 0, hw = 0;
        ASSERT_TRUE(QueryFirmwareVersion(link, fw, hw));
        EXPECT_EQ(fw, SimDefaults::kFirmware3Wire);
        EXPECT_EQ(hw, SimDefaults::kHardware3Wire);
        uint8_t block[120];
        uint8_t count = 120;
        EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataOk);
        EXPECT_EQ(count, 120);
    }
    // A 10 ms request is raised to the floor kMinReplyWaitMs, while a 5000 ms request is kept as
    // is.
    EXPECT_EQ(ReplyWaitMs(10), kMinReplyWaitMs);
    EXPECT_EQ(ReplyWaitMs(5000), 5000);
}

TEST_F(SimRoundTrip, ReplugsKeepWhatTheDevicesHold)
{
    Attach(SimProgrammerKind::ThreeWire, 4);
    std::array<uint8_t, 120> config{};
    // 0x03E9 = 1001, stored little-endian: low byte first.
    config[0] = 0xE9;  // PowerID 1001
    config[1] = 0x03;
    // A marker in the middle of the block shows the whole configuration survives the replug, not
    // just the id.
    config[60] = 0x5A;
    uint8_t count = 120;
    ASSERT_EQ(WriteProgrammerBlock(link, config.data(), 0, count, 2), kDataOk);
    ASSERT_EQ(SetProgrammerState(link, 1001, 1), kDataOk);
    // The device path is recorded so the test can check that a replug gives the programmer a new
    // path.
    const std::string before = sim.attachedPath();

    // The same programmer comes back: configuration, firmware number and an
    // armed configuration (0x38 names its model when no image is stored).
    ASSERT_TRUE(sim.replug());
    EXPECT_NE(sim.attachedPath(), before);
    // The new path means the link must be opened again before any command.
    link.Open();
    ASSERT_TRUE(link.IsConnected());
    uint16_t firmware = 0, hardware = 0;
    ASSERT_TRUE(QueryFirmwareVersion(link, firmware, hardware));
    EXPECT_EQ(firmware, 4);
    std::array<uint8_t, 120> back{};
    count = 120;
    ASSERT_EQ(ReadProgrammerBlock(link, back.data(), 0, count, 2), kDataOk);
    EXPECT_EQ(back, config);
    StoredImageInfo info;
    ASSERT_EQ(QueryStoredImage(link, info), kDataOk);
    EXPECT_EQ(info.flags, SimProgrammer::kFlagConfigValid);
    // The model comes from the armed configuration's PowerID 1001 written above.
    EXPECT_EQ(info.model, 1001);

    // A driver pulled out and put back keeps what was written into it.
    SimDriverSpec setup = SimDriver::DefaultSpec3Wire();
    // Each patch is an address and the bytes placed there. The four bytes at 116 fill the block up
    // to its last address, 119.
    setup.patches = {{44, {0x99}}, {116, {0x01, 0x02, 0x03, 0x04}}};
    sim.plugDriver(setup);
    EXPECT_EQ(sim.driverMemory()[44], 0x99);
    EXPECT_EQ(sim.driverMemory()[116], 0x01);
    uint8_t level = 42;
    count = 1;
    // One byte, 42, is written at address 46, so the memory now differs from the plugged spec.
    ASSERT_EQ(WriteDriverBlock(link, &level, 46, count), kDataOk);
    const std::vector<uint8_t> written = sim.driverMemory();
    sim.unplugDriver();
    EXPECT_TRUE(sim.replugDriver());
    EXPECT_EQ(sim.driverMemory(), written);
    // replugDriver also succeeds straight after a previous replug and still restores the same
    // memory.
    EXPECT_TRUE(sim.replugDriver());  // out and straight back in
    EXPECT_EQ(sim.driverMemory(), written);

    // A memory write that takes half of a chunk: the command succeeds with the short count.
    std::array<uint8_t, 94> settings{};
    std::copy(written.begin() + 26, written.end(), settings.begin());
    sim.injectFault(SimFault{SimFaultKind::PartialAccept, 1, 0, 1.0, 0x31});
    count = 94;
    // The write still reports kDataOk, but count comes back as what was accepted: more than 0 and
    // fewer than 94.
    EXPECT_EQ(WriteDriverBlock(link, settings.data(), 26, count), kDataOk);
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 94);
}

TEST_F(SimRoundTrip, FaultsReachTheHostAsNoValidReply)
{
    Attach(SimProgrammerKind::FourWire);
    sim.plugDefaultDriver();
    uint8_t block[42];
    for (SimFaultKind kind : {SimFaultKind::BadChecksum, SimFaultKind::WrongSequence, SimFaultKind::WrongEcho,
                              SimFaultKind::StatusZero, SimFaultKind::ShortReport, SimFaultKind::NoReply}) {
        // Each kind spoils only the next exchange. The read after it must succeed again, so a
        // failure there would point to state left behind in the link or simulator.
        sim.injectFault(kind);
        uint8_t count = 42;
        EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataNoValidReply) << SimFaultName(kind);
        count = 42;
        EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataOk) << SimFaultName(kind);
    }
    sim.injectFault(SimFaultKind::ZeroAccepted);
    uint8_t count = 16;
    // A write answered with zero bytes accepted counts as no valid reply.
    EXPECT_EQ(WriteDriverBlock(link, block + 26, 26, count), kDataNoValidReply);
    sim.injectFault(SimFaultKind::WriteRefused);
    count = 42;
    // A refused transfer gives its own code, kDataCouldNotStart, not kDataNoValidReply.
    EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataCouldNotStart);

    // The programmer pulled out in the middle of a 120-byte read.
    Attach(SimProgrammerKind::ThreeWire);
    sim.plugDefaultDriver();
    sim.injectFault(SimFault{SimFaultKind::UnplugProgrammer, 1, 1});
    uint8_t big[120];
    count = 120;
    // Any result other than kDataOk is accepted for the interrupted read.
    EXPECT_NE(ReadDriverBlock(link, big, 0, count), kDataOk);
    // The link is asked to check presence before IsConnected is tested.
    link.CheckPresence();
    EXPECT_FALSE(link.IsConnected());

    // Plugged back in, the same programmer answers with the driver it held.
    ASSERT_TRUE(sim.replug());
    link.Open();
    ASSERT_TRUE(link.IsConnected());
    count = 120;
    EXPECT_EQ(ReadDriverBlock(link, big, 0, count), kDataOk);
    // The full 120 bytes come back from the replugged programmer, with no new plugDefaultDriver
    // call.
    EXPECT_EQ(count, 120);
}

}  // namespace
