/*
 * Finds the data root and turns text into names usable below it. The root is either an override
 * kept in a mutex-guarded global, set by SetModuleDirectory and read by ModuleDirectory from any
 * thread, or the folder of the running executable. SanitizeFileName and SafePathComponent share
 * one replacement table; they differ in trimming and in the extra rules for NUL, "." and "..".
 */
#include "core/data/ModuleDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QtDebug>

namespace {
QMutex g_mutex;
QString g_override;

QString ExecutablePath()
{
    // Without an application object, only Linux can still find the executable, through the
    // /proc/self/exe link; on other platforms the result is empty.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
#if defined(Q_OS_LINUX)
    // Headless use (tests, fuzzers) without an application object.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
#else
    return QString();
#endif
}
}  // namespace

QString DirectoryOfPath(const QString& path)
{
    // Example: "C:\app\tool.exe" gives "C:\app", "/opt/app/tool" gives "/opt/app", and a bare
    // "tool" gives a null string.
    qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        return QString();
    return path.left(cut);
}

QString ModuleDirectory()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    // Native separators let the backslash search find a Windows folder; the result is turned back
    // to '/' separators before it is returned.
    const QString exe = QDir::toNativeSeparators(ExecutablePath());
    if (exe.isEmpty()) {
        qDebug("GetModuleFileName failed!");
        return QString();
    }
    const QString dir = DirectoryOfPath(exe);
    if (dir.isNull()) {
        qDebug("Invalid module path format!");
        return QString();
    }
    return QDir::fromNativeSeparators(dir);
}

void SetModuleDirectory(const QString& folder)
{
    // A relative folder resolves against the working directory at the time of the call, and
    // trailing slashes go except on "/": "data/" in /home/u becomes "/home/u/data".
    QString f = QDir::cleanPath(QDir(folder).absolutePath());
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    QMutexLocker lock(&g_mutex);
    // An empty folder clears the override, so ModuleDirectory falls back to the executable's
    // folder.
    g_override = folder.isEmpty() ? QString() : f;
}

namespace {

// The one file-name rule: ":" "/" "\" -> "-", "*" -> "x", "?" removed, "\"" -> "'",
// "<" -> "lt", ">" -> "gt", "|" -> "-", in that order.
QString ReplaceFileNameCharacters(QString text)
{
    // Each pair is applied to the whole text in table order, and no replacement text is itself
    // replaced later, so "A<B>:C?" becomes "AltBgt-C".
    static const std::pair<QChar, const char*> kReplacements[] = {
        {QLatin1Char(':'), "-"},  {QLatin1Char('/'), "-"},  {QLatin1Char('\\'), "-"},
        {QLatin1Char('*'), "x"},  {QLatin1Char('?'), ""},   {QLatin1Char('"'), "'"},
        {QLatin1Char('<'), "lt"}, {QLatin1Char('>'), "gt"}, {QLatin1Char('|'), "-"},
    };
    for (const auto& [from, to] : kReplacements)
        text.replace(from, QString::fromLatin1(to));
    return text;
}

}  // namespace

QString SanitizeFileName(const QString& text) { return ReplaceFileNameCharacters(text.trimmed()); }

QString SafePathComponent(const QString& name)
{
    QString out = ReplaceFileNameCharacters(name);
    out.remove(QChar(0));
    // Only the exact names "." and ".." are changed; "..." or "a..b" stay as they are.
    if (out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("_");
    return out;
}
