#include "core/data/DataRootChoice.h"

#include "core/app/BuildInfo.h"
#include "core/data/SafeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

// The shipped files are small (a catalogue, JSON files, short sounds); anything
// far larger is not ours and is not copied.
constexpr qint64 kMaxShippedFileBytes = 64 << 20;

const QString kCatalogue = QStringLiteral("Driver.kv");
const QStringList kShippedFolders = {QStringLiteral("Default"), QStringLiteral("Media")};

QString Clean(const QString& folder)
{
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

// Copies one shipped file unless the user folder already has something of that name.
void CopyIfMissing(const QString& relative, DataRootChoice& root)
{
    const QString target = root.folder + QLatin1Char('/') + relative;
    const QFileInfo existing(target);
    if (existing.exists() || existing.isSymLink())
        return;
    QString error;
    QByteArray bytes;
    if (!QDir().mkpath(existing.absolutePath())) {
        root.copyErrors << QStringLiteral("Cannot create %1").arg(existing.absolutePath());
        return;
    }
    if (!ReadWholeFile(root.shippedData + QLatin1Char('/') + relative, kMaxShippedFileBytes, &bytes, &error)
        || !WriteFileAtomically(target, bytes, &error)) {
        root.copyErrors << error;
        return;
    }
    root.copied << relative;
}

void CopyShippedData(DataRootChoice& root)
{
    const QDir shipped(root.shippedData);
    if (QFileInfo(shipped.filePath(kCatalogue)).isFile())
        CopyIfMissing(kCatalogue, root);
    else
        root.missing << kCatalogue;
    for (const QString& name : kShippedFolders) {
        if (!QFileInfo(shipped.filePath(name)).isDir()) {
            root.missing << name + QLatin1Char('/');
            continue;
        }
        QStringList files;
        QDirIterator it(shipped.filePath(name), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << shipped.relativeFilePath(it.next());
        std::sort(files.begin(), files.end());
        for (const QString& relative : files)
            CopyIfMissing(relative, root);
    }
}

}  // namespace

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
        return root;
    }
    root.source = DataRootSource::UserFolder;
    if (request.userFolder.isEmpty())
        root.error = QStringLiteral("No per-user data folder is known (is HOME set?)");
    else
        root.folder = Clean(request.userFolder);
    return root;
}

DataRootChoice ChooseDataRoot(const DataRootRequest& request)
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
        return root;
    }
    root.source = DataRootSource::UserFolder;
    if (request.userFolder.isEmpty()) {
        root.error = QStringLiteral("No per-user data folder is known (is HOME set?)");
        return root;
    }
    root.folder = Clean(request.userFolder);
    root.created = !QFileInfo(root.folder).isDir();
    if (!QDir().mkpath(root.folder)) {
        root.error = QStringLiteral("Cannot create the data folder %1").arg(root.folder);
        return root;
    }
    if (!writable(root.folder)) {
        root.error = QStringLiteral("Cannot write into the data folder %1").arg(root.folder);
        return root;
    }
    root.shippedData = Clean(request.shippedData);
    CopyShippedData(root);
    return root;
}

QString DataRootChoice::summary() const
{
    static const char* const kSource[] = {"given by --data-dir", "the program's folder", "per-user folder"};
    return QStringLiteral("Data folder: %1 (%2)")
        .arg(QDir::toNativeSeparators(folder), QLatin1String(kSource[static_cast<int>(source)]));
}

QStringList DataRootChoice::logLines() const
{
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
    return Clean(executableFolder + QLatin1Char('/') + QStringLiteral(VT_SHIPPED_DATA_FROM_BIN));
}
