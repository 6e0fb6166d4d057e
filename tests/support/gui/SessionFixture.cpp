/*
 * Sets up a whole application session on the simulator for GUI tests, with helpers that run
 * shipped scenarios, wait while events run, and read CSV files and the data root's history. The
 * constructor points the module directory at the data root, lets the Prepare callback adjust the
 * fixture, then builds the app from the fixture's services and opens its main frame.
 */
#include "support/gui/SessionFixture.h"

#include "core/data/ModuleDirectory.h"
#include "core/data/TextCodec.h"
#include "core/history/HistoryLocation.h"
#include "gui/app/COutputWnd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>

SessionFixture::SessionFixture(const QString& dataRoot, const Prepare& prepare)
    : settings(dataRoot + QStringLiteral("/s.ini")), clock(QDateTime(QDate(2026, 3, 7), QTime(8, 1, 2, 30)))
{
    SetModuleDirectory(dataRoot);
    sim.setReplyLatency(std::chrono::microseconds(200));
    // prepare runs before the app exists, so it can set framePrompts or daliBus to replace the
    // default prompts and DALI bus.
    if (prepare)
        prepare(*this);
    app = std::make_unique<CLumideskApp>(FrameServices{&settings, framePrompts ? framePrompts : &prompts, &clock,
                                                       &sounds, &sim, &sim, daliBus ? daliBus : &dali});
    frame = app->initInstance(false);
}

// The app is destroyed first, before the doubles it was given.
SessionFixture::~SessionFixture() { app.reset(); }

QStringList SessionFixture::events() const { return frame->outputWnd()->lines(COutputWnd::EventTab); }

bool SessionFixture::eventsContain(const QString& text) const
{
    const QStringList lines = events();
    // Matches the end of each line, so text given without the line's leading part still matches.
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(text); });
}

std::unique_ptr<ScenarioRunner> ShippedScenario(SessionFixture& fx, const QString& name, const QString& baseDir,
                                                ScenarioPrompts* prompts, QString* error)
{
    QFile file(SourceDir() + QStringLiteral("/res/scenarios/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return nullptr;
    }
    const ScenarioParseResult parsed = ParseScenario(QString::fromUtf8(file.readAll()));
    if (!parsed.ok) {
        *error = parsed.error;
        return nullptr;
    }
    ScenarioHost host;
    host.mainWindow = fx.frame;
    host.sim = &fx.sim;
    host.dali = &fx.dali;
    host.prompts = prompts;
    host.baseDir = baseDir;
    CMainFrame* frame = fx.frame;
    // Captures the frame rather than the fixture and drains pending records first, so the returned
    // text includes everything queued so far, joined and encoded as GBK.
    host.logBytes = [frame](ScenarioStep::Log log) {
        COutputWnd* output = frame->outputWnd();
        output->drainRecords();
        const auto tab = log == ScenarioStep::Log::Com ? COutputWnd::ComTab : COutputWnd::EventTab;
        return ToGbk(output->lines(tab).join(QString()));
    };
    return std::make_unique<ScenarioRunner>(parsed.script, host);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // qWait keeps events running while it waits, 5 ms at a time.
        QTest::qWait(5);
    }
    return true;
}

QStringList CsvLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Decoded from GBK and split at CRLF; a file that cannot be opened gives an empty list, and a
    // trailing CRLF leaves an empty last string.
    return FromGbk(f.readAll()).split(QStringLiteral("\r\n"));
}

HistoryNow ReadDataRootHistory()
{
    HistoryLocation location;
    location.sqlitePath = DefaultHistoryPath();
    QString error;
    // Opens the SQLite history at the default path on the calling thread; if the open fails, an
    // empty HistoryNow is returned.
    const auto history = LotHistory::open(location, QString(), &error, nullptr, LotHistory::Threading::CallerThread);
    if (!history)
        return {};
    HistoryNow now;
    now.lots = history->lots(HistoryLotFilter{}, &error).value_or(std::vector<HistoryLotRow>{});
    // Drivers are read only for the front lot of the list.
    if (!now.lots.empty())
        now.newestDrivers = history->lotDrivers(now.lots.front().id, &error).value_or(std::vector<HistoryDriver>{});
    return now;
}
