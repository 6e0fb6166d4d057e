/*
 * Decides which folder holds the program's data, and fills a per-user folder with the shipped
 * catalogue, Default/ and Media/ files it lacks. The order tried is the command line, then the
 * executable's folder if it holds the catalogue and is writable, then the per-user folder. A
 * simulated run moves into a subfolder seeded from the chosen root. PlanDataRoot works out the
 * path without creating or copying anything. ChooseDataRoot does the work and records created,
 * copied, missing and failed items for the summary and report lines.
 */
#include "core/data/DataRootChoice.h"

#include "core/app/BuildInfo.h"
#include "core/data/SafeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The shipped files are small (a catalogue, JSON files, short sounds); anything
// far larger is not ours and is not copied.
constexpr qint64 kMaxShippedFileBytes = 64 << 20;

const QString kCatalogue = QStringLiteral("Driver.kv");
const QStringList kShippedFolders = {QStringLiteral("Default"), QStringLiteral("Media")};

QString Clean(const QString& folder)
{
    // The path is made absolute and cleaned, and trailing slashes are removed. A lone "/" is kept.
    QString f = QDir::cleanPath(QDir(folder).absolutePath());
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    return f;
}

bool WritableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

// Copies one file of `from` unless the target folder already has something of that name.
void CopyIfMissing(const QString& from, const QString& relative, DataRootChoice& root)
{
    const QString target = root.folder + QLatin1Char('/') + relative;
    const QFileInfo existing(target);
    // An existing file or folder, or even a dangling symlink, blocks the copy, so files already in
    // the data folder are not overwritten here.
    if (existing.exists() || existing.isSymLink())
        return;
    QString error;
    QByteArray bytes;
    // The parent folder is made first, because relative paths can be nested, as in
    // "Media/a/b.wav".
    if (!QDir().mkpath(existing.absolutePath())) {
        root.copyErrors << QStringLiteral("Cannot create %1").arg(existing.absolutePath());
        return;
    }
    // A failed read or a failed write records the error text and leaves the name out of `copied`.
    if (!ReadWholeFile(from + QLatin1Char('/') + relative, kMaxShippedFileBytes, &bytes, &error)
        || !WriteFileAtomically(target, bytes, &error)) {
        root.copyErrors << error;
        return;
    }
    root.copied << relative;
}

// Copies the catalogue, Default/ and Media/ of `from` into root.folder, each file
// unless it is there already.
void CopyDataFrom(const QString& from, DataRootChoice& root)
{
    const QDir shipped(from);
    // A missing catalogue is only listed under `missing`; the folders are still copied.
    if (QFileInfo(shipped.filePath(kCatalogue)).isFile())
        CopyIfMissing(from, kCatalogue, root);
    else
        root.missing << kCatalogue;
    for (const QString& name : kShippedFolders) {
        if (!QFileInfo(shipped.filePath(name)).isDir()) {
            root.missing << name + QLatin1Char('/');
            continue;
        }
        QStringList files;
        // Hidden files and subfolders are included. Paths are relative to `from`, so they keep
        // their folder prefix, as in "Default/X.json".
        QDirIterator it(shipped.filePath(name), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << shipped.relativeFilePath(it.next());
        // Sorting gives a fixed copy order and a fixed order in `copied`.
        std::sort(files.begin(), files.end());
        for (const QString& relative : files)
            CopyIfMissing(from, relative, root);
    }
}

// A folder the tool can write into, made when missing; otherwise root.error.
bool PrepareFolder(const QString& folder, const std::function<bool(const QString&)>& writable, DataRootChoice& root)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        root.error = QStringLiteral("Cannot create the data folder %1").arg(folder);
        return false;
    }
    // The check is the request's own writable test when one was given, and WritableFolder
    // otherwise.
    if (!writable(folder)) {
        root.error = QStringLiteral("Cannot write into the data folder %1").arg(folder);
        return false;
    }
    return true;
}

// A simulated run's own data root below the chosen one, with copies of its data.
void MoveToSimulationFolder(const std::function<bool(const QString&)>& writable, DataRootChoice& root)
{
    const QString base = root.folder;
    const QString folder = base + QLatin1Char('/') + QLatin1String(kSimulationFolderName);
    if (!PrepareFolder(folder, writable, root))
        return;
    // The simulation gets its own DataRootChoice, so only its copy errors reach `root`. Its copied
    // and missing lists do not. Files come from the chosen root, not from the shipped data.
    DataRootChoice simulation;
    simulation.folder = folder;
    CopyDataFrom(base, simulation);
    root.folder = folder;
    root.simulationOf = base;
    root.copyErrors << simulation.copyErrors;
}

DataRootChoice ChooseBaseDataRoot(const DataRootRequest& request)
{
    const auto writable = request.writable ? request.writable : WritableFolder;
    DataRootChoice root;
    // A command-line folder is taken as given: no folder is made, no writability check runs and
    // nothing is copied.
    if (!request.commandLineFolder.isEmpty()) {
        root.source = DataRootSource::CommandLine;
        root.folder = Clean(request.commandLineFolder);
        return root;
    }
    const QString exe = Clean(request.executableFolder);
    // The executable's folder is used only when it already has the catalogue and can be written.
    // Nothing is copied into it.
    if (!request.executableFolder.isEmpty() && QFileInfo(exe + QLatin1Char('/') + kCatalogue).isFile()
        && writable(exe)) {
        root.source = DataRootSource::ExecutableFolder;
        root.folder = exe;
        return root;
    }
    root.source = DataRootSource::UserFolder;
    if (request.userFolder.isEmpty()) {
        root.error = QStringLiteral("No per-user data folder is known (is HOME set?)");
        return root;
    }
    root.folder = Clean(request.userFolder);
    // `created` is recorded before PrepareFolder makes the folder.
    root.created = !QFileInfo(root.folder).isDir();
    if (!PrepareFolder(root.folder, writable, root))
        return root;
    // Shipped data is copied only into the per-user folder.
    root.shippedData = Clean(request.shippedData);
    CopyDataFrom(root.shippedData, root);
    return root;
}

}  // namespace

// Makes the same choice as the copying path, but touches no folder. For a simulated run it only
// appends the simulation folder name to the path.
DataRootChoice PlanDataRoot(const DataRootRequest& request)
{
    const auto writable = request.writable ? request.writable : WritableFolder;
    DataRootChoice root;
    if (!request.commandLineFolder.isEmpty()) {
        root.source = DataRootSource::CommandLine;
        root.folder = Clean(request.commandLineFolder);
        return root;
    }
    const QString exe = Clean(request.executableFolder);
    if (!request.executableFolder.isEmpty() && QFileInfo(exe + QLatin1Char('/') + kCatalogue).isFile()
        && writable(exe)) {
        root.source = DataRootSource::ExecutableFolder;
        root.folder = exe;
    } else {
        root.source = DataRootSource::UserFolder;
        if (request.userFolder.isEmpty()) {
            root.error = QStringLiteral("No per-user data folder is known (is HOME set?)");
            return root;
        }
        root.folder = Clean(request.userFolder);
    }
    if (request.simulated) {
        root.simulationOf = root.folder;
        root.folder += QLatin1Char('/') + QLatin1String(kSimulationFolderName);
    }
    return root;
}

DataRootChoice ChooseDataRoot(const DataRootRequest& request)
{
    DataRootChoice root = ChooseBaseDataRoot(request);
    // Simulation is skipped when the choice failed or came from the command line.
    if (root.ok() && request.simulated && root.source != DataRootSource::CommandLine)
        MoveToSimulationFolder(request.writable ? request.writable : WritableFolder, root);
    return root;
}

QString DataRootChoice::summary() const
{
    // Indexed by the DataRootSource value, so this list must follow the enum's order.
    static const char* const kSource[] = {"given by --data-dir", "the program's folder", "per-user folder"};
    return QStringLiteral("Data folder: %1 (%2)")
        .arg(QDir::toNativeSeparators(folder), QLatin1String(kSource[static_cast<int>(source)]));
}

QStringList DataRootChoice::logLines() const
{
    // Empty unless the per-user folder was used and was either just created or received copies.
    if (source != DataRootSource::UserFolder || !(created || !copied.isEmpty()))
        return {};
    return report();
}

QStringList DataRootChoice::report() const
{
    QStringList lines;
    lines << summary();
    if (!copied.isEmpty())
        lines << QStringLiteral("Copied %1 shipped data file(s) from %2").arg(copied.size()).arg(shippedData);
    if (!missing.isEmpty())
        lines
            << QStringLiteral("Shipped data missing from %1: %2").arg(shippedData, missing.join(QStringLiteral(", ")));
    for (const QString& e : copyErrors)
        lines << QStringLiteral("Could not copy shipped data: %1").arg(e);
    return lines;
}

QString ShippedDataFolder(const QString& executableFolder)
{
    // VT_SHIPPED_DATA_FROM_BIN is the build-defined path from the program's folder to the shipped
    // data.
    return Clean(executableFolder + QLatin1Char('/') + QStringLiteral(VT_SHIPPED_DATA_FROM_BIN));
}

QString PerUserDataFolder()
{
    // Without a usable HOME the standard location would be a folder below "/".
    const QString home = qEnvironmentVariable("HOME");
    // An empty result leads the choosers to report that no per-user data folder is known.
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
