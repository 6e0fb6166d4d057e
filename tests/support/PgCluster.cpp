/*
 * Makes, starts and stops a throw-away PostgreSQL cluster and runs admin SQL on it. The server
 * binaries are found when the object is built; start() runs initdb once into a temporary folder
 * and then pg_ctl start, both through runAsOwner, which under root runs them as nobody. stop() and
 * the destructor run pg_ctl stop. createDatabase and dropDatabase each open a short-lived QPSQL
 * connection to the "postgres" database over the cluster's socket. m_initialised keeps a start()
 * after stop() from running initdb again on the same folder.
 */
#include "PgCluster.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>

#include <pwd.h>
#include <unistd.h>

namespace {

// Checks the effective user id, which decides whether the folder is handed to nobody and commands
// are wrapped in runuser.
bool IsRoot() { return geteuid() == 0; }

// Gives the tree to the user the server runs as.
bool GiveTo(const QString& path, uid_t uid, gid_t gid)
{
    // The folder itself is chowned before its contents; the first failed chown ends the walk with
    // false, leaving the tree partly changed.
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    QDir dir(path);
    // Hidden entries are included so dot files change owner too; subfolders recurse and files are
    // chowned directly.
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (info.isDir() ? !GiveTo(info.filePath(), uid, gid)
                         : ::chown(QFile::encodeName(info.filePath()).constData(), uid, gid) != 0)
            return false;
    }
    return true;
}

// Makes each Admin() connection name unique; being atomic, concurrent calls from several threads
// never get the same name.
std::atomic<int> g_adminConnection{0};

}  // namespace

QString PgCluster::FindBinDir()
{
    // Version folders are compared as integers, so "16" sorts before "9" in the descending order,
    // which a string sort would reverse; a non-numeric name converts to 0 and sorts last.
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString bin = root.filePath(v + QStringLiteral("/bin"));
        // Both tools must be executable; a version that has only one of them is skipped in favour
        // of an older one.
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable()
            && QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable())
            return bin;
    }
    return {};
}

PgCluster::PgCluster() : PgCluster(Options{}) {}

PgCluster::PgCluster(Options options) : m_options(options), m_bin(FindBinDir()) {}

PgCluster::~PgCluster()
{
    if (m_running)
        stop();
}

// Empty until the first start(), which creates m_dir.
QString PgCluster::socketDir() const { return m_dir ? m_dir->path() : QString(); }

HistoryLocation PgCluster::location(const QString& database) const
{
    HistoryLocation l;
    l.kind = HistoryLocation::Kind::Postgres;
    l.host = socketDir();
    l.port = kPort;
    l.user = QStringLiteral("postgres");
    l.database = database;
    return l;
}

bool PgCluster::runAsOwner(const QString& program, const QStringList& args, QString* error) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    // Commands run inside the cluster's folder, and LC_ALL=C gives them a fixed locale.
    p.setWorkingDirectory(socketDir());
    if (IsRoot())
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                                       QStringLiteral("--"), m_bin + QLatin1Char('/') + program}
                                               + args);
    else
        p.start(m_bin + QLatin1Char('/') + program, args);
    // Waits up to 120 s; a timeout, a crash and a nonzero exit all count as failure, and error
    // then receives the program name with its stderr and stdout.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1 failed: %2 %3")
                         .arg(program, QString::fromLocal8Bit(p.readAllStandardError()),
                              QString::fromLocal8Bit(p.readAllStandardOutput()));
        return false;
    }
    return true;
}

bool PgCluster::start(QString* error)
{
    if (m_bin.isEmpty()) {
        if (error)
            *error = QStringLiteral("the PostgreSQL server is not installed (no initdb under /usr/lib/postgresql)");
        return false;
    }
    // initdb runs only on the first start; a later start() after stop() reuses the same data
    // folder.
    if (!m_initialised) {
        // QTemporaryDir replaces XXXXXX with a unique suffix and removes the folder when m_dir is
        // destroyed.
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vt-pg-XXXXXX"));
        if (!m_dir->isValid()) {
            if (error)
                *error = QStringLiteral("no temporary folder");
            return false;
        }
        // Under root the whole folder must belong to nobody before initdb, because runAsOwner runs
        // the tools as that user.
        if (IsRoot()) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || !GiveTo(m_dir->path(), nobody->pw_uid, nobody->pw_gid)) {
                if (error)
                    *error = QStringLiteral("cannot give the cluster's folder to the user nobody");
                return false;
            }
        }
        // Trust authentication with the superuser postgres lets location() connect without a
        // password; --no-sync skips flushing the new files to disk.
        if (!runAsOwner(QStringLiteral("initdb"),
                        {QStringLiteral("-D"), socketDir() + QStringLiteral("/data"), QStringLiteral("-A"),
                         QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres"),
                         QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                        error))
            return false;
        m_initialised = true;
    }
    // An empty listen_addresses turns off TCP, so the server listens only on the socket in the
    // folder; the port still names the socket file.
    QString options = QStringLiteral("-k %1 -c listen_addresses='' -p %2").arg(socketDir()).arg(kPort);
    // Without durability, fsync, synchronous commit and full-page writes are off, trading crash
    // safety for speed.
    if (!m_options.durable)
        options += QStringLiteral(" -c fsync=off -c synchronous_commit=off -c full_page_writes=off");
    // -w makes pg_ctl wait until the server is up, so a true return means it accepts connections.
    if (!runAsOwner(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), socketDir() + QStringLiteral("/data"), QStringLiteral("-l"),
                     socketDir() + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-o"), options,
                     QStringLiteral("start")},
                    error))
        return false;
    m_running = true;
    return true;
}

bool PgCluster::stop(QString* error)
{
    if (!m_running)
        return true;
    // Cleared before stopping, so the destructor does not try again after a failed stop.
    m_running = false;
    return runAsOwner(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), socketDir() + QStringLiteral("/data"), QStringLiteral("-w"),
                       QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")},
                      error);
}

namespace {

bool Admin(const PgCluster& cluster, const QString& sql, QString* error)
{
    // Each call registers its own named connection, so concurrent calls never touch each other's
    // connection or Qt's default one.
    const QString name = QStringLiteral("pg-cluster-admin-%1").arg(g_adminConnection.fetch_add(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const HistoryLocation l = cluster.location(QStringLiteral("postgres"));
        db.setHostName(l.host);
        db.setPort(l.port);
        db.setUserName(l.user);
        db.setDatabaseName(l.database);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok && error)
                *error = q.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

bool PgCluster::createDatabase(const QString& name, QString* error)
{
    // Double quotes keep the name's case and allow characters that an unquoted identifier would
    // not.
    return Admin(*this, QStringLiteral("CREATE DATABASE \"%1\"").arg(name), error);
}

bool PgCluster::dropDatabase(const QString& name, QString* error)
{
    // IF EXISTS lets a missing database count as dropped; WITH (FORCE) ends open sessions on it
    // first, so leftover connections do not block the drop.
    return Admin(*this, QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name), error);
}
