/*
 * Drives the DALI gateway page, the gateway parameter dialog and the device tree of the main
 * window against a simulated desk and gateway, and checks both the widgets and the calls the
 * simulator records. Each test builds a Fixture that wires a SimDaliGateway, or another
 * DaliGatewayBus, into a SessionFixture. Most tests then click buttons on a page or dialog and
 * call settle(), which waits until every DaliSession is idle so that queued requests and their
 * answers have landed before anything is checked. Injected simulator faults change what a named
 * operation answers, and HeldScheduleBus holds schedule chunks so a test can act while an upload
 * is still running. All tests share one scratch directory, and init() removes s.ini from it before
 * each test.
 */
#include "core/dali/DaliSession.h"
#include "core/dali/DaliValues.h"
#include "core/dali/ScheduleFile.h"
#include "core/link/CHidLink.h"
#include "core/sim/SimBackend.h"
#include "core/sim/SimDaliGateway.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageRegistry.h"
#include "gui/dali/DALIGW_ParameterQueryAndModify.h"
#include "gui/dali/DALIGW_View.h"
#include "support/gui/PageProbe.h"
#include "support/gui/SessionFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

// A gateway bus whose schedule chunks wait until the test lets them through,
// so that a test can act while an upload runs. Everything else goes to the simulator.
class HeldScheduleBus final : public DaliGatewayBus {
public:
    // The simulator is held by reference, so it must outlive the bus; the tests create it on the
    // stack before the bus.
    explicit HeldScheduleBus(SimDaliGateway& sim) : m_sim(sim) {}
    // Opens the gate once and for good: m_released is never reset, so every chunk written after
    // this call, and any already waiting, goes straight through.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        // notify_all wakes every waiting writer, not just one; each writer rechecks m_released
        // under the lock before it forwards its chunk.
        m_cv.notify_all();
    }
    // Blocks the calling thread, which is a session worker and not the window's thread, until
    // release() is called. Without release() the upload never finishes, and a dialog that waits
    // for the upload never closes.
    int WriteScheduleChunk(int gateway, std::span<const uint8_t> chunk, uint32_t offset) override
    {
        std::unique_lock lock(m_mutex);
        // The predicate form guards against spurious wakeups and returns at once if release()
        // already ran.
        m_cv.wait(lock, [this] { return m_released; });
        return m_sim.WriteScheduleChunk(gateway, chunk, offset);
    }
    // Only the four overridden calls reach the simulator. Every other gateway call gets
    // DaliGatewayBus's own behaviour, which in withoutTransportEveryCommandFails makes commands
    // fail.
    int FinishScheduleUpload(int gateway, uint32_t length, uint8_t sum) override
    {
        return m_sim.FinishScheduleUpload(gateway, length, sum);
    }
    int GetScheduleInfo(int gateway, uint16_t* entries, uint32_t* length, uint32_t* reserved) override
    {
        return m_sim.GetScheduleInfo(gateway, entries, length, reserved);
    }
    int QueryGatewayInfo(int gateway, std::span<uint16_t> info) override
    {
        return m_sim.QueryGatewayInfo(gateway, info);
    }

private:
    SimDaliGateway& m_sim;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Guarded by m_mutex; it is written by release() on the test thread and read by writers on
    // worker threads.
    bool m_released = false;
};

// Builds size bytes following i*31+7, truncated to a char (for example 7, 38, 69, ...), so that
// misplaced or dropped bytes change the content. Content(129) and Content(300) are compared byte
// for byte with what the simulator stores.
QByteArray Content(int size)
{
    QByteArray bytes(size, '\0');
    // A size of 0 gives an empty array, which scheduleUploadRefusesWrongFiles uses for its
    // empty-file case.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31 + 7);
    return bytes;
}

}  // namespace

// Each private slot is a Qt Test case. init() runs before every one of them, and m_dir lives as
// long as the test object.
class TestDaliGateway : public QObject {
    Q_OBJECT

    // The main window on the simulated desk with gateway 1 holding one device of
    // each kind (or another bus); attach(): a 4-wire programmer, so that the link is connected.
    struct Fixture : SessionFixture {
        // The lambda runs as SessionFixture sets itself up, so the simulated gateway, its devices
        // and the bus are in place before the window makes its first request. The bus pointer,
        // null or not, is handed over unchanged.
        explicit Fixture(const QString& root, DaliGatewayBus* bus = nullptr)
            : SessionFixture(root, [bus](SessionFixture& f) {
                  // Zero latency makes every simulated answer immediate, so that settle() and the
                  // QTRY waits finish quickly.
                  f.sim.setReplyLatency(std::chrono::microseconds(0));
                  f.dali.addGateway(1);
                  f.dali.addSampleDevices(1);
                  f.daliBus = bus;
              })
        {
        }
        void attach()
        {
            // Only tests that need a connected link call this. The QTRY wait spins the event loop
            // until the window's link reports the programmer, because the attach is not seen
            // synchronously.
            sim.attach(SimProgrammerKind::FourWire);
            QTRY_VERIFY(frame->link()->IsConnected());
        }
        // The gateway item of the tree (as a search adds it) and its page.
        DALIGW_View* openPage(int address = 1)
        {
            // Feeds the tree a search hit for this address the same way a real search does, then
            // activates the item. Returns null if the page shown is not a DALIGW_View, so callers
            // verify the pointer.
            frame->deviceTree()->onSearchResult(address, 1);
            frame->deviceTree()->activateItem(frame->deviceTree()->gatewayItem(address));
            return qobject_cast<DALIGW_View*>(frame->currentPage());
        }
        template <typename T>
        T* child(QWidget* w, const char* name)
        {
            // The leading :: picks the free helper from the support headers, not this member
            // template, which would otherwise call itself.
            return ::child<T>(w, name);
        }
    };

    // One temporary directory serves the whole run. Files written by one test stay there, which is
    // why writeFile overwrites and init() clears s.ini.
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.path(); }
    // Lets every request made so far reach the gateway and its answer reach the window.
    static void settle() { QVERIFY(DaliSession::waitAllIdle()); }
    // Writes bytes under files/ in the scratch directory and returns the path, or an empty string
    // if the file cannot be opened or is only partly written. An empty path then reaches the
    // dialog's file box like any other text.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        // The subfolder is created on every call. mkpath succeeds when it already exists, so
        // repeated calls within one test are harmless.
        QDir(m_dir.path()).mkpath(QStringLiteral("files"));
        const QString path = m_dir.filePath(QStringLiteral("files/") + name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

private Q_SLOTS:
    // Each test starts with no s.ini, so nothing a previous test stored there is read back.
    void init() { QFile::remove(m_dir.filePath(QStringLiteral("s.ini"))); }

    void pageShowsTheStatusOfBothLinesOnceASecond()
    {
        // No button is pressed here: the page must start its own one-second poll timer as it
        // opens, and the timer alone must fill the status boxes.
        Fixture fx(ini());
        fx.attach();
        DALIGW_View* page = fx.openPage();
        QVERIFY(page);
        QCOMPARE(fx.frame->currentPageId(), PageId::DaliGateway);
        QCOMPARE(fx.child<QLineEdit>(page, "headerLineEdit")->text(), QStringLiteral("Modbus地址1"));
        QVERIFY(page->pollTimer()->isActive());
        QCOMPARE(page->pollTimer()->interval(), 1000);

        // The timer's own tick fills the boxes.
        QTRY_COMPARE_WITH_TIMEOUT(fx.child<QLineEdit>(page, "busIdleLineEdit1")->text(), QStringLiteral("空闲"), 5000);
        // n is "1" or "2", so the lambda reads busIdleLineEdit1, busIdleLineEdit2 and so on, the
        // boxes for the first and second line.
        for (const char* n : {"1", "2"}) {
            auto box = [&](const char* name) {
                return fx.child<QLineEdit>(page, (std::string(name) + n).c_str())->text();
            };
            QCOMPARE(box("busIdleLineEdit"), QStringLiteral("空闲"));
            QCOMPARE(box("busErrorLineEdit"), QStringLiteral("正常"));
            QCOMPARE(box("tooManyDevicesLineEdit"), QStringLiteral("正常"));
            QCOMPARE(box("assignTimeoutLineEdit"), QStringLiteral("正常"));
            QCOMPARE(box("scanningLineEdit"), QStringLiteral("扫描完成"));
            // Each line reports the two sample devices it holds.
            QCOMPARE(box("devicesFoundLineEdit"), QStringLiteral("2"));
        }
        QVERIFY(page->pollTimer()->isActive());
        QVERIFY(page->pollEnabled());
    }

    void scansDisableTheirButtonsUntilTheyEnd()
    {
        Fixture fx(ini());
        fx.attach();
        DALIGW_View* page = fx.openPage();
        auto* search = fx.child<QPushButton>(page, "searchPushButton2");
        auto* stop = fx.child<QPushButton>(page, "stopScanPushButton2");
        auto* scanning = fx.child<QLineEdit>(page, "scanningLineEdit2");
        search->click();
        // Checked before settle(): the button must be disabled by the click itself, so that a
        // second click cannot start a second scan while the first request is still queued.
        QVERIFY(!search->isEnabled());  // from the click on, while the start is on its way
        settle();
        QCOMPARE(scanning->text(), QStringLiteral("扫描中"));
        // This is the page's own record of a started scan. It is set only after the gateway
        // accepts, as the refused case below shows.
        QVERIFY(page->scanRequested(1));
        QVERIFY(!page->scanRequested(0));
        QVERIFY(page->pollTimer()->isActive());  // the handler started it again
        // The buttons follow at once, not only at the next status poll.
        for (const char* name : {"searchPushButton2", "extendedAssignPushButton2", "newAssignPushButton2"})
            QVERIFY2(!fx.child<QPushButton>(page, name)->isEnabled(), name);
        QVERIFY(stop->isEnabled());
        QVERIFY(fx.child<QPushButton>(page, "searchPushButton1")->isEnabled());
        page->onPollTimer();
        settle();
        QVERIFY(!search->isEnabled());
        QVERIFY(!fx.child<QPushButton>(page, "newAssignPushButton2")->isEnabled());
        QVERIFY(stop->isEnabled());
        QVERIFY(fx.child<QPushButton>(page, "searchPushButton1")->isEnabled());
        QCOMPARE(fx.child<QLineEdit>(page, "busIdleLineEdit2")->text(), QStringLiteral("忙"));
        // Stopping clears the request at once; the next poll then reports the scan as finished,
        // which re-enables the search and disables the stop button.
        stop->click();
        settle();
        QCOMPARE(scanning->text(), QStringLiteral("暂停扫描"));
        QVERIFY(!page->scanRequested(1));
        page->onPollTimer();
        settle();
        QVERIFY(search->isEnabled());
        QVERIFY(!stop->isEnabled());
        QCOMPARE(scanning->text(), QStringLiteral("扫描完成"));

        // A scan the gateway refuses changes nothing.
        fx.dali.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "StartNewAssignment", 0, 1});
        fx.child<QPushButton>(page, "newAssignPushButton1")->click();
        settle();
        QCOMPARE(fx.child<QLineEdit>(page, "scanningLineEdit1")->text(), QStringLiteral("扫描完成"));
        QVERIFY(!page->scanRequested(0));
        // The extended assignment that follows is accepted and called exactly once, so the fault
        // hit only the new-assignment request.
        fx.child<QPushButton>(page, "extendedAssignPushButton1")->click();
        settle();
        QVERIFY(page->scanRequested(0));
        QCOMPARE(fx.dali.callCount("StartExtendedAssignment"), 1);
    }

    void statusOtherThan1OrNoLinkLeavesTheBoxes()
    {
        Fixture fx(ini());
        fx.attach();
        DALIGW_View* page = fx.openPage();
        // The timer is stopped first so that only the manual onPollTimer calls below run. Its
        // being active afterwards shows that the handler restarts it.
        page->pollTimer()->stop();
        // An answer of 2 is no answer: the boxes stay empty.
        fx.dali.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "GetGatewayStatus", 2, 1});
        page->onPollTimer();
        settle();
        QCOMPARE(fx.child<QLineEdit>(page, "busIdleLineEdit1")->text(), QString());
        QVERIFY(page->pollTimer()->isActive());
        // With the programmer gone the page asks nothing, but keeps its timer.
        fx.sim.remove();
        QTRY_VERIFY(!fx.frame->link()->IsConnected());
        const int before = fx.dali.callCount("GetGatewayStatus");
        page->onPollTimer();
        settle();
        QCOMPARE(fx.dali.callCount("GetGatewayStatus"), before);
        QVERIFY(page->pollTimer()->isActive());
        QCOMPARE(fx.child<QLineEdit>(page, "busIdleLineEdit1")->text(), QString());
    }

    void syncListsTheLineInTheTree()
    {
        Fixture fx(ini());
        // No attach() here: the sync and tree checks do not need a connected programmer.
        DALIGW_View* page = fx.openPage();
        fx.dali.setPresenceCode(1, 0, 6, 2);
        fx.child<QPushButton>(page, "syncPushButton1")->click();
        settle();
        fx.child<QPushButton>(page, "syncPushButton2")->click();
        settle();
        QTreeWidgetItem* gw = fx.frame->deviceTree()->gatewayItem(1);
        QCOMPARE(gw->child(0)->childCount(), 2);
        QCOMPARE(gw->child(0)->child(0)->text(0), QStringLiteral("DT6(5)"));
        QCOMPARE(gw->child(0)->child(1)->text(0), QStringLiteral("地址冲突(6)"));
        QCOMPARE(gw->child(1)->child(0)->text(0), QStringLiteral("DT8_CT(7)"));
        QCOMPARE(gw->child(1)->child(1)->text(0), QStringLiteral("DT8_RGBWAF(8)"));
        // The arguments of the last recorded call are compared exactly as the simulator logged
        // them, so a change in how the page builds that request shows up here.
        QCOMPARE(fx.dali.calls().back().args, (std::vector<int>{1, 0, 64}));

        // The device pages learn their gateway and line from the tree.
        fx.frame->deviceTree()->activateItem(gw->child(1)->child(1));
        QCOMPARE(fx.frame->currentPageId(), PageId::DaliDT8RGBWAF);
        const auto& selection = fx.frame->context().daliSelection;
        QCOMPARE(selection.gatewayAddress(), 1);
        QCOMPARE(selection.channelIndex(), 1);
        QCOMPARE(selection.shortAddress(), 8);

        // A table the gateway does not give leaves the tree as it is.
        fx.frame->deviceTree()->activateItem(gw);
        page = qobject_cast<DALIGW_View*>(fx.frame->currentPage());
        QVERIFY(page);
        fx.dali.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "ReadDeviceTable", 0, 1});
        fx.child<QPushButton>(page, "syncPushButton1")->click();
        settle();
        QCOMPARE(fx.frame->deviceTree()->gatewayItem(1)->child(0)->childCount(), 2);
        QCOMPARE(fx.frame->deviceTree()->daliRoot(1)->childCount(), 1);
    }

    void broadcastsLogTheirOutcome()
    {
        Fixture fx(ini());
        DALIGW_View* page = fx.openPage();
        const struct {
            const char* button;
            const char* line;
        } cases[] = {
            {"maxLevelPushButton1", "通道一广播调用最大亮度"},
            {"minLevelPushButton1", "通道一广播调用最小亮度"},
            {"levelUpPushButton1", "通道一广播亮度上调"},
            {"levelDownPushButton1", "通道一广播亮度下调"},
            {"offPushButton1", "通道一广播关闭"},
            {"offPushButton2", "通道二广播关闭"},
            {"scenePushButton2_15", "通道二广播调用场景15"},
            {"scenePushButton1_0", "通道一广播调用场景0"},
        };
        // Every broadcast writes one event line: the fixed timestamp from the fixture, the action
        // text and the outcome. settle() comes before each check so that the entry for this click
        // is the last one.
        for (const auto& c : cases) {
            fx.child<QPushButton>(page, c.button)->click();
            settle();
            QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 ") + QString::fromUtf8(c.line) + " 成功");
        }
        // They reached the whole line.
        QCOMPARE(fx.dali.device(1, 0, 5)->level, 0);
        QCOMPARE(fx.dali.device(1, 0, 6)->level, 0);
        QCOMPARE(fx.dali.device(1, 1, 7)->level, 0);
        QCOMPARE(fx.dali.calls().back().args, (std::vector<int>{80, 0}));

        // From here every operation answers 0, so each broadcast is logged as failed. The poll
        // timer is checked at the end to show that failures do not stop it.
        fx.dali.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "all", 0, 0});
        for (const auto& c : cases) {
            fx.child<QPushButton>(page, c.button)->click();
            settle();
            QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 ") + QString::fromUtf8(c.line) + " 失败");
        }
        QVERIFY(page->pollTimer()->isActive());
    }

    void withoutTransportEveryCommandFails()
    {
        // A bare DaliGatewayBus stands for a gateway with no transport. With it the status poll
        // fills nothing, a search never shows as scanning, and a broadcast is logged as failed.
        DaliGatewayBus none;
        Fixture fx(ini(), &none);
        fx.attach();
        DALIGW_View* page = fx.openPage();
        page->onPollTimer();
        settle();
        QCOMPARE(fx.child<QLineEdit>(page, "busIdleLineEdit1")->text(), QString());
        fx.child<QPushButton>(page, "searchPushButton1")->click();
        settle();
        QCOMPARE(fx.child<QLineEdit>(page, "scanningLineEdit1")->text(), QString());
        fx.child<QPushButton>(page, "scenePushButton2_15")->click();
        settle();
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 通道二广播调用场景15 失败"));
    }

    void parameterDialogOpensWithIdentityAndUnusedPresets()
    {
        Fixture fx(ini());
        // The constructor asks the gateway for its identity at once. settle() lets that answer
        // reach the info box before anything is read.
        DALIGW_ParameterQueryAndModify dialog(fx.frame->context(), 0x0A0001);
        settle();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("网关参数查询&修改"));
        QCOMPARE(fx.child<QLineEdit>(&dialog, "modbusAddressLineEdit")->text(), QStringLiteral("1"));
        QCOMPARE(fx.child<QLineEdit>(&dialog, "gatewayInfoLineEdit")->text(),
                 QStringLiteral("设备类型1,硬件版本2,软件版本5,ID1001"));
        // All four input presets open unchecked, with MASK in both boxes and the address box
        // disabled.
        for (const char* name : {"in1Pressed", "in1Released", "in2Pressed", "in2Released"}) {
            const QString n = QString::fromLatin1(name);
            auto* address = dialog.findChild<QLineEdit*>(n + "AddressLineEdit");
            QCOMPARE(address->text(), QStringLiteral("MASK"));
            QVERIFY(!address->isEnabled());
            QCOMPARE(dialog.findChild<QLineEdit*>(n + "CommandLineEdit")->text(), QStringLiteral("MASK"));
            QVERIFY(!dialog.findChild<QCheckBox*>(n + "CheckBox")->isChecked());
        }
        // Without an answer the identity box stays empty.
        fx.dali.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "QueryGatewayInfo", 0, 1});
        DALIGW_ParameterQueryAndModify silent(fx.frame->context(), 0x0A0001);
        settle();
        QCOMPARE(fx.child<QLineEdit>(&silent, "gatewayInfoLineEdit")->text(), QString());
        QVERIFY(fx.prompts.messages().isEmpty());
    }

    void addressBoxAndNewAddress()
    {
        Fixture fx(ini());
        DALIGW_ParameterQueryAndModify dialog(fx.frame->context(), 0x0A0001);
        auto* box = fx.child<QLineEdit>(&dialog, "modbusAddressLineEdit");
        // Each key press is read as it comes: "256" is 2, 25, then refused (25 again).
        // An emptied box is no address: it shows the last one again (typed "" = the box cleared).
        const struct {
            const char* typed;
            const char* shown;
            int address;
        } cases[] = {{"256", "25", 25}, {"012", "0", 0}, {"7", "7", 7}, {"", "7", 7}, {"12", "12", 12}};
        for (const auto& c : cases) {
            box->selectAll();
            // The empty case deletes the selection explicitly, because typing an empty string
            // sends no key at all.
            if (*c.typed == 0)
                QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClicks(box, QString::fromLatin1(c.typed));
            QCOMPARE(box->text(), QString::fromLatin1(c.shown));
            QCOMPARE(dialog.newAddress(), c.address);
        }
        // With "12" in the box, one backspace gives 1. A second backspace empties the box, which
        // shows 1 again instead of becoming 0.
        box->end(false);
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(dialog.newAddress(), 1);
        QTest::keyClick(box, Qt::Key_Backspace);  // empty: 1 again, never 0
        QCOMPARE(box->text(), QStringLiteral("1"));
        QCOMPARE(dialog.newAddress(), 1);
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("12"));
        QTest::keyClicks(box, QStringLiteral("x"));  // not a number: the box shows the address again
        QCOMPARE(box->text(), QStringLiteral("12"));
        // The gateway moves to 12; the dialog's requests follow it.
        fx.child<QPushButton>(&dialog, "setAddressPushButton")->click();
        settle();
        QCOMPARE(dialog.gatewayAddress(), 12);
        QCOMPARE(fx.dali.gateways(), std::vector<int>{12});
        fx.child<QPushButton>(&dialog, "queryInfoPushButton")->click();
        settle();
        QCOMPARE(fx.child<QLineEdit>(&dialog, "gatewayInfoLineEdit")->text(),
                 QStringLiteral("设备类型1,硬件版本2,软件版本5,ID1012"));
        // A refused change keeps the old address.
        fx.dali.addGateway(20);
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("20"));
        fx.child<QPushButton>(&dialog, "setAddressPushButton")->click();
        settle();
        QCOMPARE(dialog.gatewayAddress(), 12);
    }

    void inputPresets()
    {
        Fixture fx(ini());
        DALIGW_ParameterQueryAndModify dialog(fx.frame->context(), 0x0A0001);
        auto* in1 = fx.child<QCheckBox>(&dialog, "in1PressedCheckBox");
        auto* in2 = fx.child<QCheckBox>(&dialog, "in2ReleasedCheckBox");
        // Checking a preset fills its boxes and enables them. For in1Pressed they become 80 and
        // 100, and in2Released's address reads 180.
        in1->click();
        settle();
        in2->click();
        settle();
        QCOMPARE(fx.child<QLineEdit>(&dialog, "in1PressedAddressLineEdit")->text(), QStringLiteral("80"));
        QCOMPARE(fx.child<QLineEdit>(&dialog, "in1PressedCommandLineEdit")->text(), QStringLiteral("100"));
        QVERIFY(fx.child<QLineEdit>(&dialog, "in1PressedAddressLineEdit")->isEnabled());
        // Preset indexes follow the box order in1Pressed, in1Released, in2Pressed, in2Released, so
        // index 3 is in2Released.
        QCOMPARE(dialog.presetAddress(3), 180);
        // Typed values are taken; "300" ends at 30 and the box shows it again.
        auto* command = fx.child<QLineEdit>(&dialog, "in2ReleasedCommandLineEdit");
        command->selectAll();
        // Typing 300 gives 3, then 30, then 300, which is refused, so the box keeps 30 and the
        // preset takes it.
        QTest::keyClicks(command, QStringLiteral("300"));
        QCOMPARE(command->text(), QStringLiteral("30"));
        QCOMPARE(dialog.presetCommand(3), 30);
        // An emptied preset box keeps its value and shows it again.
        auto* address = fx.child<QLineEdit>(&dialog, "in2ReleasedAddressLineEdit");
        for (QLineEdit* box : {command, address}) {
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
        }
        QCOMPARE(command->text(), QStringLiteral("30"));
        QCOMPARE(address->text(), QStringLiteral("180"));
        QCOMPARE(dialog.presetCommand(3), 30);
        QCOMPARE(dialog.presetAddress(3), 180);
        fx.child<QPushButton>(&dialog, "writePresetsPushButton")->click();
        settle();
        // Each preset is stored as one word, with the address in the high byte and the command in
        // the low byte: 80 and 100 give 0x5064, and 180 and 30 give 0xB41E. The unchecked slots
        // are written as 0xFFFF.
        QCOMPARE(fx.dali.inputPresets(1), (std::array<uint16_t, 4>{0x5064, 0xFFFF, 0xFFFF, 0xB41E}));

        // Clearing a check box shows MASK, which is never read back as a typed 0.
        in1->click();
        settle();
        QCOMPARE(fx.child<QLineEdit>(&dialog, "in1PressedAddressLineEdit")->text(), QStringLiteral("MASK"));
        // An unchecked preset reports 255 for both parts, which packs to the 0xFFFF that marks an
        // unused slot.
        QCOMPARE(dialog.presetAddress(0), 255);
        QCOMPARE(dialog.presetCommand(0), 255);

        // Read back: 0xFFFF clears a preset, any other word sets it.
        const std::array<uint16_t, 4> stored{0x0A0B, 0xFFFF, 0xFFFF, 0x6401};
        // Written straight into the simulator, bypassing the dialog, so that the read button must
        // pull these values from the gateway.
        QCOMPARE(fx.dali.WriteInputPresets(1, stored), 1);
        fx.child<QPushButton>(&dialog, "readPresetsPushButton")->click();
        settle();
        QVERIFY(in1->isChecked());
        QCOMPARE(fx.child<QLineEdit>(&dialog, "in1PressedAddressLineEdit")->text(), QStringLiteral("10"));
        QCOMPARE(fx.child<QLineEdit>(&dialog, "in1PressedCommandLineEdit")->text(), QStringLiteral("11"));
        QVERIFY(!fx.child<QCheckBox>(&dialog, "in2PressedCheckBox")->isChecked());
        QCOMPARE(fx.child<QLineEdit>(&dialog, "in2PressedAddressLineEdit")->text(), QStringLiteral("MASK"));
        QCOMPARE(fx.child<QLineEdit>(&dialog, "in2PressedCommandLineEdit")->text(), QStringLiteral("MASK"));
        QVERIFY(!fx.child<QLineEdit>(&dialog, "in2PressedCommandLineEdit")->isEnabled());
        QCOMPARE(dialog.presetAddress(3), 100);
        QCOMPARE(dialog.presetCommand(3), 1);

        fx.child<QPushButton>(&dialog, "scheduleOnPushButton")->click();
        settle();
        QCOMPARE(fx.dali.scheduleEnabled(1), true);
        fx.child<QPushButton>(&dialog, "scheduleOffPushButton")->click();
        settle();
        QCOMPARE(fx.dali.scheduleEnabled(1), false);
    }

    void scheduleUploadOf129Bytes()
    {
        Fixture fx(ini());
        DALIGW_ParameterQueryAndModify dialog(fx.frame->context(), 0x0A0001);
        // 129 bytes is not a size the gateway takes as it is. The upload sends the padded form
        // that PadScheduleFile builds, as the final comparison shows.
        const QString path = writeFile(QStringLiteral("GWCron.bin"), Content(129));
        auto* file = fx.child<QLineEdit>(&dialog, "scheduleFileLineEdit");
        // The length box follows the file box as its text changes, and a path that names a folder
        // clears it.
        file->setText(path);
        QCOMPARE(fx.child<QLineEdit>(&dialog, "scheduleLengthLineEdit")->text(), QStringLiteral("129"));
        file->setText(m_dir.path());  // a folder shows no length
        QCOMPARE(fx.child<QLineEdit>(&dialog, "scheduleLengthLineEdit")->text(), QString());
        file->setText(path);
        auto* progress = fx.child<QProgressBar>(&dialog, "scheduleProgressBar");
        // The spy records every progress value from the click on. The bar climbs to 100 and is
        // reset to 0 after the success message.
        QSignalSpy values(progress, &QProgressBar::valueChanged);
        fx.child<QPushButton>(&dialog, "scheduleUploadPushButton")->click();
        settle();
        QTRY_COMPARE(fx.prompts.messages(), QStringList{QStringLiteral("写入成功！")});
        // QTRY waits because the upload finishes on a worker and is reported back through the
        // event loop. The upload button is re-enabled once it is done.
        QTRY_VERIFY(!dialog.uploadRunning());
        QCOMPARE(progress->value(), 0);
        QList<int> seen;
        for (const auto& v : values)
            seen << v.at(0).toInt();
        QCOMPARE(seen, (QList<int>{96, 100, 0}));
        QCOMPARE(fx.dali.scheduleFile(1), *PadScheduleFile(Content(129)));
        QVERIFY(fx.child<QPushButton>(&dialog, "scheduleUploadPushButton")->isEnabled());
    }

    void scheduleUploadRefusesWrongFiles()
    {
        Fixture fx(ini());
        DALIGW_ParameterQueryAndModify dialog(fx.frame->context(), 0x0A0001);
        auto* file = fx.child<QLineEdit>(&dialog, "scheduleFileLineEdit");
        const struct {
            QString name;
            // Negative sizes are built below instead of written: -1 creates nothing, -2 creates a
            // FIFO with mkfifo, and -3 creates a folder at the path itself.
            int size;  // -1: no such file, -2: a FIFO, -3: a folder
            const char* message;
        } cases[] = {
            // Neither is opened: a FIFO would hold the window until something wrote into it.
            {QStringLiteral("fifo/GWCron.bin"), -2, "文件错误！"},
            {QStringLiteral("folder/GWCron.bin"), -3, "文件错误！"},
            {QStringLiteral("other/GWCron.txt"), 10, "文件错误！"},
            {QStringLiteral("a/GWCron.bin"), 4095, "文件大小错误！"},
            {QStringLiteral("b/GWCron.bin"), 4093, "文件大小错误！"},
            {QStringLiteral("c/GWCron.bin"), 0, "文件大小错误！"},
            {QStringLiteral("missing/GWCron.bin"), -1, "Cannot open"},
        };
        for (const auto& c : cases) {
            fx.prompts.clear();
            // This creates the subfolder under files/, but negative cases use a path directly
            // under the scratch directory, so the FIFO case creates its own parent first.
            QDir(m_dir.path()).mkpath(QStringLiteral("files/") + QFileInfo(c.name).path());
            const QString path = c.size >= 0 ? writeFile(c.name, Content(c.size)) : m_dir.filePath(c.name);
            if (c.size == -2) {
                QVERIFY(QDir().mkpath(QFileInfo(path).path()));
                // The FIFO is created with mode 0600. The dialog must reject it without opening
                // it, since opening a FIFO for reading blocks until a writer appears.
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            }
            if (c.size == -3)
                QVERIFY(QDir().mkpath(path));
            file->setText(path);
            // Every wrong file is rejected before any transfer starts. startUpload returns false,
            // and the last prompt begins with the case's message, checked by prefix because the
            // missing-file message carries more text.
            QVERIFY(!dialog.startUpload());
            QVERIFY2(fx.prompts.lastMessage().startsWith(QString::fromUtf8(c.message)),
                     qPrintable(fx.prompts.lastMessage()));
        }
        // Across all seven cases no chunk reached the gateway.
        QCOMPARE(fx.dali.callCount("WriteScheduleChunk"), 0);

        // Without a transport the upload runs and fails.
        DaliGatewayBus none;
        // A second fixture with no transport. An 8-byte file passes the local checks, so
        // startUpload returns true, and the failure is reported later from the transfer itself.
        Fixture bare(ini(), &none);
        DALIGW_ParameterQueryAndModify noGateway(bare.frame->context(), 0x0A0001);
        fx.child<QLineEdit>(&noGateway, "scheduleFileLineEdit")
            ->setText(writeFile(QStringLiteral("GWCron.bin"), Content(8)));
        QVERIFY(noGateway.startUpload());
        QTRY_COMPARE(bare.prompts.messages(), QStringList{QStringLiteral("写入失败！")});
        QTRY_VERIFY(!noGateway.uploadRunning());
    }

    void noSecondTransferWhileAnUploadRunsAndClosingWaits()
    {
        // The held simulator is separate from the fixture's own one. The dialog talks to it only
        // through HeldScheduleBus, so its call counts show exactly what the dialog sent.
        SimDaliGateway held;
        held.addGateway(1);
        HeldScheduleBus bus(held);
        Fixture fx(ini(), &bus);
        DALIGW_ParameterQueryAndModify dialog(fx.frame->context(), 0x0A0001);
        // The dialog is shown so that isVisible() can tell whether reject() actually closed it.
        dialog.show();
        settle();
        fx.child<QLineEdit>(&dialog, "scheduleFileLineEdit")
            ->setText(writeFile(QStringLiteral("GWCron.bin"), Content(300)));
        // The first 300-byte chunk now waits inside HeldScheduleBus, so the upload stays running
        // until release().
        QVERIFY(dialog.startUpload());
        QVERIFY(dialog.uploadRunning());
        QVERIFY(!dialog.startUpload());
        QVERIFY(!fx.child<QPushButton>(&dialog, "scheduleUploadPushButton")->isEnabled());
        QVERIFY(!fx.child<QPushButton>(&dialog, "scheduleReadPushButton")->isEnabled());
        // Calling readSchedule directly, past the disabled button, must still send nothing:
        // GetScheduleInfo stays at 0.
        dialog.readSchedule();
        QCOMPARE(held.callCount("GetScheduleInfo"), 0);
        // No other request reaches the gateway meanwhile: a new address would strand the rest of the file.
        for (const char* name : {"setAddressPushButton", "queryInfoPushButton", "readPresetsPushButton",
                                 "writePresetsPushButton", "scheduleOnPushButton", "scheduleOffPushButton"})
            QVERIFY2(!fx.child<QPushButton>(&dialog, name)->isEnabled(), name);
        QTest::keyClicks(fx.child<QLineEdit>(&dialog, "modbusAddressLineEdit"), QStringLiteral("5"));
        // A direct setAddress is ignored as well. The address stays 1 and SetGatewayAddress is
        // never called, so the remaining chunks still go to the gateway that took the first one.
        dialog.setAddress();
        QCOMPARE(dialog.gatewayAddress(), 1);
        QCOMPARE(held.callCount("SetGatewayAddress"), 0);
        // The dialog stays open while the upload is blocked. Once release() lets the chunks
        // through, it closes itself with the Rejected result.
        dialog.reject();  // closing waits for the upload
        QVERIFY(dialog.isVisible());
        bus.release();
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(fx.prompts.messages(), QStringList{QStringLiteral("写入成功！")});
        // Content(300) is stored exactly as sent, followed by one success prompt, and the dialog's
        // buttons are enabled again afterwards.
        QCOMPARE(held.scheduleFile(1), Content(300));
        QVERIFY(fx.child<QPushButton>(&dialog, "setAddressPushButton")->isEnabled());
    }

    void scheduleReadBackSavesTheBytes()
    {
        Fixture fx(ini());
        DALIGW_ParameterQueryAndModify dialog(fx.frame->context(), 0x0A0001);
        // The simulated gateway holds a padded 129-byte schedule. The read button fetches it and
        // saves it to the path queued for the save prompt.
        const QByteArray stored = *PadScheduleFile(Content(129));
        fx.dali.setScheduleFile(1, stored);
        const QString target = m_dir.filePath(QStringLiteral("back/GWCron.bin"));
        QDir(m_dir.path()).mkpath(QStringLiteral("back"));
        fx.prompts.queueSaveFile(target);
        fx.child<QPushButton>(&dialog, "scheduleReadPushButton")->click();
        settle();
        QCOMPARE(fx.child<QLineEdit>(&dialog, "scheduleEntriesLineEdit")->text(), QStringLiteral("8"));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), stored);
        const auto entries = fx.prompts.entries();
        // The save prompt is checked field by field: its title, the default name GWCron, the
        // extension bin and the first filter's label.
        QCOMPARE(entries.back().kind, RecordingPrompts::Kind::SaveFile);
        QCOMPARE(entries.back().params.title, QStringLiteral("Save File"));
        QCOMPARE(entries.back().params.defaultName, QStringLiteral("GWCron"));
        QCOMPARE(entries.back().params.defaultExtension, QStringLiteral("bin"));
        QCOMPARE(entries.back().params.filters.first().label, QStringLiteral("GWCron(*.bin)"));
        QVERIFY(fx.prompts.messages().isEmpty());

        // The saved file goes up again as it came.
        fx.child<QLineEdit>(&dialog, "scheduleFileLineEdit")->setText(target);
        // The gateway is emptied first, so that what ends up stored can only come from uploading
        // the saved file, which must arrive unchanged.
        fx.dali.setScheduleFile(1, {});
        QVERIFY(dialog.startUpload());
        QTRY_COMPARE(fx.prompts.messages(), QStringList{QStringLiteral("写入成功！")});
        QCOMPARE(fx.dali.scheduleFile(1), stored);

        // A reported length over 4096 is refused before anything is read.
        fx.prompts.clear();
        // The reported length is 5000. ReadScheduleData stays at the single call from the earlier
        // successful read, so the oversize file is refused from its info alone.
        fx.dali.setScheduleFile(1, QByteArray(5000, 'x'));
        fx.child<QPushButton>(&dialog, "scheduleReadPushButton")->click();
        settle();
        QCOMPARE(fx.prompts.messages(), QStringList{QStringLiteral("Read CronFile Info Failure\r\n")});
        QCOMPARE(fx.dali.callCount("ReadScheduleData"), 1);
        fx.dali.setScheduleFile(1, stored);
        fx.prompts.clear();
        // With the info accepted but the data read failing, the dialog shows a different message
        // from the info failure above.
        fx.dali.injectFault(SimDaliFault{SimDaliFault::Kind::Answer, "ReadScheduleData", 0, 1});
        fx.child<QPushButton>(&dialog, "scheduleReadPushButton")->click();
        settle();
        QCOMPARE(fx.prompts.messages(), QStringList{QStringLiteral("Read CronFile Failure\r\n")});
    }

    // Every request to a gateway goes through the session's lanes: a search, the
    // gateway page's polls and device table, a device's read and save and a
    // schedule upload leave no call on the window's thread.
    void noGatewayCallIsMadeOnTheWindowsThread()
    {
        // setTransferTicks(1) keeps device transfers short, and clearCalls() drops the calls made
        // while the fixture was set up, so that only the actions below are inspected.
        Fixture fx(ini());
        fx.attach();
        fx.dali.setTransferTicks(1);
        fx.dali.clearCalls();
        CPhysicsDevView* tree = fx.frame->deviceTree();
        // A full search through the tree, waited on until it ends. It must find gateway 1 before
        // the page can be opened.
        tree->startDaliSearch();
        QTRY_VERIFY_WITH_TIMEOUT(!tree->searchRunning(), 10000);
        QVERIFY(tree->gatewayItem(1));

        tree->activateItem(tree->gatewayItem(1));
        auto* gateway = qobject_cast<DALIGW_View*>(fx.frame->currentPage());
        QVERIFY(gateway);
        QTRY_COMPARE_WITH_TIMEOUT(fx.child<QLineEdit>(gateway, "busIdleLineEdit1")->text(), QStringLiteral("空闲"),
                                  5000);
        fx.child<QPushButton>(gateway, "syncPushButton1")->click();
        settle();

        tree->activateItem(tree->gatewayItem(1)->child(0)->child(0));
        QWidget* device = fx.frame->currentPage();
        QCOMPARE(fx.frame->currentPageId(), PageId::DaliDT6);
        // The read fills the random address box, and the save fills the transfer command box. The
        // save button is waited on after each step because it stays disabled while a transfer
        // runs.
        fx.child<QPushButton>(device, "readDevicePushButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(fx.child<QLineEdit>(device, "randomAddressLineEdit")->text(),
                                  QStringLiteral("0x3c0115"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(fx.child<QPushButton>(device, "saveDevicePushButton")->isEnabled(), 10000);
        fx.child<QPushButton>(device, "saveDevicePushButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(fx.child<QLineEdit>(device, "transferCommandLineEdit")->text(), QStringLiteral("2"),
                                  10000);
        QTRY_VERIFY_WITH_TIMEOUT(fx.child<QPushButton>(device, "saveDevicePushButton")->isEnabled(), 10000);

        DALIGW_ParameterQueryAndModify dialog(fx.frame->context(), 0x0A0001);
        fx.child<QLineEdit>(&dialog, "scheduleFileLineEdit")
            ->setText(writeFile(QStringLiteral("GWCron.bin"), Content(300)));
        QVERIFY(dialog.startUpload());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.uploadRunning(), 10000);
        QVERIFY2(fx.prompts.messages().endsWith(QStringLiteral("写入成功！")),
                 qPrintable(fx.prompts.messages().join('|')));
        settle();

        // The test body runs on the window's thread, so its id is the one no recorded call may
        // carry.
        const std::thread::id window = std::this_thread::get_id();
        std::set<std::string> seen;
        // Every call is checked against the window thread, and the operation names are collected
        // at the same time.
        for (const SimDaliCall& c : fx.dali.calls()) {
            QVERIFY2(c.thread != window, c.operation.c_str());
            seen.insert(c.operation);
        }
        // A set holds each name at most once, so a count of 1 means the operation occurred. Each
        // listed operation must occur, which shows that every kind of request was covered by the
        // thread check.
        for (const char* op : {"ProbeGateway", "GetGatewayStatus", "ReadDeviceTable", "StartTransfer",
                               "GetTransferStatus", "ReadRecordBuffer", "WriteRecordBuffer", "QueryGatewayInfo",
                               "WriteScheduleChunk", "FinishScheduleUpload"})
            QVERIFY2(seen.count(op) == 1, op);
    }

    void treeOpensTheParameterDialog()
    {
        Fixture fx(ini());
        fx.frame->deviceTree()->onSearchResult(1, 1);
        QTreeWidgetItem* gw = fx.frame->deviceTree()->gatewayItem(1);
        // The menu is built directly for the gateway item, not popped up. The unique_ptr deletes
        // it at the end of the test.
        std::unique_ptr<QMenu> menu(fx.frame->deviceTree()->buildContextMenu(gw));
        QString info;
        // The action opens the dialog modally, so trigger() does not return until the dialog
        // closes. This zero-delay timer runs inside the modal loop, reads the identity and rejects
        // the dialog so that trigger() can return.
        QTimer::singleShot(0, [&info] {
            auto* dialog = qobject_cast<DALIGW_ParameterQueryAndModify*>(QApplication::activeModalWidget());
            // If the active modal widget is not the parameter dialog, info stays empty and the
            // comparison below fails. Nothing then closes the window that is open.
            if (!dialog)
                return;
            // The identity is asked for as the dialog opens; its answer follows.
            DaliSession::waitAllIdle();
            info = dialog->findChild<QLineEdit*>(QStringLiteral("gatewayInfoLineEdit"))->text();
            dialog->reject();
        });
        menu->findChild<QAction*>(QStringLiteral("actionGatewayParameters"))->trigger();
        QCOMPARE(info, QStringLiteral("设备类型1,硬件版本2,软件版本5,ID1001"));
    }
};

// QTEST_MAIN supplies main(), which creates the application and runs the slots. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestDaliGateway)
#include "tst_dali_gateway.moc"
