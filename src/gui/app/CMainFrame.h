#pragma once

#include "core/app/BuildInfo.h"
#include "gui/app/AppContext.h"
#include "gui/app/PageHost.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>

#include <memory>

class CLumideskApp;
class CHidLink;
class DaliGatewayBus;
class DaliSession;
class QTimer;
class HidBackend;
class HotplugSource;
class COutputWnd;
class CPhysicsDevView;
class QActionGroup;
class QDialog;
class QDockWidget;
class QLabel;
class QMenu;
class WindowLotHistory;

// "Data folder: <the data root>", as Help > About and the status bar's tool tip tell it.
QString DataFolderText();

// The services the frame is built on; owned by the caller (the application or a test).
struct FrameServices {
    AppSettings* settings = nullptr;
    Prompts* prompts = nullptr;
    Clock* clock = nullptr;
    SoundPlayer* sounds = nullptr;
    HidBackend* backend = nullptr;     // the USB HID bus: hidapi, or the simulator
    HotplugSource* hotplug = nullptr;  // arrival/removal notifications; may be null
    DaliGatewayBus* dali = nullptr;    // the DALI gateways; null: the bus without transport
};

// The single main window: menus, toolbar, status bar, the two panes and the page area.
class CMainFrame final : public QMainWindow, public PageHost {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Velantis Tool V" VT_VERSION;

    CMainFrame(CLumideskApp* app, const FrameServices& services, QWidget* parent = nullptr);
    ~CMainFrame() override;

    AppContext& context() { return m_context; }
    COutputWnd* outputWnd() const { return m_output; }
    CPhysicsDevView* deviceTree() const { return m_tree; }
    QDockWidget* deviceDock() const { return m_treeDock; }
    QDockWidget* outputDock() const { return m_outputDock; }

    // PageHost. A page is never replaced under a dialog's event loop: while a
    // modal dialog is open the shown page's own dialogs are closed and the switch
    // waits (deferredPageId()) until no dialog is open and those have returned.
    void showPage(int pageId) override;
    QWidget* currentPage() const override { return m_page; }
    int currentPageId() const override { return m_pageId; }
    bool pageWorkRunning() const override;
    // A page asked for while the shown page's work or a dialog was on its way (0: none).
    int deferredPageId() const { return m_deferredPageId; }

    // View > Application Appearance.
    void onApplicationLook(int id);
    int currentLook() const { return m_look; }
    QAction* lookAction(int id) const { return m_lookActions.value(id); }
    QAction* action(const QString& objectName) const;

    CHidLink* link() const { return m_link; }
    // The attach timer (100 ms, one-shot): opens the programmer or re-checks the open one.
    QTimer* attachTimer() const { return m_attachTimer; }
    void onAttachTimer();
    // A device notification: restarts the attach timer when it may matter.
    void onDeviceChange(bool arrival);
    // The programmer firmware update dialog in file mode (modal).
    void openFirmwareUpdate();

    void restoreLayout();
    void saveLayout();

public Q_SLOTS:
    void updateRecentFiles();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createStatusBar();
    void createPanes();
    // Whether a dialog's event loop may still have a page's handler below it:
    // a modal dialog is open, or a closed dialog of the page has not returned yet.
    bool dialogRunning() const;

    CLumideskApp* m_app;
    FrameServices m_services;
    AppContext m_context;
    COutputWnd* m_output = nullptr;
    CPhysicsDevView* m_tree = nullptr;
    QDockWidget* m_treeDock = nullptr;
    QDockWidget* m_outputDock = nullptr;
    QWidget* m_page = nullptr;
    int m_pageId = 0;
    int m_look = 0;
    QMap<int, QAction*> m_lookActions;
    QActionGroup* m_lookGroup = nullptr;
    QMenu* m_recentMenu = nullptr;
    QList<QAction*> m_recentActions;
    QByteArray m_defaultState;
    CHidLink* m_link = nullptr;  // the application's; null without a HID backend
    std::unique_ptr<WindowLotHistory> m_lotHistory;
    QTimer* m_attachTimer = nullptr;
    QTimer* m_deferredPageTimer = nullptr;  // looks again whether the shown page's work has ended
    int m_deferredPageId = 0;
    bool m_closeDeferred = false;               // the window closes once the shown page's work has ended
    QList<QPointer<QDialog>> m_closingDialogs;  // the shown page's dialogs closed for a deferred switch
};
