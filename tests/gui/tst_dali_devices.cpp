/*
 * Drives the DALI DT6 and DT7 device pages against the simulated gateway and checks both the page
 * and the simulated device. Each test builds a Fixture whose AppContext points at a fresh
 * SimDaliGateway and RecordingPrompts and selects one device, then constructs a page from that
 * context. Clicks, typing and slider actions change the page's record. A transfer runs in a fixed
 * order: a button starts it, settle() lets the queued gateway calls finish, and repeated
 * onCycleTimer() polls carry it to Idle, after which the gateway's call log and device records are
 * compared. The last tests run the shipped scenario files and open pages from the device tree
 * inside a full SessionFixture.
 */
#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/dali/DaliRecords.h"
#include "core/dali/DaliSession.h"
#include "core/dali/DaliValues.h"
#include "core/data/ModuleDirectory.h"
#include "core/sim/SimDaliGateway.h"
#include "gui/app/AppContext.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageHost.h"
#include "gui/app/PageRegistry.h"
#include "gui/app/QtSoundPlayer.h"
#include "gui/dali/DALIDT6_View.h"
#include "gui/dali/DALIDT7_View.h"
#include "gui/dali/DaliWidgets.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"
#include "support/RecordingSoundPlayer.h"
#include "support/gui/PageProbe.h"
#include "support/gui/SessionFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <array>
#include <chrono>
#include <memory>

// The DALI device pages against the simulated gateway: one gateway at address
// 1 with a DT6 device at 5 and a DT7 device at 6 on the first line.
class TestDaliDevices : public QObject {
    Q_OBJECT

    struct Fixture {
        // The constructor body runs after all three members are built, so context can store the
        // addresses of dali and prompts. Those pointers stay valid for the Fixture's lifetime
        // because context is declared last and is therefore destroyed first.
        explicit Fixture(int kind, int shortAddress, int channelIndex = 0)
        {
            // Gateway 1 with its sample devices gives the DT6 device at short address 5 and the
            // DT7 device at 6 on loop 0, which every test below reads back.
            dali.addGateway(1);
            dali.addSampleDevices(1);
            context.dali = &dali;
            context.prompts = &prompts;
            // The kind goes in bits 16 and up and the short address in the low 16 bits. For
            // example, Fixture(12, 5) gives (12 << 16) | 5 = 0xC0005.
            context.daliSelection.itemData = static_cast<uint32_t>((kind << 16) | shortAddress);
            // channelIndex is packed into bits 8 to 15. With index 1 the page reports "通道2" and
            // addresses the device as 100 + short address (see directCommandsReachTheDevice).
            context.daliSelection.parentData = static_cast<uint32_t>((6 << 16) | (channelIndex << 8) | 1);
        }
        SimDaliGateway dali;
        RecordingPrompts prompts;
        AppContext context;
    };

    // Reads a named QLineEdit child of the page, so checks compare against exactly what the user
    // sees.
    static QString text(QWidget* page, const QString& name) { return child<QLineEdit>(page, name)->text(); }
    // Returns the bytes the simulated gateway holds for the device on gateway 1, independent of
    // what the page shows.
    static std::vector<uint8_t> deviceRecord(const Fixture& fx, int loop, int shortAddress)
    {
        return fx.dali.device(1, loop, shortAddress)->record;
    }
    // Types into a box the way a person does: one key at a time, after selecting what is there.
    static void typeInto(QLineEdit* box, const QString& keys)
    {
        // Focus has to be on the box, otherwise the key events generated below would not edit it.
        box->setFocus();
        box->selectAll();
        // Deleting the selection first means the following keystrokes start from an empty box, so
        // each character is validated against the growing text, as in sceneBoxesTakeTypedLevels.
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, keys);
    }
    // Replaces a box's whole text as a paste does.
    static void pasteInto(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        // insert() replaces the selection in one edit, so validation sees only the final text,
        // e.g. "300" at once rather than "3", "30", "300".
        box->insert(text);
    }
    // Lets every request made so far reach the gateway and its answer reach the page.
    static void settle() { QVERIFY(DaliSession::waitAllIdle()); }
    // Runs the page timer until the transfer is over (the simulated gateway stays busy for two polls).
    static void finishTransfer(DaliDeviceView* page)
    {
        // Flushes the request that started the transfer before the first poll, so the first
        // transferBusy() check reflects the gateway's answer.
        settle();
        // Ten polls bound the loop so a transfer that never ends fails the check below instead of
        // hanging. Each poll is followed by settle() so its status answer reaches the page before
        // the next check.
        for (int i = 0; i < 10 && page->cycle().transferBusy(); ++i) {
            page->onCycleTimer();
            settle();
        }
        QVERIFY(!page->cycle().transferBusy());
    }
    static void saveShot(QWidget* page, const char* name)
    {
        // Screenshots are taken only when VT_DALI_SHOTS names a directory; otherwise the page
        // stays hidden and unsized.
        const QString dir = qEnvironmentVariable("VT_DALI_SHOTS");
        if (dir.isEmpty())
            return;
        // The page is sized and shown because grab() renders only what has been laid out;
        // processEvents lets that layout and painting happen first.
        page->resize(1100, 740);
        page->show();
        QCoreApplication::processEvents();
        page->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
    }

private Q_SLOTS:
    // Checks the untouched DT6 page: the header built from the selection, the target address, and
    // every box drawn from DefaultDt6Record, including masked scenes and the disabled fast-fade
    // slider.
    void freshDt6PageShowsTheDefaultRecord()
    {
        Fixture fx(12, 5);
        DALIDT6_View page(fx.context);
        saveShot(&page, "dali-dt6.png");
        // The header is built from the selection: gateway 1, channel 1 for channel index 0, device
        // address 5.
        QCOMPARE(text(&page, "headerLineEdit"), QStringLiteral("DALI网关地址1,通道1,设备地址5"));
        QCOMPARE(page.target(), 5);
        // 17 is the record size in words; the same number is later passed as the argument of
        // ReadRecordBuffer and WriteRecordBuffer.
        QCOMPARE(page.recordWords(), 17);
        // Pairs of box name and expected text, checked in one loop. A masked scene shows "MASK" in
        // its level box and a single space in its percent box.
        const struct {
            const char* name;
            const char* text;
        } boxes[] = {
            {"deviceTypeLineEdit", "单色"},
            {"versionLineEdit", "DALI2.0"},
            {"randomAddressLineEdit", "0x000000"},
            {"physicalMinLineEdit", "1(0.10%)"},
            {"fadeTimeLineEdit", "<0.7 s[0]"},
            {"fadeRateLineEdit", "45 Steps/s[7]"},
            {"extFadeLineEdit", "fast"},
            {"fastFadeLineEdit", "<25ms [0]"},
            {"minLevelLineEdit", "1(0.10%)"},
            {"maxLevelLineEdit", "254(100.00%)"},
            {"powerOnLineEdit", "254(100.00%)"},
            {"failureLineEdit", "254(100.00%)"},
            {"quickLevelLineEdit", "254(100.00%)"},
            {"sceneLevelLineEdit0", "MASK"},
            {"sceneLevelLineEdit15", "MASK"},
            {"scenePercentLineEdit7", " "},
            {"transferResultLineEdit", ""},
            {"statusLineEdit", ""},
        };
        for (const auto& b : boxes)
            QCOMPARE(text(&page, QString::fromLatin1(b.name)), QString::fromUtf8(b.text));
        QVERIFY(child<QCheckBox>(&page, "powerOnCheckBox")->isChecked());
        QVERIFY(child<QCheckBox>(&page, "failureCheckBox")->isChecked());
        QVERIFY(!child<QCheckBox>(&page, "fastFadeCheckBox")->isChecked());
        QVERIFY(!child<QSlider>(&page, "fastFadeSlider")->isEnabled());
        QVERIFY(child<QRadioButton>(&page, "logCurveRadioButton")->isChecked());
        QVERIFY(!child<QCheckBox>(&page, "sceneCheckBox3")->isChecked());
        QVERIFY(!child<QLineEdit>(&page, "sceneLevelLineEdit3")->isEnabled());
        QCOMPARE(child<QSlider>(&page, "fadeRateSlider")->value(), 7);
        QCOMPARE(child<QComboBox>(&page, "extFadeMultiplierComboBox")->currentText(), QStringLiteral("-"));
        QCOMPARE(child<QComboBox>(&page, "extFadeBaseComboBox")->count(), 16);
        QVERIFY(!child<DaliGroupButton>(&page, "groupPushButton0")->isMember());
        // No poll timer runs until a transfer or the periodic query starts it.
        QVERIFY(!page.cycleTimer()->isActive());
        const Dt6Record factory = DefaultDt6Record();
        // Before any read, the page holds exactly the factory record.
        QCOMPARE(page.record(), std::vector<uint8_t>(factory.begin(), factory.end()));
    }

    // Stores a changed record in the simulated device, reads it through the page, and checks the
    // busy state during the transfer and every decoded field after it.
    void readDeviceShowsBusyThenIdleAndTheDevicesRecord()
    {
        Fixture fx(12, 5);
        // Byte 11 = 0x81 sets bits 0 and 7, which maps to groups 0 and 7. So groupPushButton7 must
        // be a member afterwards and groupPushButton6 must not.
        std::vector<uint8_t> stored = deviceRecord(fx, 0, 5);
        stored[7] = 200;    // maximum level
        stored[10] = 5;     // fade time
        stored[11] = 0x81;  // groups 0 and 7
        stored[19] = 100;   // scene 3
        stored[32] = 6;     // fast fade
        stored[33] = 1;     // linear
        // The edits are written into the simulated device before the page exists, so only a read
        // can bring them onto the page.
        QVERIFY(fx.dali.setDeviceRecord(1, 0, 5, stored));
        DALIDT6_View page(fx.context);

        child<QPushButton>(&page, "readDevicePushButton")->click();
        settle();
        // After one settle the gateway already reports the transfer as busy, and the page has
        // started its poll timer to follow it.
        QVERIFY(page.cycle().transferBusy());
        QVERIFY(page.cycleTimer()->isActive());
        QVERIFY(!child<QPushButton>(&page, "readDevicePushButton")->isEnabled());
        QVERIFY(!child<QPushButton>(&page, "saveBackupPushButton")->isEnabled());
        // The DT6 page keeps its command buttons while a transfer runs.
        QVERIFY(child<QPushButton>(&page, "offPushButton")->isEnabled());

        // The first poll fills the transfer boxes: state Busy, address 5 and command 1 for a read,
        // whereas a save starts with {5, 2}. The record itself is not yet replaced, as the
        // fade-time check shows.
        page.onCycleTimer();
        settle();
        QCOMPARE(text(&page, "transferStateLineEdit"), QStringLiteral("Busy"));
        QCOMPARE(text(&page, "transferAddressLineEdit"), QStringLiteral("5"));
        QCOMPARE(text(&page, "transferCommandLineEdit"), QStringLiteral("1"));
        QCOMPARE(text(&page, "fadeTimeLineEdit"), QStringLiteral("<0.7 s[0]"));  // not yet
        finishTransfer(&page);
        // Once the gateway reports idle, the page fetches the buffer with exactly one
        // ReadRecordBuffer of 17 words, shows the whole stored record and stops its timer.
        QCOMPARE(text(&page, "transferStateLineEdit"), QStringLiteral("Idle"));
        QCOMPARE(text(&page, "transferResultLineEdit"), QStringLiteral("正常"));
        QCOMPARE(page.record(), stored);
        QCOMPARE(text(&page, "randomAddressLineEdit"), QStringLiteral("0x3c0115"));
        QCOMPARE(text(&page, "maxLevelLineEdit"), LevelText(200));
        QCOMPARE(text(&page, "fadeTimeLineEdit"), QStringLiteral("2.8 s[5]"));
        // Scene 3 lives in byte 16 + 3 = 19, so the stored 100 both unmasks scene 3 and shows as
        // its level.
        QCOMPARE(text(&page, "sceneLevelLineEdit3"), QStringLiteral("100"));
        QVERIFY(child<QCheckBox>(&page, "sceneCheckBox3")->isChecked());
        QCOMPARE(text(&page, "fastFadeLineEdit"), QStringLiteral("200 ms[6]"));
        QVERIFY(child<QRadioButton>(&page, "linearCurveRadioButton")->isChecked());
        QVERIFY(child<DaliGroupButton>(&page, "groupPushButton7")->isMember());
        QVERIFY(!child<DaliGroupButton>(&page, "groupPushButton6")->isMember());
        QVERIFY(child<QPushButton>(&page, "readDevicePushButton")->isEnabled());
        QVERIFY(!page.cycleTimer()->isActive());
        QCOMPARE(fx.dali.callCount("ReadRecordBuffer"), 1);
        QCOMPARE(fx.dali.calls().back().args, std::vector<int>{17});
        // A successful read raises no prompt.
        QVERIFY(fx.prompts.entries().empty());
    }

    // Makes one edit through each kind of control, checks each changed byte, then saves and
    // verifies the exact bytes written into the device.
    void editsAreSavedIntoTheDeviceExactly()
    {
        Fixture fx(12, 5);
        DALIDT6_View page(fx.context);
        child<QCheckBox>(&page, "sceneCheckBox2")->click();
        typeInto(child<QLineEdit>(&page, "sceneLevelLineEdit2"), QStringLiteral("12"));
        child<DaliGroupButton>(&page, "groupPushButton15")->click();
        // Fade time to the slider's maximum gives code 15 in byte 10. One page step down from 254
        // on the maximum slider gives 244 in byte 7.
        child<QSlider>(&page, "fadeTimeSlider")->triggerAction(QAbstractSlider::SliderToMaximum);
        child<QSlider>(&page, "maxLevelSlider")->triggerAction(QAbstractSlider::SliderPageStepSub);
        child<QCheckBox>(&page, "fastFadeCheckBox")->click();
        child<QRadioButton>(&page, "linearCurveRadioButton")->click();
        QComboBox* multiplier = child<QComboBox>(&page, "extFadeMultiplierComboBox");
        // The combo is changed and then activated is emitted, because the page reacts to activated
        // and setCurrentIndex alone does not emit it.
        multiplier->setCurrentIndex(2);
        Q_EMIT multiplier->activated(2);

        std::vector<uint8_t> expected = deviceRecord(fx, 0, 5);
        // Group 15 sets bit 7 of byte 12 (0x80). Multiplier index 2 with base 0 gives 0x20 in byte
        // 13, so the multiplier is held in the high nibble.
        expected[7] = 244;
        expected[10] = 15;
        expected[12] = 0x80;
        expected[13] = 0x20;
        // The power-on and failure levels were 254, above the new maximum of 244, so the page
        // lowered them to 244 as well.
        expected[14] = expected[15] = 244;  // pulled down with the maximum
        // Scene 2 is byte 18; the fast-fade checkbox sets byte 32 to 1; the linear curve sets byte
        // 33 to 1.
        expected[18] = 12;
        expected[32] = 1;
        expected[33] = 1;
        // The comparison starts at byte 7 because the page's bytes 0 to 6 still come from the
        // factory record, not from this device.
        for (size_t i = 7; i < expected.size(); ++i)
            QCOMPARE(page.record()[i], expected[i]);

        child<QPushButton>(&page, "saveDevicePushButton")->click();
        // The buffer write and the 100 ms wait before the start belong to the transfer:
        // no other transfer can be asked for meanwhile.
        for (const char* name :
             {"readDevicePushButton", "saveDevicePushButton", "readBackupPushButton", "saveBackupPushButton"})
            QVERIFY2(!child<QPushButton>(&page, QString::fromLatin1(name))->isEnabled(), name);
        // QTRY_VERIFY lets the event loop run through the buffer write and the wait before the
        // transfer starts, which is why a plain settle() is not used here.
        QTRY_VERIFY(page.cycle().transferBusy());
        // The record went into the gateway's buffer, then the transfer started.
        const std::vector<SimDaliCall> calls = fx.dali.calls();
        // Exactly two calls are made: the 17-word buffer write, then StartTransfer for address 5
        // with command 2.
        QCOMPARE(calls.size(), size_t(2));
        QCOMPARE(calls[0].operation, std::string("WriteRecordBuffer"));
        QCOMPARE(calls[0].args, std::vector<int>{17});
        QCOMPARE(calls[1].operation, std::string("StartTransfer"));
        QCOMPARE(calls[1].args, (std::vector<int>{5, 2}));
        finishTransfer(&page);
        QCOMPARE(text(&page, "transferResultLineEdit"), QStringLiteral("正常"));
        // Bytes 0-6 are the device's own identity, which a save leaves alone.
        QCOMPARE(deviceRecord(fx, 0, 5), expected);
        // Nothing is read back after a save.
        QCOMPARE(fx.dali.callCount("ReadRecordBuffer"), 0);
    }

    // Checks that failing transfers leave both the page's record and the shown fields unchanged,
    // even when the gateway buffer holds another device's record.
    void aFailedTransferLeavesThePageAsItWas()
    {
        Fixture fx(12, 5);
        std::vector<uint8_t> stored = deviceRecord(fx, 0, 5);
        // Byte 10 = 9 is stored in the device, so if the failed read had applied anything, the
        // fade-time box would differ from "<0.7 s[0]".
        stored[10] = 9;
        QVERIFY(fx.dali.setDeviceRecord(1, 0, 5, stored));
        DALIDT6_View page(fx.context);
        // A local edit before the read: the record must still contain it after the failure.
        child<QCheckBox>(&page, "sceneCheckBox0")->click();
        const std::vector<uint8_t> before = page.record();
        // A read of another device leaves its record in the gateway's buffer ...
        fx.dali.injectFault(SimDaliFault{SimDaliFault::Kind::TransferFailed, "all", 0, 1});
        child<QPushButton>(&page, "readDevicePushButton")->click();
        finishTransfer(&page);
        // A failed transfer ends Idle with the error result, fetches no buffer and enables the
        // read button again.
        QCOMPARE(text(&page, "transferResultLineEdit"), QStringLiteral("错误"));
        QCOMPARE(text(&page, "transferStateLineEdit"), QStringLiteral("Idle"));
        QCOMPARE(page.record(), before);
        QCOMPARE(text(&page, "fadeTimeLineEdit"), QStringLiteral("<0.7 s[0]"));
        QCOMPARE(fx.dali.callCount("ReadRecordBuffer"), 0);
        QVERIFY(child<QPushButton>(&page, "readDevicePushButton")->isEnabled());

        // ... and a failed read of this one does not show it.
        Fixture other(12, 6);
        // With zero transfer ticks the DT7 read finishes on its first poll, leaving that device's
        // record in the shared gateway buffer.
        other.dali.setTransferTicks(0);
        DALIDT7_View dt7(other.context);
        child<QPushButton>(&dt7, "readDevicePushButton")->click();
        finishTransfer(&dt7);
        DALIDT6_View dt6(other.context);  // same gateway buffer now holds the DT7 record
        other.dali.injectFault(SimDaliFault{SimDaliFault::Kind::TransferFailed, "all", 0, 1});
        // The DT6 page's record is taken before the failing read, so any bytes copied from the
        // buffer would show up as a difference.
        const std::vector<uint8_t> fresh = dt6.record();
        child<QPushButton>(&dt6, "readDevicePushButton")->click();
        finishTransfer(&dt6);
        QCOMPARE(dt6.record(), fresh);
        QVERIFY(fx.prompts.entries().empty());
    }

    // Closes a page while its transfer is still running, then checks that the gateway ends the
    // transfer by itself and that the next device's transfer works.
    void aTransferEndsWithoutItsPageAndTheNextOneStarts()
    {
        Fixture fx(12, 5);
        // The gateway ends a transfer 50 ms after it starts, whether or not anyone polls it.
        fx.dali.setTransferBusyTime(std::chrono::milliseconds(50));
        {
            DALIDT6_View page(fx.context);
            child<QPushButton>(&page, "readDevicePushButton")->click();
            settle();
            QVERIFY(page.cycle().transferBusy());
        }  // another device is opened within the busy time: nobody asks for this transfer's status
        // 80 ms is longer than the 50 ms busy time, so the gateway has ended the transfer before
        // its status is queried.
        QTest::qWait(80);
        // The gateway has ended it by itself: the line's bus is idle again ...
        std::array<uint16_t, 2> words{};
        // GetGatewayStatus returns 1 on success and fills the two status words; the first word
        // carries the bus-busy flag.
        QCOMPARE(fx.dali.GetGatewayStatus(1, words), 1);
        QVERIFY(!DecodeGatewayStatus(words[0]).busBusy);
        // ... and the next device's transfer starts and ends.
        fx.context.daliSelection.itemData = static_cast<uint32_t>((13 << 16) | 6);
        DALIDT7_View dt7(fx.context);
        child<QPushButton>(&dt7, "readDevicePushButton")->click();
        settle();
        QVERIFY(dt7.cycle().transferBusy());
        finishTransfer(&dt7);
        QCOMPARE(text(&dt7, "transferResultLineEdit"), QStringLiteral("正常"));
        // The DT7 page ends holding exactly device 6's record from the gateway.
        QCOMPARE(dt7.record(), deviceRecord(fx, 0, 6));
    }

    // Sets every gateway call to go unanswered, presses every action button, and checks that
    // nothing changes and no prompt appears.
    void anUnansweringGatewayChangesNothing()
    {
        Fixture fx(12, 5);
        DALIDT6_View page(fx.context);
        child<QCheckBox>(&page, "sceneCheckBox4")->click();
        const std::vector<uint8_t> before = page.record();
        const std::vector<uint8_t> device = deviceRecord(fx, 0, 5);
        // The fault applies to all operations, so every request below goes unanswered.
        fx.dali.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "all", 0, 0});
        for (const char* name : {"readDevicePushButton", "saveDevicePushButton", "readBackupPushButton",
                                 "saveBackupPushButton", "offPushButton", "sendPushButton", "goToScenePushButton3"}) {
            child<QPushButton>(&page, QString::fromLatin1(name))->click();
            // Each click is settled on its own, so each request meets the fault before the next
            // button is pressed.
            settle();
        }
        // With no answer a transfer never becomes busy, so the poll timer stays off and the read
        // button is usable again.
        QVERIFY(!page.cycle().transferBusy());
        QVERIFY(!page.cycleTimer()->isActive());
        QVERIFY(child<QPushButton>(&page, "readDevicePushButton")->isEnabled());
        // The periodic query keeps the timer going and finds no answer.
        child<QCheckBox>(&page, "periodicQueryCheckBox")->click();
        QVERIFY(page.cycleTimer()->isActive());
        // Two polls with no answer leave the status boxes empty rather than showing stale or zero
        // values.
        page.onCycleTimer();
        settle();
        page.onCycleTimer();
        settle();
        QVERIFY(page.cycleTimer()->isActive());
        QCOMPARE(text(&page, "statusLineEdit"), QString());
        QCOMPARE(text(&page, "transferStateLineEdit"), QString());
        QCOMPARE(page.record(), before);
        QCOMPARE(deviceRecord(fx, 0, 5), device);
        QVERIFY(fx.prompts.entries().empty());
        // A refused buffer write starts no save.
        QCOMPARE(fx.dali.callCount("StartTransfer"), 3);
    }

    // Checks the scene level box: how pasted and typed text is validated, and how masking a scene
    // differs from typing a level.
    void sceneBoxesTakeTypedLevels()
    {
        Fixture fx(12, 5);
        DALIDT6_View page(fx.context);
        QCheckBox* check = child<QCheckBox>(&page, "sceneCheckBox6");
        QLineEdit* box = child<QLineEdit>(&page, "sceneLevelLineEdit6");
        check->click();
        // Checking scene 6 fills its byte, 16 + 6 = 22, with 254 and shows 100.00%.
        QCOMPARE(page.record()[22], 254);
        QCOMPARE(box->text(), QStringLiteral("254"));
        QCOMPARE(text(&page, "scenePercentLineEdit6"), QStringLiteral("100.00%"));
        // Each row is pasted text, the resulting byte 22, the box text and the percent text. Rows
        // run in order, so a rejected entry keeps the previous row's level.
        const struct {
            const char* typed;
            int level;
            const char* box;
            const char* percent;
        } cases[] = {
            {"300", 254, "254", "100.00%"},  // above 254: the level stays and shows again
            {"007", 0, "0", "0.00%"},       {"12", 12, "12", "0.14%"},      {"abc", 12, "12", "0.14%"},
            {"", 0, "", "0.00%"},           {"254", 254, "254", "100.00%"},
        };
        for (const auto& c : cases) {
            pasteInto(box, QString::fromLatin1(c.typed));
            QCOMPARE(int(page.record()[22]), c.level);
            QCOMPARE(box->text(), QString::fromLatin1(c.box));
            QCOMPARE(text(&page, "scenePercentLineEdit6"), QString::fromLatin1(c.percent));
        }
        // Key by key every keystroke counts: "300" stops at 30.
        typeInto(box, QStringLiteral("300"));
        // Typed one key at a time, "3" and "30" are accepted and the third key would make 300,
        // which is rejected, so 30 remains.
        QCOMPARE(int(page.record()[22]), 30);
        QCOMPARE(box->text(), QStringLiteral("30"));
        typeInto(box, QStringLiteral("007"));
        QCOMPARE(int(page.record()[22]), 0);
        QCOMPARE(box->text(), QStringLiteral("0"));

        // Clearing the scene is no typed input: the level is 255, not 0.
        check->click();
        // Unchecking writes 255 (mask), shows "MASK" and a blank percent box, and disables the
        // box.
        QCOMPARE(int(page.record()[22]), 255);
        QCOMPARE(box->text(), QStringLiteral("MASK"));
        QCOMPARE(text(&page, "scenePercentLineEdit6"), QStringLiteral(" "));
        QVERIFY(!box->isEnabled());
        // Neither is a record drawn on the page.
        std::vector<uint8_t> r = page.record();
        r[16] = 255;
        // showRecord with a 255 scene byte keeps 255 rather than turning it into level 0.
        page.showRecord(r);
        QCOMPARE(int(page.record()[16]), 255);
    }

    // Group n is bit n % 8 of byte 11 + n / 8: group 3 sets 0x08 in byte 11 and group 15 sets 0x80
    // in byte 12. A member button is filled green and a non-member grey.
    void groupButtonsToggleTheirBits()
    {
        Fixture fx(12, 5);
        DALIDT6_View page(fx.context);
        auto* g15 = child<DaliGroupButton>(&page, "groupPushButton15");
        auto* g3 = child<DaliGroupButton>(&page, "groupPushButton3");
        QCOMPARE(g15->fillColour(), QColor(240, 240, 240));
        g15->click();
        QCOMPARE(int(page.record()[12]), 0x80);
        QVERIFY(g15->isMember());
        QCOMPARE(g15->fillColour(), QColor(0, 240, 0));
        g3->click();
        QCOMPARE(int(page.record()[11]), 0x08);
        g15->click();
        QCOMPARE(int(page.record()[12]), 0);
        QVERIFY(!g15->isMember());
        QCOMPARE(g15->text(), QStringLiteral("15"));
    }

    // Checks how the minimum, maximum, power-on, failure and quick-test levels constrain one
    // another, both in the record and on the sliders.
    void levelSlidersKeepTheirRules()
    {
        Fixture fx(12, 5);
        DALIDT6_View page(fx.context);
        auto* minimum = child<QSlider>(&page, "minLevelSlider");
        auto* maximum = child<QSlider>(&page, "maxLevelSlider");
        auto* powerOn = child<QSlider>(&page, "powerOnSlider");
        // The failure level is MASK: it stays MASK when the maximum comes down.
        child<QCheckBox>(&page, "failureCheckBox")->click();
        QCOMPARE(text(&page, "failureLineEdit"), QStringLiteral("MASK"));
        QVERIFY(!child<QSlider>(&page, "failureSlider")->isEnabled());

        // Pressing the slider, moving it and releasing it mimics a drag that ends at 150.
        maximum->setSliderDown(true);
        maximum->setSliderPosition(150);
        maximum->setSliderDown(false);
        QCOMPARE(int(page.record()[7]), 150);
        // Power-on (byte 14) drops with the maximum from 254 to 150, while the masked failure byte
        // stays 255.
        QCOMPARE(int(page.record()[14]), 150);
        QCOMPARE(powerOn->value(), 150);
        QCOMPARE(text(&page, "powerOnLineEdit"), LevelText(150));
        QCOMPARE(int(page.record()[15]), 255);
        QCOMPARE(text(&page, "maxLevelLineEdit"), LevelText(150));

        // The minimum cannot pass the maximum; its right end is the maximum.
        minimum->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(int(page.record()[8]), 150);
        minimum->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(int(page.record()[8]), 1);
        QCOMPARE(minimum->value(), 1);
        // From 1, two page steps of 10 give 21.
        minimum->triggerAction(QAbstractSlider::SliderPageStepAdd);
        minimum->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCOMPARE(int(page.record()[8]), 21);

        // Dragging the power-on level below the minimum gives 0; above the maximum the maximum.
        powerOn->setSliderDown(true);
        // While the slider is held, 10 (below the minimum of 21) is written as 0, and 200 (above
        // the maximum) is held at 150.
        powerOn->setSliderPosition(10);
        QCOMPARE(int(page.record()[14]), 0);
        QCOMPARE(text(&page, "powerOnLineEdit"), LevelText(0));
        powerOn->setSliderPosition(200);
        powerOn->setSliderDown(false);
        QCOMPARE(int(page.record()[14]), 150);
        // The maximum cannot go below the minimum.
        maximum->triggerAction(QAbstractSlider::SliderToMinimum);
        // The maximum stops at the minimum of 21, and power-on follows it down to 21.
        QCOMPARE(int(page.record()[7]), 21);
        QCOMPARE(int(page.record()[14]), 21);

        // Checking the power-on box takes the maximum level.
        child<QCheckBox>(&page, "failureCheckBox")->click();
        QCOMPARE(int(page.record()[15]), 21);
        QVERIFY(child<QSlider>(&page, "failureSlider")->isEnabled());

        // Quick test level and "发送".
        auto* quick = child<QSlider>(&page, "quickLevelSlider");
        // One page step down from 254 gives 244. The quick level is held by the page, outside the
        // record, and is sent with SendArcPower to address 5.
        quick->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(page.quickLevel(), 244);
        QCOMPARE(text(&page, "quickLevelLineEdit"), LevelText(244));
        child<QPushButton>(&page, "sendPushButton")->click();
        settle();
        QCOMPARE(fx.dali.calls().back().operation, std::string("SendArcPower"));
        QCOMPARE(fx.dali.calls().back().args, (std::vector<int>{5, 244}));
        QCOMPARE(int(fx.dali.device(1, 0, 5)->level), 244);
    }

    // Checks the fast-fade checkbox and slider, the fade-rate slider, and how the extended-fade
    // base and multiplier combine into byte 13 and its text.
    void fadeSlidersAndFastFade()
    {
        Fixture fx(12, 5);
        DALIDT6_View page(fx.context);
        auto* fast = child<QSlider>(&page, "fastFadeSlider");
        auto* check = child<QCheckBox>(&page, "fastFadeCheckBox");
        // Checking the box sets fast fade to 1; 27 is the slider's top value and 1 its bottom.
        // Unchecking writes 0 and disables the slider.
        check->click();
        QCOMPARE(int(page.record()[32]), 1);
        QCOMPARE(text(&page, "fastFadeLineEdit"), QStringLiteral("100 ms"));
        QVERIFY(fast->isEnabled());
        fast->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(int(page.record()[32]), 27);
        QCOMPARE(text(&page, "fastFadeLineEdit"), QStringLiteral("700 ms[27]"));
        fast->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(int(page.record()[32]), 1);
        check->click();
        QCOMPARE(int(page.record()[32]), 0);
        QCOMPARE(text(&page, "fastFadeLineEdit"), QStringLiteral("<25ms [0]"));
        QVERIFY(!fast->isEnabled());

        auto* rate = child<QSlider>(&page, "fadeRateSlider");
        rate->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(int(page.record()[9]), 1);
        QCOMPARE(text(&page, "fadeRateLineEdit"), QStringLiteral("358 Steps/s[1]"));

        // The extended fade: base 5, multiplier 4 shows minutes.
        QComboBox* base = child<QComboBox>(&page, "extFadeBaseComboBox");
        QComboBox* multiplier = child<QComboBox>(&page, "extFadeMultiplierComboBox");
        // With the multiplier still at index 0 ("-"), choosing a base does not change the text
        // from "fast".
        base->setCurrentIndex(5);
        Q_EMIT base->activated(5);
        QCOMPARE(text(&page, "extFadeLineEdit"), QStringLiteral("fast"));
        multiplier->setCurrentIndex(4);
        Q_EMIT multiplier->activated(4);
        // Base 5 in the low nibble and multiplier 4 in the high nibble give 0x45.
        QCOMPARE(int(page.record()[13]), 0x45);
        QCOMPARE(text(&page, "extFadeLineEdit"), QStringLiteral("6Min"));
        multiplier->setCurrentIndex(2);
        Q_EMIT multiplier->activated(2);
        QCOMPARE(text(&page, "extFadeLineEdit"), QStringLiteral("6.0s"));
    }

    // Stores codes that the page's tables do not cover, then checks that they are shown as bare
    // codes and written back unchanged.
    void codesBeyondTheTablesShowAndSaveBackUnchanged()
    {
        Fixture fx(12, 5);
        fx.dali.setTransferTicks(0);
        std::vector<uint8_t> stored = deviceRecord(fx, 0, 5);
        stored[9] = 77;     // fade rate
        stored[10] = 200;   // fade time
        // 0x7A puts multiplier 7 in the high nibble and base 10 in the low nibble.
        stored[13] = 0x7A;  // extended fade multiplier 7
        stored[32] = 99;    // fast fade
        stored[33] = 5;     // curve
        QVERIFY(fx.dali.setDeviceRecord(1, 0, 5, stored));
        DALIDT6_View page(fx.context);
        child<QPushButton>(&page, "readDevicePushButton")->click();
        finishTransfer(&page);
        QCOMPARE(page.record(), stored);
        // An unknown code is shown only as "[code]". Each slider is pinned at its top (15, 15 or
        // 27), and neither curve button is checked for curve 5.
        QCOMPARE(text(&page, "fadeTimeLineEdit"), QStringLiteral("[200]"));
        QCOMPARE(text(&page, "fadeRateLineEdit"), QStringLiteral("[77]"));
        QCOMPARE(text(&page, "fastFadeLineEdit"), QStringLiteral("[99]"));
        QCOMPARE(child<QSlider>(&page, "fadeTimeSlider")->value(), 15);
        QCOMPARE(child<QSlider>(&page, "fadeRateSlider")->value(), 15);
        QCOMPARE(child<QSlider>(&page, "fastFadeSlider")->value(), 27);
        QVERIFY(!child<QRadioButton>(&page, "logCurveRadioButton")->isChecked());
        QVERIFY(!child<QRadioButton>(&page, "linearCurveRadioButton")->isChecked());

        // Saved back as read.
        const Dt6Record factory = DefaultDt6Record();
        std::vector<uint8_t> reset = stored;
        // The device's bytes 7 onward are reset to the factory values, so the save must bring back
        // every out-of-table code from the page.
        std::copy(factory.begin() + 7, factory.end(), reset.begin() + 7);
        QVERIFY(fx.dali.setDeviceRecord(1, 0, 5, reset));
        child<QPushButton>(&page, "saveDevicePushButton")->click();
        QTRY_VERIFY(page.cycle().transferBusy());
        finishTransfer(&page);
        // The saved record equals what was read, so showing a code did not turn it into the
        // slider's value.
        QCOMPARE(deviceRecord(fx, 0, 5), stored);

        // A move of the slider brings the code back into the table.
        child<QSlider>(&page, "fadeTimeSlider")->triggerAction(QAbstractSlider::SliderSingleStepSub);
        // Any move of the slider writes a table code again; here the result is 15, shown as "90.5
        // s[15]".
        QCOMPARE(int(page.record()[10]), 15);
        QCOMPARE(text(&page, "fadeTimeLineEdit"), QStringLiteral("90.5 s[15]"));
    }

    // Checks the periodic QUERY STATUS: the 500 ms timer, the status text and bits, stopping it,
    // and that the timer fires without manual polls.
    void periodicQueryShowsTheStatusByte()
    {
        Fixture fx(12, 5);
        DALIDT6_View page(fx.context);
        auto* periodic = child<QCheckBox>(&page, "periodicQueryCheckBox");
        periodic->click();
        QVERIFY(page.cycleTimer()->isActive());
        QCOMPARE(page.cycleTimer()->interval(), 500);
        page.onCycleTimer();
        settle();
        // With the lamp at 254 the status byte reads 0x4: bit 2 is set and bit 1 is not. After Off
        // it reads 0x0.
        QCOMPARE(text(&page, "statusLineEdit"), QStringLiteral("0x4"));
        QCOMPARE(text(&page, "statusBit2LineEdit"), QStringLiteral("1"));
        QCOMPARE(text(&page, "statusBit1LineEdit"), QStringLiteral("0"));
        QVERIFY(page.cycleTimer()->isActive());
        child<QPushButton>(&page, "offPushButton")->click();
        settle();
        page.onCycleTimer();
        settle();
        QCOMPARE(text(&page, "statusLineEdit"), QStringLiteral("0x0"));
        QCOMPARE(text(&page, "statusBit2LineEdit"), QStringLiteral("0"));
        // Unchecking stops the timer when no transfer is running.
        periodic->click();
        QVERIFY(!page.cycleTimer()->isActive());

        // The timer runs by itself, too.
        periodic->click();
        child<QPushButton>(&page, "recallMaxPushButton")->click();
        const int before = fx.dali.callCount("QueryStatus");
        // Here no poll is called by hand: the running timer must issue a new QueryStatus by itself
        // within 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(fx.dali.callCount("QueryStatus") > before, 10000);
        QTRY_COMPARE(text(&page, "statusLineEdit"), QStringLiteral("0x4"));
    }

    // Sends each direct command button and checks the simulated device's level, identify flag or
    // last call, then checks loop-based addressing.
    void directCommandsReachTheDevice()
    {
        Fixture fx(12, 5);
        DALIDT6_View page(fx.context);
        child<QPushButton>(&page, "offPushButton")->click();
        settle();
        QCOMPARE(int(fx.dali.device(1, 0, 5)->level), 0);
        child<QPushButton>(&page, "recallMinPushButton")->click();
        settle();
        // Recall min gives the default minimum level 1. Up and down then step one level at a time:
        // 2, then back to 1.
        QCOMPARE(int(fx.dali.device(1, 0, 5)->level), 1);
        child<QPushButton>(&page, "levelUpPushButton")->click();
        settle();
        QCOMPARE(int(fx.dali.device(1, 0, 5)->level), 2);
        child<QPushButton>(&page, "levelDownPushButton")->click();
        settle();
        QCOMPARE(int(fx.dali.device(1, 0, 5)->level), 1);
        child<QPushButton>(&page, "recallMaxPushButton")->click();
        settle();
        QCOMPARE(int(fx.dali.device(1, 0, 5)->level), 254);
        child<QPushButton>(&page, "identifyPushButton")->click();
        settle();
        QVERIFY(fx.dali.device(1, 0, 5)->identifying);
        child<QPushButton>(&page, "goToScenePushButton9")->click();
        settle();
        QCOMPARE(fx.dali.calls().back().operation, std::string("SendGoToScene"));
        QCOMPARE(fx.dali.calls().back().args, (std::vector<int>{5, 9}));
        // A device on the second line is addressed as 100 + its short address.
        Fixture second(12, 7, 1);
        DALIDT6_View other(second.context);
        QCOMPARE(other.target(), 107);
        QCOMPARE(text(&other, "headerLineEdit"), QStringLiteral("DALI网关地址1,通道2,设备地址7"));
    }

    // ---------------------------------------------------------------- DT7

    void freshDt7PageShowsThresholdSetOne()
    {
        // The DT7 record is 19 words. Its page lacks the fast-fade and curve controls, and only
        // threshold set one is editable at first.
        Fixture fx(13, 6);
        DALIDT7_View page(fx.context);
        saveShot(&page, "dali-dt7.png");
        QCOMPARE(page.recordWords(), 19);
        QCOMPARE(int(page.record()[0]), 6);
        QCOMPARE(text(&page, "deviceTypeLineEdit"), QStringLiteral("开关"));
        QVERIFY(!page.findChild<QWidget*>(QStringLiteral("fastFadeSlider")));
        QVERIFY(!page.findChild<QWidget*>(QStringLiteral("logCurveRadioButton")));
        QVERIFY(child<QRadioButton>(&page, "thresholdSetOneRadioButton")->isChecked());
        QCOMPARE(text(&page, "upOnThresholdLineEdit"), QStringLiteral("1"));
        QCOMPARE(text(&page, "upOnThresholdPercentLineEdit"), QStringLiteral("0.10%"));
        QCOMPARE(text(&page, "downOffThresholdLineEdit"), QStringLiteral("0"));
        QCOMPARE(text(&page, "upOffThresholdLineEdit"), QStringLiteral("MASK"));
        QCOMPARE(text(&page, "downOnThresholdLineEdit"), QStringLiteral("MASK"));
        QVERIFY(child<QLineEdit>(&page, "upOnThresholdLineEdit")->isEnabled());
        QVERIFY(!child<QLineEdit>(&page, "upOffThresholdLineEdit")->isEnabled());
        QVERIFY(!child<QLineEdit>(&page, "downOnThresholdLineEdit")->isEnabled());
        // The power-on slider on this page starts at 1, not 0.
        QCOMPARE(child<QSlider>(&page, "powerOnSlider")->minimum(), 1);

        // Switching to set two masks bytes 32 and 35 with 255 and carries set one's values, 1 and
        // 0, into bytes 33 and 34.
        child<QRadioButton>(&page, "thresholdSetTwoRadioButton")->click();
        QCOMPARE(int(page.record()[33]), 1);
        QCOMPARE(int(page.record()[34]), 0);
        QCOMPARE(int(page.record()[32]), 255);
        QCOMPARE(int(page.record()[35]), 255);
        QCOMPARE(text(&page, "upOffThresholdLineEdit"), QStringLiteral("1"));
        QCOMPARE(text(&page, "upOnThresholdLineEdit"), QStringLiteral("MASK"));
        QCOMPARE(text(&page, "upOnThresholdPercentLineEdit"), QStringLiteral(" "));
        QVERIFY(child<QLineEdit>(&page, "upOffThresholdLineEdit")->isEnabled());
        QVERIFY(!child<QLineEdit>(&page, "upOnThresholdLineEdit")->isEnabled());

        // Typed thresholds follow the scene box rule.
        QLineEdit* upOff = child<QLineEdit>(&page, "upOffThresholdLineEdit");
        pasteInto(upOff, QStringLiteral("120"));
        QCOMPARE(int(page.record()[33]), 120);
        QCOMPARE(text(&page, "upOffThresholdPercentLineEdit"), PercentText(120));
        // 255 is above 254, so the paste is rejected and 120 stays, as in the scene boxes.
        pasteInto(upOff, QStringLiteral("255"));
        QCOMPARE(int(page.record()[33]), 120);
        QCOMPARE(upOff->text(), QStringLiteral("120"));
    }

    // Byte 37 controls whether the threshold widgets are enabled: with 0 all are disabled, and
    // with 8 they are enabled again and the record selects set two.
    void dt7ThresholdGroupFollowsTheFeatureBit()
    {
        Fixture fx(13, 6);
        // Zero transfer ticks make the read finish on the first poll in finishTransfer.
        fx.dali.setTransferTicks(0);
        std::vector<uint8_t> stored = deviceRecord(fx, 0, 6);
        stored[37] = 0;
        stored[32] = 40;
        QVERIFY(fx.dali.setDeviceRecord(1, 0, 6, stored));
        DALIDT7_View page(fx.context);
        child<QPushButton>(&page, "readDevicePushButton")->click();
        finishTransfer(&page);
        QCOMPARE(page.record(), stored);
        for (const char* name : {"thresholdSetOneRadioButton", "thresholdSetTwoRadioButton", "upOnThresholdLineEdit",
                                 "downOffThresholdLineEdit", "upOffThresholdLineEdit", "downOnThresholdLineEdit"})
            QVERIFY2(!child(&page, QString::fromLatin1(name))->isEnabled(), name);
        // The boxes keep what they showed.
        QCOMPARE(text(&page, "upOnThresholdLineEdit"), QStringLiteral("1"));

        // A record holding set two selects it.
        stored[37] = 8;
        stored[32] = stored[35] = 255;
        stored[33] = 200;
        stored[34] = 30;
        // showRecord applies a record directly, without a transfer. Bytes 32 and 35 masked and 33
        // and 34 set select set two and enable its boxes.
        page.showRecord(stored);
        QVERIFY(child<QRadioButton>(&page, "thresholdSetTwoRadioButton")->isChecked());
        QCOMPARE(text(&page, "upOffThresholdLineEdit"), QStringLiteral("200"));
        QVERIFY(child<QLineEdit>(&page, "downOnThresholdLineEdit")->isEnabled());
        QVERIFY(!child<QLineEdit>(&page, "downOffThresholdLineEdit")->isEnabled());
    }

    // Checks the DT7 switch-status query and that, unlike on the DT6 page, the command buttons are
    // locked while a transfer runs.
    void dt7QueriesTheSwitchStatusAndLocksCommandsWhileBusy()
    {
        Fixture fx(13, 6);
        QVERIFY(fx.dali.setSwitchStatus(1, 0, 6, 0x0C));
        DALIDT7_View page(fx.context);
        child<QCheckBox>(&page, "periodicQueryCheckBox")->click();
        page.onCycleTimer();
        settle();
        // The switch status byte 0x0C is shown in decimal as "12".
        QCOMPARE(text(&page, "switchStatusLineEdit"), QStringLiteral("12"));
        QCOMPARE(text(&page, "switchActionLineEdit"), QStringLiteral("下行关闭"));
        QCOMPARE(text(&page, "statusLineEdit"), QStringLiteral("0x4"));
        fx.dali.setSwitchStatus(1, 0, 6, 0x04);
        // The switch status is asked for even when QUERY STATUS found no answer.
        fx.dali.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "QueryStatus", 0, 1});
        page.onCycleTimer();
        settle();
        QCOMPARE(text(&page, "switchActionLineEdit"), QStringLiteral("上行关闭"));

        child<QPushButton>(&page, "readBackupPushButton")->click();
        settle();
        QVERIFY(page.cycle().transferBusy());
        // On this page every command button and the save button are disabled while the backup read
        // runs, and enabled again once it ends.
        for (const char* name : {"sendPushButton", "goToScenePushButton0", "goToScenePushButton15", "offPushButton",
                                 "identifyPushButton", "saveDevicePushButton"})
            QVERIFY2(!child(&page, QString::fromLatin1(name))->isEnabled(), name);
        finishTransfer(&page);
        for (const char* name :
             {"sendPushButton", "goToScenePushButton0", "identifyPushButton", "saveDevicePushButton"})
            QVERIFY2(child(&page, QString::fromLatin1(name))->isEnabled(), name);
        // The periodic query goes on after the transfer.
        QVERIFY(page.cycleTimer()->isActive());
    }

    // Saving after switching to set two writes the masked and carried threshold bytes into the
    // device through one 19-word buffer write.
    void dt7SaveWritesThresholds()
    {
        Fixture fx(13, 6);
        fx.dali.setTransferTicks(0);
        DALIDT7_View page(fx.context);
        child<QRadioButton>(&page, "thresholdSetTwoRadioButton")->click();
        child<QPushButton>(&page, "saveDevicePushButton")->click();
        QTRY_VERIFY(page.cycle().transferBusy());
        finishTransfer(&page);
        const std::vector<uint8_t> device = deviceRecord(fx, 0, 6);
        QCOMPARE(int(device[32]), 255);
        QCOMPARE(int(device[33]), 1);
        QCOMPARE(int(device[34]), 0);
        QCOMPARE(int(device[35]), 255);
        QCOMPARE(fx.dali.callCount("WriteRecordBuffer"), 1);
        // front() is the buffer write because it is the first gateway call this fixture makes.
        QCOMPARE(fx.dali.calls().front().args, std::vector<int>{19});
    }

    // ---------------------------------------------------------------- the shipped tours

    // The DALI tours run unattended with their own checks, as the tool runs them
    // (and, under VT_DALI_LATENCY_MS=40, against a gateway that takes 40 ms per call).
    void shippedDaliScenariosRun_data()
    {
        // Each row names a shipped scenario file; the test runs it unattended in a full session.
        QTest::addColumn<QString>("name");
        QTest::newRow("gateway") << QStringLiteral("dali.txt");
        QTest::newRow("devices") << QStringLiteral("dali-devices.txt");
    }
    void shippedDaliScenariosRun()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QTemporaryDir out;
        // The guard resets the module directory however the test exits, so later tests do not keep
        // this temporary root.
        const auto resetRoot = qScopeGuard([] { SetModuleDirectory(QString()); });
        SessionFixture fx(dir.path());
        QString error;
        // ShippedScenario returns null and fills error when the scenario cannot be built; error is
        // then the failure text.
        const std::unique_ptr<ScenarioRunner> runner = ShippedScenario(fx, name, out.path(), nullptr, &error);
        QVERIFY2(runner, qPrintable(error));
        fx.frame->show();
        runner->start();
        // A scenario may take up to 120 s. A nonzero exit code fails with the runner's own
        // message.
        QTRY_VERIFY_WITH_TIMEOUT(runner->isFinished(), 120000);
        QVERIFY2(runner->exitCode() == 0, qPrintable(runner->message()));
        // Lets any gateway requests still queued by the scenario finish before the temporary
        // directories are removed.
        settle();
    }

    // ---------------------------------------------------------------- from the device tree

    void doubleClickingADeviceItemOpensItsPage()
    {
        // Builds a full session whose gateway has the sample devices, feeds the device tree a
        // search result and a loop list, and opens pages by activating tree items.
        QTemporaryDir dir;
        const auto resetRoot = qScopeGuard([] { SetModuleDirectory(QString()); });
        SessionFixture fx(dir.path(), [](SessionFixture& f) {
            f.dali.addGateway(1);
            f.dali.addSampleDevices(1);
        });
        CMainFrame* frame = fx.frame;
        CPhysicsDevView* tree = frame->deviceTree();
        // The tree is given a search result and the loop 0 device table by hand, rather than by
        // running a real search.
        tree->onSearchResult(1, 1);
        std::array<uint16_t, 64> entries{};
        // Entries are indexed by short address: addresses 5 and 6 get entries and every other
        // address stays 0.
        entries[5] = 0x0601;
        entries[6] = 0x0701;
        // ListLoopDevices returns 1 once it has accepted the table, and the loop's items then
        // exist under gateway item 1.
        QCOMPARE(tree->ListLoopDevices(1, 0, entries), 1);
        QTreeWidgetItem* loop = tree->gatewayItem(1)->child(0);
        // The first device item (address 5) opens the DT6 page and the second (address 6) the DT7
        // page.
        tree->activateItem(loop->child(0));
        QCOMPARE(frame->currentPageId(), PageId::DaliDT6);
        auto* dt6 = qobject_cast<DALIDT6_View*>(frame->currentPage());
        QVERIFY(dt6);
        QCOMPARE(text(dt6, "headerLineEdit"), QStringLiteral("DALI网关地址1,通道1,设备地址5"));
        tree->activateItem(loop->child(1));
        QCOMPARE(frame->currentPageId(), PageId::DaliDT7);
        auto* dt7 = qobject_cast<DALIDT7_View*>(frame->currentPage());
        QVERIFY(dt7);
        QCOMPARE(dt7->target(), 6);
        child<QPushButton>(dt7, "readDevicePushButton")->click();
        settle();
        // This transfer is left running when its page is replaced.
        QVERIFY(dt7->cycle().transferBusy());
        // A page that is replaced goes, and its timer with it.
        QPointer<DALIDT7_View> gone(dt7);
        tree->activateItem(loop->child(0));
        QTRY_VERIFY(gone.isNull());
    }
};

// Creates the application and runs each private slot in turn as a test.
QTEST_MAIN(TestDaliDevices)
#include "tst_dali_devices.moc"
