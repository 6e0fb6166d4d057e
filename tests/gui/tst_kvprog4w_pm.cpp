/*
 * Drives the four-wire programmer's production page end to end: each test builds a session on a
 * fresh temporary data root, waits for the page, then works it through its widgets and its tick.
 * Fixture seeds the configuration database, stores the work mode and attaches the simulated
 * programmer before the page exists, so the page's first listing already sees the seeded entries.
 * Once the page is ready it polls only when a test calls tick(), and settle() waits for the worker
 * to finish. The tests then check widget text, lot state, sounds, the CSV record, the event log
 * and the lot history.
 */
#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/TextCodec.h"
#include "core/history/LotHistory.h"
#include "core/link/CHidLink.h"
#include "core/prog4w/DimmingProfile.h"
#include "core/sim/SimBackend.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageRegistry.h"
#include "gui/app/QtSoundPlayer.h"
#include "gui/prog4w/KvProg4w_Pm.h"
#include "gui/prog4w/KvProg4w_PmRenameDes.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"
#include "support/RecordingSoundPlayer.h"
#include "support/SampleBlocks.h"
#include "support/TestSupport.h"
#include "support/gui/PageProbe.h"
#include "support/gui/SessionFixture.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Settings of a configuration that differs from what a fresh simulated driver holds.
DriverParamBlock LotSettings() { return sample::LotSettings4w(); }

// Builds a driver spec from the sample set numbered n. Different n give different UIDs, so one lot
// can tell its drivers apart: the driver for n = 10 is logged with a UID ending in 0A.
SimDriverSpec DriverWithUid(uint32_t n) { return sample::ProductionDriver(n); }

// Gives an empty array when the file cannot be opened, so a missing file and an empty one compare
// alike. Tests use it to compare database bytes before and after an action.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes shorter bytes replace a longer file completely. The QVERIFY and QCOMPARE here
// return only from this helper, but they still mark the running test as failed.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

// One Qt Test object: each private slot is one test, and init() runs before every slot, so no test
// sees another's data root.
class TestKvProg4wPm : public QObject {
    Q_OBJECT

    struct Fixture : SessionFixture {
        // `entries` go into the database before the page is shown (none: no database file).
        explicit Fixture(const QString& dataRoot, const std::vector<std::pair<QString, DriverParamBlock>>& entries = {},
                         bool driverPlugged = false)
            : SessionFixture(dataRoot,
                             [&](SessionFixture& f) {
                                 // Entries are stored under the first catalogue model with the
                                 // fixture's clock, so every create time shown later is the fixed
                                 // clock's time.
                                 for (const auto& [description, block] : entries)
                                     AddEntry(FirstModel(f.prompts), block, description, f.prompts, f.clock);
                                 // Seeding may raise prompts; clearing them lets tests expect an
                                 // empty message list from the page alone.
                                 f.prompts.clear();
                                 f.settings.setWorkMode4w(1);
                                 // With driverPlugged the default driver is already present before
                                 // the first poll, so tests that need it connected do not plug it
                                 // themselves.
                                 f.sim.attach(SimProgrammerKind::FourWire);
                                 if (driverPlugged)
                                     f.sim.plugDefaultDriver();
                             }),
              model(FirstModel(prompts))
        {
        }
        // Used both while seeding and for `model`, so the stored entries and the model the tests
        // read from the database are the same one.
        static DriverModel FirstModel(Prompts& prompts)
        {
            DriverCatalogue catalogue;
            LoadCatalogue(CatalogueFamily::FourWire, &catalogue, prompts);
            return catalogue.front();
        }

        // Waits for the page and its first listing; from then on the test ticks.
        bool waitForPage(bool manualTicks = true)
        {
            // The page counts as ready only once its record folder is known, which the page sets
            // while it prepares. If the deadline passes with a page but no folder, the wait still
            // goes on to the next step; it returns false only when no page appeared.
            QDeadlineTimer deadline(20000);
            while (!deadline.hasExpired()) {
                page = qobject_cast<KvProg4w_Pm*>(frame->currentPage());
                if (page && !page->csvFolder().isEmpty())
                    break;
                QTest::qWait(5);
            }
            if (!page)
                return false;
            // With manual ticks the page's own timer no longer polls, so each poll happens only in
            // tick(). Passing false leaves the timer running.
            page->setManualTicks(manualTicks);
            // A poll started before manual ticks took over may still be running; settling lets it
            // finish before the test reads anything.
            settle();
            return true;
        }
        // Until the poll or write on its way has been handled.
        void settle()
        {
            // Caps the wait at 20 s without reporting a timeout; a worker that never goes idle
            // shows up as a failed check afterwards.
            QDeadlineTimer deadline(20000);
            while (page->workerBusy() && !deadline.hasExpired())
                QTest::qWait(1);
        }
        void tick()
        {
            // Each tick is followed by a full settle, so the state read after tick() already
            // includes that poll's reply or write result.
            page->tick();
            settle();
        }
        bool tickUntil(const std::function<bool()>& done, int maxTicks = 30)
        {
            // The condition is checked before every tick and once after the last, so at most
            // maxTicks ticks happen, and none at all when it already holds.
            for (int i = 0; i < maxTicks; ++i) {
                if (done())
                    return true;
                tick();
            }
            return done();
        }
        template <class T>
        T* child(const char* name) const
        {
            // Looks the widget up by object name under the page; tests pass the names the page
            // gives its widgets.
            return ::child<T>(page, name);
        }
        void selectRow(int row) { child<QTableWidget>("configTableWidget")->selectRow(row); }
        // The lot text and quantity are set before the row is chosen and Start is clicked, so the
        // click sees the corrected values. The helper waits only for the start itself, not for any
        // driver.
        void startLot(const QString& lotText, int quantity, int row = 0)
        {
            child<QLineEdit>("lotInformationLineEdit")->setText(lotText);
            child<QLineEdit>("quantityLineEdit")->setText(QString::number(quantity));
            selectRow(row);
            child<QPushButton>("startLotPushButton")->click();
            waitForStart();
        }
        // Until the lot history has answered Start (the lot starts in its answer).
        void waitForStart()
        {
            // While the history is being asked, isLotRunActive() does not yet tell whether the lot
            // started; checks must come after this loop.
            QDeadlineTimer deadline(20000);
            while (page->lotStarting() && !deadline.hasExpired())
                QTest::qWait(1);
        }
        PmLotState state() const { return page->lot().state(); }

        DriverModel model;
        KvProg4w_Pm* page = nullptr;
    };

    // Replaced in each init(); dropping the old QTemporaryDir removes the previous test's folder
    // with everything in it.
    std::unique_ptr<QTemporaryDir> m_root;
    QString root() const { return m_root->path(); }

private Q_SLOTS:
    void init()
    {
        // The data root stays the same for every fixture a test makes, so a second fixture in one
        // test sees the first one's database and records.
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // A copy of the driver file from the source tree goes into each root. QFile::copy fails
        // when the target exists, which cannot happen in a fresh folder.
        QVERIFY(
            QFile::copy(SourceDir() + QStringLiteral("/res/data/Driver.kv"), root() + QStringLiteral("/Driver.kv")));
    }

    void startUpShowsTheModelItsConfigurationsAndTheStates()
    {
        // The second entry holds a default-constructed block, so the table must list entries
        // whether or not their settings differ from a fresh block.
        Fixture fx(root(), {{QStringLiteral("Warehouse A"), LotSettings()}, {QStringLiteral("B"), DriverParamBlock{}}});
        QVERIFY(fx.waitForPage());
        QCOMPARE(fx.child<QComboBox>("modelSelectComboBox")->currentText(), QStringLiteral("KV-040W-4W"));
        auto* list = fx.child<QTableWidget>("configTableWidget");
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->columnCount(), 9);
        QCOMPARE(list->horizontalHeaderItem(8)->text(), QStringLiteral("Create Time"));
        // A cap, not an exact width: column 0 is allowed to shrink below 250 when its contents are
        // short.
        QVERIFY(list->columnWidth(0) <= 250);  // as wide as its contents (columnsFitTheirContents)
        QVERIFY(list->showGrid());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("Warehouse A"));
        // The create time comes from the fixed clock the entries were stored with, in the page's
        // own format without a leading zero in the month.
        QCOMPARE(list->item(0, 8)->text(), QStringLiteral("2026-3-07 08:01:02"));
        QCOMPARE(fx.child<QLineEdit>("quantityLineEdit")->text(), QStringLiteral("1"));
        // The counter reads programmed/quantity: nothing programmed yet out of the default
        // quantity 1.
        QCOMPARE(fx.child<QLineEdit>("programCounterLineEdit")->text(), QStringLiteral("0/1"));
        QCOMPARE(fx.child<QLineEdit>("programmerStateLineEdit")->text(), QStringLiteral("KvProg4W Attached"));
        QCOMPARE(fx.child<QLineEdit>("driverStateLineEdit")->text(), QStringLiteral("Driver Disconnect"));
        QCOMPARE(fx.child<QLineEdit>("modelNameLineEdit")->text(), QStringLiteral("Searching for driver"));
        QCOMPARE(fx.child<QLineEdit>("uidLineEdit")->text(), QStringLiteral("-"));
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(!fx.child<QPushButton>("stopLotPushButton")->isEnabled());
        // The record folder is prepared and remembered.
        QCOMPARE(fx.page->csvFolder(), root() + QStringLiteral("/ConfiguratorData"));
        QCOMPARE(fx.settings.csvLogFolder4pm(), fx.page->csvFolder());
        QVERIFY(fx.prompts.messages().isEmpty());

        // A driver shows up with its details and a log line.
        fx.sim.plugDefaultDriver();
        // Plugging alone changes nothing on the page; the driver appears only after a poll has
        // seen it.
        QVERIFY(fx.tickUntil([&] { return fx.page->driverConnected(); }));
        QCOMPARE(fx.child<QLineEdit>("driverStateLineEdit")->text(), QStringLiteral("Driver Connect"));
        QCOMPARE(fx.child<QLineEdit>("modelNameLineEdit")->text(), QStringLiteral("KV-040W-4W"));
        QCOMPARE(fx.child<QLineEdit>("uidLineEdit")->text(), QStringLiteral("4B5653494D000001"));
        // Connect and disconnect lines write the UID with a 0x prefix, while programming result
        // lines further down write it without one.
        QVERIFY(fx.eventsContain(QStringLiteral("KV-040W-4W(UID:0x4B5653494D000001) Driver Connect!")));
        fx.sim.unplugDriver();
        QVERIFY(fx.tickUntil([&] { return !fx.page->driverConnected(); }));
        QVERIFY(fx.eventsContain(QStringLiteral("KV-040W-4W(UID:0x4B5653494D000001) Driver Disconnect!")));
        QCOMPARE(fx.child<QLineEdit>("modelNameLineEdit")->text(), QStringLiteral("Searching for driver"));
    }

    void thePollTimerRunsALotByItself()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}}, true);
        // Passing false keeps the page's own timer polling, so the QTRY macros below wait while no
        // test code ticks.
        QVERIFY(fx.waitForPage(false));
        QTRY_VERIFY_WITH_TIMEOUT(fx.page->driverConnected(), 10000);
        fx.startLot(QStringLiteral("T"), 1);
        // The run goes inactive only after the lot completed and the following poll closed it,
        // here with no manual tick at all.
        QTRY_VERIFY_WITH_TIMEOUT(!fx.page->isLotRunActive(), 10000);
        QCOMPARE(fx.page->lot().counter(), 1);
        QVERIFY(fx.eventsContain(QStringLiteral("Lot configuration(A) for Lot - T of 1 drivers Completed.")));
    }

    void missingOrCorruptDatabaseLeavesTheListEmptyAndWritesNothing()
    {
        {
            // The first scope has no entries, so no database file exists; its fixture is gone
            // before the corrupt file is written below.
            Fixture fx(root());
            QVERIFY(fx.waitForPage());
            QCOMPARE(fx.prompts.messages(), QStringList{QStringLiteral("Database file not found!")});
            QCOMPARE(fx.child<QTableWidget>("configTableWidget")->rowCount(), 0);
            // Start and Delete are disabled with an empty list, yet onStartLot is called directly
            // below and still refuses with a message.
            QVERIFY(!fx.child<QPushButton>("startLotPushButton")->isEnabled());
            QVERIFY(!fx.child<QPushButton>("deleteItemPushButton")->isEnabled());
            // Showing the page and failing to read the database create no file.
            QVERIFY(!QFileInfo::exists(DatabasePath()));
            fx.prompts.clear();
            fx.page->onStartLot();
            QCOMPARE(fx.prompts.messages(), QStringList{QStringLiteral("None configuration item!")});
        }
        // Truncated JSON, so the reader reports a format error rather than a missing file.
        const QByteArray corrupt = "{\"KV-040W-4W\" : [ {";
        QFile f(DatabasePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(corrupt);
        f.close();
        Fixture fx(root());
        QVERIFY(fx.waitForPage());
        QCOMPARE(fx.prompts.messages(), QStringList{QStringLiteral("Database format error!")});
        QCOMPARE(fx.child<QTableWidget>("configTableWidget")->rowCount(), 0);
        // Delete is called directly, bypassing the button state, to show that nothing is removed
        // from an empty list.
        fx.page->onDeleteItem();
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("None configuration item!"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // After the refused delete the corrupt bytes are still in the file exactly.
        QCOMPARE(f.readAll(), corrupt);
    }

    void typedQuantityAndLotTextAreCorrected()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        auto* quantity = fx.child<QLineEdit>("quantityLineEdit");
        // Each pass first sets 5 and waits for it, so the change back to 1 is visible; waiting for
        // 1 straight from the default 1 would prove nothing.
        for (const char* typed : {"0", "abc"}) {
            quantity->setText(QStringLiteral("5"));
            QTRY_COMPARE(fx.page->quantity(), 5);
            quantity->setText(QString::fromLatin1(typed));
            // Both zero and non-numeric text end as "1" in the field and as quantity 1 on the
            // page.
            QTRY_COMPARE(quantity->text(), QStringLiteral("1"));
            QCOMPARE(fx.page->quantity(), 1);
        }
        quantity->setText(QStringLiteral("25"));
        // The counter follows the typed quantity: "0/25" after 25 is entered.
        QTRY_COMPARE(fx.child<QLineEdit>("programCounterLineEdit")->text(), QStringLiteral("0/25"));

        auto* lot = fx.child<QLineEdit>("lotInformationLineEdit");
        // Slash and colon become dashes and the question mark is dropped: "A/B:7?" ends as
        // "A-B-7".
        lot->setText(QStringLiteral("A/B:7?"));
        QTRY_COMPARE(lot->text(), QStringLiteral("A-B-7"));
        const auto entries = fx.prompts.entries();
        QCOMPARE(entries.back().text,
                 QStringLiteral("Lot ID contained invalid characters and has been automatically corrected to: A-B-7"));
        QCOMPARE(entries.back().icon, MsgIcon::Information);
        // Correcting the text raises exactly one prompt, an information box.
        QCOMPARE(fx.prompts.messages().size(), 1);

        // Only invalid characters: nothing left to name the lot.
        fx.prompts.clear();
        fx.startLot(QStringLiteral("???"), 3);
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Lot ID is invalid!"));
        QVERIFY(!fx.page->isLotRunActive());

        // No row chosen.
        lot->setText(QStringLiteral("L1"));
        // Clicked directly rather than through startLot(), which would select a row again.
        fx.child<QTableWidget>("configTableWidget")->clearSelection();
        fx.child<QPushButton>("startLotPushButton")->click();
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Please select a valid configuration item!"));
        QVERIFY(!fx.page->isLotRunActive());
    }

    void configuredDriverIsCountedWithoutWriteAndComesBackAsDuplicate()
    {
        const SimDriverSpec params = SimDriver::DefaultSpec4Wire();
        // The first 42 bytes of a fresh default driver's memory become the stored block, so the
        // chosen configuration matches what the plugged driver already holds.
        DriverParamBlock asPlugged = DriverParamBlock::fromBytes(SimDriver(params).memory().data(), 42);
        Fixture fx(root(), {{QStringLiteral("Same"), asPlugged}});
        QVERIFY(fx.waitForPage());
        // Any write would fail: a driver written to would end as "Program Failure!".
        fx.sim.injectFault(SimFault{SimFaultKind::ZeroAccepted, 0, 0, 1.0, 0x31});
        fx.startLot(QStringLiteral("LOT-7"), 2);
        QVERIFY(fx.page->isLotRunActive());
        // With no driver plugged, a started lot shows its waiting text and counter "0/2".
        QCOMPARE(fx.page->statusText(), QStringLiteral("Wait Driver Connect"));
        QCOMPARE(fx.child<QLineEdit>("programCounterLineEdit")->text(), QStringLiteral("0/2"));

        fx.sim.plugDefaultDriver();
        // A driver that already holds the lot's settings is counted as programmed without being
        // written to.
        QVERIFY(fx.tickUntil([&] { return fx.page->lot().counter() == 1; }));
        QCOMPARE(fx.state(), PmLotState::Success);
        // Success shows blue; the tests check red for refusals and green for a completed lot.
        QCOMPARE(fx.page->statusColour(), QColor(0, 0, 255));
        QCOMPARE(fx.child<QLineEdit>("programCounterLineEdit")->text(), QStringLiteral("1/2"));
        QCOMPARE(fx.sounds.played, std::vector<SoundKind>{SoundKind::Success});
        QVERIFY(fx.eventsContain(QStringLiteral("KV-040W-4W(UID:4B5653494D000001) Programming Success!")));
        // Staying connected keeps it in state 2.
        fx.tick();
        fx.tick();
        QCOMPARE(fx.state(), PmLotState::Success);

        fx.sim.unplugDriver();
        // Unplugging sends the lot back to waiting, with the same text as before the first driver.
        QVERIFY(fx.tickUntil([&] { return fx.state() == PmLotState::WaitDriver; }));
        QCOMPARE(fx.page->statusText(), QStringLiteral("Wait Driver Connect"));
        fx.sim.plugDefaultDriver();
        // The same UID plugged back in is a duplicate: the counter stays at 1, red is shown and
        // the error sound plays.
        QVERIFY(fx.tickUntil([&] { return fx.state() == PmLotState::Duplicate; }));
        QCOMPARE(fx.page->lot().counter(), 1);
        QCOMPARE(fx.child<QLineEdit>("programCounterLineEdit")->text(), QStringLiteral("1/2"));
        QCOMPARE(fx.page->statusColour(), QColor(255, 0, 0));
        QCOMPARE(fx.sounds.played.back(), SoundKind::Error);
        QVERIFY(fx.eventsContain(QStringLiteral("KV-040W-4W(UID:4B5653494D000001) Is Duplicate!")));

        const QStringList csv = CsvLines(fx.page->csvFile());
        // Started line, column header, the Pass row, then the duplicate row as a warning.
        QCOMPARE(csv.size(), 4);
        QCOMPARE(csv[0], QStringLiteral("Lot configuration(Same) for Lot - LOT-7 of 2 drivers started."));
        // A driver row begins with the fixed clock's date and time, the UID without 0x, the model
        // and a version field.
        QVERIFY(csv[2].startsWith(QStringLiteral("Sat Mar 7 2026,08:01:02,4B5653494D000001,KV-040W-4W,1.0,")));
        QVERIFY(csv[2].endsWith(QStringLiteral(",Pass")));
        QVERIFY(csv[3].endsWith(QStringLiteral(",Warning, Duplicate UID")));
        // The driver's memory is what a fresh default driver holds, so neither visit wrote to it.
        QCOMPARE(fx.sim.driverMemory(), SimDriver(params).memory());

        // Stop: the aborted line goes to the record and the log.
        fx.child<QPushButton>("stopLotPushButton")->click();
        QVERIFY(!fx.page->isLotRunActive());
        // An aborted lot writes its counter as programmed/quantity, here 1/2, where a completed
        // one writes only the quantity.
        const QString aborted = QStringLiteral("Lot configuration(Same) for Lot - LOT-7 of 1/2 drivers Aborted!!");
        QCOMPARE(CsvLines(fx.page->csvFile()).last(), aborted);
        QVERIFY(fx.eventsContain(aborted));
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
    }

    void quantityOneWritesTheDriverAndCompletes()
    {
        Fixture fx(root(), {{QStringLiteral("Warehouse A"), LotSettings()}}, true);
        QVERIFY(fx.waitForPage());
        fx.startLot(QStringLiteral("L1"), 1);
        // The record of a lot started at a fixed time.
        QCOMPARE(QFileInfo(fx.page->csvFile()).fileName(), QStringLiteral("L1-Sat Mar 7 08_01_02 2026.csv"));
        QCOMPARE(QFileInfo(fx.page->csvFile()).absolutePath(), root() + QStringLiteral("/ConfiguratorData"));
        QVERIFY(fx.eventsContain(QStringLiteral("Lot configuration(Warehouse A) for Lot - L1 of 1 drivers started.")));
        // While a lot runs, Start and folder selection are disabled and only Stop is enabled.
        QVERIFY(!fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(!fx.child<QPushButton>("selectFolderPushButton")->isEnabled());
        QVERIFY(fx.child<QPushButton>("stopLotPushButton")->isEnabled());

        QVERIFY(fx.tickUntil([&] { return fx.state() == PmLotState::Complete; }));
        const DriverParamBlock written = DriverParamBlock::fromBytes(fx.sim.driverMemory().data(), 42);
        // The lot's settings, not the default ones the driver was plugged with, are now in the
        // driver's first 42 bytes.
        QVERIFY(SameSettings4w(written, LotSettings()));
        // Completion shows green and the record's path in the status text.
        QCOMPARE(fx.page->statusColour(), QColor(0x5D, 0xAD, 0x4C));
        const QString file = fx.page->csvFile();
        QCOMPARE(fx.page->statusText(),
                 QStringLiteral("Programming Of lot - L1 of quantity - 1  is complete!! See log(%1)").arg(file));
        // Complete is still an active run; the next poll closes it, writes the closing line and
        // enables Start again.
        QVERIFY(fx.page->isLotRunActive());
        fx.tick();
        QVERIFY(!fx.page->isLotRunActive());
        const QString completed = QStringLiteral("Lot configuration(Warehouse A) for Lot - L1 of 1 drivers Completed.");
        QVERIFY(fx.eventsContain(completed));
        const QStringList csv = CsvLines(file);
        QCOMPARE(csv.size(), 4);
        // csv[1] is the production column header; rows follow it.
        QCOMPARE(csv[1], ProductionHeader());
        QVERIFY(csv[2].endsWith(QStringLiteral(",Pass")));
        QCOMPARE(csv[3], completed);
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(!fx.child<QPushButton>("stopLotPushButton")->isEnabled());
    }

    void failedWritesAndForeignModelsAreRefused()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        fx.startLot(QStringLiteral("L2"), 3);
        SimDriverSpec foreign = DriverWithUid(9);
        // A power id different from the sample's makes the driver another model, so the lot
        // refuses it without writing.
        foreign.powerId = 2;
        fx.sim.plugDriver(foreign);
        QVERIFY(fx.tickUntil([&] { return fx.state() == PmLotState::ModelMismatch; }));
        QCOMPARE(fx.page->statusText(), QStringLiteral("Driver model mismatch"));
        QCOMPARE(fx.page->statusColour(), QColor(255, 0, 0));
        // A further poll with the same driver keeps the mismatch and plays no second sound, as the
        // two sounds counted below show.
        fx.tick();
        QCOMPARE(fx.state(), PmLotState::ModelMismatch);

        fx.sim.injectFault(SimFault{SimFaultKind::ZeroAccepted, 5, 0, 1.0, 0x31});
        fx.sim.plugDriver(DriverWithUid(10));
        // The armed fault makes the write to this driver fail; the counter stays 0.
        QVERIFY(fx.tickUntil([&] { return fx.state() == PmLotState::Failure; }));
        QCOMPARE(fx.page->statusText(), QStringLiteral("Program Failure!"));
        QCOMPARE(fx.page->lot().counter(), 0);
        QVERIFY(fx.eventsContain(QStringLiteral("KV-040W-4W(UID:4B56504D0000000A) Programming Error!")));
        // A failed driver gets a row in the record ending in ",Error".
        QVERIFY(CsvLines(fx.page->csvFile()).last().endsWith(QStringLiteral(",Error")));
        // One error sound for the mismatch, one for the failed write.
        QCOMPARE(fx.sounds.played, (std::vector<SoundKind>{SoundKind::Error, SoundKind::Error}));
    }

    void programmerRemovedMidLotEndsTheRunInRed()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        fx.startLot(QStringLiteral("L3"), 4);
        // One poll puts the run into its waiting cycle before the device tree is checked.
        fx.tick();
        // While the run is on the device tree offers no work-mode switch.
        CPhysicsDevView* tree = fx.frame->deviceTree();
        QVERIFY(tree->programmerItem());
        // A null menu: the programmer's item offers no menu at all while the run is on.
        QVERIFY(!tree->buildContextMenu(tree->programmerItem()));

        fx.sim.remove();
        // Removal is seen by the link asynchronously, so the test waits for it before ticking.
        QTRY_VERIFY(!fx.frame->link()->IsConnected());
        // The poll after the programmer went ends the run: state Complete, but red and with the
        // aborted text.
        fx.tick();
        QVERIFY(!fx.page->isLotRunActive());
        QCOMPARE(fx.state(), PmLotState::Complete);
        QCOMPARE(fx.page->statusColour(), QColor(255, 0, 0));
        // The status tells what the record and the log tell: the lot was aborted, not completed.
        const QString aborted = QStringLiteral("Lot configuration(A) for Lot - L3 of 0/4 drivers Aborted!!");
        QCOMPARE(fx.page->statusText(), aborted);
        QCOMPARE(fx.child<QPlainTextEdit>("lotStatusPlainTextEdit")->toPlainText(), aborted);
        // The programmer field follows the link and reports it detached.
        QCOMPARE(fx.child<QLineEdit>("programmerStateLineEdit")->text(), QStringLiteral("KvProg4W Detached"));
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(!fx.child<QPushButton>("stopLotPushButton")->isEnabled());
    }

    void programmerRemovedMidLotClosesTheRecordAsAborted()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        fx.startLot(QStringLiteral("L3"), 4);
        fx.tick();
        fx.sim.remove();
        QTRY_VERIFY(!fx.frame->link()->IsConnected());
        // The one poll after removal closes the record with the aborted line.
        fx.tick();
        QCOMPARE(fx.state(), PmLotState::Complete);
        QCOMPARE(fx.page->statusColour(), QColor(255, 0, 0));
        const QString aborted = QStringLiteral("Lot configuration(A) for Lot - L3 of 0/4 drivers Aborted!!");
        QCOMPARE(CsvLines(fx.page->csvFile()).last(), aborted);
        QVERIFY(fx.eventsContain(aborted));
        fx.tick();
        // Started line, header, aborted line; the extra tick added nothing.
        QCOMPARE(CsvLines(fx.page->csvFile()).size(), 3);  // closed once
    }

    void aStopDuringTheWriteThatCompletesTheLotEndsItCompleted()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}}, true);
        QVERIFY(fx.waitForPage());
        fx.startLot(QStringLiteral("L9"), 1);
        // A 20 ms reply delay keeps the write in flight long enough for Stop to arrive before its
        // result.
        fx.sim.setReplyLatency(std::chrono::milliseconds(20));
        // Settling only while no write is pending lets the loop stop with the write still on its
        // way instead of waiting it out.
        for (int i = 0; i < 10 && !fx.page->lot().writePending(); ++i) {
            fx.page->tick();
            if (!fx.page->lot().writePending())
                fx.settle();
        }
        QVERIFY(fx.page->lot().writePending());
        // Stop during a pending write leaves the run active and disables Stop; the lot ends when
        // the write's result arrives.
        fx.child<QPushButton>("stopLotPushButton")->click();  // the write's result is not in yet
        QVERIFY(fx.page->isLotRunActive());
        QVERIFY(!fx.child<QPushButton>("stopLotPushButton")->isEnabled());
        // The write succeeded and was the last driver of a quantity-1 lot, so the lot ends
        // Completed, with no abort line anywhere.
        fx.settle();
        QVERIFY(!fx.page->isLotRunActive());
        const QString completed = QStringLiteral("Lot configuration(A) for Lot - L9 of 1 drivers Completed.");
        QVERIFY(fx.eventsContain(completed));
        QVERIFY(!fx.eventsContain(QStringLiteral("Aborted!!")));
        const QStringList csv = CsvLines(fx.page->csvFile());
        QCOMPARE(csv.size(), 4);
        QVERIFY(csv[2].endsWith(QStringLiteral(",Pass")));
        QCOMPARE(csv[3], completed);
        QVERIFY(fx.page->statusText().startsWith(QStringLiteral("Programming Of lot - L9 of quantity - 1")));
        QCOMPARE(fx.page->statusColour(), QColor(0x5D, 0xAD, 0x4C));
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
    }

    void aLostPollOrAProgrammerPluggedBackMakeNoDuplicate()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}}, true);
        QVERIFY(fx.waitForPage());
        fx.startLot(QStringLiteral("L8"), 3);
        QVERIFY(fx.tickUntil([&] { return fx.page->lot().counter() == 1; }));
        QCOMPARE(fx.state(), PmLotState::Success);

        // One poll without a reply: the driver still plugged in stays the programmed one.
        SimFault lost;
        // The fault applies to the command numbered 0x30 and swallows one reply to it.
        lost.kind = SimFaultKind::NoReply;
        lost.command = 0x30;
        fx.sim.injectFault(lost);
        for (int i = 0; i < 6; ++i)
            fx.tick();
        // The fault was used up within the six ticks; missing one reply did not make the plugged
        // driver look new.
        QCOMPARE(fx.sim.armedFaults(), size_t(0));
        QCOMPARE(fx.state(), PmLotState::Success);
        QCOMPARE(fx.sounds.played, std::vector<SoundKind>{SoundKind::Success});
        // Still started, header and the one Pass row: the lost reply added no row and no sound.
        QCOMPARE(CsvLines(fx.page->csvFile()).size(), 3);

        // Unplugged and plugged back between two ticks: the programmer went, the lot ends.
        const std::string path = fx.frame->link()->DevicePath();
        QVERIFY(fx.sim.replug());
        // Waits until the link has reconnected on the new path, all between two page ticks.
        QTRY_VERIFY_WITH_TIMEOUT(fx.frame->link()->IsConnected() && fx.frame->link()->DevicePath() != path, 10000);
        // The page sees the programmer was replaced and ends the lot aborted at 1/3, although a
        // programmer is connected again.
        fx.tick();
        QVERIFY(!fx.page->isLotRunActive());
        QCOMPARE(fx.state(), PmLotState::Complete);
        QCOMPARE(fx.page->statusColour(), QColor(255, 0, 0));
        const QString aborted = QStringLiteral("Lot configuration(A) for Lot - L8 of 1/3 drivers Aborted!!");
        QVERIFY(fx.eventsContain(aborted));
        // More ticks after the lot ended add no record line.
        for (int i = 0; i < 4; ++i)
            fx.tick();
        const QStringList csv = CsvLines(fx.page->csvFile());
        QCOMPARE(csv.size(), 4);
        QCOMPARE(csv.last(), aborted);
        // Aborting plays no sound; only the first driver's success is in the list.
        QCOMPARE(fx.sounds.played, std::vector<SoundKind>{SoundKind::Success});
    }

    void anUnlistedDriverInPlaceOfAConnectedOneLogsItsDisconnect()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        // Driver 1 shows up as UID ending in 01 and gets connected.
        fx.sim.plugDriver(DriverWithUid(1));
        QVERIFY(fx.tickUntil([&] { return fx.page->driverConnected(); }));
        SimDriverSpec unknown = DriverWithUid(2);
        // A power id the catalogue does not know makes the replacing driver unlisted.
        unknown.powerId = 77;
        fx.sim.plugDriver(unknown);
        // The unknown driver replaces the connected one, so the page logs the invalid power id and
        // a disconnect of the previous driver, not a connect.
        QVERIFY(fx.tickUntil([&] { return !fx.page->driverConnected(); }));
        QVERIFY(fx.eventsContain(QStringLiteral("PowerID:77 is not valid, please check the driver.")));
        QVERIFY(fx.eventsContain(QStringLiteral("KV-040W-4W(UID:0x4B56504D00000001) Driver Disconnect!")));
        QCOMPARE(fx.child<QLineEdit>("driverStateLineEdit")->text(), QStringLiteral("Driver Disconnect"));
    }

    void aStoredConfigurationWithACurrentOutOfRangeOrNoProfileStartsNoLot()
    {
        DriverParamBlock hot = LotSettings();
        // 1500 mA is above the 1050 mA maximum quoted in the expected message.
        hot.OutputCurrent = {1500, 1500};
        DriverParamBlock undefined = LotSettings();
        // A profile selector with no defined profile; Start must ask for a profile instead.
        undefined.CurveSel = 7;
        Fixture fx(root(), {{QStringLiteral("Hot"), hot}, {QStringLiteral("Undefined"), undefined}});
        QVERIFY(fx.waitForPage());
        const struct {
            const char* description;
            QString message;
        } cases[] = {
            {"Hot", QStringLiteral("Current value exceeds range (Maximum: 1050 mA)")},
            {"Undefined", ChooseProfileMessage()},
        };
        for (const auto& c : cases) {
            int row = -1;
            // The row is found by description, since the test does not rely on the order the page
            // lists entries in.
            for (size_t i = 0; i < fx.page->configurations().size(); ++i)
                if (fx.page->configurations()[i].Description == QString::fromLatin1(c.description))
                    row = static_cast<int>(i);
            QVERIFY2(row >= 0, c.description);
            fx.startLot(QStringLiteral("L6"), 2, row);
            QCOMPARE(fx.prompts.lastMessage(), c.message);
            QVERIFY(!fx.page->isLotRunActive());
            // A refused configuration makes no record file.
            QVERIFY(fx.page->csvFile().isEmpty());
        }
    }

    // No driver is programmed without a record: a record that cannot be made at Start refuses the
    // lot with the recorder's message. A line lost later is reported and the lot goes on.
    void aRecordThatCannotBeMadeRefusesTheLotAndALostLineIsReported()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}}, true);
        QVERIFY(fx.waitForPage());
        // The lot text field accepts at most kMaxLotIdLength characters.
        QCOMPARE(fx.child<QLineEdit>("lotInformationLineEdit")->maxLength(), kMaxLotIdLength);
        // A folder in the way of the record the lot is about to start.
        const QString file = fx.page->csvFolder() + QStringLiteral("/L1-Sat Mar 7 08_01_02 2026.csv");
        QVERIFY(QDir().mkpath(file));
        fx.prompts.clear();
        fx.startLot(QStringLiteral("L1"), 1);
        const QString lost = QStringLiteral("Failed to open log file: ") + file;
        // The open failure is the only prompt, and the lot never starts nor logs its started line.
        QCOMPARE(fx.prompts.messages(), QStringList{lost});
        QVERIFY(!fx.page->isLotRunActive());
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(!fx.eventsContain(QStringLiteral("Lot configuration(A) for Lot - L1 of 1 drivers started.")));
        // Ticks with a driver plugged but no lot do not program it.
        fx.tick();
        fx.tick();
        QCOMPARE(fx.page->lot().counter(), 0);

        // The cause gone, the lot starts; a record that goes missing mid-lot costs its lines only.
        QVERIFY(QDir().rmdir(file));
        fx.prompts.clear();
        fx.startLot(QStringLiteral("L1"), 1);
        QVERIFY(fx.page->isLotRunActive());
        QCOMPARE(fx.page->csvFile(), file);
        QVERIFY(fx.prompts.messages().isEmpty());
        // The record is removed mid-lot and a folder put in its place, so every later line fails
        // to append.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
        QVERIFY(fx.tickUntil([&] { return fx.state() == PmLotState::Complete; }));
        fx.tick();
        QVERIFY(!fx.page->isLotRunActive());
        QCOMPARE(fx.page->lot().counter(), 1);
        // Two open failures: the driver's row and the closing line. The driver is still counted
        // and the lot ends normally.
        QCOMPARE(fx.prompts.messages(), (QStringList{lost, lost}));  // the driver's row and the closing line
        QVERIFY(QDir().rmdir(file));
    }

    // Each driver's verdict is kept in the lot history (here the SQLite file of the data root) before it is
    // shown; the lot's end ends it there.
    void theLotsDriversLandInTheLotHistory()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        fx.startLot(QStringLiteral("H1"), 3);
        QVERIFY(fx.page->isLotRunActive());
        // Two drivers written, then the first one again as it left the lot: a duplicate.
        std::vector<uint8_t> firstWritten;
        // Plugs drivers 1, 2, then 1 again; each loop waits for a verdict and then for the lot to
        // wait again.
        for (uint32_t n : {1, 2, 1}) {
            SimDriverSpec driver = DriverWithUid(n);
            // For the third plug the returning driver is given bytes 26 to 42 of what was read
            // from driver 1 after its write, so it carries what the lot wrote into it.
            if (!firstWritten.empty() && n == 1)
                driver.settings.assign(firstWritten.begin() + 26, firstWritten.begin() + 42);
            fx.sim.plugDriver(driver);
            QVERIFY(
                fx.tickUntil([&] { return fx.state() == PmLotState::Success || fx.state() == PmLotState::Duplicate; }));
            if (firstWritten.empty())
                firstWritten = fx.sim.driverMemory();
            fx.sim.unplugDriver();
            QVERIFY(fx.tickUntil([&] { return fx.state() == PmLotState::WaitDriver; }));
        }
        // The duplicate is not counted: 2 programmed of 3 visits.
        QCOMPARE(fx.page->lot().counter(), 2);
        fx.child<QPushButton>("stopLotPushButton")->click();
        QVERIFY(!fx.page->isLotRunActive());

        HistoryNow history;
        QTRY_VERIFY_WITH_TIMEOUT(
            (history = ReadDataRootHistory(), history.lots.size() == 1 && !history.lots[0].finalState.isEmpty()),
            10000);
        const HistoryLotRow& lot = history.lots[0];
        QCOMPARE(lot.mode, HistoryMode::Production);
        QCOMPARE(lot.source, HistorySource::Page);
        QCOMPARE(lot.lotText, QStringLiteral("H1"));
        QCOMPARE(lot.model, QStringLiteral("KV-040W-4W"));
        // "Stopped" because the lot was ended with Stop rather than by reaching its quantity.
        QCOMPARE(lot.finalState, QStringLiteral("Stopped"));
        QCOMPARE(lot.passed, 2);
        QCOMPARE(lot.duplicates, 1);
        QCOMPARE(lot.failures, 0);
        // All three visits are kept as drivers, the duplicate included, in the order they were
        // plugged.
        QCOMPARE(history.newestDrivers.size(), size_t(3));
        QCOMPARE(history.newestDrivers[0].uid, QStringLiteral("4B56504D00000001"));
        QCOMPARE(history.newestDrivers[0].result, HistoryResult::Pass);
        QCOMPARE(history.newestDrivers[1].uid, QStringLiteral("4B56504D00000002"));
        QCOMPARE(history.newestDrivers[2].uid, QStringLiteral("4B56504D00000001"));
        QCOMPARE(history.newestDrivers[2].result, HistoryResult::Duplicate);
    }

    // A line relies on the history: one that cannot be reached at Start starts no lot and says why.
    void anUnreachableHistoryAtStartGivesAMessageAndNoLot()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}}, true);
        QVERIFY(fx.waitForPage());
        // A history in a folder that is a file cannot be made.
        const QString blocker = root() + QStringLiteral("/not-a-folder");
        // A plain file named like a folder, so no history database can be made beneath it.
        writeAll(blocker, "x");
        fx.settings.setLotHistory(blocker + QStringLiteral("/lots.sqlite"));
        fx.prompts.clear();
        fx.child<QLineEdit>("lotInformationLineEdit")->setText(QStringLiteral("U1"));
        fx.selectRow(0);
        fx.child<QPushButton>("startLotPushButton")->click();
        // Asking the history: no second Start meanwhile.
        QVERIFY(fx.page->lotStarting());
        QVERIFY(!fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(!fx.child<QPushButton>("stopLotPushButton")->isEnabled());
        fx.waitForStart();

        QCOMPARE(fx.prompts.messages().size(), 1);
        // The error names the blocking path, so the operator can see which location failed.
        QVERIFY2(fx.prompts.lastMessage().contains(blocker), qPrintable(fx.prompts.lastMessage()));
        QCOMPARE(fx.prompts.entries().back().icon, MsgIcon::Error);
        QVERIFY(!fx.page->isLotRunActive());
        QVERIFY(fx.page->csvFile().isEmpty());
        // Refused before any record was opened: the record folder holds no file.
        QVERIFY(QDir(fx.page->csvFolder()).entryList(QDir::Files).isEmpty());
        QVERIFY(!fx.eventsContain(QStringLiteral("Lot configuration(A) for Lot - U1 of 1 drivers started.")));
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
        // A driver is plugged from the start; its memory before and after four ticks shows nothing
        // was written.
        const std::vector<uint8_t> before = fx.sim.driverMemory();
        for (int i = 0; i < 4; ++i)
            fx.tick();
        QCOMPARE(fx.sim.driverMemory(), before);  // nothing written
        QCOMPARE(fx.page->lot().counter(), 0);
    }

    void selectFolderRefusesAFolderThatCannotBeWritten()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        const QString before = fx.page->csvFolder();
        // The queued path answers the folder dialog; /proc cannot be written, so the choice is
        // refused.
        fx.prompts.queueFolder(QStringLiteral("/proc"));
        fx.child<QPushButton>("selectFolderPushButton")->click();
        const auto entries = fx.prompts.entries();
        QCOMPARE(entries.front().kind, RecordingPrompts::Kind::BrowseFolder);
        QCOMPARE(entries.front().text, QStringLiteral("Select CSV Log Folder"));
        QCOMPARE(entries.back().text,
                 QStringLiteral("The selected folder does not have write permissions.\nPlease choose another folder."));
        QCOMPARE(entries.back().icon, MsgIcon::Warning);
        // A refused folder changes neither the page nor the stored setting.
        QCOMPARE(fx.page->csvFolder(), before);
        QCOMPARE(fx.settings.csvLogFolder4pm(), before);

        const QString chosen = root() + QStringLiteral("/records");
        QVERIFY(QDir().mkpath(chosen));
        fx.prompts.queueFolder(chosen);
        fx.child<QPushButton>("selectFolderPushButton")->click();
        QCOMPARE(fx.page->csvFolder(), chosen);
        QCOMPARE(fx.settings.csvLogFolder4pm(), chosen);
        QCOMPARE(fx.child<QLineEdit>("csvLogLocationLineEdit")->text(), chosen);
        // Choosing a folder creates nothing in it, not even a hidden probe file.
        QVERIFY(QDir(chosen).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void deleteRenameAndExport()
    {
        Fixture fx(root(), {{QStringLiteral("A"), LotSettings()},
                            {QStringLiteral("B"), LotSettings()},
                            {QStringLiteral("C"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        auto* list = fx.child<QTableWidget>("configTableWidget");

        // Deleting asks first; No keeps the configuration in the file and the list.
        fx.selectRow(1);
        const QByteArray before = readAll(DatabasePath());
        // The queued No answers the confirmation; the file's bytes and the list stay as they were.
        fx.prompts.queueAnswer(MsgResult::No);
        fx.child<QPushButton>("deleteItemPushButton")->click();
        QCOMPARE(fx.prompts.messages(), QStringList{QStringLiteral("Delete the configuration \"B\"?")});
        QCOMPARE(fx.prompts.entries().back().buttons, MsgButtons::YesNo);
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(readAll(DatabasePath()), before);
        // With no answer queued the confirmation goes through and "B" is deleted.
        fx.child<QPushButton>("deleteItemPushButton")->click();
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Config Delete Successfully!"));
        // The list is read again by the worker, so the test settles before counting rows.
        fx.settle();  // the list is read again
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(1, 0)->text(), QStringLiteral("C"));
        // After deleting row 1 the selection is on row 0.
        QCOMPARE(list->selectionModel()->selectedRows().first().row(), 0);

        // Rename twice in a row in one dialog, then cancel.
        fx.selectRow(1);
        QStringList seen;
        // The click below blocks in the dialog's own event loop; a zero-delay timer runs this
        // lambda inside that loop, once the dialog is the active modal widget.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<KvProg4w_PmRenameDes*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* current = dialog->findChild<QLineEdit*>(QStringLiteral("currentDescriptionLineEdit"));
            auto* next = dialog->findChild<QLineEdit*>(QStringLiteral("newDescriptionLineEdit"));
            seen << current->text();
            // Blank text is refused with a message; "C2" is accepted and shown as current; " C3 "
            // is trimmed to "C3". The dialog stays open after each OK until Cancel.
            next->setText(QStringLiteral("   "));
            dialog->onOk();
            seen << fx.prompts.lastMessage();
            next->setText(QStringLiteral("C2"));
            dialog->onOk();
            seen << current->text();
            next->setText(QStringLiteral(" C3 "));
            dialog->onOk();
            seen << current->text();
            dialog->findChild<QPushButton*>(QStringLiteral("cancelPushButton"))->click();
        });
        fx.child<QPushButton>("renameItemPushButton")->click();
        QCOMPARE(seen, (QStringList{QStringLiteral("C"), QStringLiteral("Please input new config description"),
                                    QStringLiteral("C2"), QStringLiteral("C3")}));
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Config Rename Successfully!"));
        QCOMPARE(list->item(1, 0)->text(), QStringLiteral("C3"));
        // The rename reaches the page's configurations and, through ListEntries, the database
        // file.
        QCOMPARE(fx.page->configurations()[1].Description, QStringLiteral("C3"));
        std::vector<DatabaseEntry> stored;
        QVERIFY(ListEntries(QStringLiteral("KV-040W-4W"), &stored, fx.prompts));
        QCOMPARE(stored[1].Description, QStringLiteral("C3"));

        // Export with the default name and the extra members.
        const QString target = root() + QStringLiteral("/export.json");
        // The queued path answers the save dialog. The default name is built from the fixed
        // clock's date, the model and the description in parentheses.
        fx.prompts.queueSaveFile(target);
        fx.child<QPushButton>("exportConfigPushButton")->click();
        const auto entries = fx.prompts.entries();
        const auto& save = entries.back();
        QCOMPARE(save.kind, RecordingPrompts::Kind::SaveFile);
        QCOMPARE(save.text, QStringLiteral("Save File"));
        QCOMPARE(save.params.defaultName, QStringLiteral("2026-3-07 KV-040W-4W(C3)"));
        QCOMPARE(save.params.defaultExtension, QStringLiteral("json"));
        QCOMPARE(save.params.filters.front().label, QStringLiteral("KvDriver Setting(*.json)"));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The export writes tab-indented members with " : " between name and value, including the
        // create time and one member per output current channel.
        QVERIFY(bytes.contains("\t\"Description\" : \"C3\",\n"));
        QVERIFY(bytes.contains("\t\"GenTime\" : \"2026-3-07 08:01:02\",\n"));
        QVERIFY(bytes.contains("\t\"OutputCurrent_x1mA[0]\" : 700,\n"));
    }

    // Files written by the earlier program can hold one description twice: rename
    // and delete act on the row chosen, and an entry gone from the file is
    // reported without writing anything.
    void deleteAndRenameActOnTheChosenRow()
    {
        DriverParamBlock second = LotSettings();
        second.OutputCurrent = {1050, 1050};
        QByteArray twins;
        {
            // Seeds three entries, then renames "A-twin" to "A" in the bytes, giving two entries
            // with one description; they differ only by current, 700 against 1050.
            Fixture seed(root(), {{QStringLiteral("A"), LotSettings()},
                                  {QStringLiteral("A-twin"), second},
                                  {QStringLiteral("B"), LotSettings()}});
            twins = readAll(DatabasePath()).replace("\"A-twin\"", "\"A\"");
        }
        // Lists each stored entry as description/first current. Its own prompts keep the fixture's
        // message list untouched.
        auto stored = [] {
            RecordingPrompts quiet;
            std::vector<DatabaseEntry> entries;
            ListEntries(QStringLiteral("KV-040W-4W"), &entries, quiet);
            QStringList out;
            for (const DatabaseEntry& e : entries)
                out << QStringLiteral("%1/%2").arg(e.Description).arg(e.OutputCurrent[0]);
            return out;
        };
        // Renames one row through the dialog: sets the new text, presses OK, then closes with
        // Cancel.
        auto renameRow = [this](Fixture& fx, int row, const QString& text) {
            fx.selectRow(row);
            QTimer::singleShot(0, this, [text] {
                auto* dialog = qobject_cast<KvProg4w_PmRenameDes*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                dialog->findChild<QLineEdit*>(QStringLiteral("newDescriptionLineEdit"))->setText(text);
                dialog->onOk();
                dialog->findChild<QPushButton*>(QStringLiteral("cancelPushButton"))->click();
            });
            fx.child<QPushButton>("renameItemPushButton")->click();
        };

        {
            // The second of the twins is renamed, the first stays as it was.
            writeAll(DatabasePath(), twins);
            Fixture fx(root());
            QVERIFY(fx.waitForPage());
            // Both "A" twins are listed, told apart by their currents.
            QCOMPARE(stored(), (QStringList{"A/700", "A/1050", "B/700"}));
            renameRow(fx, 1, QStringLiteral("A2"));
            QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Config Rename Successfully!"));
            // Only the entry at the chosen row changes; the twin with the same description keeps
            // its name.
            QCOMPARE(stored(), (QStringList{"A/700", "A2/1050", "B/700"}));
            QCOMPARE(fx.child<QTableWidget>("configTableWidget")->item(1, 0)->text(), QStringLiteral("A2"));
        }
        {
            // Deleting the second row removes the second twin.
            writeAll(DatabasePath(), twins);
            Fixture fx(root());
            QVERIFY(fx.waitForPage());
            fx.selectRow(1);
            fx.child<QPushButton>("deleteItemPushButton")->click();
            QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Config Delete Successfully!"));
            // Deleting row 1 removed the 1050 mA twin, not the first entry with that description.
            QCOMPARE(stored(), (QStringList{"A/700", "B/700"}));
        }
        {
            // "B" goes from the file behind the page's back: neither delete nor
            // rename of its row finds it; both say so and the file keeps its bytes.
            writeAll(DatabasePath(), twins);
            Fixture fx(root());
            QVERIFY(fx.waitForPage());
            QByteArray withoutB = twins;
            // The page was listed with "B"; the file now has no entry of that name.
            withoutB.replace("\"B\"", "\"gone\"");
            writeAll(DatabasePath(), withoutB);
            fx.prompts.clear();
            fx.selectRow(2);
            fx.child<QPushButton>("deleteItemPushButton")->click();
            // The confirmation is still asked, then the missing entry is reported and the file is
            // not written.
            QCOMPARE(fx.prompts.messages(), (QStringList{QStringLiteral("Delete the configuration \"B\"?"),
                                                         QStringLiteral("None Configuration in database!")}));
            QCOMPARE(readAll(DatabasePath()), withoutB);
            fx.prompts.clear();
            renameRow(fx, 2, QStringLiteral("C"));
            QCOMPARE(fx.prompts.messages(), QStringList{QStringLiteral("None Configuration in database!")});
            QCOMPARE(readAll(DatabasePath()), withoutB);
            // The stale row stays in the table; nothing was read again.
            QCOMPARE(fx.child<QTableWidget>("configTableWidget")->item(2, 0)->text(), QStringLiteral("B"));
        }
    }

    // A large database is read and parsed off the window's thread: a model switch
    // returns at once with an empty list and the buttons that act on it disabled,
    // the window goes on handling events, and the list fills when the reading is
    // done. A listing started later wins: switching away from the large model
    // before its list came never shows its entries.
    void aLargeDatabaseIsListedWhileTheWindowGoesOn()
    {
        Fixture fx(root(), {{QStringLiteral("Small"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        auto* models = fx.child<QComboBox>("modelSelectComboBox");
        auto* list = fx.child<QTableWidget>("configTableWidget");
        QCOMPARE(models->currentIndex(), 0);
        QCOMPARE(list->rowCount(), 1);

        // Some 10,000 entries for the second model, written behind the page's back.
        QJsonObject root = QJsonDocument::fromJson(readAll(DatabasePath())).object();
        // Copies the first entry of the seeded model and repeats it 10,000 times under the second
        // model, each with its own description.
        QJsonObject entry = root.value(fx.model.ModelName).toArray().first().toObject();
        QJsonArray big;
        const int count = 10000;
        for (int i = 0; i < count; ++i) {
            entry.insert(QStringLiteral("Description"), QStringLiteral("Big %1").arg(i));
            big.append(entry);
        }
        root.insert(models->itemText(1), big);
        const QByteArray bytes = QJsonDocument(root).toJson();
        // Over 3 MB, so the listing takes long enough for the checks to catch it in progress.
        QVERIFY(bytes.size() > 3 * 1024 * 1024);
        writeAll(DatabasePath(), bytes);

        bool bigShown = false;
        int beatsWhileListing = 0;
        QTimer beat;
        beat.setInterval(1);
        // Runs every millisecond: counts beats while listing to prove the window kept handling
        // events, and notes whether any "Big" entry was ever shown.
        connect(&beat, &QTimer::timeout, this, [&] {
            if (fx.page->listing())
                ++beatsWhileListing;
            if (list->rowCount() > 0 && list->item(0, 0) && list->item(0, 0)->text().startsWith(QLatin1String("Big")))
                bigShown = true;
        });
        beat.start();
        const char* actOnTheList[] = {"startLotPushButton",     "deleteItemPushButton",   "renameItemPushButton",
                                      "exportConfigPushButton", "lotInformationLineEdit", "quantityLineEdit"};

        // Switching models returns at once: the list and configurations are empty and every widget
        // acting on them is disabled.
        models->setCurrentIndex(1);
        QVERIFY(fx.page->listing());
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(fx.page->configurations().empty());
        for (const char* name : actOnTheList)
            QVERIFY2(!fx.child<QWidget>(name)->isEnabled(), name);
        // Called directly, past the disabled button, to show a lot never starts while the list is
        // on its way.
        fx.page->onStartLot();  // never from a list on its way
        QVERIFY(!fx.page->isLotRunActive());
        QTRY_VERIFY_WITH_TIMEOUT(!fx.page->listing(), 30000);
        QVERIFY(beatsWhileListing > 0);
        QCOMPARE(list->rowCount(), count);
        QCOMPARE(list->item(count - 1, 0)->text(), QStringLiteral("Big %1").arg(count - 1));
        QCOMPARE(fx.page->configurations().size(), size_t(count));
        for (const char* name : actOnTheList)
            QVERIFY2(fx.child<QWidget>(name)->isEnabled(), name);
        QVERIFY(fx.prompts.messages().isEmpty());

        // Back to the first model, then to the large one and at once back again.
        models->setCurrentIndex(0);
        fx.settle();
        bigShown = false;
        // The second switch starts a newer listing before the large one returns; the large result
        // must be dropped.
        models->setCurrentIndex(1);
        models->setCurrentIndex(0);
        fx.settle();        // both listings have returned
        // Extra time for a dropped result to arrive late; the list must still show only the small
        // model.
        QTest::qWait(200);  // and a dropped result would have come
        QVERIFY(!bigShown);
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("Small"));
        QCOMPARE(fx.page->configurations().size(), size_t(1));
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(fx.prompts.messages().isEmpty());
    }

    // The columns are as wide as their contents, at most their set widths; a long
    // description is cut there and its whole text is the cell's tool tip.
    void columnsFitTheirContents()
    {
        const QString longText = QStringLiteral("Warehouse A, second shelf from the left, lot for the spring order");
        Fixture fx(root(), {{longText, LotSettings()}, {QStringLiteral("B"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        auto* list = fx.child<QTableWidget>("configTableWidget");
        QCOMPARE(list->rowCount(), 2);
        // Set widths per column: the most each column may take.
        const int most[] = {250, 200, 250, 200, 200, 200, 150, 150, 200};
        int total = 0;
        for (int c = 0; c < 9; ++c) {
            QVERIFY2(list->columnWidth(c) <= most[c], qPrintable(QString::number(c)));
            // Each column is either wide enough for its header or held at its cap.
            QVERIFY(list->columnWidth(c) >= list->horizontalHeader()->sectionSizeHint(c)
                    || list->columnWidth(c) == most[c]);
            total += list->columnWidth(c);
        }
        // The long description meets the 250 cap; its cell is elided on the right and its tool tip
        // holds the whole text.
        QCOMPARE(list->columnWidth(0), 250);  // the long description
        QVERIFY(list->columnWidth(6) < 150);  // "Dim to OFF": "Enable"
        QVERIFY(total < 1800);
        QCOMPARE(list->item(0, 0)->toolTip(), longText);
        QCOMPARE(list->item(1, 0)->toolTip(), QStringLiteral("B"));
        QCOMPARE(list->textElideMode(), Qt::ElideRight);
    }

    // A running lot as the operator sees it. With VT_SCREENSHOT set to a file
    // name the main window is saved there (docs/pages-production.png).
    void runningLotScreen()
    {
        DriverParamBlock nightShift = LotSettings();
        nightShift.OutputCurrent = {1050, 1050};
        nightShift.CurveSel = 4;
        Fixture fx(root(),
                   {{QStringLiteral("Warehouse A"), LotSettings()}, {QStringLiteral("Night shift 30%"), nightShift}});
        // Resized and shown so the screenshot, if asked for, has the layout an operator would see.
        fx.frame->resize(1280, 720);  // a small laptop screen
        fx.frame->show();
        QVERIFY(fx.waitForPage());
        fx.startLot(QStringLiteral("LOT-2026-0307"), 50);
        // Programs three drivers; the first two are unplugged before the next, the third stays
        // plugged.
        for (uint32_t n = 1; n <= 3; ++n) {
            fx.sim.plugDriver(DriverWithUid(n));
            QVERIFY(fx.tickUntil([&] { return fx.page->lot().counter() == static_cast<int>(n); }));
            if (n < 3) {
                fx.sim.unplugDriver();
                QVERIFY(
                    fx.tickUntil([&] { return fx.state() == PmLotState::WaitDriver && !fx.page->driverConnected(); }));
            }
        }
        QCOMPARE(fx.child<QLineEdit>("programCounterLineEdit")->text(), QStringLiteral("3/50"));
        // The screenshot is saved only when the variable names a file; otherwise nothing is
        // written.
        const QString target = qEnvironmentVariable("VT_SCREENSHOT");
        if (!target.isEmpty())
            QVERIFY(fx.frame->grab().save(target));
    }

    void lotOfFiveHundredDrivers()
    {
        Fixture fx(root(), {{QStringLiteral("Big"), LotSettings()}});
        QVERIFY(fx.waitForPage());
        fx.startLot(QStringLiteral("BIG"), 500);
        qsizetype objects = 0;
        // Plugs, programs and unplugs 500 drivers in turn, each needing a new counter value.
        for (uint32_t n = 1; n <= 500; ++n) {
            QVERIFY(fx.sim.plugDriver(DriverWithUid(n)));
            QVERIFY2(fx.tickUntil([&] { return fx.page->lot().counter() == static_cast<int>(n); }),
                     qPrintable(QStringLiteral("driver %1").arg(n)));
            QVERIFY(fx.sim.unplugDriver());
            // The 500th driver completes the lot, so there is no waiting state to wait for after
            // it.
            if (n == 500)
                break;
            QVERIFY(fx.tickUntil([&] { return fx.state() == PmLotState::WaitDriver && !fx.page->driverConnected(); }));
            // Children are counted after ten drivers, once the page has built what it needs, and
            // compared at the end.
            if (n == 10)
                objects = fx.page->findChildren<QObject*>().size();
        }
        QCOMPARE(fx.state(), PmLotState::Complete);
        // The tick after completion closes the run.
        fx.tick();
        QVERIFY(!fx.page->isLotRunActive());
        // Nothing on the page grows per driver.
        QCOMPARE(fx.page->findChildren<QObject*>().size(), objects);
        QCOMPARE(fx.child<QTableWidget>("configTableWidget")->rowCount(), 1);
        QCOMPARE(fx.page->lot().programmedCount(), size_t(500));
        const QStringList csv = CsvLines(fx.page->csvFile());
        // Started line, header, 500 Pass rows and the completed line: 503 in all.
        QCOMPARE(csv.size(), 503);
        QCOMPARE(
            std::count_if(csv.begin(), csv.end(), [](const QString& l) { return l.endsWith(QStringLiteral(",Pass")); }),
            500);
        QCOMPARE(csv.last(), QStringLiteral("Lot configuration(Big) for Lot - BIG of 500 drivers Completed."));
        QCOMPARE(fx.child<QLineEdit>("programCounterLineEdit")->text(), QStringLiteral("500/500"));
    }
};

// Builds the application and runs every private slot of the test class; the moc include supplies
// the Q_OBJECT code of a class declared in this file.
QTEST_MAIN(TestKvProg4wPm)
#include "tst_kvprog4w_pm.moc"
