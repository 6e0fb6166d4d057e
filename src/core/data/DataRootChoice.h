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
// A run on the simulated programmer keeps its records apart from real drivers'
// ones: unless --data-dir names a folder, its data root is the "Simulation"
// folder below the one chosen above, which receives copies of that folder's
// catalogue, default files and sounds that it does not have yet.
enum class DataRootSource { CommandLine, ExecutableFolder, UserFolder };

struct DataRootRequest {
    QString commandLineFolder;  // --data-dir; empty when not given
    QString executableFolder;
    QString userFolder;      // the per-user data folder (QStandardPaths::AppDataLocation)
    QString shippedData;     // the installed data: Driver.kv, Default/, Media/
    bool simulated = false;  // the run is on the simulated programmer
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
    QString simulationOf;    // a simulated run's own folder: the data root it was made below
    bool created = false;    // the per-user folder did not exist before this start

    bool ok() const { return error.isEmpty(); }
    // "Data folder: <folder> (<how it was chosen>)".
    QString summary() const;
    // The whole account, for standard error: the summary, what was copied, what is missing.
    QStringList report() const;
    // What the event log says at start: the report on a start that created or
    // filled the per-user folder, nothing otherwise (the log keeps to the
    // devices; the folder is told in Help > About, the status bar and --help).
    QStringList logLines() const;
};

DataRootChoice ChooseDataRoot(const DataRootRequest& request);
// The folder ChooseDataRoot would take, without creating or copying anything (for --help).
DataRootChoice PlanDataRoot(const DataRootRequest& request);

// The shipped data of a copy installed with its executable in `executableFolder`.
QString ShippedDataFolder(const QString& executableFolder);

// The per-user data folder (QStandardPaths::AppDataLocation); empty when HOME
// is unset, empty or not an absolute path.
QString PerUserDataFolder();

// The folder name of a simulated run's own data root.
inline const char* const kSimulationFolderName = "Simulation";
