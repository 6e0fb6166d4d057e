/*
 * Drives SimBackend through the same HidDevice read and write handles a real HID backend hands
 * out. Requests built by SimTestFrames go in as 65-byte reports on a write handle. Replies come
 * out on a read handle, so both sides of the frame format are checked. The fixture attaches a
 * 4-wire programmer with zero latency, records hotplug events and opens one handle of each kind.
 * The tests then cover enumeration, reply contents, the driver's memory, handles failing after
 * removal, reply latency, one-shot and filtered injected faults, and several threads writing at
 * once.
 */
#include "SimTestFrames.h"

#include "core/sim/SimBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace simtest;
using namespace std::chrono_literals;

namespace {

class SimBackendTest : public ::testing::Test {
protected:
    // The callback is set before attach, so the Arrival that attach raises is the first recorded
    // event.
    void SetUp() override
    {
        sim.setReplyLatency(0us);
        sim.setEraseLatency(0us);
        sim.setCallback([this](HotplugEvent e) { events.push_back(e); });
        sim.attach(SimProgrammerKind::FourWire);
        // Both handles open the same path. Replies to any writer's requests are then read through
        // the read handle.
        reader = sim.open(sim.attachedPath(), HidBackend::OpenMode::Read);
        writer = sim.open(sim.attachedPath(), HidBackend::OpenMode::Write);
        ASSERT_TRUE(reader && writer);
    }

    // Sends one request and returns what the read handle gets within 2 s
    // (length 0 when nothing came). With no latency a reply is queued before
    // write() returns, so a short wait is enough to tell that none is coming.
    std::pair<int, Report> Transact(const Report& request, int timeoutMs = 2000)
    {
        Report reply{};
        // A whole report, report id byte included, is 65 bytes, and a write that is taken returns
        // 65.
        EXPECT_EQ(writer->write(request.data(), request.size(), 500), 65);
        const int n = reader->read(reply.data(), reply.size(), timeoutMs);
        return {n, reply};
    }

    SimBackend sim;
    std::vector<HotplugEvent> events;
    std::unique_ptr<HidDevice> reader;
    std::unique_ptr<HidDevice> writer;
};

TEST_F(SimBackendTest, EnumeratesLikeTheRealProgrammer)
{
    auto devices = sim.enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendorId, 0x0483);
    EXPECT_EQ(devices[0].productId, 0x004F);
    EXPECT_EQ(devices[0].releaseNumber, 0x0202);
    EXPECT_TRUE(devices[0].manufacturer.startsWith(QLatin1String("KORVANI")));
    EXPECT_EQ(devices[0].path, sim.attachedPath());

    // Attaching while a programmer is present raises a Removal and then an Arrival. The new
    // programmer starts with no driver plugged.
    sim.attach(SimProgrammerKind::ThreeWire, 4);  // replaces the 4-wire one
    devices = sim.enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].productId, 0x0050);
    EXPECT_EQ(events, (std::vector{HotplugEvent::Arrival, HotplugEvent::Removal, HotplugEvent::Arrival}));
    EXPECT_FALSE(sim.driverPlugged());

    sim.remove();
    EXPECT_TRUE(sim.enumerate().empty());
    // Once removed, the path can no longer be opened, and the failure leaves a reason in
    // lastError.
    EXPECT_FALSE(sim.open(devices[0].path, HidBackend::OpenMode::Read));
    EXPECT_FALSE(sim.lastError().isEmpty());
}

TEST_F(SimBackendTest, AnswersThroughTheReadHandle)
{
    // Command 0x01 with seven zero parameter bytes. The reply carries report id 0, echoes the
    // sequence 3 at offset 3, and has code 0x81, which is the command with bit 0x80 set.
    const auto [n, reply] = Transact(Request(3, 0x01, {0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(n, 65);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(reply[3], 3);
    EXPECT_EQ(reply[5], 0x81);
    EXPECT_EQ(SimFrame::Le16(reply.data() + 9), SimDefaults::kFirmware4Wire);
    EXPECT_EQ(sim.requestCount(), 1u);
    EXPECT_EQ(sim.replyCount(), 1u);

    // A malformed request is taken by the bus but never answered.
    Report bad = Request(4, 0x01, {0, 0, 0, 0, 0, 0, 0});
    // Flipping a parameter bit breaks the request's CRC. The write is still taken (65), but no
    // reply turns up within 50 ms. A 66-byte write is refused outright with -1.
    bad[10] ^= 1;
    EXPECT_EQ(Transact(bad, 50).first, 0);
    EXPECT_EQ(writer->write(bad.data(), 66, 500), -1);
}

TEST_F(SimBackendTest, DriverPlugAndMemory)
{
    EXPECT_TRUE(sim.driverMemory().empty());
    // With no driver plugged, a block read of command 0x30 is answered with status 0 at offset 6.
    EXPECT_EQ(Transact(ReadBlock(0, 0x30, 0, 0, 42)).second[6], 0);
    ASSERT_TRUE(sim.plugDefaultDriver());
    // With a driver plugged, the reply echoes the count 42 at offset 8 and carries the first 42
    // bytes of driver memory from offset 9. Its first two bytes are the default power id.
    const auto [n, reply] = Transact(ReadBlock(1, 0x30, 0, 0, 42));
    ASSERT_EQ(n, 65);
    EXPECT_EQ(reply[8], 42);
    EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 9, reply.begin() + 51), sim.driverMemory());
    EXPECT_EQ(SimFrame::Le16(reply.data() + 9), SimDefaults::kDriverPowerId4Wire);

    // A custom driver puts its power id at memory offset 0 and its firmware version at offset 10,
    // both little-endian.
    SimDriverSpec params;
    params.powerId = 42;
    params.uid = *ParseSimUid("0123456789abcdef");
    params.firmwareVersion = 0x0207;
    sim.plugDriver(params);
    const auto mem = sim.driverMemory();
    EXPECT_EQ(FormatSimUid(SimDriver(params).uid()), "0123456789ABCDEF");
    EXPECT_EQ(SimFrame::Le16(mem.data()), 42);
    EXPECT_EQ(SimFrame::Le16(mem.data() + 10), 0x0207);
    EXPECT_TRUE(sim.unplugDriver());
    EXPECT_TRUE(sim.unplugDriver());  // nothing plugged: nothing happens
    EXPECT_FALSE(sim.driverPlugged());
    sim.remove();
    // plugDefaultDriver fails when no programmer is attached.
    EXPECT_FALSE(sim.plugDefaultDriver());
}

TEST_F(SimBackendTest, RemovalFailsOpenHandlesForGood)
{
    // The result starts at 1, so reading -1 proves that remove() woke the read blocked for 10 s
    // and failed it.
    std::atomic<int> result{1};
    std::thread blocked([&] {
        uint8_t buf[65];
        result = reader->read(buf, sizeof buf, 10000);
    });
    sim.remove();
    blocked.join();
    EXPECT_EQ(result, -1);
    const Report q = Request(0, 0x01, {0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(writer->write(q.data(), q.size(), 500), -1);

    // A new attach is a new interface: old handles stay dead.
    sim.attach(SimProgrammerKind::FourWire);
    // The old write handle stays dead after a new attach. Only a freshly opened handle is taken.
    // The old reader also fails, even though the fresh write queued a reply.
    EXPECT_EQ(writer->write(q.data(), q.size(), 500), -1);
    auto fresh = sim.open(sim.attachedPath(), HidBackend::OpenMode::Write);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->write(q.data(), q.size(), 500), 65);
    uint8_t buf[65];
    EXPECT_EQ(reader->read(buf, sizeof buf, 10), -1);
}

TEST_F(SimBackendTest, ReplyWaitsForTheLatency)
{
    // With 1 s latency a reply exists but is not due yet, so a 0 ms read returns 0 and a 5 s read
    // gets the full report.
    sim.setReplyLatency(1000ms);
    const Report q = Request(0, 0x01, {0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(writer->write(q.data(), q.size(), 500), 65);
    uint8_t buf[65];
    EXPECT_EQ(reader->read(buf, sizeof buf, 0), 0);  // not due yet
    EXPECT_EQ(reader->read(buf, sizeof buf, 5000), 65);
    EXPECT_EQ(sim.replyLatency(), 1000ms);
}

TEST_F(SimBackendTest, ReplyFaults)
{
    sim.plugDefaultDriver();
    const Report read = ReadBlock(7, 0x30, 0, 0, 42);
    // Each fault changes one thing in the reply to a read with sequence 7. BadChecksum breaks the
    // CRC. WrongSequence answers with 6. WrongEcho returns 0x30 in place of 0xB0 but keeps the CRC
    // valid. StatusZero sets status 0. ShortReport delivers 33 bytes. NoReply sends nothing, so
    // its read uses a 50 ms timeout.
    struct Case {
        SimFaultKind kind;
        int length;  // expected read result
        bool intact;
        uint8_t seq, code, status;
    } cases[] = {
        {SimFaultKind::BadChecksum, 65, false, 7, 0xB0, 1}, {SimFaultKind::WrongSequence, 65, true, 6, 0xB0, 1},
        {SimFaultKind::WrongEcho, 65, true, 7, 0x30, 1},    {SimFaultKind::StatusZero, 65, true, 7, 0xB0, 0},
        {SimFaultKind::ShortReport, 33, false, 7, 0xB0, 1}, {SimFaultKind::NoReply, 0, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        sim.injectFault(c.kind);
        const auto [n, reply] = Transact(read, c.length == 0 ? 50 : 2000);
        EXPECT_EQ(n, c.length) << SimFaultName(c.kind);
        // Fields are compared only for full 65-byte reports. A short report gets just its length
        // checked.
        if (n == 65) {
            EXPECT_EQ(ReplyIntact(reply), c.intact) << SimFaultName(c.kind);
            EXPECT_EQ(reply[3], c.seq) << SimFaultName(c.kind);
            EXPECT_EQ(reply[5], c.code) << SimFaultName(c.kind);
            EXPECT_EQ(reply[6], c.status) << SimFaultName(c.kind);
        }
        EXPECT_EQ(sim.armedFaults(), 0u);
        // One shot: the next request is answered normally.
        const auto [m, ok] = Transact(read);
        EXPECT_EQ(m, 65);
        EXPECT_TRUE(ReplyIntact(ok) && ok[6] == 1 && ok[3] == 7) << SimFaultName(c.kind);
    }

    // ZeroAccepted on a 16-byte block write to offset 26 gives an intact reply with status 1, but
    // it reports 0 bytes taken at offset 8.
    sim.injectFault(SimFaultKind::ZeroAccepted);
    const auto [n, w] = Transact(WriteBlock(8, 0x31, 0, 26, std::vector<uint8_t>(16, 0)));
    EXPECT_EQ(n, 65);
    EXPECT_TRUE(ReplyIntact(w));
    EXPECT_EQ(w[6], 1);
    EXPECT_EQ(w[8], 0);
}

TEST_F(SimBackendTest, DeviceFaults)
{
    sim.plugDefaultDriver();
    const Report read = ReadBlock(1, 0x30, 0, 0, 42);

    // WriteRefused fails the write itself with -1. The next request is answered normally.
    sim.injectFault(SimFaultKind::WriteRefused);
    EXPECT_EQ(writer->write(read.data(), read.size(), 500), -1);
    EXPECT_EQ(Transact(read).second[6], 1);

    // UnplugDriver answers the request with status 0, as if no driver were plugged, and leaves the
    // driver unplugged.
    sim.injectFault(SimFaultKind::UnplugDriver);
    EXPECT_EQ(Transact(read).second[6], 0);
    EXPECT_FALSE(sim.driverPlugged());

    // Let two requests through, then pull the programmer out mid-transfer.
    sim.plugDefaultDriver();
    sim.injectFault(SimFault{SimFaultKind::UnplugProgrammer, 1, 2});
    EXPECT_EQ(Transact(read).first, 65);
    EXPECT_EQ(Transact(read).first, 65);
    // Events are cleared here so that only what the third request causes is checked: its write is
    // still taken, then the programmer detaches, the read fails, and a single Removal is raised.
    events.clear();
    EXPECT_EQ(writer->write(read.data(), read.size(), 500), 65);
    uint8_t buf[65];
    EXPECT_EQ(reader->read(buf, sizeof buf, 100), -1);
    EXPECT_FALSE(sim.attached());
    EXPECT_EQ(events, std::vector{HotplugEvent::Removal});
}

TEST_F(SimBackendTest, FaultFiltersAndProbability)
{
    // Only 0x01 requests are hit; others pass.
    sim.injectFault(SimFault{SimFaultKind::StatusZero, 0, 0, 1.0, 0x01});
    // The fifth field limits the fault to command 0x01. Count 0 lets it hit both 0x01 requests,
    // and the 0x30 request is not hit.
    EXPECT_EQ(Transact(Request(0, 0x01, {0, 0, 0, 0, 0, 0, 0})).second[6], 0);
    EXPECT_EQ(Transact(Request(1, 0x01, {0, 0, 0, 0, 0, 0, 0})).second[6], 0);
    EXPECT_EQ(Transact(ReadBlock(2, 0x30, 0, 0, 1)).second[6], 0);  // no driver: 0 anyway
    sim.plugDefaultDriver();
    EXPECT_EQ(Transact(ReadBlock(3, 0x30, 0, 0, 1)).second[6], 1);
    sim.clearFaults();
    EXPECT_EQ(Transact(Request(4, 0x01, {0, 0, 0, 0, 0, 0, 0})).second[6], 1);

    // A fixed seed makes the 0.5-probability run repeatable. Of 200 requests, between 50 and 150
    // must hit.
    sim.seedFaults(1);
    sim.injectFault(SimFault{SimFaultKind::StatusZero, 0, 0, 0.5});
    int hits = 0;
    for (int i = 0; i < 200; ++i)
        hits += Transact(Request(uint8_t(i), 0x01, {0, 0, 0, 0, 0, 0, 0})).second[6] == 0;
    EXPECT_GT(hits, 50);
    EXPECT_LT(hits, 150);
    // Hit counts are cumulative. The two hits from the filtered fault above are included, because
    // clearFaults does not reset them.
    EXPECT_EQ(sim.faultHits(SimFaultKind::StatusZero), uint64_t(hits) + 2);
    sim.clearFaults();

    // A fault of random kinds: every hit is one of them, counted and logged with its request.
    sim.takeFaultHits();
    const uint64_t before = sim.requestCount();
    // The sixth field lists the kinds to draw from on each hit. The 40 hits are all BadChecksum or
    // WrongEcho, never the NoReply given first.
    sim.injectFault(
        SimFault{SimFaultKind::NoReply, 0, 0, 1.0, -1, {SimFaultKind::BadChecksum, SimFaultKind::WrongEcho}});
    int intact = 0;
    for (int i = 0; i < 40; ++i)
        intact += ReplyIntact(Transact(Request(uint8_t(i), 0x01, {0, 0, 0, 0, 0, 0, 0})).second);
    const std::vector<SimBackend::FaultHit> log = sim.takeFaultHits();
    ASSERT_EQ(log.size(), 40u);
    for (size_t i = 0; i < log.size(); ++i) {
        // Each log entry names its request by its 1-based request count, so the i-th request after
        // the mark is before + i + 1.
        EXPECT_EQ(log[i].request, before + i + 1);
        EXPECT_EQ(log[i].command, 0x01);
    }
    EXPECT_EQ(sim.faultHits(SimFaultKind::BadChecksum) + sim.faultHits(SimFaultKind::WrongEcho), 40u);
    EXPECT_EQ(uint64_t(intact), sim.faultHits(SimFaultKind::WrongEcho));  // a wrong echo is resealed
    EXPECT_GT(sim.faultHits(SimFaultKind::BadChecksum), 0u);
    EXPECT_GT(sim.faultHits(SimFaultKind::WrongEcho), 0u);
    // A second take right after the first finds the log empty.
    EXPECT_TRUE(sim.takeFaultHits().empty());
}

// Two writer threads each send 20 block reads on their own handles, with sequence bases 0 and 100,
// while one reader thread polls with 50 ms timeouts. The 100 µs latency makes the replies arrive
// after the writes return.
TEST_F(SimBackendTest, ConcurrentWritersAndReader)
{
    sim.plugDefaultDriver();
    sim.setReplyLatency(100us);
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    std::thread readThread([&] {
        uint8_t buf[65];
        while (!stop) {
            const int n = reader->read(buf, sizeof buf, 50);
            // Only full reports are counted. A negative result means the handle died, so the loop
            // stops rather than spinning.
            if (n == 65)
                ++received;
            if (n < 0)
                break;
        }
    });
    auto writer2 = sim.open(sim.attachedPath(), HidBackend::OpenMode::Write);
    // Write results are not checked here. Only the count of replies read shows whether every
    // request got through.
    auto send = [](HidDevice* dev, uint8_t base) {
        for (int i = 0; i < 20; ++i) {
            const Report r = ReadBlock(uint8_t(base + i), 0x30, 0, 0, 42);
            dev->write(r.data(), r.size(), 500);
        }
    };
    std::thread a(send, writer.get(), 0);
    std::thread b(send, writer2.get(), 100);
    a.join();
    b.join();
    // Handles that never read keep at most a bounded backlog; the reader gets every reply.
    for (int i = 0; i < 400 && received < 40; ++i)
        std::this_thread::sleep_for(10ms);
    stop = true;
    readThread.join();
    EXPECT_EQ(received, 40);
}

}  // namespace
