// A velantis-cli lot of 200 simulated drivers at 1 ms reply latency with
// --poll-ms 20 (design rules: read, write), run in this process:
//   - time per driver against the floor of the transactions it needs (the poll
//     that finds it and the settings write, each timed on a bare link to the
//     same simulated programmer: 1 ms plus its frame), and drivers per hour;
//   - the same lot on 4 simulated programmers (--sim-programmers 4, 50 drivers
//     each, --programmers all): drivers per hour against one programmer's.
// Usage: bench_lot [drivers]   (default 200)

#include "cli/Cli.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/link/Transaction.h"
#include "core/sim/SimBackend.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const char kConfig[] = R"({ "CurveSel" : 0, "DimtoOFF" : 1, "DriverOffThreshold_x10mV" : 70,
  "DriverOnThreshold_x10mV" : 80, "MaxDimmerThreshold_x10mV" : 870, "MinDimmerThreshold_x10mV" : 120,
  "MinOutputPercent" : 10, "ModelName" : "KV-040W-4W", "OutputCurrent_x1mA[0]" : 500,
  "OutputCurrent_x1mA[1]" : 500, "PowerID" : 1 })";

// The floor: one poll and one settings write on a bare link, each averaged over many.
double FloorMs()
{
    SimBackend sim;
    sim.setReplyLatency(std::chrono::microseconds(1000));
    sim.attach(SimProgrammerKind::FourWire);
    sim.plugDefaultDriver();
    CHidLink link(sim, nullptr, nullptr, nullptr);
    link.Init();
    link.Open();
    link.SetLogNotify({});
    constexpr int kRounds = 200;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kRounds; ++i) {
        uint8_t block[42];
        uint8_t count = 42;
        link.LogQueue().Reset();
        ReadDriverBlock(link, block, 0, count);
    }
    const double readMs = static_cast<double>(t.nsecsElapsed()) / 1e6 / kRounds;
    t.restart();
    for (int i = 0; i < kRounds; ++i) {
        uint8_t settings[16] = {};
        uint8_t count = 16;
        link.LogQueue().Reset();
        WriteDriverBlock(link, settings, 26, count);
    }
    const double writeMs = static_cast<double>(t.nsecsElapsed()) / 1e6 / kRounds;
    std::printf("floor per driver: poll %.2f ms + write %.2f ms = %.2f ms\n", readMs, writeMs, readMs + writeMs);
    return readMs + writeMs;
}

// Runs one lot and returns its wall time in ms (0 on failure).
double LotMs(const QString& root, const QString& config, int drivers, int programmers)
{
    QStringList args{QStringLiteral("velantis-cli"), QStringLiteral("lot"), QStringLiteral("--config"), config,
                     QStringLiteral("--quantity"), QString::number(drivers), QStringLiteral("--simulate"),
                     QStringLiteral("--poll-ms"), QStringLiteral("20"), QStringLiteral("--sim-latency-us"),
                     QStringLiteral("1000"), QStringLiteral("--data-dir"), root};
    if (programmers > 1)
        args << QStringLiteral("--sim-programmers") << QString::number(programmers) << QStringLiteral("--sim-drivers")
             << QString::number((drivers + programmers - 1) / programmers) << QStringLiteral("--programmers")
             << QStringLiteral("all");
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    CliIo io{out, err, nullptr, false};
    QElapsedTimer t;
    t.start();
    const int status = RunCli(args, io);
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    std::fclose(out);
    std::fclose(err);
    return status == kCliOk ? ms : 0.0;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int drivers = argc > 1 ? std::max(4, std::atoi(argv[1])) : 200;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    if (!FreshDataRoot(root)) {
        std::fprintf(stderr, "bench_lot: cannot make a data root (VT_SOURCE_DIR=%s)\n", qPrintable(SourceDir()));
        return 1;
    }
    const QString config = dir.filePath(QStringLiteral("lot.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) || f.write(kConfig) < 0)
        return 1;
    f.close();

    const double floorMs = FloorMs();
    const double one = LotMs(root, config, drivers, 1);
    const double four = LotMs(root, config, drivers, 4);
    if (one <= 0 || four <= 0) {
        std::fprintf(stderr, "bench_lot: a lot failed\n");
        return 1;
    }
    const double perDriver = one / drivers;
    const double perHourOne = 3600.0 * 1000.0 / perDriver;
    const double perHourFour = 3600.0 * 1000.0 * drivers / four;
    std::printf("one programmer:   %d drivers in %.0f ms, %.2f ms per driver, %.2f x the floor, %.0f drivers/hour\n",
                drivers, one, perDriver, perDriver / floorMs, perHourOne);
    std::printf("four programmers: %d drivers in %.0f ms, %.0f drivers/hour, %.2f x one programmer's\n", drivers, four,
                perHourFour, perHourFour / perHourOne);
    return 0;
}
