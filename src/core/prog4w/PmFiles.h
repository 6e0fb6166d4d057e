#pragma once

#include "core/app/LocalTime.h"
#include "core/data/ConfigDatabase.h"

#include <QByteArray>
#include <QString>

// Files of the production page: the exported configuration and the folder of
// the production lot records.

// The configuration file of a database entry: the 4-wire configuration members
// plus "GenTime" and "Description", in the styled layout of configuration files.
QByteArray PmExportBytes(const DatabaseEntry& entry);

// The name a save dialog proposes: "2026-3-07 KV-040W-4W(Warehouse A)". Model
// name and description are made safe as one file name, so a description with
// a separator never points the dialog into another folder.
QString PmExportFileName(const DatabaseEntry& entry, const QString& modelName, const LocalTime& today);

// The folder of the production lot records. `stored` is the folder kept in the
// settings; when it is not an existing folder, <dataRoot>/ConfiguratorData is
// used and created. *storeIt tells whether the result must be stored. On
// failure the message to show ("Failed to create log directory: %s (Error: %d)").
struct PmCsvFolder {
    QString folder;
    bool storeIt = false;
    QString error;  // empty on success
};
PmCsvFolder PreparePmCsvFolder(const QString& stored, const QString& dataRoot);

// Tries to create "<folder>/__test_write_<pid as %08X>.tmp" exclusively and
// removes it again. True when the folder takes new files.
bool ProbeFolderWritable(const QString& folder);
