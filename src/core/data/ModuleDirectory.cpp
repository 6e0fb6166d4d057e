#include "data/ModuleDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace {
QMutex g_mutex;
QString g_override;
}  // namespace

QString ModuleDirectory()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    QString dir = QCoreApplication::applicationDirPath();
    while (dir.size() > 1 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
        dir.chop(1);
    return dir;
}

void SetModuleDirectory(const QString& folder)
{
    QString f = QDir::cleanPath(QDir(folder).absolutePath());
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    QMutexLocker lock(&g_mutex);
    g_override = folder.isEmpty() ? QString() : f;
}
