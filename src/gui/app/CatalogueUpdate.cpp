#include "gui/app/CatalogueUpdate.h"

#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/SafeFile.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kFailedToInitialize = QStringLiteral("Failed to initialize network connection.");
const QString kFailedToConnect = QStringLiteral("Failed to connect to server.");
const QString kStartRetrieving = QStringLiteral("Start retrieving files from the server...");
const QString kNoDownloadFolder = QStringLiteral("Failed to create download directory!");
const QString kCannotOverwrite =
    QStringLiteral("Failed to overwrite existing file. Please close the file and try again.");
const QString kCannotCreate = QStringLiteral("Failed to create file! Check permissions.");
const QString kCannotDeleteOld = QStringLiteral("Failed to delete old file. It may be in use.");
const QString kCopyFailed =
    QStringLiteral("Download successful but copy failed.\nError code: %1\nPlease copy manually from:\n%2\nto:\n%3");
const QString kUpdated = QStringLiteral("File updated successfully,Please restart for the changes to take effect.");
const QString kDownloadFailed = QStringLiteral("Download failed. Existing file remains unchanged.");

constexpr qint64 kPieceBytes = 4096;
// What Qt may hold for us while the "Start retrieving" box is open; the server
// waits beyond that.
constexpr qint64 kReadBufferBytes = 64 * 1024;
constexpr int kMaxRedirects = 5;
// The catalogue in place is copied aside before it is replaced; it may be an
// older or hand-edited file larger than a download may be.
constexpr qint64 kMaxKeptCatalogueBytes = 16 * 1024 * 1024;

// The proxy the system is set up with (environment, desktop settings), for
// this download only.
class SystemProxyFactory final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override { return systemProxyForQuery(query); }
};

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

CatalogueUpdate::CatalogueUpdate(Prompts& prompts, QWidget* window, QObject* parent)
    : QObject(parent), m_prompts(prompts), m_stall(new QTimer(this)), m_window(window)
{
    m_stall->setObjectName(QStringLiteral("catalogueStallTimer"));
    m_stall->setSingleShot(true);
    m_stall->setInterval(kStallTimeoutMs);
    connect(m_stall, &QTimer::timeout, this, &CatalogueUpdate::onStalled);
}

void CatalogueUpdate::setStallTimeout(int ms) { m_stall->setInterval(ms); }

CatalogueUpdate::~CatalogueUpdate()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
    if (m_file) {
        m_file->close();
        QFile::remove(m_file->fileName());
        delete m_file;
    }
    delete m_dialog;
}

QDialog* CatalogueUpdate::dialog() const { return m_dialog; }

QString CatalogueUpdate::DownloadFolder() { return ModuleDirectory() + QStringLiteral("/Download"); }

QString CatalogueUpdate::DownloadPath() { return DownloadFolder() + QStringLiteral("/Driver.kv"); }

std::optional<QUrl> CatalogueUpdate::CatalogueUrl(const QString& server, QString* error)
{
    QString text = server.trimmed();
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("No catalogue server is set.");
        return std::nullopt;
    }
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()
        || url.hasQuery() || url.hasFragment()) {
        if (error)
            *error = QStringLiteral("The catalogue server \"%1\" is not an https:// address.").arg(server.trimmed());
        return std::nullopt;
    }
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String(kPath));
    return url;
}

bool CatalogueUpdate::start(const QString& server, const QString& settingsHint)
{
    if (m_state != State::Idle)
        return false;
    QString why;
    const std::optional<QUrl> url = CatalogueUrl(server, &why);
    if (!url) {
        m_prompts.message(why
                              + QStringLiteral("\nSet \"CatalogueServer\" in the settings (%1) to the address of the "
                                               "maker's web server, for example https://downloads.example.com, "
                                               "or start the tool with --catalogue-server URL.")
                                    .arg(settingsHint),
                          QString(), MsgIcon::Information);
        Q_EMIT finished(Outcome::NoServer);
        return false;
    }
    if (!QSslSocket::supportsSsl()) {
        m_prompts.message(kFailedToInitialize, QString(), MsgIcon::Information);
        Q_EMIT finished(Outcome::NoNetwork);
        return false;
    }
    if (m_manager == nullptr) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setProxyFactory(new SystemProxyFactory);  // the manager owns it
    }

    QNetworkRequest request(*url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
    // Always from the server itself, never from a cache on the way.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    // The bytes as the server keeps them: the size limit and the length check
    // count what is written.
    request.setRawHeader("Accept-Encoding", "identity");
    // Redirects are followed only to https:// addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    if (m_tls)
        request.setSslConfiguration(*m_tls);

    m_received = 0;
    m_refusal.clear();
    m_total = -1;
    m_host = url->host();
    m_state = State::Connecting;
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &CatalogueUpdate::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &CatalogueUpdate::onReplyFinished);
    // Every byte that comes (TLS handshake included) starts the stall time anew.
    connect(m_reply, &QNetworkReply::encrypted, m_stall, qOverload<>(&QTimer::start));
    m_stall->start();
    showDialog(*url);
    return true;
}

void CatalogueUpdate::cancel()
{
    if (m_state == State::Idle)
        return;
    end(Outcome::Cancelled, {kDownloadFailed});
}

void CatalogueUpdate::onReadyRead()
{
    if (m_state != State::Prompting)
        m_stall->start();
    if (m_state == State::Connecting)
        onResponse();
    else if (m_state == State::Receiving)
        drain();
}

void CatalogueUpdate::onReplyFinished()
{
    // While the "Start retrieving" box is open the end waits; onResponse picks it up.
    if (m_state == State::Connecting)
        onResponse();
    else if (m_state == State::Receiving)
        finishDownload();
}

void CatalogueUpdate::onResponse()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // Refused, unreachable, no TLS agreement (an untrusted certificate or the wrong host): no answer at all.
        end(Outcome::ConnectFailed, {kFailedToConnect}, replyError());
        return;
    }
    // After a redirect the dialog names the host actually reached.
    showSource(m_reply->url());
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_total = length.isValid() ? length.toLongLong() : -1;
    updateDialog();
    m_state = State::Prompting;
    // While the box is open the server waits for us, not we for it.
    m_stall->stop();
    m_prompts.message(kStartRetrieving, QString(), MsgIcon::Information);
    if (m_state != State::Prompting)
        return;  // cancelled while the box was open
    m_stall->start();

    const int code = status.toInt();
    if (code < 200 || code > 299 || m_total > kMaxCatalogueBytes) {
        end(Outcome::Failed, {kDownloadFailed},
            code < 200 || code > 299
                ? QStringLiteral("HTTP status %1").arg(code)
                : QStringLiteral("%1 bytes announced, more than a catalogue can hold").arg(m_total));
        return;
    }
    // Without a data folder there is no place for the download (never the file system's root).
    if (ModuleDirectory().isEmpty() || !QDir().mkpath(DownloadFolder())) {
        end(Outcome::Failed, {kNoDownloadFolder});
        return;
    }
    const QString path = DownloadPath();
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // A link is removed as it is: its target's permissions are not ours to change.
        if (!QFileInfo(path).isSymLink())
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
        if (!QFile::remove(path)) {
            end(Outcome::Failed, {kCannotOverwrite});
            return;
        }
    }
    m_file = new QFile(path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        delete m_file;
        m_file = nullptr;
        end(Outcome::Failed, {kCannotCreate});
        return;
    }
    m_state = State::Receiving;
    if (drain() && m_reply->isFinished())
        finishDownload();
}

bool CatalogueUpdate::drain()
{
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray piece = m_reply->read(kPieceBytes);
        m_received += piece.size();
        // A broken or hostile server cannot fill the disk.
        if (m_received > kMaxCatalogueBytes) {
            end(Outcome::Failed, {kDownloadFailed},
                QStringLiteral("more than %1 bytes, more than a catalogue can hold").arg(kMaxCatalogueBytes));
            return false;
        }
        if (m_file->write(piece) != piece.size()) {
            end(Outcome::Failed, {kDownloadFailed}, m_file->errorString());
            return false;
        }
    }
    updateDialog();
    Q_EMIT progress(m_received, m_total);
    return true;
}

void CatalogueUpdate::finishDownload()
{
    if (!drain())
        return;
    const int code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A transfer that broke off (TLS or socket error, fewer bytes than announced) is a failed one.
    bool ok = m_reply->error() == QNetworkReply::NoError && code >= 200 && code <= 299
              && (m_total < 0 || m_received == m_total);
    ok = m_file->flush() && ok;
    m_file->close();
    QByteArray bytes;
    ok = ok && ReadWholeFile(m_file->fileName(), kMaxCatalogueBytes, &bytes)
         && CheckDownloadedCatalogue(bytes, &m_refusal);
    if (!ok) {
        end(Outcome::Failed, {kDownloadFailed},
            m_reply->error() != QNetworkReply::NoError ? replyError()
            : m_total >= 0 && m_received != m_total
                ? QStringLiteral("%1 of %2 bytes received").arg(m_received).arg(m_total)
            : m_refusal.isEmpty() ? QStringLiteral("the download is not a driver catalogue")
                                  : QStringLiteral("the download is not a driver catalogue: %1").arg(m_refusal));
        return;
    }
    // The checked download stays in the download folder, as a copy of what is in place.
    delete m_file;
    m_file = nullptr;
    replaceCatalogue(bytes);
}

QString CatalogueUpdate::PreviousPath() { return CataloguePath() + QStringLiteral(".previous"); }

void CatalogueUpdate::replaceCatalogue(const QByteArray& bytes)
{
    const QString target = CataloguePath();
    QString error;
    // The catalogue replaced is kept as Driver.kv.previous, so one step back is possible; when it
    // cannot be kept, nothing is replaced.
    if (RegularFileSize(target) >= 0) {
        QByteArray old;
        if (!ReadWholeFile(target, kMaxKeptCatalogueBytes, &old, &error)
            || !WriteFileAtomically(PreviousPath(), old, &error)) {
            end(Outcome::CopyFailed, {kCopyFailed.arg(error, Native(DownloadPath()), Native(target))});
            return;
        }
    }
    if (WriteFileAtomically(target, bytes, &error)) {
        end(Outcome::Replaced, {kUpdated});
        return;
    }
    // The old file could not be replaced: it is still there (in use, or its folder is read-only).
    QStringList messages;
    if (QFileInfo::exists(target))
        messages << kCannotDeleteOld;
    messages << kCopyFailed.arg(error, Native(DownloadPath()), Native(target));
    end(Outcome::CopyFailed, messages);
}

void CatalogueUpdate::onStalled()
{
    const QString reason = QStringLiteral("no data for %1 s").arg(m_stall->interval() / 1000.0);
    if (m_state == State::Connecting)
        end(Outcome::ConnectFailed, {kFailedToConnect}, reason);
    else if (m_state == State::Receiving)
        end(Outcome::Failed, {kDownloadFailed}, reason);
}

QString CatalogueUpdate::replyError() const { return m_reply ? m_reply->errorString() : QString(); }

void CatalogueUpdate::end(Outcome outcome, const QStringList& messages, const QString& reason)
{
    m_state = State::Idle;
    m_stall->stop();
    if (m_eventLog && !reason.isEmpty())
        m_eventLog->logEvent(QStringLiteral("Check for updates: %1: %2").arg(m_host, reason));
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_file) {
        // A download that did not make it leaves nothing behind.
        m_file->close();
        QFile::remove(m_file->fileName());
        delete m_file;
        m_file = nullptr;
    }
    if (m_dialog)
        m_dialog->hide();
    for (const QString& message : messages)
        m_prompts.message(message, QString(), MsgIcon::Information);
    Q_EMIT finished(outcome);
}

void CatalogueUpdate::showDialog(const QUrl& url)
{
    if (m_dialog == nullptr) {
        m_dialog = new QDialog(m_window);
        m_dialog->setObjectName(QStringLiteral("catalogueDownloadDialog"));
        m_dialog->setWindowTitle(QStringLiteral("Check for updates"));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumWidth(380);
        auto* layout = new QVBoxLayout(m_dialog);
        auto* source = new QLabel(m_dialog);
        source->setObjectName(QStringLiteral("catalogueSourceLabel"));
        source->setTextFormat(Qt::PlainText);
        m_label = new QLabel(m_dialog);
        m_label->setObjectName(QStringLiteral("catalogueProgressLabel"));
        m_label->setTextFormat(Qt::PlainText);
        m_bar = new QProgressBar(m_dialog);
        m_bar->setObjectName(QStringLiteral("catalogueProgressBar"));
        auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), m_dialog);
        cancelButton->setObjectName(QStringLiteral("cancelDownloadPushButton"));
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(cancelButton);
        layout->addWidget(source);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        layout->addLayout(buttons);
        connect(cancelButton, &QPushButton::clicked, this, &CatalogueUpdate::cancel);
        // Escape and the window's close button cancel as well.
        connect(m_dialog, &QDialog::rejected, this, &CatalogueUpdate::cancel);
    }
    showSource(url);
    m_label->setText(QStringLiteral("Connecting to %1...").arg(m_host));
    m_bar->setRange(0, 0);
    m_dialog->show();
}

void CatalogueUpdate::showSource(const QUrl& url)
{
    m_host = url.host();
    if (m_dialog == nullptr)
        return;
    m_dialog->findChild<QLabel*>(QStringLiteral("catalogueSourceLabel"))
        ->setText(QStringLiteral("Driver catalogue from %1").arg(url.toDisplayString()));
}

void CatalogueUpdate::updateDialog()
{
    if (m_dialog == nullptr)
        return;
    const QLocale locale;
    if (m_total > 0) {
        m_label->setText(
            QStringLiteral("%1 of %2 bytes received").arg(locale.toString(m_received), locale.toString(m_total)));
        // The total is at most 1 MiB here, so it fits the bar's int range.
        m_bar->setRange(0, static_cast<int>(m_total));
        m_bar->setValue(static_cast<int>(std::min(m_received, m_total)));
    } else {
        m_label->setText(QStringLiteral("%1 bytes received").arg(locale.toString(m_received)));
        m_bar->setRange(0, 0);
    }
}
