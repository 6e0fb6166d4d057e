/*
 * Tests a simulated gateway through operations named like those of DaliGatewayBus, where an answer
 * of 1 means success and 0 means refusal. A refused call must leave the caller's buffers
 * untouched, and a bus with no transport must answer 0 to everything. The Desk fixture builds
 * gateway 1 with four sample devices. Its finishTransfer helper polls transfer status until the
 * busy bit clears. Transfers and scans stay busy for a few status polls before their results
 * appear, so each test starts one, polls, and only then reads the record buffer or the status
 * words. Later tests arm faults, latencies and concurrent callers against the same simulator and
 * check its bounded call log.
 */
#include "core/dali/DaliGatewayBus.h"
#include "core/dali/DaliRecords.h"
#include "core/dali/DaliValues.h"
#include "core/sim/SimDaliGateway.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Address of the one gateway every Desk builds. Other addresses in these tests (2, 4, 9) are
// either absent or added by the test itself.
constexpr int kGw = 1;

// Gateway 1 with one device of each kind: DT6 at 5 and DT7 at 6 on loop one,
// colour temperature at 7 and RGBWAF at 8 on loop two.
struct Desk {
    // The gateway must exist before addSampleDevices can place the four devices described above
    // under it.
    Desk()
    {
        sim.addGateway(kGw);
        sim.addSampleDevices(kGw);
    }
    // Polls the transfer status until the gateway is idle; returns the status bytes.
    std::array<uint8_t, 2> finishTransfer(int* polls = nullptr)
    {
        // All four status bytes are requested, since a smaller array is refused, but only the
        // first two are returned.
        std::array<uint8_t, 4> status{};
        int n = 0;
        // Bit 0x20 of the second status byte is treated as busy. The 20-poll cap stops a transfer
        // that never finishes from hanging the test; a read finishes on its third poll.
        do {
            EXPECT_EQ(sim.GetTransferStatus(kGw, status), 1);
            ++n;
        } while ((status[1] & 0x20) && n < 20);
        // polls is optional so that tests which only want the final status can pass nothing.
        if (polls)
            *polls = n;
        return {status[0], status[1]};
    }
    // Returns a copy of the stored record. It dereferences device() unchecked, so the device must
    // exist at that loop and short address.
    std::vector<uint8_t> record(int loop, int sa) const { return sim.device(kGw, loop, sa)->record; }
    SimDaliGateway sim;
};

}  // namespace

// Every output is pre-filled with 0xA5 patterns and every count with a distinct sentinel, so the
// checks after the calls prove that a bus without a transport wrote nothing anywhere.
TEST(DaliGatewayBus, WithoutTransportEveryOperationAnswersZeroAndWritesNothing)
{
    DaliGatewayBus bus;
    std::array<uint8_t, 16> bytes;
    bytes.fill(0xA5);
    std::array<uint16_t, 4> words;
    words.fill(0xA5A5);
    uint16_t type = 0xA5A5;
    uint8_t status = 0xA5;
    uint16_t entries = 7;
    uint32_t length = 9;
    uint32_t reserved = 11;
    // Used only as input to SendRgbwafColour, so its contents do not matter.
    const std::array<uint8_t, 8> colour{};
    EXPECT_EQ(bus.ProbeGateway(0, &type), 0);
    EXPECT_EQ(bus.SetGatewayName(0, QStringLiteral("Hall")), 0);
    EXPECT_EQ(bus.StartTransfer(1, TransferRequest(5, TransferKind::ReadDevice)), 0);
    EXPECT_EQ(bus.GetTransferStatus(1, bytes), 0);
    EXPECT_EQ(bus.WriteRecordBuffer(1, bytes, 8), 0);
    EXPECT_EQ(bus.ReadRecordBuffer(1, bytes, 8), 0);
    EXPECT_EQ(bus.SendOff(1, 80), 0);
    EXPECT_EQ(bus.SendRecallMaxLevel(1, 80), 0);
    EXPECT_EQ(bus.SendRecallMinLevel(1, 80), 0);
    EXPECT_EQ(bus.SendLevelUp(1, 80), 0);
    EXPECT_EQ(bus.SendLevelDown(1, 80), 0);
    EXPECT_EQ(bus.SendIdentify(1, 5), 0);
    EXPECT_EQ(bus.SendArcPower(1, 5, 100), 0);
    EXPECT_EQ(bus.SendGoToScene(1, 5, 3), 0);
    EXPECT_EQ(bus.SendTemporaryColourTemperature(1, 5, 333), 0);
    EXPECT_EQ(bus.QueryStatus(1, 5, &status), 0);
    EXPECT_EQ(bus.QuerySwitchStatus(1, 5, &status), 0);
    EXPECT_EQ(bus.SendRgbwafColour(1, 216, 0x3F, colour), 0);
    EXPECT_EQ(bus.RequestRgbwafState(1, 5, 6), 0);
    EXPECT_EQ(bus.ReadRgbwafState(1, 5, bytes), 0);
    EXPECT_EQ(bus.StartDeviceSearch(1, 1), 0);
    EXPECT_EQ(bus.StartExtendedAssignment(1, 1), 0);
    EXPECT_EQ(bus.StartNewAssignment(1, 2), 0);
    EXPECT_EQ(bus.StopScan(1, 2), 0);
    EXPECT_EQ(bus.GetGatewayStatus(1, words), 0);
    EXPECT_EQ(bus.ReadDeviceTable(1, 0, 0, 8, bytes), 0);
    EXPECT_EQ(bus.QueryGatewayInfo(1, words), 0);
    EXPECT_EQ(bus.SetGatewayAddress(1, 2), 0);
    EXPECT_EQ(bus.ReadInputPresets(1, words), 0);
    EXPECT_EQ(bus.WriteInputPresets(1, words), 0);
    EXPECT_EQ(bus.GetScheduleInfo(1, &entries, &length, &reserved), 0);
    EXPECT_EQ(bus.SetScheduleReadOffset(1, 0), 0);
    EXPECT_EQ(bus.ReadScheduleData(1, bytes, 4), 0);
    EXPECT_EQ(bus.WriteScheduleChunk(1, bytes, 0), 0);
    EXPECT_EQ(bus.FinishScheduleUpload(1, 16, 0), 0);
    EXPECT_EQ(bus.SetScheduleEnabled(1, 1), 0);
    // The checks run only after every call has been made, so a stray write by any one of them
    // shows up here.
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0xA5);
    for (uint16_t w : words)
        EXPECT_EQ(w, 0xA5A5);
    EXPECT_EQ(type, 0xA5A5);
    EXPECT_EQ(status, 0xA5);
    EXPECT_EQ(entries, 7);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(reserved, 11u);
}

// addGateway refuses a duplicate and address 256, and ProbeGateway reports type 1 only where a
// gateway is. After removeGateway, the same address answers 0 again.
TEST(SimDaliGateway, ProbeAnswersOnlyWhereAGatewayIs)
{
    SimDaliGateway sim;
    EXPECT_TRUE(sim.addGateway(3));
    EXPECT_FALSE(sim.addGateway(3));
    EXPECT_FALSE(sim.addGateway(256));
    uint16_t type = 0;
    EXPECT_EQ(sim.ProbeGateway(2, &type), 0);
    EXPECT_EQ(sim.ProbeGateway(3, &type), 1);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(sim.SetGatewayName(3, QStringLiteral("Hall")), 1);
    EXPECT_EQ(sim.gatewayName(3), QStringLiteral("Hall"));
    EXPECT_TRUE(sim.removeGateway(3));
    EXPECT_EQ(sim.ProbeGateway(3, &type), 0);
}

TEST(SimDaliGateway, ReadTransferStaysBusyForItsTicksThenFillsTheBuffer)
{
    // DeviceTarget(0, 5) comes back from the status decoder as target 5, so loop one's short
    // addresses map straight onto targets.
    Desk d;
    const uint8_t target = DeviceTarget(0, 5);
    ASSERT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::ReadDevice)), 1);
    // A second transfer cannot start while one runs, and the buffer is in use.
    EXPECT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::ReadBackup)), 0);
    Dt6Record record{};
    // While the read is still running the buffer is refused. This proves the buffer is only filled
    // once the transfer ends.
    EXPECT_EQ(d.sim.ReadRecordBuffer(kGw, record, RecordWords(kDt6RecordBytes)), 0);

    std::array<uint8_t, 4> status{};
    // Two polls report busy with target 5 and kind 1 (read device); the third poll sees the
    // transfer done.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(d.sim.GetTransferStatus(kGw, status), 1);
        const TransferStatus s = DecodeTransferStatus(status[0], status[1]);
        EXPECT_TRUE(s.busy);
        EXPECT_EQ(s.target, 5);
        EXPECT_EQ(s.kind, 1);
    }
    ASSERT_EQ(d.sim.GetTransferStatus(kGw, status), 1);
    const TransferStatus done = DecodeTransferStatus(status[0], status[1]);
    EXPECT_FALSE(done.busy);
    EXPECT_FALSE(done.failed);
    ASSERT_EQ(d.sim.ReadRecordBuffer(kGw, record, RecordWords(kDt6RecordBytes)), 1);
    // The buffer must equal the device's stored record byte for byte, and not merely agree in its
    // device type.
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()), d.record(0, 5));
    EXPECT_EQ(record[RecordField::DeviceType], 6);
    EXPECT_EQ(record[3], 0x3C);  // a random address of its own
}

// A save copies the buffer into the device but keeps the device type and byte 3 of the stored
// record. Every byte from 7 onward, and the fade time, is taken exactly as written.
TEST(SimDaliGateway, SaveTransferWritesTheBufferKeepingTheDevicesIdentity)
{
    Desk d;
    const uint8_t target = DeviceTarget(0, 5);
    Dt6Record edited = DefaultDt6Record();
    edited[RecordField::DeviceType] = 9;  // not the device's to change
    edited[RecordField::FadeTime] = 200;  // out of the table, moved as it is
    edited[12] = 0x80;                    // group 15
    edited[16] = 12;                      // scene 0
    // The buffer is written before the transfer starts, because the save reads whatever the buffer
    // holds at that moment.
    ASSERT_EQ(d.sim.WriteRecordBuffer(kGw, edited, RecordWords(kDt6RecordBytes)), 1);
    ASSERT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::SaveDevice)), 1);
    const auto status = d.finishTransfer();
    // Kind 2 (save), neither busy nor failed, is the expected final second status byte.
    EXPECT_EQ(status[1], TransferStatusByte1(2, false, false));
    const std::vector<uint8_t> now = d.record(0, 5);
    EXPECT_EQ(now[RecordField::DeviceType], 6);
    EXPECT_EQ(now[3], 0x3C);
    EXPECT_EQ(now[RecordField::FadeTime], 200);
    EXPECT_EQ(now[12], 0x80);
    EXPECT_EQ(now[16], 12);
    // Checks that the whole tail of the record from byte 7 matches the edited buffer, not just the
    // sampled fields.
    EXPECT_TRUE(std::equal(now.begin() + 7, now.end(), edited.begin() + 7));

    // A buffer of another record's length is not this device's: the save fails, nothing changes.
    Dt7Record other = DefaultDt7Record(5);
    other[16] = 99;
    // The DT7 record is a different length from the DT6 device's, which is what makes this save
    // fail.
    ASSERT_EQ(d.sim.WriteRecordBuffer(kGw, other, RecordWords(kDt7RecordBytes)), 1);
    ASSERT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::SaveDevice)), 1);
    EXPECT_TRUE(DecodeTransferStatus(0, d.finishTransfer()[1]).failed);
    // Scene 0 still holds the 12 from the first save, so the failed save changed nothing.
    EXPECT_EQ(d.record(0, 5)[16], 12);
}

// The backup is a separate copy. Changing the live record leaves the backup alone until SaveBackup
// copies the record in, and ReadBackup fills the buffer from that copy.
TEST(SimDaliGateway, BackupTransfersKeepACopyInTheGateway)
{
    Desk d;
    const uint8_t target = DeviceTarget(1, 7);
    std::vector<uint8_t> changed = d.record(1, 7);
    changed[RecordField::MaximumLevel] = 200;
    ASSERT_TRUE(d.sim.setDeviceRecord(kGw, 1, 7, changed));
    // Before the save, the backup still differs from the changed record.
    EXPECT_NE(d.sim.device(kGw, 1, 7)->backup, changed);
    ASSERT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::SaveBackup)), 1);
    EXPECT_FALSE(DecodeTransferStatus(0, d.finishTransfer()[1]).failed);
    EXPECT_EQ(d.sim.device(kGw, 1, 7)->backup, changed);
    ASSERT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::ReadBackup)), 1);
    d.finishTransfer();
    Dt8TcRecord buffer{};
    ASSERT_EQ(d.sim.ReadRecordBuffer(kGw, buffer, RecordWords(kDt8TcRecordBytes)), 1);
    EXPECT_EQ(buffer[RecordField::MaximumLevel], 200);
}

// Record sizes are counted in 16-bit words. For example, RecordWords(165) is 83 words, which is
// 166 bytes, so any caller buffer shorter than words × 2 bytes is refused. The other reads below
// are refused for the same reason: their buffers are one element short of what the call fills.
TEST(SimDaliGateway, BuffersTooSmallAreRefusedUntouched)
{
    Desk d;
    // An RGBWAF record moves as 83 words: a 165-byte record is one byte short.
    const Dt8RgbwafRecord record = DefaultDt8RgbwafRecord();
    EXPECT_EQ(d.sim.WriteRecordBuffer(kGw, record, RecordWords(kDt8RgbwafRecordBytes)), 0);
    std::array<uint8_t, 166> padded{};
    std::copy(record.begin(), record.end(), padded.begin());
    // The same 165-byte record padded to 166 bytes is accepted.
    EXPECT_EQ(d.sim.WriteRecordBuffer(kGw, padded, RecordWords(kDt8RgbwafRecordBytes)), 1);

    std::array<uint8_t, 165> small;
    small.fill(0xA5);
    EXPECT_EQ(d.sim.ReadRecordBuffer(kGw, small, 83), 0);
    for (uint8_t b : small)
        EXPECT_EQ(b, 0xA5);
    std::array<uint8_t, 1> one{0xA5};
    // The transfer status fills four bytes, so a one-byte array is refused and keeps its 0xA5.
    EXPECT_EQ(d.sim.GetTransferStatus(kGw, one), 0);
    EXPECT_EQ(one[0], 0xA5);
    std::array<uint16_t, 1> word{0xA5A5};
    // The gateway status fills two words and the gateway info and presets fill four, so a single
    // word is refused by all three and keeps 0xA5A5.
    EXPECT_EQ(d.sim.GetGatewayStatus(kGw, word), 0);
    EXPECT_EQ(d.sim.QueryGatewayInfo(kGw, word), 0);
    EXPECT_EQ(d.sim.ReadInputPresets(kGw, word), 0);
    EXPECT_EQ(word[0], 0xA5A5);
    std::array<uint8_t, 127> table{};
    // A 64-entry table takes two bytes per entry, 128 bytes, so 127 bytes is refused.
    EXPECT_EQ(d.sim.ReadDeviceTable(kGw, 0, 0, 64, table), 0);
    // Entries 60 to 64 run past the last entry, 63, even though the buffer would be large enough.
    EXPECT_EQ(d.sim.ReadDeviceTable(kGw, 0, 60, 5, table), 0);  // past entry 63
    std::array<uint8_t, 11> state{};
    EXPECT_EQ(d.sim.RequestRgbwafState(kGw, DeviceTarget(1, 8), 6), 1);
    // The state is requested successfully, but it fills 12 bytes, so 11 is refused.
    EXPECT_EQ(d.sim.ReadRgbwafState(kGw, DeviceTarget(1, 8), state), 0);
    // More than the gateway's own buffer.
    std::array<uint8_t, 512> big{};
    // 256 words is 512 bytes. The buffer here fits them, but the gateway's own buffer does not.
    EXPECT_EQ(d.sim.WriteRecordBuffer(kGw, big, 256), 0);
}

// A fault is given as kind, operation name or "all", forced answer, count of calls it applies to,
// and for Late faults a delay in ms. Each matching call uses up one of the count until no fault is
// armed.
TEST(SimDaliGateway, FaultsAnswerForTheirCountOrFailTheTransfer)
{
    Desk d;
    const uint8_t target = DeviceTarget(0, 5);
    // Answers 0 to the next two StartTransfer calls only.
    d.sim.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "StartTransfer", 0, 2});
    EXPECT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::ReadDevice)), 0);
    // The arc power call sets device 5 to 200. Later checks on that level show whether a faulty
    // call had any effect.
    EXPECT_EQ(d.sim.SendArcPower(kGw, target, 200), 1);  // other operations are not hit
    EXPECT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::ReadDevice)), 0);
    EXPECT_EQ(d.sim.armedFaults(), 0u);

    // This transfer starts normally but ends with the failure bit. Only the first transfer after
    // arming is hit, since the count is 1.
    d.sim.injectFault(SimDaliFault{SimDaliFault::Kind::TransferFailed, "all", 0, 1});
    ASSERT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::ReadDevice)), 1);
    EXPECT_TRUE(DecodeTransferStatus(0, d.finishTransfer()[1]).failed);
    ASSERT_EQ(d.sim.StartTransfer(kGw, TransferRequest(target, TransferKind::ReadDevice)), 1);
    EXPECT_FALSE(DecodeTransferStatus(0, d.finishTransfer()[1]).failed);

    // "all" with count 0 holds until cleared; an answer other than 1 can be asked for.
    d.sim.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "all", 2, 0});
    uint16_t type = 0;
    // A forced answer of 2 still writes nothing, so type stays 0.
    EXPECT_EQ(d.sim.ProbeGateway(kGw, &type), 2);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(d.sim.SendOff(kGw, 80), 2);
    // The level is still 200 from the earlier arc power, so the broadcast off under the fault
    // changed nothing.
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 200);  // the faulty call did nothing
    d.sim.clearFaults();
    // Once faults are cleared, the same broadcast switches device 5 off.
    EXPECT_EQ(d.sim.SendOff(kGw, 80), 1);
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 0);

    // A transfer to a short address where no device is ends with the failure bit.
    ASSERT_EQ(d.sim.StartTransfer(kGw, TransferRequest(DeviceTarget(0, 40), TransferKind::ReadDevice)), 1);
    EXPECT_TRUE(DecodeTransferStatus(0, d.finishTransfer()[1]).failed);
    // Broadcast and unknown kinds are no transfer at all.
    EXPECT_EQ(d.sim.StartTransfer(kGw, TransferRequest(80, TransferKind::ReadDevice)), 0);
    EXPECT_EQ(d.sim.StartTransfer(kGw, 0x0505), 0);
}

// Target 80 addresses every device on line one and 180 every device on line two, as the recall-max
// call on 180 reaching device 8 shows. Targets such as 70 or 200 fall outside both lines.
TEST(SimDaliGateway, CommandsReachTheTargetOrTheWholeLine)
{
    Desk d;
    // Broadcast on line one switches both of its devices off; line two stays on.
    EXPECT_EQ(d.sim.SendOff(kGw, 80), 1);
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 0);
    EXPECT_EQ(d.sim.device(kGw, 0, 6)->level, 0);
    EXPECT_EQ(d.sim.device(kGw, 1, 7)->level, 254);
    uint8_t status = 0xFF;
    EXPECT_EQ(d.sim.QueryStatus(kGw, DeviceTarget(0, 5), &status), 1);
    // Status 0x00 for a device that is off. Querying by broadcast is refused, because a status
    // answer comes from one device.
    EXPECT_EQ(status, 0x00);
    EXPECT_EQ(d.sim.QueryStatus(kGw, DeviceTarget(1, 7), &status), 1);
    EXPECT_EQ(status, 0x04);                                            // lamp on
    EXPECT_EQ(d.sim.QueryStatus(kGw, DeviceTarget(0, 9), &status), 0);  // nobody there
    EXPECT_EQ(d.sim.QueryStatus(kGw, 80, &status), 0);

    EXPECT_EQ(d.sim.SendRecallMinLevel(kGw, DeviceTarget(0, 5)), 1);
    // Recall-min puts the level at 1. Level-up adds one step, to 2, and the two level-downs stop
    // at the minimum of 1 rather than reaching 0.
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 1);
    EXPECT_EQ(d.sim.SendLevelUp(kGw, DeviceTarget(0, 5)), 1);
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 2);
    EXPECT_EQ(d.sim.SendLevelDown(kGw, DeviceTarget(0, 5)), 1);
    EXPECT_EQ(d.sim.SendLevelDown(kGw, DeviceTarget(0, 5)), 1);
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 1);  // not below the minimum
    EXPECT_EQ(d.sim.SendArcPower(kGw, DeviceTarget(0, 5), 100), 1);
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 100);
    // Recall-max through line two's broadcast target sets device 8 to 254.
    EXPECT_EQ(d.sim.SendRecallMaxLevel(kGw, 180), 1);
    EXPECT_EQ(d.sim.device(kGw, 1, 8)->level, 254);
    EXPECT_EQ(d.sim.SendIdentify(kGw, DeviceTarget(0, 6)), 1);
    EXPECT_TRUE(d.sim.device(kGw, 0, 6)->identifying);

    // Scenes: a scene with a level recalls it; MASK does nothing.
    std::vector<uint8_t> r = d.record(0, 5);
    // Byte 16 + n of the record is scene n's level, so this stores 50 as scene 3 of device 5.
    r[16 + 3] = 50;
    ASSERT_TRUE(d.sim.setDeviceRecord(kGw, 0, 5, r));
    EXPECT_EQ(d.sim.SendGoToScene(kGw, DeviceTarget(0, 5), 3), 1);
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 50);
    // Scene 4 keeps its default entry, which leaves the level at 50.
    EXPECT_EQ(d.sim.SendGoToScene(kGw, DeviceTarget(0, 5), 4), 1);
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 50);
    // Scenes run 0 to 15, so 16 is refused.
    EXPECT_EQ(d.sim.SendGoToScene(kGw, DeviceTarget(0, 5), 16), 0);

    // A temporary colour temperature takes effect with the next arc power command.
    EXPECT_EQ(d.sim.SendTemporaryColourTemperature(kGw, DeviceTarget(1, 7), 153), 1);
    // The temporary value is held back: mirek stays 333 until the arc power command applies the
    // 153.
    EXPECT_EQ(d.sim.device(kGw, 1, 7)->mirek, 333);
    EXPECT_EQ(d.sim.SendArcPower(kGw, DeviceTarget(1, 7), 120), 1);
    EXPECT_EQ(d.sim.device(kGw, 1, 7)->mirek, 153);
    // Scene 0 of the colour temperature device carries 4000 K.
    EXPECT_EQ(d.sim.SendGoToScene(kGw, DeviceTarget(1, 7), 0), 1);
    // 250 mirek is 1,000,000 / 4000 K.
    EXPECT_EQ(d.sim.device(kGw, 1, 7)->mirek, 250);

    // Switch status of the switching device only.
    ASSERT_TRUE(d.sim.setSwitchStatus(kGw, 0, 6, 0x0C));
    EXPECT_EQ(d.sim.QuerySwitchStatus(kGw, DeviceTarget(0, 6), &status), 1);
    EXPECT_EQ(status, 0x0C);
    // Only the DT7 device at 6 answers a switch status query; the DT6 device at 5 is refused.
    EXPECT_EQ(d.sim.QuerySwitchStatus(kGw, DeviceTarget(0, 5), &status), 0);

    // No gateway there, or a target outside both lines.
    EXPECT_EQ(d.sim.SendOff(2, 80), 0);
    EXPECT_EQ(d.sim.SendOff(kGw, 70), 0);
    EXPECT_EQ(d.sim.SendOff(kGw, 200), 0);
}

// The eight colour bytes are six channel values, a colour type and a level. A channel value of 255
// leaves that channel as it was, which is why white stays at its previous 254.
TEST(SimDaliGateway, RgbwafColourAndState)
{
    Desk d;
    const uint8_t target = DeviceTarget(1, 8);
    const std::array<uint8_t, 8> colour{10, 20, 30, 255, 50, 60, Dali::kColourTypeRgbwaf, 200};
    EXPECT_EQ(d.sim.SendRgbwafColour(kGw, 216, 0x41, colour), 1);
    const auto s = *d.sim.device(kGw, 1, 8);
    EXPECT_EQ(s.colour, (std::array<uint8_t, 6>{10, 20, 30, 254, 50, 60}));  // 255: white unchanged
    EXPECT_EQ(s.rgbwafControl, 0x41);
    EXPECT_EQ(s.level, 200);

    std::array<uint8_t, 12> state{};
    // Reading the state before requesting it answers 0. Requesting it from a device that is not
    // RGBWAF also answers 0.
    EXPECT_EQ(d.sim.ReadRgbwafState(kGw, target, state), 0);             // not requested
    EXPECT_EQ(d.sim.RequestRgbwafState(kGw, DeviceTarget(0, 5), 6), 0);  // not an RGBWAF device
    ASSERT_EQ(d.sim.RequestRgbwafState(kGw, target, 6), 1);
    ASSERT_EQ(d.sim.ReadRgbwafState(kGw, target, state), 1);
    // After four zero bytes come the level 200 and control 0x41. The channels follow with each
    // pair swapped: red 10 and green 20 appear as 20, 10; blue 30 and white 254 as 254, 30; the
    // last pair 50, 60 as 60, 50.
    EXPECT_EQ(state, (std::array<uint8_t, 12>{0, 0, 0, 0, 200, 0x41, 20, 10, 254, 30, 60, 50}));
}

// Each line has one status word: words[0] for line one and words[1] for line two. A scan's second
// argument picks the line, and a running scan reports scanning and bus busy for two polls before
// it reports the devices it found.
TEST(SimDaliGateway, ScansStatusWordsAndDeviceTable)
{
    Desk d;
    std::array<uint16_t, 2> words{};
    ASSERT_EQ(d.sim.GetGatewayStatus(kGw, words), 1);
    // Both words start at 2 on this desk.
    EXPECT_EQ(words[0], 2);
    EXPECT_EQ(words[1], 2);

    EXPECT_EQ(d.sim.StartDeviceSearch(kGw, 2), 1);
    // While the line-two search runs, every further scan start is refused.
    EXPECT_EQ(d.sim.StartNewAssignment(kGw, 2), 0);  // one scan at a time
    EXPECT_EQ(d.sim.StartDeviceSearch(kGw, 3), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(d.sim.GetGatewayStatus(kGw, words), 1);
        EXPECT_TRUE(DecodeGatewayStatus(words[1]).scanning);
        EXPECT_TRUE(DecodeGatewayStatus(words[1]).busBusy);
        EXPECT_FALSE(DecodeGatewayStatus(words[0]).scanning);
    }
    ASSERT_EQ(d.sim.GetGatewayStatus(kGw, words), 1);
    EXPECT_FALSE(DecodeGatewayStatus(words[1]).scanning);
    // After the third poll the line-two scan is done, and it found that line's two devices.
    EXPECT_EQ(DecodeGatewayStatus(words[1]).devicesFound, 2);

    EXPECT_EQ(d.sim.StartExtendedAssignment(kGw, 1), 1);
    // StopScan ends the line-one assignment at once, without waiting for polls.
    EXPECT_EQ(d.sim.StopScan(kGw, 1), 1);
    ASSERT_EQ(d.sim.GetGatewayStatus(kGw, words), 1);
    EXPECT_FALSE(DecodeGatewayStatus(words[0]).scanning);

    ASSERT_TRUE(d.sim.setPresenceCode(kGw, 0, 6, 2));
    std::array<uint8_t, 128> table{};
    // The table holds two bytes per short address, at offset 2 × address: a presence code and then
    // a type byte. Entry 5 reads 1, 6 and entry 6 reads 2, 7, where the 2 is the presence code set
    // just above; address 0 is empty.
    ASSERT_EQ(d.sim.ReadDeviceTable(kGw, 0, 0, 64, table), 1);
    EXPECT_EQ(table[10], 1);
    EXPECT_EQ(table[11], 6);
    EXPECT_EQ(table[12], 2);
    EXPECT_EQ(table[13], 7);
    EXPECT_EQ(table[0], 0);
    ASSERT_EQ(d.sim.ReadDeviceTable(kGw, 1, 0, 64, table), 1);
    // On line two, entry 7 reads 1, 8 and entry 8 reads 1, 10.
    EXPECT_EQ(table[14], 1);
    EXPECT_EQ(table[15], 8);
    EXPECT_EQ(table[16], 1);
    EXPECT_EQ(table[17], 10);
}

TEST(SimDaliGateway, IdentityAddressAndPresets)
{
    Desk d;
    std::array<uint16_t, 4> info{};
    ASSERT_EQ(d.sim.QueryGatewayInfo(kGw, info), 1);
    // The four info words this simulator reports for gateway 1.
    EXPECT_EQ(info, (std::array<uint16_t, 4>{1, 2, 5, 1001}));

    std::array<uint16_t, 4> presets{};
    ASSERT_EQ(d.sim.ReadInputPresets(kGw, presets), 1);
    // 0xFFFF marks each of the four presets as unset. The written words are stored exactly as
    // given.
    EXPECT_EQ(presets, (std::array<uint16_t, 4>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    const std::array<uint16_t, 4> written{PresetWord(80, 100), 0xFFFF, PresetWord(180, 5), 0xFFFF};
    ASSERT_EQ(d.sim.WriteInputPresets(kGw, written), 1);
    EXPECT_EQ(d.sim.inputPresets(kGw), written);

    d.sim.addGateway(4);
    // Address 4 is taken by the gateway just added and 300 is out of range, so both are refused.
    // Moving a gateway to its own address answers 1.
    EXPECT_EQ(d.sim.SetGatewayAddress(kGw, 4), 0);  // taken
    EXPECT_EQ(d.sim.SetGatewayAddress(kGw, 300), 0);
    EXPECT_EQ(d.sim.SetGatewayAddress(kGw, kGw), 1);
    ASSERT_EQ(d.sim.SetGatewayAddress(kGw, 9), 1);
    uint16_t type = 0;
    // After the move, the old address no longer answers, and the devices and presets travel with
    // the gateway to address 9.
    EXPECT_EQ(d.sim.ProbeGateway(kGw, &type), 0);
    EXPECT_EQ(d.sim.ProbeGateway(9, &type), 1);
    EXPECT_EQ(d.sim.deviceCount(9), 4);
    EXPECT_EQ(d.sim.inputPresets(9), written);
}

// A schedule file is written in chunks at byte offsets and committed by FinishScheduleUpload with
// its length and an 8-bit sum. Only a committed file can be read back, first setting a read offset
// and then reading a count of bytes.
TEST(SimDaliGateway, ScheduleFileUploadAndReadBack)
{
    Desk d;
    // 129 data bytes followed by three zero bytes pad the file to 132, a multiple of 4.
    std::vector<uint8_t> file(132, 0);
    for (size_t i = 0; i < 129; ++i)
        file[i] = static_cast<uint8_t>(i * 7 + 1);
    // The sum covers all 132 bytes and is cut to its low 8 bits when passed to
    // FinishScheduleUpload.
    unsigned sum = 0;
    for (uint8_t b : file)
        sum += b;
    ASSERT_EQ(d.sim.WriteScheduleChunk(kGw, std::span(file).first(128), 0), 1);
    ASSERT_EQ(d.sim.WriteScheduleChunk(kGw, std::span(file).subspan(128), 128), 1);
    // A wrong sum is refused and the old file stays.
    EXPECT_EQ(d.sim.FinishScheduleUpload(kGw, 132, static_cast<uint8_t>(sum + 1)), 0);
    // The wrong sum leaves no file, because none had been committed before.
    EXPECT_TRUE(d.sim.scheduleFile(kGw).isEmpty());
    // The chunks are sent again before the second finish, so the test does not depend on the
    // refused finish having kept them.
    ASSERT_EQ(d.sim.WriteScheduleChunk(kGw, std::span(file).first(128), 0), 1);
    ASSERT_EQ(d.sim.WriteScheduleChunk(kGw, std::span(file).subspan(128), 128), 1);
    ASSERT_EQ(d.sim.FinishScheduleUpload(kGw, 132, static_cast<uint8_t>(sum)), 1);
    EXPECT_EQ(d.sim.scheduleFile(kGw), QByteArray(reinterpret_cast<const char*>(file.data()), 132));

    uint16_t entries = 0;
    uint32_t length = 0;
    // reserved may be passed as null. This file reports 8 entries.
    ASSERT_EQ(d.sim.GetScheduleInfo(kGw, &entries, &length, nullptr), 1);
    EXPECT_EQ(length, 132u);
    EXPECT_EQ(entries, 8);
    ASSERT_EQ(d.sim.SetScheduleReadOffset(kGw, 0), 1);
    std::array<uint8_t, 4096> buffer{};
    // Here 132 bytes would fit in the file but not in the 100-byte span; the next read asks one
    // byte past the file.
    EXPECT_EQ(d.sim.ReadScheduleData(kGw, std::span(buffer).first(100), 132), 0);  // past the caller's buffer
    EXPECT_EQ(d.sim.ReadScheduleData(kGw, buffer, 133), 0);                        // past the file
    ASSERT_EQ(d.sim.ReadScheduleData(kGw, buffer, 132), 1);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), buffer.begin()));

    // Chunks over 128 bytes or past 4096 are refused; so is an unpadded or unsent length.
    std::vector<uint8_t> big(129, 1);
    EXPECT_EQ(d.sim.WriteScheduleChunk(kGw, big, 0), 0);
    // 4092 + 8 ends past 4096.
    EXPECT_EQ(d.sim.WriteScheduleChunk(kGw, std::span(big).first(8), 4092), 0);
    EXPECT_EQ(d.sim.WriteScheduleChunk(kGw, std::span(big).first(4), 0), 1);
    // Only 4 bytes were sent, so finishing with a length of 8 is refused.
    EXPECT_EQ(d.sim.FinishScheduleUpload(kGw, 8, 4), 0);
    EXPECT_EQ(d.sim.SetScheduleEnabled(kGw, 1), 1);
    EXPECT_EQ(d.sim.scheduleEnabled(kGw), true);
}

// Each call is logged with its operation name, gateway, arguments and answer. The log keeps the
// newest entries up to kCallLogLimit.
TEST(SimDaliGateway, CallLogIsKeptAndBounded)
{
    Desk d;
    d.sim.SendArcPower(kGw, 5, 77);
    const auto calls = d.sim.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "SendArcPower");
    EXPECT_EQ(calls[0].gateway, kGw);
    // The arguments are logged as plain ints in call order: target 5, level 77.
    EXPECT_EQ(calls[0].args, (std::vector<int>{5, 77}));
    EXPECT_EQ(calls[0].result, 1);
    for (size_t i = 0; i < SimDaliGateway::kCallLogLimit + 10; ++i)
        d.sim.SendOff(kGw, 5);
    EXPECT_LE(d.sim.calls().size(), SimDaliGateway::kCallLogLimit);
    // After the overflow the newest call is still at the back, so the oldest entries are the ones
    // dropped.
    EXPECT_EQ(d.sim.calls().back().operation, "SendOff");
    d.sim.clearCalls();
    EXPECT_EQ(d.sim.callCount("SendOff"), 0);
}

// How long a call takes, in milliseconds.
template <typename Fn>
long long TimedMs(Fn&& fn)
{
    // steady_clock is used so that changes to the wall clock cannot shorten or stretch the
    // measured time.
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The reply latency: for every call, or for one operation over it; a late fault
// adds to it for its count of calls and answers as usual; a call waiting out its
// latency holds no other call back.
TEST(SimDaliGateway, LatencyForEveryCallOrOneOperationAndLateAnswers)
{
    Desk d;
    using std::chrono::milliseconds;
    // Latency defaults to zero. A latency set for one operation overrides the one set for every
    // call.
    EXPECT_EQ(d.sim.latency("SendOff"), milliseconds(0));
    d.sim.setLatency(milliseconds(30));
    d.sim.setLatency("GetGatewayStatus", milliseconds(60));
    EXPECT_EQ(d.sim.latency("SendOff"), milliseconds(30));
    EXPECT_EQ(d.sim.latency("GetGatewayStatus"), milliseconds(60));
    std::array<uint16_t, 2> words{};
    // The delay does not stop the call from acting: the level is still set to 100.
    EXPECT_GE(TimedMs([&] { EXPECT_EQ(d.sim.SendArcPower(kGw, 5, 100), 1); }), 30);
    EXPECT_GE(TimedMs([&] { EXPECT_EQ(d.sim.GetGatewayStatus(kGw, words), 1); }), 60);
    EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, 100);
    // Setting every call's latency drops the operations' own.
    d.sim.setLatency(milliseconds(0));
    EXPECT_EQ(d.sim.latency("GetGatewayStatus"), milliseconds(0));

    // A Late fault adds 50 ms to the next two SendArcPower calls and leaves their answers and
    // effects as usual.
    d.sim.injectFault(SimDaliFault{SimDaliFault::Kind::Late, "SendArcPower", 0, 2, 50});
    EXPECT_EQ(d.sim.SendOff(kGw, 5), 1);  // another operation: not late, the fault stays
    // One fault object is armed before the two late calls and none after them.
    EXPECT_EQ(d.sim.armedFaults(), 1u);
    for (const uint8_t level : {uint8_t{40}, uint8_t{41}}) {
        EXPECT_GE(TimedMs([&] { EXPECT_EQ(d.sim.SendArcPower(kGw, 5, level), 1); }), 50);
        EXPECT_EQ(d.sim.device(kGw, 0, 5)->level, level);
    }
    EXPECT_EQ(d.sim.armedFaults(), 0u);

    // One gateway's call waiting out a long latency; a call to another gateway answers meanwhile.
    ASSERT_TRUE(d.sim.addGateway(2));
    // Every call's latency was reset to zero above, so GetGatewayStatus on gateway 2 has no delay
    // of its own. Only the probe waits 1.5 s.
    d.sim.setLatency("ProbeGateway", milliseconds(1500));
    std::atomic<bool> slowDone{false};
    std::thread slow([&] {
        uint16_t type = 0;
        d.sim.ProbeGateway(kGw, &type);
        slowDone = true;
    });
    // The 50 ms sleep lets the thread enter its wait first. slowDone still being false then shows
    // that the status call answered without waiting behind the probe.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(d.sim.GetGatewayStatus(2, words), 1);
    EXPECT_FALSE(slowDone.load());
    slow.join();
    // The slow probe is logged once, after the thread has joined.
    EXPECT_EQ(d.sim.callCount("ProbeGateway"), 1);
}

// Four threads mix status reads, arc power calls and device additions. Thread t aims at
// DeviceTarget(t % 2, 5 + t), and the answers are not checked, so the test checks only that the
// calls run side by side and that the device count comes out right.
TEST(SimDaliGateway, ManyThreadsAtOnce)
{
    Desk d;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&d, t] {
            std::array<uint16_t, 2> words{};
            for (int i = 0; i < 500; ++i) {
                d.sim.GetGatewayStatus(kGw, words);
                // i % 254 + 1 keeps the level between 1 and 254.
                d.sim.SendArcPower(kGw, DeviceTarget(t % 2, 5 + t), static_cast<uint8_t>(i % 254 + 1));
                if (t == 0 && i % 50 == 0)
                    d.sim.addDevice(kGw, 0, 30 + i / 50, SimDaliDeviceKind::Dt6);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(d.sim.deviceCount(kGw), 14);
}

TEST(SimDaliGateway, DeviceKindNames)
{
    EXPECT_EQ(ParseSimDaliDeviceKind("6"), SimDaliDeviceKind::Dt6);
    EXPECT_EQ(ParseSimDaliDeviceKind("7"), SimDaliDeviceKind::Dt7);
    EXPECT_EQ(ParseSimDaliDeviceKind("8"), SimDaliDeviceKind::Dt8Tc);
    EXPECT_EQ(ParseSimDaliDeviceKind("rgbwaf"), SimDaliDeviceKind::Dt8Rgbwaf);
    // "9" names no kind, so the parse comes back empty.
    EXPECT_FALSE(ParseSimDaliDeviceKind("9"));
    // Each kind's name must parse back to the same kind.
    for (auto k :
         {SimDaliDeviceKind::Dt6, SimDaliDeviceKind::Dt7, SimDaliDeviceKind::Dt8Tc, SimDaliDeviceKind::Dt8Rgbwaf})
        EXPECT_EQ(ParseSimDaliDeviceKind(SimDaliDeviceKindName(k)), k);
}
