/*
 * Drives the DT8 colour temperature and RGBWAF device pages, and the level, range and colour
 * dialogs they open, against a simulated DALI gateway under Qt Test. Each test builds a Fixture
 * whose AppContext points at the simulator and names a device through packed selection words. It
 * then constructs a page on that context, edits its record through widgets or showRecord, and
 * checks record bytes, line-edit texts and the calls the simulator logged. Modal dialogs are
 * handled by arming onDialog before the click that opens them, because exec blocks until the armed
 * callback closes the dialog. Transfers are driven to the end by settle and finishTransfer, and
 * the last test reaches the pages through the main frame's device tree instead of a Fixture.
 */
#include "core/app/AppSettings.h"
#include "core/dali/DaliDeviceRules.h"
#include "core/dali/DaliRecords.h"
#include "core/dali/DaliSession.h"
#include "core/dali/DaliValues.h"
#include "core/data/ModuleDirectory.h"
#include "core/sim/SimDaliGateway.h"
#include "gui/app/AppContext.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageRegistry.h"
#include "gui/dali/DALIDT8CT_View.h"
#include "gui/dali/DALIDT8RGBWAF_View.h"
#include "gui/dali/DT8CT_MaxAndMinCTSet.h"
#include "gui/dali/DT8CT_SET.h"
#include "gui/dali/DT8RGBWAF_SET.h"
#include "gui/dali/DaliColourPicker.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"
#include "support/RecordingSoundPlayer.h"
#include "support/gui/PageProbe.h"
#include "support/gui/SessionFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

// The DT8 pages and their dialogs against the simulated gateway: gateway 1
// with a colour temperature device at 7 and an RGBWAF device at 8 on its second line.
class TestDaliDt8 : public QObject {
    Q_OBJECT

    struct Fixture {
        // Builds gateway 1 with its sample devices and points the context at them. `kind` goes
        // into bits 16 and up of the selection's item word and the short address into the low
        // bits, so Fixture(14, 7) gives 0x000E0007. The page built on `context` keeps using `dali`
        // and `prompts` through pointers, so a Fixture must be declared before its page and
        // outlive it.
        explicit Fixture(int kind, int shortAddress)
        {
            dali.addGateway(1);
            dali.addSampleDevices(1);
            // Zero transfer ticks in the simulator; finishTransfer expects a transfer to end
            // within its ten cycle steps.
            dali.setTransferTicks(0);
            context.dali = &dali;
            context.prompts = &prompts;
            context.daliSelection.itemData = static_cast<uint32_t>((kind << 16) | shortAddress);
            // Packs 6 into bits 16 and up, 1 into bits 8 to 15 and 1 into bits 0 to 7; with this
            // selection the header checked in freshColourTemperaturePage reads gateway 1, channel
            // 2, device 7.
            context.daliSelection.parentData = static_cast<uint32_t>((6 << 16) | (1 << 8) | 1);
        }
        // Returns a copy of the record the simulated device at gateway 1, line index 1 holds, so
        // tests can compare the device's bytes with page.record() after a transfer.
        std::vector<uint8_t> device(int shortAddress) const { return dali.device(1, 1, shortAddress)->record; }
        SimDaliGateway dali;
        RecordingPrompts prompts;
        AppContext context;
    };

    // Reads the current text of the named line edit below `page`.
    static QString text(QWidget* page, const QString& name) { return child<QLineEdit>(page, name)->text(); }

    // Runs `fn` on the modal dialog of type T once it is open (fn closes it).
    template <class T>
    static void onDialog(std::function<void(T*)> fn)
    {
        // The timer has no parent. It is stopped and handed to deleteLater before `fn` runs, so it
        // fires `fn` only once even when `fn` spins the event loop, as the QTRY_ macros do.
        auto* timer = new QTimer;
        // Polling is needed because the dialog only exists once exec() runs inside the click or
        // call that opens it. Arm this before that call, which then returns only after `fn` has
        // closed the dialog.
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, fn] {
            // qobject_cast gives null for no modal widget or one of another type, so the timer
            // keeps waiting until the expected dialog is on top.
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                fn(dialog);
            }
        });
        timer->start();
    }
    static void saveShot(QWidget* w, const char* name)
    {
        // Screenshots are taken only when VT_DALI_SHOTS names a directory; otherwise the call
        // returns at once and the test runs unchanged.
        const QString dir = qEnvironmentVariable("VT_DALI_SHOTS");
        if (dir.isEmpty())
            return;
        // A page built but never shown is laid out at a fixed 1100×740 before grabbing; dialogs
        // already shown by exec keep their own size.
        if (!w->isVisible()) {
            w->resize(1100, 740);
            w->show();
        }
        // Lets pending layout and paint events run so the grab shows the widgets' current
        // contents.
        QCoreApplication::processEvents();
        w->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
    }
    // Lets every request made so far reach the gateway and its answer reach the page.
    static void settle() { QVERIFY(DaliSession::waitAllIdle()); }
    // Runs the page's cycle step by hand, settling after each, for at most ten rounds while a
    // transfer is busy. The last check fails the test if a transfer still runs, instead of looping
    // without end.
    static void finishTransfer(DaliDeviceView* page)
    {
        settle();
        for (int i = 0; i < 10 && page->cycle().transferBusy(); ++i) {
            page->onCycleTimer();
            settle();
        }
        QVERIFY(!page->cycle().transferBusy());
    }
    // Takes the record by value and returns the changed copy, so calls nest: withWord(withWord(r,
    // 86, 500), 88, 143) sets both limit words in one expression without touching the page before
    // showRecord.
    static std::vector<uint8_t> withWord(std::vector<uint8_t> r, int offset, uint16_t value)
    {
        SetRecordWord(r.data(), offset, value);
        return r;
    }

private Q_SLOTS:
    // ---------------------------------------------------------------- colour temperature

    void freshColourTemperaturePage()
    {
        // Kind 15 yields a record whose type byte at index 1 is 9; kind 14 further down yields 8,
        // and both are named 色温.
        Fixture fx(15, 7);
        DALIDT8CT_View page(fx.context);
        saveShot(&page, "dali-dt8ct.png");
        // 48 words, that is 96 bytes; the read in colourTemperatureRecordMovesBothWays also asks
        // for 48.
        QCOMPARE(page.recordWords(), 48);
        QCOMPARE(int(page.record()[1]), 9);
        QCOMPARE(text(&page, "deviceTypeLineEdit"), QStringLiteral("色温"));
        QCOMPARE(text(&page, "headerLineEdit"), QStringLiteral("DALI网关地址1,通道2,设备地址7"));
        // Fresh limits: the warmest pair reads 2000 K (1,000,000 / 500 mirek) and the coolest pair
        // 7000 K.
        for (const char* name : {"warmestLineEdit", "physicalWarmestLineEdit"})
            QCOMPARE(text(&page, QString::fromLatin1(name)), QStringLiteral("2000 K"));
        for (const char* name : {"coolestLineEdit", "physicalCoolestLineEdit"})
            QCOMPARE(text(&page, QString::fromLatin1(name)), QStringLiteral("7000 K"));
        // The quick colour starts at 3000 K, held as 333 mirek since 1,000,000 / 3000 = 333.3.
        QCOMPARE(text(&page, "quickColourLineEdit"), QStringLiteral("3000 K"));
        QCOMPARE(page.quickMirek(), 333);
        // The quick slider works in kelvin between the record's limits, so its ends are 2000 and
        // 7000, not mirek values.
        auto* quick = child<QSlider>(&page, "quickColourSlider");
        QCOMPARE(quick->minimum(), 2000);
        QCOMPARE(quick->maximum(), 7000);
        QCOMPARE(quick->value(), 3000);
        // Scene 0 has no level in a fresh record, so level and colour read MASK and its image
        // button stays disabled.
        QCOMPARE(text(&page, "sceneLevelLineEdit0"), QStringLiteral("MASK"));
        QCOMPARE(text(&page, "sceneColourLineEdit0"), QStringLiteral("MASK"));
        QVERIFY(!child<QPushButton>(&page, "sceneImagePushButton0")->isEnabled());
        // Power-on has level 254 shown as 100.00% but no colour: a level can be set without a
        // colour type, and the button is enabled for it.
        QCOMPARE(text(&page, "powerOnLineEdit"), QStringLiteral("254(100.00%)"));
        QCOMPARE(text(&page, "powerOnColourLineEdit"), QStringLiteral("MASK"));
        QVERIFY(child<QPushButton>(&page, "powerOnImagePushButton")->isEnabled());
        QVERIFY(child<QCheckBox>(&page, "failureCheckBox")->isChecked());
        QCOMPARE(text(&page, "fastFadeLineEdit"), QStringLiteral("<25ms [0]"));

        // A second fixture with kind 14 checks that the page writes type byte 8 and still shows
        // 色温.
        Fixture dt8(14, 7);
        DALIDT8CT_View plain(dt8.context);
        QCOMPARE(int(plain.record()[1]), 8);
        QCOMPARE(text(&plain, "deviceTypeLineEdit"), QStringLiteral("色温"));
    }

    // Slider ends must give the stored limits exactly, not a kelvin value converted back to mirek.
    void quickColourSliderTakesTheExactLimitsAtItsEnds()
    {
        Fixture fx(14, 7);
        DALIDT8CT_View page(fx.context);
        // Kelvin is shown to the nearest 100 K: 1,000,000 / 153 = 6535.9 shows as 6500 K, which
        // becomes the slider maximum.
        page.showRecord(withWord(page.record(), 86, 153));  // coolest 153 mirek shows 6500 K
        auto* quick = child<QSlider>(&page, "quickColourSlider");
        QCOMPARE(quick->maximum(), 6500);
        // At the right end the page takes word 86 itself; converting 6500 K back would give 153.8,
        // rounded to 154, a value past the device's limit.
        quick->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(page.quickMirek(), 153);  // not MirekKelvin(6500) = 154
        QCOMPARE(text(&page, "quickColourLineEdit"), QStringLiteral("6500 K"));
        quick->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(page.quickMirek(), 500);
        // Dragged to the right end: the same.
        quick->setSliderDown(true);
        quick->setSliderPosition(6500);
        quick->setSliderDown(false);
        QCOMPARE(page.quickMirek(), 153);
        quick->triggerAction(QAbstractSlider::SliderToMinimum);
        // The page step is 500 K: 2000 to 2500 K, which is 400 mirek. One 100 K single step then
        // gives 2600 K, and 1,000,000 / 2600 = 384.6 becomes 385.
        quick->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(quick->value(), 2500);
        QCOMPARE(page.quickMirek(), 400);
        quick->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(page.quickMirek(), 385);
        QCOMPARE(text(&page, "quickColourLineEdit"), QStringLiteral("2600 K"));

        // "发送": the colour temperature first, then the level.
        child<QPushButton>(&page, "sendPushButton")->click();
        // settle lets both queued requests reach the simulator before the log is read; the last
        // two entries must be the colour temperature, then the arc power.
        settle();
        const auto calls = fx.dali.calls();
        QCOMPARE(calls[calls.size() - 2].operation, std::string("SendTemporaryColourTemperature"));
        // 107 is the target the page uses for device 7 (targets run 107 to 110 for addresses 7 to
        // 10 in the tree test), followed by the 385 mirek picked above.
        QCOMPARE(calls[calls.size() - 2].args, (std::vector<int>{107, 385}));
        QCOMPARE(calls.back().operation, std::string("SendArcPower"));
        QCOMPARE(int(fx.dali.device(1, 1, 7)->mirek), 385);
        QCOMPARE(int(fx.dali.device(1, 1, 7)->level), 254);
    }

    void invertedOrMissingLimitsAreOrdered()
    {
        Fixture fx(14, 7);
        DALIDT8CT_View page(fx.context);
        // Warmest and coolest swapped in the record.
        page.showRecord(withWord(withWord(page.record(), 86, 500), 88, 143));
        auto* quick = child<QSlider>(&page, "quickColourSlider");
        // The smaller kelvin value becomes the minimum whichever word holds it: 500 mirek still
        // gives 2000 K at the left end and 143 mirek gives 7000 K at the right.
        QCOMPARE(quick->minimum(), 2000);
        QCOMPARE(quick->maximum(), 7000);
        quick->triggerAction(QAbstractSlider::SliderToMaximum);
        // The right end hands back 143 exactly, taken from word 88, the word that usually holds
        // the warmest limit.
        QCOMPARE(page.quickMirek(), 143);
        // A limit without a value (0xFFFF).
        page.showRecord(withWord(page.record(), 88, 0xFFFF));
        // With word 88 at 0xFFFF only 500 mirek (2000 K) is a real limit. The missing one is shown
        // as 0 K and becomes the minimum, so the range is 0 to 2000 and the left end returns
        // 0xFFFF itself.
        QCOMPARE(quick->minimum(), 0);
        QCOMPARE(quick->maximum(), 2000);
        QCOMPARE(text(&page, "warmestLineEdit"), QStringLiteral("0 K"));
        quick->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(page.quickMirek(), 0xFFFF);

        // The level dialog orders them too: "色温" takes the warmer limit, and its ends are the limits' own values
        // (454 mirek shows 2200 K, which converts back to 455).
        DT8CT_SET dialog(QStringLiteral("t"), 153, 454, 254, 255, 0xFFFF);
        child<QCheckBox>(&dialog, "colourTemperatureCheckBox")->click();
        QCOMPARE(dialog.mirek(), 454);
        auto* slider = child<QSlider>(&dialog, "colourTemperatureSlider");
        QCOMPARE(slider->minimum(), 2200);
        QCOMPARE(slider->maximum(), 6500);
        slider->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(dialog.mirek(), 153);
        // At the left end the dialog returns the stored 454, while its text reads 2200 K since
        // 1,000,000 / 454 = 2202.6.
        slider->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(dialog.mirek(), 454);
        QCOMPARE(text(&dialog, "colourTemperatureLineEdit"), QStringLiteral("2200 K"));

        // The range dialog shows and edits inverted limits in order: "确定" stores them so.
        std::vector<uint8_t> r = withWord(withWord(page.record(), 88, 153), 86, 454);
        // Both pairs are inverted: word 88 holds 153 and 86 holds 454, physical word 92 holds 143
        // and 90 holds 500. The dialog must still list the warmer value as warmest in both pairs.
        r = withWord(withWord(r, 92, 143), 90, 500);
        page.showRecord(r);
        onDialog<DT8CT_MaxAndMinCTSet>([](DT8CT_MaxAndMinCTSet* d) {
            QCOMPARE(d->findChild<QLineEdit*>("physicalWarmestLineEdit")->text(), QStringLiteral("2000 K"));
            QCOMPARE(d->findChild<QLineEdit*>("physicalCoolestLineEdit")->text(), QStringLiteral("7000 K"));
            QCOMPARE(d->findChild<QLineEdit*>("warmestLineEdit")->text(), QStringLiteral("2200 K"));
            QCOMPARE(d->findChild<QLineEdit*>("coolestLineEdit")->text(), QStringLiteral("6500 K"));
            auto* warmest = d->findChild<QSlider*>("warmestSlider");
            QCOMPARE(warmest->value(), 2200);
            QCOMPARE(d->findChild<QSlider*>("coolestSlider")->value(), 6500);
            // The warmest moves up to the coolest, not down to it.
            warmest->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            QCOMPARE(warmest->value(), 2300);
            warmest->triggerAction(QAbstractSlider::SliderSingleStepSub);
            // After stepping back to 2200 K the warmest is MirekKelvin(2200), the converted value,
            // since the slider has left the stored 454.
            QCOMPARE(d->warmest(), MirekKelvin(2200));
            d->findChild<QPushButton*>("okPushButton")->click();
        });
        // onDialog is armed above, so this click blocks inside the dialog until its callback
        // presses 确定.
        child<QPushButton>(&page, "rangeImagePushButton")->click();
        // 确定 writes the limits into their usual words: the warmer value to 88 and the coolest 153
        // to 86, which undoes the swap.
        QCOMPARE(RecordWord(page.record().data(), 88), MirekKelvin(2200));
        QCOMPARE(RecordWord(page.record().data(), 86), 153);
        QCOMPARE(text(&page, "warmestLineEdit"), QStringLiteral("2200 K"));
        QCOMPARE(text(&page, "coolestLineEdit"), QStringLiteral("6500 K"));
    }

    void imageButtonsOpenTheLevelDialogWithTheirTitles()
    {
        Fixture fx(14, 7);
        DALIDT8CT_View page(fx.context);
        std::vector<uint8_t> r = page.record();
        // Scene n gets level n in byte 22 + n, colour type 0x20 in byte 38 + n, and 370 mirek
        // (shown as 2700 K) in word 54 + 2n.
        for (int n = 0; n < 16; ++n) {  // scene n at level n, 2700 K
            r[static_cast<size_t>(22 + n)] = static_cast<uint8_t>(n);
            r[static_cast<size_t>(38 + n)] = 0x20;
            r = withWord(r, 54 + 2 * n, 370);
        }
        // A coolest limit of 153 makes every dialog below run its slider from 2000 to 6500 K.
        page.showRecord(withWord(r, 86, 153));
        const struct {
            const char* button;
            const char* title;
            const char* level;
            const char* colour;
        } cases[] = {
            {"sceneImagePushButton0", "场景0亮度及色温设置", "0(0.00%)", "2700 K"},
            {"sceneImagePushButton9", "场景9亮度及色温设置", "9(0.12%)", "2700 K"},
            {"sceneImagePushButton15", "场景15亮度及色温设置", "15(0.15%)", "2700 K"},
            {"powerOnImagePushButton", "上电亮度及色温设置", "254(100.00%)", "MASK"},
            {"failureImagePushButton", "故障亮度及色温设置", "254(100.00%)", "MASK"},
        };
        for (const auto& c : cases) {
            // `opened` fails the case if the click returned without this dialog appearing.
            bool opened = false;
            onDialog<DT8CT_SET>([&c, &opened](DT8CT_SET* d) {
                opened = true;
                QCOMPARE(d->windowTitle(), QString::fromUtf8(c.title));
                QCOMPARE(d->findChild<QLineEdit*>("levelLineEdit")->text(), QString::fromUtf8(c.level));
                QCOMPARE(d->findChild<QLineEdit*>("colourTemperatureLineEdit")->text(), QString::fromUtf8(c.colour));
                // The record's limits.
                QCOMPARE(d->findChild<QSlider*>("colourTemperatureSlider")->minimum(), 2000);
                QCOMPARE(d->findChild<QSlider*>("colourTemperatureSlider")->maximum(), 6500);
                // reject closes without applying, so every case starts from the same record.
                d->reject();
            });
            QPushButton* button = child<QPushButton>(&page, QString::fromLatin1(c.button));
            QVERIFY(button->isEnabled());
            button->click();
            QVERIFY2(opened, c.button);
        }
        // Every scene's button opens the dialog of its own scene.
        for (int n = 0; n < 16; ++n) {
            // All 16 scene buttons are checked so that a button tied to another scene's index
            // would show up as a wrong title.
            QString title;
            onDialog<DT8CT_SET>([&title](DT8CT_SET* d) {
                title = d->windowTitle();
                d->reject();
            });
            child<QPushButton>(&page, QStringLiteral("sceneImagePushButton%1").arg(n))->click();
            QCOMPARE(title, QStringLiteral("场景%1亮度及色温设置").arg(n));
        }
    }

    void levelDialogEditsAStoredLevel()
    {
        Fixture fx(14, 7);
        DALIDT8CT_View page(fx.context);
        // Checking scene 4 in a fresh record gives it level 254 in byte 26 and enables its image
        // button.
        child<QCheckBox>(&page, "sceneCheckBox4")->click();
        QCOMPARE(int(page.record()[22 + 4]), 254);
        QVERIFY(child<QPushButton>(&page, "sceneImagePushButton4")->isEnabled());
        page.showRecord(withWord(page.record(), 86, 153));

        onDialog<DT8CT_SET>([](DT8CT_SET* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("场景4亮度及色温设置"));
            // Scene 4 has no colour type yet, so its colour reads MASK and the slider stays
            // disabled until the checkbox is clicked.
            QCOMPARE(d->findChild<QLineEdit*>("colourTemperatureLineEdit")->text(), QStringLiteral("MASK"));
            QVERIFY(!d->findChild<QSlider*>("colourTemperatureSlider")->isEnabled());
            // Checking "色温" takes the warmest limit.
            d->findChild<QCheckBox*>("colourTemperatureCheckBox")->click();
            QCOMPARE(d->colourType(), Dali::kColourTypeTc);
            QCOMPARE(d->mirek(), 500);
            QCOMPARE(d->findChild<QLineEdit*>("colourTemperatureLineEdit")->text(), QStringLiteral("2000 K"));
            // Its right end is exactly the coolest limit.
            d->findChild<QSlider*>("colourTemperatureSlider")->triggerAction(QAbstractSlider::SliderToMaximum);
            QCOMPARE(d->mirek(), 153);
            // The level slider's page step is 10: 254 down to 244.
            d->findChild<QSlider*>("levelSlider")->triggerAction(QAbstractSlider::SliderPageStepSub);
            QCOMPARE(d->level(), 244);
            QCOMPARE(d->findChild<QLineEdit*>("levelLineEdit")->text(), LevelText(244));
            d->findChild<QPushButton*>("okPushButton")->click();
        });
        child<QPushButton>(&page, "sceneImagePushButton4")->click();
        // 确定 stores level 244 in byte 26, type 0x20 in byte 42 and 153 mirek in word 62 (54 +
        // 2×4).
        QCOMPARE(int(page.record()[22 + 4]), 244);
        QCOMPARE(int(page.record()[38 + 4]), 0x20);
        QCOMPARE(RecordWord(page.record().data(), 54 + 8), 153);
        QCOMPARE(text(&page, "sceneColourLineEdit4"), QStringLiteral("6500 K"));
        QCOMPARE(text(&page, "sceneLevelLineEdit4"), LevelText(244));

        // Clearing the scene keeps its colour in the record; checking it again shows 254 and "MASK".
        child<QCheckBox>(&page, "sceneCheckBox4")->click();
        // Unchecking shows MASK for both fields and disables the button, while bytes 42 and word
        // 62 keep the colour.
        QCOMPARE(text(&page, "sceneLevelLineEdit4"), QStringLiteral("MASK"));
        QCOMPARE(text(&page, "sceneColourLineEdit4"), QStringLiteral("MASK"));
        QVERIFY(!child<QPushButton>(&page, "sceneImagePushButton4")->isEnabled());
        QCOMPARE(int(page.record()[38 + 4]), 0x20);
        QCOMPARE(RecordWord(page.record().data(), 54 + 8), 153);
        child<QCheckBox>(&page, "sceneCheckBox4")->click();
        // Checking again sets the default level 254, but the colour is still shown as MASK.
        QCOMPARE(text(&page, "sceneLevelLineEdit4"), LevelText(254));
        QCOMPARE(text(&page, "sceneColourLineEdit4"), QStringLiteral("MASK"));

        // The power-on level cleared in the dialog: no level, no colour type.
        onDialog<DT8CT_SET>([](DT8CT_SET* d) {
            // Clearing both boxes stores 255 as the level; the record then holds 255 in bytes 14
            // and 15 and the power-on checkbox and button are off.
            QCOMPARE(d->windowTitle(), QStringLiteral("上电亮度及色温设置"));
            d->findChild<QCheckBox*>("levelCheckBox")->click();
            d->findChild<QCheckBox*>("colourTemperatureCheckBox")->click();
            QCOMPARE(d->level(), 255);
            d->findChild<QPushButton*>("okPushButton")->click();
        });
        // editEntry(16) opens the power-on dialog as its image button would; 17 opens the failure
        // dialog below.
        page.editEntry(16);
        QCOMPARE(int(page.record()[14]), 255);
        QCOMPARE(int(page.record()[15]), 255);
        QVERIFY(!child<QCheckBox>(&page, "powerOnCheckBox")->isChecked());
        QVERIFY(!child<QPushButton>(&page, "powerOnImagePushButton")->isEnabled());
        // "返回" changes nothing.
        const std::vector<uint8_t> before = page.record();
        onDialog<DT8CT_SET>([](DT8CT_SET* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("故障亮度及色温设置"));
            d->findChild<QCheckBox*>("levelCheckBox")->click();
            d->findChild<QPushButton*>("backPushButton")->click();
        });
        page.editEntry(17);
        // 返回 after toggling a box leaves every record byte as it was.
        QCOMPARE(page.record(), before);
    }

    void rangeDialogKeepsTheLimitsInOrderAndInTheirRange()
    {
        Fixture fx(14, 7);
        DALIDT8CT_View page(fx.context);
        // Physical 2200 K (454 mirek) .. 6500 K (153 mirek); set 2500 .. 6000 K.
        std::vector<uint8_t> r = page.record();
        // Physical limits go in words 92 (warmest) and 90 (coolest), set limits in 88 and 86: 400
        // mirek is 2500 K, and 167 mirek is 5988 K, shown as 6000 K.
        r = withWord(withWord(r, 92, 454), 90, 153);
        r = withWord(withWord(r, 88, 400), 86, 167);
        page.showRecord(r);
        onDialog<DT8CT_MaxAndMinCTSet>([](DT8CT_MaxAndMinCTSet* d) {
            saveShot(d, "dali-dt8ct-range.png");
            QCOMPARE(d->findChild<QLineEdit*>("physicalWarmestLineEdit")->text(), QStringLiteral("2200 K"));
            QCOMPARE(d->findChild<QLineEdit*>("coolestLineEdit")->text(), QStringLiteral("6000 K"));
            auto* warmest = d->findChild<QSlider*>("warmestSlider");
            auto* coolest = d->findChild<QSlider*>("coolestSlider");
            // The warmest cannot pass the coolest ...
            warmest->triggerAction(QAbstractSlider::SliderToMaximum);
            QCOMPARE(warmest->value(), 6000);
            // The warmest stops at the coolest slider's 6000 K and takes its exact 167 mirek.
            QCOMPARE(d->warmest(), 167);
            // ... nor the coolest the warmest.
            coolest->triggerAction(QAbstractSlider::SliderToMinimum);
            QCOMPARE(coolest->value(), 6000);
            QCOMPARE(d->coolest(), 167);
            // At the physical ends each takes the physical limit exactly: 454, not 455.
            warmest->triggerAction(QAbstractSlider::SliderToMinimum);
            // At the physical warm end the dialog returns the physical limit 454, not 1,000,000 /
            // 2200 rounded to 455.
            QCOMPARE(warmest->value(), 2200);
            QCOMPARE(d->warmest(), 454);
            coolest->triggerAction(QAbstractSlider::SliderToMaximum);
            QCOMPARE(d->coolest(), 153);
            coolest->setSliderDown(true);
            // A drag to 9000 K is clamped by the slider to its 6500 K maximum.
            coolest->setSliderPosition(9000);
            coolest->setSliderDown(false);
            QCOMPARE(coolest->value(), 6500);
            warmest->triggerAction(QAbstractSlider::SliderPageStepAdd);
            // A 500 K page step from 2200 K gives 2700 K; 1,000,000 / 2700 = 370.4, stored as 370.
            QCOMPARE(d->warmest(), 370);
            QCOMPARE(d->findChild<QLineEdit*>("warmestLineEdit")->text(), QStringLiteral("2700 K"));
            d->findChild<QPushButton*>("okPushButton")->click();
        });
        child<QPushButton>(&page, "rangeImagePushButton")->click();
        // After 确定 both limits are stored and the page's quick slider follows the new 2700 to 6500
        // K range.
        QCOMPARE(RecordWord(page.record().data(), 88), 370);
        QCOMPARE(RecordWord(page.record().data(), 86), 153);
        QCOMPARE(text(&page, "warmestLineEdit"), QStringLiteral("2700 K"));
        QCOMPARE(text(&page, "coolestLineEdit"), QStringLiteral("6500 K"));
        QCOMPARE(child<QSlider>(&page, "quickColourSlider")->minimum(), 2700);
        QCOMPARE(child<QSlider>(&page, "quickColourSlider")->maximum(), 6500);

        // "取消" keeps the record.
        const std::vector<uint8_t> before = page.record();
        onDialog<DT8CT_MaxAndMinCTSet>([](DT8CT_MaxAndMinCTSet* d) {
            d->findChild<QSlider*>("warmestSlider")->triggerAction(QAbstractSlider::SliderToMaximum);
            d->findChild<QPushButton*>("cancelPushButton")->click();
        });
        // editRange opens the same range dialog as the range image button.
        page.editRange();
        QCOMPARE(page.record(), before);

        // "确定" without a slider moved stores nothing: inverted limits stay as they
        // were, and a limit without a value (0xFFFF) does not become one.
        for (const auto& [warmest, coolest] : {std::pair<uint16_t, uint16_t>{153, 454}, {0xFFFF, 167}, {400, 0xFFFF}}) {
            // Three cases: swapped limits, a missing warmest and a missing coolest. With no slider
            // moved, changed() is false and 确定 writes nothing, so the whole record must still
            // equal what was shown.
            const std::vector<uint8_t> limits = withWord(withWord(page.record(), 88, warmest), 86, coolest);
            page.showRecord(limits);
            onDialog<DT8CT_MaxAndMinCTSet>([](DT8CT_MaxAndMinCTSet* d) {
                QVERIFY(!d->changed());
                d->findChild<QPushButton*>("okPushButton")->click();
            });
            page.editRange();
            QCOMPARE(RecordWord(page.record().data(), 88), warmest);
            QCOMPARE(RecordWord(page.record().data(), 86), coolest);
            QCOMPARE(page.record(), limits);
        }
    }

    void colourTemperatureRecordMovesBothWays()
    {
        Fixture fx(14, 7);
        DALIDT8CT_View page(fx.context);
        // Reading starts a transfer, and while it runs the send and identify buttons are disabled.
        child<QPushButton>(&page, "readDevicePushButton")->click();
        // While a transfer runs the quick test and command buttons wait.
        QVERIFY(!child<QPushButton>(&page, "sendPushButton")->isEnabled());
        QVERIFY(!child<QPushButton>(&page, "identifyPushButton")->isEnabled());
        finishTransfer(&page);
        QVERIFY(child<QPushButton>(&page, "sendPushButton")->isEnabled());
        // Once the transfer ends, the page holds the device's record byte for byte, and the last
        // gateway call carries 48, the word count.
        QCOMPARE(page.record(), fx.device(7));
        QCOMPARE(text(&page, "sceneColourLineEdit0"), QStringLiteral("4000 K"));
        QCOMPARE(text(&page, "powerOnColourLineEdit"), QStringLiteral("2700 K"));
        QCOMPARE(fx.dali.calls().back().args, std::vector<int>{48});

        // The maximum pulls the power-on level down: only its box changes.
        auto* maximum = child<QSlider>(&page, "maxLevelSlider");
        // One page step down on the maximum gives 244, which pulls the power-on level in byte 14
        // down from 254; of the visible fields only the power-on box changes.
        maximum->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(int(page.record()[14]), 244);
        QCOMPARE(text(&page, "powerOnLineEdit"), LevelText(244));
        child<QPushButton>(&page, "saveDevicePushButton")->click();
        // Saving starts through the event loop, so QTRY_VERIFY waits for the transfer to begin
        // before finishTransfer drives it to the end.
        QTRY_VERIFY(page.cycle().transferBusy());
        finishTransfer(&page);
        QCOMPARE(fx.device(7), page.record());
    }

    // ---------------------------------------------------------------- RGBWAF

    void freshRgbwafPage()
    {
        // Kind 16 opens the RGBWAF page on device 8.
        Fixture fx(16, 8);
        DALIDT8RGBWAF_View page(fx.context);
        saveShot(&page, "dali-rgbwaf.png");
        QCOMPARE(page.recordWords(), 83);
        // 83 words and a transfer buffer of 166 bytes, two per word.
        QCOMPARE(page.transferBuffer().size(), size_t{166});
        QCOMPARE(text(&page, "deviceTypeLineEdit"), QStringLiteral("RGBWAF(6通道)"));
        // Every channel in a fresh scene is 254, and the text lists one item per channel up to the
        // count of six.
        const QString all = QStringLiteral("R:254,G:254,B:254,W:254,A:254,F:254");
        for (int n = 0; n < 16; ++n) {
            QCOMPARE(text(&page, QStringLiteral("sceneColourLineEdit%1").arg(n)), all);
            QCOMPARE(text(&page, QStringLiteral("sceneLevelLineEdit%1").arg(n)), QStringLiteral("254(100.00%)"));
            QVERIFY(child<QCheckBox>(&page, QStringLiteral("sceneCheckBox%1").arg(n))->isChecked());
        }
        QCOMPARE(text(&page, "powerOnColourLineEdit"), all);
        QCOMPARE(text(&page, "failureColourLineEdit"), all);
        const QStringList colours = {"红色", "绿色", "蓝色", "白色", "琥珀色", "自由色"};
        for (int i = 0; i < 6; ++i) {
            auto* wired = child<QCheckBox>(&page, QStringLiteral("wiringCheckBox%1").arg(i));
            QVERIFY(wired->isChecked());
            QCOMPARE(wired->text(), QStringLiteral("通道%1").arg(i));
            QCOMPARE(child<QComboBox>(&page, QStringLiteral("assignmentComboBox%1").arg(i))->currentText(), colours[i]);
        }
        QVERIFY(child<QRadioButton>(&page, "controlTypeRadioButton0")->isChecked());
        // The page has no quick level slider; its quick test goes through the colour dialog
        // instead.
        QVERIFY(!page.findChild<QSlider*>(QStringLiteral("quickLevelSlider")));

        Fixture multi(17, 8);
        DALIDT8RGBWAF_View other(multi.context);
        // Kind 17 gives type byte 11 and the same six-channel name.
        QCOMPARE(int(other.record()[1]), 11);
        QCOMPARE(text(&other, "deviceTypeLineEdit"), QStringLiteral("RGBWAF(6通道)"));
    }

    void channelCountsAreHeldToSix()
    {
        Fixture fx(16, 8);
        DALIDT8RGBWAF_View page(fx.context);
        std::vector<uint8_t> r = page.record();
        // Byte 161 holds the channel count; 3 limits texts, wiring boxes and dialog channels to
        // the first three.
        r[161] = 3;
        page.showRecord(r);
        QCOMPARE(text(&page, "deviceTypeLineEdit"), QStringLiteral("RGBWAF(3通道)"));
        QCOMPARE(text(&page, "sceneColourLineEdit2"), QStringLiteral("R:254,G:254,B:254"));
        QVERIFY(child<QCheckBox>(&page, "wiringCheckBox2")->isEnabled());
        QVERIFY(!child<QCheckBox>(&page, "wiringCheckBox3")->isEnabled());
        QVERIFY(!child<QCheckBox>(&page, "wiringCheckBox3")->isChecked());
        // Channel 5's assignment is disabled but keeps its colour, and the wiring bits in byte 164
        // stay 0x3F although only three channels exist.
        QVERIFY(!child<QComboBox>(&page, "assignmentComboBox5")->isEnabled());
        QCOMPARE(child<QComboBox>(&page, "assignmentComboBox5")->currentText(), QStringLiteral("自由色"));
        QCOMPARE(int(page.record()[164]), 0x3F);  // the bits stay

        // The dialog: channels 3 to 5 do not exist.
        onDialog<DT8RGBWAF_SET>([](DT8RGBWAF_SET* d) {
            saveShot(d, "dali-rgbwaf-colour.png");
            QCOMPARE(d->windowTitle(), QStringLiteral("场景2亮度及颜色设置"));
            for (const char* name : {"whiteLineEdit", "amberLineEdit", "freeLineEdit"})
                QCOMPARE(d->findChild<QLineEdit*>(name)->text(), QStringLiteral("无此通道"));
            QVERIFY(!d->findChild<QCheckBox*>("whiteCheckBox")->isEnabled());
            QVERIFY(!d->findChild<QSlider*>("freeSlider")->isEnabled());
            QCOMPARE(d->findChild<QLineEdit*>("blueLineEdit")->text(), QStringLiteral("254"));
            QVERIFY(d->findChild<QPushButton*>("okPushButton")->isVisible());
            QVERIFY(!d->findChild<QPushButton*>("sendPushButton")->isVisible());
            // A picked pure red: red 254, green and blue 0.
            d->picker()->pick(QColor(255, 0, 0));
            QCOMPARE(int(d->entry()[0]), 254);
            QCOMPARE(int(d->entry()[1]), 0);
            QCOMPARE(int(d->entry()[2]), 0);
            QCOMPARE(d->findChild<QLineEdit*>("greenLineEdit")->text(), QStringLiteral("0"));
            // Clicking blue's box masks it to 255; the picker then shows blue as 0, with red at
            // 254.
            d->findChild<QCheckBox*>("blueCheckBox")->click();
            QCOMPARE(int(d->entry()[2]), 255);
            QCOMPARE(d->picker()->colour(), QColor(254, 0, 0));
            d->findChild<QPushButton*>("okPushButton")->click();
        });
        page.editEntry(2);
        // The scene text shows the masked blue as Mask.
        QCOMPARE(text(&page, "sceneColourLineEdit2"), QStringLiteral("R:254,G:0,B:Mask"));
        QCOMPARE(int(page.record()[30 + 16 + 3]), 255);  // white: beyond the count, given 255

        // A count of 9 is shown as the device gives it, while the page loops over six
        // channels; the byte stays and is saved back.
        std::vector<uint8_t> stored = fx.device(8);
        // Count 9 is written into the simulator's record and read through the gateway, so the
        // count comes from the device and not from showRecord.
        stored[161] = 9;
        QVERIFY(fx.dali.setDeviceRecord(1, 1, 8, stored));
        child<QPushButton>(&page, "readDevicePushButton")->click();
        finishTransfer(&page);
        QCOMPARE(page.record(), stored);
        QCOMPARE(text(&page, "deviceTypeLineEdit"), QStringLiteral("RGBWAF(9通道)"));
        QCOMPARE(text(&page, "sceneColourLineEdit0"), QStringLiteral("R:254,G:254,B:254,W:254,A:254,F:254"));
        QVERIFY(child<QCheckBox>(&page, "wiringCheckBox5")->isEnabled());
        // The dialog offers the six channels; "确定" leaves the entry and the count as they were.
        onDialog<DT8RGBWAF_SET>([](DT8RGBWAF_SET* d) {
            for (const char* name : {"redLineEdit", "whiteLineEdit", "freeLineEdit"})
                QCOMPARE(d->findChild<QLineEdit*>(name)->text(), QStringLiteral("254"));
            QVERIFY(d->findChild<QSlider*>("freeSlider")->isEnabled());
            d->findChild<QPushButton*>("okPushButton")->click();
        });
        // With all six channels left as they were, 确定 must neither rewrite the entry nor change
        // byte 161.
        child<QPushButton>(&page, "sceneImagePushButton0")->click();
        QCOMPARE(page.record(), stored);
        child<QPushButton>(&page, "saveDevicePushButton")->click();
        QTRY_VERIFY(page.cycle().transferBusy());
        finishTransfer(&page);
        // The page reports 正常 after the save, and the device then holds the record with count 9.
        QCOMPARE(text(&page, "transferResultLineEdit"), QStringLiteral("正常"));
        QCOMPARE(fx.device(8), stored);
        // The buffer handed over covers the 83 words the transfer moves.
        for (const SimDaliCall& c : fx.dali.calls())
            if (c.operation == "WriteRecordBuffer") {
                QCOMPARE(c.args, std::vector<int>{83});
                QCOMPARE(c.result, 1);
            }
    }

    void entryCheckBoxesKeepWhite()
    {
        Fixture fx(16, 8);
        DALIDT8RGBWAF_View page(fx.context);
        std::vector<uint8_t> r = page.record();
        // Scene 5 starts at 30 + 8×5 = 70. In an entry, bytes 0 to 5 are channels and byte 7
        // drives the level text, as the last part of this test shows.
        r[30 + 8 * 5 + 3] = 77;  // scene 5 white
        page.showRecord(r);
        // Clearing the scene sets every byte of the entry to 255 except white at offset 3, which
        // keeps 77.
        child<QCheckBox>(&page, "sceneCheckBox5")->click();
        const int at = 30 + 8 * 5;
        for (int i : {0, 1, 2, 4, 5, 6, 7})
            QCOMPARE(int(page.record()[static_cast<size_t>(at + i)]), 255);
        QCOMPARE(int(page.record()[static_cast<size_t>(at + 3)]), 77);
        QCOMPARE(text(&page, "sceneLevelLineEdit5"), QStringLiteral("MASK"));
        QCOMPARE(text(&page, "sceneColourLineEdit5"), QStringLiteral("MASK"));
        QVERIFY(!child<QPushButton>(&page, "sceneImagePushButton5")->isEnabled());
        // Checking again gives 254 to the other channels and the level and 0x80 to byte 6, still
        // leaves white at 77, and the colour text stays MASK.
        child<QCheckBox>(&page, "sceneCheckBox5")->click();
        for (int i : {0, 1, 2, 4, 5, 7})
            QCOMPARE(int(page.record()[static_cast<size_t>(at + i)]), 254);
        QCOMPARE(int(page.record()[static_cast<size_t>(at + 6)]), 0x80);
        QCOMPARE(int(page.record()[static_cast<size_t>(at + 3)]), 77);
        QCOMPARE(text(&page, "sceneLevelLineEdit5"), LevelText(254));
        QCOMPARE(text(&page, "sceneColourLineEdit5"), QStringLiteral("MASK"));
        // An entry with no level but colours set still shows as set.
        r = page.record();
        // Masking only the level byte keeps the colours set, so the box stays checked and the
        // colour text lists all six channels with white at 77.
        r[at + 7] = 255;
        page.showRecord(r);
        QVERIFY(child<QCheckBox>(&page, "sceneCheckBox5")->isChecked());
        QCOMPARE(text(&page, "sceneLevelLineEdit5"), QStringLiteral("MASK"));
        QCOMPARE(text(&page, "sceneColourLineEdit5"), QStringLiteral("R:254,G:254,B:254,W:77,A:254,F:254"));
    }

    void controlTypeAndChannelSetup()
    {
        Fixture fx(16, 8);
        DALIDT8RGBWAF_View page(fx.context);
        // Control type 1 sets the top two bits of byte 164 to 01 (0x3F becomes 0x7F) and renames
        // the wiring boxes after colours; type 2 gives 10, that is 0xBF.
        child<QRadioButton>(&page, "controlTypeRadioButton1")->click();
        QCOMPARE(int(page.record()[164]), 0x7F);
        QCOMPARE(child<QCheckBox>(&page, "wiringCheckBox0")->text(), QStringLiteral("红色"));
        QCOMPARE(child<QCheckBox>(&page, "wiringCheckBox5")->text(), QStringLiteral("自由色"));
        child<QRadioButton>(&page, "controlTypeRadioButton2")->click();
        QCOMPARE(int(page.record()[164]), 0xBF);
        child<QRadioButton>(&page, "controlTypeRadioButton0")->click();
        QCOMPARE(int(page.record()[164]), 0x3F);
        QCOMPARE(child<QCheckBox>(&page, "wiringCheckBox0")->text(), QStringLiteral("通道0"));
        // Unchecking wiring channel 4 clears bit 4: 0x3F becomes 0x2F.
        child<QCheckBox>(&page, "wiringCheckBox4")->click();
        QCOMPARE(int(page.record()[164]), 0x2F);
        QComboBox* assign = child<QComboBox>(&page, "assignmentComboBox1");
        // setCurrentIndex alone does not emit activated, so the test emits it to run the page's
        // handler as a user's choice would.
        assign->setCurrentIndex(6);
        Q_EMIT assign->activated(6);
        QCOMPARE(Dali::ChannelAssignment(page.record(), 1), 6);
        QCOMPARE(int(page.record()[158]), 0x61);
        // Choosing the linear curve sets byte 163 to 1.
        child<QRadioButton>(&page, "linearCurveRadioButton")->click();
        QCOMPARE(int(page.record()[163]), 1);
    }

    void quickTestSendsAndReadsTheDevicesColour()
    {
        Fixture fx(16, 8);
        DALIDT8RGBWAF_View page(fx.context);
        // The device shows a colour of its own.
        const std::array<uint8_t, 8> colour{10, 20, 30, 40, 50, 60, 0x80, 100};
        QCOMPARE(fx.dali.SendRgbwafColour(1, 108, 0x45, colour), 1);
        fx.dali.clearCalls();
        onDialog<DT8RGBWAF_SET>([&fx](DT8RGBWAF_SET* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("RGBWAF快速测试"));
            QVERIFY(!d->findChild<QPushButton*>("okPushButton")->isVisible());
            QVERIFY(d->findChild<QPushButton*>("readPushButton")->isVisible());
            d->findChild<QPushButton*>("readPushButton")->click();
            // QTRY_COMPARE waits for the read's answer to fill the fields, since it arrives
            // through the event loop.
            QTRY_COMPARE(d->findChild<QLineEdit*>("redLineEdit")->text(), QStringLiteral("10"));
            QCOMPARE(d->findChild<QLineEdit*>("greenLineEdit")->text(), QStringLiteral("20"));
            QCOMPARE(d->findChild<QLineEdit*>("blueLineEdit")->text(), QStringLiteral("30"));
            QCOMPARE(d->findChild<QLineEdit*>("whiteLineEdit")->text(), QStringLiteral("40"));
            QCOMPARE(d->findChild<QLineEdit*>("amberLineEdit")->text(), QStringLiteral("50"));
            QCOMPARE(d->findChild<QLineEdit*>("freeLineEdit")->text(), QStringLiteral("60"));
            QCOMPARE(d->findChild<QLineEdit*>("levelLineEdit")->text(), LevelText(100));
            // Control byte 0x45 has 01 in its top two bits, so radio 1 is checked and the wiring
            // boxes show colour names, as on the page.
            QCOMPARE(int(d->control()), 0x45);
            QVERIFY(d->findChild<QRadioButton*>("controlTypeRadioButton1")->isChecked());
            QCOMPARE(d->findChild<QCheckBox*>("wiringCheckBox0")->text(), QStringLiteral("红色"));
            QCOMPARE(fx.dali.callCount("RequestRgbwafState"), 1);
            // The read request's arguments are 108 and 6.
            QCOMPARE(fx.dali.calls().front().args, (std::vector<int>{108, 6}));
            // Send a new colour: the gateway passes it on to its RGBWAF devices.
            d->findChild<QSlider*>("redSlider")->triggerAction(QAbstractSlider::SliderToMaximum);
            d->findChild<QCheckBox*>("greenCheckBox")->click();
            d->findChild<QPushButton*>("sendPushButton")->click();
            QTRY_COMPARE(fx.dali.calls().back().operation, std::string("SendRgbwafColour"));
            // Red goes out as 254 and green masked as 255, while blue through free, 0x80 and level
            // 100 are sent as read.
            QCOMPARE(fx.dali.calls().back().args, (std::vector<int>{216, 0x45, 254, 255, 30, 40, 50, 60, 0x80, 100}));
            d->reject();
        });
        const std::vector<uint8_t> before = page.record();
        // quickTest opens the dialog modally and returns once the callback rejects it.
        page.quickTest();
        const auto state = fx.dali.device(1, 1, 8);
        QCOMPARE(int(state->colour[0]), 254);
        QCOMPARE(int(state->colour[1]), 20);  // 255 leaves the channel as it was
        // Nothing is taken back into the page.
        QCOMPARE(page.record(), before);
    }

    // ---------------------------------------------------------------- from the device tree

    void treeItemsOfEachKindOpenTheirPage()
    {
        QTemporaryDir dir;
        // The guard resets the module directory on every exit, including an early return from a
        // failed check, so later tests do not see this test's directory.
        const auto resetRoot = qScopeGuard([] { SetModuleDirectory(QString()); });
        SessionFixture fx(dir.path(), [](SessionFixture& f) {
            f.dali.addGateway(1);
            f.dali.addSampleDevices(1);
        });
        SimDaliGateway& dali = fx.dali;
        CMainFrame* frame = fx.frame;
        CPhysicsDevView* tree = frame->deviceTree();
        tree->onSearchResult(1, 1);
        // Types 8 and 9 are colour temperature devices, 10 and 11 RGBWAF devices.
        std::array<uint16_t, 64> entries{};
        entries[7] = 0x0801;
        entries[8] = 0x0A01;
        entries[9] = 0x0901;
        entries[10] = 0x0B01;
        QCOMPARE(tree->ListLoopDevices(1, 1, entries), 1);
        // The devices are listed under child 1 of gateway 1's item, where the test expects to find
        // them.
        QTreeWidgetItem* loop = tree->gatewayItem(1)->child(1);
        const struct {
            int child;
            int page;
            const char* type;
            int typeCode;
        } cases[] = {
            {0, PageId::DaliDT8CT, "色温", 8},
            {1, PageId::DaliDT8RGBWAF, "RGBWAF(6通道)", 10},
            {2, PageId::DaliDT8CT, "色温", 9},
            {3, PageId::DaliDT8RGBWAF, "RGBWAF(6通道)", 11},
        };
        for (const auto& c : cases) {
            // Each item must switch the frame to the page for its type, with the type byte and
            // name from the entry and target 107 + child, one higher for each address from 7.
            tree->activateItem(loop->child(c.child));
            QCOMPARE(frame->currentPageId(), c.page);
            auto* page = qobject_cast<DaliDeviceView*>(frame->currentPage());
            QVERIFY(page);
            QCOMPARE(text(page, "deviceTypeLineEdit"), QString::fromUtf8(c.type));
            QCOMPARE(int(page->record()[1]), c.typeCode);
            QCOMPARE(page->target(), 107 + c.child);
        }
        // The colour temperature device's record, read through the gateway.
        tree->activateItem(loop->child(0));
        auto* ct = qobject_cast<DALIDT8CT_View*>(frame->currentPage());
        QVERIFY(ct);
        // Zero transfer ticks are set only here, before reading, as Fixture does for the other
        // tests.
        dali.setTransferTicks(0);
        child<QPushButton>(ct, "readDevicePushButton")->click();
        finishTransfer(ct);
        // Scene 0 reads 4000 K from the sample device, the same value
        // colourTemperatureRecordMovesBothWays reads through a Fixture.
        QCOMPARE(text(ct, "sceneColourLineEdit0"), QStringLiteral("4000 K"));
    }
};

// QTEST_MAIN creates the QApplication these widget tests need and runs each private slot as a
// test.
QTEST_MAIN(TestDaliDt8)
#include "tst_dali_dt8.moc"
