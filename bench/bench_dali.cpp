// The window's event loop while the DALI side works against a slow gateway: the
// main window on the simulated desk, a 1 ms heartbeat timer on the window's
// thread, and the longest gap between two of its beats (the loop's longest
// stall) while the tool runs a gateway search, the gateway page's polls and a
// device table, a DT6 device's read and save, and a schedule upload.
//   BM_DaliWindowStall/0    every gateway call answers at once
//   BM_DaliWindowStall/40   every gateway call answers after 40 ms
// Counter max_stall_ms: the longest stall; with the requests off the window's
// thread it does not grow with the gateway's latency (on a quiet machine both
// stay within a few tens of milliseconds: page switches and drawing). steps_ms:
// how long the steps took in all. VT_BENCH_STEPS=1 prints each step's stall.

#include "core/dali/DaliSession.h"
#include "core/data/ModuleDirectory.h"
#include "core/link/CHidLink.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/dali/DALIGW_ParameterQueryAndModify.h"
#include "support/gui/SessionFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// The longest time between two beats of a 1 ms timer on the window's thread.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }
    // The longest stall since the last mark, named (VT_BENCH_STEPS=1 prints it).
    void mark(const char* step)
    {
        if (qEnvironmentVariableIsSet("VT_BENCH_STEPS"))
            fprintf(stderr, "%-12s %lld ms\n", step, static_cast<long long>(m_longest));
        m_total = std::max(m_total, m_longest);
        m_longest = 0;
    }
    qint64 overall() const { return std::max(m_total, m_longest); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    qint64 m_total = 0;
};

Heartbeat* g_beat = nullptr;
void Mark(const char* step)
{
    if (g_beat)
        g_beat->mark(step);
}

template <class T>
T* Child(QWidget* w, const char* name)
{
    return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

QString Text(QWidget* w, const char* name)
{
    auto* box = Child<QLineEdit>(w, name);
    return box ? box->text() : QString();
}

// The steps; false when one did not end as it should.
bool RunSteps(SessionFixture& fx, const QString& folder)
{
    CPhysicsDevView* tree = fx.frame->deviceTree();
    tree->startDaliSearch();
    if (!WaitFor([tree] { return !tree->searchRunning(); }) || !tree->gatewayItem(1))
        return false;
    Mark("search");

    tree->activateItem(tree->gatewayItem(1));
    QWidget* gateway = fx.frame->currentPage();
    if (!WaitFor([gateway] { return Text(gateway, "busIdleLineEdit1") == QStringLiteral("空闲"); }))
        return false;
    Child<QPushButton>(gateway, "syncPushButton1")->click();
    if (!DaliSession::waitAllIdle() || !tree->gatewayItem(1)->child(0)->childCount())
        return false;
    Mark("gateway");

    tree->activateItem(tree->gatewayItem(1)->child(0)->child(0));
    QWidget* device = fx.frame->currentPage();
    auto* read = Child<QPushButton>(device, "readDevicePushButton");
    auto* save = Child<QPushButton>(device, "saveDevicePushButton");
    if (!read || !save)
        return false;
    read->click();
    if (!WaitFor([device] { return Text(device, "randomAddressLineEdit") == QStringLiteral("0x3c0115"); })
        || !WaitFor([save] { return save->isEnabled(); }))
        return false;
    Mark("read");
    save->click();
    if (!WaitFor([device] { return Text(device, "transferCommandLineEdit") == QStringLiteral("2"); })
        || !WaitFor([save] { return save->isEnabled(); }))
        return false;
    Mark("save");

    DALIGW_ParameterQueryAndModify dialog(fx.frame->context(), 0x0A0001);
    const QString path = folder + QStringLiteral("/GWCron.bin");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1000, '\x5A')) != 1000)
        return false;
    file.close();
    Child<QLineEdit>(&dialog, "scheduleFileLineEdit")->setText(path);
    if (!dialog.startUpload())
        return false;
    const bool ok = WaitFor([&dialog] { return !dialog.uploadRunning(); }) && DaliSession::waitAllIdle();
    Mark("upload");
    return ok;
}

void BM_DaliWindowStall(benchmark::State& state)
{
    const auto latency = std::chrono::milliseconds(state.range(0));
    qint64 longest = 0;
    qint64 total = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        SessionFixture fx(dir.path(), [](SessionFixture& f) {
            f.dali.addGateway(1);
            f.dali.addSampleDevices(1);
            f.dali.setTransferTicks(1);
            f.sim.attach(SimProgrammerKind::FourWire);
        });
        if (!WaitFor([&fx] { return fx.frame->link() && fx.frame->link()->IsConnected(); })) {
            state.SkipWithError("no programmer");
            break;
        }
        fx.dali.setLatency(latency);
        Heartbeat beat;
        g_beat = &beat;
        QElapsedTimer clock;
        clock.start();
        if (!RunSteps(fx, dir.path())) {
            state.SkipWithError("a step did not end");
            break;
        }
        total += clock.elapsed();
        longest = std::max(longest, beat.overall());
        g_beat = nullptr;
    }
    SetModuleDirectory(QString());
    state.counters["max_stall_ms"] = static_cast<double>(longest);
    state.counters["steps_ms"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DaliWindowStall)->Arg(0)->Arg(40)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
