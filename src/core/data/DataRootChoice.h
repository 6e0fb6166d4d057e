#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The data root (ModuleDirectory) is chosen once at start-up:
//  1. the folder given with --data-dir;
//  2. the executable's folder, when it holds Driver.kv and can be written
//     (a build folder or a portable copy);
//  3. otherwise a per-user folder (an installed copy), which receives copies of
//     the shipped data it does not have yet. A file already there (a downloaded
//     catalogue, an edited default file) is never replaced.
enum class DataRootSource { CommandLine, ExecutableFolder, UserFolder };

struct DataRootRequest {
    QString commandLineFolder;  // --data-dir; empty when not given
    QString executableFolder;
    QString userFolder;   // the per-user data folder (QStandardPaths::AppDataLocation)
    QString shippedData;  // the installed data: Driver.kv, Default/, Media/
    // Whether the tool can write into a folder; by default the file system's answer.
    std::function<bool(const QString& folder)> writable;
};

struct DataRootChoice {
    DataRootSource source = DataRootSource::ExecutableFolder;
    QString folder;
    QString shippedData;     // where the copies came from (per-user folder only)
    QStringList copied;      // shipped files copied in at this start, relative to the folder
    QStringList missing;     // shipped items not found: "Driver.kv", "Default/", "Media/"
    QStringList copyErrors;  // one text per file that could not be copied
    QString error;           // the folder cannot be used; nothing was written anywhere

    bool ok() const { return error.isEmpty(); }
    // What the event log says at start: the folder in use, what was copied, what is missing.
    QStringList report() const;
};

DataRootChoice ChooseDataRoot(const DataRootRequest& request);

// The shipped data of a copy installed with its executable in `executableFolder`.
QString ShippedDataFolder(const QString& executableFolder);
