// The 3-wire programmer page against the simulated desk.

#include "core/data/ConfigFile.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/link/CHidLink.h"
#include "core/prog3w/MainTabRules.h"
#include "core/sim/SimBackend.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/DALIGW_IAP.h"
#include "gui/controls/SpinButton.h"
#include "gui/prog3w/CurveChart3w.h"
#include "gui/prog3w/KvProg3w_MainPage.h"
#include "gui/prog3w/KvProg_3Wire.h"
#include "support/SampleBlocks.h"
#include "support/TestSupport.h"
#include "support/gui/PageProbe.h"
#include "support/gui/SessionFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// A 3-wire driver of `powerId` whose UID ends in n, with a build time of its own.
SimDriverSpec Driver(uint32_t n, uint16_t powerId = 1000, uint32_t buildTime = 1735689600u)
{
    // Starts from the shared sample 3-wire spec for UID n and PowerID powerId, and overrides only
    // its firmware build time, so tests can give each driver a build time they can read back from
    // the driver memory.
    SimDriverSpec setup = sample::Driver3w(n, powerId);
    setup.firmwareBuildTime = buildTime;
    return setup;
}

// Reads the simulated programmer's stored configuration as a 3-wire parameter block. When no
// programmer is attached the callback gets null and the default-constructed block is returned, so
// a before/after byte comparison still has a value on both sides.
DriverParamBlock ConfigMemory(SimBackend& sim)
{
    DriverParamBlock b;
    sim.withProgrammer([&b](SimProgrammer* p) {
        if (p)
            b = DriverParamBlock::fromBytes(p->configMemory().data(), DriverParamBlock::kSize3w);
    });
    return b;
}

}  // namespace

// Qt Test case that drives the real 3-wire page inside a SessionFixture whose simulated backend
// supplies the programmer, the drivers and injected faults. Each test function builds its own
// session on a fresh data root prepared by init.
class TestKvProg3Wire : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Per-test data root: a subfolder of m_dir named after the running test function, set by init
    // before any session is built.
    QString m_root;

    // One session with a 3-wire programmer attached and the page it opens. fx is declared before
    // page, so it is fully built when the constructor body asks it for the page.
    struct Page {
        // A given firmware is handed to the simulated attach, so the programmer reports that
        // version; firmwareUpdateOfferedForOldProgrammers uses this to get a V4 programmer.
        explicit Page(const QString& root, std::optional<uint16_t> firmware = std::nullopt)
            : fx(root, [firmware](SessionFixture& f) { f.sim.attach(SimProgrammerKind::ThreeWire, firmware); })
        {
            // Blocks in WaitFor-style polling until the frame shows a KvProg_3Wire page; the first
            // test checks the pointer, the others use it directly.
            page = fx.waitForPage<KvProg_3Wire>();
        }
        template <class T>
        T* child(const char* name) const
        {
            // The accessors below use this result without checking it, so every object name passed
            // in must exist on the page.
            return ::child<T>(page, name);
        }
        QString text(const char* name) const { return child<QLineEdit>(name)->text(); }
        void click(const char* name) { child<QPushButton>(name)->click(); }
        void type(const char* name, const QString& text)
        {
            // Clears the edit with select-all plus one Backspace, then sends real key clicks, so
            // the edit's text-change handling and commit timers run as they would for a user.
            auto* edit = child<QLineEdit>(name);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, text);
        }
        // Returns true only once the page reports a driver and shows this driver's UID, so callers
        // know the page has read this driver and not one plugged before it.
        bool plug(const SimDriverSpec& setup)
        {
            fx.sim.plugDriver(setup);
            return WaitFor([&] {
                return page->driverConnected()
                       && text("uidLineEdit") == QString::fromStdString(FormatSimUid(setup.uid));
            });
        }
        bool unplug()
        {
            fx.sim.unplugDriver();
            // Waits for the page to notice the removal at its next poll; the return value tells
            // whether that happened within WaitFor's limit.
            return WaitFor([this] { return !page->driverConnected(); });
        }
        QString lotStatus() const { return text("lotStatusLineEdit"); }
        // Start, and the lot history's answer (the lot starts in it).
        bool startLot()
        {
            click("startLotPushButton");
            // Start is asynchronous: lotStarting stays true while the lot history answers. The
            // return value says only that this answer came, not that a lot is running;
            // lotWithoutARecordIsRefused relies on that difference.
            return WaitFor([this] { return !page->mainPage()->lotStarting(); });
        }
        QString lotRecordPath() const
        {
            // Built from the shown model name and the fixture clock, so lotProgramming can open
            // the CSV that the running lot writes its rows to.
            return LotRecordPath(LotRecorder::Programming, page->config().model.ModelName, fx.clock.now());
        }

        SessionFixture fx;
        KvProg_3Wire* page = nullptr;
    };

private Q_SLOTS:
    void init()
    {
        // A root per test function keeps files that one test breaks (the catalogue, a default
        // file, blocking files) away from every other test; FreshDataRoot must succeed before any
        // Page is built.
        m_root = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        QVERIFY(FreshDataRoot(m_root));
    }
    void cleanup() { SetModuleDirectory(QString()); }

    void startsWithTheFirstModelAndFindsADriver()
    {
        Page p(m_root);
        QVERIFY(p.page);
        // The attach is found at a poll, hence WaitFor; the driver fields below still show their
        // no-driver texts.
        QVERIFY(WaitFor([&] { return p.text("programmerStatusLineEdit") == QStringLiteral("KvProg V6 Attached"); }));
        QCOMPARE(p.text("driverStatusLineEdit"), QStringLiteral("Driver Disconnect"));
        QCOMPARE(p.text("modelNameLineEdit"), QStringLiteral("Searching for driver"));
        QCOMPARE(p.text("firmwareRevisionLineEdit"), QStringLiteral("-"));
        // The catalogue in a fresh root holds three models; with no driver the first one is chosen
        // and its default current of 875 mA is shown.
        QCOMPARE(p.child<QComboBox>("modelSelectComboBox")->count(), 3);
        QCOMPARE(p.page->tabCaptions().join(QLatin1Char(' ')),
                 QStringLiteral("Main ISP OTP NTC Light SW Timer EOL CLO"));
        QCOMPARE(p.text("currentLineEdit"), QStringLiteral("875mA"));

        // A driver of another model: the page takes its model and its settings.
        SimDriverSpec setup = Driver(1, 1001);
        // Each patch writes raw bytes at an offset of the driver's block: 7 then 0 at offset 26,
        // and two little-endian words 0x04D2 = 1234 from offset 38, filling both OutputCurrent
        // words.
        setup.patches = {{26, {7, 0}}, {38, {0xD2, 0x04, 0xD2, 0x04}}};  // CurveSel 7, 1234 mA
        QVERIFY(p.plug(setup));
        QCOMPARE(p.child<QComboBox>("modelSelectComboBox")->currentText(), QStringLiteral("KV-120W-3W"));
        // The tab list shrinks to the tabs the 1001 model enables, and the page returns to the
        // Main tab.
        QCOMPARE(p.page->tabCaptions().join(QLatin1Char(' ')), QStringLiteral("Main ISP OTP Light Timer"));
        QCOMPARE(p.page->tabWidget()->currentIndex(), 0);
        QCOMPARE(p.text("currentLineEdit"), QStringLiteral("1234mA"));
        QCOMPARE(p.text("functionLineEdit"), QStringLiteral("-"));  // CurveSel above 4
        QCOMPARE(p.page->config().record.CurveSel, 7);              // shown, never changed
        // The revision text carries the model name, a version and the driver's build time; only
        // its fixed start is compared.
        QVERIFY(p.text("firmwareRevisionLineEdit").startsWith(QStringLiteral("KV-120W-3W(V:1.0) 20")));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-120W-3W(UID:0x") + p.text("uidLineEdit")
                                   + QStringLiteral(") Driver Connect!")));

        // Unplugging clears the driver fields and logs a disconnect for the UID that was shown.
        QVERIFY(p.unplug());
        QCOMPARE(p.text("modelNameLineEdit"), QStringLiteral("Searching for driver"));
        QCOMPARE(p.text("uidLineEdit"), QStringLiteral("-"));
        QVERIFY(p.fx.eventsContain(QStringLiteral(") Driver Disconnect!")));

        // A PowerID outside the catalogue is named at every poll and not shown.
        p.fx.sim.plugDriver(Driver(2, 1077));
        // The unknown PowerID is logged again at each poll, so at least two entries prove it was
        // seen on two polls and never accepted.
        QVERIFY(WaitFor([&] { return p.fx.events().filter(QStringLiteral("PowerID:1077 is not valid")).size() >= 2; }));
        QCOMPARE(p.text("modelNameLineEdit"), QStringLiteral("Searching for driver"));

        // One that takes the place of a shown driver: that driver is gone, its details go with it.
        QVERIFY(p.plug(Driver(3)));
        // Counts the disconnects so far, so the next check can prove that exactly one more is
        // logged when driver 3 is replaced.
        const qsizetype gone = p.fx.events().filter(QStringLiteral(") Driver Disconnect!")).size();
        // Plugged without an unplug: the simulated slot now holds an unknown PowerID, and the
        // shown driver 3 must be treated as gone.
        p.fx.sim.plugDriver(Driver(4, 1077));
        QVERIFY(WaitFor([&] { return !p.page->driverConnected(); }));
        QCOMPARE(p.fx.events().filter(QStringLiteral(") Driver Disconnect!")).size(), gone + 1);
        QCOMPARE(p.text("modelNameLineEdit"), QStringLiteral("Searching for driver"));
        QCOMPARE(p.text("driverStatusLineEdit"), QStringLiteral("Driver Disconnect"));
    }

    void tabsFollowTheFirstModelFromTheStart()
    {
        // The first model has no external NTC and no light sensor.
        QFile file(m_root + QStringLiteral("/Driver.kv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray catalogue = file.readAll();
        file.close();
        const QByteArray flags = "\"ExNTC_Enable\" : true,\n\t\t\t\"LightSensor_Enable\" : true,";
        // The search starts after the first model's name, so only that model's flags change; it
        // needs the exact whitespace of the shipped catalogue, otherwise indexOf gives -1 and the
        // check below fails.
        const qsizetype at = catalogue.indexOf(flags, catalogue.indexOf("\"KV-075W-3W\""));
        QVERIFY(at > 0);
        catalogue.replace(at, flags.size(), "\"ExNTC_Enable\" : false,\n\t\t\t\"LightSensor_Enable\" : false,");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(catalogue);
        file.close();
        // The page is built only after the rewrite, so it reads the changed catalogue and never
        // shows the NTC and Light tabs.
        Page p(m_root);
        QCOMPARE(p.page->tabCaptions().join(QLatin1Char(' ')), QStringLiteral("Main ISP OTP SW Timer EOL CLO"));
    }

    void importedConfigurationIsNotOverwrittenByTheDriver()
    {
        Page p(m_root);
        // Driver 1 has PowerID 1000, so KV-075W-3W is shown before the 1001 file is imported.
        QVERIFY(p.plug(Driver(1)));
        // A 1001 file with 1234 mA while 1000 is shown.
        DriverModel model1001;
        QVERIFY(FindModel(p.page->catalogue(), 1001, &model1001));
        DriverParamBlock block;
        // The 1001 defaults come from the catalogue's default file; only the current is changed,
        // with both words set to 1234.
        QVERIFY(LoadDefaultConfig(p.page->catalogue(), 1001, &block, p.fx.prompts));
        block.OutputCurrent = {1234, 1234};
        const QString file = m_root + QStringLiteral("/import.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ConfigFile3wBytes(model1001, block));
        f.close();
        // The prompt stub answers the next open-file dialog with this path, so the Import click
        // runs without any user input.
        p.fx.prompts.queueOpenFile(file);
        p.click("importPushButton");
        QCOMPARE(p.child<QComboBox>("modelSelectComboBox")->currentText(), QStringLiteral("KV-120W-3W"));
        QCOMPARE(p.text("currentLineEdit"), QStringLiteral("1234mA"));
        QCOMPARE(p.page->tabCaptions().join(QLatin1Char(' ')), QStringLiteral("Main ISP OTP Light Timer"));
        // Waits longer than a poll of the still-connected 1000 driver; the model and current must
        // stay those of the import, so a poll never replaces an imported configuration.
        QTest::qWait(1300);  // the connected driver is polled again
        QCOMPARE(p.page->config().model.PowerID, 1001);
        QCOMPARE(p.text("currentLineEdit"), QStringLiteral("1234mA"));

        // Export: the bytes of the configuration file format.
        const QString out = m_root + QStringLiteral("/export.json");
        p.fx.prompts.queueSaveFile(out);
        p.click("exportPushButton");
        QFile e(out);
        QVERIFY(e.open(QIODevice::ReadOnly));
        // Export writes exactly the bytes ConfigFile3wBytes gives for the shown model and record,
        // so a re-import would read the same configuration.
        QCOMPARE(e.readAll(), ConfigFile3wBytes(p.page->config().model, p.page->config().record));
    }

    void ntcValuesFromAFileShowWithoutChange()
    {
        // Beta 0 and R25 0 from a file: the NTC tab shows them (no NaN, nothing out of range) and stores nothing.
        Page p(m_root);
        DriverModel model;
        QVERIFY(FindModel(p.page->catalogue(), 1000, &model));
        DriverParamBlock block = p.page->config().record;
        // Beta, R25 and the derate start are all zero, the case where an NTC calculation could
        // divide by zero; bit 1 of ExFunCtrl is set as well.
        block.NTC_NTCSensorBeta = 0;
        block.NTC_NTCSensorR25 = 0;
        block.NTC_StartDerateRes = 0;
        block.ExFunCtrl |= 0x02;
        const QString file = m_root + QStringLiteral("/beta0.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ConfigFile3wBytes(model, block));
        f.close();
        p.fx.prompts.queueOpenFile(file);
        p.click("importPushButton");
        QCOMPARE(p.page->config().record.NTC_NTCSensorBeta, 0);
        const DriverParamBlock imported = p.page->config().record;
        // Making the NTC tab current makes it fill its fields from the imported record.
        p.page->tabWidget()->setCurrentWidget(p.page->tab(Tab3w::Ntc));
        // R25 0 is shown as 0.000 kΩ and no value becomes NaN; no preset sensor matches these
        // values, so the sensor list shows User Defined.
        QCOMPARE(p.text("ntcR25LineEdit"), QStringLiteral("0.000KΩ"));
        QCOMPARE(p.text("ntcStartLineEdit"), QStringLiteral("0"));
        QCOMPARE(p.child<QComboBox>("ntcSensorComboBox")->currentText(), QStringLiteral("User Defined"));
        // Reloading every tab must not write anything back: the record bytes still equal the
        // imported ones.
        p.page->LoadAllTabs();
        QCOMPARE(p.page->config().record.toBytes(), imported.toBytes());
    }

    void modelChoiceAndAFailingDefaultFile()
    {
        Page p(m_root);
        auto* combo = p.child<QComboBox>("modelSelectComboBox");
        // setCurrentIndex does not emit activated, which Qt emits only for user choices, so the
        // test emits it itself to run the page's handler.
        combo->setCurrentIndex(2);
        Q_EMIT combo->activated(2);
        // Index 2 is the 1004 model; its defaults replace the record, PowerID included, and its
        // tabs are Main, SW, EOL and CLO.
        QCOMPARE(p.page->config().model.PowerID, 1004);
        QCOMPARE(p.page->config().record.PowerID, 1004);
        QCOMPARE(p.page->tabCaptions().join(QLatin1Char(' ')), QStringLiteral("Main SW EOL CLO"));

        // The default file of 1001 is broken: the list goes back, the record stays.
        QFile broken(m_root + QStringLiteral("/Default/KV-120W-3W.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("{ not json");
        broken.close();
        const DriverParamBlock before = p.page->config().record;
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
        QCOMPARE(p.fx.prompts.lastMessage(), QStringLiteral("Failed to parse configuration file"));
        // After the parse error the list goes back to the previous model and the record bytes stay
        // untouched.
        QCOMPARE(combo->currentIndex(), 2);
        QCOMPARE(p.page->config().model.PowerID, 1004);
        QCOMPARE(p.page->config().record.toBytes(), before.toBytes());
    }

    void withoutADefaultFileNothingIsWrittenUntilAConfigurationIsLoaded()
    {
        // Removed before the page is built, so the first model has no defaults when the page loads
        // it.
        QVERIFY(QFile::remove(m_root + QStringLiteral("/Default/KV-075W-3W.json")));
        Page p(m_root);
        QVERIFY(WaitFor([&] { return p.page->programmerAttached(); }));
        QVERIFY(p.fx.prompts.messages().contains(QStringLiteral("Configuration file not found")));
        // The empty record stays as it is, PowerID 0 included; nothing writes it.
        QVERIFY(!p.page->configLoaded());
        QCOMPARE(p.page->config().record.PowerID, 0);
        QCOMPARE(p.child<QComboBox>("modelSelectComboBox")->currentText(), QStringLiteral("KV-075W-3W"));
        // Gives the page time to update its buttons; Write and Start stay off because no
        // configuration is loaded, while Read stays on.
        QTest::qWait(300);
        QVERIFY(!p.child<QPushButton>("writeConfigPushButton")->isEnabled());
        QVERIFY(!p.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(p.child<QPushButton>("readConfigPushButton")->isEnabled());
        const DriverParamBlock memory = ConfigMemory(p.fx.sim);
        // click() does nothing on a disabled button, so these clicks must leave the programmer's
        // memory and the lot state as they were.
        p.click("writeConfigPushButton");
        p.click("startLotPushButton");
        QTest::qWait(300);
        QCOMPARE(ConfigMemory(p.fx.sim).toBytes(), memory.toBytes());
        QVERIFY(!p.page->isLotRunActive());

        // A driver brings a configuration of its own: from then on it can be written.
        QVERIFY(p.plug(Driver(1)));
        QVERIFY(p.page->configLoaded());
        QCOMPARE(p.page->config().record.PowerID, 1000);
        QVERIFY(WaitFor([&] { return p.child<QPushButton>("writeConfigPushButton")->isEnabled(); }));
        QVERIFY(p.child<QPushButton>("startLotPushButton")->isEnabled());
    }

    void versionReplyOfAnEarlierAttachIsDropped()
    {
        // The link is busy from the start: the version query of the first attach waits for
        // it, and its failure (after a second) lands after the programmer was pulled out
        // and plugged back, when the page has seen the new attach.
        SessionFixture fx(m_root, [](SessionFixture& f) { f.sim.attach(SimProgrammerKind::ThreeWire); });
        CHidLink* link = fx.frame->link();
        // Holding the command link makes the first attach's version query wait for it.
        QVERIFY(link->AcquireCommand(0));
        auto* page = fx.waitForPage<KvProg_3Wire>();
        QVERIFY(page);
        QElapsedTimer sinceFirstAttach;
        sinceFirstAttach.start();
        // From here the page polls only when tick() is called, so the test decides when it sees
        // the programmer go and come back.
        page->session().setManualTicks(true);
        QVERIFY(fx.sim.replug());
        // Two connect events: the first attach and the replug.
        QVERIFY(WaitFor([&] { return fx.events().filter(QStringLiteral("KvProg-3Wire Connect!")).size() == 2; }));
        // Ticks at about 600 ms after the first attach, before the first query fails at about one
        // second.
        QTest::qWait(std::max<qint64>(0, 600 - sinceFirstAttach.elapsed()));
        page->session().tick();  // the page follows the programmer out and back in
        QVERIFY(page->programmerAttached());
        // The first query gives up; the new attach is asked once the link is free.
        QTest::qWait(std::max<qint64>(0, 1200 - sinceFirstAttach.elapsed()));
        // Released at about 1200 ms, after the first query has given up, so only the new attach's
        // query runs.
        link->ReleaseCommand();
        auto* status = page->findChild<QLineEdit*>(QStringLiteral("programmerStatusLineEdit"));
        QVERIFY(WaitFor([&] { return status->text() == QStringLiteral("KvProg V6 Attached"); }));
        // The stale query's failure must not be logged, and the frame must still show the same
        // page object.
        QVERIFY2(!fx.eventsContain(QStringLiteral("Read KvProg firmware version Failed!")),
                 qPrintable(fx.events().join(QLatin1Char('\n'))));
        QCOMPARE(fx.frame->currentPage(), page);
    }

    void configurationToAndFromTheProgrammer()
    {
        Page p(m_root);
        QVERIFY(WaitFor([&] { return p.child<QPushButton>("writeConfigPushButton")->isEnabled(); }));
        // 2000 mA is above the model's 1400 mA limit.
        p.type("currentLineEdit", QStringLiteral("2000"));  // above the model's 1400 mA
        p.click("writeConfigPushButton");                   // takes the typed value first
        QVERIFY(WaitFor([&] { return p.fx.prompts.messages().contains(QStringLiteral("Write Config Success.")); }));
        QVERIFY(p.fx.eventsContain(QStringLiteral("Write KV-075W-3W Config to Kvprog Success!")));
        const DriverParamBlock written = ConfigMemory(p.fx.sim);
        // The written value is clamped to 1400 in both current words, and the programmer holds
        // exactly the page's record.
        QCOMPARE(written.OutputCurrent[0], 1400);
        QCOMPARE(written.OutputCurrent[1], 1400);
        QCOMPARE(written.toBytes(), p.page->config().record.toBytes());

        // Replugged, another model chosen, read back: the same bytes again.
        QVERIFY(p.fx.sim.replug());
        QVERIFY(WaitFor([&] {
            return p.fx.events().filter(QStringLiteral("KvProg-3Wire Connect!")).size() == 2
                   && p.page->programmerAttached() && p.child<QPushButton>("readConfigPushButton")->isEnabled();
        }));
        // Index 2 switches to the 1004 model, so a read that restores KV-075W-3W proves the stored
        // configuration chose the model.
        auto* combo = p.child<QComboBox>("modelSelectComboBox");
        combo->setCurrentIndex(2);
        Q_EMIT combo->activated(2);
        p.fx.prompts.clear();
        p.click("readConfigPushButton");
        QVERIFY(WaitFor([&] { return !p.fx.prompts.messages().filter(QStringLiteral("Config")).isEmpty(); }));
        // Exactly one message containing Config: the read reports success once.
        QCOMPARE(p.fx.prompts.messages().filter(QStringLiteral("Config")),
                 QStringList{QStringLiteral("Read Config Success.")});
        QCOMPARE(p.page->config().record.toBytes(), written.toBytes());
        QCOMPARE(combo->currentText(), QStringLiteral("KV-075W-3W"));

        // Five writes refused: five attempts (a sixth would succeed), then the failure is told.
        p.fx.sim.injectFault(SimFault{SimFaultKind::StatusZero, 5, 0, 1.0, 0x33});
        p.fx.prompts.clear();
        p.click("writeConfigPushButton");
        QVERIFY(WaitFor([&] { return !p.fx.prompts.messages().isEmpty(); }));
        QCOMPARE(p.fx.prompts.lastMessage(), QStringLiteral("Write Config Failed."));
        QVERIFY(p.fx.eventsContain(QStringLiteral("Write KV-075W-3W Config to Kvprog Failed!")));
        QCOMPARE(p.fx.sim.armedFaults(), 0u);

        // A stored PowerID outside the catalogue: "No Valid Config." and nothing changes.
        std::array<uint8_t, 120> foreign{};
        // Little-endian PowerID 0x0435 = 1077, which is not in the catalogue; the remaining bytes
        // stay zero.
        foreign[0] = 0x35;  // 1077
        foreign[1] = 0x04;
        p.fx.sim.withProgrammer([&](SimProgrammer* prog) { prog->setConfigMemory(foreign, true); });
        const DriverParamBlock shown = p.page->config().record;
        p.fx.prompts.clear();
        p.click("readConfigPushButton");
        QVERIFY(WaitFor([&] { return !p.fx.prompts.messages().isEmpty(); }));
        QCOMPARE(p.fx.prompts.lastMessage(), QStringLiteral("No Valid Config."));
        // The read is refused, and the shown record bytes stay those read before.
        QCOMPARE(p.page->config().record.toBytes(), shown.toBytes());
    }

    void mainTabEntries()
    {
        Page p(m_root);
        auto* profile = p.child<QComboBox>("profileComboBox");
        // Profiles 0..3 show their presets; the curve follows the record's own values.
        QCOMPARE(p.text("maxThresholdLineEdit"), QStringLiteral("8.70V"));
        QCOMPARE(p.page->config().record.MaxDimmerThreshold, 890);
        QVERIFY(p.child<QLineEdit>("maxThresholdLineEdit")->isReadOnly());

        // Profile 4 makes the field editable and shows the record's own 890.
        profile->setCurrentIndex(4);
        Q_EMIT profile->activated(4);
        QCOMPARE(p.page->config().record.CurveSel, 4);
        QVERIFY(!p.child<QLineEdit>("maxThresholdLineEdit")->isReadOnly());
        QCOMPARE(p.text("maxThresholdLineEdit"), QStringLiteral("8.90V"));
        QCOMPARE(p.child<QLabel>("minOutputRangeLabel")->text(), QStringLiteral("(1.0-10.0)"));

        // "8.7" waits for its timer; "9.50" is complete and taken at once, clamped.
        p.type("maxThresholdLineEdit", QStringLiteral("8.7"));
        QCOMPARE(p.page->config().record.MaxDimmerThreshold, 890);
        QCOMPARE(p.text("maxThresholdLineEdit"), QStringLiteral("8.7"));
        auto* timer = p.page->findChild<QTimer*>(QStringLiteral("maxThresholdTimer"));
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        // When the timer fires, 8.7 becomes 870 and the edit is rewritten as 8.70V.
        QTRY_COMPARE_WITH_TIMEOUT(p.text("maxThresholdLineEdit"), QStringLiteral("8.70V"), 5000);
        QCOMPARE(p.page->config().record.MaxDimmerThreshold, 870);
        // 9.50 is complete and taken at once; 950 is above the limit and clamped to 890, shown as
        // 8.90V.
        p.type("maxThresholdLineEdit", QStringLiteral("9.50"));
        QCOMPARE(p.page->config().record.MaxDimmerThreshold, 890);
        QCOMPARE(p.text("maxThresholdLineEdit"), QStringLiteral("8.90V"));
        // 0.5 % is below the model's minimum of 1.0 %, which is stored as 10; the later case types
        // 5 and gets 50.
        p.type("minOutputLineEdit", QStringLiteral("0.5"));  // below the model's limit: the limit
        QCOMPARE(MinOutputPercent(p.page->config().record.DimField), 10u);
        // One step up on the spin gives 101.
        p.child<SpinButton>("minThresholdSpinButton")->upButton()->click();
        QCOMPARE(p.page->config().record.MinDimmerThreshold, 101);

        // Current: typed above the model's maximum, taken after its timer with both words equal.
        p.type("currentLineEdit", QStringLiteral("2000"));
        QCOMPARE(p.page->findChild<QTimer*>(QStringLiteral("currentTimer"))->interval(), 1500);
        QTRY_COMPARE_WITH_TIMEOUT(p.text("currentLineEdit"), QStringLiteral("1400mA"), 5000);
        QCOMPARE(p.page->config().record.OutputCurrent[1], 1400);

        // The log dim-to-off profile moves the minimum threshold by its rule.
        DriverParamBlock expected = p.page->config().record;
        expected.CurveSel = 2;
        DrawDimmingCurve3w(expected);
        profile->setCurrentIndex(2);
        Q_EMIT profile->activated(2);
        QCOMPARE(p.page->config().record.MinDimmerThreshold, expected.MinDimmerThreshold);
        QVERIFY(p.page->config().record.MinDimmerThreshold > 150);
        QCOMPARE(p.page->mainPage()->chart()->chart()->title(), QStringLiteral("log profile/Dim-to-Off"));
        // The chart is retitled for the profile, and its Up series holds 512 points.
        QCOMPARE(p.page->mainPage()->chart()->series(QStringLiteral("Up"))->count(), 512);

        // Soft start is bit 5.
        p.child<QCheckBox>("softStartCheckBox")->click();
        QCOMPARE(p.page->config().record.ExFunCtrl & 0x20, 0x20);
        QCOMPARE(p.child<QCheckBox>("softStartCheckBox")->text(), QStringLiteral("Enable"));
    }

    // A value taken (typed in full, by its timer, by a spin) rewrites its own edit only: a value
    // typed meanwhile in another edit, still waiting for its timer, stays as typed and is taken.
    void mainTabTakesOneFieldAtATime()
    {
        Page p(m_root);
        auto* profile = p.child<QComboBox>("profileComboBox");
        profile->setCurrentIndex(4);
        Q_EMIT profile->activated(4);
        QCOMPARE(p.page->config().record.MaxDimmerThreshold, 890);
        // A reference, so each case's checks read the live record after every edit.
        const DriverParamBlock& r = p.page->config().record;
        auto* minOutputTimer = p.page->findChild<QTimer*>(QStringLiteral("minOutputTimer"));
        QVERIFY(minOutputTimer);
        // start(0) in the third case changes the timer's interval; the guard puts back the page's
        // own commit interval when the test ends.
        const auto restore = qScopeGuard([&] { minOutputTimer->setInterval(KvProg3w_MainPage::kProfileCommitMs); });
        // Read once; the fourth case flips the switch a single time, so any difference from this
        // value means the flip was taken.
        const bool dimToOffBefore = DimToOff(r.DimField);

        // Each case types a maximum that waits for its timer, then commits another field in its
        // own way, and checks that the waiting text survives that commit.
        struct Case {
            const char* name;
            QString typed;  // into the maximum threshold, waiting for its timer
            int taken;      // the maximum threshold once its timer has fired
            std::function<void()> takeAnother;
            std::function<bool()> anotherTaken;
        };
        const Case cases[] = {
            {"another value typed in full", QStringLiteral("8.7"), 870,
             [&] { p.type("minThresholdLineEdit", QStringLiteral("1.20")); },
             [&] { return r.MinDimmerThreshold == 120; }},
            {"another field's spin", QStringLiteral("8.5"), 850,
             [&] { p.child<SpinButton>("minThresholdSpinButton")->upButton()->click(); },
             [&] { return r.MinDimmerThreshold == 121; }},
            {"another field's timer", QStringLiteral("8.3"), 830,
             [&] {
                 p.type("minOutputLineEdit", QStringLiteral("5"));
                 // Firing at once makes the minimum-output commit happen while the maximum
                 // threshold's timer still runs.
                 minOutputTimer->start(0);  // fires now, while the maximum still waits
             },
             [&] { return MinOutputPercent(r.DimField) == 50u; }},
            {"the dim-to-off switch", QStringLiteral("8.1"), 810,
             [&] { p.child<QCheckBox>("dimToOffCheckBox")->click(); },
             [&] { return DimToOff(r.DimField) != dimToOffBefore; }},
        };
        // Per case: the other field must be taken, the maximum edit must still hold the raw typed
        // text, and the maximum must later be taken by its timer and shown formatted, for example
        // 870 as 8.70V.
        for (const Case& c : cases) {
            p.type("maxThresholdLineEdit", c.typed);
            c.takeAnother();
            QVERIFY2(WaitFor(c.anotherTaken), c.name);
            QVERIFY2(p.text("maxThresholdLineEdit") == c.typed, c.name);
            QVERIFY2(WaitFor([&] { return r.MaxDimmerThreshold == c.taken; }), c.name);
            QCOMPARE(p.text("maxThresholdLineEdit"), FormatVolts(static_cast<unsigned>(c.taken)));
        }
    }

    // A lot whose record cannot be made (a file where the model's folder goes) is refused at Start
    // with the recorder's message: no driver is programmed without a row.
    void lotWithoutARecordIsRefused()
    {
        // A plain file named after the model sits where the recorder wants to create the model's
        // log folder.
        const QString blocker = m_root + QStringLiteral("/KV-075W-3W");
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Removes the file when the test ends, even if a check fails first.
        auto removeBlocker = qScopeGuard([&blocker] { QFile::remove(blocker); });
        Page p(m_root);
        QVERIFY(WaitFor([&] { return p.child<QPushButton>("startLotPushButton")->isEnabled(); }));
        // startLot returns true because the start finished; the refusal is seen in the recorder's
        // message and in the lot staying Idle.
        QVERIFY(p.startLot());
        QCOMPARE(p.fx.prompts.lastMessage(), QStringLiteral("Failed to create log directory"));
        QCOMPARE(p.page->lotMode(), LotMode::Idle);
        QVERIFY(!p.fx.eventsContain(QStringLiteral("KV-075W-3W Start Lot Programing!")));
        QVERIFY(p.child<QPushButton>("startLotPushButton")->isEnabled());
    }

    // Each driver's verdict is kept in the window's lot history and the lot's end ends it there; a
    // history that cannot be reached at Start gives its message and no lot.
    void lotProgrammingLandsInTheLotHistory()
    {
        Page p(m_root);
        QVERIFY(WaitFor([&] { return p.child<QPushButton>("startLotPushButton")->isEnabled(); }));
        QVERIFY(p.startLot());
        p.fx.sim.plugDriver(Driver(1));
        // One driver programmed and counted.
        QTRY_COMPARE_WITH_TIMEOUT(p.text("counterLineEdit"), QStringLiteral("1"), 10000);
        p.click("stopLotPushButton");
        QCOMPARE(p.page->lotMode(), LotMode::Idle);
        HistoryNow h;
        // The comma expression rereads the history on each retry and then tests it; the lot's
        // final state is written only after Stop.
        QTRY_VERIFY_WITH_TIMEOUT((h = ReadDataRootHistory(), h.lots.size() == 1 && !h.lots[0].finalState.isEmpty()),
                                 10000);
        QCOMPARE(h.lots[0].mode, HistoryMode::ThreeWire);
        QCOMPARE(h.lots[0].source, HistorySource::Page);
        QCOMPARE(h.lots[0].model, QStringLiteral("KV-075W-3W"));
        QCOMPARE(h.lots[0].finalState, QStringLiteral("Stopped"));
        QCOMPARE(h.lots[0].passed, 1);
        QCOMPARE(h.newestDrivers.size(), size_t(1));
        // The history keeps the programmed driver's UID and its Pass result.
        QCOMPARE(h.newestDrivers[0].uid, QStringLiteral("4B56335700000001"));
        QCOMPARE(h.newestDrivers[0].result, HistoryResult::Pass);

        // A history in a folder that is a file cannot be made.
        const QString blocker = m_root + QStringLiteral("/not-a-folder");
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The history path now lies under a file, so the history cannot be reached at the next
        // Start.
        p.fx.settings.setLotHistory(blocker + QStringLiteral("/lots.sqlite"));
        p.fx.prompts.clear();
        p.click("startLotPushButton");
        // Right after the click the start is pending and Start is disabled, so a second click
        // cannot start another lot.
        QVERIFY(p.page->mainPage()->lotStarting());
        QVERIFY(!p.child<QPushButton>("startLotPushButton")->isEnabled());
        QVERIFY(WaitFor([&] { return !p.page->mainPage()->lotStarting(); }));
        // A single message that names the blocking path; the lot stays Idle and not running.
        QCOMPARE(p.fx.prompts.messages().size(), 1);
        QVERIFY2(p.fx.prompts.lastMessage().contains(blocker), qPrintable(p.fx.prompts.lastMessage()));
        QCOMPARE(p.page->lotMode(), LotMode::Idle);
        QVERIFY(!p.page->mainPage()->lot().running());
        // Only the first lot's start is logged.
        QCOMPARE(p.fx.events().filter(QStringLiteral("Start Lot Programing!")).size(), 1);
        QVERIFY(p.child<QPushButton>("startLotPushButton")->isEnabled());
    }

    void lotProgramming()
    {
        Page p(m_root);
        QVERIFY(WaitFor([&] { return p.child<QPushButton>("startLotPushButton")->isEnabled(); }));
        QVERIFY(p.startLot());
        QCOMPARE(p.page->lotMode(), LotMode::LotProgramming);
        QCOMPARE(p.lotStatus(), QStringLiteral("Wait Driver Connect"));
        QCOMPARE(p.text("counterLineEdit"), QStringLiteral("0"));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W Start Lot Programing!")));
        // A running lot locks the model choice and manual writes.
        QVERIFY(!p.child<QComboBox>("modelSelectComboBox")->isEnabled());
        QVERIFY(!p.child<QPushButton>("writeConfigPushButton")->isEnabled());

        // Two drivers, each keeping its own firmware build time.
        const SimDriverSpec first = Driver(1, 1000, 1700000000u);
        const SimDriverSpec second = Driver(2, 1000, 1710000000u);
        p.fx.sim.plugDriver(first);
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Program Success And Remove"), 10000);
        const DriverParamBlock one = DriverParamBlock::fromBytes(
            QByteArray(reinterpret_cast<const char*>(p.fx.sim.driverMemory().data()), DriverParamBlock::kSize3w));
        QCOMPARE(one.FirmwareBuildTime, 1700000000u);
        // The driver holds the page's configuration as DriverHoldsConfig3w judges it.
        QVERIFY(DriverHoldsConfig3w(p.page->config().record, one));
        p.fx.sim.unplugDriver();
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Wait Driver Connect"), 10000);
        p.fx.sim.plugDriver(second);
        QTRY_COMPARE_WITH_TIMEOUT(p.text("counterLineEdit"), QStringLiteral("2"), 10000);
        const std::vector<uint8_t> two = p.fx.sim.driverMemory();
        QCOMPARE(
            DriverParamBlock::fromBytes(QByteArray(reinterpret_cast<const char*>(two.data()), 120)).FirmwareBuildTime,
            1710000000u);
        // Two successes: two success sounds, two log lines and a CSV with its header and two rows.
        QCOMPARE(std::count(p.fx.sounds.played.begin(), p.fx.sounds.played.end(), SoundKind::Success), 2);
        QCOMPARE(p.fx.events().filter(QStringLiteral(" Program Success!")).size(), 2);
        const QStringList csv = CsvLines(p.lotRecordPath());
        QCOMPARE(csv.size(), 3);
        QCOMPARE(csv[0], LotProgrammingHeader());
        QVERIFY(csv[1].startsWith(QStringLiteral("1,KV-075W-3W,4B56335700000001,")));
        QVERIFY(csv[2].startsWith(QStringLiteral("2,KV-075W-3W,4B56335700000002,")));

        // The same driver again: it already holds the configuration.
        p.fx.sim.unplugDriver();
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Wait Driver Connect"), 10000);
        // replugDriver brings back the last driver, which already holds the configuration, so
        // nothing is written and its memory equals the bytes read after its first programming.
        QVERIFY(p.fx.sim.replugDriver());
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Duplicate configuration"), 10000);
        QCOMPARE(p.fx.sim.driverMemory(), two);

        // A driver of another model.
        p.fx.sim.plugDriver(Driver(3, 1001));
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Driver model mismatch"), 10000);

        // A PowerID outside the catalogue is no driver to the lot: it is logged at each
        // poll, the lot waits for a driver, and nothing is written or sounded.
        const auto errorSounds = std::count(p.fx.sounds.played.begin(), p.fx.sounds.played.end(), SoundKind::Error);
        p.fx.sim.plugDriver(Driver(5, 1077));
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Wait Driver Connect"), 10000);
        // At least two log entries mean two polls rejected it while the lot kept waiting.
        QVERIFY(WaitFor([&] { return p.fx.events().filter(QStringLiteral("PowerID:1077 is not valid")).size() >= 2; }));
        QCOMPARE(p.lotStatus(), QStringLiteral("Wait Driver Connect"));
        QCOMPARE(std::count(p.fx.sounds.played.begin(), p.fx.sounds.played.end(), SoundKind::Error), errorSounds);
        QCOMPARE(p.text("counterLineEdit"), QStringLiteral("2"));

        // Every write refused: the failure stays until the driver goes, and no row is written.
        p.fx.sim.injectFault(SimFault{SimFaultKind::ZeroAccepted, 0, 0, 1.0, 0x31});
        p.fx.sim.plugDriver(Driver(4));
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Program Failure!"), 10000);
        // Waits past a poll: the failure status holds while the failed driver stays plugged.
        QTest::qWait(1200);
        QCOMPARE(p.lotStatus(), QStringLiteral("Program Failure!"));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W(UID:0x4B56335700000004) Program Failure!\r\n")));
        // Still the header and two rows, and the counter stays 2.
        QCOMPARE(CsvLines(p.lotRecordPath()).size(), 3);
        QCOMPARE(p.text("counterLineEdit"), QStringLiteral("2"));
        // Cleared so the fault cannot touch anything after the programmer is removed.
        p.fx.sim.clearFaults();

        // The programmer goes: the run ends.
        p.fx.sim.remove();
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Program Stop!"), 10000);
        QCOMPARE(p.page->lotMode(), LotMode::Idle);
    }

    // The tour of the tabs (res/scenarios/3wire-tabs.txt) edits one field on each and
    // writes the configuration: the programmer holds exactly those edits.
    void tabsScenarioWritesEachTabsField()
    {
        // No attach callback here; the shipped scenario runs the session.
        SessionFixture fx(m_root);
        QTemporaryDir out;
        QString error;
        const std::unique_ptr<ScenarioRunner> runner =
            ShippedScenario(fx, QStringLiteral("3wire-tabs.txt"), out.path(), nullptr, &error);
        QVERIFY2(runner, qPrintable(error));
        std::optional<DriverParamBlock> before;
        // The record as the page took it from the driver, before the first edit.
        connect(runner.get(), &ScenarioRunner::stepStarted, this, [&](int, const QString& source) {
            if (!before && source.startsWith(QStringLiteral("type currentLineEdit")))
                if (auto* page = qobject_cast<KvProg_3Wire*>(fx.frame->currentPage()))
                    before = page->config().record;
        });
        fx.frame->show();
        runner->start();
        // The whole tour may take up to two minutes.
        QTRY_VERIFY_WITH_TIMEOUT(runner->isFinished(), 120000);
        QVERIFY2(runner->exitCode() == 0, qPrintable(runner->message()));
        QVERIFY(before);
        QVERIFY(fx.prompts.messages().contains(QStringLiteral("Write Config Success.")));

        // The expected block is the captured record plus one edit per tab.
        DriverParamBlock expected = *before;
        expected.OutputCurrent = {1000, 1000};
        // 0xDE sets bits 1, 2, 3, 4, 6 and 7 and leaves bit 0 and bit 5 as they were.
        expected.ExFunCtrl |= 0xDE;  // NTC, light, switch, timer, EOL and CLO on; OTP was on
        expected.OTP_Reductionlevel = 40;
        expected.NTC_Reductionlevel = 30;
        expected.LS_ShutdownLevel = 5550;
        expected.SW_SegxLevel[0] = 9000;
        expected.TimerDim_AverageOnTimeEnable = 1;
        expected.TimerDim_AverageOnTime = 100;
        expected.TimerDim_DimMode = 1;
        expected.TimerDim_SegHoldTime[0] = 300;
        expected.CLO_Startintensity = 90;
        QFile config(out.filePath(QStringLiteral("scenario-out/3wire-config.bin")));
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QByteArray held = config.readAll();
        QCOMPARE(held.size(), 120);
        // Bytes 38 to 115: the current words and everything the tabs edit; the first 38 bytes and
        // the last four are not compared.
        QCOMPARE(held.mid(38, 78), expected.toByteArray().mid(38, 78));  // current, then bytes 42-115
        // One screenshot per tab, ISP included.
        for (const char* tab : {"main", "otp", "ntc", "light", "sw", "timer", "eol", "clo", "isp"})
            QVERIFY(
                QFile::exists(out.filePath(QStringLiteral("scenario-out/3wire-%1.png").arg(QString::fromLatin1(tab)))));
    }

    void firmwareUpdateOfferedForOldProgrammers()
    {
        // Firmware 4: the dialog opens with its text; its built-in update makes it 5.
        QString info;
        bool started = false;
        // Polls every 20 ms from whichever event loop is running, so it reaches the modal dialog
        // while Page construction is still waiting.
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<DALIGW_IAP*>(QApplication::activeModalWidget());
            // started makes sure the update is started only once, even if the dialog is still open
            // at the next tick.
            if (!dialog || started)
                return;
            info = dialog->infoBox()->toPlainText();
            started = dialog->startIsp();
        });
        watcher.start(20);
        // Attached as firmware 4, which makes the page offer the update.
        Page p(m_root, uint16_t(4));
        QVERIFY(WaitFor([&] { return started && QApplication::activeModalWidget() == nullptr; }, 60000));
        QVERIFY2(info.startsWith(QStringLiteral("KvProg-3Wire firmware version is V4.")), qPrintable(info));
        QVERIFY(
            info.contains(QStringLiteral("For better user experience, please update to the latest firmware "
                                         "version.")));
        QVERIFY(info.endsWith(QStringLiteral("Click OK to start firmware update.")));
        // Reset, so any dialog opened for the later attaches would be recorded in info.
        started = false;
        info.clear();
        uint16_t fw = 0;
        p.fx.sim.withProgrammer([&fw](SimProgrammer* prog) { fw = prog->firmware(); });
        // The built-in update leaves the simulated programmer at firmware 5.
        QCOMPARE(fw, 5);
        QVERIFY(p.fx.sim.replug());
        const bool v5 = WaitFor([&] {
            // Refetched on each check, so p.page is whatever page the frame shows after the
            // replug.
            p.page = qobject_cast<KvProg_3Wire*>(p.fx.frame->currentPage());
            return p.page && p.page->programmerAttached()
                   && p.text("programmerStatusLineEdit") == QStringLiteral("KvProg V5 Attached");
        });

        QVERIFY(v5);
        QTest::qWait(300);
        // No dialog for V5 within 300 ms.
        QVERIFY(info.isEmpty());  // no dialog for V5

        // A version query without a valid reply offers nothing and shows no "V0".
        p.fx.sim.injectFault(SimFault{SimFaultKind::NoReply, 1, 0, 1.0, 0x01});
        p.fx.sim.withProgrammer([](SimProgrammer* prog) { prog->setFirmware(3); });
        QVERIFY(p.fx.sim.replug());
        QVERIFY(WaitFor([&] { return p.fx.eventsContain(QStringLiteral("Read KvProg firmware version Failed!")); }));
        p.page = qobject_cast<KvProg_3Wire*>(p.fx.frame->currentPage());
        QVERIFY(p.page);
        // Without a valid reply the status shows no version at all, not V0, and no update is
        // offered although the firmware is old.
        QCOMPARE(p.text("programmerStatusLineEdit"), QStringLiteral("KvProg Attached"));
        QTest::qWait(300);
        QVERIFY(info.isEmpty());
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot as a test, with
// init and cleanup around each one.
QTEST_MAIN(TestKvProg3Wire)
#include "tst_kvprog3wire.moc"
