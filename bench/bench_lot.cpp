// A velantis-cli lot of 200 simulated drivers at 1 ms reply latency with
// --poll-ms 20 (design rules: read, write), run in this process:
//   - time per driver against the floor of the transactions it needs (the poll
//     that finds it and the settings write, each timed on a bare link to the
//     same simulated programmer: 1 ms plus its frame), and drivers per hour;
//   - the same lot on 4 simulated programmers (--sim-programmers 4, 50 drivers
//     each, --programmers all): drivers per hour against one programmer's;
//   - plug to verdict: a lot runner on one simulated programmer (the same
//     poll and latency) with drivers plugged at a random moment after the
//     last one's removal was seen, as a hand does, independent of the poll:
//     the mean time from plug to verdict, split into the wait for the poll
//     that finds the driver and the rest, against the floor.
// Usage: bench_lot [drivers]   (default 200)

#include "cli/Cli.h"
#include "core/data/ModuleDirectory.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/link/Transaction.h"
#include "core/session/DriverSession.h"
#include "core/session/LotRunner.h"
#include "core/sim/SimBackend.h"
#include "support/SampleBlocks.h"
#include "support/SimLinkFixture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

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
    QStringList args{QStringLiteral("velantis-cli"),
                     QStringLiteral("lot"),
                     QStringLiteral("--config"),
                     config,
                     QStringLiteral("--quantity"),
                     QString::number(drivers),
                     QStringLiteral("--simulate"),
                     QStringLiteral("--poll-ms"),
                     QStringLiteral("20"),
                     QStringLiteral("--sim-latency-us"),
                     QStringLiteral("1000"),
                     QStringLiteral("--data-dir"),
                     root};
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

struct PlugToVerdict {
    double detectMs = 0;   // mean: plug to the poll that finds the driver
    double verdictMs = 0;  // mean: that poll to the verdict
    int drivers = 0;
};

// One lot runner on one simulated programmer; each driver is plugged 0-20 ms
// after the last one's removal was seen (a uniform random moment against the
// poll) and pulled out at its verdict.
PlugToVerdict MeasurePlugToVerdict(const QString& root, int drivers)
{
    SetModuleDirectory(root);
    PlugToVerdict out;
    DriverCatalogue catalogue;
    RecordingPrompts loadPrompts;
    if (!LoadCatalogue(CatalogueFamily::FourWire, &catalogue, loadPrompts))
        return out;
    DriverModel model;
    if (!FindModel(catalogue, 1, &model))
        return out;
    SimLinkFixture desk(SimProgrammerKind::FourWire);
    desk.sim.setReplyLatency(std::chrono::microseconds(1000));
    desk.link.SetLogNotify({});
    DriverSession session(&desk.link, ProgrammerFamily::FourWire);
    session.setCatalogue(&catalogue);
    session.setTickInterval(20);
    LotRunner runner(session, catalogue, LotSinks{&desk.events, nullptr, &desk.prompts, &desk.clock});
    DriverParamBlock config = sample::LotSettings4w();
    config.PowerID = 1;

    QElapsedTimer clock;
    clock.start();
    qint64 pluggedAt = 0, detectedAt = 0;
    double detectSum = 0, verdictSum = 0;
    int plugged = 0, done = 0;
    QRandomGenerator random(7);
    const auto plug = [&] {
        desk.sim.plugDriver(sample::Driver4w(static_cast<uint32_t>(++plugged)));
        pluggedAt = clock.nsecsElapsed();
    };
    QObject::connect(&runner, &LotRunner::lotEvent, &runner, [&](const LotEvent& e) {
        switch (e.kind) {
        case LotEventKind::DriverDetected:
            detectedAt = clock.nsecsElapsed();
            return;
        case LotEventKind::Written:
            detectSum += static_cast<double>(detectedAt - pluggedAt) / 1e6;
            verdictSum += static_cast<double>(clock.nsecsElapsed() - detectedAt) / 1e6;
            ++done;
            desk.sim.unplugDriver();
            return;
        case LotEventKind::DriverRemoved:
            if (plugged < drivers)
                QTimer::singleShot(static_cast<int>(random.bounded(21)), &runner, plug);
            return;
        default:
            return;
        }
    });
    if (!runner.startProgramming(model, config))
        return out;
    session.start();
    plug();
    RunEventsUntil([&] { return done >= drivers; }, 120000);
    runner.stop();
    if (done > 0) {
        out.detectMs = detectSum / done;
        out.verdictMs = verdictSum / done;
        out.drivers = done;
    }
    return out;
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
    const PlugToVerdict p = MeasurePlugToVerdict(root, drivers);
    if (p.drivers == 0) {
        std::fprintf(stderr, "bench_lot: the plug-to-verdict lot failed\n");
        return 1;
    }
    std::printf(
        "plug to verdict:  %d drivers, %.2f ms (%.2f to the poll that finds the driver + %.2f to the verdict), "
        "%.2f x the floor; from the finding poll %.2f x the floor\n",
        p.drivers, p.detectMs + p.verdictMs, p.detectMs, p.verdictMs, (p.detectMs + p.verdictMs) / floorMs,
        p.verdictMs / floorMs);
    return 0;
}
