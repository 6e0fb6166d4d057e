#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/link/CHidLink.h"
#include "core/sim/SimBackend.h"
#include "core/sim/SimDefaults.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/DALIGW_IAP.h"
#include "gui/app/PageRegistry.h"
#include "gui/app/QtSoundPlayer.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"
#include "support/RecordingSoundPlayer.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestSessions : public QObject {
    Q_OBJECT

    struct Fixture {
        Fixture(const QString& ini, std::function<void(SimBackend&, AppSettings&)> before = {})
            : settings(ini), clock(QDateTime(QDate(2026, 3, 7), QTime(8, 1, 2, 30)))
        {
            sim.setReplyLatency(std::chrono::microseconds(200));
            if (before)
                before(sim, settings);
            app = std::make_unique<CLumideskApp>(FrameServices{&settings, &prompts, &clock, &sounds, &sim, &sim});
            frame = app->initInstance(false);
        }
        QStringList events() const { return frame->outputWnd()->lines(COutputWnd::EventTab); }
        AppSettings settings;
        RecordingPrompts prompts;
        FixedClock clock;
        RecordingSoundPlayer sounds;
        SimBackend sim;
        std::unique_ptr<CLumideskApp> app;
        CMainFrame* frame = nullptr;
    };

    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(QStringLiteral("s.ini")); }

private Q_SLOTS:
    void init() { QFile::remove(ini()); }

    void startWithProgrammerInProductionMode()
    {
        Fixture fx(ini(), [](SimBackend& sim, AppSettings& s) {
            sim.attach(SimProgrammerKind::FourWire);
            s.setWorkMode4w(1);
        });
        // Found by the first attach timer, without any notification.
        QTRY_COMPARE(fx.frame->currentPageId(), PageId::KvProg4wPm);
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 KvProg-4Wire(Production Mode) Connect!"));
        QCOMPARE(fx.frame->deviceTree()->programmerItem()->text(0), QStringLiteral("KvProg-4Wire(Production)"));
    }

    void attachAndRemoveThreeWire()
    {
        Fixture fx(ini());
        QTRY_VERIFY(!fx.frame->attachTimer()->isActive());
        QCOMPARE(fx.frame->currentPageId(), 0);
        fx.sim.attach(SimProgrammerKind::ThreeWire);  // the notification restarts the attach timer
        QTRY_COMPARE(fx.frame->currentPageId(), PageId::KvProg3Wire);
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 KvProg-3Wire Connect!"));
        QWidget* page = fx.frame->currentPage();
        fx.frame->showPage(PageId::KvProg3Wire);  // the page shown is kept
        QCOMPARE(fx.frame->currentPage(), page);

        fx.sim.remove();
        QTRY_COMPARE(fx.events().last(), QStringLiteral("08:01:02:30 USB KvProg-3Wire Disconnect!"));
        QVERIFY(!fx.frame->deviceTree()->programmerItem());
        QCOMPARE(fx.frame->currentPage(), page);  // the page stays
        QVERIFY(!fx.frame->link()->IsConnected());
    }

    void designModeAttachAndArrivalsWhileConnectedAreIgnored()
    {
        Fixture fx(ini(), [](SimBackend& sim, AppSettings&) { sim.attach(SimProgrammerKind::FourWire); });
        QTRY_COMPARE(fx.frame->currentPageId(), PageId::KvProg4Wire);
        QCOMPARE(fx.events().last(), QStringLiteral("08:01:02:30 KvProg-4Wire(Design Mode) Connect!"));
        QTRY_VERIFY(!fx.frame->attachTimer()->isActive());
        fx.frame->onDeviceChange(true);  // another HID device arrives
        QVERIFY(!fx.frame->attachTimer()->isActive());
        fx.frame->onDeviceChange(false);
        QVERIFY(fx.frame->attachTimer()->isActive());
        QTRY_VERIFY(!fx.frame->attachTimer()->isActive());
        QCOMPARE(fx.events().size(), 1);  // still connected: nothing logged
    }

    void communicationLogShowsTraffic()
    {
        Fixture fx(ini(), [](SimBackend& sim, AppSettings&) { sim.attach(SimProgrammerKind::FourWire); });
        QTRY_VERIFY(fx.frame->link()->IsConnected());
        uint8_t report[65] = {0, 0xFB, 0xFF, 0x00, 0x07, 0x38, 0xF2, 0x22};
        QCOMPARE(fx.frame->link()->WriteReport(report, 65, 500), 65);
        QTRY_VERIFY(!fx.frame->outputWnd()->lines(COutputWnd::ComTab).isEmpty());
        QVERIFY(fx.frame->outputWnd()
                    ->lines(COutputWnd::ComTab)
                    .first()
                    .startsWith(QStringLiteral("08:01:02::30 <-Tx(65Byte)FB FF 00 07 38 F2 22 00 ")));
    }

    // The device tree's programmer firmware update talks through the shown page's session, held
    // while the dialog is open (the page does not poll meanwhile), or through a session of its
    // own when the page shown has none.
    void programmerFirmwareDialogTalksThroughTheSession()
    {
        Fixture fx(ini(), [](SimBackend& sim, AppSettings&) { sim.attach(SimProgrammerKind::FourWire); });
        QTRY_COMPARE(fx.frame->currentPageId(), PageId::KvProg4Wire);
        const QString versions = QStringLiteral("Current Firmware:%1,Hardware:%2")
                                     .arg(SimDefaults::kFirmware4Wire)
                                     .arg(SimDefaults::kHardware4Wire);
        for (const int pageId : {PageId::KvProg4Wire, PageId::DaliGateway}) {
            fx.frame->showPage(pageId);
            QTRY_COMPARE(fx.frame->currentPageId(), pageId);
            QString info;
            uint64_t repliesOpen = 0;
            uint64_t repliesLater = 0;
            QTimer watcher;
            connect(&watcher, &QTimer::timeout, this, [&] {
                auto* dialog = qobject_cast<DALIGW_IAP*>(QApplication::activeModalWidget());
                if (!dialog || dialog->infoBox()->toPlainText().isEmpty() || !info.isEmpty())
                    return;
                info = dialog->infoBox()->toPlainText();
                repliesOpen = fx.sim.replyCount();
                QTest::qWait(1200);  // more than two ticks of the page
                repliesLater = fx.sim.replyCount();
                dialog->reject();
            });
            watcher.start(20);
            fx.frame->openFirmwareUpdate();
            QCOMPARE(info, versions);
            QCOMPARE(repliesLater, repliesOpen);
        }
        // Closed, the page polls again.
        fx.frame->showPage(PageId::KvProg4Wire);
        QTRY_COMPARE(fx.frame->currentPageId(), PageId::KvProg4Wire);
        const uint64_t before = fx.sim.replyCount();
        QTRY_VERIFY(fx.sim.replyCount() > before);
    }
};

QTEST_MAIN(TestSessions)
#include "tst_sessions.moc"
