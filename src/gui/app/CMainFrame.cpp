#include "gui/app/CMainFrame.h"

#include "core/app/AppSettings.h"
#include "core/app/Prompts.h"
#include "core/dali/DaliSession.h"
#include "core/data/ModuleDirectory.h"
#include "core/link/CHidLink.h"
#include "core/session/DriverSession.h"
#include "core/session/LotRunner.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/CLumideskView.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/DALIGW_IAP.h"
#include "gui/app/Looks.h"
#include "gui/app/PageKeys.h"
#include "gui/app/PageRegistry.h"
#include "gui/app/Pages.h"
#include "gui/app/WindowLotHistory.h"
#include "gui/controls/CutTexts.h"
#include "gui/dali/DALIGW_ParameterQueryAndModify.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <optional>

QString DataFolderText()
{
    QString folder = ModuleDirectory();
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return QStringLiteral("Data folder: ") + QDir::toNativeSeparators(folder);
}

CMainFrame::CMainFrame(CLumideskApp* app, const FrameServices& services, QWidget* parent)
    : QMainWindow(parent), m_app(app), m_services(services)
{
    RegisterPages();
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QString::fromLatin1(kTitle));
    // Room for the pages and both panes.
    resize(1400, 860);

    const int look = services.settings->applicationLook();

    m_context.settings = services.settings;
    m_context.prompts = services.prompts;
    m_context.clock = services.clock;
    m_context.sounds = services.sounds;
    m_context.host = this;
    // The devices are the application's: they outlive the window and everything in it.
    m_context.daliSession = app->daliSession();
    m_context.dali = m_context.daliSession->bus();

    setCentralWidget(new CLumideskView(this));
    createPanes();
    m_context.eventLog = m_output;
    m_context.daliTree = m_tree;
    m_lotHistory = std::make_unique<WindowLotHistory>(services.settings, m_output, services.clock);
    m_context.lotHistory = m_lotHistory.get();
    createActions();
    createMenus();
    createToolBar();
    createStatusBar();
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    m_defaultState = saveState();
    onApplicationLook(look);

    // The USB link: opened by the one-shot attach timer, which device notifications restart.
    m_attachTimer = new QTimer(this);
    m_attachTimer->setObjectName(QStringLiteral("attachTimer"));
    m_attachTimer->setSingleShot(true);
    m_attachTimer->setInterval(100);
    connect(m_attachTimer, &QTimer::timeout, this, &CMainFrame::onAttachTimer);
    m_deferredPageTimer = new QTimer(this);
    m_deferredPageTimer->setObjectName(QStringLiteral("deferredPageTimer"));
    m_deferredPageTimer->setSingleShot(true);
    m_deferredPageTimer->setInterval(100);
    connect(m_deferredPageTimer, &QTimer::timeout, this, [this] {
        if (m_closeDeferred)
            close();
        else if (m_deferredPageId != 0)
            showPage(m_deferredPageId);
    });
    m_link = app->link();
    if (m_link) {
        // The link reports to this window's panes while it lives (the application detaches them before it goes).
        QPointer<COutputWnd> output = m_output;
        m_link->SetEventLog(m_output);
        m_link->SetLogNotify([output](int) {
            if (output)
                QMetaObject::invokeMethod(output, &COutputWnd::drainRecords, Qt::QueuedConnection);
        });
        m_context.link = m_link;
        m_output->setRecordSource([link = m_link](ReportRecord& r) { return link->PopLogRecord(r); });
        m_tree->setLinkState([link = m_link] { return link->IsConnected(); },
                             [link = m_link] { return link->ProductId(); });
        m_attachTimer->start();
        // The notification source outlives the frame: a notification after the frame has gone finds no frame.
        if (services.hotplug)
            m_link->RegisterArrivalNotification(services.hotplug, [frame = QPointer<CMainFrame>(this)](HotplugEvent e) {
                if (frame)
                    frame->onDeviceChange(e == HotplugEvent::Arrival);
            });
    }
}

// Pages, panes and dialogs go with the window; the devices they use are the application's and outlive them.
CMainFrame::~CMainFrame() = default;

void CMainFrame::onDeviceChange(bool arrival)
{
    if (!m_link)
        return;
    const bool connected = m_link->IsConnected();
    if ((connected && !arrival) || (!connected && arrival))
        m_attachTimer->start();
}

void CMainFrame::onAttachTimer()
{
    m_attachTimer->stop();
    if (!m_link)
        return;
    const bool wasConnected = m_link->IsConnected();
    if (wasConnected)
        m_link->CheckPresence();
    else
        m_link->Open();
    const bool connected = m_link->IsConnected();
    if (connected == wasConnected)
        return;
    const int pid = m_link->ProductId();
    if (!connected) {
        // The page stays as it is.
        if (pid == kProductKvProg4Wire) {
            m_output->logEvent(QStringLiteral("KvProg-4Wire Disconnect!"));
            m_tree->showDeviceState({DeviceState::Programmer::FourWire, false});
        } else if (pid == kProductKvProg3Wire) {
            m_output->logEvent(QStringLiteral("USB KvProg-3Wire Disconnect!"));
            m_tree->showDeviceState({DeviceState::Programmer::ThreeWire, false});
        } else {
            m_tree->showDeviceState({DeviceState::Programmer::None, false});
        }
        // A programmer plugged back before this check (a quick replug) gave its
        // arrival while the old one still counted as connected: look again.
        m_attachTimer->start();
    } else if (pid == kProductKvProg4Wire) {
        m_tree->showDeviceState({DeviceState::Programmer::FourWire, true});
        if (m_services.settings->workMode4w() == 1) {
            showPage(PageId::KvProg4wPm);
            m_output->logEvent(QStringLiteral("KvProg-4Wire(Production Mode) Connect!"));
        } else {
            showPage(PageId::KvProg4Wire);
            m_output->logEvent(QStringLiteral("KvProg-4Wire(Design Mode) Connect!"));
        }
    } else if (pid == kProductKvProg3Wire) {
        m_tree->showDeviceState({DeviceState::Programmer::ThreeWire, true});
        showPage(PageId::KvProg3Wire);
        m_output->logEvent(QStringLiteral("KvProg-3Wire Connect!"));
    }
    update();
}

void CMainFrame::createPanes()
{
    m_tree = new CPhysicsDevView(m_context, this);
    m_treeDock = new QDockWidget(QStringLiteral("Physical Device"), this);
    m_treeDock->setObjectName(QStringLiteral("PhysicalDeviceDock"));
    m_treeDock->setWidget(m_tree);
    addDockWidget(Qt::LeftDockWidgetArea, m_treeDock);

    m_output = new COutputWnd(m_services.clock, m_services.prompts, this);
    if (m_services.settings)
        m_output->setMaxLines(m_services.settings->logMaxLines());
    connect(m_tree, &CPhysicsDevView::firmwareUpdateRequested, this, [this](uint32_t) { openFirmwareUpdate(); });
    connect(m_tree, &CPhysicsDevView::gatewayParametersRequested, this, [this](uint32_t itemData) {
        DALIGW_ParameterQueryAndModify dialog(m_context, itemData, this);
        dialog.exec();
    });

    m_outputDock = new QDockWidget(QStringLiteral("Message"), this);
    m_outputDock->setObjectName(QStringLiteral("MessageDock"));
    m_outputDock->setWidget(m_output);
    addDockWidget(Qt::BottomDockWidgetArea, m_outputDock);

    resizeDocks({m_treeDock}, {220}, Qt::Horizontal);
    resizeDocks({m_outputDock}, {180}, Qt::Vertical);
}

namespace {
QAction* makeAction(QObject* parent, const QString& name, const QString& text, int id)
{
    auto* a = new QAction(text, parent);
    a->setObjectName(name);
    a->setData(id);
    return a;
}
}  // namespace

QAction* CMainFrame::action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void CMainFrame::createActions()
{
    QStyle* s = style();
    auto* newAct = makeAction(this, QStringLiteral("actionNew"), QStringLiteral("&New"), 57600);
    newAct->setShortcut(QKeySequence::New);
    newAct->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    connect(newAct, &QAction::triggered, m_app, [this] { m_app->onFileNew(); });

    auto* openAct = makeAction(this, QStringLiteral("actionOpen"), QStringLiteral("&Open"), 57601);
    openAct->setShortcut(QKeySequence::Open);
    openAct->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
    connect(openAct, &QAction::triggered, m_app, [this] { m_app->onFileOpen(); });

    auto* saveAct = makeAction(this, QStringLiteral("actionSave"), QStringLiteral("&Save"), 57603);
    saveAct->setShortcut(QKeySequence::Save);
    saveAct->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    connect(saveAct, &QAction::triggered, m_app, [this] { m_app->onFileSaveAs(); });

    auto* saveAsAct = makeAction(this, QStringLiteral("actionSaveAs"), QStringLiteral("Save &As"), 32795);
    connect(saveAsAct, &QAction::triggered, m_app, [this] { m_app->onFileSaveAs(); });

    auto* exitAct = makeAction(this, QStringLiteral("actionExit"), QStringLiteral("E&xit"), 57665);
    connect(exitAct, &QAction::triggered, this, &QWidget::close);

    // Edit: the document holds nothing, so these have nothing to act on.
    const struct {
        const char* name;
        const char* text;
        int id;
        QKeySequence::StandardKey key;
        QStyle::StandardPixmap icon;
    } editItems[] = {
        {"actionUndo", "&Undo", 57643, QKeySequence::Undo, QStyle::SP_ArrowBack},
        {"actionCut", "Cu&t", 57635, QKeySequence::Cut, QStyle::SP_CustomBase},
        {"actionCopy", "&Copy", 57634, QKeySequence::Copy, QStyle::SP_CustomBase},
        {"actionPaste", "&Paste", 57637, QKeySequence::Paste, QStyle::SP_CustomBase},
    };
    for (const auto& e : editItems) {
        auto* a = makeAction(this, QString::fromLatin1(e.name), QString::fromLatin1(e.text), e.id);
        a->setShortcut(e.key);
        if (e.icon != QStyle::SP_CustomBase)
            a->setIcon(s->standardIcon(e.icon));
        a->setEnabled(false);
    }

    m_lookGroup = new QActionGroup(this);
    m_lookGroup->setExclusive(true);
    for (const LookInfo& l : Looks()) {
        auto* a = makeAction(this, QStringLiteral("actionLook%1").arg(l.id), l.name, l.id);
        a->setCheckable(true);
        m_lookGroup->addAction(a);
        m_lookActions.insert(l.id, a);
        const int id = l.id;
        connect(a, &QAction::triggered, this, [this, id] { onApplicationLook(id); });
    }

    auto* resetAct =
        makeAction(this, QStringLiteral("actionResetView"), QStringLiteral("Reset View (After Restart)"), 32810);
    connect(resetAct, &QAction::triggered, m_app, [this] { m_app->onResetView(); });

    auto* historyAct = makeAction(this, QStringLiteral("actionLotHistory"), QStringLiteral("Lot &History"), 32830);
    connect(historyAct, &QAction::triggered, this, [this] { showPage(PageId::LotHistory); });

    auto* updatesAct =
        makeAction(this, QStringLiteral("actionCheckUpdates"), QStringLiteral("Check for updates"), 32821);
    connect(updatesAct, &QAction::triggered, m_app, [this] { m_app->onCheckForUpdates(); });

    auto* aboutAct = makeAction(this, QStringLiteral("actionAbout"), QStringLiteral("about(&A)..."), 57664);
    aboutAct->setIcon(s->standardIcon(QStyle::SP_MessageBoxQuestion));
    connect(aboutAct, &QAction::triggered, m_app, [this] { m_app->onAppAbout(); });
}

void CMainFrame::createMenus()
{
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    file->addAction(action(QStringLiteral("actionNew")));
    file->addAction(action(QStringLiteral("actionOpen")));
    file->addAction(action(QStringLiteral("actionSave")));
    file->addAction(action(QStringLiteral("actionSaveAs")));
    file->addSeparator();
    m_recentMenu = file->addMenu(QStringLiteral("Recent File"));
    m_recentMenu->setObjectName(QStringLiteral("menuRecentFiles"));
    file->addSeparator();
    file->addAction(action(QStringLiteral("actionExit")));

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("menuEdit"));
    for (const char* name : {"actionUndo", "actionCut", "actionCopy", "actionPaste"})
        edit->addAction(action(QString::fromLatin1(name)));

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("menuView"));
    QMenu* toolbars = view->addMenu(QStringLiteral("&Toolbars and Docking Windows"));
    toolbars->setObjectName(QStringLiteral("menuToolbars"));
    toolbars->addAction(m_treeDock->toggleViewAction());
    toolbars->addAction(m_outputDock->toggleViewAction());
    QMenu* looks = view->addMenu(QStringLiteral("Application &Appearance"));
    looks->setObjectName(QStringLiteral("menuLooks"));
    for (const LookInfo& l : Looks())
        looks->addAction(m_lookActions.value(l.id));
    view->addAction(action(QStringLiteral("actionLotHistory")));
    view->addSeparator();
    view->addAction(action(QStringLiteral("actionResetView")));

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    help->addAction(action(QStringLiteral("actionCheckUpdates")));
    help->addSeparator();
    help->addAction(action(QStringLiteral("actionAbout")));

    updateRecentFiles();
}

void CMainFrame::createToolBar()
{
    QToolBar* tb = addToolBar(QStringLiteral("Standard"));
    tb->setObjectName(QStringLiteral("StandardToolBar"));
    for (const char* name : {"actionNew", "actionOpen", "actionSave"})
        tb->addAction(action(QString::fromLatin1(name)));
    tb->addSeparator();
    tb->addAction(action(QStringLiteral("actionAbout")));

    QMenu* toolbars = findChild<QMenu*>(QStringLiteral("menuToolbars"));
    if (toolbars)
        toolbars->insertAction(toolbars->actions().value(0), tb->toggleViewAction());
}

void CMainFrame::createStatusBar()
{
    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("statusBar"));
    sb->showMessage(QStringLiteral("Ready"));
    sb->setToolTip(DataFolderText());
    for (const char* text : {"CAP", "NUM", "SCRL"}) {
        auto* label = new QLabel(QString::fromLatin1(text), sb);
        label->setObjectName(QStringLiteral("indicator") + QString::fromLatin1(text));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(40);
        sb->addPermanentWidget(label);
    }
    QMenu* toolbars = findChild<QMenu*>(QStringLiteral("menuToolbars"));
    if (toolbars) {
        QAction* a = toolbars->addAction(QStringLiteral("&Status Bar"));
        a->setObjectName(QStringLiteral("actionStatusBar"));
        a->setCheckable(true);
        a->setChecked(true);
        connect(a, &QAction::toggled, sb, &QWidget::setVisible);
    }
}

void CMainFrame::updateRecentFiles()
{
    if (!m_recentMenu)
        return;
    m_recentMenu->clear();
    const QStringList files = m_services.settings->recentFiles();
    int n = 1;
    for (const QString& f : files) {
        QAction* a = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(n++).arg(QFileInfo(f).fileName()));
        a->setToolTip(f);
        connect(a, &QAction::triggered, m_app, [this, f] { m_app->openProjectPath(f); });
    }
    if (files.isEmpty()) {
        QAction* a = m_recentMenu->addAction(QStringLiteral("Recent File"));
        a->setEnabled(false);
    }
}

void CMainFrame::onApplicationLook(int id)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An id outside the known looks shows Office 2007 and is kept as it is.
    ApplyLook(NormalizeLook(id));
    m_look = id;
    if (QAction* a = m_lookActions.value(id))
        a->setChecked(true);
    else if (QAction* checked = m_lookGroup->checkedAction())
        checked->setChecked(false);
    m_output->refreshFonts();
    update();
    m_services.settings->setApplicationLook(id);
    QApplication::restoreOverrideCursor();
}

bool CMainFrame::pageWorkRunning() const
{
    if (!m_page)
        return false;
    const QList<DriverSession*> sessions = m_page->findChildren<DriverSession*>();
    if (std::any_of(sessions.begin(), sessions.end(), [](const DriverSession* s) { return s->deviceWorkRunning(); }))
        return true;
    // A verdict waiting for the history's answer is carried out by the page's runner
    // (its record row among others): the page stays until it has been.
    const QList<LotRunner*> runners = m_page->findChildren<LotRunner*>();
    return std::any_of(runners.begin(), runners.end(), [](const LotRunner* r) { return r->historyWaiting(); });
}

bool CMainFrame::dialogRunning() const
{
    if (QApplication::activeModalWidget())
        return true;
    // A dialog of the page that was closed lives until its exec() has returned
    // to the page's handler and that handler has let it go.
    return std::any_of(m_closingDialogs.begin(), m_closingDialogs.end(),
                       [](const QPointer<QDialog>& d) { return !d.isNull(); });
}

void CMainFrame::showPage(int pageId)
{
    const PageEntry* entry = FindPage(pageId);
    if (!entry)
        return;
    const bool reusable =
        pageId == PageId::KvProg4Wire || pageId == PageId::KvProg3Wire || pageId == PageId::KvProg4wPm;
    if (reusable && m_page && m_pageId == pageId) {
        m_deferredPageId = 0;  // the page asked for is the one shown, with its dialogs
        return;
    }
    if (m_page && dialogRunning()) {
        // The shown page may be inside one of its handlers, below a dialog's
        // event loop: deleting it now would pull the page (and the dialog it
        // owns) from under that handler. Its own dialogs are closed; the switch
        // follows once no dialog is open and those have returned.
        const QList<QDialog*> dialogs = m_page->findChildren<QDialog*>();
        for (QDialog* d : dialogs) {
            if (!d->isVisible())
                continue;
            m_closingDialogs << QPointer<QDialog>(d);
            d->reject();
        }
        m_deferredPageId = pageId;
        m_deferredPageTimer->start();
        return;
    }
    m_closingDialogs.clear();
    if (pageWorkRunning()) {
        // Replacing the page would cut its write or transfer short (a driver left
        // half-flashed, a write unrecorded): the last page asked for follows once
        // the work has ended and its result is in.
        m_deferredPageId = pageId;
        m_deferredPageTimer->start();
        return;
    }
    m_deferredPageId = 0;
    setEnabled(false);
    QWidget* page =
        entry->factory ? entry->factory(m_context, this) : new PlaceholderPage(pageId, entry->className, this);
    page->setProperty("pageId", pageId);
    MarkCutTexts(page);
    ArrangeTabOrder(page);
    AddMnemonics(page);
    // The new page takes the main area; the panes keep their sizes.
    const int treeWidth = m_treeDock->isVisible() ? m_treeDock->width() : 0;
    const int outputHeight = m_outputDock->isVisible() ? m_outputDock->height() : 0;
    QWidget* old = takeCentralWidget();
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Every page scrolls when the main area is smaller than the page: the window
    // fits a small screen and no group is squeezed below its own size.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pageHostScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes to the page's fields; the area follows the focus
    scroll->setWidget(page);
    setCentralWidget(scroll);
    // Tab goes where the eye goes: from the tree into the page, then on to the panes below.
    TabIntoPageFrom(m_tree->tree(), page);
    QTimer::singleShot(0, this, [this, treeWidth, outputHeight] {
        if (treeWidth > 0)
            resizeDocks({m_treeDock}, {std::max(treeWidth, 200)}, Qt::Horizontal);
        if (outputHeight > 0)
            resizeDocks({m_outputDock}, {outputHeight}, Qt::Vertical);
    });
    m_page = page;
    m_pageId = pageId;
    if (old) {
        old->hide();
        old->deleteLater();
    }
    setEnabled(true);
}

bool CMainFrame::focusNextPrevChild(bool next)
{
    // Tab passes by read-only fields and by docks hidden behind another dock's tab.
    QWidget* start = QApplication::focusWidget();
    for (int guard = 0; guard < 1000; ++guard) {
        if (!QMainWindow::focusNextPrevChild(next))
            return false;
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr || now == start || !PassedByTab(now)) {
            // A page that scrolls brings the field into view.
            for (QWidget* p = now ? now->parentWidget() : nullptr; p; p = p->parentWidget()) {
                if (auto* scroll = qobject_cast<QScrollArea*>(p))
                    scroll->ensureWidgetVisible(now);
            }
            return true;
        }
    }
    return true;
}

void CMainFrame::openFirmwareUpdate()
{
    // The dialog talks to the programmer through the shown page's session, held so that the
    // page neither polls nor hears of anything while it is open; without a programmer page,
    // through a session of its own.
    DriverSession* session = nullptr;
    if (m_page) {
        const QList<DriverSession*> sessions = m_page->findChildren<DriverSession*>();
        const auto own = std::find_if(sessions.begin(), sessions.end(),
                                      [this](const DriverSession* s) { return s->link() == m_link; });
        session = own != sessions.end() ? *own : nullptr;
    }
    std::unique_ptr<DriverSession> spare;
    if (!session && m_link) {
        const auto family =
            m_link->ProductId() == kProductKvProg3Wire ? ProgrammerFamily::ThreeWire : ProgrammerFamily::FourWire;
        spare = std::make_unique<DriverSession>(m_link, family);
        session = spare.get();
    }
    std::optional<DriverSession::Hold> hold;
    if (session)
        hold.emplace(*session);
    DALIGW_IAP dialog(session, *m_services.prompts, this);
    dialog.mode = DALIGW_IAP::FileMode;
    dialog.exec();
}

void CMainFrame::restoreLayout()
{
    const QByteArray geometry = m_services.settings->windowGeometry();
    const QByteArray state = m_services.settings->windowState();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    if (!state.isEmpty() && !restoreState(state))
        restoreState(m_defaultState);
}

void CMainFrame::saveLayout() { m_services.settings->setWindowLayout(saveGeometry(), saveState()); }

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (pageWorkRunning()) {
        // Closing now would cut the shown page's write or transfer short (a driver
        // left half-flashed, a write unrecorded): the window closes once it has ended.
        m_closeDeferred = true;
        statusBar()->showMessage(QStringLiteral("Closing when the driver's write or firmware transfer has ended"));
        m_deferredPageTimer->start();
        event->ignore();
        return;
    }
    m_closeDeferred = false;
    saveLayout();
    m_app->exitInstance();
    event->accept();
}
