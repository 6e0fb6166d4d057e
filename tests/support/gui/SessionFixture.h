#pragma once

#include "core/app/AppSettings.h"
#include "core/history/LotHistory.h"
#include "core/sim/SimBackend.h"
#include "core/sim/SimDaliGateway.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/sim/ScenarioPrompts.h"
#include "gui/sim/ScenarioRunner.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The main window on the simulated desk with recording doubles: the shared
// fixture of the page tests. The data root is set to `dataRoot` and the
// settings file lives there; `prepare` runs before the window is made (attach
// a programmer, fill the database, choose the work mode). The clock stands at
// 2026-03-07 08:01:02.030. The data root stays set after the fixture has gone.
class SessionFixture {
public:
    using Prepare = std::function<void(SessionFixture&)>;
    explicit SessionFixture(const QString& dataRoot, const Prepare& prepare = {});
    ~SessionFixture();
    SessionFixture(const SessionFixture&) = delete;
    SessionFixture& operator=(const SessionFixture&) = delete;

    // Waits for the frame to show a page of type P.
    template <class P>
    P* waitForPage(int timeoutMs = 20000)
    {
        P* page = nullptr;
        WaitFor([&] { return (page = qobject_cast<P*>(frame->currentPage())) != nullptr; }, timeoutMs);
        return page;
    }

    // The event-log lines as shown (time prefix included).
    QStringList events() const;
    // A line that ends with `text` was logged.
    bool eventsContain(const QString& text) const;

    AppSettings settings;
    RecordingPrompts prompts;
    FixedClock clock;
    RecordingSoundPlayer sounds;
    SimBackend sim;
    SimDaliGateway dali;                // no gateway until a test adds one
    DaliGatewayBus* daliBus = nullptr;  // set in `prepare` to give the frame another bus than `dali`
    Prompts* framePrompts = nullptr;    // set in `prepare` to give the frame other prompts than `prompts`
    std::unique_ptr<CLumideskApp> app;
    CMainFrame* frame = nullptr;
};

// A runner of the shipped scenario res/scenarios/`name` on the fixture's window and desk, as the tool
// runs it: relative paths land in `baseDir`, save-log writes the pane's logs, and `prompts` (give the
// frame the same through `framePrompts`) takes the file and answer steps. Null, with the reason in
// `error`, when the file cannot be read or parsed.
std::unique_ptr<ScenarioRunner> ShippedScenario(SessionFixture& fx, const QString& name, const QString& baseDir,
                                                ScenarioPrompts* prompts, QString* error);

// Lets the event loop run until done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);
// The lines of a lot record (GBK, CR LF).
QStringList CsvLines(const QString& path);

// The data root's lot history (the window's), read through a connection of the
// test's own: its lots, newest first, and the driver rows of the newest.
struct HistoryNow {
    std::vector<HistoryLotRow> lots;
    std::vector<HistoryDriver> newestDrivers;
};
HistoryNow ReadDataRootHistory();
