// The seven function tabs of the 3-wire page on their own: each edits a
// working configuration through its controls, as the page hands it over.

#include "core/data/ConfigFile.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/ModuleDirectory.h"
#include "gui/controls/SpinButton.h"
#include "gui/prog3w/CurveChart3w.h"
#include "gui/prog3w/KvProg3w_CLO.h"
#include "gui/prog3w/KvProg3w_EOL.h"
#include "gui/prog3w/KvProg3w_LightSensor.h"
#include "gui/prog3w/KvProg3w_NTC.h"
#include "gui/prog3w/KvProg3w_OTP.h"
#include "gui/prog3w/KvProg3w_SW.h"
#include "gui/prog3w/KvProg3w_Timer.h"
#include "support/RecordingPrompts.h"
#include "support/TestSupport.h"
#include "support/gui/PageProbe.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>
#include <QtTest>

#include <memory>

// Qt Test driver for the seven 3-wire tabs: each slot builds the tabs it needs on one shared
// working configuration, drives their controls, and checks both the text shown and the raw values
// stored in the record.
class TestKvProg3wTabs : public QObject {
    Q_OBJECT

    DriverCatalogue m_catalogue;
    // Every tab edits this through context(); init() reloads it before each slot, so a slot never
    // sees another slot's writes, but tabs made within one slot do see each other's.
    WorkingConfig m_config;
    // Tabs read this through a pointer, so a slot changes it and then calls UpdateEnables to make
    // a tab react.
    LotMode m_lotMode = LotMode::Idle;
    RecordingPrompts m_prompts;

    // Hands out pointers to the members: the tab edits m_config in place, and the asserts on
    // record() read what the tab stored.
    Tab3wContext context() { return {&m_config, &m_lotMode, &m_catalogue}; }
    DriverParamBlock& record() { return m_config.record; }

    // Loads the record into the controls, settles the enabled states, then shows the tab at a
    // fixed size.
    template <class Tab>
    std::unique_ptr<Tab> make()
    {
        auto tab = std::make_unique<Tab>(context());
        tab->resize(900, 420);
        tab->LoadFromRecord();
        tab->UpdateEnables();
        tab->show();
        return tab;
    }
    // Takes the full object name, unlike type and spin, which take only the stem.
    static QString text(QWidget* tab, const QString& name) { return child<QLineEdit>(tab, name)->text(); }
    // Types into an edit as a person would; the value is taken when the tab's edit timer fires.
    static void type(KvProg3wTab* tab, const QString& name, const QString& text)
    {
        auto* edit = child<QLineEdit>(tab, name + QStringLiteral("LineEdit"));
        // Select-all plus Backspace empties the edit, so the typed text replaces the old value
        // instead of extending it.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        // Typing only arms the tab's timer; checking that it runs shows the keystrokes took that
        // path, and commitPendingEdits then applies the value without waiting.
        QVERIFY(child<QTimer>(tab, name + QStringLiteral("Timer"))->isActive());
        tab->commitPendingEdits();
    }
    // Each arrow is reached by a name derived from its field, as a scenario reaches it.
    static void spin(QWidget* tab, const QString& name, bool down)
    {
        // For example, "otpStart" with down false looks for "otpStartSpinUpToolButton".
        auto* arrow = child<QAbstractButton>(
            tab, name + (down ? QStringLiteral("SpinDownToolButton") : QStringLiteral("SpinUpToolButton")));
        QVERIFY(arrow);
        arrow->click();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The catalogue and default configurations are read from the data under the source tree;
        // cleanupTestCase clears the directory again.
        SetModuleDirectory(SourceDir() + QStringLiteral("/res/data"));
        QVERIFY(LoadCatalogue(CatalogueFamily::ThreeWire, &m_catalogue, m_prompts));
    }
    void init()
    {
        m_lotMode = LotMode::Idle;
        // Every slot starts from model 1000 with no lot running.
        QVERIFY(FindModel(m_catalogue, 1000, &m_config.model));
        // Blanks the block so the defaults load onto an empty record rather than onto the previous
        // slot's values.
        m_config.record = DriverParamBlock{};
        QVERIFY(LoadDefaultConfig(m_catalogue, 1000, &m_config.record, m_prompts));
    }
    void cleanupTestCase() { SetModuleDirectory(QString()); }

    void spinArrowsHaveNamesOfTheirOwn()
    {
        std::vector<std::unique_ptr<QWidget>> tabs;
        tabs.push_back(make<KvProg3w_OTP>());
        tabs.push_back(make<KvProg3w_NTC>());
        tabs.push_back(make<KvProg3w_LightSensor>());
        tabs.push_back(make<KvProg3w_SW>());
        tabs.push_back(make<KvProg3w_Timer>());
        tabs.push_back(make<KvProg3w_CLO>());
        QSet<QString> names;
        int arrows = 0;
        for (const auto& tab : tabs) {
            for (SpinButton* s : tab->findChildren<SpinButton*>()) {
                // Chopping "Button" turns, say, "otpStartSpinButton" into "otpStartSpin", to which
                // each arrow adds "UpToolButton" or "DownToolButton".
                QString stem = s->objectName();
                QVERIFY2(stem.endsWith(QStringLiteral("SpinButton")), qPrintable(stem));
                stem.chop(int(qstrlen("Button")));
                QCOMPARE(s->upButton()->objectName(), stem + QStringLiteral("UpToolButton"));
                QCOMPARE(s->downButton()->objectName(), stem + QStringLiteral("DownToolButton"));
                names << s->upButton()->objectName() << s->downButton()->objectName();
                arrows += 2;
            }
        }
        // No two arrows share a name, so none hides another from a scenario.
        QCOMPARE(names.size(), arrows);
        // Keeps the check from passing vacuously when no SpinButton is found at all.
        QVERIFY(arrows > 0);
    }

    void otpTab()
    {
        auto tab = make<KvProg3w_OTP>();
        // As loaded, OTP is enabled and derates from 90 to 110 at level 50, and the chart labels
        // follow the two edits.
        QVERIFY(child<QCheckBox>(tab.get(), QStringLiteral("otpEnableCheckBox"))->isChecked());
        QCOMPARE(text(tab.get(), QStringLiteral("otpStartLineEdit")), QStringLiteral("90"));
        QCOMPARE(text(tab.get(), QStringLiteral("otpEndLineEdit")), QStringLiteral("110"));
        QCOMPARE(text(tab.get(), QStringLiteral("otpLevelLineEdit")), QStringLiteral("50"));
        QCOMPARE(tab->chart()->chart()->title(), QStringLiteral("OTP Derating Curve"));
        QCOMPARE(tab->chart()->labelTexts(), (QStringList{QStringLiteral("90°C"), QStringLiteral("110°C")}));

        // Shown and stored values differ by 60: typing 130 is clamped to 125 on screen and stored
        // as 185.
        type(tab.get(), QStringLiteral("otpEnd"), QStringLiteral("130"));
        QCOMPARE(record().OTP_EndDerate, 185);
        QCOMPARE(text(tab.get(), QStringLiteral("otpEndLineEdit")), QStringLiteral("125"));
        // Text that is not a number stores 60, that is shown 0, as the following step up to stored
        // 61, shown "1", confirms.
        type(tab.get(), QStringLiteral("otpStart"), QStringLiteral("abc"));
        QCOMPARE(record().OTP_StartDerate, 60);
        spin(tab.get(), QStringLiteral("otpStart"), false);
        QCOMPARE(record().OTP_StartDerate, 61);
        QCOMPARE(text(tab.get(), QStringLiteral("otpStartLineEdit")), QStringLiteral("1"));
        // The chart's first label follows the start edit at once.
        QCOMPARE(tab->chart()->labelTexts().first(), QStringLiteral("1°C"));

        // Off: the values stay but cannot be edited; a lot disables everything.
        child<QCheckBox>(tab.get(), QStringLiteral("otpEnableCheckBox"))->click();
        // Clearing the box clears bit 0 of ExFunCtrl and disables the dependent edits and the
        // auto-recovery box.
        QCOMPARE(record().ExFunCtrl & 1, 0);
        QVERIFY(!child<QLineEdit>(tab.get(), QStringLiteral("otpStartLineEdit"))->isEnabled());
        QVERIFY(!child<QCheckBox>(tab.get(), QStringLiteral("otpAutoRecoveryCheckBox"))->isEnabled());
        // Under lot programming even the enable box is locked.
        m_lotMode = LotMode::LotProgramming;
        tab->UpdateEnables();
        QVERIFY(!child<QCheckBox>(tab.get(), QStringLiteral("otpEnableCheckBox"))->isEnabled());
    }

    void ntcTab()
    {
        auto tab = make<KvProg3w_NTC>();
        // NTC starts disabled; enabling it sets bit 0x02 and unlocks the edits, which show
        // temperatures by default.
        QVERIFY(!child<QLineEdit>(tab.get(), QStringLiteral("ntcStartLineEdit"))->isEnabled());
        child<QCheckBox>(tab.get(), QStringLiteral("ntcEnableCheckBox"))->click();
        QCOMPARE(record().ExFunCtrl & 0x02, 0x02);
        QVERIFY(child<QLineEdit>(tab.get(), QStringLiteral("ntcStartLineEdit"))->isEnabled());
        QCOMPARE(text(tab.get(), QStringLiteral("ntcStartLineEdit")), QStringLiteral("70"));
        QCOMPARE(text(tab.get(), QStringLiteral("ntcEndLineEdit")), QStringLiteral("90"));
        QCOMPARE(text(tab.get(), QStringLiteral("ntcShutDownLineEdit")), QStringLiteral("105"));
        QCOMPARE(text(tab.get(), QStringLiteral("ntcBetaLineEdit")), QStringLiteral("3950"));
        QCOMPARE(text(tab.get(), QStringLiteral("ntcR25LineEdit")), QStringLiteral("10.000KΩ"));
        QCOMPARE(child<QComboBox>(tab.get(), QStringLiteral("ntcSensorComboBox"))->currentIndex(), 0);
        // The label pairs the start temperature with its stored resistance, 1760 Ω at 70°C.
        QCOMPARE(tab->chart()->labelTexts().first(), QStringLiteral("70°C(1760Ω)"));

        // The work mode back and forth leaves the stored resistances.
        auto* mode = child<QComboBox>(tab.get(), QStringLiteral("ntcModeComboBox"));
        // setCurrentIndex does not emit activated, which is the user-only signal, so the slot
        // emits it by hand to reach the tab's handler.
        mode->setCurrentIndex(1);
        Q_EMIT mode->activated(1);
        // In resistance mode the edits show the stored ohms as kΩ with three decimals (1760 as
        // "1.760"), the sensor combo hides and the bottom axis runs reversed.
        QCOMPARE(text(tab.get(), QStringLiteral("ntcStartLineEdit")), QStringLiteral("1.760"));
        QCOMPARE(child<QLabel>(tab.get(), QStringLiteral("ntcStartUnitLabel"))->text(), QStringLiteral("KΩ"));
        QVERIFY(child<QComboBox>(tab.get(), QStringLiteral("ntcSensorComboBox"))->isHidden());
        QVERIFY(tab->chart()->bottomAxis()->isReverse());
        type(tab.get(), QStringLiteral("ntcStart"), QStringLiteral("70"));  // kΩ: clamped before it is stored
        // 70 kΩ is clamped to 5000 Ω, so the edit reads back "5.000".
        QCOMPARE(record().NTC_StartDerateRes, 5000);
        QCOMPARE(text(tab.get(), QStringLiteral("ntcStartLineEdit")), QStringLiteral("5.000"));
        // Restores the start resistance so the switch back can be checked against known values.
        record().NTC_StartDerateRes = 1760;
        mode->setCurrentIndex(0);
        Q_EMIT mode->activated(0);
        // Returning to temperature mode keeps all three resistances and clears the resistance-mode
        // flag.
        QCOMPARE(record().NTC_StartDerateRes, 1760);
        QCOMPARE(record().NTC_EndDerateRes, 934);
        QCOMPARE(record().NTC_ShutDownRes, 606);
        QCOMPARE(record().NTC_NTCExInfo & ntc::kResistanceMode, 0);

        // Another sensor recomputes the resistances from the shown temperatures.
        auto* sensor = child<QComboBox>(tab.get(), QStringLiteral("ntcSensorComboBox"));
        // Sensor 1 brings beta 3435, and the start resistance is recomputed from the shown 70°C
        // with R25 of 10000 Ω.
        sensor->setCurrentIndex(1);
        Q_EMIT sensor->activated(1);
        QCOMPARE(record().NTC_NTCSensorBeta, 3435);
        QCOMPARE(record().NTC_StartDerateRes, NtcResistance(70, 3435, 10000));
        QCOMPARE(text(tab.get(), QStringLiteral("ntcBetaLineEdit")), QStringLiteral("3435"));

        // A typed temperature changes the shown value and stores the resistance computed for it.
        type(tab.get(), QStringLiteral("ntcEnd"), QStringLiteral("100"));
        QCOMPARE(tab->shownTemperatures().end, 100);
        QCOMPARE(record().NTC_EndDerateRes, NtcResistance(100, 3435, 10000));
    }

    void ntcValuesFromOutsideShowWithoutChange()
    {
        // Beta 0 and R25 0 from a file: shown without a crash, and nothing stored changes.
        record().NTC_NTCSensorBeta = 0;
        record().NTC_NTCSensorR25 = 0;
        record().NTC_StartDerateRes = 0;
        // The snapshot is taken before the tab exists, so the byte comparison covers the first
        // load as well as the second.
        const DriverParamBlock before = record();
        auto tab = make<KvProg3w_NTC>();
        // With beta and R25 both zero, the combo selects index 2 rather than either sensor used
        // above, and the edits show "0" and "-272".
        QCOMPARE(child<QComboBox>(tab.get(), QStringLiteral("ntcSensorComboBox"))->currentIndex(), 2);
        QCOMPARE(text(tab.get(), QStringLiteral("ntcR25LineEdit")), QStringLiteral("0.000KΩ"));
        QCOMPARE(text(tab.get(), QStringLiteral("ntcStartLineEdit")), QStringLiteral("0"));
        QCOMPARE(text(tab.get(), QStringLiteral("ntcEndLineEdit")), QStringLiteral("-272"));
        // A second load must also leave the record untouched; toBytes compares the whole block,
        // not chosen fields.
        tab->LoadFromRecord();
        QCOMPARE(record().toBytes(), before.toBytes());
    }

    void lightAndSwitchTabs()
    {
        auto light = make<KvProg3w_LightSensor>();
        // Light levels are stored in hundredths: "12.345" stores 1234 and is shown back as
        // "12.34", with the third decimal dropped.
        QCOMPARE(text(light.get(), QStringLiteral("lightShutdownLineEdit")), QStringLiteral("60.00"));
        QCOMPARE(text(light.get(), QStringLiteral("lightHysteresisLineEdit")), QStringLiteral("30"));
        auto* enable = child<QCheckBox>(light.get(), QStringLiteral("lightEnableCheckBox"));
        QVERIFY(!child<QLineEdit>(light.get(), QStringLiteral("lightShutdownLineEdit"))->isEnabled());
        enable->click();
        QCOMPARE(record().ExFunCtrl & 0x04, 0x04);
        type(light.get(), QStringLiteral("lightShutdown"), QStringLiteral("12.345"));
        QCOMPARE(record().LS_ShutdownLevel, 1234);
        QCOMPARE(text(light.get(), QStringLiteral("lightShutdownLineEdit")), QStringLiteral("12.34"));
        type(light.get(), QStringLiteral("lightStartup"), QStringLiteral("120"));
        // 120 is clamped to 10000, that is 100.00; hysteresis 300 likewise caps at 255.
        QCOMPARE(record().LS_StartupLevel, 10000);
        type(light.get(), QStringLiteral("lightStartup"), QStringLiteral("x"));  // not a number: kept
        QCOMPARE(record().LS_StartupLevel, 10000);
        QCOMPARE(text(light.get(), QStringLiteral("lightStartupLineEdit")), QStringLiteral("100.00"));
        type(light.get(), QStringLiteral("lightHysteresis"), QStringLiteral("300"));
        QCOMPARE(record().LS_HysteresisTime, 255);

        // This tab shares the record with the light tab above, so the light sensor's bit 0x04 is
        // still set when SW adds bit 0x08.
        auto sw = make<KvProg3w_SW>();
        QCOMPARE(text(sw.get(), QStringLiteral("swSegment2LineEdit")), QStringLiteral("75.00"));
        child<QCheckBox>(sw.get(), QStringLiteral("swEnableCheckBox"))->click();
        QCOMPARE(record().ExFunCtrl & 0x0C, 0x0C);  // bit 3 beside the light sensor's bit 2
        // A step up stores 10000, and a step down then gives 9999, shown as "99.99" in the same
        // hundredths as the light levels.
        spin(sw.get(), QStringLiteral("swSegment1"), false);
        QCOMPARE(record().SW_SegxLevel[0], 10000);
        spin(sw.get(), QStringLiteral("swSegment1"), true);
        QCOMPARE(record().SW_SegxLevel[0], 9999);
        QCOMPARE(text(sw.get(), QStringLiteral("swSegment1LineEdit")), QStringLiteral("99.99"));
    }

    void timerTab()
    {
        // Bit 0x10 is set before loading, so the timer tab starts enabled.
        record().ExFunCtrl |= 0x10;
        auto tab = make<KvProg3w_Timer>();
        // The average edit shows tenths ("12.0") and stays disabled until its own box is ticked.
        QCOMPARE(text(tab.get(), QStringLiteral("timerRun1LineEdit")), QStringLiteral("240"));
        QCOMPARE(text(tab.get(), QStringLiteral("timerAverageLineEdit")), QStringLiteral("12.0"));
        QVERIFY(!child<QLineEdit>(tab.get(), QStringLiteral("timerAverageLineEdit"))->isEnabled());
        // The 12-point setting curve is drawn at once; the running curve appears only in mode 1,
        // with 128 points and three time labels.
        QLineSeries* setting = tab->chart()->series(QStringLiteral("Setting"));
        QVERIFY(setting);
        QCOMPARE(setting->count(), 12);
        QCOMPARE(setting->at(2), QPointF(4.5, 80));
        QVERIFY(!tab->chart()->series(QStringLiteral("Running")));

        child<QCheckBox>(tab.get(), QStringLiteral("timerAverageEnableCheckBox"))->click();
        auto* mode = child<QComboBox>(tab.get(), QStringLiteral("timerModeComboBox"));
        mode->setCurrentIndex(1);
        Q_EMIT mode->activated(1);
        QCOMPARE(record().TimerDim_DimMode, 1);
        QCOMPARE(tab->chart()->series(QStringLiteral("Running"))->count(), 128);
        QCOMPARE(tab->chart()->labelTexts(), (QStringList{QStringLiteral("Midnight(00:00)"), QStringLiteral("(06:00)"),
                                                          QStringLiteral("(18:00)")}));

        type(tab.get(), QStringLiteral("timerAverage"), QStringLiteral("12.35"));
        // "12.35" stores 123 tenths and is shown back as "12.3".
        QCOMPARE(record().TimerDim_AverageOnTime, 123);
        QCOMPARE(text(tab.get(), QStringLiteral("timerAverageLineEdit")), QStringLiteral("12.3"));
        // After writing the record directly, LoadFromRecord is needed so the arrow steps from 20
        // rather than from the control's old value.
        record().TimerDim_SegHoldTime[1] = 20;
        tab->LoadFromRecord();
        spin(tab.get(), QStringLiteral("timerRun2"), true);
        // From a hold time of 20, one step down stores 0 and one step up stores 50.
        QCOMPARE(record().TimerDim_SegHoldTime[1], 0);
        record().TimerDim_SegHoldTime[1] = 20;
        tab->LoadFromRecord();
        spin(tab.get(), QStringLiteral("timerRun2"), false);
        QCOMPARE(record().TimerDim_SegHoldTime[1], 50);
        type(tab.get(), QStringLiteral("timerLevel3"), QStringLiteral("150"));
        // Level 150 is clamped to 100.
        QCOMPARE(record().TimerDim_SegxLevel[2], 100);
    }

    void eolAndCloTabs()
    {
        auto eol = make<KvProg3w_EOL>();
        child<QCheckBox>(eol.get(), QStringLiteral("eolEnableCheckBox"))->click();
        // EOL enable sets bit 0x40.
        QCOMPARE(record().ExFunCtrl & 0x40, 0x40);

        // With CLO enabled by bit 0x80, a start intensity of 50 is raised to 70 by loading alone;
        // unlike the NTC tab, this load writes to the record.
        record().CLO_Startintensity = 50;
        record().ExFunCtrl |= 0x80;
        auto clo = make<KvProg3w_CLO>();
        QCOMPARE(record().CLO_Startintensity, 70);  // raised when the tab loads
        QCOMPARE(text(clo.get(), QStringLiteral("cloStartLineEdit")), QStringLiteral("70"));
        QCOMPARE(text(clo.get(), QStringLiteral("cloLifeLineEdit")), QStringLiteral("50000"));
        QCOMPARE(clo->chart()->labelTexts(), QStringList{QStringLiteral("50000h")});
        type(clo.get(), QStringLiteral("cloBurning"), QStringLiteral("200000"));
        // Stored values are 3600 times the shown hours: 200000 is clamped to 150000 shown and
        // stored as 540000000.
        QCOMPARE(record().CLO_LEDburningTime, 540000000u);
        QCOMPARE(text(clo.get(), QStringLiteral("cloBurningLineEdit")), QStringLiteral("150000"));
        spin(clo.get(), QStringLiteral("cloLife"), true);
        // Life shows 50000 h, stored as 180000000; one step down subtracts 1800000, that is 500 h,
        // and the rising curve's second point moves to 49500.
        QCOMPARE(record().CLO_ExpectedLEDlife, 180000000u - 1800000u);
        QCOMPARE(clo->chart()->series(QStringLiteral("Rising"))->at(1), QPointF(49500, 100));

        // A firmware-update lot also locks both tabs once UpdateEnables rereads the mode.
        m_lotMode = LotMode::LotFirmwareUpdate;
        clo->UpdateEnables();
        eol->UpdateEnables();
        QVERIFY(!child<QLineEdit>(clo.get(), QStringLiteral("cloLifeLineEdit"))->isEnabled());
        QVERIFY(!child<QCheckBox>(eol.get(), QStringLiteral("eolEnableCheckBox"))->isEnabled());
    }
};

// QTEST_MAIN provides main() and the application object the widget tabs need; the moc include
// builds the meta-object for this class, which is declared in the .cpp.
QTEST_MAIN(TestKvProg3wTabs)
#include "tst_kvprog3w_tabs.moc"
