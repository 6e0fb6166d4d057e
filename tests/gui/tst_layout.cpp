#include "core/data/ModuleDirectory.h"
#include "core/link/CHidLink.h"
#include "core/sim/SimBackend.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageRegistry.h"
#include "gui/controls/CutTexts.h"
#include "gui/sim/SimulatorDock.h"
#include "support/TestSupport.h"
#include "support/gui/SessionFixture.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

QString Describe(const QWidget* w)
{
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    return QStringLiteral("%1(%2%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text));
}

// The visible child widgets of `parent` that a person sees as widgets of
// their own: the parts of a combo box, spin box, tab bar or chart are not
// looked into; a scroll area gives its content, a tab widget its current page.
QList<QWidget*> ShownParts(QWidget* parent)
{
    if (auto* scroll = qobject_cast<QScrollArea*>(parent))
        return scroll->widget() && scroll->widget()->isVisible() ? QList<QWidget*>{scroll->widget()}
                                                                 : QList<QWidget*>{};
    if (auto* tabs = qobject_cast<QTabWidget*>(parent))
        return tabs->currentWidget() ? QList<QWidget*>{tabs->currentWidget()} : QList<QWidget*>{};
    if (qobject_cast<QAbstractScrollArea*>(parent) || qobject_cast<QComboBox*>(parent)
        || qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QTabBar*>(parent))
        return {};
    QList<QWidget*> out;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow() && w->isVisible() && !w->geometry().isEmpty())
            out << w;
    }
    return out;
}

void Walk(QWidget* parent, const std::function<void(QWidget* parent, const QList<QWidget*>& parts)>& visit)
{
    const QList<QWidget*> parts = ShownParts(parent);
    visit(parent, parts);
    for (QWidget* w : parts)
        Walk(w, visit);
}

// Sibling widgets that overlap, and widgets that stick out of their parent
// (what a layout does when it is squeezed below its minimum).
QStringList LayoutFaults(QWidget* root)
{
    QStringList faults;
    Walk(root, [&](QWidget* parent, const QList<QWidget*>& parts) {
        if (qobject_cast<QScrollArea*>(parent) || qobject_cast<QTabWidget*>(parent))
            return;  // the content has its own coordinates
        for (int i = 0; i < parts.size(); ++i) {
            if (!parent->rect().contains(parts[i]->geometry()))
                faults << QStringLiteral("%1 sticks out of %2").arg(Describe(parts[i]), Describe(parent));
            for (int j = i + 1; j < parts.size(); ++j) {
                if (parts[i]->geometry().intersects(parts[j]->geometry()))
                    faults << QStringLiteral("%1 overlaps %2").arg(Describe(parts[i]), Describe(parts[j]));
            }
        }
    });
    return faults;
}

// The buttons that cannot be brought whole into view by scrolling.
QStringList UnreachableButtons(QWidget* root)
{
    QList<QAbstractButton*> buttons;
    Walk(root, [&](QWidget*, const QList<QWidget*>& parts) {
        for (QWidget* w : parts)
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                buttons << b;
    });
    QStringList out;
    for (QAbstractButton* b : std::as_const(buttons)) {
        // Inner scroll areas first, then the ones around them.
        for (QWidget* p = b->parentWidget(); p; p = p->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(p))
                scroll->ensureWidgetVisible(b, 0, 0);
        QCoreApplication::processEvents();
        if (b->visibleRegion().boundingRect() != b->rect())
            out << Describe(b);
    }
    return out;
}

}  // namespace

class TestLayout : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;

    enum class Desk { FourWireDesign, FourWireProduction, ThreeWire };

    struct Window {
        Window(const QString& root, Desk desk)
            : fx(root, [desk](SessionFixture& f) {
                  f.dali.addGateway(1);
                  f.dali.addSampleDevices(1);
                  f.settings.setWorkMode4w(desk == Desk::FourWireProduction ? 1 : 0);
                  f.sim.attach(desk == Desk::ThreeWire ? SimProgrammerKind::ThreeWire : SimProgrammerKind::FourWire,
                               desk == Desk::ThreeWire ? std::optional<uint16_t>(6) : std::nullopt);
              })
        {
            dock = SimulatorDock::addTo(fx.frame, &fx.sim, &fx.dali);
            fx.frame->show();
            fx.frame->resize(1280, 720);
        }
        SessionFixture fx;
        SimulatorDock* dock = nullptr;
    };

    // Opens a DALI page as a double click in the tree does.
    static void showDaliPage(CMainFrame* frame, int pageId, int kind, int shortAddress)
    {
        AppContext& context = frame->context();
        context.daliSelection.itemData = static_cast<uint32_t>((kind << 16) | shortAddress);
        context.daliSelection.parentData = static_cast<uint32_t>((5 << 16) | 1);
        frame->showPage(pageId);
    }

private Q_SLOTS:
    void init()
    {
        m_root = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
                                + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(FreshDataRoot(m_root));
    }
    void cleanup() { SetModuleDirectory(QString()); }

    // At 1280x720, with the Simulator dock, every page is whole or scrolls: no
    // widget overlaps another or sticks out of its group, every button can be
    // scrolled into view, and the panes and the status bar stay on the window.
    void everyPageFitsASmallScreen_data()
    {
        QTest::addColumn<int>("desk");
        QTest::addColumn<int>("pageId");
        QTest::addColumn<int>("daliKind");
        QTest::addColumn<int>("shortAddress");
        QTest::newRow("design") << int(Desk::FourWireDesign) << PageId::KvProg4Wire << 0 << 0;
        QTest::newRow("production") << int(Desk::FourWireProduction) << PageId::KvProg4wPm << 0 << 0;
        QTest::newRow("3-wire") << int(Desk::ThreeWire) << PageId::KvProg3Wire << 0 << 0;
        QTest::newRow("gateway") << int(Desk::FourWireDesign) << PageId::DaliGateway << 10 << 1;
        QTest::newRow("DT6") << int(Desk::FourWireDesign) << PageId::DaliDT6 << 12 << 0;
        QTest::newRow("DT7") << int(Desk::FourWireDesign) << PageId::DaliDT7 << 13 << 1;
        QTest::newRow("DT8 CT") << int(Desk::FourWireDesign) << PageId::DaliDT8CT << 14 << 2;
        QTest::newRow("DT8 RGBWAF") << int(Desk::FourWireDesign) << PageId::DaliDT8RGBWAF << 16 << 3;
        QTest::newRow("lot history") << int(Desk::FourWireDesign) << PageId::LotHistory << 0 << 0;
    }
    void everyPageFitsASmallScreen()
    {
        QFETCH(int, desk);
        QFETCH(int, pageId);
        QFETCH(int, daliKind);
        QFETCH(int, shortAddress);
        Window w(m_root, static_cast<Desk>(desk));
        CMainFrame* frame = w.fx.frame;
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QTRY_VERIFY_WITH_TIMEOUT(frame->currentPageId()
                                     == (desk == int(Desk::FourWireProduction) ? PageId::KvProg4wPm
                                         : desk == int(Desk::ThreeWire)        ? PageId::KvProg3Wire
                                                                               : PageId::KvProg4Wire),
                                 20000);
        if (daliKind != 0)
            showDaliPage(frame, pageId, daliKind, shortAddress);
        else if (frame->currentPageId() != pageId)
            frame->showPage(pageId);
        QCOMPARE(frame->currentPageId(), pageId);
        QTest::qWait(50);

        QVERIFY2(frame->minimumSizeHint().width() <= 1280 && frame->minimumSizeHint().height() <= 720,
                 qPrintable(QStringLiteral("minimum %1x%2")
                                .arg(frame->minimumSizeHint().width())
                                .arg(frame->minimumSizeHint().height())));
        QCOMPARE(frame->size(), QSize(1280, 720));
        for (QWidget* part : {static_cast<QWidget*>(frame->statusBar()), static_cast<QWidget*>(frame->outputDock()),
                              static_cast<QWidget*>(frame->deviceDock())}) {
            QVERIFY2(part->isVisible() && frame->rect().contains(part->geometry()), qPrintable(Describe(part)));
        }

        QWidget* page = frame->currentPage();
        // Each tab of a page with tabs in turn.
        QList<QTabWidget*> tabs = page->findChildren<QTabWidget*>();
        const int tabCount = tabs.isEmpty() ? 1 : tabs.first()->count();
        for (int tab = 0; tab < tabCount; ++tab) {
            if (!tabs.isEmpty())
                tabs.first()->setCurrentIndex(tab);
            QTest::qWait(20);
            const QString where = tabs.isEmpty() ? QStringLiteral("page") : tabs.first()->tabText(tab);
            // Pages that fill in what a device holds lay out again as the texts come in: the layout settles.
            QStringList faults;
            QTRY_VERIFY2_WITH_TIMEOUT((faults = LayoutFaults(page)).isEmpty(),
                                      qPrintable(where + QStringLiteral(": ") + faults.join(QStringLiteral("; "))),
                                      3000);
            const QStringList unreachable = UnreachableButtons(page);
            QVERIFY2(unreachable.isEmpty(),
                     qPrintable(where + QStringLiteral(": ") + unreachable.join(QStringLiteral("; "))));
        }
        // The dock's own widgets as well, once it is in front.
        w.dock->raise();
        QTest::qWait(20);
        const QStringList dockFaults = LayoutFaults(w.dock->widget());
        QVERIFY2(dockFaults.isEmpty(), qPrintable(dockFaults.join(QStringLiteral("; "))));
        const QStringList dockButtons = UnreachableButtons(w.dock->widget());
        QVERIFY2(dockButtons.isEmpty(), qPrintable(dockButtons.join(QStringLiteral("; "))));
    }
    // Tab from the device tree goes into the page, through its fields, then its buttons,
    // then on to the panes below and back to the tree, passing by read-only fields and
    // the Simulator dock hidden behind the tree's tab.
    void tabGoesFromFieldsToButtons_data()
    {
        QTest::addColumn<int>("desk");
        QTest::addColumn<QStringList>("inOrder");  // Tab stops that come in this order
        QTest::addColumn<int>("within");           // the last of them this many presses from the tree at most
        QTest::addColumn<int>("pageId");           // a page shown first (0: the desk's own page)
        QTest::newRow("design") << int(Desk::FourWireDesign)
                                << QStringList{"modelSelectComboBox",    "currentLineEdit",
                                               "profileComboBox",        "startLotPushButton",
                                               "importConfigPushButton", "addToDatabasePushButton",
                                               "firmwareFileLineEdit"}
                                << 12 << 0;
        QTest::newRow("3-wire") << int(Desk::ThreeWire)
                                << QStringList{"modelSelectComboBox", "importPushButton", "startLotPushButton"} << 16
                                << 0;
        QTest::newRow("production") << int(Desk::FourWireProduction)
                                    << QStringList{"modelSelectComboBox", "configTableWidget", "selectFolderPushButton"}
                                    << 10 << 0;
        QTest::newRow("lot history") << int(Desk::FourWireDesign)
                                     << QStringList{"fromDateEdit",           "toDateEdit",
                                                    "stationComboBox",        "modelComboBox",
                                                    "lotTextLineEdit",        "lotTableView",
                                                    "applyFilterPushButton",  "saveChartPushButton",
                                                    "exportTablePushButton",  "exportLotPushButton",
                                                    "importRecordsPushButton"}
                                     << 20 << int(PageId::LotHistory);
    }
    void tabGoesFromFieldsToButtons()
    {
        QFETCH(int, desk);
        QFETCH(QStringList, inOrder);
        QFETCH(int, within);
        QFETCH(int, pageId);
        Window w(m_root, static_cast<Desk>(desk));
        CMainFrame* frame = w.fx.frame;
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QTRY_VERIFY_WITH_TIMEOUT(frame->currentPage() && frame->currentPageId() != 0, 20000);
        if (pageId != 0) {
            frame->showPage(pageId);
            QTRY_COMPARE(frame->currentPageId(), pageId);
        }
        QTest::qWait(200);
        auto* uid = w.dock->findChild<QLineEdit*>(QStringLiteral("simUidEdit"));
        const QString uidText = uid->text();

        QWidget* tree = frame->deviceTree()->tree();
        tree->setFocus();
        QStringList stops;   // object names, one round
        QList<bool> onPage;  // whether each stop is one of the page's
        QWidget* firstStop = nullptr;
        for (int press = 0; press < 200; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            QVERIFY(f);
            if (f == tree)
                break;
            QVERIFY2(!w.dock->isAncestorOf(f), qPrintable(Describe(f)));
            if (auto* edit = qobject_cast<QLineEdit*>(f))
                QVERIFY2(!edit->isReadOnly(), qPrintable(Describe(f)));
            stops << (f->objectName().isEmpty() ? Describe(f) : f->objectName());
            onPage << frame->currentPage()->isAncestorOf(f);
            if (firstStop == nullptr)
                firstStop = f;
        }
        // One round: Tab comes back to the tree.
        QVERIFY2(QApplication::focusWidget() == tree, qPrintable(stops.join(QStringLiteral(", "))));
        // Keys typed where Tab ended go to the page, never into the dock.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QCOMPARE(uid->text(), uidText);

        int last = -1;
        for (const QString& name : inOrder) {
            const int at = stops.indexOf(name);
            QVERIFY2(at > last, qPrintable(name + QStringLiteral(" in ") + stops.join(QStringLiteral(", "))));
            last = at;
        }
        QVERIFY2(last < within, qPrintable(stops.join(QStringLiteral(", "))));
        // From the tree straight into the page, and through the whole page before the panes below it.
        const qsizetype pageEnd = onPage.indexOf(false);
        QVERIFY2(pageEnd > 0 && !onPage.mid(pageEnd).contains(true), qPrintable(stops.join(QStringLiteral(", "))));
        // Shift+Tab from the page's first stop goes back to the tree.
        firstStop->setFocus();
        QTest::keyClick(firstStop, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), tree);
    }

    // A read-only field or a drop-down list too narrow for its text shows it cut
    // with an ellipsis and holds the whole text in its tool tip; a text that fits has none.
    void cutTextsHaveAnEllipsisAndAToolTip()
    {
        Window w(m_root, Desk::FourWireDesign);
        CMainFrame* frame = w.fx.frame;
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QTRY_VERIFY_WITH_TIMEOUT(frame->currentPageId() == PageId::KvProg4Wire, 20000);
        QWidget* page = frame->currentPage();
        auto* field = page->findChild<QLineEdit*>(QStringLiteral("modelNameLineEdit"));
        auto* models = page->findChild<QComboBox*>(QStringLiteral("modelSelectComboBox"));
        QVERIFY(field && field->isReadOnly() && models);
        const QString longText = QStringLiteral("KV-040W-4W Extra Long Model Name For The Export Market, Rev B");

        field->setText(longText);
        QVERIFY(IsTextCut(field));
        QCOMPARE(field->toolTip(), longText);
        QVERIFY(!field->grab().isNull());  // painted by the elided path
        field->setText(QStringLiteral("KV-040W-4W"));
        QVERIFY(!IsTextCut(field));
        QCOMPARE(field->toolTip(), QString());

        models->addItem(longText);
        models->setCurrentIndex(models->count() - 1);
        QVERIFY(IsTextCut(models));
        QCOMPARE(models->toolTip(), longText);
        models->setCurrentIndex(0);
        QCOMPARE(models->toolTip(), QString());

        // An editable field shows its text as typed, without a tip.
        auto* current = page->findChild<QLineEdit*>(QStringLiteral("currentLineEdit"));
        QVERIFY(current && !current->isReadOnly());
        current->setText(longText);
        QCOMPARE(current->toolTip(), QString());
    }

    // The main buttons answer Alt+letter; their captions keep their words.
    void mainButtonsHaveMnemonics()
    {
        Window w(m_root, Desk::FourWireDesign);
        CMainFrame* frame = w.fx.frame;
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QTRY_VERIFY_WITH_TIMEOUT(frame->currentPageId() == PageId::KvProg4Wire, 20000);
        QWidget* page = frame->currentPage();
        const struct {
            const char* name;
            const char* text;
        } buttons[] = {
            {"startLotPushButton", "&Start Lot Programming"},       {"stopLotPushButton", "S&top Lot Programming"},
            {"importConfigPushButton", "&Import Config File"},      {"exportConfigPushButton", "E&xport Config File"},
            {"addToDatabasePushButton", "&Add config to database"}, {"startLotUpdatePushButton", "Start lot &update"},
            {"stopLotUpdatePushButton", "St&op lot update"},
        };
        for (const auto& b : buttons) {
            auto* button = page->findChild<QPushButton*>(QString::fromLatin1(b.name));
            QVERIFY2(button, b.name);
            QCOMPARE(button->text(), QString::fromUtf8(b.text));
        }
        // Alt+S starts the lot run.
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        auto* query = dynamic_cast<LotRunQuery*>(page);
        QVERIFY(query && !query->isLotRunActive());
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QPushButton*>(QStringLiteral("startLotPushButton"))->isEnabled(),
                                 20000);
        frame->deviceTree()->setFocus();
        // Through the window, as the window system delivers a key.
        QTest::keyClick(frame->windowHandle(), Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(query->isLotRunActive());
    }
    // The lot history page's buttons as well, each letter once on the page.
    void historyButtonsHaveMnemonics()
    {
        Window w(m_root, Desk::FourWireDesign);
        CMainFrame* frame = w.fx.frame;
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QTRY_VERIFY_WITH_TIMEOUT(frame->currentPageId() == PageId::KvProg4Wire, 20000);
        frame->showPage(PageId::LotHistory);
        QTRY_COMPARE(frame->currentPageId(), int(PageId::LotHistory));
        const struct {
            const char* name;
            const char* text;
        } historyButtons[] = {
            {"applyFilterPushButton", "&Show"},
            {"saveChartPushButton", "Save &chart..."},
            {"exportTablePushButton", "Export &table..."},
            {"exportLotPushButton", "Export &lot..."},
            {"importRecordsPushButton", "&Import records..."},
            {"findUidPushButton", "Fi&nd"},
            {"programReplacementPushButton", "&Program a replacement like this driver"},
        };
        for (const auto& b : historyButtons) {
            auto* button = frame->currentPage()->findChild<QPushButton*>(QString::fromLatin1(b.name));
            QVERIFY2(button, b.name);
            QCOMPARE(button->text(), QString::fromUtf8(b.text));
        }
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
