/*
 * Exercises the device tree view of the main frame. A Fixture builds a full app over an ini file,
 * recording prompts, a fixed clock and a recording sound player, then feeds the view device-state
 * codes, search results and loop listings directly. Tests read back the tree items, the context
 * menus built for them, the page the frame shows, the stored work mode and the event tab of the
 * output window. The view reads its link state through two lambdas over the fixture's connected
 * and productId fields, so a test changes those fields in place and the next call sees the change.
 * Searches keep running after the call that starts them, so search tests poll with QTRY macros
 * until searchRunning turns false.
 */
#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/sim/SimDaliGateway.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageHost.h"
#include "gui/app/PageRegistry.h"
#include "gui/app/QtSoundPlayer.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"
#include "support/RecordingSoundPlayer.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A page that says a lot run is active.
class BusyPage final : public QWidget, public LotRunQuery {
public:
    using QWidget::QWidget;
    // Starts out true, so a page built by the factory reports a running lot from its creation
    // until a test clears busy.
    bool isLotRunActive() const override { return busy; }
    bool busy = true;
};
}  // namespace

// Each slot builds its own Fixture, so trees, frames and sounds never carry over between slots;
// only the ini file is shared, and init deletes it first.
class TestDeviceTree : public QObject {
    Q_OBJECT

    struct Fixture {
        // A non-null bus lets searches reach a simulated gateway; with the default null, a search
        // finds no gateway at any address, as searchWithoutGatewaysLogsTenLines shows.
        explicit Fixture(const QString& ini, DaliGatewayBus* dali = nullptr)
            : settings(ini), clock(QDateTime(QDate(2026, 3, 7), QTime(9, 0, 0, 5)))
        {
            // services holds pointers to settings, prompts, clock and sounds, which are declared
            // before app and so are destroyed after it; app must stay declared after them.
            FrameServices services{&settings, &prompts, &clock, &sounds};
            services.dali = dali;
            app = std::make_unique<CLumideskApp>(services);
            frame = app->initInstance(false);
            view = frame->deviceTree();
            // Both lambdas capture this, so the fixture must not be copied or moved once built, or
            // they would read the fields of the old object.
            view->setLinkState([this] { return connected; }, [this] { return productId; });
        }
        // The event tab is where searches, work mode switches and probe results write, each line
        // ending as the view formats it.
        QStringList events() const { return frame->outputWnd()->lines(COutputWnd::EventTab); }
        AppSettings settings;
        RecordingPrompts prompts;
        FixedClock clock;
        RecordingSoundPlayer sounds;
        std::unique_ptr<CLumideskApp> app;
        CMainFrame* frame = nullptr;
        CPhysicsDevView* view = nullptr;
        bool connected = true;
        // With this default, the 4-wire codes give "KvProg-4Wire(...)" labels;
        // labelsFollowProductAndWorkMode sets 0x0050 before a 3-wire attach to get the 3-wire
        // label.
        int productId = 0x004F;
    };

    // One directory for the whole test object; ini() always names the same file in it, which is
    // why init must remove it.
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(QStringLiteral("s.ini")); }

private Q_SLOTS:
    // Removing the file before every slot makes AppSettings start from its defaults, so a work
    // mode stored by one slot cannot change labels in the next.
    void init() { QFile::remove(ini()); }

    void attachCreatesOneBoldItemAndRemovalDeletesIt()
    {
        Fixture fx(ini());
        fx.view->onDeviceState(0x810100);
        // Sending the same attach code twice still leaves one programmer item, which the top-level
        // count of 3 below proves.
        fx.view->onDeviceState(0x810100);
        QTreeWidget* tree = fx.view->tree();
        QCOMPARE(tree->topLevelItemCount(), 3);  // DALI root + programmer + lot history
        QTreeWidgetItem* item = fx.view->programmerItem();
        QVERIFY(item);
        QCOMPARE(item->text(0), QStringLiteral("KvProg-4Wire(Design)"));
        QVERIFY(item->font(0).bold());
        QCOMPARE(CPhysicsDevView::itemData(item), 0x810100u);
        // The programmer item sits at index 1, between the DALI root and the lot history.
        QCOMPARE(tree->indexOfTopLevelItem(item), 1);

        // Invalid codes change nothing.
        fx.view->onDeviceState(0x830000);
        fx.view->onDeviceState(0x810001);
        // With a nonzero second argument, even 0x810000 is ignored here, though the same code
        // without it removes the item just below.
        fx.view->onDeviceState(0x810000, 1);
        QVERIFY(fx.view->programmerItem());

        fx.view->onDeviceState(0x810000);
        QVERIFY(!fx.view->programmerItem());
        // Removal takes the count from 3 back to 2.
        QCOMPARE(tree->topLevelItemCount(), 2);
    }

    void labelsFollowProductAndWorkMode()
    {
        Fixture fx(ini());
        // Work mode 1 is stored before the attach, so the label is chosen from the setting when
        // the item is created.
        fx.settings.setWorkMode4w(1);
        fx.view->onDeviceState(0x810100);
        QCOMPARE(fx.view->programmerItem()->text(0), QStringLiteral("KvProg-4Wire(Production)"));
        // A 3-wire removal deletes the item whatever its label.
        fx.view->onDeviceState(0x820000);
        QVERIFY(!fx.view->programmerItem());
        // The new product id takes effect at the next call because the fixture's lambda reads the
        // field live.
        fx.productId = 0x0050;
        fx.view->onDeviceState(0x820100);
        QCOMPARE(fx.view->programmerItem()->text(0), QStringLiteral("KvProg_3Wire"));
        // For the 3-wire item both work mode actions exist in the menu but are disabled.
        std::unique_ptr<QMenu> menu(fx.view->buildContextMenu(fx.view->programmerItem()));
        QVERIFY(menu);
        QVERIFY(!menu->findChild<QAction*>(QStringLiteral("actionDesignMode"))->isEnabled());
        QVERIFY(!menu->findChild<QAction*>(QStringLiteral("actionProductionMode"))->isEnabled());
    }

    void workModeSwitchPlaysShowsStoresRelabelsAndLogs()
    {
        Fixture fx(ini());
        fx.view->onDeviceState(0x810100);
        fx.view->tree()->setCurrentItem(fx.view->programmerItem());
        std::unique_ptr<QMenu> menu(fx.view->buildContextMenu(fx.view->programmerItem()));
        // The item is in design mode, so only the production action is enabled.
        QAction* production = menu->findChild<QAction*>(QStringLiteral("actionProductionMode"));
        QVERIFY(production->isEnabled());
        QVERIFY(!menu->findChild<QAction*>(QStringLiteral("actionDesignMode"))->isEnabled());
        // One trigger plays a single Switch sound, shows the production page, stores 1, relabels
        // the item and logs a line stamped with the fixed clock's time of day; each effect is
        // checked below.
        production->trigger();
        QCOMPARE(fx.sounds.played, std::vector<SoundKind>{SoundKind::Switch});
        QCOMPARE(fx.frame->currentPageId(), PageId::KvProg4wPm);
        QCOMPARE(fx.settings.workMode4w(), 1);
        QCOMPARE(fx.view->programmerItem()->text(0), QStringLiteral("KvProg-4Wire(Production)"));
        QCOMPARE(fx.events().last(), QStringLiteral("09:00:00:05 KvProg-4Wire switch to production Mode!"));

        // Calling switchWorkMode directly reaches the same effects without a menu; 0 returns to
        // design mode and its page.
        fx.view->switchWorkMode(0);
        QCOMPARE(fx.frame->currentPageId(), PageId::KvProg4Wire);
        QCOMPARE(fx.settings.workMode4w(), 0);
        QCOMPARE(fx.events().last(), QStringLiteral("09:00:00:05 KvProg-4Wire switch to design Mode!"));
    }

    void noMenuWhileTheShownPageRunsALot()
    {
        Fixture fx(ini());
        // RegisterPage changes the factory for KvProg4Wire in the page registry, not in the
        // fixture, so the page shown next is a BusyPage.
        RegisterPage(PageId::KvProg4Wire, QStringLiteral("KvProg_4Wire"),
                     [](AppContext&, QWidget* parent) -> QWidget* { return new BusyPage(parent); });
        fx.view->onDeviceState(0x810100);
        fx.frame->showPage(PageId::KvProg4Wire);
        // While the shown page reports a running lot, buildContextMenu returns null instead of a
        // menu.
        QVERIFY(!fx.view->buildContextMenu(fx.view->programmerItem()));
        // currentPage is the BusyPage the factory built, so the cast holds; clearing busy lets the
        // next call build a menu.
        static_cast<BusyPage*>(fx.frame->currentPage())->busy = false;
        std::unique_ptr<QMenu> menu(fx.view->buildContextMenu(fx.view->programmerItem()));
        QVERIFY(menu);
        // Replaces the BusyPage factory again, since the registry is not torn down with the
        // fixture.
        RegisterPage(PageId::KvProg4Wire, QStringLiteral("KvProg_4Wire"), {});
    }

    void searchWithoutGatewaysLogsTenLines()
    {
        Fixture fx(ini());
        // daliRoot(1) is the root that gateway items from search results are added under.
        QTreeWidgetItem* gatewayRoot = fx.view->daliRoot(1);
        fx.view->tree()->setCurrentItem(gatewayRoot);
        std::unique_ptr<QMenu> menu(fx.view->buildContextMenu(gatewayRoot));
        QAction* search = menu->findChild<QAction*>(QStringLiteral("actionDaliSearch"));
        QVERIFY(search->isEnabled());
        search->trigger();
        // The search goes on after trigger returns; the event count is polled as well rather than
        // read once.
        QTRY_VERIFY_WITH_TIMEOUT(!fx.view->searchRunning(), 10000);
        QTRY_COMPARE(fx.events().size(), 11);
        // The first event is the root's label followed by the search suffix and CRLF.
        QCOMPARE(fx.events().first(), gatewayRoot->text(0) + QStringLiteral("-搜索设备\r\n"));
        // The ten lines after it name addresses 0 to 9 in order, each reporting no device there.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(fx.events().at(i + 1), QStringLiteral("地址%1不存在设备\r\n").arg(i));
        // No gateway answered, so no child is added to the root.
        QCOMPARE(gatewayRoot->childCount(), 0);

        // With the link reported down, the search action is still in the menu but disabled.
        fx.connected = false;
        std::unique_ptr<QMenu> disabled(fx.view->buildContextMenu(gatewayRoot));
        QVERIFY(!disabled->findChild<QAction*>(QStringLiteral("actionDaliSearch"))->isEnabled());
    }

    void loopListingLabelsEntries()
    {
        Fixture fx(ini());
        uint16_t entries[64] = {};
        // Listing returns 0 while no gateway item with address 3 exists.
        QCOMPARE(fx.view->ListLoopDevices(3, 0, entries), 0);  // no gateway yet
        // A gateway as an answered probe adds it.
        fx.view->onSearchResult(3, 1);
        QCOMPARE(fx.events().last(), QStringLiteral("地址3, 类型:0x01\r\n"));
        QTreeWidgetItem* gw = fx.view->daliRoot(1)->child(0);
        QCOMPARE(gw->text(0), QStringLiteral("(地址3)"));
        QCOMPARE(gw->child(0)->text(0), QStringLiteral("回路一"));
        QCOMPARE(gw->child(1)->text(0), QStringLiteral("回路二"));
        // The second loop's data 0x060103 is what the selection later reports as parentData, with
        // gateway address 3 and channel index 1.
        QCOMPARE(CPhysicsDevView::itemData(gw->child(1)), 0x060103u);

        // An entry's index is the short address shown in its label: entries 5 to 8 give items
        // ending in (5) to (8), while 0x0600 at index 9 and all zero entries give no item.
        entries[5] = 0x0602;
        entries[6] = 0x0601;
        entries[7] = 0x0703;
        entries[8] = 0x2001;
        entries[9] = 0x0600;
        // Returns 1 now that the gateway item for address 3 exists.
        QCOMPARE(fx.view->ListLoopDevices(3, 1, entries), 1);
        QTreeWidgetItem* loop = gw->child(1);
        QStringList labels;
        for (int i = 0; i < loop->childCount(); ++i)
            labels << loop->child(i)->text(0);
        // Each label comes from the entry value: 0x0602 gives the conflict label, 0x0601 DT6,
        // 0x0703 DT7 and 0x2001 the unsupported label.
        QCOMPARE(labels, (QStringList{"地址冲突(5)", "DT6(6)", "DT7(7)", "不支持(8)"}));
        // The DT6 item at address 6 carries 0x0C0106, from which the selection reads short address
        // 6 below.
        QCOMPARE(CPhysicsDevView::itemData(loop->child(1)), 0x0C0106u);
        // A second listing replaces the first.
        entries[5] = 0;
        QCOMPARE(fx.view->ListLoopDevices(3, 1, entries), 1);
        // Four items become three after entry 5 is cleared, so the listing rebuilt the loop's
        // children instead of adding to them.
        QCOMPARE(loop->childCount(), 3);

        // Double-click on a device records it for the DALI page and shows the page.
        fx.view->activateItem(loop->child(0));
        QCOMPARE(fx.frame->currentPageId(), PageId::DaliDT6);
        QCOMPARE(fx.frame->context().daliSelection.itemData, 0x0C0106u);
        // The page also learns its loop: gateway address and channel index.
        const auto& selection = fx.frame->context().daliSelection;
        QCOMPARE(selection.parentData, 0x060103u);
        QCOMPARE(selection.gatewayAddress(), 3);
        QCOMPARE(selection.channelIndex(), 1);
        QCOMPARE(selection.shortAddress(), 6);
        QCOMPARE(selection.label, QStringLiteral("DT6(6)"));
        // Activating the gateway shows the gateway page and leaves gateway address 3 in the
        // selection.
        fx.view->activateItem(gw);
        QCOMPARE(fx.frame->currentPageId(), PageId::DaliGateway);
        QCOMPARE(selection.gatewayAddress(), 3);
        // A DALI root shows the design page, with or without a programmer.
        for (int i = 0; i < 4; ++i) {
            // The loop covers all four pairs of link state and product id; activating gw first
            // moves the frame off the design page, so each check shows the root activation chose
            // that page itself.
            fx.connected = i % 2 == 0;
            fx.productId = i < 2 ? 0x004F : 0x0050;
            fx.view->activateItem(gw);
            fx.view->activateItem(fx.view->daliRoot(i));
            QCOMPARE(fx.frame->currentPageId(), PageId::KvProg4Wire);
        }
    }

    void searchFindsTheSimulatedGateways()
    {
        // The simulated bus answers for gateways 0 and 9; only gateway 9 also gets sample devices.
        SimDaliGateway dali;
        dali.addGateway(0);
        dali.addGateway(9);
        dali.addSampleDevices(9);
        Fixture fx(ini(), &dali);
        QTreeWidgetItem* top = fx.view->daliRoot(0);
        fx.view->tree()->setCurrentItem(top);
        // The search starts from the top root as current item, yet its gateway items go under
        // daliRoot(1).
        fx.view->startDaliSearch();
        QVERIFY(fx.view->searchRunning());
        // The second call is ignored: ProbeGateway is called 10 times, once per address 0 to 9,
        // not 20.
        fx.view->startDaliSearch();  // a second search cannot start while one runs
        QTRY_VERIFY_WITH_TIMEOUT(!fx.view->searchRunning(), 10000);
        QTRY_COMPARE(fx.events().size(), 11);
        // Event 0 is the search header, so address 0 is event 1 and address 9 is event 10.
        QCOMPARE(fx.events().at(1), QStringLiteral("地址0, 类型:0x01\r\n"));
        QCOMPARE(fx.events().at(2), QStringLiteral("地址1不存在设备\r\n"));
        QCOMPARE(fx.events().at(10), QStringLiteral("地址9, 类型:0x01\r\n"));
        QCOMPARE(dali.callCount("ProbeGateway"), 10);
        QTreeWidgetItem* root = fx.view->daliRoot(1);
        // Two gateways answered, so two items; gateway 9 comes second.
        QCOMPARE(root->childCount(), 2);
        QCOMPARE(root->child(1)->text(0), QStringLiteral("(地址9)"));

        // The tree lists a loop from the gateway's table; a new search replaces the items,
        // and a menu built before still finds its gateway by address.
        std::array<uint8_t, 128> table{};
        // Reads 64 entries of two bytes for loop 1 of gateway 9 into the 128-byte table.
        QCOMPARE(dali.ReadDeviceTable(9, 1, 0, 64, table), 1);
        std::array<uint16_t, 64> entries{};
        for (size_t i = 0; i < 64; ++i)
            entries[i] = static_cast<uint16_t>(table[2 * i] | (table[2 * i + 1] << 8));
        QCOMPARE(fx.view->ListLoopDevices(9, 1, entries), 1);
        QCOMPARE(fx.view->gatewayItem(9)->child(1)->child(0)->text(0), QStringLiteral("DT8_CT(7)"));
        QCOMPARE(fx.view->gatewayItem(9)->child(1)->child(1)->text(0), QStringLiteral("DT8_RGBWAF(8)"));
        fx.view->tree()->setCurrentItem(fx.view->gatewayItem(9)->child(1)->child(0));
        // The menu is built for gateway 9 before the second search replaces that item.
        std::unique_ptr<QMenu> menu(fx.view->buildContextMenu(fx.view->gatewayItem(9)));
        fx.view->tree()->setCurrentItem(top);
        fx.view->startDaliSearch();
        QTRY_VERIFY_WITH_TIMEOUT(!fx.view->searchRunning(), 10000);
        QTRY_COMPARE(root->childCount(), 2);
        // The new search replaced the gateway items, so gateway 9's loop has no children again.
        QCOMPARE(fx.view->gatewayItem(9)->child(1)->childCount(), 0);
        // Triggered after the replacement, the old menu's action still selects gateway 9, so it
        // finds the gateway by its address rather than through the old item.
        menu->findChild<QAction*>(QStringLiteral("actionOpenGatewayInterface"))->trigger();
        QCOMPARE(fx.frame->currentPageId(), PageId::DaliGateway);
        QCOMPARE(fx.frame->context().daliSelection.gatewayAddress(), 9);
    }

    void editedLabelGetsAddressBack()
    {
        Fixture fx(ini());
        fx.view->onSearchResult(4, 1);
        QTreeWidgetItem* gw = fx.view->daliRoot(1)->child(0);
        // The typed text gets the address suffix back: "Hall" becomes "Hall(地址4)".
        fx.view->applyEditedLabel(gw, QStringLiteral("Hall"));
        QCOMPARE(gw->text(0), QStringLiteral("Hall(地址4)"));
        fx.view->applyEditedLabel(gw, QString());  // empty text keeps the label
        QCOMPARE(gw->text(0), QStringLiteral("Hall(地址4)"));
    }

    // The label editor changes the label on Enter only; leaving it any other
    // way (another item chosen, focus elsewhere, Escape) keeps the label.
    void labelEditIsTakenOnEnterOnly()
    {
        Fixture fx(ini());
        fx.frame->show();
        // The frame must be shown and exposed so the tree opens a real line editor that can take
        // focus and keys.
        QVERIFY(QTest::qWaitForWindowExposed(fx.frame));
        fx.frame->activateWindow();
        fx.view->onSearchResult(4, 1);
        fx.view->onSearchResult(5, 1);
        QTreeWidget* tree = fx.view->tree();
        QTreeWidgetItem* gw = fx.view->daliRoot(1)->child(0);
        QTreeWidgetItem* other = fx.view->daliRoot(1)->child(1);
        const QString before = gw->text(0);
        // Returns null when no line edit appears in the viewport, so QVERIFY2 fails with the
        // case's name.
        auto startEditing = [&](const QString& text) -> QLineEdit* {
            tree->setCurrentItem(gw);
            tree->setFocus();
            tree->editItem(gw);
            auto* edit = tree->viewport()->findChild<QLineEdit*>();
            if (!edit)
                return nullptr;
            edit->setFocus();
            edit->setText(text);
            return edit;
        };
        const struct {
            const char* what;
            std::function<void(QLineEdit*)> leave;
        } ways[] = {
            {"other item", [&](QLineEdit*) { tree->setCurrentItem(other); }},
            {"focus elsewhere", [&](QLineEdit*) { fx.frame->outputWnd()->setFocus(); }},
            {"escape", [&](QLineEdit* edit) { QTest::keyClick(edit, Qt::Key_Escape); }},
        };
        for (const auto& way : ways) {
            QLineEdit* edit = startEditing(QStringLiteral("Hall"));
            QVERIFY2(edit, way.what);
            // The QPointer turns null when the editor is deleted, which is how the closed editor
            // is detected.
            const QPointer<QLineEdit> editor(edit);
            way.leave(edit);
            QTRY_VERIFY2(!editor, way.what);  // the editor is closed
            QTest::qWait(20);                 // a commit is a queued call
            QVERIFY2(gw->text(0) == before, way.what);
        }
        QLineEdit* edit = startEditing(QStringLiteral("Hall"));
        QVERIFY(edit);
        // Return is the only way out that commits, and it gives the same suffixed label as
        // applyEditedLabel.
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_COMPARE(gw->text(0), QStringLiteral("Hall(地址4)"));
    }

    void propertiesFirstLine()
    {
        Fixture fx(ini());
        // The action is found on the frame by object name; only the first line of the resulting
        // message is checked.
        fx.frame->findChild<QAction*>(QStringLiteral("actionTreeProperties"))->trigger();
        QVERIFY(fx.prompts.lastMessage().startsWith(QStringLiteral(" Velantis Tool.\n")));
    }
};

QTEST_MAIN(TestDeviceTree)
#include "tst_devicetree.moc"
