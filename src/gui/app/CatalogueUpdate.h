#pragma once

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

#include <optional>

class EventLog;
class Prompts;
class QDialog;
class QFile;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QTimer;
class QWidget;

// "Check for updates": fetches the driver catalogue from the maker's web
// server over HTTPS into <data root>/Download/Driver.kv, checks it, and puts it
// in place of <data root>/Driver.kv (a temporary file in the same folder
// renamed over it, so the old catalogue stays whole until the new one is
// there). The transfer runs in the background behind a modal progress dialog
// with a Cancel button; every outcome is told in a message box. The running
// program keeps the catalogue it loaded: the user is asked to restart.
class CatalogueUpdate final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        NoServer,       // no usable server address: nothing touched
        NoNetwork,      // no TLS support on this system
        ConnectFailed,  // no reply header came
        Failed,         // the download or its check failed; the old catalogue is kept
        Cancelled,      // the user cancelled; the old catalogue is kept
        CopyFailed,     // the checked download could not be put in place
        Replaced,
    };
    Q_ENUM(Outcome)

    static constexpr const char* kPath = "/uploads/Driver.txt";
    // A server that sends nothing for this long (while connecting or receiving) is given up.
    static constexpr int kStallTimeoutMs = 30000;
    static constexpr const char* kUserAgent = "KorvaniProg_Downloader";

    CatalogueUpdate(Prompts& prompts, QWidget* window, QObject* parent = nullptr);
    ~CatalogueUpdate() override;

    // The certificate authorities to trust instead of the system's. Only tests
    // call this (to trust the authority of their local server).
    void setTlsConfiguration(const QSslConfiguration& tls) { m_tls = tls; }
    // Where the reason of a failed download goes (the server's host and what went wrong), beside the message box.
    void setEventLog(EventLog* log) { m_eventLog = log; }
    // The time without a byte after which the download is given up (tests shorten it).
    void setStallTimeout(int ms);

    // Starts a check against the server's base address. `settingsHint` names
    // where the address is set, for the message shown when there is none.
    // False (after telling the user) when no download could start, or while
    // one runs.
    bool start(const QString& server, const QString& settingsHint);
    bool isRunning() const { return m_state != State::Idle; }
    // As the Cancel button: stops the transfer and keeps the old catalogue.
    void cancel();
    // The progress dialog (null until the first download).
    QDialog* dialog() const;
    qint64 bytesReceived() const { return m_received; }

    // The catalogue's address on the server: base + "/uploads/Driver.txt". A
    // base without a scheme is taken as https://; nullopt (and a message for
    // the user in *error) when the base is empty or not an https:// address.
    static std::optional<QUrl> CatalogueUrl(const QString& server, QString* error = nullptr);
    static QString DownloadFolder();  // <data root>/Download
    static QString DownloadPath();    // <data root>/Download/Driver.kv
    static QString PreviousPath();    // <data root>/Driver.kv.previous: the catalogue last replaced
    // Why the last download was refused by the catalogue check (empty when it was not).
    QString refusal() const { return m_refusal; }

Q_SIGNALS:
    void progress(qint64 received, qint64 total);  // total -1 when the server sent none
    void finished(CatalogueUpdate::Outcome outcome);

private:
    enum class State { Idle, Connecting, Prompting, Receiving };

    void onReadyRead();
    void onReplyFinished();
    // The reply's header is in: tell the user, then prepare the download file.
    void onResponse();
    // Moves what has arrived into the file; false when the download ended.
    bool drain();
    void finishDownload();
    void replaceCatalogue(const QByteArray& bytes);
    // Stops the transfer, removes the partial file, closes the dialog, shows
    // the messages and reports `outcome`.
    void end(Outcome outcome, const QStringList& messages, const QString& reason = QString());
    // Nothing came for the stall time-out.
    void onStalled();
    // The reason of a failed download as Qt tells it.
    QString replyError() const;
    void showDialog(const QUrl& url);
    void updateDialog();
    void showSource(const QUrl& url);

    Prompts& m_prompts;
    EventLog* m_eventLog = nullptr;
    QTimer* m_stall = nullptr;
    QPointer<QWidget> m_window;
    std::optional<QSslConfiguration> m_tls;
    QNetworkAccessManager* m_manager = nullptr;
    QNetworkReply* m_reply = nullptr;
    QFile* m_file = nullptr;
    QPointer<QDialog> m_dialog;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    State m_state = State::Idle;
    qint64 m_received = 0;
    qint64 m_total = -1;
    QString m_host;
    QString m_refusal;
};
