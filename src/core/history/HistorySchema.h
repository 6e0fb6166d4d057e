#pragma once

#include <QString>

class QSqlDatabase;

// The lot history's tables, their version and the steps from one version to
// the next. Internal to LotHistory.

enum class SchemaOutcome {
    Ready,    // the schema is at the current version
    Failed,   // the database could not be asked (see the error)
    Damaged,  // SQLite: the file is not a readable database
    Newer,    // written by a newer version: never touched
    Foreign,  // SQLite: a database, but not a lot history
};

int CurrentSchemaVersion();

// Sets up the connection (SQLite: WAL, full sync, foreign keys) and runs the
// migrations the database lacks, in one transaction that other stations wait for.
SchemaOutcome PrepareSchema(QSqlDatabase& db, bool sqlite, QString* error);

// Moves a SQLite file (with its -wal and -shm files) aside as
// <file>.corrupt-<time> or <file>.newer-<time>; `kept` gets the new name.
bool MoveSqliteAside(const QString& path, SchemaOutcome why, QString* kept, QString* error);
