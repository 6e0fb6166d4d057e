/*
 * Checks that plugging a programmer into the simulated desk while one of eight page or frame
 * dialogs is modal only records the programmer's page as deferred. The current page stays alive
 * until the dialog's loop returns, and the switch happens afterwards. Each case builds a fresh
 * data root and SessionFixture with gateway 1 and sample devices, arms whenOpen, then calls the
 * case's open function, which blocks inside the dialog. The timer callback does the plugging and
 * the checks from inside that nested event loop. After open returns, the test waits for the
 * deferred page to become current, for the old page to be destroyed and for the deferred id to
 * clear.
 */
#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/ModuleDirectory.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageRegistry.h"
#include "gui/dali/DALIDT8CT_View.h"
#include "gui/dali/DALIDT8RGBWAF_View.h"
#include "gui/prog3w/KvProg_3Wire.h"
#include "gui/prog4w/KvProg4w_Pm.h"
#include "gui/prog4w/KvProg_4Wire.h"
#include "support/SampleBlocks.h"
#include "support/gui/SessionFixture.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QtTest>

#include <array>
#include <functional>

// A programmer plugged in while a page's dialog is open replaces the page only
// once the dialog has returned: the page (and the dialog it owns) is never
// deleted under the handler that opened the dialog.
class TestPageDialogs : public QObject {
    Q_OBJECT

    // Runs `fn` on the first modal dialog once it is open.
    static void whenOpen(std::function<void(QDialog*)> fn)
    {
        // The timer has no parent because whenOpen returns at once and the dialog opens later,
        // inside the caller's open function. It polls every 10 ms and disposes of itself with
        // deleteLater once it finds a dialog.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, fn] {
            // activeModalWidget is null until exec has shown the dialog, so the early ticks do
            // nothing; a modal widget that is not a QDialog is skipped as well.
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                // Stopping before fn matters because fn spins the event loop itself (WaitFor,
                // qWait); a running timer would fire again there and call fn a second time.
                timer->stop();
                timer->deleteLater();
                fn(dialog);
            }
        });
        timer->start();
    }

    template <class T = QWidget>
    static T* child(QWidget* page, const char* name)
    {
        // A null page or a missing object name aborts the whole run with qFatal rather than
        // failing one check, and the message names the widget that was not found.
        T* w = page ? page->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

    // Opens the device page of loop child `index` (0: colour temperature at 7, 1: RGBWAF at 8).
    static QWidget* openDaliDevice(SessionFixture& fx, int index)
    {
        // Gives the tree a search result for gateway 1 and a loop listing in which only entries 7
        // and 8 are filled; child(1) of the gateway item holds those devices, and index picks one
        // of them as stated above.
        CPhysicsDevView* tree = fx.frame->deviceTree();
        tree->onSearchResult(1, 1);
        std::array<uint16_t, 64> entries{};
        entries[7] = 0x0801;
        entries[8] = 0x0A01;
        tree->ListLoopDevices(1, 1, entries);
        tree->activateItem(tree->gatewayItem(1)->child(1)->child(index));
        return fx.frame->currentPage();
    }

    // Describes one scenario; prepare runs inside the fixture's setup after the gateway and sample
    // devices exist, so it can seed data or attach a programmer before the frame starts.
    struct Case {
        const char* name;
        std::function<void(SessionFixture&)> prepare;  // before the window is made
        // Shows the page and opens its dialog; returns once the dialog has returned.
        std::function<void(SessionFixture&)> open;
        SimProgrammerKind plugged;  // plugged in while the dialog is open
        // When true, the page switch hides the dialog by itself and the callback finds it already
        // invisible; the gateway parameter case uses false, so the callback must reject that
        // dialog itself.
        bool pageDialog;            // the dialog belongs to the page and is closed by the switch
    };

private Q_SLOTS:
    void programmerPluggedInWhileADialogIsOpen()
    {
        // Each case names the kind to plug while the dialog is open, and it differs from any kind
        // attached in prepare, so the plug always asks for a different page.
        const Case cases[] = {
            {"colour temperature level dialog",
             {},
             [](SessionFixture& fx) { child<QPushButton>(openDaliDevice(fx, 0), "powerOnImagePushButton")->click(); },
             SimProgrammerKind::ThreeWire,
             true},
            {"colour temperature range dialog",
             {},
             [](SessionFixture& fx) { child<QPushButton>(openDaliDevice(fx, 0), "rangeImagePushButton")->click(); },
             SimProgrammerKind::ThreeWire,
             true},
            {"RGBWAF level dialog",
             {},
             [](SessionFixture& fx) { child<QPushButton>(openDaliDevice(fx, 1), "powerOnImagePushButton")->click(); },
             SimProgrammerKind::FourWire,
             true},
            {"RGBWAF quick test dialog",
             {},
             [](SessionFixture& fx) { child<QPushButton>(openDaliDevice(fx, 1), "rgbwafTestPushButton")->click(); },
             SimProgrammerKind::ThreeWire,
             true},
            {"4-wire database dialog", [](SessionFixture& f) { f.sim.attach(SimProgrammerKind::FourWire); },
             [](SessionFixture& fx) {
                 // Because prepare attached a 4-wire programmer, the frame shows KvProg_4Wire on
                 // its own; waiting for it comes before clicking the button that opens the dialog.
                 auto* page = fx.waitForPage<KvProg_4Wire>();
                 child<QPushButton>(page, "addToDatabasePushButton")->click();
             },
             SimProgrammerKind::ThreeWire, true},
            {"production page's rename dialog",
             [](SessionFixture& f) {
                 DriverCatalogue catalogue;
                 // Seeds one 4-wire catalogue entry named A and sets work mode 1 before the
                 // programmer attaches, so the production page opens with exactly one row to
                 // rename.
                 LoadCatalogue(CatalogueFamily::FourWire, &catalogue, f.prompts);
                 AddEntry(catalogue.front(), sample::LotSettings4w(), QStringLiteral("A"), f.prompts, f.clock);
                 f.settings.setWorkMode4w(1);
                 f.sim.attach(SimProgrammerKind::FourWire);
             },
             [](SessionFixture& fx) {
                 auto* page = fx.waitForPage<KvProg4w_Pm>();
                 auto* list = child<QTableWidget>(page, "configTableWidget");
                 // The table fills after the page appears, so selecting row 0 any earlier would
                 // leave the rename button with nothing chosen.
                 QVERIFY(WaitFor([&] { return list->rowCount() == 1; }));
                 list->selectRow(0);
                 child<QPushButton>(page, "renameItemPushButton")->click();
             },
             SimProgrammerKind::ThreeWire, true},
            {"programmer firmware dialog of an old 3-wire programmer",
             [](SessionFixture& f) { f.sim.attach(SimProgrammerKind::ThreeWire, 4); },
             [](SessionFixture& fx) {
                 // The page offers the update on its own once the version is in.
                 fx.waitForPage<KvProg_3Wire>();
                 // No click is needed; the 4-wire page can only appear after the update dialog has
                 // returned and the deferred switch has run, so this wait also waits for the
                 // dialog.
                 fx.waitForPage<KvProg_4Wire>();
             },
             SimProgrammerKind::FourWire, true},
            {"gateway parameter dialog",
             {},
             [](SessionFixture& fx) {
                 CPhysicsDevView* tree = fx.frame->deviceTree();
                 tree->onSearchResult(1, 1);
                 tree->activateItem(tree->gatewayItem(1));
                 // Here the dialog comes from the tree's signal rather than a page button, which
                 // is why this case expects the dialog to survive the switch.
                 Q_EMIT fx.frame->deviceTree()->gatewayParametersRequested(static_cast<uint32_t>((10 << 16) | 1));
             },
             SimProgrammerKind::ThreeWire,
             false},
        };
        // Each case gets its own temporary data root and fixture, so pages, catalogue entries and
        // simulator state never carry over between cases.
        for (const Case& c : cases) {
            qInfo("%s", c.name);
            QTemporaryDir dir;
            // The guard clears the module directory even when a QVERIFY returns early, so later
            // cases never point at a temporary directory that has already been deleted.
            const auto resetRoot = qScopeGuard([] { SetModuleDirectory(QString()); });
            QVERIFY(FreshDataRoot(dir.path()));
            SessionFixture fx(dir.path(), [&c](SessionFixture& f) {
                f.dali.addGateway(1);
                f.dali.addSampleDevices(1);
                if (c.prepare)
                    c.prepare(f);
            });
            // For example, plugging ThreeWire expects PageId::KvProg3Wire and waits for the
            // "KvProg-3Wire Connect!" event line; FourWire maps to the 4-wire page and its
            // design-mode line.
            const int expected = c.plugged == SimProgrammerKind::ThreeWire ? PageId::KvProg3Wire : PageId::KvProg4Wire;
            const QString connectLine = c.plugged == SimProgrammerKind::ThreeWire
                                            ? QStringLiteral("KvProg-3Wire Connect!")
                                            : QStringLiteral("KvProg-4Wire(Design Mode) Connect!");
            bool pluggedWhileOpen = false;
            bool pageKept = false;
            bool dialogClosedBySwitch = false;
            QPointer<QWidget> before;
            // Runs inside the dialog's own event loop; a QPointer records the page, so later code
            // can tell whether that page was deleted while the dialog ran.
            whenOpen([&](QDialog* dialog) {
                before = fx.frame->currentPage();
                fx.sim.attach(c.plugged);
                pluggedWhileOpen = WaitFor([&] { return fx.eventsContain(connectLine); }, 20000);
                // Let the frame run a while longer: the page must stay while the dialog's loop runs.
                QTest::qWait(100);
                // The page is kept only if it is still alive, is still current, and the plugged
                // programmer's page is recorded as deferred rather than shown.
                pageKept = before && fx.frame->currentPage() == before && fx.frame->deferredPageId() == expected;
                if (!pageKept)
                    qWarning("%s: page %d, pending %d, dialog %s", c.name, fx.frame->currentPageId(),
                             fx.frame->deferredPageId(), dialog->metaObject()->className());
                // Read before any reject, so the value shows only what the switch did; a dialog
                // that is still open is rejected here so that open can return.
                dialogClosedBySwitch = !dialog->isVisible();
                if (dialog->isVisible())
                    dialog->reject();
            });
            // Blocks until the dialog has returned; the flags checked below were set by the
            // callback while it was open.
            c.open(fx);
            QVERIFY2(pluggedWhileOpen, c.name);
            QVERIFY2(pageKept, c.name);
            QCOMPARE(dialogClosedBySwitch, c.pageDialog);
            // Once the dialog has returned the programmer's page takes over.
            QVERIFY2(WaitFor([&] { return fx.frame->currentPageId() == expected; }), c.name);
            // The QPointer becomes null only when the old page is deleted, which shows the
            // deferred switch disposed of it once the dialog had returned.
            QVERIFY2(WaitFor([&] { return before.isNull(); }), c.name);
            QCOMPARE(fx.frame->deferredPageId(), 0);
        }
    }
};

// Creates the QApplication that the widgets, dialogs and timers need, and runs the single test
// slot.
QTEST_MAIN(TestPageDialogs)
#include "tst_pagedialogs.moc"
