// The link against the simulated programmer at its default reply latency (one
// USB frame, 1 ms): what a page's poll and a driver firmware update cost when
// the tool runs on the simulator.
//   BM_Poll4Wire         ReadDriverBlock of 42 bytes (one chunk)
//   BM_Poll3Wire         ReadDriverBlock of 120 bytes (three chunks)
//   BM_DriverFirmware    14,848-byte driver firmware image through the programmer

#include "core/fw/FirmwareImageHeader.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/link/FirmwareTransfer.h"
#include "core/link/Transaction.h"
#include "core/sim/SimBackend.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Desk {
    explicit Desk(SimProgrammerKind kind)
    {
        sim.setEraseLatency(std::chrono::microseconds(0));
        sim.attach(kind);
        sim.plugDefaultDriver();
        link = std::make_unique<CHidLink>(sim, nullptr, nullptr, nullptr);
        link->Init();
        link->Open();
        link->SetLogNotify({});
    }

    bool poll(uint8_t bytes)
    {
        uint8_t block[120];
        uint8_t count = bytes;
        link->LogQueue().Reset();
        return ReadDriverBlock(*link, block, 0, count) == kDataOk && count == bytes;
    }

    SimBackend sim;
    std::unique_ptr<CHidLink> link;
};

void BM_Poll4Wire(benchmark::State& state)
{
    Desk desk(SimProgrammerKind::FourWire);
    for (auto _ : state)
        if (!desk.poll(42))
            state.SkipWithError("poll failed");
}
BENCHMARK(BM_Poll4Wire)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_Poll3Wire(benchmark::State& state)
{
    Desk desk(SimProgrammerKind::ThreeWire);
    for (auto _ : state)
        if (!desk.poll(120))
            state.SkipWithError("poll failed");
}
BENCHMARK(BM_Poll3Wire)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_DriverFirmware(benchmark::State& state)
{
    Desk desk(SimProgrammerKind::FourWire);
    const uint16_t powerId = SimDefaults::kDriverPowerId4Wire;
    const std::vector<uint8_t> bytes =
        BuildDriverFirmwareImage({powerId, 0x0102, 1760000000u, FirmwareImageHeader::kMaxImageSize, 0x100});
    const QByteArray image(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    for (auto _ : state) {
        desk.link->LogQueue().Reset();
        if (!TransferFirmwareImage(image, DriverFirmwareFamily(*desk.link, powerId)).ok)
            state.SkipWithError("firmware transfer failed");
    }
}
BENCHMARK(BM_DriverFirmware)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
