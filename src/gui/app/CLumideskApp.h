#pragma once

#include "gui/app/CMainFrame.h"

#include <QObject>
#include <QPointer>
#include <memory>

class CatalogueUpdate;
class CHidLink;
class DaliGatewayBus;
class DaliSession;

// The application object: the settings store, the devices' link and DALI session,
// the main frame, and the File and Help commands that are not device-specific.
//
// The USB link (with its read thread) and the DALI session (with its lanes) are
// made here from the backends of the services, before the main frame, and go
// after it: every window object, page and dialog finds them alive for as long as
// it lives, so nothing in the window orders its teardown around them.
class CLumideskApp final : public QObject {
    Q_OBJECT
public:
    explicit CLumideskApp(const FrameServices& services, QObject* parent = nullptr);
    ~CLumideskApp() override;

    // Creates and shows the main frame; the start-up's new document counts as the first "New".
    CMainFrame* initInstance(bool show = true);
    CMainFrame* mainFrame() const { return m_frame.get(); }
    // The link to the programmer (null without a HID backend); the frame opens it.
    CHidLink* link() const { return m_link.get(); }
    // Every DALI request, off the window's thread, on the services' bus (or one without transport).
    DaliSession* daliSession() const { return m_daliSession.get(); }

    // File > New: acts the first time only. Returns whether it acted.
    bool onFileNew();
    // File > Open: the chosen file is opened and closed again; nothing is read or changed.
    void onFileOpen();
    bool openProjectPath(const QString& path);
    // File > Save As: writes the project file. Returns whether a file was written.
    bool onFileSaveAs();
    void onResetView() { m_resetView = true; }
    bool resetViewRequested() const { return m_resetView; }
    bool newDocumentDone() const { return m_newDocument; }
    void onAppAbout();
    // Help > Check for updates: downloads the driver catalogue from the server
    // given on the command line or, without one, in the settings.
    void onCheckForUpdates();
    void setCatalogueServer(const QString& url) { m_catalogueServer = url; }
    CatalogueUpdate* catalogueUpdate();  // made on first use
    // At exit: forget the saved layout when the reset-view flag is set, then write the look again.
    void exitInstance();

private:
    FrameServices m_services;
    // Declared before the frame: they are destroyed after it.
    std::unique_ptr<DaliGatewayBus> m_ownDali;  // when the services bring no bus
    std::unique_ptr<DaliSession> m_daliSession;
    std::unique_ptr<CHidLink> m_link;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_newDocument = false;
    bool m_resetView = false;
    QString m_catalogueServer;
    QPointer<CatalogueUpdate> m_catalogueUpdate;
};
