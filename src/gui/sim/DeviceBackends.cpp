/*
 * Chooses and owns the device backends the application runs on: a replay log, a simulated
 * programmer with simulated DALI gateways, or real USB hardware with udev hotplug. prepare must
 * run first; it reads and parses any scenario, then takes the replay when a replay file is given,
 * otherwise simulation when it is asked for, when a scenario is given, or when no programmer is
 * found on the bus, and otherwise the hardware. Once the main window exists, announce marks a
 * simulated run and install adds the simulator dock or wires up the replay and starts any scenario
 * runner. A runner's result, or the replay verdict from endReplay, closes the window and sets the
 * process exit code.
 */
#include "gui/sim/DeviceBackends.h"

#include "core/data/SafeFile.h"
#include "core/data/TextCodec.h"
#include "core/link/CHidLink.h"
#include "core/link/HidapiBackend.h"
#include "core/link/UdevHotplugSource.h"
#include "core/replay/ReplayRun.h"
#include "core/sim/SimBackend.h"
#include "core/sim/SimDaliGateway.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/COutputWnd.h"
#include "gui/sim/ScenarioPrompts.h"
#include "gui/sim/ScenarioRunner.h"
#include "gui/sim/SimulatorDock.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

namespace {
// Large enough for any hand-written scenario; refuses to read a wrong file whole.
constexpr qint64 kMaxScenarioBytes = 1 << 20;
}  // namespace

DeviceBackends::DeviceBackends() = default;
DeviceBackends::~DeviceBackends() = default;

bool DeviceBackends::prepare(const Options& options, QString* error)
{
    // A non-empty scenario path alone switches scenario mode on; further down it also forces
    // simulation, unless a replay file is given.
    m_scenario = !options.scenarioFile.isEmpty();
    if (m_scenario) {
        m_scenarioFile = options.scenarioFile;
        QByteArray bytes;
        QString readError;
        // Reading stops at kMaxScenarioBytes; an unreadable or too large file fails prepare, and
        // the reason goes into error only when the caller passed one.
        if (!ReadWholeFile(options.scenarioFile, kMaxScenarioBytes, &bytes, &readError)) {
            if (error)
                *error = QStringLiteral("cannot read the scenario %1: %2").arg(options.scenarioFile, readError);
            return false;
        }
        const ScenarioParseResult parsed = ParseScenario(QString::fromUtf8(bytes));
        if (!parsed.ok) {
            if (error)
                *error = QStringLiteral("scenario %1: %2").arg(options.scenarioFile, parsed.error);
            return false;
        }
        m_script = parsed.script;
        // These prompts take the place of the interactive ones; prompts() hands them out instead
        // of the caller's.
        m_prompts = std::make_unique<ScenarioPrompts>();
    }
    if (!options.replayFile.isEmpty()) {
        m_replayFile = options.replayFile;
        // error is handed straight to OpenReplay, and prepare returns false as soon as no replay
        // comes back.
        m_replay = OpenReplay(options.replayFile, error);
        if (!m_replay)
            return false;
        // The replay object serves as both the device backend and the hotplug source, so neither
        // simulation nor hardware is set up on this path.
        m_backend = m_replay.get();
        m_hotplug = m_replay.get();
        // Nobody answers message boxes during a replay: they are logged and take OK.
        if (!m_prompts)
            m_prompts = std::make_unique<ScenarioPrompts>();
        // A scenario's DALI steps act on simulated gateways, as without the replay.
        if (m_scenario)
            m_dali = std::make_unique<SimDaliGateway>();
        return true;
    }
    bool simulate = options.simulate || m_scenario;
    // simulateIfAbsent probes the bus once with a throwaway HidapiBackend; simulation is chosen
    // when no enumerated device has manufacturerOk set, a maker's manufacturer string and a match
    // as a programmer.
    if (!simulate && options.simulateIfAbsent) {
        HidapiBackend probe;
        bool found = false;
        for (const HidDeviceInfo& info : probe.enumerate())
            found = found || (info.manufacturerOk && IsMakerManufacturer(info.manufacturer) && MatchProgrammer(info));
        simulate = !found;
        if (simulate)
            std::printf("velantis-tool: no programmer on the USB bus; running on the simulated programmer\n");
    }
    if (simulate) {
        m_sim = std::make_unique<SimBackend>();
        m_dali = std::make_unique<SimDaliGateway>();
        // Out of the box a person sees a 4-wire programmer with a driver and a
        // DALI gateway at address 1 with one device of each kind; a scenario
        // starts from an empty desk and adds what it needs.
        if (!m_scenario) {
            m_sim->attach(SimProgrammerKind::FourWire);
            m_sim->plugDefaultDriver();
            m_dali->addGateway(1);
            m_dali->addSampleDevices(1);
        }
        m_backend = m_sim.get();
        m_hotplug = m_sim.get();
    } else {
        // Real hardware pairs the hidapi backend with udev as the source of plug events.
        m_hardware = std::make_unique<HidapiBackend>();
        m_udev = std::make_unique<UdevHotplugSource>();
        m_backend = m_hardware.get();
        m_hotplug = m_udev.get();
    }
    return true;
}

// kSimulatedText leads the line, and the data folder is shown with the platform's native
// separators.
QString DeviceBackends::simulationLogLine(const QString& dataFolder)
{
    return QStringLiteral(
               "%1: no USB programmer is used; every programmer and driver shown is simulated, "
               "and records are kept in %2")
        .arg(QLatin1String(kSimulatedText), QDir::toNativeSeparators(dataFolder));
}

void DeviceBackends::announce(CMainFrame* frame, const QString& dataFolder) const
{
    // Nothing is marked unless simulatedDevices() answers true and there is a frame to mark.
    if (!simulatedDevices() || frame == nullptr)
        return;
    const QString text = QLatin1String(kSimulatedText);
    frame->setWindowTitle(frame->windowTitle() + QStringLiteral(" - ") + text);
    auto* label = new QLabel(text, frame->statusBar());
    label->setObjectName(QStringLiteral("simulatedProgrammerLabel"));
    label->setToolTip(QDir::toNativeSeparators(dataFolder));
    label->setStyleSheet(
        QStringLiteral("QLabel { background-color: #e8a000; color: black; font-weight: bold; padding: 0 8px; }"));
    // Index 0 puts the label first among the status bar's permanent widgets.
    frame->statusBar()->insertPermanentWidget(0, label);
    // Scenario and replay runs leave this line out of the event log.
    if (!m_scenario && !m_replay)
        frame->outputWnd()->logEvent(simulationLogLine(dataFolder));
}

DaliGatewayBus* DeviceBackends::daliBus() const { return m_dali.get(); }

Prompts* DeviceBackends::prompts(Prompts* interactive) const
{
    // Scenario or replay prompts win whenever they exist; otherwise the caller's prompts come back
    // unchanged.
    return m_prompts ? static_cast<Prompts*>(m_prompts.get()) : interactive;
}

void DeviceBackends::install(CMainFrame* frame)
{
    // With a replay, installReplay does all the wiring, and no simulator dock is added.
    if (m_replay && frame != nullptr) {
        installReplay(frame);
        return;
    }
    // Hardware runs get nothing installed.
    if (!m_sim || frame == nullptr)
        return;
    m_dock = SimulatorDock::addTo(frame, m_sim.get(), m_dali.get());
    if (!m_scenario)
        return;

    ScenarioHost host;
    host.mainWindow = frame;
    host.sim = m_sim.get();
    host.dali = m_dali.get();
    host.prompts = m_prompts.get();
    // Pending records are drained first, so the bytes include everything logged up to the step
    // that asks for them.
    host.logBytes = [frame](ScenarioStep::Log log) {
        COutputWnd* output = frame->outputWnd();
        output->drainRecords();
        const auto tab = log == ScenarioStep::Log::Com ? COutputWnd::ComTab : COutputWnd::EventTab;
        // The same bytes as the pane's own Save As.
        return output->savedBytes(tab);
    };
    m_runner = std::make_unique<ScenarioRunner>(m_script, host);
    const QString name = QFileInfo(m_scenarioFile).fileName();
    connect(m_runner.get(), &ScenarioRunner::fileWritten, this, [](const QString& path) {
        std::printf("velantis-tool: wrote %s\n", qPrintable(path));
        std::fflush(stdout);
    });
    // The scenario's code becomes the process exit code: code 0 is reported on stdout and any
    // other code on stderr, and the window is closed before the event loop exits.
    connect(m_runner.get(), &ScenarioRunner::finished, this, [frame, name](int code, const QString& message) {
        std::fprintf(code == 0 ? stdout : stderr, "velantis-tool: scenario %s: %s\n", qPrintable(name),
                     qPrintable(message));
        std::fflush(code == 0 ? stdout : stderr);
        frame->close();
        QCoreApplication::exit(code);
    });
    m_runner->start();
}

// Builds one line for the replay verdict from the page in front (its id and class, and the front
// tab if any), the scenario step being run, and the last three event lines, quoted.
QString DeviceBackends::replayContext(CMainFrame* frame) const
{
    QStringList parts;
    if (QWidget* page = frame->currentPage()) {
        QString text = QStringLiteral("page %1 (%2)")
                           .arg(frame->currentPageId())
                           .arg(QLatin1String(page->metaObject()->className()));
        // The tab in front, where the page has tabs.
        if (auto* tabs = page->findChild<QTabWidget*>())
            text += QStringLiteral(", tab \"%1\"").arg(tabs->tabText(tabs->currentIndex()));
        parts << text;
    } else {
        parts << QStringLiteral("no programmer page shown");
    }
    // m_scenarioLine stays 0 until stepStarted reports a line, and that signal is connected only
    // in replay runs.
    if (m_scenarioLine > 0)
        parts << QStringLiteral("scenario line %1: %2").arg(m_scenarioLine).arg(m_scenarioStep);
    COutputWnd* output = frame->outputWnd();
    const QStringList events = output->lines(COutputWnd::EventTab);
    QStringList last;
    for (qsizetype i = std::max<qsizetype>(0, events.size() - 3); i < events.size(); ++i)
        last << QStringLiteral("\"%1\"").arg(events[i].trimmed());
    if (!last.isEmpty())
        parts << QStringLiteral("last events %1").arg(last.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("; "));
}

void DeviceBackends::endReplay(CMainFrame* frame, ReplayEnd end)
{
    // The first end to arrive decides the verdict, whether divergence, consumption, a stall or the
    // scenario's end; every later call returns here.
    if (m_replayEnded)
        return;
    m_replayEnded = true;
    const ReplayVerdict verdict = JudgeReplay(*m_replay, end, replayContext(frame));
    const QString name = QFileInfo(m_replayFile).fileName();
    if (!verdict.report.isEmpty())
        std::fprintf(stderr, "%s", qPrintable(verdict.report));
    std::fprintf(verdict.exitCode == 0 ? stdout : stderr, "velantis-tool: replay %s: %s\n", qPrintable(name),
                 qPrintable(verdict.message));
    std::fflush(stdout);
    std::fflush(stderr);
    // A running scenario is aborted with the verdict's code; if its finished handler runs after
    // this, it returns early because m_replayEnded is already set.
    if (m_runner)
        m_runner->abort(verdict.exitCode, QStringLiteral("replay ended"));
    frame->close();
    QCoreApplication::exit(verdict.exitCode);
}

void DeviceBackends::installReplay(CMainFrame* frame)
{
    ReplayBackend* replay = m_replay.get();
    // Divergence ends the run at once, consumption ends it only when no scenario is running, and a
    // removal is only logged.
    replay->setListener([this, frame](ReplayBackend::Event event) {
        switch (event) {
        case ReplayBackend::Event::Diverged:
            endReplay(frame, ReplayEnd::Diverged);
            return;
        case ReplayBackend::Event::Consumed:
            // Without a scenario the run ends here; a scenario runs to its end.
            if (!m_runner)
                endReplay(frame, ReplayEnd::Consumed);
            return;
        case ReplayBackend::Event::Removed:
            std::printf("velantis-tool: replay: the programmer is pulled out, as in the log\n");
            std::fflush(stdout);
            return;
        case ReplayBackend::Event::Attached:
            return;
        }
    });

    if (m_scenario) {
        ScenarioHost host;
        host.mainWindow = frame;
        host.dali = m_dali.get();
        host.prompts = m_prompts.get();
        host.replay = true;
        host.logBytes = [frame](ScenarioStep::Log log) {
            COutputWnd* output = frame->outputWnd();
            output->drainRecords();
            const auto tab = log == ScenarioStep::Log::Com ? COutputWnd::ComTab : COutputWnd::EventTab;
            // Unlike the live scenario, the bytes here are the tab's lines joined without
            // separators and encoded by ToGbk, not the pane's saved bytes.
            return ToGbk(output->lines(tab).join(QString()));
        };
        m_runner = std::make_unique<ScenarioRunner>(m_script, host);
        // The step is recorded so that replayContext can name it if the replay ends during it.
        connect(m_runner.get(), &ScenarioRunner::stepStarted, this, [this](int line, const QString& source) {
            m_scenarioLine = line;
            m_scenarioStep = source;
        });
        connect(m_runner.get(), &ScenarioRunner::fileWritten, this, [](const QString& path) {
            std::printf("velantis-tool: wrote %s\n", qPrintable(path));
            std::fflush(stdout);
        });
        const QString scenarioName = QFileInfo(m_scenarioFile).fileName();
        connect(m_runner.get(), &ScenarioRunner::finished, this,
                [this, frame, scenarioName](int code, const QString& message) {
                    // Once endReplay has judged the run, a late finish from the scenario is
                    // ignored.
                    if (m_replayEnded)
                        return;
                    std::fprintf(code == 0 ? stdout : stderr, "velantis-tool: scenario %s: %s\n",
                                 qPrintable(scenarioName), qPrintable(message));
                    if (code != 0) {
                        // A failed step fails the run, whatever was played.
                        m_replayEnded = true;
                        std::fflush(stderr);
                        frame->close();
                        QCoreApplication::exit(code);
                        return;
                    }
                    // A successful scenario ends the replay as WorkEnded, and JudgeReplay then
                    // decides the exit code.
                    endReplay(frame, ReplayEnd::WorkEnded);
                });
    } else {
        // Nothing drives the window: the run ends when the tool stops sending what the log holds.
        auto* watch = new QTimer(frame);
        connect(watch, &QTimer::timeout, this, [this, frame, replay] {
            const ReplayBackend::Status st = replay->status();
            // Checked every second: a stall counts only while the replay has neither diverged nor
            // been consumed and has made no progress for kReplayStallMs. The timer is a child of
            // the frame and goes with it.
            if (!st.diverged && !st.consumed && st.msSinceProgress >= kReplayStallMs)
                endReplay(frame, ReplayEnd::Stalled);
        });
        watch->start(1000);
    }
    // A zero-delay single shot starts the replay and any scenario runner from the event loop,
    // after install has returned.
    QTimer::singleShot(0, this, [this, replay] {
        replay->start();
        if (m_runner)
            m_runner->start();
    });
}
