/*
 * Finds the source and build trees through environment variables and copies folders recursively;
 * FreshDataRoot uses this to reset a test's data root from res/data.
 */
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

QString SourceDir() { return qEnvironmentVariable("VT_SOURCE_DIR"); }
QString BinaryDir() { return qEnvironmentVariable("VT_BINARY_DIR"); }

bool CopyTree(const QString& from, const QString& to)
{
    if (!QFileInfo(from).isDir() || !QDir().mkpath(to))
        return false;
    for (const QFileInfo& fi : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        // Stops at the first entry that fails; QFile::copy does not overwrite, so copying onto an
        // existing file fails.
        if (fi.isDir() ? !CopyTree(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

bool FreshDataRoot(const QString& path)
{
    QDir(path).removeRecursively();
    return CopyTree(SourceDir() + QStringLiteral("/res/data"), path);
}
