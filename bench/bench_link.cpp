// Transactions against a programmer that answers 1 ms after each request: the
// link's fake device and, for comparison, the simulated programmer with a
// driver plugged in (the simulator also checks and applies the image).
// Prints, as its last two lines:
//   transaction_ratio=X        median single-frame transaction time / 1 ms
//   firmware_transfer_ratio=Y  14,848-byte driver firmware transfer time (median of 3)
//                              / (blocks x (1 ms + the 1 ms pause after each block))

#include "core/fw/FirmwareImageHeader.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/link/FirmwareTransfer.h"
#include "core/link/Transaction.h"
#include "core/sim/SimBackend.h"
#include "support/FakeHidBackend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kReplyDelay = std::chrono::milliseconds(1);
constexpr int kFirmwareBytes = 14848;

// One programmer on a fake bus, answering after kReplyDelay.
struct Bench {
    Bench()
    {
        device = bus.addDevice(ProgrammerInfo("/dev/hidraw-bench", kProductKvProg3Wire));
        device->setResponder(programmer.responder());
        device->setReplyDelay(kReplyDelay);
        link = std::make_unique<CHidLink>(bus, nullptr, nullptr, nullptr);
        link->Init();
        link->Open();
        // The log queue is not drained here; keep it from filling up.
        link->SetLogNotify({});
    }

    bool transaction()
    {
        uint8_t block[42];
        uint8_t count = 42;
        link->LogQueue().Reset();
        return ReadDriverBlock(*link, block, 0, count) == kDataOk && count == 42;
    }

    bool firmware(const QByteArray& image)
    {
        link->LogQueue().Reset();
        return TransferFirmwareImage(image, DriverFirmwareFamily(*link, 1)).ok;
    }

    FakeHidBackend bus;
    FakeProgrammer programmer;
    std::shared_ptr<FakeHidBackend::Device> device;
    std::unique_ptr<CHidLink> link;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

QByteArray FirmwareImage()
{
    QByteArray image(kFirmwareBytes, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 31 + 7);
    return image;
}

void BM_SingleFrameTransaction(benchmark::State& state)
{
    Bench& bench = Shared();
    for (auto _ : state) {
        if (!bench.transaction())
            state.SkipWithError("transaction failed");
    }
}
BENCHMARK(BM_SingleFrameTransaction)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_DriverFirmwareTransfer(benchmark::State& state)
{
    Bench& bench = Shared();
    const QByteArray image = FirmwareImage();
    for (auto _ : state) {
        if (!bench.firmware(image))
            state.SkipWithError("firmware transfer failed");
    }
}
BENCHMARK(BM_DriverFirmwareTransfer)->Unit(benchmark::kMillisecond)->Iterations(2);

double Milliseconds(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The 14,848-byte driver firmware transfer through the simulated 4-wire
// programmer (1 ms reply latency), in ms; the median of three runs. < 0 on failure.
double SimulatorFirmwareTransfer()
{
    SimBackend sim;
    sim.setReplyLatency(std::chrono::microseconds(1000));
    sim.attach(SimProgrammerKind::FourWire);
    sim.plugDefaultDriver();
    CHidLink link(sim, nullptr, nullptr, nullptr);
    link.Init();
    link.Open();
    if (!link.IsConnected())
        return -1;
    DriverImageSpec params;
    params.powerId = SimDefaults::kDriverPowerId4Wire;
    params.version = 0x0102;
    params.size = kFirmwareBytes;
    const std::vector<uint8_t> bytes = BuildDriverFirmwareImage(params);
    const QByteArray image(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        link.LogQueue().Reset();
        const auto start = SteadyClock::now();
        if (!TransferFirmwareImage(image, DriverFirmwareFamily(link, 1)).ok)
            return -1;
        runs.push_back(Milliseconds(SteadyClock::now() - start));
    }
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Bench& bench = Shared();
    std::vector<double> times;
    for (int i = 0; i < 300; ++i) {
        const auto start = SteadyClock::now();
        if (!bench.transaction()) {
            std::fprintf(stderr, "transaction failed\n");
            return 1;
        }
        times.push_back(Milliseconds(SteadyClock::now() - start));
    }
    std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
    const double median = times[times.size() / 2];

    // The transfer is timed three times and the median taken, so one burst of
    // load from elsewhere on the machine does not decide the result.
    const QByteArray image = FirmwareImage();
    const int blocks = (kFirmwareBytes + cmd::kMaxImageBlock - 1) / cmd::kMaxImageBlock;
    std::vector<double> transfers;
    for (int run = 0; run < 3; ++run) {
        const auto start = SteadyClock::now();
        if (!bench.firmware(image)) {
            std::fprintf(stderr, "firmware transfer failed\n");
            return 1;
        }
        transfers.push_back(Milliseconds(SteadyClock::now() - start));
    }
    std::sort(transfers.begin(), transfers.end());
    const double transfer = transfers[1];

    const double simTransfer = SimulatorFirmwareTransfer();
    if (simTransfer < 0) {
        std::fprintf(stderr, "firmware transfer on the simulator failed\n");
        return 1;
    }
    std::printf("simulator: firmware transfer %.1f ms for %d blocks, floor %.1f ms, ratio %.3f\n", simTransfer, blocks,
                blocks * 2.0, simTransfer / (blocks * 2.0));
    std::printf("median transaction %.3f ms; firmware transfer %.1f ms for %d blocks\n", median, transfer, blocks);
    std::printf("transaction_ratio=%.3f\n", median / 1.0);
    std::printf("firmware_transfer_ratio=%.3f\n", transfer / (blocks * 2.0));
    return 0;
}
