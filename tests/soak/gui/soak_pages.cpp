// Lots of drivers on each page that programs them (design, production and
// 3-wire), through the main window on the simulated desk, with a random fault
// on one request in ten. The page's own session and lot machine do the work;
// the soak plugs and unplugs drivers, puts back what a fault pulled out and
// ticks the session itself (so a lot of hundreds of drivers takes seconds, not
// the 500 ms cadence). What the page claims is then held against what the
// simulated drivers hold:
//   - every lot-record row and success line names a driver that holds the configuration;
//   - every driver that holds the configuration has its row;
//   - every driver got a verdict within its ticks (no hang, no lost driver);
//   - the heap does not grow with the number of drivers (the output pane's logs,
//     which keep every line by design, are cleared first, as a user would).

#include "soak/SoakSupport.h"

#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/history/HistoryLotLink.h"
#include "core/prog3w/WorkingConfig.h"
#include "core/prog4w/PmLot.h"
#include "core/session/DriverSession.h"
#include "core/session/LotMachines.h"
#include "core/sim/SimBackend.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/COutputWnd.h"
#include "gui/prog3w/KvProg3w_MainPage.h"
#include "gui/prog3w/KvProg_3Wire.h"
#include "gui/prog4w/KvProg4w_Pm.h"
#include "gui/prog4w/KvProg_4Wire.h"
#include "support/SampleBlocks.h"
#include "support/TestSupport.h"
#include "support/gui/SessionFixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kDrivers = 300;  // at scale 1
constexpr double kFaultRate = 0.10;
// Ticks a driver may take to get its verdict, and to be seen gone: far more than
// any fault costs (a failed write is tried again at the next tick).
constexpr int kMaxTicks = 200;
// A verdict must stand this many ticks before the driver is taken away: the
// operator reads the status before pulling the driver (about a second).
constexpr int kDwellTicks = 2;
// A tick whose work has not ended after this long is taken as hung.
constexpr auto kHangLimit = std::chrono::seconds(60);
// The heap is measured after this many drivers and at the end.
constexpr int kWarmUpDrivers = 100;
// The heap may grow by this much a driver between the two measurements (see check()).
constexpr long kHeapBytesPerDriver = 512;
// The output pane's logs are cleared (as a user would) after every this many
// drivers, so that each measurement finds them holding room for as many lines.
constexpr int kClearLogsEvery = 50;
// How many violations are described in full before they are only counted.
constexpr int kReported = 20;

// The soak's drivers: "SOAK" followed by the driver's number.
SimUid SoakUid(uint32_t n)
{
    return {0x53,
            0x4F,
            0x41,
            0x4B,
            static_cast<uint8_t>(n >> 24),
            static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
}

const QRegularExpression& SoakUidPattern()
{
    static const QRegularExpression pattern(QStringLiteral("534F414B([0-9A-F]{8})"));
    return pattern;
}

// The driver number a text names, 0 when none.
uint32_t DriverNamed(const QString& text)
{
    const QRegularExpressionMatch m = SoakUidPattern().match(text);
    return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0;
}

// One page under the soak: how to tick it, start its lot and read its verdict.
class SoakPage {
public:
    virtual ~SoakPage() = default;
    virtual const char* name() const = 0;
    virtual DriverSession& session() = 0;
    virtual void tick() { session().tick(); }
    virtual bool busy() { return session().busy(); }
    virtual bool startLot() = 0;  // true when the run is on
    virtual bool lotRunning() = 0;
    virtual void stopLot() = 0;
    // The lot has judged the driver plugged in and waits for its removal.
    virtual bool verdict() = 0;
    // The lot waits for a driver.
    virtual bool waiting() = 0;
    virtual SimDriverSpec driver(uint32_t n) = 0;
    virtual bool holdsConfiguration(const std::vector<uint8_t>& memory) = 0;
    // The record files of the lots run so far.
    virtual QStringList recordFiles() = 0;
    // A record row that says the driver was programmed (or found programmed).
    virtual bool rowClaimsProgrammed(const QString& row) = 0;
    // An event-log line that says a driver was programmed.
    virtual bool successLine(const QString& line) = 0;
};

class DesignPage final : public SoakPage {
public:
    explicit DesignPage(SessionFixture& fx) : m_fx(fx) { m_page = fx.waitForPage<KvProg_4Wire>(); }
    const char* name() const override { return "design page"; }
    bool valid() const { return m_page != nullptr; }
    DriverSession& session() override { return *m_page->session(); }
    bool startLot() override
    {
        if (!m_configured) {
            // Profile 1 differs from what the drivers hold.
            auto* profile = m_page->findChild<QComboBox*>(QStringLiteral("profileComboBox"));
            profile->setCurrentIndex(1);
            Q_EMIT profile->activated(1);
            m_configured = true;
        }
        m_page->findChild<QPushButton*>(QStringLiteral("startLotPushButton"))->click();
        // The lot starts in the lot history's answer.
        return WaitFor([this] { return !m_page->lotStarting(); }, 20000) && m_page->lot().running();
    }
    // A verdict is carried out once the lot history has kept it.
    bool busy() override { return session().busy() || m_page->lotHistoryPending(); }
    bool lotRunning() override { return m_page->lot().running(); }
    void stopLot() override { m_page->findChild<QPushButton*>(QStringLiteral("stopLotPushButton"))->click(); }
    bool verdict() override { return m_page->lot().state() == LotRun::State::Done && !m_page->lot().writePending(); }
    bool waiting() override { return m_page->lot().state() == LotRun::State::WaitDriver; }
    SimDriverSpec driver(uint32_t n) override
    {
        SimDriverSpec setup = sample::Driver4w(n);
        setup.uid = SoakUid(n);
        return setup;
    }
    bool holdsConfiguration(const std::vector<uint8_t>& memory) override
    {
        return memory.size() == DriverParamBlock::kSize4w
               && SameSettings(DriverParamBlock::fromBytes(memory.data(), DriverParamBlock::kSize4w),
                               m_page->editBlock(), ProgrammerFamily::FourWire);
    }
    QStringList recordFiles() override
    {
        return {LotRecordPath(LotRecorder::Programming, m_page->model().ModelName, m_fx.clock.now())};
    }
    bool rowClaimsProgrammed(const QString& row) override { return DriverNamed(row) != 0; }
    bool successLine(const QString& line) override { return line.endsWith(QStringLiteral("Set SFR Success!")); }

private:
    SessionFixture& m_fx;
    KvProg_4Wire* m_page = nullptr;
    bool m_configured = false;
};

class ProductionPage final : public SoakPage {
public:
    explicit ProductionPage(SessionFixture& fx) : m_fx(fx)
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            m_page = qobject_cast<KvProg4w_Pm*>(fx.frame->currentPage());
            if (m_page && !m_page->csvFolder().isEmpty() && !m_page->listing())  // and its list read
                break;
            QTest::qWait(5);
        }
    }
    const char* name() const override { return "production page"; }
    bool valid() const { return m_page != nullptr; }
    DriverSession& session() override { return *m_page->findChild<DriverSession*>(); }
    void tick() override { m_page->tick(); }
    bool busy() override { return m_page->workerBusy(); }
    bool startLot() override
    {
        // A lot far larger than the soak: it ends when the soak stops it.
        m_page->findChild<QLineEdit*>(QStringLiteral("lotInformationLineEdit"))->setText(QStringLiteral("SOAK"));
        m_page->findChild<QLineEdit*>(QStringLiteral("quantityLineEdit"))->setText(QStringLiteral("1000000"));
        m_page->findChild<QTableWidget*>(QStringLiteral("configTableWidget"))->selectRow(0);
        m_page->findChild<QPushButton*>(QStringLiteral("startLotPushButton"))->click();
        // The lot starts when the lot history has answered.
        QDeadlineTimer deadline(20000);
        while (m_page->lotStarting() && !deadline.hasExpired())
            QTest::qWait(1);
        if (m_page->lot().running() && !m_files.contains(m_page->csvFile()))
            m_files << m_page->csvFile();
        return m_page->lot().running();
    }
    bool lotRunning() override { return m_page->lot().running(); }
    void stopLot() override { m_page->onStopLot(); }
    bool verdict() override
    {
        const PmLotState s = m_page->lot().state();
        return !m_page->lot().writePending()
               && (s == PmLotState::Success || s == PmLotState::Duplicate || s == PmLotState::Failure
                   || s == PmLotState::ModelMismatch);
    }
    bool waiting() override { return m_page->lot().state() == PmLotState::WaitDriver; }
    SimDriverSpec driver(uint32_t n) override
    {
        SimDriverSpec setup = sample::ProductionDriver(n);
        setup.uid = SoakUid(n);
        return setup;
    }
    bool holdsConfiguration(const std::vector<uint8_t>& memory) override
    {
        return memory.size() == DriverParamBlock::kSize4w
               && SameSettings4w(DriverParamBlock::fromBytes(memory.data(), DriverParamBlock::kSize4w),
                                 sample::LotSettings4w());
    }
    QStringList recordFiles() override { return m_files; }
    bool rowClaimsProgrammed(const QString& row) override
    {
        return DriverNamed(row) != 0
               && (row.endsWith(QStringLiteral(",Pass")) || row.endsWith(QStringLiteral(",Warning, Duplicate UID")));
    }
    bool successLine(const QString& line) override { return line.endsWith(QStringLiteral(" Programming Success!")); }

private:
    SessionFixture& m_fx;
    KvProg4w_Pm* m_page = nullptr;
    QStringList m_files;
};

class ThreeWirePage final : public SoakPage {
public:
    explicit ThreeWirePage(SessionFixture& fx) : m_fx(fx) { m_page = fx.waitForPage<KvProg_3Wire>(); }
    const char* name() const override { return "3-wire page"; }
    bool valid() const { return m_page != nullptr; }
    DriverSession& session() override { return m_page->session(); }
    bool startLot() override
    {
        auto* start = m_page->findChild<QPushButton*>(QStringLiteral("startLotPushButton"));
        if (!WaitFor([&] { return start->isEnabled(); }, 5000))
            return false;
        start->click();
        // The lot starts in the lot history's answer.
        return WaitFor([this] { return !m_page->mainPage()->lotStarting(); }, 20000)
               && m_page->mainPage()->lot().running();
    }
    // A verdict is carried out once the lot history has kept it.
    bool busy() override
    {
        const HistoryLotLink* history = m_page->mainPage()->runner().history();
        return session().busy() || (history && history->pending() > 0);
    }
    bool lotRunning() override { return m_page->mainPage()->lot().running(); }
    void stopLot() override { m_page->findChild<QPushButton*>(QStringLiteral("stopLotPushButton"))->click(); }
    bool verdict() override
    {
        const LotRun& lot = m_page->mainPage()->lot();
        return lot.state() == LotRun::State::Done && !lot.writePending();
    }
    bool waiting() override { return m_page->mainPage()->lot().state() == LotRun::State::WaitDriver; }
    SimDriverSpec driver(uint32_t n) override
    {
        SimDriverSpec setup = sample::Driver3w(n);
        setup.uid = SoakUid(n);
        return setup;
    }
    bool holdsConfiguration(const std::vector<uint8_t>& memory) override
    {
        return memory.size() == DriverParamBlock::kSize3w
               && DriverHoldsConfig3w(m_page->config().record,
                                      DriverParamBlock::fromBytes(memory.data(), DriverParamBlock::kSize3w));
    }
    QStringList recordFiles() override
    {
        return {LotRecordPath(LotRecorder::Programming, m_page->config().model.ModelName, m_fx.clock.now())};
    }
    bool rowClaimsProgrammed(const QString& row) override { return DriverNamed(row) != 0; }
    bool successLine(const QString& line) override { return line.endsWith(QStringLiteral(" Program Success!\r\n")); }

private:
    SessionFixture& m_fx;
    KvProg_3Wire* m_page = nullptr;
};

// The soak of one page. Everything it keeps per driver is allocated before the
// first driver, so that its own bookkeeping does not show in the heap.
class LotSoak {
public:
    LotSoak(SessionFixture& fx, SoakPage& page, const SoakSettings& settings)
        : m_fx(fx), m_page(page), m_settings(settings), m_drivers(kDrivers * settings.scale)
    {
        m_memory.resize(static_cast<size_t>(m_drivers) + 1);
        for (auto& bytes : m_memory)
            bytes.reserve(DriverParamBlock::kSize3w);
        m_successLines.assign(static_cast<size_t>(m_drivers) + 1, 0);
        m_fx.sim.seedFaults(settings.seed);
    }

    void run()
    {
        m_page.session().setManualTicks(true);
        settle();
        QVERIFY2(restartLot(), "the lot run did not start");
        armFaults();
        for (uint32_t n = 1; n <= static_cast<uint32_t>(m_drivers); ++n) {
            programOne(n);
            if (n == kWarmUpDrivers)
                m_heapAtWarmUp = measureHeap();
            else if (n % kClearLogsEvery == 0)
                harvestLog();
        }
        m_fx.sim.clearFaults();
        settle();
        const size_t heapAtEnd = measureHeap();
        m_page.stopLot();
        settle();
        check(heapAtEnd);
    }

private:
    void armFaults()
    {
        m_fx.sim.injectFault(SimFault{SimFaultKind::NoReply, 0, 0, kFaultRate, -1, AllSimFaultKinds()});
    }

    void violation(const QString& what)
    {
        if (++m_violations <= kReported)
            qWarning("%s: %s (seed %u)", m_page.name(), qPrintable(what), m_settings.seed);
    }

    // Lets the work on its way end and its results arrive.
    void settle()
    {
        m_watch.arm(std::string(m_page.name()) + " settling", kHangLimit);
        do {
            QCoreApplication::processEvents();
            if (m_page.busy())
                QTest::qWait(1);
        } while (m_page.busy());
        QCoreApplication::processEvents();
        m_watch.disarm();
    }

    void tick()
    {
        m_page.tick();
        settle();
        putBackWhatFaultsPulled();
        ++m_ticks;
    }

    // The person at the desk: a driver pulled out by a fault goes back in; a
    // programmer pulled out is plugged back once the window has noticed, and a
    // lot the page ended with it is started again.
    void putBackWhatFaultsPulled()
    {
        if (!m_fx.sim.attached()) {
            ++m_programmerReplugs;
            m_fx.sim.clearFaults();
            const bool noticed = WaitFor(
                [&] {
                    m_page.tick();
                    settle();
                    return !m_page.session().programmerAttached();
                },
                30000);
            if (!noticed)
                violation(QStringLiteral("the page did not notice the programmer was pulled out"));
            // The programmer comes back without its driver, so that a page that is not
            // running a lot does not take the driver's settings as its configuration;
            // the driver goes back in once the run is on again.
            m_fx.sim.replug();
            m_fx.sim.unplugDriver();
            const bool back = WaitFor(
                [&] {
                    m_page.tick();
                    settle();
                    return m_page.session().programmerAttached();
                },
                30000);
            if (!back)
                violation(QStringLiteral("the page did not see the programmer plugged back"));
            if (!m_page.lotRunning() && !restartLot())
                violation(QStringLiteral("the lot run did not start again"));
            if (m_driverIn)
                m_fx.sim.replugDriver();
            armFaults();
        }
        if (m_driverIn && !m_fx.sim.driverPlugged()) {
            ++m_driverReplugs;
            m_fx.sim.replugDriver();
        }
    }

    bool restartLot()
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (m_page.startLot())
                return true;
            tick();
        }
        return false;
    }

    void programOne(uint32_t n)
    {
        m_fx.sim.plugDriver(m_page.driver(n));
        m_driverIn = true;
        int ticks = 0;
        int standing = 0;
        // The verdict must be about this driver: a run restarted after a replug
        // starts waiting again, and the verdict comes with the next look at it.
        while (standing <= kDwellTicks && ticks < kMaxTicks) {
            tick();
            ++ticks;
            const bool verdict = m_page.lotRunning() && m_page.verdict() && m_page.session().driverConnected()
                                 && m_page.session().driverBlock().UID == SoakUid(n);
            standing = verdict ? standing + 1 : 0;
        }
        if (ticks >= kMaxTicks)
            violation(QStringLiteral("driver %1 got no verdict within %2 ticks").arg(n).arg(kMaxTicks));
        m_verdictTicks = std::max(m_verdictTicks, ticks);
        const std::vector<uint8_t> memory = m_fx.sim.driverMemory();
        m_memory[n].assign(memory.begin(), memory.end());
        m_fx.sim.unplugDriver();
        m_driverIn = false;
        ticks = 0;
        while (!(m_page.lotRunning() && m_page.waiting() && !m_page.session().driverConnected()) && ticks < kMaxTicks) {
            tick();
            ++ticks;
        }
        if (ticks >= kMaxTicks)
            violation(QStringLiteral("the lot did not see driver %1 go within %2 ticks").arg(n).arg(kMaxTicks));
    }

    // Takes the success lines from the event log, then clears both logs, which
    // keep every line (the communication log one per report) until a user clears them.
    void harvestLog()
    {
        COutputWnd* output = m_fx.frame->outputWnd();
        const QStringList events = output->lines(COutputWnd::EventTab);
        for (const QString& line : events) {
            if (!m_page.successLine(line))
                continue;
            ++m_successLineCount;
            const uint32_t n = DriverNamed(line);
            if (n > 0 && n < m_successLines.size())
                ++m_successLines[n];
            else if (n > 0)
                violation(QStringLiteral("a success line names a driver the soak never plugged: ") + line);
        }
        for (const COutputWnd::Tab tab : {COutputWnd::EventTab, COutputWnd::ComTab}) {
            output->setActiveTab(tab);
            output->clearActive();
        }
        // The test doubles keep every message box and sound, and the simulator the
        // latest fault hits; the soak needs none of them.
        m_fx.prompts.clear();
        m_fx.sim.takeFaultHits();
        std::vector<SoundKind>().swap(m_fx.sounds.played);
    }

    size_t measureHeap()
    {
        settle();
        harvestLog();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // The lot history's SQLite keeps a page cache of its own that fills as its file grows, up to its
        // set size: that memory is the history's, not the page's, and is weighed apart.
        return HeapInUse() - static_cast<size_t>(sqlite3_memory_used());
    }

    void check(size_t heapAtEnd)
    {
        harvestLog();
        // The rows of every lot record the runs wrote.
        std::vector<int> rows(static_cast<size_t>(m_drivers) + 1, 0);
        int rowCount = 0;
        for (const QString& path : m_page.recordFiles()) {
            for (const QString& line : CsvLines(path)) {
                if (!m_page.rowClaimsProgrammed(line))
                    continue;
                ++rowCount;
                const uint32_t n = DriverNamed(line);
                if (n == 0 || n > static_cast<uint32_t>(m_drivers)) {
                    violation(QStringLiteral("a row names a driver the soak never plugged: ") + line);
                    continue;
                }
                ++rows[n];
                if (!m_page.holdsConfiguration(m_memory[n]))
                    violation(QStringLiteral("a row says driver %1 was programmed, but it does not hold the "
                                             "configuration: %2")
                                  .arg(n)
                                  .arg(line));
            }
        }
        int programmed = 0;
        int severalRows = 0;  // a driver seen again in its run, or in a run started again after a replug
        for (uint32_t n = 1; n <= static_cast<uint32_t>(m_drivers); ++n) {
            const bool holds = m_page.holdsConfiguration(m_memory[n]);
            programmed += holds;
            severalRows += rows[n] > 1;
            if (holds && rows[n] == 0)
                violation(QStringLiteral("driver %1 holds the configuration but has no row").arg(n));
            if (m_successLines[n] > 0 && !holds)
                violation(
                    QStringLiteral("a success line names driver %1, which does not hold the configuration").arg(n));
        }
        // Lines that name no driver (the design page's write results) are counted against
        // the rows: each has its row (a write that failed but took has a row and no line).
        if (m_successLineCount > rowCount
            && std::all_of(m_successLines.begin(), m_successLines.end(), [](int count) { return count == 0; }))
            violation(QStringLiteral("%1 success lines for %2 rows").arg(m_successLineCount).arg(rowCount));

        FaultCounts faults;
        for (SimFaultKind kind : AllSimFaultKinds())
            faults.hits[static_cast<size_t>(kind)] = m_fx.sim.faultHits(kind);
        const long growth = long(heapAtEnd) - long(m_heapAtWarmUp);
        const int measured = m_drivers - kWarmUpDrivers;
        std::printf(
            "lot soak, %s: drivers=%d programmed=%d rows=%d (drivers with more than one: %d) success-lines=%d ticks=%d "
            "slowest-verdict=%d "
            "ticks; requests=%llu faults=%llu: %s; programmer replugs=%d driver replugs=%d\n",
            m_page.name(), m_drivers, programmed, rowCount, severalRows, m_successLineCount, m_ticks, m_verdictTicks,
            static_cast<unsigned long long>(m_fx.sim.requestCount()), static_cast<unsigned long long>(faults.total()),
            faults.line().c_str(), m_programmerReplugs, m_driverReplugs);
        std::printf(
            "lot soak, %s: heap %ld bytes after %d drivers, %+ld bytes over the next %d (%.1f a driver); "
            "violations=%d\n",
            m_page.name(), long(m_heapAtWarmUp), kWarmUpDrivers, growth, measured, double(growth) / measured,
            m_violations);
        std::fflush(stdout);

        QCOMPARE(m_violations, 0);
        // Nearly every driver is programmed: a fault costs an attempt, not the driver.
        QVERIFY2(programmed >= m_drivers * 9 / 10, "fewer than nine drivers in ten were programmed");
        // Nothing is kept per driver beyond what a lot must remember (the
        // production lot keeps each programmed driver's 14 identity bytes to
        // find duplicates). The bound is generous: the allocator's and Qt's caches
        // settle unevenly, and Qt Charts loses a few dozen bytes at each layout of
        // a chart's title (the 3-wire page draws its curve again for each driver).
        // A page that kept its communication lines or a widget a driver would exceed it.
        QVERIFY2(growth < long(measured) * kHeapBytesPerDriver, "the heap grows with the number of drivers");
    }

    SessionFixture& m_fx;
    SoakPage& m_page;
    SoakSettings m_settings;
    HangWatch m_watch;
    int m_drivers;
    std::vector<std::vector<uint8_t>> m_memory;  // what each driver held when it was unplugged
    std::vector<int> m_successLines;             // success lines naming each driver
    int m_successLineCount = 0;
    bool m_driverIn = false;
    int m_ticks = 0;
    int m_verdictTicks = 0;
    int m_programmerReplugs = 0;
    int m_driverReplugs = 0;
    int m_violations = 0;
    size_t m_heapAtWarmUp = 0;
};

// QtTest ends a test function after five minutes. A long run (VT_SOAK_SCALE)
// takes longer; a hung step is caught by the soak's own watch.
const bool kNoFunctionTimeLimit = [] {
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(24 * 3600 * 1000));
    return true;
}();

}  // namespace

class SoakPages : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;

private Q_SLOTS:
    void init()
    {
        m_root = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        QVERIFY(FreshDataRoot(m_root));
    }
    void cleanup() { SetModuleDirectory(QString()); }

    void designPageLot()
    {
        const SoakSettings settings = ReadSoakSettings();
        SessionFixture fx(m_root, [](SessionFixture& f) { f.sim.attach(SimProgrammerKind::FourWire); });
        DesignPage page(fx);
        QVERIFY(page.valid());
        LotSoak(fx, page, settings).run();
    }

    void productionPageLot()
    {
        const SoakSettings settings = ReadSoakSettings();
        SessionFixture fx(m_root, [](SessionFixture& f) {
            DriverCatalogue catalogue;
            QVERIFY(LoadCatalogue(CatalogueFamily::FourWire, &catalogue, f.prompts));
            QVERIFY(AddEntry(catalogue.front(), sample::LotSettings4w(), QStringLiteral("Soak"), f.prompts, f.clock));
            f.prompts.clear();
            f.settings.setWorkMode4w(1);
            f.sim.attach(SimProgrammerKind::FourWire);
        });
        ProductionPage page(fx);
        QVERIFY(page.valid());
        LotSoak(fx, page, settings).run();
    }

    void threeWirePageLot()
    {
        const SoakSettings settings = ReadSoakSettings();
        SessionFixture fx(m_root, [](SessionFixture& f) { f.sim.attach(SimProgrammerKind::ThreeWire); });
        ThreeWirePage page(fx);
        QVERIFY(page.valid());
        LotSoak(fx, page, settings).run();
    }
};

QTEST_MAIN(SoakPages)
#include "soak_pages.moc"
