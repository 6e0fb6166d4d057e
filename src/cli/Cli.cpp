/*
 * Runs the headless command line of the programmer tool. RunCli parses the Qt command-line options
 * into Options, checks them, chooses the data root, and then either runs a Command directly or
 * wraps it in RunReplay so that it plays against a saved log. Command dispatches on the first
 * positional argument. The lot, read, firmware and programmer jobs open one Station per programmer
 * through CliDevices, which may be real, simulated or a replayed bus. Errors travel as thrown
 * BadInput or Failed and become exit statuses at the outer catch. Output goes to stdout either as
 * event-log text through CliEventLog or, with --json, as one PrintJson object per line, while
 * CliPrompts sends the core's messages to stderr.
 */
#include "cli/Cli.h"

#include "cli/CliDevices.h"
#include "core/app/AppSettings.h"
#include "core/app/BuildInfo.h"
#include "core/app/Clock.h"
#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/data/ConfigDatabase.h"
#include "core/data/ConfigFile.h"
#include "core/data/DataRootChoice.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/SafeFile.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/history/HistoryImport.h"
#include "core/history/HistoryLotLink.h"
#include "core/history/HistoryRecords.h"
#include "core/history/LotHistory.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/link/FirmwareTransfer.h"
#include "core/link/Transaction.h"
#include "core/prog3w/IspImage3w.h"
#include "core/prog4w/DimmingProfile.h"
#include "core/prog4w/PmFiles.h"
#include "core/replay/ReplayRun.h"
#include "core/session/DriverDetails.h"
#include "core/session/DriverSession.h"
#include "core/session/LotRunner.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr int kDefaultPollMs = DriverSession::kTickMs;
// RunCli rejects a --poll-ms below this value with status 2 before any programmer is touched.
constexpr int kMinPollMs = 20;

// Thrown for bad arguments or input: the message names what is wrong (status 2).
struct BadInput {
    // RunCli prints it after the "velantis-cli: " prefix on stderr and returns kCliBadInput;
    // RunReplay does not catch it, so inside a replay it still ends with status 2.
    QString message;
};
// A failure that ends the work (status 1).
struct Failed {
    // RunCli turns it into kCliFailed. Under RunReplay it is caught earlier, printed, and only
    // recorded, because the replay verdict decides the exit status there.
    QString message;
};

// Produces the "time" field of every JSON event: local time with zero-padded fields and
// milliseconds but no zone offset, so lexical order follows time order within one run.
QString LocalTimeText(const LocalTime& t)
{
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                             t.milliseconds);
}

// Messages the core would show in a box go to stderr; no dialog is ever answered.
class CliPrompts final : public Prompts {
public:
    // The stream is borrowed, not owned; Command passes its io.err, which must outlive the
    // prompts.
    explicit CliPrompts(FILE* err) : m_err(err) {}
    // Title and icon are ignored. The trimmed text is kept for last() even when quiet, so lot()
    // and programmer() can quote an importer's reason in their BadInput. Every Yes/No and
    // Yes/No/Cancel question is answered No, never Cancel, and any other question is answered Ok.
    MsgResult message(const QString& text, const QString&, MsgIcon, MsgButtons buttons) override
    {
        // The lock keeps the update of m_last and the stderr write together for concurrent callers
        // of message.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_last = text.trimmed();
        if (!m_quiet) {
            std::fprintf(m_err, "velantis-cli: %s\n", m_last.toLocal8Bit().constData());
            std::fflush(m_err);
        }
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgResult::No : MsgResult::Ok;
    }
    // Each file or folder request gets no path, because a headless run has nowhere to ask.
    std::optional<QString> openFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> browseFolder(const QString&, const QString&) override { return std::nullopt; }
    QString last() const { return m_last; }
    // Quiet only stops the stderr line; m_last is still updated. lot() and programmer() switch it
    // on around catalogue lookups and imports and off again before any station opens.
    void quiet(bool q) { m_quiet = q; }

private:
    FILE* m_err;
    std::mutex m_mutex;
    QString m_last;
    bool m_quiet = false;
};

// Event-log lines as the output pane would show them: on stdout in text mode.
class CliEventLog final : public EventLog {
public:
    // In JSON mode Command passes enabled = false, so text log lines never mix with the JSON lines
    // on stdout. The clock is held by reference and must outlive the log.
    CliEventLog(FILE* out, bool enabled, const Clock& clock) : m_out(out), m_enabled(enabled), m_clock(clock) {}
    void logEvent(const QString& text) override { write(EventTimePrefix(m_clock.now()) + text); }
    void logEventRaw(const QString& text) override { write(text); }
    // The line is stored even when it is not drawn, so write() can redraw it. "\r\033[K" moves to
    // the line start and erases to its end, and no newline follows, so the next call overwrites it
    // in place. An empty line (runLot's end) leaves nothing to redraw.
    void setProgressLine(const QString& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_progress = line;
        if (m_terminal && m_enabled)
            std::fprintf(m_out, "\r\033[K%s", qPrintable(line));
        std::fflush(m_out);
    }
    // Set once, from Command's constructor; it is true only when the output is a terminal and JSON
    // is off.
    void setTerminal(bool terminal) { m_terminal = terminal; }

private:
    // Keeps the progress line as the last thing on screen. On a terminal it first erases the drawn
    // progress, prints the entry on its own line, and then draws the progress again after it.
    void write(QString text)
    {
        if (!m_enabled)
            return;
        // Each entry becomes exactly one output line; for example "Done\r\n" is written as "Done"
        // followed by a single newline.
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_terminal && !m_progress.isEmpty())
            std::fprintf(m_out, "\r\033[K");
        std::fprintf(m_out, "%s\n", text.toLocal8Bit().constData());
        if (m_terminal && !m_progress.isEmpty())
            std::fprintf(m_out, "%s", qPrintable(m_progress));
        std::fflush(m_out);
    }

    FILE* m_out;
    bool m_enabled;
    const Clock& m_clock;
    bool m_terminal = false;
    std::mutex m_mutex;
    // Empty means no progress is on screen, so write() neither erases nor redraws anything.
    QString m_progress;
};

// Filled by RunCli and read by Command through a const reference. read() briefly const_casts the
// programmers field to aim openStations at one path.
struct Options {
    QString command;
    QStringList positional;
    bool json = false;
    int pollMs = kDefaultPollMs;
    QString config;
    QString database;
    QString model;
    QString lotText;
    // 0 means --quantity was not given; RunCli rejects an explicit value below 1.
    int quantity = 0;
    QString image;
    QString csvFolder;
    // Empty (the first programmer found), "all", or a comma-separated list of bus paths.
    QString programmers;
    QString lotHistory;  // --lot-history; empty: the setting, then the SQLite file
    QString station;     // --station; empty: the host name
    SimOptions sim;
    QString replayFile;               // replay COMLOG: the command runs against this log
    // Non-owning: RunReplay owns the backend in a unique_ptr that lives until the command has
    // returned.
    ReplayBackend* replay = nullptr;  // its backend, while the command runs
};

// Compact form keeps each event on one line. The flush lets a reader on a pipe see each event as
// soon as it happens.
void PrintJson(FILE* out, const QJsonObject& o)
{
    std::fprintf(out, "%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(out);
}

// The driver's identity fields appear only when the event carries a UID, previousFirmware only on
// Verified events, and quantity only when a lot size was set, so the keys present depend on the
// event.
QJsonObject EventJson(const LotEvent& e)
{
    QJsonObject o;
    o.insert(QStringLiteral("event"), QString::fromLatin1(LotEventName(e.kind)));
    o.insert(QStringLiteral("time"), LocalTimeText(e.time));
    o.insert(QStringLiteral("programmer"), e.programmer);
    if (!e.model.isEmpty())
        o.insert(QStringLiteral("model"), e.model);
    if (!e.uid.isEmpty()) {
        o.insert(QStringLiteral("uid"), e.uid);
        o.insert(QStringLiteral("powerId"), e.powerId);
        o.insert(QStringLiteral("hardware"), FormatVersion(e.hardware));
        o.insert(QStringLiteral("firmware"), FormatVersion(e.firmware));
    }
    if (e.kind == LotEventKind::Verified)
        o.insert(QStringLiteral("previousFirmware"), FormatVersion(e.previousFirmware));
    o.insert(QStringLiteral("count"), e.counter);
    if (e.quantity > 0)
        o.insert(QStringLiteral("quantity"), e.quantity);
    if (!e.text.isEmpty())
        o.insert(QStringLiteral("text"), e.text);
    return o;
}

// ---------------------------------------------------------------- one programmer on the command line

struct Station {
    // Declared first, so it is destroyed last: members are destroyed in reverse order, and the
    // session and runner below depend on this link.
    std::unique_ptr<CHidLink> link;
    std::unique_ptr<DriverSession> session;
    // Created by runLot and bound by reference to *session, so it must not outlive the session it
    // is given.
    std::unique_ptr<LotRunner> runner;
    // Exists only in simulated runs; runLot makes it from the runner, and its exhausted() lets the
    // lot stop on its own.
    std::unique_ptr<SimFeed> feed;
    // The bus path; it identifies the programmer in every event and error text.
    QString path;
    ProgrammerFamily family = ProgrammerFamily::FourWire;
};

// One per invocation. run() creates the device layer, then calls exactly one subcommand; options
// and io are held by reference and must outlive the Command.
class Command {
public:
    // m_clock is declared before m_log, so it is already constructed when m_log takes a reference
    // to it.
    Command(const Options& options, const CliIo& io)
        : m_opt(options), m_io(io), m_prompts(io.err), m_log(io.out, !options.json, m_clock)
    {
        m_log.setTerminal(io.terminal && !options.json);
    }

    int run();

private:
    int devices();
    int read();
    int lot();
    int firmware();
    int programmer();
    int history();
    // Opens the lot history of --lot-history (or the setting LotHistory, not for a simulated or replayed
    // run); Failed when it cannot be reached.
    std::unique_ptr<LotHistory> openHistory(LotHistory::Threading threading);

    // Loads the catalogue of a family (bad input when it cannot be read).
    const DriverCatalogue& catalogue(ProgrammerFamily family);
    // Opens the programmers of the family chosen with --programmers (all, or paths); at least one.
    void openStations(ProgrammerFamily family, int maxCount);
    // Runs the lot until every runner ended (or Ctrl-C); returns the exit status.
    int runLot(HistoryLot lot, const std::function<bool(LotRunner&)>& start);
    void waitFor(const std::function<bool()>& done);
    // A null interrupt pointer means the run can never be interrupted.
    bool interrupted() const { return m_io.interrupt && m_io.interrupt->load(); }
    void emitEvent(const LotEvent& e);
    void emitSimple(const QString& name, const QString& path, const QString& text);

    const Options& m_opt;
    const CliIo& m_io;
    SystemClock m_clock;
    CliPrompts m_prompts;
    CliEventLog m_log;
    // The two catalogues are loaded lazily by catalogue() and cached for the Command's lifetime;
    // sessions keep pointers into them.
    DriverCatalogue m_catalogue4w;
    DriverCatalogue m_catalogue3w;
    bool m_loaded4w = false;
    bool m_loaded3w = false;
    // Created in run(), so the simulation or replay options are in place before any device is
    // listed.
    std::unique_ptr<CliDevices> m_devices;
    // Declared after everything the links point to (clock, prompts, log), so it is destroyed
    // first. openStations only appends, and each subcommand opens once.
    std::vector<std::unique_ptr<Station>> m_stations;
};

// Loads each family's catalogue at most once and returns a reference to a member, which stays
// valid for the whole Command. A failed load throws and leaves the flag false, but that throw ends
// the command anyway.
const DriverCatalogue& Command::catalogue(ProgrammerFamily family)
{
    const bool four = family == ProgrammerFamily::FourWire;
    bool& loaded = four ? m_loaded4w : m_loaded3w;
    DriverCatalogue& c = four ? m_catalogue4w : m_catalogue3w;
    if (!loaded) {
        if (!LoadCatalogue(four ? CatalogueFamily::FourWire : CatalogueFamily::ThreeWire, &c, m_prompts))
            throw BadInput{QStringLiteral("the driver catalogue %1 cannot be read").arg(CataloguePath())};
        loaded = true;
    }
    return c;
}

// Does nothing in text mode; callers that want a text line log it separately.
void Command::emitSimple(const QString& name, const QString& path, const QString& text)
{
    if (!m_opt.json)
        return;
    QJsonObject o;
    o.insert(QStringLiteral("event"), name);
    o.insert(QStringLiteral("time"), LocalTimeText(m_clock.now()));
    o.insert(QStringLiteral("programmer"), path);
    if (!text.isEmpty())
        o.insert(QStringLiteral("text"), text);
    PrintJson(m_io.out, o);
}

void Command::emitEvent(const LotEvent& e)
{
    if (m_opt.json)
        PrintJson(m_io.out, EventJson(e));
}

// Picks programmers in bus order. An empty --programmers takes the first one found, "all" takes
// every one, and a list takes each listed path that was found. Every listed path must exist.
// maxCount then cuts the selection; for example --programmers a,b with maxCount 1 keeps whichever
// of a and b the bus lists first.
void Command::openStations(ProgrammerFamily family, int maxCount)
{
    const uint16_t product = family == ProgrammerFamily::FourWire ? kProductId4w : kProductId3w;
    const std::vector<HidDeviceInfo> found = m_devices->programmers(product);
    QStringList wanted;
    if (!m_opt.programmers.isEmpty() && m_opt.programmers != QLatin1String("all"))
        wanted = m_opt.programmers.split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::vector<HidDeviceInfo> chosen;
    for (const HidDeviceInfo& info : found) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromStdString(info.path)))
            continue;
        chosen.push_back(info);
        if (m_opt.programmers.isEmpty() && static_cast<int>(chosen.size()) >= 1)
            break;  // without --programmers: the first one, as the window takes one
    }
    // Checked after the selection, so one missing path fails the whole command even when the
    // others were found.
    for (const QString& path : wanted) {
        if (std::none_of(found.begin(), found.end(),
                         [&path](const HidDeviceInfo& i) { return QString::fromStdString(i.path) == path; }))
            throw Failed{QStringLiteral("no %1 programmer at %2").arg(ProductName(product), path)};
    }
    if (chosen.empty())
        throw Failed{QStringLiteral("no %1 programmer found").arg(ProductName(product))};
    // 0 means no limit.
    if (maxCount > 0 && static_cast<int>(chosen.size()) > maxCount)
        chosen.resize(static_cast<size_t>(maxCount));
    // Loading the catalogue can still throw BadInput here, before any link is opened.
    const DriverCatalogue& models = catalogue(family);
    for (const HidDeviceInfo& info : chosen) {
        auto s = std::make_unique<Station>();
        s->path = QString::fromStdString(info.path);
        s->family = family;
        // The link gets raw pointers to the Command's clock, prompts and log; their declaration
        // order keeps them alive longer than m_stations.
        s->link = std::make_unique<CHidLink>(m_devices->backendFor(info.path), &m_clock, &m_prompts, &m_log);
        // Init must come before Open, and IsConnected is only meaningful after Open. A failure
        // ends the command, while stations opened earlier stay in m_stations.
        s->link->Init();
        s->link->Open();
        if (!s->link->IsConnected())
            throw Failed{QStringLiteral("the programmer at %1 cannot be opened").arg(s->path)};
        s->session = std::make_unique<DriverSession>(s->link.get(), family);
        s->session->setCatalogue(&models);
        s->session->setTickInterval(m_opt.pollMs);
        m_stations.push_back(std::move(s));
    }
}

// Spins a nested Qt event loop so that signals from runners, sessions and timers keep being
// delivered while done() is polled every 10 ms. When done() is already true, no loop is entered at
// all.
void Command::waitFor(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start();
    if (!done())
        loop.exec();
}

// The location comes from --lot-history, else from the LotHistory setting. A simulated or replayed
// run ignores the setting. Text the parser rejects gives status 2; a location that cannot be
// opened gives status 1.
std::unique_ptr<LotHistory> Command::openHistory(LotHistory::Threading threading)
{
    QString error;
    // Simulated or replayed drivers stay out of the line's history: without the option such a run
    // keeps its lots in the SQLite file of its own data root.
    const bool simulated = m_opt.sim.enabled || !m_opt.replayFile.isEmpty();
    const QString setting = simulated ? QString() : AppSettings().lotHistory();
    const auto location = ParseHistoryLocation(m_opt.lotHistory.isEmpty() ? setting : m_opt.lotHistory, &error);
    if (!location)
        throw BadInput{error};
    QString notice;
    // runLot asks for OwnThread and history import for CallerThread.
    auto history = LotHistory::open(*location, m_opt.station, &error, &notice, threading);
    if (!history)
        throw Failed{error};
    // The notice goes through the event log, so in JSON mode it is not printed.
    if (!notice.isEmpty())
        m_log.logEvent(notice);
    return history;
}

// Sequence: open the history and record the lot's start, give every station a runner sharing one
// LotShare and one HistoryLotLink, start each runner and session, and wait until every runner
// reports an end. Then stop automatic ticking, record how the lot ended, detach the history, and
// map the outcome to an exit status.
int Command::runLot(HistoryLot lot, const std::function<bool(LotRunner&)>& start)
{
    // The lot history first: a line relies on it, so no lot starts without it.
    const std::unique_ptr<LotHistory> history = openHistory(LotHistory::Threading::OwnThread);
    lot.source = HistorySource::Cli;
    lot.started = m_clock.now().toDateTime();
    // A production lot on a line's shared server is shared by its stations.
    lot.shared = lot.mode == HistoryMode::Production && history->location().kind == HistoryLocation::Kind::Postgres;
    QString error;
    const std::optional<qint64> lotId = history->startLot(lot, &error);
    if (!lotId)
        throw Failed{error};
    // Only runners reach the link, through setHistory; they are detached below before it goes out
    // of scope at this function's end.
    HistoryLotLink link(*history, *lotId, lot.shared);
    bool historyLost = false;
    const LotSinks sinks{&m_log, nullptr, &m_prompts, &m_clock};
    // The quantity is shared by all stations. With 0 the lot has no target and the progress line
    // shows no "/N".
    LotShare share(m_opt.quantity);
    for (auto& s : m_stations) {
        s->runner = std::make_unique<LotRunner>(*s->session, catalogue(s->family), sinks);
        s->runner->setProgrammerName(s->path);
        s->runner->setShare(&share);
        s->runner->setHistory(&link);
        // Only the first reason is printed. Every runner is stopped, because a lot must not go on
        // without its history; the lot then ends as "Lost" and the status is kCliFailed.
        QObject::connect(s->runner.get(), &LotRunner::historyLost, s->runner.get(),
                         [this, &historyLost](const QString& why) {
                             if (!historyLost)
                                 std::fprintf(m_io.err, "velantis-cli: %s\n", why.toLocal8Bit().constData());
                             historyLost = true;
                             for (auto& other : m_stations)
                                 other->runner->stop();
                         });
        QObject::connect(s->runner.get(), &LotRunner::lotEvent, s->runner.get(),
                         [this](const LotEvent& e) { emitEvent(e); });
        // With several stations the shared counter is shown, otherwise the runner's own. For
        // example, count 3 with quantity 10 gives "3/10 " followed by the style text.
        QObject::connect(
            s->runner.get(), &LotRunner::statusChanged, s->runner.get(),
            [this, &share, runner = s->runner.get()](const LotStatusStyle& style) {
                const int count = m_stations.size() > 1 ? share.counter() : runner->counter();
                m_log.setProgressLine(share.quantity() > 0
                                          ? QStringLiteral("%1/%2 %3").arg(count).arg(share.quantity()).arg(style.text)
                                          : QStringLiteral("%1 %2").arg(count).arg(style.text));
            });
        emitSimple(QStringLiteral("programmer-attached"), s->path,
                   ProductName(s->family == ProgrammerFamily::FourWire ? kProductId4w : kProductId3w));
    }
    // Each runner is started before its session begins ticking. In simulated runs the feed is made
    // afterwards, because it needs the started runner.
    for (auto& s : m_stations) {
        if (!start(*s->runner))
            throw Failed{QStringLiteral("the lot cannot start on %1").arg(s->path)};
        s->session->start();
        if (m_devices->simulated()) {
            s->feed = m_devices->makeFeed(s->path, *s->runner);
        }
    }
    // The link notices a programmer pulled out when asked, as the window's attach timer asks.
    bool programmerGone = false;
    QTimer presence;
    // The poll interval is used, but never less than 100 ms: --poll-ms 20 checks every 100 ms, and
    // --poll-ms 500 every 500 ms.
    presence.setInterval(std::max(m_opt.pollMs, 100));
    QObject::connect(&presence, &QTimer::timeout, [this] {
        for (auto& s : m_stations)
            s->link->CheckPresence();
    });
    presence.start();
    // A second lotEvent connection. An unplugged programmer stops only its own runner, and only if
    // that runner has not already ended.
    for (auto& s : m_stations) {
        QObject::connect(s->runner.get(), &LotRunner::lotEvent, s->runner.get(),
                         [&programmerGone, runner = s->runner.get()](const LotEvent& e) {
                             if (e.kind != LotEventKind::ProgrammerGone || runner->end())
                                 return;
                             // The lot cannot go on without its programmer: it ends, as a failure.
                             programmerGone = true;
                             runner->stop();
                         });
    }
    // Makes sure stop() is sent once, whichever of Ctrl-C or the exhausted simulation comes first.
    bool stopAsked = false;
    auto allEnded = [this] {
        return std::all_of(m_stations.begin(), m_stations.end(),
                           [](const auto& s) { return s->runner->end().has_value(); });
    };
    // Evaluated every 10 ms by waitFor. It returns true only once every runner's end() holds a
    // value.
    waitFor([&] {
        if (allEnded())
            return true;
        if (!stopAsked && interrupted()) {
            stopAsked = true;
            for (auto& s : m_stations)
                s->runner->stop();  // a write on its way ends (and is recorded) first
        }
        if (!stopAsked && m_devices->simulated()
            && std::all_of(m_stations.begin(), m_stations.end(),
                           [](const auto& s) { return s->feed && s->feed->exhausted(); })) {
            stopAsked = true;  // the simulated drivers are all done: stop as the operator would
            for (auto& s : m_stations)
                s->runner->stop();
        }
        return false;
    });
    // From here on, sessions no longer tick on their own timer while the lot is being closed.
    for (auto& s : m_stations)
        s->session->setManualTicks(true);
    // The progress line was drawn without a newline, so on a terminal one is printed to keep the
    // shell prompt off it.
    m_log.setProgressLine(QString());
    if (m_io.terminal && !m_opt.json)
        std::fprintf(m_io.out, "\n");
    // The lot's end in the history, once every row posted before it is in.
    const bool completed = std::any_of(m_stations.begin(), m_stations.end(),
                                       [](const auto& s) { return s->runner->end() == LotEnd::Completed; });
    link.end(historyLost ? QStringLiteral("Lost")
             : completed ? QStringLiteral("Completed")
                         : QStringLiteral("Stopped"));
    // Detached before `link` is destroyed, because the runners live on inside m_stations after
    // this function returns.
    for (auto& s : m_stations)
        s->runner->setHistory(nullptr);
    // The order of checks sets the status. Ctrl-C wins, then an unplugged programmer or a lost
    // history; otherwise a lot stopped by quantity or by an exhausted simulation ends with 0.
    if (interrupted())
        return kCliInterrupted;
    if (programmerGone || historyLost)
        return kCliFailed;
    for (auto& s : m_stations) {
        if (s->runner->end() == LotEnd::ProgrammerGone)
            return kCliFailed;
    }
    return kCliOk;
}

// ---------------------------------------------------------------- subcommands

int Command::devices()
{
    // Passes 0 rather than one family's product id, unlike openStations. Each entry's own
    // productId names its product.
    int n = 0;
    for (const HidDeviceInfo& info : m_devices->programmers(0)) {
        ++n;
        if (m_opt.json) {
            QJsonObject o;
            o.insert(QStringLiteral("event"), QStringLiteral("programmer"));
            o.insert(QStringLiteral("programmer"), QString::fromStdString(info.path));
            o.insert(QStringLiteral("product"), ProductName(info.productId));
            o.insert(QStringLiteral("productId"), info.productId);
            o.insert(QStringLiteral("release"), QString::asprintf("0x%04X", info.releaseNumber));
            o.insert(QStringLiteral("manufacturer"), info.manufacturer);
            PrintJson(m_io.out, o);
        } else {
            std::fprintf(m_io.out, "%s\t%s\t%s\n", info.path.c_str(), qPrintable(ProductName(info.productId)),
                         qPrintable(info.manufacturer));
        }
    }
    // With no programmer, text mode says so and JSON mode prints nothing; both return 0.
    if (n == 0 && !m_opt.json)
        std::fprintf(m_io.out, "no programmer found\n");
    return kCliOk;
}

int Command::read()
{
    std::vector<HidDeviceInfo> all = m_devices->programmers(0);
    // Only the first path in --programmers is used; with "all" or no option, the first programmer
    // on the bus is read.
    if (!m_opt.programmers.isEmpty() && m_opt.programmers != QLatin1String("all")) {
        const QString path = m_opt.programmers.split(QLatin1Char(',')).first();
        std::erase_if(all, [&path](const HidDeviceInfo& i) { return QString::fromStdString(i.path) != path; });
    }
    if (all.empty())
        throw Failed{QStringLiteral("no programmer found")};
    // Any product other than the 3-wire id is read as a 4-wire programmer.
    const ProgrammerFamily family =
        all.front().productId == kProductId3w ? ProgrammerFamily::ThreeWire : ProgrammerFamily::FourWire;
    QString keep = m_opt.programmers;
    // Overwritten so that openStations, which filters by --programmers, opens exactly this device;
    // the next line but one restores the user's value.
    const_cast<Options&>(m_opt).programmers = QString::fromStdString(all.front().path);
    openStations(family, 1);
    const_cast<Options&>(m_opt).programmers = keep;
    Station& s = *m_stations.front();
    // A simulated programmer starts without a driver, so one is plugged before polling.
    if (m_devices->simulated())
        m_devices->plugFirst(s.path, family, 0);
    PollResult r;
    // Up to five polls while the answer is Retry. Any result other than a parameter block after
    // that, including a fifth Retry, fails the command.
    for (int attempt = 0; attempt < 5; ++attempt) {
        r = PollDriver(*s.link, family);
        if (r.outcome != PollOutcome::Retry)
            break;
    }
    if (r.outcome != PollOutcome::Block)
        throw Failed{QStringLiteral("no driver answers on %1").arg(s.path)};
    DriverModel model;
    // An unknown PowerID still prints the identity and the raw block, but no model-dependent
    // details.
    const bool known = FindModel(catalogue(family), r.block.PowerID, &model);
    const DriverDetails d = known ? DriverDetailsTexts4w(r.block, model, false) : DriverDetails{};
    // The block is cut to the family's size. JSON shows it as unbroken uppercase hex, text as
    // space-separated bytes.
    const QByteArray bytes = r.block.toByteArray(BlockSize(family));
    if (m_opt.json) {
        QJsonObject o;
        o.insert(QStringLiteral("event"), QStringLiteral("driver"));
        o.insert(QStringLiteral("time"), LocalTimeText(m_clock.now()));
        o.insert(QStringLiteral("programmer"), s.path);
        o.insert(QStringLiteral("model"), known ? model.ModelName : QString());
        o.insert(QStringLiteral("uid"), FormatUid(r.block.UID));
        o.insert(QStringLiteral("powerId"), r.block.PowerID);
        o.insert(QStringLiteral("hardware"), FormatVersion(r.block.HardwareVersion));
        o.insert(QStringLiteral("firmware"), FormatVersion(r.block.FirmwareVersion));
        if (known) {
            o.insert(QStringLiteral("operatingCurrent"), d.operatingCurrent);
            o.insert(QStringLiteral("maxOutputVoltage"), d.maxOutputVoltage);
            o.insert(QStringLiteral("function"), d.function);
            if (d.showOnTime)
                o.insert(QStringLiteral("onTime"), d.onTime);
            if (d.showStartCounter)
                o.insert(QStringLiteral("startCounter"), d.startCounter);
            if (d.showTemperatureEvent)
                o.insert(QStringLiteral("temperatureEvent"), d.temperatureEvent);
        }
        o.insert(QStringLiteral("block"), QString::fromLatin1(bytes.toHex().toUpper()));
        PrintJson(m_io.out, o);
    } else {
        // Captions are left-aligned in 20 columns, so values line up in one column.
        auto row = [this](const char* caption, const QString& value) {
            std::fprintf(m_io.out, "%-20s %s\n", caption, value.toLocal8Bit().constData());
        };
        row("Programmer", s.path);
        row("Model Name", known ? model.ModelName : QStringLiteral("PowerID:%1 is not valid").arg(r.block.PowerID));
        row("UID", FormatUid(r.block.UID));
        row("PowerID", QString::number(r.block.PowerID));
        row("Hardware Revision", FormatVersion(r.block.HardwareVersion));
        row("Firmware Revision", FormatVersion(r.block.FirmwareVersion));
        if (known) {
            row("Operating Current", d.operatingCurrent);
            row("Max Output Voltage", d.maxOutputVoltage);
            row("0-10V Function", d.function);
            if (d.showOnTime)
                row("On Time", d.onTime);
            if (d.showStartCounter)
                row("Start Counter", d.startCounter);
            if (d.showTemperatureEvent)
                row("Temperature Event", d.temperatureEvent);
        }
        row("Parameter block", QString::fromLatin1(bytes.toHex(' ').toUpper()));
    }
    return kCliOk;
}

int Command::lot()
{
    const bool fromConfig = !m_opt.config.isEmpty();
    const bool fromDatabase = !m_opt.database.isEmpty();
    // Exactly one source must be given: both options, or neither, is bad input.
    if (fromConfig == fromDatabase)
        throw BadInput{QStringLiteral("lot needs either --config FILE or --database ENTRY")};
    // RunCli already rejects an explicit value below 1, so 0 here means the option was not given.
    if (m_opt.quantity < 0)
        throw BadInput{QStringLiteral("--quantity must be at least 1")};
    if (fromDatabase) {
        if (m_opt.quantity < 1)
            throw BadInput{QStringLiteral("a database lot needs --quantity N (at least 1)")};
        // The lot text is sanitised for use in file names. Text that sanitises to nothing is
        // refused.
        const QString lotText = SanitizeFileName(m_opt.lotText);
        if (lotText.isEmpty())
            throw BadInput{QStringLiteral("Lot ID is invalid! (--lot TEXT)")};
        // The entry, looked up in the models of the 4-wire catalogue (or of --model).
        const DriverCatalogue& models = catalogue(ProgrammerFamily::FourWire);
        std::optional<DatabaseEntry> entry;
        QString modelName;
        // Kept quiet while models are searched, so complaints from models without a database file
        // or listing are not printed.
        m_prompts.quiet(true);
        // Searches each model, or only --model. A description found twice, across models or within
        // one, is refused rather than guessed, and the error names both model names found.
        for (const DriverModel& m : models) {
            if (!m_opt.model.isEmpty() && m.ModelName != m_opt.model)
                continue;
            std::vector<DatabaseEntry> entries;
            if (!QFileInfo::exists(DatabasePath()) || !ListEntries(m.ModelName, &entries, m_prompts))
                continue;
            for (const DatabaseEntry& e : entries) {
                if (e.Description != m_opt.database)
                    continue;
                if (entry)
                    throw BadInput{QStringLiteral("configuration \"%1\" exists for %2 and %3: name one with --model")
                                       .arg(m_opt.database, modelName, m.ModelName)};
                entry = e;
                modelName = m.ModelName;
            }
        }
        if (!entry)
            throw BadInput{
                QStringLiteral("no configuration \"%1\" in the database %2").arg(m_opt.database, DatabasePath())};
        // As the production page: a stored configuration with a current outside the model's range or
        // without a defined profile starts no lot.
        const DriverParamBlock chosen = entry->applyTo(DriverParamBlock{});
        DriverModel entryModel;
        FindModel(models, entry->PowerID, &entryModel);
        if (const QString problem = CurrentRangeProblem(chosen, entryModel); !problem.isEmpty())
            throw BadInput{QStringLiteral("configuration \"%1\": %2").arg(m_opt.database, problem)};
        if (!HasDefinedProfile(chosen))
            throw BadInput{QStringLiteral("configuration \"%1\": %2").arg(m_opt.database, ChooseProfileMessage())};
        // The default folder is prepared under the data root; a given folder is created if
        // missing, and a failure to create it is bad input.
        QString csvFolder = m_opt.csvFolder;
        if (csvFolder.isEmpty()) {
            const PmCsvFolder prepared = PreparePmCsvFolder(AppSettings().csvLogFolder4pm(), ModuleDirectory());
            if (!prepared.error.isEmpty())
                throw Failed{prepared.error};
            csvFolder = prepared.folder;
        } else if (!QDir().mkpath(csvFolder)) {
            throw BadInput{QStringLiteral("Failed to create log directory: %1").arg(csvFolder)};
        }
        m_prompts.quiet(false);
        // Passes the entry's PowerID to the device layer before any station opens.
        m_devices->setDriverPowerId(entry->PowerID);
        openStations(ProgrammerFamily::FourWire, 0);
        const int quantity = m_opt.quantity;
        // The start lambda captures by reference; runLot calls it before returning, while entry,
        // modelName, lotText and csvFolder are still alive.
        return runLot(ProductionHistoryLot(*entry, modelName, lotText, quantity),
                      [&](LotRunner& r) { return r.startProduction(*entry, modelName, lotText, quantity, csvFolder); });
    }
    QByteArray bytes;
    QString error;
    // A configuration file is read only up to 1 << 20 = 1,048,576 bytes.
    if (!ReadWholeFile(m_opt.config, 1 << 20, &bytes, &error))
        throw BadInput{QStringLiteral("the configuration file %1 cannot be read: %2").arg(m_opt.config, error)};
    // Any file whose raw bytes contain the quoted key "00_PowerID" is taken as a 3-wire file;
    // everything else is imported as 4-wire.
    const bool threeWire = bytes.contains("\"00_PowerID\"");
    const ProgrammerFamily family = threeWire ? ProgrammerFamily::ThreeWire : ProgrammerFamily::FourWire;
    const DriverCatalogue& models = catalogue(family);
    DriverModel model;
    DriverParamBlock config;
    m_prompts.quiet(true);
    const bool ok = threeWire ? ImportConfigBytes3w(bytes, models, m_prompts, &model, &config)
                              : ImportConfigBytes4w(bytes, m_prompts, &model, &config, &models);
    if (!ok)
        throw BadInput{
            QStringLiteral("the configuration file %1 is not valid: %2").arg(m_opt.config, m_prompts.last())};
    if (threeWire) {
        // A 3-wire file holds the fields it names; the rest come from the model's default file.
        DriverParamBlock full;
        if (LoadDefaultConfig(models, model.PowerID, &full, m_prompts)
            && ImportConfigBytes3w(bytes, models, m_prompts, &model, &full))
            config = full;
    }
    // What the pages refuse to write to drivers: a current outside the model's range, a profile that is none of the
    // five.
    if (const QString problem = CurrentRangeProblem(config, model); !problem.isEmpty())
        throw BadInput{QStringLiteral("%1: %2").arg(m_opt.config, problem)};
    // The defined-profile check applies only to 4-wire files; the current range is checked for
    // both families.
    if (!threeWire && !HasDefinedProfile(config))
        throw BadInput{QStringLiteral("%1: %2").arg(m_opt.config, ChooseProfileMessage())};
    m_prompts.quiet(false);
    m_devices->setDriverPowerId(config.PowerID);
    openStations(family, 0);
    return runLot(ProgrammingHistoryLot(family, model, config, m_opt.quantity),
                  [&](LotRunner& r) { return r.startProgramming(model, config); });
}

int Command::firmware()
{
    if (m_opt.image.isEmpty())
        throw BadInput{QStringLiteral("firmware needs --image FILE")};
    if (m_opt.quantity < 0)
        throw BadInput{QStringLiteral("--quantity must be at least 1")};
    if (!IspImagePathAccepted(m_opt.image))
        throw BadInput{QStringLiteral("Please Select Right Firmware: %1 does not end in .bin").arg(m_opt.image)};
    QByteArray bytes;
    QString error;
    // The read is capped at the image size limit. On failure, the file's size tells a too-large
    // image apart from one that cannot be read.
    if (!ReadWholeFile(m_opt.image, static_cast<qint64>(FirmwareImageHeader::kMaxImageSize), &bytes, &error)) {
        if (QFileInfo(m_opt.image).size() > static_cast<qint64>(FirmwareImageHeader::kMaxImageSize))
            throw BadInput{QStringLiteral("Size out of range: %1 is larger than %2 bytes")
                               .arg(m_opt.image)
                               .arg(FirmwareImageHeader::kMaxImageSize)};
        throw BadInput{QStringLiteral("the image %1 cannot be read: %2").arg(m_opt.image, error)};
    }
    const auto header =
        FindFirmwareImageHeader(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    if (!header)
        throw BadInput{QStringLiteral("FirmwareFile Invalid: no firmware header in %1").arg(m_opt.image)};
    DriverModel model;
    ProgrammerFamily family = ProgrammerFamily::FourWire;
    // The 4-wire catalogue is searched first, so a PowerID listed in both catalogues runs as a
    // 4-wire lot.
    if (FindModel(catalogue(ProgrammerFamily::FourWire), header->powerId, &model)) {
        family = ProgrammerFamily::FourWire;
    } else if (FindModel(catalogue(ProgrammerFamily::ThreeWire), header->powerId, &model)) {
        family = ProgrammerFamily::ThreeWire;
    } else {
        throw BadInput{QStringLiteral("Unknow Driver Model: the image is for PowerID %1, which no catalogue lists")
                           .arg(header->powerId)};
    }
    m_devices->setDriverPowerId(header->powerId);
    openStations(family, 0);
    if (family == ProgrammerFamily::FourWire)
        m_log.logEvent(QStringLiteral("ISP Firmware is Selected"));
    const FirmwareImageHeader h = *header;
    // The history records only the image's file name, not its path.
    const HistoryLot lot =
        FirmwareHistoryLot(family, model.ModelName, QFileInfo(m_opt.image).fileName(), bytes, h, m_opt.quantity);
    return runLot(lot, [&](LotRunner& r) { return r.startFirmware(bytes, h, model.ModelName); });
}

int Command::programmer()
{
    // positional[0] is "programmer", [1] the job and [2] the file; anything after that is ignored.
    if (m_opt.positional.size() < 3)
        throw BadInput{QStringLiteral("programmer needs write-config FILE, read-config FILE or store-image FILE")};
    const QString what = m_opt.positional.at(1);
    const QString file = m_opt.positional.at(2);
    // Loaded before the job is known, so an unreadable 3-wire catalogue fails every job,
    // read-config included.
    const DriverCatalogue& models = catalogue(ProgrammerFamily::ThreeWire);
    if (what == QLatin1String("write-config")) {
        QByteArray bytes;
        QString error;
        if (!ReadWholeFile(file, 1 << 20, &bytes, &error))
            throw BadInput{QStringLiteral("the configuration file %1 cannot be read: %2").arg(file, error)};
        DriverModel model;
        DriverParamBlock block;
        m_prompts.quiet(true);
        // Refused only when the default block for PowerID 0 cannot be loaded and the bytes also
        // lack "00_PowerID"; otherwise the import below judges the file.
        if (!LoadDefaultConfig(models, 0, &block, m_prompts) && !bytes.contains("\"00_PowerID\""))
            throw BadInput{QStringLiteral("%1 is not a 3-wire configuration file").arg(file)};
        if (!ImportConfigBytes3w(bytes, models, m_prompts, &model, &block))
            throw BadInput{QStringLiteral("the configuration file %1 is not valid: %2").arg(file, m_prompts.last())};
        // As in lot(): the fields from the file are laid over the model's own default block when
        // both steps succeed.
        DriverParamBlock full;
        if (LoadDefaultConfig(models, model.PowerID, &full, m_prompts)
            && ImportConfigBytes3w(bytes, models, m_prompts, &model, &full))
            block = full;
        m_prompts.quiet(false);
        openStations(ProgrammerFamily::ThreeWire, 1);
        Station& s = *m_stations.front();
        std::optional<ProgrammerConfigResult> result;
        // Connected before the write starts, so the result cannot be emitted before anything is
        // listening; waitFor then runs until the slot has stored it.
        QObject::connect(s.session.get(), &DriverSession::programmerConfigWritten, s.session.get(),
                         [&result](const ProgrammerConfigResult& r) { result = r; });
        // A refused start is reported as a busy programmer.
        if (!s.session->writeProgrammerConfig(block, block.PowerID))
            throw Failed{QStringLiteral("the programmer is busy")};
        waitFor([&] { return result.has_value(); });
        m_log.logEvent(result->ok ? QStringLiteral("Write Config To KvProg Success!")
                                  : QStringLiteral("Write Config To KvProg Failed!"));
        emitSimple(result->ok ? QStringLiteral("written") : QStringLiteral("failure"), s.path, model.ModelName);
        return result->ok ? kCliOk : kCliFailed;
    }
    if (what == QLatin1String("read-config")) {
        openStations(ProgrammerFamily::ThreeWire, 1);
        Station& s = *m_stations.front();
        std::optional<ProgrammerConfigResult> result;
        QObject::connect(s.session.get(), &DriverSession::programmerConfigRead, s.session.get(),
                         [&result](const ProgrammerConfigResult& r) { result = r; });
        if (!s.session->readProgrammerConfig())
            throw Failed{QStringLiteral("the programmer is busy")};
        waitFor([&] { return result.has_value(); });
        if (!result->ok)
            throw Failed{QStringLiteral("the programmer's configuration cannot be read")};
        DriverModel model;
        // The block read back is written out only for a PowerID the 3-wire catalogue lists, since
        // the file is built from its model.
        if (!FindModel(models, result->block.PowerID, &model))
            throw Failed{QStringLiteral("the programmer holds a configuration of PowerID %1, which the catalogue "
                                        "does not list")
                             .arg(result->block.PowerID)};
        QString error;
        // An atomic write leaves any existing file untouched if the write fails.
        if (!WriteFileAtomically(file, ConfigFile3wBytes(model, result->block), &error))
            throw Failed{error};
        emitSimple(QStringLiteral("read"), s.path, model.ModelName);
        if (!m_opt.json)
            std::fprintf(m_io.out, "%s: configuration of %s written to %s\n", qPrintable(s.path),
                         qPrintable(model.ModelName), qPrintable(file));
        return kCliOk;
    }
    if (what == QLatin1String("store-image")) {
        // Too large and unreadable share one message here, unlike firmware().
        if (!IspImagePathAccepted(file))
            throw BadInput{QStringLiteral("Please Select Right Firmware: %1 does not end in .bin").arg(file)};
        QByteArray bytes;
        QString error;
        if (!ReadWholeFile(file, static_cast<qint64>(FirmwareImageHeader::kMaxImageSize), &bytes, &error))
            throw BadInput{QStringLiteral("the image %1 cannot be read (or is larger than %2 bytes)")
                               .arg(file)
                               .arg(FirmwareImageHeader::kMaxImageSize)};
        // Any result other than Accepted is bad input, and modelText carries the reason.
        const IspImageCheck check = InspectIspImage(bytes, models);
        if (check.result != IspImageCheck::Result::Accepted)
            throw BadInput{QStringLiteral("%1: %2").arg(file, check.modelText)};
        m_devices->setDriverPowerId(check.header->powerId);
        openStations(ProgrammerFamily::ThreeWire, 1);
        Station& s = *m_stations.front();
        const QString name = check.model.ModelName;
        const FirmwareImageHeader h = *check.header;
        const QString fileName = QFileInfo(file).fileName();
        std::optional<FirmwareTransferResult> result;
        QObject::connect(s.session.get(), &DriverSession::transferDone, s.session.get(),
                         [&result](const FirmwareTransferResult& r) { result = r; });
        m_log.logEvent(name + QStringLiteral(" Start Download bin to Kvprog3w!"));
        // The header fields and file name are captured by value, so the callback holds its own
        // copies for whenever the session calls it with the link.
        if (!s.session->startTransfer(bytes, [h, fileName](CHidLink& link) {
                return StoredImageFamily(link, h.powerId, h.buildTime, h.version, fileName);
            }))
            throw Failed{name + QStringLiteral(" Start Download bin to Kvprog3w Failed!")};
        waitFor([&] { return result.has_value(); });
        bool ok = result->ok;
        if (ok) {
            // Stored only when the programmer answers the state with "done".
            uint8_t status = 0;
            // A finished transfer is not yet success: the state request must also be answered with
            // kDataOk, and its status must be kProgrammerStateDone.
            ok = SetProgrammerStateStatus(*s.link, h.powerId, 2, status) == kDataOk && status == kProgrammerStateDone;
        }
        const QString text = ok ? QStringLiteral("Download bin to Kvprog3w Success!")
                                : QStringLiteral("Download bin to Kvprog3w Failed!");
        m_log.logEvent(name + QLatin1Char(' ') + text);
        emitSimple(ok ? QStringLiteral("written") : QStringLiteral("failure"), s.path, text);
        return ok ? kCliOk : kCliFailed;
    }
    throw BadInput{
        QStringLiteral("unknown programmer job \"%1\": use write-config, read-config or store-image").arg(what)};
}

int Command::history()
{
    // Exactly "history import FOLDER"; extra arguments are refused here, unlike the programmer
    // job.
    if (m_opt.positional.size() != 3 || m_opt.positional.at(1) != QLatin1String("import"))
        throw BadInput{QStringLiteral("history needs import FOLDER")};
    const QString folder = m_opt.positional.at(2);
    if (!QFileInfo(folder).isDir())
        throw BadInput{QStringLiteral("No such folder: %1").arg(folder)};
    const std::unique_ptr<LotHistory> h = openHistory(LotHistory::Threading::CallerThread);
    QString error;
    const std::optional<HistoryImportReport> report = ImportLotRecords(*h, folder, &error);
    if (!report)
        throw Failed{error};
    // Skipped files are listed on stderr, and any skipped file makes the status 1 even when rows
    // were added.
    for (const QString& skipped : report->skipped)
        std::fprintf(m_io.err, "velantis-cli: skipped %s\n", skipped.toLocal8Bit().constData());
    if (m_opt.json) {
        QJsonObject o;
        o.insert(QStringLiteral("event"), QStringLiteral("history-import"));
        o.insert(QStringLiteral("files"), report->files);
        o.insert(QStringLiteral("rows"), report->rows);
        o.insert(QStringLiteral("added"), report->added);
        o.insert(QStringLiteral("history"), h->location().display());
        PrintJson(m_io.out, o);
    } else {
        std::fprintf(m_io.out, "%d rows in %d files, %d new to the lot history %s\n", report->rows, report->files,
                     report->added, qPrintable(h->location().display()));
    }
    return report->skipped.isEmpty() ? kCliOk : kCliFailed;
}

int Command::run()
{
    // Built from the simulation options. In a replay its bus is then replaced with the backend,
    // before any subcommand lists devices.
    m_devices = std::make_unique<CliDevices>(m_opt.sim, m_clock);
    if (m_opt.replay)
        m_devices->replaceBus(m_opt.replay);
    if (m_opt.command == QLatin1String("devices"))
        return devices();
    if (m_opt.command == QLatin1String("read"))
        return read();
    if (m_opt.command == QLatin1String("lot"))
        return lot();
    if (m_opt.command == QLatin1String("firmware"))
        return firmware();
    if (m_opt.command == QLatin1String("programmer"))
        return programmer();
    if (m_opt.command == QLatin1String("history"))
        return history();
    // "replay" never reaches this point, because RunCli strips it from the positional arguments.
    throw BadInput{QStringLiteral("unknown command \"%1\" (devices, read, lot, firmware, programmer, history)")
                       .arg(m_opt.command)};
}

// Returns the fallback when the option is absent. Text that is not a whole number, such as
// "--poll-ms 1e3", is bad input. Range checks are left to the caller.
int ParseInt(const QCommandLineParser& p, const QCommandLineOption& o, int fallback, const char* name)
{
    if (!p.isSet(o))
        return fallback;
    bool ok = false;
    const int v = p.value(o).toInt(&ok);
    if (!ok)
        throw BadInput{QStringLiteral("--%1 needs a whole number, not \"%2\"").arg(QLatin1String(name), p.value(o))};
    return v;
}

// The command runs against the programmer of a saved communication log. It is
// stopped as by Ctrl-C once the replay diverged or the whole log was played; the
// exit status is then the replay's: 0 when every recorded request was played
// without a divergence, 1 otherwise (with the report on stderr).
int RunReplay(Options& o, const CliIo& io)
{
    QString error;
    std::unique_ptr<ReplayBackend> replay = OpenReplay(o.replayFile, &error);
    if (!replay)
        throw Failed{error};
    o.replay = replay.get();
    // Set by the replay listener or the forwarding timer; Command sees it as its interrupt flag,
    // so the end of the replay stops the work as Ctrl-C would.
    std::atomic<bool> stop{false};
    replay->setListener([&stop](ReplayBackend::Event e) {
        if (e == ReplayBackend::Event::Diverged || e == ReplayBackend::Event::Consumed)
            stop = true;
    });
    QTimer forward;  // Ctrl-C still stops the command
    // The real Ctrl-C flag is copied into `stop` every 20 ms.
    QObject::connect(&forward, &QTimer::timeout, [&stop, &io] {
        if (io.interrupt && io.interrupt->load())
            stop = true;
    });
    forward.start(20);
    CliIo runIo = io;
    runIo.interrupt = &stop;
    // Started before the Command exists, so the log is already playing when the first device is
    // listed.
    replay->start();

    Command command(o, runIo);
    int status = kCliOk;
    try {
        status = command.run();
    } catch (const Failed& e) {
        // What failed is the replay's business now: its verdict follows.
        std::fprintf(io.err, "velantis-cli: %s\n", e.message.toLocal8Bit().constData());
        status = kCliFailed;
    }
    // A real Ctrl-C skips the verdict entirely.
    if (io.interrupt && io.interrupt->load())
        return kCliInterrupted;
    // Labelled with the command that was replayed, since the replay prefix is already stripped
    // from positional.
    const ReplayVerdict verdict = JudgeReplay(
        *replay, ReplayEnd::WorkEnded, QStringLiteral("velantis-cli %1").arg(o.positional.join(QLatin1Char(' '))));
    if (!verdict.report.isEmpty())
        std::fprintf(io.err, "%s", verdict.report.toLocal8Bit().constData());
    // The summary goes to stdout for a clean replay and to stderr otherwise; it always includes
    // the command's own status.
    std::fprintf(verdict.exitCode == 0 ? io.out : io.err, "velantis-cli: replay %s: %s (the command ended with %d)\n",
                 QFileInfo(o.replayFile).fileName().toLocal8Bit().constData(),
                 verdict.message.toLocal8Bit().constData(), status);
    std::fflush(io.out);
    std::fflush(io.err);
    return verdict.exitCode;
}

}  // namespace

int RunCli(const QStringList& args, const CliIo& io)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Headless lots, reads and programmer jobs for the KvProg-4Wire and KvProg-3Wire programmers.\n\n"
        "Commands:\n"
        "  devices                          list the programmers on the bus\n"
        "  read                             read the driver on a programmer\n"
        "  lot --config FILE [--quantity N] program a lot from a configuration file (design rules)\n"
        "  lot --database ENTRY --lot TEXT --quantity N\n"
        "                                   program a production lot from a database entry\n"
        "  firmware --image FILE [--quantity N]\n"
        "                                   update driver firmware lot-wise\n"
        "  programmer write-config FILE | read-config FILE | store-image FILE\n"
        "                                   the 3-wire programmer's configuration and image store\n"
        "  history import FOLDER            read lot record files (CSV) into the lot history; each row once\n"
        "  replay COMLOG [COMMAND ...]      run COMMAND (default read) against the programmer of a saved\n"
        "                                   communication log: 0 when the whole log was played without a\n"
        "                                   divergence, 1 otherwise\n\n"
        "Every lot records its drivers in the lot history (docs/lot-history.md): --lot-history, else the setting\n"
        "LotHistory, else lot-history.sqlite in the data folder. A password never goes on the command line:\n"
        "libpq reads ~/.pgpass or PGPASSWORD.\n\n"
        "Exit status: 0 done (or stopped cleanly), 1 a failure ended it, 2 bad arguments or input, "
        "130 interrupted."));
    p.addPositionalArgument(QStringLiteral("command"),
                            QStringLiteral("devices, read, lot, firmware, programmer, history or replay"));
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print one JSON object per line for every event."));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Folder of the data files (Driver.kv, Default/, Database/, lot "
                                                    "records); default as for velantis-tool."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption pollMs(QStringLiteral("poll-ms"),
                                    QStringLiteral("Driver poll interval (default 500, at least 20)."),
                                    QStringLiteral("MS"));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("lot: a configuration file (4-wire or 3-wire)."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("lot: the description of a configuration database entry."),
                                      QStringLiteral("ENTRY"));
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("lot --database: the model whose entry it is (when several have one "
                                                  "of that name)."),
                                   QStringLiteral("NAME"));
    const QCommandLineOption lotText(QStringLiteral("lot"), QStringLiteral("lot --database: the lot text (Lot ID)."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption quantity(QStringLiteral("quantity"), QStringLiteral("Drivers in the lot."),
                                      QStringLiteral("N"));
    const QCommandLineOption csvFolder(QStringLiteral("csv-folder"),
                                       QStringLiteral("lot --database: the folder of the production record "
                                                      "(default: the production page's)."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption image(
        QStringLiteral("image"), QStringLiteral("firmware: the driver firmware image (.bin)."), QStringLiteral("FILE"));
    const QCommandLineOption programmers(QStringLiteral("programmers"),
                                         QStringLiteral("\"all\" programmers of the lot's family, or a comma-separated "
                                                        "list of bus paths (default: the first one)."),
                                         QStringLiteral("all|PATHS"));
    const QCommandLineOption lotHistory(QStringLiteral("lot-history"),
                                        QStringLiteral("The lot history: postgresql://USER@HOST/DATABASE (a line's "
                                                       "shared server) or a .sqlite file; default: the setting "
                                                       "LotHistory, else lot-history.sqlite in the data folder."),
                                        QStringLiteral("URL"));
    const QCommandLineOption station(QStringLiteral("station"),
                                     QStringLiteral("The station's name in the lot history (default: the host name)."),
                                     QStringLiteral("NAME"));
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Run on simulated programmers and drivers."));
    const QCommandLineOption simDrivers(QStringLiteral("sim-drivers"),
                                        QStringLiteral("Simulated drivers plugged in one after another, each pulled "
                                                       "out after its verdict (default: the quantity, or 1)."),
                                        QStringLiteral("N"));
    const QCommandLineOption simProgrammers(QStringLiteral("sim-programmers"),
                                            QStringLiteral("Simulated programmers on the bus, each with its own "
                                                           "driver feed (default 1)."),
                                            QStringLiteral("N"));
    const QCommandLineOption simFault(QStringLiteral("sim-fault"),
                                      QStringLiteral("Arm a simulator fault (no-reply, status-0, unplug-driver, ...) "
                                                     "on every simulated programmer; KIND[:COUNT[:SKIP]], repeatable."),
                                      QStringLiteral("FAULT"));
    const QCommandLineOption simLatency(QStringLiteral("sim-latency-us"),
                                        QStringLiteral("Reply latency of the simulated programmers (default 1000)."),
                                        QStringLiteral("US"));
    const QCommandLineOption simFamily(QStringLiteral("sim-family"),
                                       QStringLiteral("devices/read: the simulated programmers' kind, 4wire or 3wire "
                                                      "(default 4wire)."),
                                       QStringLiteral("KIND"));
    p.addOptions({json, dataDir, pollMs, config, database, model, lotText, quantity, csvFolder, image, programmers,
                  lotHistory, station, simulate, simDrivers, simProgrammers, simFault, simLatency, simFamily});

    // A parse error is reported before the try block and gives status 2.
    if (!p.parse(args)) {
        std::fprintf(io.err, "velantis-cli: %s\n", qPrintable(p.errorText()));
        return kCliBadInput;
    }
    // Help and version are handled before any other option is checked and return 0.
    if (p.isSet(help)) {
        std::fprintf(io.out, "%s", qPrintable(p.helpText()));
        return kCliOk;
    }
    if (p.isSet(version)) {
        std::fprintf(io.out, "velantis-cli %s\n", VT_VERSION);
        return kCliOk;
    }
    try {
        Options o;
        o.positional = p.positionalArguments();
        if (o.positional.isEmpty())
            throw BadInput{
                QStringLiteral("no command given (devices, read, lot, firmware, programmer, history); see --help")};
        o.command = o.positional.first();
        // For example, "replay x.comlog" becomes the command read with replayFile x.comlog.
        // Options like --config are not positional, so they stay with the replayed command.
        if (o.command == QLatin1String("replay")) {
            // replay COMLOG [COMMAND ARGS...]: the command (read by default) runs against the log.
            if (o.positional.size() < 2)
                throw BadInput{QStringLiteral("replay needs a communication log: replay COMLOG [COMMAND ...]")};
            o.replayFile = o.positional.at(1);
            o.positional = o.positional.mid(2);
            if (o.positional.isEmpty())
                o.positional << QStringLiteral("read");
            o.command = o.positional.first();
            if (o.command == QLatin1String("replay"))
                throw BadInput{QStringLiteral("replay runs one command against the log, not another replay")};
        }
        o.json = p.isSet(json);
        o.pollMs = ParseInt(p, pollMs, kDefaultPollMs, "poll-ms");
        if (o.pollMs < kMinPollMs)
            throw BadInput{QStringLiteral("--poll-ms must be at least %1").arg(kMinPollMs)};
        o.config = p.value(config);
        o.database = p.value(database);
        o.model = p.value(model);
        o.lotText = p.value(lotText);
        // 0 stands for "not given"; an explicit 0 or a negative value is refused on the next line.
        o.quantity = ParseInt(p, quantity, 0, "quantity");
        if (p.isSet(quantity) && o.quantity < 1)
            throw BadInput{QStringLiteral("--quantity must be at least 1")};
        o.csvFolder = p.value(csvFolder);
        o.image = p.value(image);
        o.programmers = p.value(programmers);
        o.lotHistory = p.value(lotHistory);
        o.station = p.value(station);
        o.sim.enabled = p.isSet(simulate);
        // Read after quantity, because its default comes from it: --quantity 5 gives 5 simulated
        // drivers, and no quantity gives 1.
        o.sim.drivers = ParseInt(p, simDrivers, o.quantity > 0 ? o.quantity : 1, "sim-drivers");
        o.sim.programmers = ParseInt(p, simProgrammers, 1, "sim-programmers");
        o.sim.latencyUs = ParseInt(p, simLatency, SimDefaults::kReplyLatencyUs, "sim-latency-us");
        if (o.sim.drivers < 0 || o.sim.programmers < 1 || o.sim.programmers > 16 || o.sim.latencyUs < 0)
            throw BadInput{
                QStringLiteral("--sim-drivers, --sim-programmers (1 to 16) or --sim-latency-us out of range")};
        const QString family = p.value(simFamily);
        if (!family.isEmpty() && family != QLatin1String("4wire") && family != QLatin1String("3wire"))
            throw BadInput{QStringLiteral("--sim-family is 4wire or 3wire")};
        // The programmer job opens only 3-wire stations, so its simulation is forced to 3-wire
        // whatever --sim-family says.
        o.sim.threeWire = family == QLatin1String("3wire");
        if (o.command == QLatin1String("programmer"))
            o.sim.threeWire = true;
        // Each value is KIND[:COUNT[:SKIP]]. "no-reply:3:2" sets count 3 and skip 2. A missing
        // part keeps SimFault's default; an unknown kind, a non-number or a fourth part is
        // refused.
        for (const QString& f : p.values(simFault)) {
            const QStringList parts = f.split(QLatin1Char(':'));
            const auto kind = ParseSimFaultKind(parts.first().toStdString());
            bool okCount = true;
            bool okSkip = true;
            SimFault fault;
            if (kind)
                fault.kind = *kind;
            if (parts.size() > 1)
                fault.count = parts.at(1).toInt(&okCount);
            if (parts.size() > 2)
                fault.skip = parts.at(2).toInt(&okSkip);
            if (!kind || !okCount || !okSkip || parts.size() > 3)
                throw BadInput{QStringLiteral("--sim-fault %1: expected KIND[:COUNT[:SKIP]]").arg(f)};
            o.sim.faults.push_back(fault);
        }
        if (!o.replayFile.isEmpty() && o.sim.enabled)
            throw BadInput{QStringLiteral("replay plays the programmer of the log: --simulate does not go with it")};
        // Only --sim-drivers, --sim-programmers and --sim-fault are checked here.
        if (!o.sim.enabled && (p.isSet(simDrivers) || p.isSet(simProgrammers) || !o.sim.faults.empty()))
            throw BadInput{QStringLiteral("the --sim-* options need --simulate")};

        // The data root, as the window chooses it.
        if (p.isSet(dataDir) && !QDir(p.value(dataDir)).exists())
            throw BadInput{QStringLiteral("data folder %1 does not exist").arg(p.value(dataDir))};
        const QString exeFolder = QCoreApplication::applicationDirPath();
        // The fifth field is true for simulated and replayed runs, the same condition openHistory
        // uses to skip the LotHistory setting.
        const DataRootChoice root = ChooseDataRoot({p.value(dataDir),
                                                    exeFolder,
                                                    PerUserDataFolder(),
                                                    ShippedDataFolder(exeFolder),
                                                    o.sim.enabled || !o.replayFile.isEmpty(),
                                                    {}});
        if (!root.ok())
            throw BadInput{root.error};
        // Set before any Command exists; lot() later reads ModuleDirectory() to prepare the
        // default CSV folder.
        SetModuleDirectory(root.folder);

        if (o.replayFile.isEmpty()) {
            Command command(o, io);
            return command.run();
        }
        return RunReplay(o, io);
    } catch (const BadInput& e) {
        std::fprintf(io.err, "velantis-cli: %s\n", e.message.toLocal8Bit().constData());
        return kCliBadInput;
    } catch (const Failed& e) {
        std::fprintf(io.err, "velantis-cli: %s\n", e.message.toLocal8Bit().constData());
        return kCliFailed;
    }
}
