#pragma once

#include "core/sim/Scenario.h"

#include <QObject>
#include <QString>

#include <memory>

class CMainFrame;
class HidBackend;
class HotplugSource;
class Prompts;
class ScenarioPrompts;
class ScenarioRunner;
class ReplayBackend;
enum class ReplayEnd;
class SimBackend;
class SimDaliGateway;
class DaliGatewayBus;
class SimulatorDock;

// The USB bus the tool runs on, chosen at start-up: the real one (hidapi and
// udev), or the simulated desk with its dock and, for unattended runs, a
// scenario with its recording prompts. The simulated desk also has simulated
// DALI gateways behind the gateway bus; the real bus has no DALI transport.
class DeviceBackends final : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool simulate = false;
        QString scenarioFile;           // implies simulate
        bool simulateIfAbsent = false;  // simulate when no programmer is on the USB bus at start
        QString replayFile;             // play the programmer of this saved communication log
    };

    DeviceBackends();
    ~DeviceBackends() override;

    // Before the main window exists: picks the bus and reads the scenario.
    // False, with the reason, when the scenario cannot be read or parsed.
    bool prepare(const Options& options, QString* error);

    bool simulating() const { return m_sim != nullptr; }
    bool scenarioMode() const { return m_scenario; }
    bool replaying() const { return m_replay != nullptr; }
    ReplayBackend* replay() const { return m_replay.get(); }
    HidBackend* backend() const { return m_backend; }
    HotplugSource* hotplug() const { return m_hotplug; }
    SimBackend* sim() const { return m_sim.get(); }
    SimDaliGateway* simDali() const { return m_dali.get(); }
    // The DALI gateway bus for the main frame: the simulated gateways, or null
    // (the frame's bus without transport).
    DaliGatewayBus* daliBus() const;
    // The recording prompts in scenario mode, otherwise `interactive`.
    Prompts* prompts(Prompts* interactive) const;

    // The programmers are not on the USB bus: simulated, or played from a log.
    bool simulatedDevices() const { return m_sim != nullptr || m_replay != nullptr; }
    // What the window shows while the simulator is in use, so that nobody takes
    // its drivers for real ones: "Simulated programmer" in the title and as a
    // coloured label in the status bar, and (except in an unattended scenario or
    // replay, whose logs follow the real tool's) a first event-log line naming the
    // simulation's own data folder. Does nothing on the real bus.
    void announce(CMainFrame* frame, const QString& dataFolder) const;
    static QString simulationLogLine(const QString& dataFolder);
    static constexpr const char* kSimulatedText = "Simulated programmer";

    // Once the main window exists: adds the Simulator dock and starts the
    // scenario; when it ends the window closes and the event loop exits with
    // its code (0 when every step ran). Progress goes to stdout, errors to stderr.
    // A replay starts its recorded programmer and ends the run with 0 when the
    // whole recording was played without a divergence (at the scenario's end,
    // or once every recorded request was sent), 1 otherwise, with the report.
    void install(CMainFrame* frame);
    SimulatorDock* dock() const { return m_dock; }
    ScenarioRunner* runner() const { return m_runner.get(); }

private:
    void installReplay(CMainFrame* frame);
    void endReplay(CMainFrame* frame, ReplayEnd end);
    QString replayContext(CMainFrame* frame) const;

    std::unique_ptr<SimBackend> m_sim;
    std::unique_ptr<ReplayBackend> m_replay;
    QString m_replayFile;
    bool m_replayEnded = false;
    int m_scenarioLine = 0;
    QString m_scenarioStep;
    std::unique_ptr<SimDaliGateway> m_dali;
    std::unique_ptr<HidBackend> m_hardware;
    std::unique_ptr<HotplugSource> m_udev;
    HidBackend* m_backend = nullptr;
    HotplugSource* m_hotplug = nullptr;
    bool m_scenario = false;
    QString m_scenarioFile;
    ScenarioScript m_script;
    std::unique_ptr<ScenarioPrompts> m_prompts;
    std::unique_ptr<ScenarioRunner> m_runner;
    SimulatorDock* m_dock = nullptr;
};
