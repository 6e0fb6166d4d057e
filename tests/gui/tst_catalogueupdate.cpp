// "Check for updates" against a real HTTPS server on 127.0.0.1: a throw-away
// certificate authority and server certificates are made with openssl when the
// test starts, and the download trusts that authority alone.
#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/ModuleDirectory.h"
#include "core/sim/SimBackend.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/CatalogueUpdate.h"
#include "support/RecordingEventLog.h"
#include "support/RecordingPrompts.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

using Outcome = CatalogueUpdate::Outcome;

// The exact prompt texts the updater shows; the tests compare the whole list of prompts against
// them.
const QString kStart = QStringLiteral("Start retrieving files from the server...");
const QString kFailed = QStringLiteral("Download failed. Existing file remains unchanged.");
const QString kUpdated = QStringLiteral("File updated successfully,Please restart for the changes to take effect.");
const QString kNoConnection = QStringLiteral("Failed to connect to server.");
// Written as the target catalogue before every test. Each failure case checks that the target
// still holds these exact bytes.
const QByteArray kOldCatalogue = "{ \"Vendor\" : \"Korvani\", \"SubFolder\" : [ { \"PowerID\" : 0 } ] } // old\n";

// Builds a catalogue body: a leading comment line and one driver entry. With closed, a final
// {"PowerID":0} entry is added, which the "no closing PowerID 0" row shows the check requires.
QByteArray Catalogue(bool closed = true)
{
    QByteArray bytes =
        "// Driver catalogue\n{\"Vendor\":\"Korvani\",\"SubFolder\":[{\"PowerID\":1,\"ModelName\":\"KV-040W-4W\","
        "\"MaxOutVoltage_V\":54,\"MinOutputCurrent_mA\":350,\"MaxOutputCurrent_mA\":1050,"
        "\"MinOutPutPercent_MinLimit\":1.0,\"MinOutPutPercent_MaxLimit\":10.0,\"ONTime\":true,"
        "\"StartCounter\":true,\"TemperatureEvent\":true}";
    if (closed)
        bytes += ",{\"PowerID\":0}";
    return bytes + "]}\n";
}

// What the server answers for one path.
struct Answer {
    QByteArray status = "200 OK";
    QByteArray body;
    bool contentLength = true;
    qsizetype sendOnly = -1;  // send this many bytes of the body, then close (or hold)
    bool hold = false;        // keep the connection open after sendOnly bytes
    QByteArray location;      // a redirect's target

    // Without Content-Length, the client learns where the body ends only when the connection
    // closes.
    Answer noLength() const
    {
        return change([](Answer& a) { a.contentLength = false; });
    }
    Answer cutAfter(qsizetype n) const
    {
        return change([n](Answer& a) { a.sendOnly = n; });
    }
    Answer holdAfter(qsizetype n) const
    {
        return change([n](Answer& a) { a.sendOnly = n, a.hold = true; });
    }
    // Copies this answer, applies f to the copy and returns it, so one base answer can be varied
    // without changing it.
    template <class F>
    Answer change(F f) const
    {
        Answer a = *this;
        f(a);
        return a;
    }
};

Answer Serve(const QByteArray& body, const QByteArray& status = "200 OK")
{
    Answer a;
    a.status = status;
    a.body = body;
    return a;
}

// A body-less answer with a Location header, used for 3xx redirects.
Answer Redirect(const QByteArray& status, const QByteArray& location)
{
    Answer a = Serve({}, status);
    a.location = location;
    return a;
}

}  // namespace

// Registers Answer with the meta-type system so it can be a QTest data column and read back with
// QFETCH.
Q_DECLARE_METATYPE(Answer)

namespace {

// A small HTTPS/1.1 server: one request per connection.
class TestServer : public QObject {
public:
    // The server presents the given certificate and key and does not ask the client for one.
    // Listening on port 0 lets the system pick a free port, which base() and port() then report.
    TestServer(const QSslCertificate& certificate, const QSslKey& key)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        // Each new connection triggers accept. Connections are only handled while an event loop
        // runs, which the spies' waits provide.
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &TestServer::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.serverPort()); }
    quint16 port() const { return m_server.serverPort(); }

    QMap<QByteArray, Answer> answers;  // by path
    QList<QByteArray> requests;        // each request's head, as it came
    // Sockets kept open after a holdAfter answer; cleanup aborts them.
    QList<QSslSocket*> held;

private:
    // Drains every pending connection, skipping any that is not a QSslSocket. Each socket deletes
    // itself when it disconnects. read is called once straight away in case the request already
    // arrived before readyRead was connected.
    void accept()
    {
        while (m_server.hasPendingConnections()) {
            auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection());
            if (socket == nullptr)
                continue;
            connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { read(socket); });
            read(socket);
        }
    }

    // Collects bytes per socket until the blank line that ends the request head. The "answered"
    // property makes each connection get exactly one reply even if more bytes arrive later.
    void read(QSslSocket* socket)
    {
        QByteArray& head = m_heads[socket];
        head += socket->readAll();
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0 || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        requests << head.left(end);
        // The path is the second space-separated word: "GET /uploads/Driver.txt HTTP/1.1" gives
        // "/uploads/Driver.txt". A path with no answer set gets a 404 with "no such file".
        const QByteArray path = head.split(' ').value(1);
        m_heads.remove(socket);
        const Answer a = answers.value(path, Serve("no such file", "404 Not Found"));
        QByteArray reply = "HTTP/1.1 " + a.status + "\r\nContent-Type: text/plain\r\nConnection: close\r\n";
        if (a.contentLength)
            reply += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
        if (!a.location.isEmpty())
            reply += "Location: " + a.location + "\r\n";
        // With sendOnly set, the header still announces the full length. cutAfter(40) sends only
        // 40 body bytes and closes, so the client sees a short body.
        reply += "\r\n" + (a.sendOnly >= 0 ? a.body.left(a.sendOnly) : a.body);
        socket->write(reply);
        // A held socket stays open with nothing more to send, so the client must give up by its
        // stall timer or be cancelled.
        if (a.hold)
            held << socket;
        else
            socket->disconnectFromHost();
    }

    QSslServer m_server;
    QMap<QSslSocket*, QByteArray> m_heads;
};

// Runs openssl in folder with its output merged. It fails on a non-zero exit or if openssl has not
// finished within 60 s, and logs the arguments and output either way.
bool RunOpenssl(const QString& folder, const QStringList& arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "openssl" << arguments << p.readAll();
        return false;
    }
    return true;
}

// Returns the file's bytes, or "<missing>" if it cannot be opened, so a missing file never
// compares equal to empty expected content.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// Drives CatalogueUpdate against local HTTPS servers. init gives each test function and data row
// its own module folder holding the old catalogue, a fresh window and an updater that trusts only
// the test authority.
class TestCatalogueUpdate : public QObject {
    Q_OBJECT

    QTemporaryDir m_certs;
    QSslConfiguration m_trust;  // the test authority alone
    std::unique_ptr<TestServer> m_server;
    // Signed by the test authority, but for another host name.
    std::unique_ptr<TestServer> m_wrongHost;
    // Self-signed for the loopback address, by no authority in m_trust.
    std::unique_ptr<TestServer> m_untrusted;

    QTemporaryDir m_dir;
    QString m_root;
    RecordingPrompts m_prompts;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<CatalogueUpdate> m_update;

    QString target() const { return m_root + QStringLiteral("/Driver.kv"); }
    // Lists the Download folder. The list is also empty when the folder does not exist, so an
    // empty result alone does not show the folder was never made.
    QStringList downloadFiles() const
    {
        return QDir(m_root + QStringLiteral("/Download")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Builds the test authority (CA:TRUE, certificate signing), then two server certificates it
    // signs with the given subject names, then a self-signed one. All use P-256 keys without a
    // passphrase and are valid for two days. The chain of && stops at the first openssl step that
    // fails.
    bool makeCertificates()
    {
        const QString dir = m_certs.path();
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // Writes the extension file, makes a key and request, then signs the request with the
        // authority. -CAcreateserial creates the serial file on first use.
        auto signedBy = [&](const QString& name, const QString& altName) {
            const QString ext = name + QStringLiteral(".ext");
            QFile f(dir + QLatin1Char('/') + ext);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + altName.toLatin1()
                    + "\n");
            f.close();
            return RunOpenssl(dir, QStringList{QStringLiteral("req")} + ec
                                       + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                                     QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                                     QStringLiteral("-subj"), QStringLiteral("/CN=") + name})
                   && RunOpenssl(dir,
                                 {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                  name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                                  QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                                  QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), ext,
                                  QStringLiteral("-out"), name + QStringLiteral(".pem")});
        };
        return RunOpenssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                                 QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                                 QStringLiteral("/CN=Throw-away test CA"), QStringLiteral("-addext"),
                                                 QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                                 QStringLiteral("-addext"),
                                                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
               && signedBy(QStringLiteral("server"), QStringLiteral("IP:127.0.0.1,DNS:localhost"))
               && signedBy(QStringLiteral("wronghost"), QStringLiteral("DNS:wrong-host.invalid"))
               // A certificate of its own, from no authority the download knows.
               && RunOpenssl(
                   dir,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("untrusted.key"), QStringLiteral("-out"),
                                     QStringLiteral("untrusted.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                     QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    }

    // Loads name.pem and name.key from the certificate folder, or returns null if either is
    // missing, which fails initTestCase.
    std::unique_ptr<TestServer> makeServer(const QString& name)
    {
        const QString dir = m_certs.path() + QLatin1Char('/');
        const auto certificates = QSslCertificate::fromPath(dir + name + QStringLiteral(".pem"));
        const QSslKey key(Read(dir + name + QStringLiteral(".key")), QSsl::Ec);
        if (certificates.isEmpty() || key.isNull())
            return nullptr;
        return std::make_unique<TestServer>(certificates.first(), key);
    }

    // Runs one check and waits for its end.
    Outcome check(const QString& server)
    {
        QSignalSpy spy(m_update.get(), &CatalogueUpdate::finished);
        m_update->start(server, QStringLiteral("settings.ini"));
        if (spy.isEmpty())
            spy.wait(30000);
        return spy.isEmpty() ? Outcome(-1) : spy.first().first().value<Outcome>();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("this Qt has no TLS backend");
        // The local server is never reached through a proxy the machine may have set.
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        QVERIFY(m_certs.isValid());
        QVERIFY2(makeCertificates(), "openssl could not make the test certificates");
        m_trust = QSslConfiguration::defaultConfiguration();
        m_trust.setCaCertificates(QSslCertificate::fromPath(m_certs.path() + QStringLiteral("/ca.pem")));
        // Exactly one authority certificate must be loaded, or the trust checks below would prove
        // nothing.
        QCOMPARE(m_trust.caCertificates().size(), 1);
        m_server = makeServer(QStringLiteral("server"));
        m_wrongHost = makeServer(QStringLiteral("wronghost"));
        m_untrusted = makeServer(QStringLiteral("untrusted"));
        QVERIFY(m_server && m_wrongHost && m_untrusted);
    }

    void init()
    {
        // The folder is named from the function and data tag, spaces turned into underscores, for
        // example "validCatalogueReplacesTheOldOne_direct", so data rows never share files.
        m_root = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('_')
                                + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '_'));
        QVERIFY(QDir().mkpath(m_root));
        SetModuleDirectory(m_root);
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(kOldCatalogue) == kOldCatalogue.size());
        old.close();
        m_prompts.clear();
        // Only the main server is reset here. The failure test clears the other two servers'
        // answers itself.
        m_server->answers.clear();
        m_server->requests.clear();
        m_window = std::make_unique<QWidget>();
        m_window->show();
        m_update = std::make_unique<CatalogueUpdate>(m_prompts, m_window.get());
        m_update->setTlsConfiguration(m_trust);
    }

    // The updater is destroyed before the window it was given. Read-write access to the root is
    // restored so a read-only test folder can be removed, and the module directory is reset.
    void cleanup()
    {
        m_update.reset();
        m_window.reset();
        for (QSslSocket* s : m_server->held)
            s->abort();
        m_server->held.clear();
        QFile::setPermissions(m_root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetModuleDirectory(QString());
    }

    void validCatalogueReplacesTheOldOne_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::newRow("direct") << false;
        QTest::newRow("redirected to another https address") << true;
    }

    void validCatalogueReplacesTheOldOne()
    {
        QFETCH(bool, redirect);
        const QByteArray fresh = Catalogue();
        if (redirect) {
            // The first path answers with a redirect to another path on the same server, so two
            // requests are expected.
            m_server->answers["/uploads/Driver.txt"] =
                Redirect("302 Found", (m_server->base() + "/mirror/Driver.txt").toLatin1());
            m_server->answers["/mirror/Driver.txt"] = Serve(fresh);
        } else {
            m_server->answers["/uploads/Driver.txt"] = Serve(fresh);
        }
        QSignalSpy progress(m_update.get(), &CatalogueUpdate::progress);

        // A base address with a trailing slash still leads to "/uploads/Driver.txt", as the
        // request check below confirms.
        QCOMPARE(check(m_server->base() + QStringLiteral("/")), Outcome::Replaced);
        QCOMPARE(m_prompts.messages(), (QStringList{kStart, kUpdated}));
        QCOMPARE(Read(target()), fresh);
        QCOMPARE(Read(CatalogueUpdate::DownloadPath()), fresh);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), fresh.size());
        // The last progress report gives received and total, both the full body size.
        QCOMPARE(progress.last().at(1).toLongLong(), fresh.size());
        QVERIFY(!m_update->isRunning());
        QVERIFY(!m_update->dialog()->isVisible());
        // The replaced catalogue is kept for one step back; no temporary file is left beside them.
        QCOMPARE(Read(CatalogueUpdate::PreviousPath()), kOldCatalogue);
        // Exactly two files in the folder: the new catalogue and the previous one.
        QCOMPARE(QDir(m_root).entryList(QDir::Files),
                 (QStringList{QStringLiteral("Driver.kv"), QStringLiteral("Driver.kv.previous")}));
        // The dialog names the address actually reached.
        const QString source = m_update->dialog()->findChild<QLabel*>(QStringLiteral("catalogueSourceLabel"))->text();
        QVERIFY2(
            source.endsWith(redirect ? QStringLiteral("/mirror/Driver.txt") : QStringLiteral("/uploads/Driver.txt")),
            qPrintable(source));

        // The request: the fixed path, the user agent, no cache on the way.
        const QByteArray request = m_server->requests.first();
        QVERIFY2(request.startsWith("GET /uploads/Driver.txt HTTP/1.1\r\n"), request.constData());
        QVERIFY(request.contains("\r\nUser-Agent: KorvaniProg_Downloader\r\n"));
        QVERIFY(request.contains("\r\nCache-Control: no-cache\r\n"));
        QCOMPARE(m_server->requests.size(), redirect ? 2 : 1);
    }

    void failedDownloadsKeepTheOldCatalogue_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("server");  // "wrong host", "untrusted", or the test server
        QTest::addColumn<QStringList>("messages");
        const QStringList failed{kStart, kFailed};
        QByteArray padded = Catalogue();
        // The padded catalogue is one byte over kMaxCatalogueBytes.
        padded.append(QByteArray(kMaxCatalogueBytes + 1 - padded.size(), ' '));

        QTest::newRow("no closing PowerID 0") << Serve(Catalogue(false)) << QString() << failed;
        // What the loader cannot read, or no driver can be, never replaces the catalogue.
        QTest::newRow("voltage a string")
            << Serve(Catalogue().replace("\"MaxOutVoltage_V\":54", "\"MaxOutVoltage_V\":\"54\"")) << QString()
            << failed;
        QTest::newRow("current of 60000 mA")
            << Serve(Catalogue().replace("\"MaxOutputCurrent_mA\":1050", "\"MaxOutputCurrent_mA\":60000")) << QString()
            << failed;
        QTest::newRow("empty body") << Serve({}) << QString() << failed;
        QTest::newRow("1,048,577 bytes") << Serve(padded) << QString() << failed;
        // The size limit must also hold when no length is announced up front.
        QTest::newRow("1,048,577 bytes, no length") << Serve(padded).noLength() << QString() << failed;
        QTest::newRow("404") << Serve(Catalogue(), "404 Not Found") << QString() << failed;
        QTest::newRow("500") << Serve(Catalogue(), "500 Internal Server Error") << QString() << failed;
        QTest::newRow("cut mid-transfer") << Serve(Catalogue()).cutAfter(40) << QString() << failed;
        QTest::newRow("redirect to http")
            << Redirect("301 Moved Permanently", "http://127.0.0.1/x") << QString() << failed;
        QTest::newRow("untrusted certificate")
            << Serve(Catalogue()) << QStringLiteral("untrusted") << QStringList{kNoConnection};
        QTest::newRow("certificate of another host")
            << Serve(Catalogue()) << QStringLiteral("wrong host") << QStringList{kNoConnection};
    }

    void failedDownloadsKeepTheOldCatalogue()
    {
        QFETCH(Answer, answer);
        QFETCH(QString, server);
        QFETCH(QStringList, messages);
        // An empty server column means the main test server.
        TestServer* s = server == QLatin1String("untrusted")    ? m_untrusted.get()
                        : server == QLatin1String("wrong host") ? m_wrongHost.get()
                                                                : m_server.get();
        s->answers["/uploads/Driver.txt"] = answer;

        const Outcome outcome = check(s->base());
        // Rows with one message are failures to connect. Rows with two got an answer that was then
        // rejected.
        QCOMPARE(outcome, messages.size() == 1 ? Outcome::ConnectFailed : Outcome::Failed);
        QCOMPARE(m_prompts.messages(), messages);
        QCOMPARE(Read(target()), kOldCatalogue);
        QCOMPARE(downloadFiles(), QStringList());
        // Without a connection, the Download folder is never created.
        if (messages.size() == 1)  // no answer came: nothing was made
            QVERIFY(!QDir(CatalogueUpdate::DownloadFolder()).exists());
        // Needed because init clears only the main server's answers.
        s->answers.clear();
    }

    // A link left where the download goes is removed as a link: the file it points to keeps its
    // permissions.
    void linkInTheDownloadFolderIsNotFollowed()
    {
        const QString outside = m_dir.filePath(QStringLiteral("outside-read-only.txt"));
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("keep") == 4);
        f.close();
        // The outside file is made read-only, so any change to its permissions after the download
        // shows the link was followed.
        QVERIFY(QFile::setPermissions(outside, QFile::ReadOwner));
        QVERIFY(QDir().mkpath(CatalogueUpdate::DownloadFolder()));
        // A symbolic link is planted at the download path, pointing outside the test folder.
        QVERIFY(QFile::link(outside, CatalogueUpdate::DownloadPath()));
        m_server->answers["/uploads/Driver.txt"] = Serve(Catalogue());
        QCOMPARE(check(m_server->base()), Outcome::Replaced);
        // The outside file is still read-only for its owner and still holds "keep".
        QCOMPARE(QFile::permissions(outside) & (QFile::WriteOwner | QFile::ReadOwner), QFile::ReadOwner);
        QCOMPARE(Read(outside), QByteArray("keep"));
        QVERIFY(!QFileInfo(CatalogueUpdate::DownloadPath()).isSymLink());
        // Write access is given back so the temporary folder can be removed.
        QFile::setPermissions(outside, QFile::ReadOwner | QFile::WriteOwner);
    }

    // A hostile server that never stops: the transfer ends just past 1 MiB.
    void endlessBodyIsCutOffAtOneMebibyte()
    {
        // Four MiB with no length: only the limit can stop the transfer.
        m_server->answers["/uploads/Driver.txt"] = Serve(QByteArray(4 * 1024 * 1024, 'x')).noLength();
        QCOMPARE(check(m_server->base()), Outcome::Failed);
        QCOMPARE(m_prompts.messages(), (QStringList{kStart, kFailed}));
        QVERIFY(m_update->bytesReceived() > kMaxCatalogueBytes);
        // Reading stops more than kMaxCatalogueBytes in, but at most 4096 bytes past it.
        QVERIFY(m_update->bytesReceived() <= kMaxCatalogueBytes + 4096);
        QCOMPARE(downloadFiles(), QStringList());
        QCOMPARE(Read(target()), kOldCatalogue);
    }

    void noServerListening()
    {
        // Listening and then closing yields a port that nothing listens on, so the connection is
        // refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        QCOMPARE(check(QStringLiteral("https://127.0.0.1:%1").arg(port)), Outcome::ConnectFailed);
        QCOMPARE(m_prompts.messages(), QStringList{kNoConnection});
        QVERIFY(!QDir(CatalogueUpdate::DownloadFolder()).exists());
        QCOMPARE(Read(target()), kOldCatalogue);
    }

    // A server that takes the connection and then says nothing (no TLS answer, or
    // no more bytes) is given up after the stall time; the event log names the
    // host and the reason beside the usual message.
    void silentServerIsGivenUp()
    {
        RecordingEventLog log;
        m_update->setEventLog(&log);
        // The stall time is set to 300 ms on this instance before the check starts. The log line
        // shows it as 0.3 s.
        m_update->setStallTimeout(300);
        // The TCP listener takes connections into its backlog but never starts TLS or sends a
        // byte.
        QTcpServer mute;  // accepts, never answers
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        QCOMPARE(check(QStringLiteral("https://127.0.0.1:%1").arg(mute.serverPort())), Outcome::ConnectFailed);
        QCOMPARE(m_prompts.messages(), QStringList{kNoConnection});
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Check for updates: 127.0.0.1: no data for 0.3 s")});
        QVERIFY(!QDir(CatalogueUpdate::DownloadFolder()).exists());
        QCOMPARE(Read(target()), kOldCatalogue);

        // The answer stops after 1000 of its 5000 bytes.
        m_prompts.clear();
        log.clear();
        m_server->answers["/uploads/Driver.txt"] = Serve(QByteArray(5000, ' ')).holdAfter(1000);
        QCOMPARE(check(m_server->base()), Outcome::Failed);
        // Exactly the 1000 bytes sent before the hold are counted.
        QCOMPARE(m_update->bytesReceived(), qint64(1000));
        QCOMPARE(m_prompts.messages(), (QStringList{kStart, kFailed}));
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Check for updates: 127.0.0.1: no data for 0.3 s")});
        QCOMPARE(downloadFiles(), QStringList());
        QCOMPARE(Read(target()), kOldCatalogue);
        // The class default of 30000 ms is unchanged; only this instance was lowered.
        QCOMPARE(CatalogueUpdate::kStallTimeoutMs, 30000);
    }

    // A download the check refuses: the event log says what in it no driver can have.
    void refusedCatalogueSaysWhyInTheEventLog()
    {
        RecordingEventLog log;
        m_update->setEventLog(&log);
        // A 60000 mA maximum current is refused as a driver no catalogue can hold.
        m_server->answers["/uploads/Driver.txt"] =
            Serve(Catalogue().replace("\"MaxOutputCurrent_mA\":1050", "\"MaxOutputCurrent_mA\":60000"));
        QCOMPARE(check(m_server->base()), Outcome::Failed);
        QCOMPARE(m_prompts.messages(), (QStringList{kStart, kFailed}));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().front().startsWith(
                     QStringLiteral("Check for updates: 127.0.0.1: the download is not a driver catalogue: model ")),
                 qPrintable(log.lines().front()));
        QVERIFY(log.lines().front().endsWith(QStringLiteral("minimum first")));
        QCOMPARE(Read(target()), kOldCatalogue);
    }

    // A refused connection: Qt's own words for it go to the event log.
    void refusedConnectionIsLogged()
    {
        RecordingEventLog log;
        m_update->setEventLog(&log);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        QCOMPARE(check(QStringLiteral("https://127.0.0.1:%1").arg(port)), Outcome::ConnectFailed);
        // The log line carries the reason text Qt gives for the refused connection.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("Check for updates: 127.0.0.1: Connection refused")});
    }

    void serverAddressMustBeHttps_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("url");  // empty: refused
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("blank") << QStringLiteral("  ") << QString();
        QTest::newRow("http") << QStringLiteral("http://downloads.example.com") << QString();
        QTest::newRow("ftp") << QStringLiteral("ftp://downloads.example.com") << QString();
        QTest::newRow("query") << QStringLiteral("https://downloads.example.com/?a=1") << QString();
        QTest::newRow("host only") << QStringLiteral("downloads.example.com")
                                   << QStringLiteral("https://downloads.example.com/uploads/Driver.txt");
        QTest::newRow("with a folder") << QStringLiteral("https://example.com:8443/korvani/")
                                       << QStringLiteral("https://example.com:8443/korvani/uploads/Driver.txt");
    }

    void serverAddressMustBeHttps()
    {
        QFETCH(QString, server);
        QFETCH(QString, url);
        const auto built = CatalogueUpdate::CatalogueUrl(server);
        QCOMPARE(built ? built->toString() : QString(), url);
        // Refused addresses are also run through a full check, to show nothing is sent.
        if (!url.isEmpty())
            return;
        // Refused before anything goes out: the user is told how to set one.
        QCOMPARE(check(server), Outcome::NoServer);
        QCOMPARE(m_prompts.messages().size(), 1);
        QVERIFY(m_prompts.lastMessage().contains(QStringLiteral("\"CatalogueServer\" in the settings (settings.ini)")));
        QVERIFY(m_prompts.lastMessage().contains(QStringLiteral("--catalogue-server URL")));
        QVERIFY(!QDir(CatalogueUpdate::DownloadFolder()).exists());
        QCOMPARE(Read(target()), kOldCatalogue);
    }

    void cancelRemovesThePartialFile()
    {
        m_server->answers["/uploads/Driver.txt"] = Serve(QByteArray(5000, ' ')).holdAfter(1000);
        QSignalSpy spy(m_update.get(), &CatalogueUpdate::finished);
        // An empty settings name is passed here; start must still return true for a valid address.
        QVERIFY(m_update->start(m_server->base(), QString()));
        // Polls until the held answer's 1000 bytes have arrived, for up to 30 s.
        QTRY_COMPARE_WITH_TIMEOUT(m_update->bytesReceived(), qint64(1000), 30000);
        QDialog* dialog = m_update->dialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), dialog);
        const QLocale locale;
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("catalogueProgressLabel"))->text(),
                 QStringLiteral("%1 of %2 bytes received").arg(locale.toString(1000), locale.toString(5000)));
        // The partial download lies in the Download folder under the catalogue's name.
        QCOMPARE(downloadFiles(), QStringList{QStringLiteral("Driver.kv")});
        if (const QString images = qEnvironmentVariable("VT_DOC_IMAGES"); !images.isEmpty())
            dialog->grab().save(images + QStringLiteral("/catalogue-download.png"));

        dialog->findChild<QPushButton*>(QStringLiteral("cancelDownloadPushButton"))->click();
        // The click alone, with no waiting, must have emitted finished once with Cancelled.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().value<Outcome>(), Outcome::Cancelled);
        QCOMPARE(m_prompts.messages(), (QStringList{kStart, kFailed}));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(downloadFiles(), QStringList());
        QCOMPARE(Read(target()), kOldCatalogue);
    }

    void catalogueThatCannotBeReplaced_data()
    {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("read-only folder") << true;
        QTest::newRow("Driver.kv is a folder") << false;
    }

    void catalogueThatCannotBeReplaced()
    {
        QFETCH(bool, readOnlyFolder);
        m_server->answers["/uploads/Driver.txt"] = Serve(Catalogue());
        QVERIFY(QDir().mkpath(CatalogueUpdate::DownloadFolder()));
        if (readOnlyFolder) {
            // Skipped as root, because root can write into a folder without write permission.
            if (geteuid() == 0)
                QSKIP("root writes into read-only folders");
            QVERIFY(QFile::setPermissions(m_root, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            QVERIFY(QFile::remove(target()));
            // The target is replaced by a folder with a subfolder in it, so it cannot be deleted
            // as a file.
            QVERIFY(QDir().mkpath(target() + QStringLiteral("/inside")));
        }

        QCOMPARE(check(m_server->base()), Outcome::CopyFailed);
        const QStringList shown = m_prompts.messages();
        // Three prompts: the start message, the message that the old file could not be deleted,
        // then the copy failure with both paths in native form.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0], kStart);
        QCOMPARE(shown[1], QStringLiteral("Failed to delete old file. It may be in use."));
        QVERIFY2(shown[2].startsWith(QStringLiteral("Download successful but copy failed.\nError code: ")),
                 qPrintable(shown[2]));
        QVERIFY2(shown[2].endsWith(QStringLiteral("\nPlease copy manually from:\n%1\nto:\n%2")
                                       .arg(QDir::toNativeSeparators(CatalogueUpdate::DownloadPath()),
                                            QDir::toNativeSeparators(target()))),
                 qPrintable(shown[2]));
        if (readOnlyFolder)
            QCOMPARE(Read(target()), kOldCatalogue);
        else
            QVERIFY(QFileInfo(target()).isDir());
        // The checked download is there to be copied by hand.
        QCOMPARE(Read(CatalogueUpdate::DownloadPath()), Catalogue());
    }

    // The whole way: Help > Check for updates on the main frame, the server
    // from the settings or from the command line.
    void checkForUpdatesFromTheHelpMenu()
    {
        m_server->answers["/uploads/Driver.txt"] = Serve(Catalogue());
        const QString ini = m_root + QStringLiteral("/settings.ini");
        AppSettings settings(ini);
        SystemClock clock;
        RecordingSoundPlayer sounds;
        SimBackend sim;
        // The simulator is passed for both device slots of the frame services.
        CLumideskApp app(FrameServices{&settings, &m_prompts, &clock, &sounds, &sim, &sim});
        CMainFrame* frame = app.initInstance(false);
        // Trust is set on the application's own updater after initInstance, before the action is
        // first triggered.
        app.catalogueUpdate()->setTlsConfiguration(m_trust);
        auto* action = frame->findChild<QAction*>(QStringLiteral("actionCheckUpdates"));
        QVERIFY(action);

        // Like check, but started through the Help menu action.
        auto run = [&] {
            QSignalSpy spy(app.catalogueUpdate(), &CatalogueUpdate::finished);
            action->trigger();
            if (spy.isEmpty())
                spy.wait(30000);
            return spy.isEmpty() ? Outcome(-1) : spy.first().first().value<Outcome>();
        };
        // None set: the user learns where to set one.
        QCOMPARE(run(), Outcome::NoServer);
        // The no-server message names the full path of the settings file.
        QVERIFY(m_prompts.lastMessage().contains(settings.store().fileName()));

        settings.setCatalogueServer(m_server->base());
        QCOMPARE(run(), Outcome::Replaced);
        QCOMPARE(Read(target()), Catalogue());

        // The command line's address wins over the setting.
        settings.setCatalogueServer(QStringLiteral("https://127.0.0.1:1"));
        // The setting now points at port 1 on the loopback address, and the command line names the
        // test server without a scheme. Success proves the command line wins and gets https added.
        app.setCatalogueServer(QStringLiteral("127.0.0.1:%1").arg(m_server->port()));
        m_prompts.clear();
        QCOMPARE(run(), Outcome::Replaced);
        QCOMPARE(m_prompts.messages(), (QStringList{kStart, kUpdated}));
    }
};

// QTEST_MAIN gives the test its main(). The .moc include is needed because a Q_OBJECT class is
// defined in this source file.
QTEST_MAIN(TestCatalogueUpdate)
#include "tst_catalogueupdate.moc"
