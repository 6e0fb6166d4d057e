/*
 * Drives the 4-wire programming page through a simulated programmer and its drivers and checks
 * what the page shows, logs, prompts, plays, records in its CSV lot files and keeps in the lot
 * history. Each test builds a Fixture on its own data root: the Fixture attaches a simulated
 * FourWire programmer to a session, waitForPage() finds the page, and its helpers plug, unplug,
 * type and click the way a user would, then wait on the page's own state before the test reads it.
 * The simulation's faults, reply latency and driver memory let a test steer a settings write or a
 * firmware transfer and then read back what the driver holds. The page pointer has to be set by
 * waitForPage() before any other Fixture helper is used. Every event line the tests expect carries
 * the fixed clock's stamp.
 */
#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/data/ConfigDatabase.h"
#include "core/data/ConfigFile.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/TextCodec.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/history/HistoryLotLink.h"
#include "core/history/LotHistory.h"
#include "core/link/CHidLink.h"
#include "core/prog4w/DimmingProfile.h"
#include "core/session/DriverSession.h"
#include "core/session/LotRunner.h"
#include "core/sim/SimBackend.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageRegistry.h"
#include "gui/app/QtSoundPlayer.h"
#include "gui/controls/DimmingCurveView.h"
#include "gui/prog4w/KvProg4w_Pm.h"
#include "gui/prog4w/KvProg_4Wire.h"
#include "gui/prog4w/KvProg_ImportDatabase.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"
#include "support/RecordingSoundPlayer.h"
#include "support/SampleBlocks.h"
#include "support/TestSupport.h"
#include "support/gui/PageProbe.h"
#include "support/gui/SessionFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Shorthand for sample::Driver4w. n picks the driver, and the UIDs checked below end in n (…01,
// …02). powerId picks the model: 1 is the page's first model (KV-040W-4W) and 2 is KV-060W-4W.
SimDriverSpec Driver(uint8_t n, uint16_t powerId = 1) { return sample::Driver4w(n, powerId); }

// Returns the path when the whole buffer was written. It returns an empty string if the file
// cannot be opened or the write comes up short, and callers test for that empty string.
QString WriteImage(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// Builds a driver firmware image for a model and a version, returned as bytes. The version is
// packed major in the high byte and minor in the low byte, so 0x0102 is shown as "1.2" and 0x0105
// as "1.5". The build time is fixed so every call gives the same bytes for the same arguments.
QByteArray DriverImage(uint16_t powerId, uint16_t version, size_t size = 8192)
{
    DriverImageSpec params;
    params.powerId = powerId;
    params.version = version;
    params.size = size;
    params.buildTime = 1765000000u;
    const std::vector<uint8_t> image = BuildDriverFirmwareImage(params);
    // Copies the image vector into a QByteArray; the cast only reinterprets the byte pointer type.
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
}

}  // namespace

// Each private slot is one test, and init() and cleanup() run around every one of them, rows of
// data-driven tests included.
class TestKvProg4Wire : public QObject {
    Q_OBJECT

    struct Fixture : SessionFixture {
        // The setup callback attaches the simulated 4-wire programmer as the session comes up, so
        // the page starts with "KvProg4W Attached" and no driver.
        explicit Fixture(const QString& dataRoot)
            : SessionFixture(dataRoot, [](SessionFixture& f) { f.sim.attach(SimProgrammerKind::FourWire); })
        {
        }
        // Stores the page it finds. Every helper below dereferences page, so this must be called,
        // and must succeed, before any of them.
        bool waitForPage() { return (page = SessionFixture::waitForPage<KvProg_4Wire>()) != nullptr; }
        template <class T>
        T* child(const char* name) const
        {
            // Finds a widget under the page by object name; the helpers use the result without
            // checking it for null.
            return ::child<T>(page, name);
        }
        QString text(const char* name) const { return child<QLineEdit>(name)->text(); }
        // A lot starts in the lot history's answer to its Start: a click returns once it is in.
        void click(const char* name)
        {
            child<QPushButton>(name)->click();
            WaitFor([this] { return !page->lotStarting(); });
        }
        void selectProfile(int row)
        {
            // setCurrentIndex alone does not emit QComboBox::activated, which Qt sends only for
            // user choices. The signal is emitted by hand so the page reacts as if the user picked
            // the row.
            auto* combo = child<QComboBox>("profileComboBox");
            combo->setCurrentIndex(row);
            Q_EMIT combo->activated(row);
        }
        void type(const char* name, const QString& text)
        {
            auto* edit = child<QLineEdit>(name);
            // Clearing with select-all and Backspace, then typing key by key, sends the page the
            // same edit events a user would. A partial value then goes through the page's delayed
            // commit, not an immediate one.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, text);
        }
        bool plugAndWait(const SimDriverSpec& params)
        {
            sim.plugDriver(params);
            // The wait also needs the page's read block to carry this driver's UID. A driver that
            // is still shown from before therefore does not end the wait, which is what makes
            // swapping one driver for another testable.
            return WaitFor([&] { return page->driverConnected() && page->readBlock().UID == params.uid; });
        }
        bool unplugAndWait()
        {
            sim.unplugDriver();
            return WaitFor([this] { return !page->driverConnected(); });
        }
        QString lotRecordPath() const
        {
            // Path of the programming lot's CSV for KV-040W-4W at the fixed clock's time; the
            // tests count and compare its rows.
            return LotRecordPath(LotRecorder::Programming, QStringLiteral("KV-040W-4W"), clock.now());
        }

        KvProg_4Wire* page = nullptr;
    };

    // A firmware lot update of driver 1 to 1.2, its transfer on its way (each reply `latency` late).
    bool startSlowTransfer(Fixture& fx, std::chrono::milliseconds latency)
    {
        // A firmware file has to be selected before the lot update can start, since its button
        // stays disabled until an image is accepted.
        fx.child<QLineEdit>("firmwareFileLineEdit")->setText(WriteImage(m_root + "/fw.bin", DriverImage(1, 0x0102)));
        fx.click("startLotUpdatePushButton");
        // The latency is set after Start and before the plug, so it slows each reply of the
        // transfer. That keeps the transfer running long enough for the caller to stop the lot or
        // close the window while it is still going.
        fx.sim.setReplyLatency(latency);
        fx.sim.plugDriver(Driver(1));
        // True once the page reports a firmware transfer running.
        return WaitFor([&] { return fx.page->ispRunning(); });
    }

    // One temporary directory for the whole test object; each test function works in its own
    // sub-folder of it.
    QTemporaryDir m_dir;
    QString m_root;

private Q_SLOTS:
    void init()
    {
        // The folder is named after the test function. All rows of a data-driven test share that
        // name, so each row starts from whatever FreshDataRoot leaves there.
        m_root = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        QVERIFY(FreshDataRoot(m_root));
    }
    // Clears the module directory after each test so it does not carry over into the next one.
    void cleanup() { SetModuleDirectory(QString()); }

    void initialStateAndDriverShown()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QCOMPARE(fx.text("programmerStatusLineEdit"), QStringLiteral("KvProg4W Attached"));
        QCOMPARE(fx.text("driverStatusLineEdit"), QStringLiteral("Driver Disconnect"));
        QCOMPARE(fx.text("modelNameLineEdit"), QStringLiteral("Searching for driver"));
        QCOMPARE(fx.text("uidLineEdit"), QStringLiteral("-"));
        // The catalogue lists four 4-wire models. The profile list has six rows, and row 5 is the
        // "-" entry (see the profile tests below).
        QCOMPARE(fx.child<QComboBox>("modelSelectComboBox")->count(), 4);
        QCOMPARE(fx.child<QComboBox>("profileComboBox")->count(), 6);
        // These are the defaults of the first model, shown before any driver is read.
        QCOMPARE(fx.child<QLabel>("currentMinLabel")->text(), QStringLiteral("Min:350mA"));
        QCOMPARE(fx.child<QLabel>("currentMaxLabel")->text(), QStringLiteral("Max:1050mA"));
        QCOMPARE(fx.text("currentLineEdit"), QStringLiteral("350mA"));
        QCOMPARE(fx.text("maxThresholdLineEdit"), QStringLiteral("8.70V"));
        QCOMPARE(fx.text("minOutputLineEdit"), QStringLiteral("1.0%"));
        QCOMPARE(fx.text("counterLineEdit"), QStringLiteral("0"));
        QVERIFY(!fx.child<QPushButton>("stopLotPushButton")->isEnabled());
        // Start Lot Update stays disabled because no firmware image has been selected yet.
        QVERIFY(!fx.child<QPushButton>("startLotUpdatePushButton")->isEnabled());

        // A driver of the second model: its model is taken over with its settings.
        SimDriverSpec params = Driver(1, 2);
        // Settings from address 26: profile 0, 8.50 V / 1.20 V, a 10.0 % minimum output with dim to off,
        // on/off thresholds 0.70 V / 0.50 V, 700 mA.
        params.settings = {0, 0, 0x52, 0x03, 120, 0, 0xC9, 0x00, 70, 0, 50, 0, 0xBC, 0x02, 0xBC, 0x02};
        QVERIFY(fx.plugAndWait(params));
        QCOMPARE(fx.text("driverStatusLineEdit"), QStringLiteral("Driver Connect"));
        QCOMPARE(fx.text("modelNameLineEdit"), QStringLiteral("KV-060W-4W"));
        QCOMPARE(fx.text("uidLineEdit"), QStringLiteral("4B56345700000001"));
        QCOMPARE(fx.text("operatingCurrentLineEdit"), QStringLiteral("700mA"));
        QCOMPARE(fx.text("maxOutputVoltageLineEdit"), QStringLiteral("54V"));
        QCOMPARE(fx.text("firmwareRevisionLineEdit"), QStringLiteral("1.0"));
        QCOMPARE(fx.text("functionLineEdit"), QStringLiteral("Linear profile/Dim-to-Off(Default)"));
        QCOMPARE(fx.text("onTimeLineEdit"), QStringLiteral("1234.0 Hour"));
        // isVisibleTo(page) checks visibility relative to the page, so the check holds even though
        // the window itself is never shown here.
        QVERIFY(!fx.child<QLineEdit>("startCounterLineEdit")->isVisibleTo(fx.page));  // not shown for this model
        QVERIFY(!fx.child<QLabel>("temperatureEventLabel")->isVisibleTo(fx.page));
        QCOMPARE(fx.child<QComboBox>("modelSelectComboBox")->currentText(), QStringLiteral("KV-060W-4W"));
        // For this model the minimum label text is "500mA", with no "Min:" prefix.
        QCOMPARE(fx.child<QLabel>("currentMinLabel")->text(), QStringLiteral("500mA"));
        QCOMPARE(fx.text("currentLineEdit"), QStringLiteral("700mA"));
        QCOMPARE(fx.page->editBlock().PowerID, 2);
        // The driver's 10.0 % minimum output breaks the model's rule for profile 0 (1.0 %).
        QVERIFY(fx.events().contains(QStringLiteral("08:01:02:30 Err:::MinOutputPercent=10.0%(OverLimit)")));
        QVERIFY(fx.events().contains(QStringLiteral("08:01:02:30 KV-060W-4W(UID:0x4B56345700000001) Driver Connect")));

        QVERIFY(fx.unplugAndWait());
        QCOMPARE(fx.text("modelNameLineEdit"), QStringLiteral("Searching for driver"));
        // A disconnect adds exactly this line as the newest event.
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 Driver Disconnect"));

        // A driver with a profile number beyond the list.
        params = Driver(2);
        // Only two settings bytes are given, with the profile number 7 as the first.
        params.settings = {7, 0};
        QVERIFY(fx.plugAndWait(params));
        QCOMPARE(fx.text("functionLineEdit"), QStringLiteral("-"));
        // A profile number the list does not have shows as "-" in the function field and selects
        // row 5, the "-" entry.
        QCOMPARE(fx.child<QComboBox>("profileComboBox")->currentIndex(), 5);

        // The programmer goes: the page says so and forgets the driver.
        fx.sim.remove();
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("programmerStatusLineEdit"), QStringLiteral("KvProg4W Detached"), 20000);
        QCOMPARE(fx.text("driverStatusLineEdit"), QStringLiteral("Driver Disconnect"));
        QCOMPARE(fx.text("modelNameLineEdit"), QStringLiteral("Searching for driver"));
        QCOMPARE(fx.text("uidLineEdit"), QStringLiteral("-"));
        QCOMPARE(fx.text("operatingCurrentLineEdit"), QStringLiteral("-"));
    }

    void driverCurrentOutsideTheModelRange()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        DriverParamBlock settings;
        settings.CurveSel = 4;
        // Thresholds are held in hundredths of a volt, so 820 is shown as "8.20V".
        settings.MaxDimmerThreshold = 820;
        settings.MinDimmerThreshold = 110;
        // The minimum output is held in tenths of a percent, so 5 is 0.5 % and the model's 1.0 %
        // is 10.
        settings.DimField = WithDimToOff(WithMinOutputPercent(0, 5), false);  // 0.5 %: below the model's 1.0 %
        settings.DriverOnThreshold = 150;                                     // above the On range (0.20V-1.00V)
        settings.DriverOffThreshold = 120;
        // Both current channels are set well beyond the first model's 1050 mA maximum.
        settings.OutputCurrent = {2000, 2000};
        SimDriverSpec params = Driver(9);
        const QByteArray bytes = SettingsBytes4w(settings);
        params.settings.assign(bytes.begin(), bytes.end());
        QVERIFY(fx.plugAndWait(params));
        // Out-of-range values are still shown as read, tagged "(OverLimit)", in both the read-only
        // field and the edit.
        QCOMPARE(fx.text("operatingCurrentLineEdit"), QStringLiteral("2000mA(OverLimit)"));
        QCOMPARE(fx.text("currentLineEdit"), QStringLiteral("2000mA(OverLimit)"));
        // CurveSel 4 is the user-defined profile.
        QCOMPARE(fx.text("functionLineEdit"), QStringLiteral("User Defined"));
        QVERIFY(fx.events().contains(QStringLiteral("08:01:02:30 Err:::MinOutputPercent=0.5%(UnderLimit)")));
        // The user-defined values are taken over; shown in their edits, they are committed
        // like typed ones, so what lies outside a field's range is clamped before it is written.
        QCOMPARE(fx.text("maxThresholdLineEdit"), QStringLiteral("8.20V"));
        // The 0.5 % has been clamped up to the model's 1.0 %, which is stored as 10 tenths.
        QCOMPARE(fx.text("minOutputLineEdit"), QStringLiteral("1.0%"));
        QCOMPARE(MinOutputPercent(fx.page->editBlock().DimField), 10u);
        QCOMPARE(fx.text("onThresholdLineEdit"), QStringLiteral("1.00V"));
        // 150 (1.50 V) is clamped to the top of the On range, 100 (1.00 V). The Off threshold of
        // 120 also ends at 100.
        QCOMPARE(fx.page->editBlock().DriverOnThreshold, 100);
        QCOMPARE(fx.page->editBlock().DriverOffThreshold, 100);
        // 820 lies inside the user-defined range of 8.00-8.90 V, so it is kept as read.
        QCOMPARE(fx.page->editBlock().MaxDimmerThreshold, 820);
        QCOMPARE(fx.child<QCheckBox>("dimToOffCheckBox")->text(), QStringLiteral("Disable"));
        // The scroll bar's first step left brings the current back to the maximum.
        fx.child<QScrollBar>("currentScrollBar")->triggerAction(QAbstractSlider::SliderSingleStepSub);
        // A single step left from 2000 mA lands on the model's maximum of 1050, not on 1999.
        QCOMPARE(fx.page->editBlock().OutputCurrent[0], 1050);
    }

    void unlistedPowerIdIsNeverConnected()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        // Power ID 77 is in no catalogue entry.
        fx.sim.plugDriver(Driver(1, 77));
        const QString line = QStringLiteral("08:01:02:30 PowerID:77 is not valid, please check the driver.");
        // At least three copies of the line show that the check is logged again at each poll and
        // not just once.
        QTRY_VERIFY_WITH_TIMEOUT(fx.events().count(line) >= 3, 20000);  // at every poll
        QVERIFY(!fx.page->driverConnected());
        QCOMPARE(fx.text("driverStatusLineEdit"), QStringLiteral("Driver Disconnect"));
    }

    void anUnlistedDriverInPlaceOfAConnectedOneLogsItsDisconnect()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.plugAndWait(Driver(1)));
        // The count taken before the swap makes the check below an exact one: one more disconnect
        // line.
        const int before = fx.events().count(QStringLiteral("08:01:02:30 Driver Disconnect"));
        // A new plug takes the place of the connected driver. Its unlisted model counts as a
        // disconnect of the old driver.
        fx.sim.plugDriver(Driver(2, 77));
        QTRY_VERIFY_WITH_TIMEOUT(!fx.page->driverConnected(), 20000);
        QCOMPARE(fx.events().count(QStringLiteral("08:01:02:30 Driver Disconnect")), before + 1);
        QCOMPARE(fx.text("driverStatusLineEdit"), QStringLiteral("Driver Disconnect"));
    }

    void missingCatalogueLeavesTheListEmpty()
    {
        // Without the catalogue file the page reports it and lists no models. Every power ID, the
        // first model's included, is then refused at connect.
        QVERIFY(QFile::remove(m_root + QStringLiteral("/Driver.kv")));
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.prompts.messages().contains(QStringLiteral("Driver Info file not found!")));
        QCOMPARE(fx.child<QComboBox>("modelSelectComboBox")->count(), 0);
        fx.sim.plugDriver(Driver(1));
        QTRY_VERIFY_WITH_TIMEOUT(
            fx.events().contains(QStringLiteral("08:01:02:30 PowerID:1 is not valid, please check the driver.")),
            20000);
        QVERIFY(!fx.page->driverConnected());
        // The programmer itself still counts as attached.
        QCOMPARE(fx.text("programmerStatusLineEdit"), QStringLiteral("KvProg4W Attached"));
    }

    // A lot whose record cannot be made (here a file where the model's folder goes) is refused at
    // Start with the recorder's message: no driver is programmed without a row.
    void lotWithoutARecordIsRefused()
    {
        {
            // A plain file with the model's name blocks the folder the lot record needs.
            QFile blocker(m_root + QStringLiteral("/KV-040W-4W"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // The guard removes the blocking file even when a QVERIFY returns early, because
        // QScopeGuard runs on every exit from the scope.
        auto removeBlocker = qScopeGuard([this] { QFile::remove(m_root + QStringLiteral("/KV-040W-4W")); });
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.plugAndWait(Driver(1)));
        fx.selectProfile(1);
        fx.click("startLotPushButton");
        // The recorder's message is the only prompt shown, so no lot-start message followed it.
        QCOMPARE(fx.prompts.messages(), QStringList{QStringLiteral("Failed to create log directory")});
        QVERIFY(!fx.page->isLotRunActive());
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(!fx.events().contains(QStringLiteral("08:01:02:30 KV-040W-4W Start Lot Programing!")));
        // The driver keeps what it held: nothing was written.
        QTest::qWait(1500);
        QCOMPARE(fx.text("counterLineEdit"), QStringLiteral("0"));
        QVERIFY(fx.sounds.played.empty());
    }

    void lotRunOfThreeDrivers()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.plugAndWait(Driver(1)));
        // Profile 1 differs from what the drivers hold.
        fx.selectProfile(1);
        // click() returns only once the page has left its lot-starting state, so isLotRunActive()
        // can be read straight after it.
        fx.click("startLotPushButton");
        QVERIFY(fx.page->isLotRunActive());
        // The model cannot be changed while a lot runs.
        QVERIFY(!fx.child<QComboBox>("modelSelectComboBox")->isEnabled());
        QVERIFY(fx.child<QPushButton>("stopLotPushButton")->isEnabled());
        QVERIFY(fx.events().contains(QStringLiteral("08:01:02:30 KV-040W-4W Start Lot Programing!")));

        // Driver 1 is already plugged when the lot starts, so only drivers 2 and 3 are plugged
        // inside the loop.
        for (uint8_t n = 1; n <= 3; ++n) {
            if (n > 1)
                QVERIFY(fx.plugAndWait(Driver(n)));
            // The counter reaches n after the nth successful write. The status then asks for the
            // driver's removal, and after the unplug it goes back to waiting.
            QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QString::number(n), 20000);
            QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Program Success And Remove"));
            QVERIFY(fx.unplugAndWait());
            QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"), QStringLiteral("Wait Driver Connect"), 20000);
        }
        // The drivers now carry the edited settings.
        QCOMPARE(fx.sounds.played, std::vector<SoundKind>(3, SoundKind::Success));
        QVERIFY(fx.events().contains(QStringLiteral("08:01:02:30 Set SFR Success!")));

        const QStringList lines = CsvLines(fx.lotRecordPath());
        // A header line plus one row per programmed driver.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], LotProgrammingHeader());
        // The row lists the driver's data and the written settings: 700 mA, profile 1's name, 8.70
        // V / 1.20 V, 1.0 % and dim to off disabled.
        QCOMPARE(
            lines[1],
            QStringLiteral("1,KV-040W-4W,4B56345700000001,1.0,1.0,700mA,Linear profile/Dim-to-min without off,8.70V,"
                           "1.20V,1.0%,Disable,-,-,2026-3-07 08:01:02"));
        QVERIFY(lines[3].startsWith(QStringLiteral("3,KV-040W-4W,4B56345700000003,")));

        // A driver that already carries the edited settings.
        SimDriverSpec programmed = Driver(4);
        // Driver 4 is given the exact bytes of the page's edit block, so the write finds nothing
        // to change.
        const QByteArray settings = SettingsBytes4w(fx.page->editBlock());
        programmed.settings.assign(settings.begin(), settings.end());
        QVERIFY(fx.plugAndWait(programmed));
        // A duplicate is neither counted nor recorded, and it plays the error sound.
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"), QStringLiteral("Duplicate configuration!"), 20000);
        QCOMPARE(fx.text("counterLineEdit"), QStringLiteral("3"));
        QCOMPARE(fx.sounds.played.back(), SoundKind::Error);
        QCOMPARE(CsvLines(fx.lotRecordPath()).size(), 4);

        // Stopping the lot logs the stop as the newest event and unlocks the model select.
        fx.click("stopLotPushButton");
        QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Batch Program Stopped"));
        QVERIFY(!fx.page->isLotRunActive());
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 Stop Lot Programing!"));
        QVERIFY(fx.child<QComboBox>("modelSelectComboBox")->isEnabled());
    }

    void modelMismatchIsNotWritten()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        // With no driver plugged, the lot starts with the first model's edit block.
        fx.click("startLotPushButton");  // edited for the first model
        // Power ID 5 is another listed model, so the driver connects but does not match the lot.
        fx.sim.plugDriver(Driver(1, 5));
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"), QStringLiteral("Driver model mismatch!"), 20000);
        QCOMPARE(fx.page->lotColour(), 1);
        QCOMPARE(fx.sounds.played, std::vector<SoundKind>{SoundKind::Error});
        QCOMPARE(fx.text("counterLineEdit"), QStringLiteral("0"));
        // The driver's memory equals that of a fresh simulated driver with the same spec, which
        // shows nothing was written.
        QCOMPARE(fx.sim.driverMemory(), SimDriver(Driver(1, 5)).memory());
        QVERIFY(!fx.events().contains(QStringLiteral("08:01:02:30 Set SFR Success!")));
    }

    void writeFaultsEndInProgramFailure_data()
    {
        // The fault kind and its count go into a SimFault unchanged. The rows with count 0 still
        // end in failure after the page's attempts, while eachWriteAttemptIsLoggedAsItEnds shows
        // that a count of 2 lets a later attempt succeed.
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("count");
        QTest::newRow("driver pulled during the write") << int(SimFaultKind::UnplugDriver) << 1;
        QTest::newRow("every write refused") << int(SimFaultKind::ZeroAccepted) << 0;
        QTest::newRow("no reply to any write") << int(SimFaultKind::NoReply) << 0;
        QTest::newRow("programmer pulled during the write") << int(SimFaultKind::UnplugProgrammer) << 1;
    }
    void writeFaultsEndInProgramFailure()
    {
        QFETCH(int, fault);
        QFETCH(int, count);
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.plugAndWait(Driver(1)));
        fx.selectProfile(3);
        SimFault f;
        f.kind = static_cast<SimFaultKind>(fault);
        f.count = count;
        // The fault is armed on command 0x31; with it armed, the run ends in Set SFR Failure
        // lines.
        f.command = 0x31;
        fx.sim.injectFault(f);
        fx.click("startLotPushButton");
        // The long timeout leaves room for the page's repeated write attempts.
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"), QStringLiteral("Program Failure"), 30000);
        QCOMPARE(fx.page->lotColour(), 1);
        QCOMPARE(fx.text("counterLineEdit"), QStringLiteral("0"));
        QVERIFY(fx.events().contains(QStringLiteral("08:01:02:30 Set SFR Failure!")));
        QVERIFY(!fx.events().contains(QStringLiteral("08:01:02:30 Set SFR Success!")));
        // A failed driver leaves no row, so only the header remains.
        QCOMPARE(CsvLines(fx.lotRecordPath()), QStringList{LotProgrammingHeader()});
        // Leaves no fault armed and no lot running when the fixture is destroyed.
        fx.sim.clearFaults();
        fx.click("stopLotPushButton");
    }

    void writeOnItsWayWhenTheRunIsStopped()
    {
        // Stop while the settings write is on its way, then change the current: the write that
        // succeeds is recorded from the block that was written, and the status stays stopped.
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.plugAndWait(Driver(1)));
        fx.selectProfile(1);
        // A 20 ms delay per reply keeps the write running long enough for the stop and the current
        // change to come before its result.
        fx.sim.setReplyLatency(std::chrono::milliseconds(20));
        fx.click("startLotPushButton");
        QVERIFY(WaitFor([&] { return fx.page->session()->writeRunning(); }));
        // The write's result cannot arrive before the event loop runs again.
        fx.click("stopLotPushButton");
        // The edit block changes while the old write is still running; 1050 is the model's
        // maximum.
        fx.child<QScrollBar>("currentScrollBar")->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(fx.page->editBlock().OutputCurrent[0], 1050);
        QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Batch Program Stopped"));
        // Start stays disabled until the old write has ended, so that write's result cannot land
        // in a new run.
        QVERIFY(!fx.child<QPushButton>("startLotPushButton")->isEnabled());  // the old write is not the next run's

        QVERIFY(WaitFor([&] { return !fx.page->session()->writeRunning(); }));
        // The write's verdict is shown once the lot history has kept it.
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QStringLiteral("1"), 10000);
        QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Batch Program Stopped"));
        // The status stays "Batch Program Stopped" even though the write succeeded.
        QCOMPARE(fx.page->lotColour(), 1);
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
        const QStringList lines = CsvLines(fx.lotRecordPath());
        // The single row shows 700 mA: it is recorded from the block that was written, not from
        // the edited 1050.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(
            lines[1],
            QStringLiteral("1,KV-040W-4W,4B56345700000001,1.0,1.0,700mA,Linear profile/Dim-to-min without off,8.70V,"
                           "1.20V,1.0%,Disable,-,-,2026-3-07 08:01:02"));
        // The driver's memory confirms that 700 mA was written; the settings block is read back
        // from the simulated memory.
        QCOMPARE(DriverParamBlock::fromBytes(fx.sim.driverMemory().data(), 42).OutputCurrent[0], 700);
    }

    void operatingCurrent()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        fx.type("currentLineEdit", QStringLiteral("700mA"));
        // The typed current is committed by the page after the typing, so the test polls for it.
        QTRY_COMPARE_WITH_TIMEOUT(fx.page->editBlock().OutputCurrent[0], 700, 10000);
        // Both channels take the same value, and the scroll bar mirrors the current in mA.
        QCOMPARE(fx.page->editBlock().OutputCurrent[1], 700);
        QCOMPARE(fx.child<QScrollBar>("currentScrollBar")->value(), 700);

        // A value above the maximum is refused with an error prompt, and the edit goes back to the
        // last good value, 700 mA.
        fx.type("currentLineEdit", QStringLiteral("3000mA"));
        QTRY_COMPARE_WITH_TIMEOUT(fx.prompts.lastMessage(),
                                  QStringLiteral("Current value exceeds range (Maximum: 1050 mA)"), 10000);
        QTRY_COMPARE(fx.text("currentLineEdit"), QStringLiteral("700mA"));
        QCOMPARE(fx.page->editBlock().OutputCurrent[0], 700);
        QCOMPARE(fx.prompts.entries().back().icon, MsgIcon::Error);

        // Text that is no number at all gets its own message, quoting what was typed.
        fx.type("currentLineEdit", QStringLiteral("abc"));
        QTRY_COMPARE_WITH_TIMEOUT(fx.prompts.lastMessage(), QStringLiteral("Invalid current value: \"abc\""), 10000);

        auto* bar = fx.child<QScrollBar>("currentScrollBar");
        // The page step is 10 mA: 700 becomes 710, and the edit follows the bar.
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(fx.page->editBlock().OutputCurrent[0], 710);
        QCOMPARE(fx.text("currentLineEdit"), QStringLiteral("710mA"));
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(fx.page->editBlock().OutputCurrent[1], 1050);
        // Stepping beyond the maximum stays at 1050.
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(fx.page->editBlock().OutputCurrent[0], 1050);

        // Another model clamps the current into its range.
        auto* models = fx.child<QComboBox>("modelSelectComboBox");
        // Model row 2 has power ID 5 and a range of 700 mA upwards. 1050 already lies inside that
        // range and is kept, and the minimum output default becomes 5.0 %.
        models->setCurrentIndex(2);
        Q_EMIT models->activated(2);
        QCOMPARE(fx.page->editBlock().PowerID, 5);
        QCOMPARE(fx.page->editBlock().OutputCurrent[0], 1050);
        QCOMPARE(fx.child<QLabel>("currentMinLabel")->text(), QStringLiteral("Min:700mA"));
        QCOMPARE(fx.text("minOutputLineEdit"), QStringLiteral("5.0%"));
    }

    void profileEditor()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        auto* maxEdit = fx.child<QLineEdit>("maxThresholdLineEdit");
        // Predefined profiles show their thresholds read-only, and profile 0 shows dim to off as
        // text.
        QVERIFY(maxEdit->isReadOnly());
        QVERIFY(fx.child<QLineEdit>("dimToOffLineEdit")->isVisibleTo(fx.page));
        QCOMPARE(fx.text("dimToOffLineEdit"), QStringLiteral("Enable"));

        // "-" from profile 1 switches to the user-defined profile with its starting values.
        fx.selectProfile(1);
        QCOMPARE(fx.page->editBlock().CurveSel, 1);
        QVERIFY(!fx.child<QLineEdit>("onThresholdLineEdit")->isVisibleTo(fx.page));
        // Row 5, the "-" entry, switches to the user-defined profile (CurveSel 4). It starts at
        // 8.00 V / 1.00 V with editable fields, spin buttons, range labels and a dim-to-off check
        // box.
        fx.selectProfile(5);
        QCOMPARE(fx.page->editBlock().CurveSel, 4);
        QCOMPARE(fx.page->editBlock().MaxDimmerThreshold, 800);
        QCOMPARE(fx.page->editBlock().MinDimmerThreshold, 100);
        QVERIFY(!maxEdit->isReadOnly());
        QVERIFY(fx.child<QWidget>("maxThresholdSpinButton")->isVisibleTo(fx.page));
        QCOMPARE(fx.child<QLabel>("maxThresholdRangeLabel")->text(), QStringLiteral("(8.00-8.90)"));
        QCOMPARE(fx.child<QLabel>("minOutputRangeLabel")->text(), QStringLiteral("(1.0-10.0)"));
        QVERIFY(fx.child<QCheckBox>("dimToOffCheckBox")->isVisibleTo(fx.page));
        QCOMPARE(fx.text("onThresholdLineEdit"), QStringLiteral("0.80V"));

        // A complete value commits at once, clamped; a partial one after a second.
        fx.type("maxThresholdLineEdit", QStringLiteral("9.20"));
        // 9.20 is complete, two decimals as the field shows, so it commits at once, clamped to
        // 8.90 V (890).
        QCOMPARE(maxEdit->text(), QStringLiteral("8.90V"));
        QCOMPARE(fx.page->editBlock().MaxDimmerThreshold, 890);
        // "8.5" has fewer decimals than the field's format, so it stays as typed and the block
        // keeps 890 until the delayed commit turns it into 8.50 V (850).
        fx.type("maxThresholdLineEdit", QStringLiteral("8.5"));
        QCOMPARE(maxEdit->text(), QStringLiteral("8.5"));
        QCOMPARE(fx.page->editBlock().MaxDimmerThreshold, 890);
        QTRY_COMPARE_WITH_TIMEOUT(maxEdit->text(), QStringLiteral("8.50V"), 5000);
        QCOMPARE(fx.page->editBlock().MaxDimmerThreshold, 850);
        // Text that is not a number is refused, and the field goes back to its last good value.
        fx.type("maxThresholdLineEdit", QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(maxEdit->text(), QStringLiteral("8.50V"), 5000);  // refused, last good value
        // The minimum output shows one decimal, so "12.5" is complete: it commits at once, clamped
        // to 10.0 %.
        fx.type("minOutputLineEdit", QStringLiteral("12.5"));
        QCOMPARE(fx.text("minOutputLineEdit"), QStringLiteral("10.0%"));

        // Spins step one unit within the range.
        auto* up = fx.child<QAbstractButton>("maxThresholdSpinUpToolButton");
        // One click adds one hundredth: 850 becomes 851, shown as "8.51V".
        up->click();
        QCOMPARE(fx.page->editBlock().MaxDimmerThreshold, 851);
        QCOMPARE(maxEdit->text(), QStringLiteral("8.51V"));

        // "-" while user defined changes nothing.
        fx.selectProfile(5);
        QCOMPARE(fx.page->editBlock().CurveSel, 4);
        QCOMPARE(fx.page->editBlock().MaxDimmerThreshold, 851);
        QCOMPARE(fx.child<QComboBox>("profileComboBox")->currentIndex(), 4);

        // Dim to off off: the On threshold goes, and so does the "Down" series.
        fx.child<QCheckBox>("dimToOffCheckBox")->click();
        QVERIFY(!DimToOff(fx.page->editBlock().DimField));
        QCOMPARE(fx.child<QCheckBox>("dimToOffCheckBox")->text(), QStringLiteral("Disable"));
        QVERIFY(!fx.child<QLineEdit>("onThresholdLineEdit")->isVisibleTo(fx.page));
        QCOMPARE(fx.page->curveView()->downSeries()->count(), 0);

        // Switching to profile 0 and back to 4 starts from the profile's values, not the ones edited before.
        fx.selectProfile(0);
        QCOMPARE(fx.page->curveView()->upSeries()->count(), 1000);
        QCOMPARE(fx.page->curveView()->downSeries()->count(), 81);
        // Row 4 selected directly from another profile resets the user-defined starting values:
        // 800, dim to off on and 10 tenths (1.0 %).
        fx.selectProfile(4);
        QCOMPARE(fx.page->editBlock().MaxDimmerThreshold, 800);
        QVERIFY(DimToOff(fx.page->editBlock().DimField));
        QCOMPARE(MinOutputPercent(fx.page->editBlock().DimField), 10u);

        // Profile 3: logarithmic, no "Down" points, no zero section.
        fx.selectProfile(3);
        // Profile 3's curve has 512 points and starts at 1.0, and its thresholds are read-only
        // again.
        QCOMPARE(fx.page->curveView()->upSeries()->count(), 512);
        QCOMPARE(fx.page->curveView()->downSeries()->count(), 0);
        QCOMPARE(fx.page->curveView()->upSeries()->at(0).y(), 1.0);
        QVERIFY(maxEdit->isReadOnly());
        QCOMPARE(fx.page->curveView()->chart()->title(), QStringLiteral("Dimming Curve"));
    }

    void exportAndImport()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        fx.selectProfile(2);
        // A current typed without the "mA" unit is accepted too.
        fx.type("currentLineEdit", QStringLiteral("900"));
        QTRY_COMPARE_WITH_TIMEOUT(fx.page->editBlock().OutputCurrent[0], 900, 10000);
        const QString file = m_root + QStringLiteral("/exported.json");
        // The path is queued as the answer to the page's next save-file prompt.
        fx.prompts.queueSaveFile(file);
        fx.click("exportConfigPushButton");
        QVERIFY(QFile::exists(file));
        // A copy of the block as exported, to compare with after the import.
        const DriverParamBlock exported = fx.page->editBlock();

        // Change everything, then import the file back.
        auto* models = fx.child<QComboBox>("modelSelectComboBox");
        // Model row 3 and profile 0 change every setting that the import has to restore.
        models->setCurrentIndex(3);
        Q_EMIT models->activated(3);
        fx.selectProfile(0);
        fx.prompts.queueOpenFile(file);
        fx.click("importConfigPushButton");
        // The import takes the model from the file's power ID, here row 0 with ID 1, together with
        // its labels, the profile row and the exact settings bytes.
        QCOMPARE(fx.page->editBlock().PowerID, 1);
        QCOMPARE(fx.page->editBlock().CurveSel, 2);
        QCOMPARE(SettingsBytes4w(fx.page->editBlock()), SettingsBytes4w(exported));
        QCOMPARE(models->currentIndex(), 0);
        QCOMPARE(fx.child<QLabel>("currentMaxLabel")->text(), QStringLiteral("Max:1050mA"));
        QCOMPARE(fx.text("currentLineEdit"), QStringLiteral("900mA"));
        QCOMPARE(fx.child<QComboBox>("profileComboBox")->currentIndex(), 2);

        // A file for a model the catalogue does not know leaves the settings as they are.
        DriverModel unknown;
        unknown.PowerID = 77;
        unknown.ModelName = QStringLiteral("KV-999W-4W");
        DriverParamBlock other = exported;
        other.PowerID = 77;
        other.OutputCurrent = {1234, 1234};
        const QString unknownFile = m_root + QStringLiteral("/unknown.json");
        QFile out(unknownFile);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(ConfigFile4wBytes(unknown, other));
        out.close();
        const DriverParamBlock before = fx.page->editBlock();
        fx.prompts.queueOpenFile(unknownFile);
        fx.click("importConfigPushButton");
        // The message ends in CR LF, and the edit block and the current edit keep their values.
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Driver model not found\r\n"));
        QVERIFY(fx.page->editBlock() == before);
        QCOMPARE(fx.text("currentLineEdit"), QStringLiteral("900mA"));
    }

    void importOfAThreeWireModelChangesNothing()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        DriverCatalogue threeWire;
        // The 3-wire catalogue supplies a power ID that is listed, but only for the other family.
        QVERIFY(LoadCatalogue(CatalogueFamily::ThreeWire, &threeWire, fx.prompts));
        DriverParamBlock other = fx.page->editBlock();
        other.PowerID = threeWire.front().PowerID;
        other.OutputCurrent = {1234, 1234};
        const QString file = m_root + QStringLiteral("/three-wire.json");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // A 3-wire model's power ID in a 4-wire config file is refused like an unknown one. The
        // model and the edit block stay as they were.
        out.write(ConfigFile4wBytes(threeWire.front(), other));
        out.close();
        const DriverParamBlock before = fx.page->editBlock();
        const DriverModel modelBefore = fx.page->model();
        fx.prompts.queueOpenFile(file);
        fx.click("importConfigPushButton");
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Driver model not found\r\n"));
        QVERIFY(fx.page->editBlock() == before);
        QVERIFY(fx.page->model() == modelBefore);
        QCOMPARE(fx.child<QComboBox>("modelSelectComboBox")->currentIndex(), 0);

        // An image for that model names no model and is not announced.
        fx.child<QLineEdit>("firmwareFileLineEdit")
            ->setText(WriteImage(m_root + "/three.bin", DriverImage(threeWire.front().PowerID, 0x0102)));
        // The image is shown as an unknown model, and no selection event is logged.
        QCOMPARE(fx.text("firmwareModelLineEdit"), QStringLiteral("Unknow Driver Model"));
        QVERIFY(!fx.eventsContain(QStringLiteral("ISP Firmware is Selected")));
    }

    void importToDatabaseDialog()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        KvProg_ImportDatabase dialog(fx.frame->context());
        dialog.setConfig(fx.page->model(), fx.page->editBlock());
        // A description that is only blanks counts as empty. It is refused, and no database file
        // is created.
        dialog.descriptionEdit()->setText(QStringLiteral("   "));
        dialog.okButton()->click();
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Please input config description"));
        QVERIFY(!QFile::exists(DatabasePath()));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        // The description is stored trimmed, "Warm 700", together with the current block's 8.70 V
        // threshold (870).
        dialog.descriptionEdit()->setText(QStringLiteral(" Warm 700 "));
        dialog.okButton()->click();
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Config import successfully!"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        std::vector<DatabaseEntry> entries;
        QVERIFY(ListEntries(QStringLiteral("KV-040W-4W"), &entries, fx.prompts));
        QCOMPARE(entries.size(), size_t(1));
        QCOMPARE(entries[0].Description, QStringLiteral("Warm 700"));
        QCOMPARE(entries[0].MaxDimmerThreshold, 870);

        KvProg_ImportDatabase again(fx.frame->context());
        again.setConfig(fx.page->model(), fx.page->editBlock());
        // The same description, compared after trimming, is refused in a second dialog for the
        // same model.
        again.descriptionEdit()->setText(QStringLiteral("Warm 700"));
        again.okButton()->click();
        QCOMPARE(fx.prompts.lastMessage(), QStringLiteral("Description has been used, please change another one."));
        QCOMPARE(again.result(), int(QDialog::Rejected));

        // The page's button opens the dialog modally with its configuration.
        QTimer::singleShot(0, this, [] {
            auto* d = qobject_cast<KvProg_ImportDatabase*>(QApplication::activeModalWidget());
            if (!d)
                return;
            d->descriptionEdit()->setText(QStringLiteral("From page"));
            d->okButton()->click();
        });
        fx.click("addToDatabasePushButton");
        QVERIFY(ListEntries(QStringLiteral("KV-040W-4W"), &entries, fx.prompts));
        // The page's button added a second entry for the model.
        QCOMPARE(entries.size(), size_t(2));
    }

    void pageSwitchesWhilePolling()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        fx.sim.plugDriver(Driver(1));
        // Slow replies keep the polls running across the page switches.
        fx.sim.setReplyLatency(std::chrono::milliseconds(30));
        for (int i = 0; i < 6; ++i) {
            // The waits go 120, 240, 360 ms and repeat, and odd passes show this page, so the loop
            // ends on it.
            QTest::qWait(120 * (i % 3 + 1));
            fx.frame->showPage(i % 2 ? PageId::KvProg4Wire : PageId::KvProg4wPm);
        }
        // fx.page is looked up again from the frame, since the page that is current after the
        // switches need not be the one found at the start.
        QTRY_VERIFY_WITH_TIMEOUT((fx.page = qobject_cast<KvProg_4Wire*>(fx.frame->currentPage())) != nullptr, 5000);
        // With replies fast again, the page on screen has to reach the driver.
        fx.sim.setReplyLatency(std::chrono::microseconds(200));
        QTRY_VERIFY_WITH_TIMEOUT(fx.page->driverConnected(), 20000);
    }

    void firmwareImageSelection_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("modelText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("accepted");

        // 4000 filler bytes with the 32-byte marker placed 40 bytes before the end, covering
        // offsets size-40 to size-9. Such an image is still refused.
        QByteArray tail(4000, '\x5A');
        const auto& marker = FirmwareImageMarker();
        tail.replace(tail.size() - 40, 32, QByteArray(reinterpret_cast<const char*>(marker.data()), 32));
        // Deterministic bytes with no image header; they do not depend on the run.
        QByteArray random(6000, '\0');
        for (int i = 0; i < random.size(); ++i)
            random[i] = static_cast<char>((i * 7919 + 13) >> 3);

        // 14848 bytes is accepted and 14849 refused, so 14848 is the largest size the page takes.
        QTest::newRow("largest image") << "max.bin" << DriverImage(1, 0x0102, 14848) << "KV-040W-4W"
                                       << "" << true;
        QTest::newRow("one byte too many") << "big.bin" << DriverImage(1, 0x0102, 14849) << "Size out of range"
                                           << "Size out of range" << false;
        // The extension check tells letter case apart: ".BIN" is refused with a prompt.
        QTest::newRow("extension in capitals") << "upper.BIN" << DriverImage(1, 0x0102) << "Firmware File Error"
                                               << "Please Select Right Firmware" << false;
        // An empty expected message means the row shows no prompt.
        QTest::newRow("marker in the last 40 bytes") << "tail.bin" << tail << "FirmwareFile Invalid"
                                                     << "" << false;
        QTest::newRow("no header") << "random.bin" << random << "FirmwareFile Invalid"
                                   << "" << false;
        QTest::newRow("empty file") << "empty.bin" << QByteArray() << "FirmwareFile Invalid"
                                    << "" << false;
        // An image for an unlisted model, or for a 3-wire one, is still accepted. Start Lot Update
        // is enabled and the power ID is kept, though the model field says it is unknown.
        QTest::newRow("model not in the catalogue") << "unknown.bin" << DriverImage(77, 0x0300) << "Unknow Driver Model"
                                                    << "" << true;
        // The catalogue file lists the 3-wire models too; they are no 4-wire driver's.
        QTest::newRow("model of the 3-wire family") << "three.bin" << DriverImage(1000, 0x0300) << "Unknow Driver Model"
                                                    << "" << true;
    }
    void firmwareImageSelection()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, modelText);
        QFETCH(QString, message);
        QFETCH(bool, accepted);
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        const QString path = WriteImage(m_root + QLatin1Char('/') + name, bytes);
        QVERIFY(!path.isEmpty());
        fx.prompts.queueOpenFile(path);
        // The browse button takes the queued path from the open-file prompt and puts it in the
        // file edit.
        fx.child<QAbstractButton>("firmwareBrowseToolButton")->click();
        QCOMPARE(fx.text("firmwareFileLineEdit"), path);
        QCOMPARE(fx.text("firmwareModelLineEdit"), modelText);
        QCOMPARE(fx.prompts.lastMessage(), message);
        QCOMPARE(fx.child<QPushButton>("startLotUpdatePushButton")->isEnabled(), accepted);
        // firmwarePowerId() is non-zero exactly when the image was accepted.
        QCOMPARE(fx.page->firmwarePowerId() != 0, accepted);
        if (accepted)
            QVERIFY(!fx.text("firmwareVersionLineEdit").isEmpty());
    }

    void typedFirmwarePathIsCheckedWhenTypingEnds()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        const QString path = WriteImage(m_root + "/typed.bin", DriverImage(1, 0x0102));
        auto* edit = fx.child<QLineEdit>("firmwareFileLineEdit");
        edit->setFocus();
        const int shown = fx.prompts.messages().size();
        QTest::keyClicks(edit, path);
        // Typing key by key shows no prompt; the path is only checked when Return ends the typing.
        QCOMPARE(fx.prompts.messages().size(), shown);  // no message per keystroke
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(fx.text("firmwareModelLineEdit"), QStringLiteral("KV-040W-4W"));
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 ISP Firmware is Selected"));
    }

    // Both lots keep each driver's verdict in the window's lot history, and a lot's end ends it there; a
    // history that cannot be reached at Start gives its message and no lot.
    void lotsLandInTheLotHistory()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.plugAndWait(Driver(1)));
        fx.selectProfile(1);
        fx.click("startLotPushButton");
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QStringLiteral("1"), 20000);
        QVERIFY(fx.unplugAndWait());
        fx.click("stopLotPushButton");
        HistoryNow h;
        // The comma expression re-reads the history on every retry and then checks that there is
        // one lot with a final state. lots[0] is the newest lot, as the second check below shows.
        QTRY_VERIFY_WITH_TIMEOUT((h = ReadDataRootHistory(), h.lots.size() == 1 && !h.lots[0].finalState.isEmpty()),
                                 10000);
        // A settings lot is kept in Design mode and a firmware lot in Firmware4w mode, each with
        // its own newest driver.
        QCOMPARE(h.lots[0].mode, HistoryMode::Design);
        QCOMPARE(h.lots[0].source, HistorySource::Page);
        QCOMPARE(h.lots[0].model, QStringLiteral("KV-040W-4W"));
        QCOMPARE(h.lots[0].finalState, QStringLiteral("Stopped"));
        QCOMPARE(h.lots[0].passed, 1);
        QCOMPARE(h.newestDrivers.size(), size_t(1));
        QCOMPARE(h.newestDrivers[0].uid, QStringLiteral("4B56345700000001"));
        QCOMPARE(h.newestDrivers[0].result, HistoryResult::Pass);

        fx.child<QLineEdit>("firmwareFileLineEdit")->setText(WriteImage(m_root + "/fw12.bin", DriverImage(1, 0x0102)));
        fx.click("startLotUpdatePushButton");
        QVERIFY(fx.page->firmwareLot().running());
        fx.sim.plugDriver(Driver(2));
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QStringLiteral("1"), 30000);
        QVERIFY(fx.unplugAndWait());
        fx.click("stopLotUpdatePushButton");
        QTRY_VERIFY_WITH_TIMEOUT((h = ReadDataRootHistory(), h.lots.size() == 2 && !h.lots[0].finalState.isEmpty()),
                                 10000);
        QCOMPARE(h.lots[0].mode, HistoryMode::Firmware4w);
        QCOMPARE(h.lots[0].model, QStringLiteral("KV-040W-4W"));
        QCOMPARE(h.lots[0].finalState, QStringLiteral("Stopped"));
        QCOMPARE(h.newestDrivers.size(), size_t(1));
        QCOMPARE(h.newestDrivers[0].uid, QStringLiteral("4B56345700000002"));
        QCOMPARE(h.newestDrivers[0].result, HistoryResult::Isp);
        // The ISP row keeps the version before and after the update: 1.0 and 1.2.
        QCOMPARE(h.newestDrivers[0].firmwareBefore, QStringLiteral("1.0"));
        QCOMPARE(h.newestDrivers[0].firmwareAfter, QStringLiteral("1.2"));

        // A history in a folder that is a file cannot be made.
        const QString blocker = m_root + QStringLiteral("/not-a-folder");
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A history path inside a plain file cannot be opened.
        fx.settings.setLotHistory(blocker + QStringLiteral("/lots.sqlite"));
        fx.prompts.clear();
        // A direct click, not fx.click, so the test can see the starting state while the history
        // answers: both start buttons are disabled until it has.
        fx.child<QPushButton>("startLotPushButton")->click();
        QVERIFY(fx.page->lotStarting());
        QVERIFY(!fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(!fx.child<QPushButton>("startLotUpdatePushButton")->isEnabled());
        QVERIFY(WaitFor([&] { return !fx.page->lotStarting(); }));
        // One prompt, naming the blocked path. No lot starts, so "Start Lot Programing!" is still
        // there only once, from the first lot.
        QCOMPARE(fx.prompts.messages().size(), 1);
        QVERIFY2(fx.prompts.lastMessage().contains(blocker), qPrintable(fx.prompts.lastMessage()));
        QVERIFY(!fx.page->isLotRunActive());
        QCOMPARE(fx.events().filter(QStringLiteral("Start Lot Programing!")).size(), 1);
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
    }

    void firmwareLotOfTwoDrivers()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        fx.child<QLineEdit>("firmwareFileLineEdit")->setText(WriteImage(m_root + "/fw12.bin", DriverImage(1, 0x0102)));
        QCOMPARE(fx.text("firmwareModelLineEdit"), QStringLiteral("KV-040W-4W"));
        QCOMPARE(fx.text("firmwareVersionLineEdit"), QStringLiteral("1.2"));
        // Accepting the image logs the selection as the newest event.
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 ISP Firmware is Selected"));
        fx.click("startLotUpdatePushButton");
        QVERIFY(fx.page->isLotRunActive());
        QVERIFY(!fx.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(fx.child<QPushButton>("stopLotUpdatePushButton")->isEnabled());
        QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Wait Driver Connect"));
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 KV-040W-4W Start Lot Update!"));

        for (uint8_t n = 1; n <= 2; ++n) {
            fx.sim.plugDriver(Driver(n));
            QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QString::number(n), 30000);
            QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Firmware Update Success And Next!"));
            // After a success the progress bar is back at 0.
            QCOMPARE(fx.child<QProgressBar>("firmwareProgressBar")->value(), 0);
            // Read again on the next poll: the driver now runs the image's version.
            QTRY_COMPARE_WITH_TIMEOUT(fx.text("firmwareRevisionLineEdit"), QStringLiteral("1.2"), 20000);
            QVERIFY(fx.unplugAndWait());
            QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"), QStringLiteral("Wait Driver Connect"), 20000);
        }
        QVERIFY(fx.events().contains(QStringLiteral("08:01:02:30 Start Driver Firmware Update")));
        QVERIFY(fx.events().contains(QStringLiteral("08:01:02:30 Firmware Update Success")));
        const QStringList lines =
            CsvLines(LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-040W-4W"), fx.clock.now()));
        // A header and one row per updated driver, each going from 1.0 to 1.2.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], LotIspHeader());
        QCOMPARE(lines[1], QStringLiteral("1,KV-040W-4W,4B56345700000001,1.0,1.0,1.2,2026-3-07 08:01:02"));
        QCOMPARE(lines[2], QStringLiteral("2,KV-040W-4W,4B56345700000002,1.0,1.0,1.2,2026-3-07 08:01:02"));

        // Already at the image's version: not counted.
        SimDriverSpec current = Driver(3);
        // A driver that already runs 0x0102 is told so, and it is neither counted nor recorded.
        current.firmwareVersion = 0x0102;
        fx.sim.plugDriver(current);
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"),
                                  QStringLiteral("Driver Firmware Hasbeen updated And Next!"), 20000);
        QVERIFY(fx.unplugAndWait());
        // Another model: refused.
        fx.sim.plugDriver(Driver(4, 2));
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"), QStringLiteral("Driver model mismatch!"), 20000);
        QCOMPARE(fx.text("counterLineEdit"), QStringLiteral("2"));
        QCOMPARE(CsvLines(LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-040W-4W"), fx.clock.now())).size(), 3);

        fx.click("stopLotUpdatePushButton");
        // Stopping shows its own status and logs "Stop Lot Update!" as the newest event.
        QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Batch ISP Stopped"));
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 Stop Lot Update!"));
        QVERIFY(!fx.page->isLotRunActive());
        QVERIFY(fx.child<QPushButton>("startLotPushButton")->isEnabled());
    }

    void firmwareProgressAndFailureMidTransfer()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        fx.child<QLineEdit>("firmwareFileLineEdit")
            ->setText(WriteImage(m_root + "/small.bin", DriverImage(1, 0x0105, 1001)));
        // The page reads the version from the image: 0x0105.
        QCOMPARE(fx.page->firmwareVersion(), 0x0105);
        // The spy records every progress value, so the last values of a transfer can be checked.
        QSignalSpy progress(fx.child<QProgressBar>("firmwareProgressBar"), &QProgressBar::valueChanged);
        fx.click("startLotUpdatePushButton");

        // The twelfth block gets no reply.
        SimFault fault;
        fault.kind = SimFaultKind::NoReply;
        fault.command = 0x21;
        // With skip 11, the first eleven block replies pass and the fault takes the next one.
        fault.skip = 11;
        fx.sim.injectFault(fault);
        fx.sim.plugDriver(Driver(1));
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"), QStringLiteral("Firmware Update Failure And ReLink!"),
                                  30000);
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 Firmware Update Failure"));
        QCOMPARE(fx.text("counterLineEdit"), QStringLiteral("0"));
        // After the failure no transfer is running, and the driver is not counted.
        QVERIFY(!fx.page->ispRunning());

        // Pulled out (the lot waits again) and plugged again, the driver is updated.
        QVERIFY(fx.unplugAndWait());
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"), QStringLiteral("Wait Driver Connect"), 20000);
        // Values from the failed attempt are dropped, so only the successful transfer's values
        // remain.
        progress.clear();
        fx.sim.plugDriver(Driver(1));
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QStringLiteral("1"), 30000);
        // 1,001 bytes go as 1,004: twenty blocks of 48 and one of 44; the data phase ends at 93.
        QList<int> values;
        for (const QList<QVariant>& args : std::as_const(progress))
            values.append(args.at(0).toInt());
        // The last three values are the end of the data phase (93), completion (100) and the reset
        // to 0.
        QVERIFY2(values.size() >= 3, qPrintable(QString::number(values.size())));
        QCOMPARE(values.at(values.size() - 3), 93);
        QCOMPARE(values.at(values.size() - 2), 100);
        QCOMPARE(values.last(), 0);
        // The driver's memory now holds the low byte of 0x0105.
        QCOMPARE(fx.sim.driverMemory()[10], uint8_t(0x05));  // firmware version, low byte
    }

    void lotKeepsItsDriverThroughALostPollAndTakesASwappedOne()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.plugAndWait(Driver(1)));
        fx.selectProfile(1);
        fx.click("startLotPushButton");
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QStringLiteral("1"), 20000);
        QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Program Success And Remove"));

        // One poll goes unanswered: the driver still plugged in is not taken for a new one.
        SimFault lost;
        lost.kind = SimFaultKind::NoReply;
        // One reply to command 0x30 is dropped.
        lost.command = 0x30;
        fx.sim.injectFault(lost);
        // The fault is used up once armedFaults() is back to 0; the page then sees the driver
        // again.
        QTRY_COMPARE_WITH_TIMEOUT(fx.sim.armedFaults(), size_t(0), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(fx.page->driverConnected(), 20000);
        // After more than a second the status and the single success sound show the same driver
        // was not programmed again.
        QTest::qWait(1200);
        QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Program Success And Remove"));
        QCOMPARE(fx.sounds.played, std::vector<SoundKind>{SoundKind::Success});

        // Swapped for another driver within one poll interval: a new driver, written and recorded.
        fx.sim.plugDriver(Driver(2));
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QStringLiteral("2"), 20000);
        QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Program Success And Remove"));
        const QStringList lines = CsvLines(fx.lotRecordPath());
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].startsWith(QStringLiteral("2,KV-040W-4W,4B56345700000002,")));
        // The new driver's memory holds profile 1.
        QCOMPARE(DriverParamBlock::fromBytes(fx.sim.driverMemory().data(), 42).CurveSel, 1);
        fx.click("stopLotPushButton");
    }

    void eachWriteAttemptIsLoggedAsItEnds()
    {
        // Two attempts without a reply, then success: the failure lines come while the write still runs.
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.plugAndWait(Driver(1)));
        fx.selectProfile(1);
        SimFault f;
        f.kind = SimFaultKind::NoReply;
        // The first two write replies go missing. A third attempt then gets a reply.
        f.count = 2;
        f.command = 0x31;
        fx.sim.injectFault(f);
        fx.click("startLotPushButton");
        const QString failure = QStringLiteral("08:01:02:30 Set SFR Failure!");
        // The first failure line appears while the write is still running, so each attempt is
        // logged as it ends rather than at the end.
        QVERIFY(WaitFor([&] { return fx.events().contains(failure); }));
        QVERIFY(fx.page->session()->writeRunning());
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QStringLiteral("1"), 20000);
        const QStringList events = fx.events();
        QCOMPARE(events.count(failure), 2);
        QCOMPARE(events.count(QStringLiteral("08:01:02:30 Set SFR Success!")), 1);
        // Two failures and one success in all, and the success comes after the last failure.
        QVERIFY(events.indexOf(QStringLiteral("08:01:02:30 Set SFR Success!")) > events.lastIndexOf(failure));
        fx.click("stopLotPushButton");
    }

    void unsafeConfigurationsAreRefused_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("curveSel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("exportRefused");
        QTest::newRow("current above the model's maximum")
            << 1500 << 1 << QStringLiteral("Current value exceeds range (Maximum: 1050 mA)") << false;
        QTest::newRow("current below the model's minimum")
            << 100 << 1 << QStringLiteral("Current value is below range (Minimum: 350 mA)") << false;
        // CurveSel 7 names no profile. Unlike an out-of-range current, it also stops the export.
        QTest::newRow("undefined profile") << 700 << 7 << ChooseProfileMessage() << true;
    }
    void unsafeConfigurationsAreRefused()
    {
        // Taken over from a driver: neither a lot nor the database gets it until the user mends it.
        QFETCH(int, current);
        QFETCH(int, curveSel);
        QFETCH(QString, message);
        QFETCH(bool, exportRefused);
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        DriverParamBlock settings;
        settings.CurveSel = static_cast<uint16_t>(curveSel);
        settings.MaxDimmerThreshold = 870;
        settings.MinDimmerThreshold = 120;
        settings.DimField = WithMinOutputPercent(0, 10);
        settings.DriverOnThreshold = 80;
        settings.DriverOffThreshold = 70;
        settings.OutputCurrent = {static_cast<uint16_t>(current), static_cast<uint16_t>(current)};
        SimDriverSpec params = Driver(9);
        const QByteArray bytes = SettingsBytes4w(settings);
        params.settings.assign(bytes.begin(), bytes.end());
        QVERIFY(fx.plugAndWait(params));
        // A current outside the model's range is taken over from the driver as it is.
        QCOMPARE(fx.page->editBlock().OutputCurrent[0], current);

        // Start is refused with the row's message, and the database button is refused the same way
        // before its dialog opens.
        fx.click("startLotPushButton");
        QCOMPARE(fx.prompts.lastMessage(), message);
        QVERIFY(!fx.page->isLotRunActive());
        fx.click("addToDatabasePushButton");  // refused before the dialog opens
        QCOMPARE(fx.prompts.lastMessage(), message);
        QVERIFY(!QFile::exists(DatabasePath()));
        const QString file = m_root + QStringLiteral("/unsafe.json");
        // The export is refused by one added prompt and no file. An allowed export writes the
        // queued file and adds no prompt.
        const int shown = fx.prompts.messages().size();
        if (!exportRefused)
            fx.prompts.queueSaveFile(file);
        fx.click("exportConfigPushButton");
        QCOMPARE(QFile::exists(file), !exportRefused);
        QCOMPARE(fx.prompts.messages().size(), shown + (exportRefused ? 1 : 0));

        // Mended by the user, the lot starts.
        if (curveSel > 4)
            fx.selectProfile(1);
        else
            fx.child<QScrollBar>("currentScrollBar")
                ->triggerAction(current > 1050 ? QAbstractSlider::SliderSingleStepSub
                                               : QAbstractSlider::SliderSingleStepAdd);
        fx.click("startLotPushButton");
        QVERIFY(fx.page->isLotRunActive());
        fx.click("stopLotPushButton");
    }

    void aPendingProfileEditSurvivesAnotherFieldsCommit()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        fx.selectProfile(4);
        // "1.3" has one decimal of two, so it waits for its delayed commit. "8.55" is complete and
        // commits at once without touching the pending one.
        fx.type("minThresholdLineEdit", QStringLiteral("1.3"));   // waits for its own timer
        fx.type("maxThresholdLineEdit", QStringLiteral("8.55"));  // complete: committed at once
        QCOMPARE(fx.text("maxThresholdLineEdit"), QStringLiteral("8.55V"));
        QCOMPARE(fx.text("minThresholdLineEdit"), QStringLiteral("1.3"));
        // "4" is partial for the one-decimal minimum output, so it is pending too.
        fx.type("minOutputLineEdit", QStringLiteral("4"));
        auto* up = fx.child<QAbstractButton>("maxThresholdSpinUpToolButton");
        // The spin's step commits only its own field, 855 to 856, and the typed texts stay
        // pending.
        up->click();
        QCOMPARE(fx.text("maxThresholdLineEdit"), QStringLiteral("8.56V"));
        QCOMPARE(fx.text("minOutputLineEdit"), QStringLiteral("4"));
        // Each pending field commits on its own timer: 130 and 40 tenths (4.0 %). The max
        // threshold keeps 856.
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("minThresholdLineEdit"), QStringLiteral("1.30V"), 5000);
        QCOMPARE(fx.page->editBlock().MinDimmerThreshold, 130);
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("minOutputLineEdit"), QStringLiteral("4.0%"), 5000);
        QCOMPARE(MinOutputPercent(fx.page->editBlock().DimField), 40u);
        QCOMPARE(fx.page->editBlock().MaxDimmerThreshold, 856);
    }

    void aPendingProfileEditSurvivesTheDimToOffSwitch()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        fx.selectProfile(4);
        fx.type("minThresholdLineEdit", QStringLiteral("1.3"));  // waits for its own timer
        auto* dimToOff = fx.child<QCheckBox>("dimToOffCheckBox");
        QVERIFY(dimToOff->isChecked());
        // Switching dim to off commits the switch but leaves the pending min threshold for its
        // timer; the max threshold shows the user-defined start of 8.00 V.
        dimToOff->click();
        QVERIFY(!DimToOff(fx.page->editBlock().DimField));
        QCOMPARE(fx.text("minThresholdLineEdit"), QStringLiteral("1.3"));
        QCOMPARE(fx.text("maxThresholdLineEdit"), QStringLiteral("8.00V"));
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("minThresholdLineEdit"), QStringLiteral("1.30V"), 5000);
        QCOMPARE(fx.page->editBlock().MinDimmerThreshold, 130);
    }

    void aFirmwareUpdateThatTookIsCountedThoughItsFinishReplyWasLost()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        fx.child<QLineEdit>("firmwareFileLineEdit")
            ->setText(WriteImage(m_root + "/small.bin", DriverImage(1, 0x0105, 1001)));
        fx.click("startLotUpdatePushButton");
        SimFault fault;
        fault.kind = SimFaultKind::NoReply;
        fault.command = 0x22;  // Finish: taken by the driver, its reply lost
        fx.sim.injectFault(fault);
        fx.sim.plugDriver(Driver(1));
        // The lost Finish reply is logged as a failure first.
        QTRY_VERIFY_WITH_TIMEOUT(fx.events().contains(QStringLiteral("08:01:02:30 Firmware Update Failure")), 30000);
        // Read again at the new version: the update took, counted and recorded once.
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("counterLineEdit"), QStringLiteral("1"), 20000);
        QCOMPARE(fx.text("lotStatusLineEdit"), QStringLiteral("Firmware Update Success And Next!"));
        const QString record = LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-040W-4W"), fx.clock.now());
        QStringList lines = CsvLines(record);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], QStringLiteral("1,KV-040W-4W,4B56345700000001,1.0,1.0,1.5,2026-3-07 08:01:02"));
        // Plugged back, it has been updated already.
        QVERIFY(fx.unplugAndWait());
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"), QStringLiteral("Wait Driver Connect"), 20000);
        // Plugging the same driver back gives the already-updated status, and neither the counter
        // nor the record changes.
        fx.sim.replugDriver();
        QTRY_COMPARE_WITH_TIMEOUT(fx.text("lotStatusLineEdit"),
                                  QStringLiteral("Driver Firmware Hasbeen updated And Next!"), 20000);
        QCOMPARE(fx.text("counterLineEdit"), QStringLiteral("1"));
        QCOMPARE(CsvLines(record).size(), 2);
        fx.click("stopLotUpdatePushButton");
    }

    void noPageSwitchWhileATransferOfAStoppedUpdateRuns()
    {
        // "Stop lot update" during a transfer: the transfer goes on to its end and its
        // result is recorded; until then neither the work mode nor the page changes.
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(startSlowTransfer(fx, std::chrono::milliseconds(5)));
        fx.click("stopLotUpdatePushButton");
        // The lot is no longer active, yet the transfer goes on.
        QVERIFY(!fx.page->isLotRunActive());
        CPhysicsDevView* tree = fx.frame->deviceTree();
        QTRY_VERIFY(tree->programmerItem() != nullptr);
        tree->tree()->setCurrentItem(tree->programmerItem());
        // The programmer's context menu is built, but its production-mode action is disabled while
        // the transfer runs.
        std::unique_ptr<QMenu> menu(tree->buildContextMenu(tree->programmerItem()));
        QVERIFY(menu);
        auto* production = menu->findChild<QAction*>(QStringLiteral("actionProductionMode"));
        QVERIFY(production && !production->isEnabled());
        // Switching the work mode by hand is refused too: workMode4w stays 0.
        tree->switchWorkMode(1);                 // refused as well
        // The page request is deferred. The current page stays and deferredPageId() holds the
        // request.
        fx.frame->showPage(PageId::KvProg4wPm);  // waits for the transfer
        QCOMPARE(fx.frame->currentPage(), static_cast<QWidget*>(fx.page));
        QCOMPARE(fx.frame->deferredPageId(), int(PageId::KvProg4wPm));
        QCOMPARE(fx.settings.workMode4w(), 0);

        KvProg_4Wire* page = fx.page;
        // The QPointer lets the wait end whether the page is deleted by the deferred switch or
        // just stops its transfer.
        QPointer<KvProg_4Wire> guard(page);
        QVERIFY(WaitFor([&] { return !guard || !guard->ispRunning(); }, 60000));
        QVERIFY(fx.eventsContain(QStringLiteral("Firmware Update Success")));
        // Once the transfer has ended, its success is logged and recorded, and the deferred page
        // is shown.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<KvProg4w_Pm*>(fx.frame->currentPage()) != nullptr, 5000);
        const QStringList lines =
            CsvLines(LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-040W-4W"), fx.clock.now()));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], QStringLiteral("1,KV-040W-4W,4B56345700000001,1.0,1.0,1.2,2026-3-07 08:01:02"));
        // The driver's memory holds the low byte of 0x0102.
        QCOMPARE(fx.sim.driverMemory()[10], uint8_t(0x02));
    }

    void noPageSwitchWhileAStoppedUpdatesVerdictWaitsForTheHistory()
    {
        // The transfer has ended but its row waits for the history's answer: the page
        // that carries the verdict out stays until it has, so the record keeps the row.
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(startSlowTransfer(fx, std::chrono::milliseconds(2)));
        auto* runner = fx.page->findChild<LotRunner*>();
        QVERIFY(runner && runner->history());
        // Hold the history's thread until the page switch has been asked for.
        std::atomic<bool> release{false};
        // The context object is given to the post for its reply.
        QObject context;
        runner->history()->history().post(
            &context,
            [&release](LotHistory&) {
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return true;
            },
            [](bool) {});
        fx.click("stopLotUpdatePushButton");
        QVERIFY(WaitFor([&] { return !fx.page->ispRunning(); }, 60000));
        QVERIFY(runner->historyWaiting());
        fx.frame->showPage(PageId::KvProg4wPm);
        // After 300 ms the page asked for has still not come, because the verdict waits for the
        // history.
        QTest::qWait(300);
        QCOMPARE(fx.frame->currentPage(), static_cast<QWidget*>(fx.page));
        // Releasing the history lets the row be kept; then the deferred page is shown and the
        // record has the driver's row.
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<KvProg4w_Pm*>(fx.frame->currentPage()) != nullptr, 5000);
        const QStringList lines =
            CsvLines(LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-040W-4W"), fx.clock.now()));
        QCOMPARE(lines.size(), 2);
        QVERIFY(fx.eventsContain(QStringLiteral("Firmware Update Success")));
    }

    void noPageSwitchWhileAStoppedRunsWriteIsOnItsWay()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(fx.plugAndWait(Driver(1)));
        fx.selectProfile(1);
        fx.sim.setReplyLatency(std::chrono::milliseconds(20));
        fx.click("startLotPushButton");
        QVERIFY(WaitFor([&] { return fx.page->session()->writeRunning(); }));
        fx.click("stopLotPushButton");
        // The stopped run's write still counts as page work, so the page switch is deferred until
        // the write has been recorded.
        QVERIFY(fx.frame->pageWorkRunning());
        fx.frame->showPage(PageId::KvProg4wPm);
        QCOMPARE(fx.frame->currentPage(), static_cast<QWidget*>(fx.page));
        // The write ends and is recorded on the page that started it; then the page asked for comes.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<KvProg4w_Pm*>(fx.frame->currentPage()) != nullptr, 20000);
        const QStringList lines = CsvLines(fx.lotRecordPath());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].startsWith(QStringLiteral("1,KV-040W-4W,4B56345700000001,")));
        QVERIFY(fx.eventsContain(QStringLiteral("Set SFR Success!")));
    }

    void theWindowClosesOnceATransferOnItsWayHasEnded()
    {
        // Closing the window during a stopped update's transfer would leave the driver half-flashed.
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        fx.frame->show();
        QVERIFY(startSlowTransfer(fx, std::chrono::milliseconds(5)));
        fx.click("stopLotUpdatePushButton");
        // close() returns false and the window stays visible while the transfer runs.
        QVERIFY(!fx.frame->close());
        QVERIFY(fx.frame->isVisible());
        QVERIFY(WaitFor([&] { return !fx.page->ispRunning(); }, 60000));
        // Once the transfer has ended, the window closes on its own, after the success has been
        // logged and recorded.
        QTRY_VERIFY_WITH_TIMEOUT(!fx.frame->isVisible(), 5000);
        QVERIFY(fx.eventsContain(QStringLiteral("Firmware Update Success")));
        const QStringList lines =
            CsvLines(LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-040W-4W"), fx.clock.now()));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(fx.sim.driverMemory()[10], uint8_t(0x02));
    }

    void noWorkModeMenuDuringLotRun()
    {
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        QVERIFY(!fx.page->isLotRunActive());
        fx.click("startLotPushButton");
        QVERIFY(fx.page->isLotRunActive());
        // The frame's current page answers as a LotRunQuery.
        auto* query = dynamic_cast<LotRunQuery*>(fx.frame->currentPage());
        QVERIFY(query && query->isLotRunActive());
        QTRY_VERIFY(fx.frame->deviceTree()->programmerItem() != nullptr);
        // While a lot runs, no context menu is built for the programmer. After the stop, one is
        // built again.
        QVERIFY(!fx.frame->deviceTree()->buildContextMenu(fx.frame->deviceTree()->programmerItem()));
        fx.click("stopLotPushButton");
        QVERIFY(!query->isLotRunActive());
        std::unique_ptr<QMenu> menu(fx.frame->deviceTree()->buildContextMenu(fx.frame->deviceTree()->programmerItem()));
        QVERIFY(menu);
    }

    void longTextsFitTheirFields()
    {
        // At the main window's own size the page fits without widening it, and the
        // longest status and profile texts are shown whole.
        Fixture fx(m_root);
        QVERIFY(fx.waitForPage());
        const QSize frameSize = fx.frame->size();
        fx.frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.frame));
        // Showing the window does not change its size, and its minimum size hint fits within that
        // width.
        QCOMPARE(fx.frame->size(), frameSize);
        QVERIFY2(fx.frame->minimumSizeHint().width() <= frameSize.width(),
                 qPrintable(QString::number(fx.frame->minimumSizeHint().width())));

        // Compares the text's width with the style's content rectangle for the edit, leaving a
        // 4-pixel margin.
        auto fits = [](QLineEdit* edit) {
            QStyleOptionFrame option;
            option.initFrom(edit);
            option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
            const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
            return edit->fontMetrics().horizontalAdvance(edit->text()) <= room.width() - 4;
        };
        auto* status = fx.child<QLineEdit>("lotStatusLineEdit");
        for (const QString& text :
             {QStringLiteral("Driver Firmware Hasbeen updated And Next!"),
              QStringLiteral("Firmware Update Failure And ReLink!"), QStringLiteral("Program Success And Remove")}) {
            status->setText(text);
            QVERIFY2(fits(status), qPrintable(text));
        }
        // A short status keeps the large font.
        status->setText(QStringLiteral("Wait Driver Connect"));
        // A short status keeps the same pixel size as the counter's font.
        QCOMPARE(status->font().pixelSize(), fx.child<QLineEdit>("counterLineEdit")->font().pixelSize());

        auto* function = fx.child<QLineEdit>("functionLineEdit");
        // Every profile name fits the function field.
        for (const QString& name : ProfileNames()) {
            function->setText(name);
            QVERIFY2(fits(function), qPrintable(name));
        }
        auto* profile = fx.child<QComboBox>("profileComboBox");
        for (int row = 0; row < profile->count(); ++row) {
            profile->setCurrentIndex(row);
            QStyleOptionComboBox option;
            option.initFrom(profile);
            // Each combo row is checked against the width of the combo's edit field as the style
            // lays it out.
            const QRect room =
                profile->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, profile);
            QVERIFY2(profile->fontMetrics().horizontalAdvance(profile->currentText()) <= room.width(),
                     qPrintable(profile->currentText()));
        }
        auto* firmwareModel = fx.child<QLineEdit>("firmwareModelLineEdit");
        // The model field's longest texts, the model name included, fit it whole.
        for (const QString& text : {QStringLiteral("FirmwareFile Invalid"), QStringLiteral("Unknow Driver Model"),
                                    QStringLiteral("Firmware File Error"), QStringLiteral("KV-040W-4W")}) {
            firmwareModel->setText(text);
            QVERIFY2(fits(firmwareModel), qPrintable(text));
        }
    }
};

// Creates the application object and runs every private slot as a test. The included moc file is
// needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestKvProg4Wire)
#include "tst_kvprog4wire.moc"
