#pragma once

#include "core/history/HistoryLocation.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throw-away PostgreSQL cluster for the history's tests and benchmark: the
// Debian server's initdb and pg_ctl (/usr/lib/postgresql/<version>/bin) make
// and start it in a temporary folder, listening only on a Unix socket in that
// folder. PostgreSQL refuses to run as root: under root the cluster belongs to
// the user "nobody" and its commands run through runuser. Nothing outside the
// folder is touched; the destructor stops the server and removes the folder.
class PgCluster {
public:
    // The folder of initdb and pg_ctl, newest version first; empty when the
    // server is not installed.
    static QString FindBinDir();

    struct Options {
        bool durable = false;  // fsync on: for measuring commits; tests run without it
    };

    PgCluster();
    explicit PgCluster(Options options);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool start(QString* error);  // initdb (once) and start
    bool stop(QString* error = nullptr);
    bool running() const { return m_running; }

    QString socketDir() const;
    static constexpr int kPort = 5432;
    // A location on this cluster's socket as the superuser "postgres".
    HistoryLocation location(const QString& database) const;
    // CREATE DATABASE / DROP DATABASE through the maintenance database.
    bool createDatabase(const QString& name, QString* error);
    bool dropDatabase(const QString& name, QString* error);

private:
    bool runAsOwner(const QString& program, const QStringList& args, QString* error) const;

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    bool m_initialised = false;
    bool m_running = false;
};
