#pragma once

#include <QString>

#include <optional>

// Where the lot history lives: the embedded SQLite file below the data root
// (the default), or a PostgreSQL server shared by the stations of a line.
//
// A location never carries a password. For PostgreSQL, libpq finds it itself
// in the user's password file (~/.pgpass or PGPASSFILE) or in PGPASSWORD.
struct HistoryLocation {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString sqlitePath;  // Sqlite
    QString host;        // Postgres: a name, an address or a socket folder ("/run/postgresql")
    int port = -1;       // -1: libpq's default
    QString user;        // empty: libpq's default (PGUSER, then the login name)
    QString database;    // empty: libpq's default

    // For logs and messages: the path, or the URL without any password.
    QString display() const;
    bool operator==(const HistoryLocation&) const = default;
};

// <data root>/lot-history.sqlite
QString DefaultHistoryPath();

// Reads the setting "LotHistory" or the option --lot-history:
//   empty                                         -> the SQLite default
//   postgresql://[user@]host[:port]/database      (postgres:// too)
//   postgresql:///database?host=/run/postgresql   a Unix socket folder
//   sqlite:PATH or a path ending in .sqlite       -> that SQLite file
// A URL holding a password is refused (the password belongs in the password
// file or the environment); the message then never repeats it.
std::optional<HistoryLocation> ParseHistoryLocation(const QString& text, QString* error);
