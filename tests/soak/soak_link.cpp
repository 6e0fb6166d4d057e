// The link over thousands of transactions with random faults: every command
// family on both programmers, 10 % of the requests hit by a fault of a random
// kind. After each operation the simulator's memory is the judge: an operation
// that reports success must have done what it says, and one hit by a fault that
// leaves it no way to succeed must report a failure.

#include "soak/SoakSupport.h"

#include "core/fw/FirmwareImageHeader.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/link/FirmwareTransfer.h"
#include "core/link/PumpWait.h"
#include "core/link/Transaction.h"
#include "core/sim/SimBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kTransactions = 10000;  // at scale 1
constexpr double kFaultRate = 0.10;
// An operation that has not ended after this long is taken as hung. Its own
// limits add up to a few seconds at most (a semaphore wait, a 500 ms write and a
// reply wait per transaction).
constexpr auto kHangLimit = 60s;
// How many violations are described in full before they are only counted.
constexpr int kReported = 20;

const QString kLostDevice = QStringLiteral("Losted USB Device!");

enum class Op {
    ReadDriver,
    WriteDriver,
    QueryVersion,
    DriverFirmware,
    ReadConfig,
    WriteConfig,
    QueryImage,
    StoreImage
};

const char* OpName(Op op)
{
    switch (op) {
    case Op::ReadDriver:
        return "read-driver";
    case Op::WriteDriver:
        return "write-driver";
    case Op::QueryVersion:
        return "query-version";
    case Op::DriverFirmware:
        return "driver-firmware";
    case Op::ReadConfig:
        return "read-config";
    case Op::WriteConfig:
        return "write-config";
    case Op::QueryImage:
        return "query-image";
    case Op::StoreImage:
        return "store-image";
    }
    return "?";
}

// What the pages ask of each programmer, in about the proportions they ask it.
struct Weighted {
    Op op;
    int weight;
};
constexpr Weighted kFourWireMix[] = {
    {Op::ReadDriver, 10}, {Op::WriteDriver, 5}, {Op::QueryVersion, 2}, {Op::DriverFirmware, 1}};
constexpr Weighted kThreeWireMix[] = {{Op::ReadDriver, 6}, {Op::WriteDriver, 3},   {Op::QueryVersion, 1},
                                      {Op::ReadConfig, 3}, {Op::WriteConfig, 3},   {Op::QueryImage, 2},
                                      {Op::StoreImage, 1}, {Op::DriverFirmware, 1}};

bool StatusChecked(uint8_t command) { return command != 0x01 && command != 0x38; }
bool NeedsDriver(uint8_t command) { return (command >= 0x20 && command <= 0x22) || command == 0x30 || command == 0x31; }
bool IsMemoryWrite(uint8_t command) { return command == 0x31 || command == 0x33; }

// True when a fault leaves the operation it hits no way to succeed.
bool MustFail(const SimBackend::FaultHit& hit)
{
    switch (hit.kind) {
    case SimFaultKind::NoReply:
    case SimFaultKind::BadChecksum:
    case SimFaultKind::WrongSequence:
    case SimFaultKind::WrongEcho:
    case SimFaultKind::ShortReport:
    case SimFaultKind::UnplugProgrammer:
    case SimFaultKind::WriteRefused:
        return true;
    case SimFaultKind::StatusZero:
    case SimFaultKind::ZeroAccepted:
        return StatusChecked(hit.command);
    case SimFaultKind::UnplugDriver:
        return NeedsDriver(hit.command);
    case SimFaultKind::PartialAccept:
        // The operations want every byte written; a short count is a failure.
        return IsMemoryWrite(hit.command);
    }
    return false;
}

std::string Describe(const std::vector<SimBackend::FaultHit>& hits)
{
    std::ostringstream out;
    for (const auto& hit : hits)
        out << ' ' << SimFaultName(hit.kind) << "@0x" << std::hex << int(hit.command) << std::dec;
    return hits.empty() ? std::string(" none") : out.str();
}

class LinkSoak {
public:
    explicit LinkSoak(const SoakSettings& settings)
        : m_settings(settings), m_random(settings.seed ^ 0x9E3779B9u),
          m_link(m_sim, nullptr, &m_prompts, nullptr, [this](int) { ++m_logNotices; })
    {
        m_sim.setReplyLatency(100us);
        m_sim.setEraseLatency(2ms);
        m_sim.seedFaults(settings.seed);
        m_link.Init();
    }

    // Runs operations on a programmer of this kind until `transactions` command
    // operations have been made.
    void runPhase(SimProgrammerKind kind, int transactions)
    {
        m_kind = kind;
        m_sim.clearFaults();
        m_sim.attach(kind);
        m_sim.plugDefaultDriver();
        // The frame notices the change on its attach timer: the old programmer is gone, the new one opens.
        m_link.CheckPresence();
        m_link.Open();
        ASSERT_TRUE(m_link.IsConnected());
        armFaults();

        const auto& mix = kind == SimProgrammerKind::FourWire
                              ? std::vector<Weighted>(std::begin(kFourWireMix), std::end(kFourWireMix))
                              : std::vector<Weighted>(std::begin(kThreeWireMix), std::end(kThreeWireMix));
        int totalWeight = 0;
        for (const auto& w : mix)
            totalWeight += w.weight;
        const int end = m_transactions + transactions;
        while (m_transactions < end) {
            int pick = std::uniform_int_distribution<int>(0, totalWeight - 1)(m_random);
            Op op = mix.front().op;
            for (const auto& w : mix) {
                if (pick < w.weight) {
                    op = w.op;
                    break;
                }
                pick -= w.weight;
            }
            step(op);
            if (m_operations == 1000)
                m_heapAtWarmUp = HeapInUse();
        }
        m_sim.clearFaults();
    }

    void finish()
    {
        settle();
        const uint64_t requests = m_sim.requestCount();
        const uint64_t refused = m_sim.faultHits(SimFaultKind::WriteRefused);
        EXPECT_EQ(m_txLogged, requests - refused) << "every request written is logged once";
        EXPECT_EQ(m_rxLogged, m_sim.replyCount()) << "every reply sent is logged once";
        EXPECT_GT(m_logNotices.load(), 0);

        FaultCounts counts;
        for (SimFaultKind kind : AllSimFaultKinds())
            counts.hits[static_cast<size_t>(kind)] = m_sim.faultHits(kind);
        const long heapGrowth = m_heapAtWarmUp > 0 ? long(HeapInUse()) - long(m_heapAtWarmUp) : 0;
        std::printf("link soak: transactions=%d operations=%d requests=%llu replies=%llu\n", m_transactions,
                    m_operations, static_cast<unsigned long long>(requests),
                    static_cast<unsigned long long>(m_sim.replyCount()));
        std::printf("link soak: faults=%llu (%.1f %% of requests): %s\n",
                    static_cast<unsigned long long>(counts.total()), 100.0 * double(counts.total()) / double(requests),
                    counts.line().c_str());
        std::printf(
            "link soak: operations ok=%d failed=%d (with a fault %d, slow replies without one %d); "
            "programmer replugs=%d driver replugs=%d\n",
            m_succeeded, m_operations - m_succeeded, m_failedWithFault, m_slowReplies, m_programmerReplugs,
            m_driverReplugs);
        std::printf(
            "link soak: slowest operation %.0f ms (%s); heap growth after warm-up %ld bytes; "
            "violations=%d\n",
            m_slowestMs, m_slowestOp.c_str(), heapGrowth, m_violations);
        std::fflush(stdout);

        EXPECT_EQ(m_violations, 0);
        // Each fault kind has been met on its own; 10 % of the requests were hit.
        for (SimFaultKind kind : AllSimFaultKinds())
            EXPECT_GT(counts.hits[static_cast<size_t>(kind)], 0u) << SimFaultName(kind);
        const double rate = double(counts.total()) / double(requests);
        EXPECT_GT(rate, kFaultRate * 0.8);
        EXPECT_LT(rate, kFaultRate * 1.2);
        // A fault costs its own operation only: without one the operations succeed.
        // The exception is a reply a loaded host did not read in time, which has
        // nothing to do with the fault before it: a kind of fault that spoiled the
        // next operation would show here as failures after most of its hits.
        EXPECT_LT(m_slowReplies, m_operations / 4);
        for (SimFaultKind kind : AllSimFaultKinds()) {
            const uint64_t after = m_failuresAfter.hits[static_cast<size_t>(kind)];
            EXPECT_LE(after, std::max<uint64_t>(5, counts.hits[static_cast<size_t>(kind)] / 4))
                << "operations without a fault failed right after " << SimFaultName(kind);
        }
        // Nothing is kept per transaction: the heap after the warm-up stays put.
        EXPECT_LT(heapGrowth, 256 * 1024);
    }

private:
    void armFaults() { m_sim.injectFault(SimFault{SimFaultKind::NoReply, 0, 0, kFaultRate, -1, AllSimFaultKinds()}); }

    std::vector<uint8_t> randomBytes(size_t n)
    {
        std::vector<uint8_t> bytes(n);
        std::uniform_int_distribution<int> byte(0, 255);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(byte(m_random));
        return bytes;
    }

    SimProgrammer::StoredImage storedImage()
    {
        SimProgrammer::StoredImage image;
        m_sim.withProgrammer([&](SimProgrammer* p) {
            if (p)
                image = p->storedImage();
        });
        return image;
    }

    std::vector<uint8_t> configMemory()
    {
        std::vector<uint8_t> bytes;
        m_sim.withProgrammer([&](SimProgrammer* p) {
            if (p)
                bytes.assign(p->configMemory().begin(), p->configMemory().end());
        });
        return bytes;
    }

    uint16_t driverFirmware()
    {
        uint16_t version = 0;
        m_sim.withProgrammer([&](SimProgrammer* p) {
            if (p && p->driver())
                version = p->driver()->firmwareVersion();
        });
        return version;
    }

    void violation(const std::string& what)
    {
        if (++m_violations <= kReported)
            ADD_FAILURE() << what << " (seed " << m_settings.seed << ", operation " << m_operations << ")";
    }

    // One operation as a page makes it. Returns whether it reports success; sets
    // `calls` to the command operations made and `check` to what must then hold.
    bool run(Op op, int& calls, std::string& detail, std::function<bool()>& check)
    {
        const size_t blockSize =
            m_kind == SimProgrammerKind::FourWire ? SimDriver::kBlockSize4Wire : SimDriver::kBlockSize3Wire;
        switch (op) {
        case Op::ReadDriver: {
            std::vector<uint8_t> block(blockSize);
            uint8_t count = static_cast<uint8_t>(blockSize);
            calls = 1;
            const bool ok = ReadDriverBlock(m_link, block.data(), 0, count) == kDataOk && count == blockSize;
            check = [this, block] { return m_sim.driverMemory() == block; };
            return ok;
        }
        case Op::WriteDriver: {
            const auto bytes = randomBytes(blockSize - SimDriver::kIdentitySize);
            uint8_t count = static_cast<uint8_t>(bytes.size());
            calls = 1;
            const int code = WriteDriverBlock(m_link, bytes.data(), SimDriver::kIdentitySize, count);
            // Whatever the count it reports, those bytes are in the driver.
            if (code == kDataOk) {
                const auto memory = m_sim.driverMemory();
                if (memory.size() < SimDriver::kIdentitySize + count
                    || !std::equal(bytes.begin(), bytes.begin() + count, memory.begin() + SimDriver::kIdentitySize))
                    violation(std::string("write-driver reported ") + std::to_string(count)
                              + " bytes accepted that the driver does not hold");
            }
            detail = "count " + std::to_string(count);
            check = [this, bytes] {
                const auto memory = m_sim.driverMemory();
                return memory.size() == SimDriver::kIdentitySize + bytes.size()
                       && std::equal(bytes.begin(), bytes.end(), memory.begin() + SimDriver::kIdentitySize);
            };
            return code == kDataOk && count == bytes.size();
        }
        case Op::QueryVersion: {
            uint16_t firmware = 0;
            uint16_t hardware = 0;
            calls = 1;
            const bool ok = QueryFirmwareVersion(m_link, firmware, hardware);
            check = [this, firmware, hardware] {
                bool same = false;
                m_sim.withProgrammer(
                    [&](SimProgrammer* p) { same = p && p->firmware() == firmware && p->hardware() == hardware; });
                return same;
            };
            return ok;
        }
        case Op::DriverFirmware: {
            const uint16_t powerId = m_kind == SimProgrammerKind::FourWire ? SimDefaults::kDriverPowerId4Wire
                                                                           : SimDefaults::kDriverPowerId3Wire;
            const auto version = static_cast<uint16_t>(m_operations);  // differs from the last one
            DriverImageSpec setup;
            setup.powerId = powerId;
            setup.version = version;
            setup.size = 470;  // padded to 472: nine blocks of 48 and one of 40
            const auto image = BuildDriverFirmwareImage(setup);
            const QByteArray bytes(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
            const FirmwareTransferResult result = TransferFirmwareImage(bytes, DriverFirmwareFamily(m_link, 1));
            calls = result.ok ? 12
                              : (result.failedAt == FirmwareStage::Begin ? 1
                                 : result.failedAt == FirmwareStage::Block
                                     ? 2 + static_cast<int>(result.offset / cmd::kMaxImageBlock)
                                     : 12);
            check = [this, version] { return driverFirmware() == version; };
            return result.ok;
        }
        case Op::ReadConfig: {
            std::vector<uint8_t> block(SimProgrammer::kConfigSize);
            uint8_t count = static_cast<uint8_t>(block.size());
            calls = 1;
            const bool ok = ReadProgrammerBlock(m_link, block.data(), 0, count, SimProgrammer::kConfigBank) == kDataOk
                            && count == block.size();
            check = [this, block] { return configMemory() == block; };
            return ok;
        }
        case Op::WriteConfig: {
            // As the 3-wire page stores a configuration: the 120 bytes, then state 1
            // with the model the configuration names.
            const auto bytes = randomBytes(SimProgrammer::kConfigSize);
            const auto model = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
            uint8_t count = static_cast<uint8_t>(bytes.size());
            calls = 1;
            bool ok = WriteProgrammerBlock(m_link, bytes.data(), 0, count, SimProgrammer::kConfigBank) == kDataOk
                      && count == bytes.size();
            if (ok) {
                calls = 2;
                ok = SetProgrammerState(m_link, model, 1) == kDataOk;
            }
            check = [this, bytes] {
                bool armed = false;
                m_sim.withProgrammer(
                    [&](SimProgrammer* p) { armed = p && (p->flags() & SimProgrammer::kFlagConfigValid); });
                return armed && configMemory() == bytes;
            };
            return ok;
        }
        case Op::QueryImage: {
            StoredImageInfo info;
            calls = 1;
            const bool ok = QueryStoredImage(m_link, info) == kDataOk;
            check = [this, info] {
                const SimProgrammer::StoredImage image = storedImage();
                // The flags are the reply's status byte, which a status fault replaces:
                // compare what the programmer holds when the flags say an image is there.
                if (!(info.flags & SimProgrammer::kFlagImageValid))
                    return true;
                return (image.flags & SimProgrammer::kFlagImageValid) && info.model == image.model
                       && info.version == image.version && info.compiled == image.compiled
                       && info.name == QString::fromStdString(image.name);
            };
            return ok;
        }
        case Op::StoreImage: {
            const auto image = randomBytes(300);
            const auto model = static_cast<uint16_t>(SimDefaults::kDriverPowerId3Wire + m_operations % 50);
            const auto version = static_cast<uint16_t>(m_operations & 0xFFFF);
            const QString name = QStringLiteral("soak-%1.bin").arg(m_operations);
            const QByteArray bytes(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
            const FirmwareTransferResult result =
                TransferFirmwareImage(bytes, StoredImageFamily(m_link, model, 0x12345678u, version, name));
            calls = result.ok ? 9
                              : (result.failedAt == FirmwareStage::Begin ? 1
                                 : result.failedAt == FirmwareStage::Block
                                     ? 2 + static_cast<int>(result.offset / cmd::kMaxImageBlock)
                                     : 9);
            check = [this, image, model, version, name] {
                const SimProgrammer::StoredImage stored = storedImage();
                std::vector<uint8_t> padded = image;
                padded.resize((padded.size() + 3) / 4 * 4, 0);
                return (stored.flags & SimProgrammer::kFlagImageValid) && stored.model == model
                       && stored.version == version && stored.name == name.toStdString() && stored.bytes == padded;
            };
            return result.ok;
        }
        }
        return false;
    }

    void step(Op op)
    {
        ++m_operations;
        int calls = 0;
        std::string detail;
        std::function<bool()> check;
        m_watch.arm(std::string(OpName(op)) + " #" + std::to_string(m_operations), kHangLimit);
        const StepTimer timer;
        const bool ok = run(op, calls, detail, check);
        const double ms = timer.ms();
        m_watch.disarm();
        m_transactions += calls;
        if (ms > m_slowestMs) {
            m_slowestMs = ms;
            m_slowestOp = OpName(op);
        }

        const std::vector<SimBackend::FaultHit> hits = m_sim.takeFaultHits();
        const bool mustFail = std::any_of(hits.begin(), hits.end(), MustFail);
        const auto context = [&] {
            return std::string(OpName(op)) + " with faults" + Describe(hits) + (detail.empty() ? "" : ", " + detail);
        };
        if (ok) {
            ++m_succeeded;
            if (mustFail)
                violation(context() + ": reported success although a fault left it no way to succeed");
            else if (!check())
                violation(context() + ": reported success but the simulated device does not hold the result");
        } else if (!hits.empty()) {
            ++m_failedWithFault;
        }

        recover(hits);
        drainLog();

        if (!ok && hits.empty()) {
            // No fault, yet a failure: only a reply the host did not read in time
            // may cause that. The link must come straight back.
            ++m_slowReplies;
            for (const auto& hit : m_lastHits)
                m_failuresAfter.add(hit.kind);
            m_sim.clearFaults();
            bool retried = false;
            for (int attempt = 0; attempt < 5 && !retried; ++attempt) {
                settle();
                int retryCalls = 0;
                std::string retryDetail;
                std::function<bool()> retryCheck;
                m_watch.arm(std::string("retry of ") + OpName(op), kHangLimit);
                retried = run(op, retryCalls, retryDetail, retryCheck) && retryCheck();
                m_watch.disarm();
                m_transactions += retryCalls;
            }
            if (!retried)
                violation(context() + ": failed without a fault and did not succeed when tried again");
            m_sim.takeFaultHits();
            drainLog();
            armFaults();
        }
        m_lastHits = hits;
    }

    // What a user (and the frame's attach timer) does after a fault took a device away.
    void recover(const std::vector<SimBackend::FaultHit>& hits)
    {
        const bool programmerPulled = std::any_of(hits.begin(), hits.end(), [](const SimBackend::FaultHit& h) {
            return h.kind == SimFaultKind::UnplugProgrammer;
        });
        if (programmerPulled) {
            ++m_programmerReplugs;
            m_link.CheckPresence();
            if (m_link.IsConnected())
                violation("the presence check did not notice the programmer was pulled out");
            // A write to a programmer that is gone reports the loss and sends nothing.
            const int lost = m_prompts.count(kLostDevice);
            uint16_t firmware = 0;
            uint16_t hardware = 0;
            if (QueryFirmwareVersion(m_link, firmware, hardware))
                violation("a query succeeded with the programmer pulled out");
            if (m_prompts.count(kLostDevice) != lost + 1)
                violation("a write with the programmer pulled out did not report \"Losted USB Device!\"");
            const uint8_t sequence = m_link.NextSequence();
            m_sim.replug();
            m_link.Open();
            if (!m_link.IsConnected() || m_link.NextSequence() != sequence)
                violation("the programmer plugged back in did not open with the sequence counter kept");
        }
        if (!m_sim.driverPlugged()) {
            ++m_driverReplugs;
            m_sim.replugDriver();
        }
    }

    // Lets the read thread take every reply the simulator has sent (a late one
    // may still be on its way), draining the log meanwhile.
    void settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        drainLog();
        while (m_rxLogged < m_sim.replyCount() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
            drainLog();
        }
    }

    // The output pane's part: take every logged report, as the log notice asks.
    void drainLog()
    {
        ReportRecord record;
        while (m_link.PopLogRecord(record)) {
            if (record.direction == 0)
                ++m_txLogged;
            else
                ++m_rxLogged;
        }
    }

    SoakSettings m_settings;
    std::mt19937 m_random;
    SimBackend m_sim;
    CountingPrompts m_prompts;
    std::atomic<int> m_logNotices{0};
    CHidLink m_link;
    HangWatch m_watch;
    SimProgrammerKind m_kind = SimProgrammerKind::FourWire;

    int m_transactions = 0;
    int m_operations = 0;
    int m_succeeded = 0;
    int m_failedWithFault = 0;
    int m_slowReplies = 0;
    int m_programmerReplugs = 0;
    int m_driverReplugs = 0;
    int m_violations = 0;
    uint64_t m_txLogged = 0;
    uint64_t m_rxLogged = 0;
    double m_slowestMs = 0;
    std::string m_slowestOp;
    size_t m_heapAtWarmUp = 0;
    std::vector<SimBackend::FaultHit> m_lastHits;
    FaultCounts m_failuresAfter;
};

TEST(LinkSoak, TransactionsWithRandomFaults)
{
    const SoakSettings settings = ReadSoakSettings();
    LinkSoak soak(settings);
    const int transactions = kTransactions * settings.scale;
    soak.runPhase(SimProgrammerKind::FourWire, transactions / 2);
    soak.runPhase(SimProgrammerKind::ThreeWire, transactions - transactions / 2);
    soak.finish();
}

// Settings bytes the writer puts into the driver: two 8-byte halves, each a
// 32-bit value followed by its complement, so that a read shows whether each
// half is one whole write (a partial write changes only the first half).
std::array<uint8_t, 16> Pattern(uint32_t value)
{
    std::array<uint8_t, 16> bytes{};
    const uint32_t halves[2] = {value, value * 2654435761u};
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 4; ++i) {
            bytes[size_t(h * 8 + i)] = static_cast<uint8_t>(halves[h] >> (8 * i));
            bytes[size_t(h * 8 + 4 + i)] = static_cast<uint8_t>(~halves[h] >> (8 * i));
        }
    return bytes;
}

// The first half's value when both halves are whole; nullopt otherwise.
std::optional<uint32_t> PatternValue(const uint8_t* bytes)
{
    uint32_t halves[2] = {};
    for (int h = 0; h < 2; ++h) {
        uint32_t value = 0;
        uint32_t complement = 0;
        for (int i = 0; i < 4; ++i) {
            value |= uint32_t(bytes[h * 8 + i]) << (8 * i);
            complement |= uint32_t(bytes[h * 8 + 4 + i]) << (8 * i);
        }
        if (value != ~complement)
            return std::nullopt;
        halves[h] = value;
    }
    return halves[0];
}

// A page's poll worker, a writer and a version query share the link, as the
// poll thread, the user-interface thread and a firmware worker do. Faults hit
// any of them. Whatever a caller is told it got must be what the device holds:
// never another caller's reply, never a torn block.
TEST(LinkSoak, ConcurrentCallersWithRandomFaults)
{
    const SoakSettings settings = ReadSoakSettings();
    const int target = 3000 * settings.scale;
    SimBackend sim;
    sim.setReplyLatency(100us);
    sim.seedFaults(settings.seed + 1);
    CountingPrompts prompts;
    CHidLink link(sim, nullptr, &prompts, nullptr);
    link.Init();
    sim.attach(SimProgrammerKind::FourWire);
    sim.plugDefaultDriver();
    link.Open();
    ASSERT_TRUE(link.IsConnected());
    std::vector<uint8_t> identity = sim.driverMemory();
    identity.resize(SimDriver::kIdentitySize);
    {
        const auto first = Pattern(0);
        uint8_t count = 16;
        ASSERT_EQ(WriteDriverBlock(link, first.data(), 26, count), kDataOk);
    }
    // Every kind but the programmer pulled out, which would end the run for all three.
    std::vector<SimFaultKind> kinds;
    for (SimFaultKind kind : AllSimFaultKinds())
        if (kind != SimFaultKind::UnplugProgrammer)
            kinds.push_back(kind);
    sim.injectFault(SimFault{SimFaultKind::NoReply, 0, 0, kFaultRate, -1, kinds});

    std::atomic<int> transactions{0};
    std::atomic<uint32_t> lastWritten{0};
    std::atomic<int> violations{0};
    struct Tally {
        std::atomic<int> ok{0}, couldNotStart{0}, noValidReply{0};
    } reads, writes, queries;
    const auto violation = [&](const std::string& what) {
        if (++violations <= kReported)
            ADD_FAILURE() << what << " (seed " << settings.seed << ")";
    };
    const auto count = [](Tally& tally, int code) {
        if (code == kDataOk)
            ++tally.ok;
        else if (code == kDataCouldNotStart)
            ++tally.couldNotStart;
        else
            ++tally.noValidReply;
    };
    const auto caller = [&](const char* name, const std::function<void()>& body) {
        return std::thread([&, name, body] {
            HangWatch watch;
            while (transactions.fetch_add(1) < target) {
                watch.arm(name, kHangLimit);
                body();
                watch.disarm();
            }
        });
    };

    std::thread poller = caller("poll", [&] {
        uint8_t block[42];
        uint8_t n = 42;
        const int code = ReadDriverBlock(link, block, 0, n);
        count(reads, code);
        if (code != kDataOk)
            return;
        const auto value = PatternValue(block + 26);
        if (n != 42 || !std::equal(identity.begin(), identity.end(), block))
            violation("a poll reported success with another block");
        else if (value && *value > lastWritten.load())
            violation("a poll reported settings no write has sent yet");
    });
    std::thread writer = caller("write", [&] {
        const uint32_t value = lastWritten.load() + 1;
        lastWritten = value;
        const auto bytes = Pattern(value);
        uint8_t n = 16;
        const int code = WriteDriverBlock(link, bytes.data(), 26, n);
        count(writes, code);
        if (code == kDataOk && n == 16) {
            // Only this thread writes: the driver holds these bytes until its next write
            // (unless a fault has pulled it out just now).
            const auto memory = sim.driverMemory();
            if (!memory.empty() && !std::equal(bytes.begin(), bytes.end(), memory.begin() + 26))
                violation("a write reported success that the driver does not hold");
        }
    });
    std::thread querier = caller("query", [&] {
        uint16_t firmware = 0;
        uint16_t hardware = 0;
        const bool ok = QueryFirmwareVersion(link, firmware, hardware);
        count(queries, ok ? kDataOk : kDataNoValidReply);
        if (ok && (firmware != SimDefaults::kFirmware4Wire || hardware != SimDefaults::kHardware4Wire))
            violation("a version query reported success with another reply's values");
        PumpWait(2);
    });
    // The person at the desk: a driver pulled out by a fault goes back in.
    while (transactions.load() < target) {
        if (!sim.driverPlugged())
            sim.replugDriver();
        std::this_thread::sleep_for(2ms);
    }
    poller.join();
    writer.join();
    querier.join();
    sim.clearFaults();
    if (!sim.driverPlugged())
        sim.replugDriver();

    FaultCounts faults;
    for (SimFaultKind kind : AllSimFaultKinds())
        faults.hits[static_cast<size_t>(kind)] = sim.faultHits(kind);
    std::printf("link soak, three callers: transactions=%d requests=%llu faults=%llu: %s\n", target,
                static_cast<unsigned long long>(sim.requestCount()), static_cast<unsigned long long>(faults.total()),
                faults.line().c_str());
    std::printf(
        "link soak, three callers: ok/could-not-start/no-valid-reply: polls %d/%d/%d writes %d/%d/%d "
        "queries %d/-/%d; violations=%d\n",
        reads.ok.load(), reads.couldNotStart.load(), reads.noValidReply.load(), writes.ok.load(),
        writes.couldNotStart.load(), writes.noValidReply.load(), queries.ok.load(), queries.noValidReply.load(),
        violations.load());
    std::fflush(stdout);
    EXPECT_EQ(violations.load(), 0);
    // The callers took turns: each got through most of the time.
    EXPECT_GT(reads.ok.load(), 0);
    EXPECT_GT(writes.ok.load(), 0);
    EXPECT_GT(queries.ok.load(), 0);

    // At rest the link is as good as new: a write and a read of it succeed.
    const auto last = Pattern(lastWritten.load() + 1);
    uint8_t n = 16;
    ASSERT_EQ(WriteDriverBlock(link, last.data(), 26, n), kDataOk);
    uint8_t block[42];
    n = 42;
    ASSERT_EQ(ReadDriverBlock(link, block, 0, n), kDataOk);
    EXPECT_TRUE(std::equal(identity.begin(), identity.end(), block));
    EXPECT_TRUE(std::equal(last.begin(), last.end(), block + 26));
}

}  // namespace
