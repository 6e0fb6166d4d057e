#pragma once

#include "gui/app/CMainFrame.h"

#include <QObject>
#include <QPointer>
#include <memory>

class CatalogueUpdate;

// The application object: the settings store, the main frame, and the File and
// Help commands that are not device-specific.
class CLumideskApp final : public QObject {
    Q_OBJECT
public:
    explicit CLumideskApp(const FrameServices& services, QObject* parent = nullptr);
    ~CLumideskApp() override;

    // Creates and shows the main frame; the start-up's new document counts as the first "New".
    CMainFrame* initInstance(bool show = true);
    CMainFrame* mainFrame() const { return m_frame.get(); }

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
    std::unique_ptr<CMainFrame> m_frame;
    bool m_newDocument = false;
    bool m_resetView = false;
    QString m_catalogueServer;
    QPointer<CatalogueUpdate> m_catalogueUpdate;
};
