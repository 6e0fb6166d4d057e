/*
 * Decides at start-up whether the tool talks to real USB hardware or to the simulator, then hooks
 * the simulator and any scenario into the main window. prepare must run first: it loads and parses
 * an optional scenario, picks the backend and hotplug source, and fills a fresh simulated desk
 * when no scenario will. install then adds the Simulator dock and, with a scenario, starts a
 * ScenarioRunner whose finished signal prints the result, closes the window and exits the
 * application with the runner's code. daliBus is null unless simulating.
 */
#include "gui/sim/SimulatorSession.h"

#include "core/data/SafeFile.h"
#include "core/data/TextCodec.h"
#include "core/link/CHidLink.h"
#include "core/link/HidapiBackend.h"
#include "core/link/UdevHotplugSource.h"
#include "core/sim/SimBackend.h"
#include "core/sim/SimDaliGateway.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/COutputWnd.h"
#include "gui/sim/ScenarioPrompts.h"
#include "gui/sim/ScenarioRunner.h"
#include "gui/sim/SimulatorDock.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>

#include <cstdio>

namespace {
// Large enough for any hand-written scenario; refuses to read a wrong file whole.
constexpr qint64 kMaxScenarioBytes = 1 << 20;
}  // namespace

SimulatorSession::SimulatorSession() = default;
SimulatorSession::~SimulatorSession() = default;

bool SimulatorSession::prepare(const Options& options, QString* error)
{
    m_scenario = !options.scenarioFile.isEmpty();
    if (m_scenario) {
        m_scenarioFile = options.scenarioFile;
        QByteArray bytes;
        QString readError;
        // Either failure stops prepare with the reason in error, when one is given, and no backend
        // chosen.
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
        // Scripted prompts exist only when there is a scenario, which is what prompts() tests.
        m_prompts = std::make_unique<ScenarioPrompts>();
    }
    // A scenario always runs on the simulator; simulateIfAbsent matters only when neither option
    // forces simulation.
    bool simulate = options.simulate || m_scenario;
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
        // m_backend and m_hotplug are plain pointers into whichever owner was just created, so
        // they stay valid only while this session holds that owner.
        m_backend = m_sim.get();
        m_hotplug = m_sim.get();
    } else {
        m_hardware = std::make_unique<HidapiBackend>();
        m_udev = std::make_unique<UdevHotplugSource>();
        m_backend = m_hardware.get();
        m_hotplug = m_udev.get();
    }
    return true;
}

DaliGatewayBus* SimulatorSession::daliBus() const { return m_dali.get(); }

Prompts* SimulatorSession::prompts(Prompts* interactive) const
{
    // With a scenario, its scripted prompts replace the interactive ones passed in; otherwise the
    // caller's prompts are returned unchanged.
    return m_prompts ? static_cast<Prompts*>(m_prompts.get()) : interactive;
}

void SimulatorSession::install(CMainFrame* frame)
{
    // Nothing is installed on real hardware or without a frame.
    if (!m_sim || frame == nullptr)
        return;
    m_dock = new SimulatorDock(m_sim.get(), m_dali.get(), frame);
    // A tab beside the device tree, so that the pages keep the width of the main area
    // and the tree stays whole; the tree's tab is in front.
    frame->addDockWidget(Qt::LeftDockWidgetArea, m_dock);
    frame->tabifyDockWidget(frame->deviceDock(), m_dock);
    frame->resizeDocks({frame->deviceDock()}, {280}, Qt::Horizontal);
    frame->deviceDock()->raise();
    if (QMenu* docks = frame->findChild<QMenu*>(QStringLiteral("menuToolbars")))
        docks->addAction(m_dock->toggleViewAction());
    // Without a scenario, the dock is all that is installed and the user drives the desk by hand.
    if (!m_scenario)
        return;

    ScenarioHost host;
    host.mainWindow = frame;
    host.sim = m_sim.get();
    host.dali = m_dali.get();
    host.prompts = m_prompts.get();
    host.logBytes = [frame](ScenarioStep::Log log) {
        COutputWnd* output = frame->outputWnd();
        output->drainRecords();
        const auto tab = log == ScenarioStep::Log::Com ? COutputWnd::ComTab : COutputWnd::EventTab;
        // The same bytes as the pane's own Save As.
        return ToGbk(output->lines(tab).join(QString()));
    };
    // The runner takes the script and host by value. baseDir and replay keep their defaults, so
    // relative paths resolve against the working directory.
    m_runner = std::make_unique<ScenarioRunner>(m_script, host);
    const QString name = QFileInfo(m_scenarioFile).fileName();
    connect(m_runner.get(), &ScenarioRunner::fileWritten, this, [](const QString& path) {
        std::printf("velantis-tool: wrote %s\n", qPrintable(path));
        std::fflush(stdout);
    });
    // A nonzero code goes to stderr. Closing the frame and calling exit makes the event loop
    // return the scenario's code.
    connect(m_runner.get(), &ScenarioRunner::finished, this, [frame, name](int code, const QString& message) {
        std::fprintf(code == 0 ? stdout : stderr, "velantis-tool: scenario %s: %s\n", qPrintable(name),
                     qPrintable(message));
        std::fflush(code == 0 ? stdout : stderr);
        frame->close();
        QCoreApplication::exit(code);
    });
    m_runner->start();
}
