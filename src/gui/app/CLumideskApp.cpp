#include "gui/app/CLumideskApp.h"

#include "core/app/AppSettings.h"
#include "core/app/BuildInfo.h"
#include "core/app/ProjectFile.h"
#include "core/app/Prompts.h"
#include "core/dali/DaliGatewayBus.h"
#include "core/dali/DaliSession.h"
#include "core/data/SafeFile.h"
#include "core/link/CHidLink.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/CatalogueUpdate.h"

#include <QFile>
#include <QScreen>
#include <QSettings>

#include <limits>

CLumideskApp::CLumideskApp(const FrameServices& services, QObject* parent) : QObject(parent), m_services(services)
{
    if (!services.dali)
        m_ownDali = std::make_unique<DaliGatewayBus>();
    m_daliSession = std::make_unique<DaliSession>(services.dali ? services.dali : m_ownDali.get());
    if (services.backend) {
        m_link = std::make_unique<CHidLink>(*services.backend, services.clock, services.prompts, nullptr);
        m_link->Init();
    }
}

CLumideskApp::~CLumideskApp()
{
    // The link outlives the window: it stops reporting to the window's panes before they go.
    if (m_link) {
        m_link->SetEventLog(nullptr);
        m_link->SetLogNotify({});
    }
}

CMainFrame* CLumideskApp::initInstance(bool show)
{
    m_frame = std::make_unique<CMainFrame>(this, m_services);
    m_frame->restoreLayout();
    onFileNew();
    if (show) {
        // A window larger than the screen would hide its status bar and the
        // lower panes: the first start (no saved layout) fits the screen.
        if (const QScreen* screen = m_frame->screen(); screen && m_services.settings->windowGeometry().isEmpty())
            m_frame->resize(m_frame->size().boundedTo(screen->availableGeometry().size()));
        m_frame->show();
    }
    return m_frame.get();
}

bool CLumideskApp::onFileNew()
{
    if (m_newDocument)
        return false;
    m_newDocument = true;
    return true;
}

void CLumideskApp::onFileOpen()
{
    FileDialogSpec params;
    params.title = QStringLiteral("打开图像文件...");
    params.filters = {{QStringLiteral("支持的项目文件 (*.json;...)"), QStringLiteral("*.json")},
                      {QStringLiteral("所有文件(*.*)"), QStringLiteral("*")}};
    const auto path = m_services.prompts->openFile(params);
    if (path)
        openProjectPath(*path);
}

bool CLumideskApp::openProjectPath(const QString& path)
{
    // Only a regular file is opened: a FIFO or a device under the name would hold the window.
    QFile file;
    QString error;
    if (!OpenRegularFile(&file, path, std::numeric_limits<qint64>::max(), &error)) {
        m_services.prompts->message(error, QString(), MsgIcon::Error);
        return false;
    }
    // The project file holds nothing to load: opening it changes nothing, not
    // even the recent-file list.
    file.close();
    return true;
}

bool CLumideskApp::onFileSaveAs()
{
    FileDialogSpec params;
    params.title = QStringLiteral("Save File");
    params.defaultName = QStringLiteral("Project");
    params.defaultExtension = QStringLiteral("json");
    params.filters = {{QStringLiteral("Project(*.json)"), QStringLiteral("*.json")}};
    const auto path = m_services.prompts->saveFile(params);
    if (!path)
        return false;
    QString error;
    if (!WriteProjectFile(*path, &error)) {
        m_services.prompts->message(error, QString(), MsgIcon::Error);
        return false;
    }
    return true;
}

void CLumideskApp::onAppAbout()
{
    // The data folder is told here rather than in the event log.
    m_services.prompts->message(QStringLiteral("Velantis Tool, V" VT_VERSION "\n\n") + DataFolderText(),
                                QStringLiteral("about Velantis Tool"), MsgIcon::Information);
}

CatalogueUpdate* CLumideskApp::catalogueUpdate()
{
    if (!m_catalogueUpdate) {
        m_catalogueUpdate = new CatalogueUpdate(*m_services.prompts, m_frame.get(), this);
        m_catalogueUpdate->setEventLog(m_frame ? m_frame->outputWnd() : nullptr);
    }
    return m_catalogueUpdate;
}

void CLumideskApp::onCheckForUpdates()
{
    const QString server = m_catalogueServer.isEmpty() ? m_services.settings->catalogueServer() : m_catalogueServer;
    catalogueUpdate()->start(server, m_services.settings->store().fileName());
}

void CLumideskApp::exitInstance()
{
    if (!m_resetView || !m_frame)
        return;
    m_services.settings->clearWindowLayout();
    m_services.settings->setApplicationLook(m_frame->currentLook());
    m_services.settings->sync();
}
