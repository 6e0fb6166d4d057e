/*
 * Reads and writes the program's settings under the "Workspace/" group of a QSettings store,
 * either the per-user store or an INI file. Integer getters go through readInt and then check
 * their own ranges; string getters accept only stored strings; the recent file list is capped at
 * four on both read and write.
 */
#include "core/app/AppSettings.h"

#include <QSettings>

namespace {
const char* const kGroup = "Workspace/";
const char* const kLook = "ApplicationLook";
const char* const kWorkMode = "KvProg4w_WorkMode";
const char* const kCsvFolder = "KvProg4pm_CsvLogFolder";
const char* const kCatalogueServer = "CatalogueServer";
const char* const kLotHistory = "LotHistory";
const char* const kLogMaxLines = "LogMaxLines";
const char* const kRecent = "Recent File List";
const char* const kGeometry = "WindowGeometry";
const char* const kState = "WindowState";
constexpr int kMaxRecent = 4;

// Every name is stored under the group, e.g. "Workspace/LogMaxLines".
QString key(const char* name) { return QString::fromLatin1(kGroup) + QString::fromLatin1(name); }

// Reads an integer that must have been stored as an integer (or its decimal
// text, which is how INI files keep it). Anything else gives nullopt.
std::optional<int> readInt(const QSettings& s, const char* name)
{
    const QVariant v = s.value(key(name));
    if (!v.isValid())
        return std::nullopt;
    // Integral types are converted directly; a bool or double gives nullopt.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::UInt)
        return v.toInt();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        // Text is trimmed first, so " 42 " reads as 42 and "4x" as nothing.
        const int n = v.toString().trimmed().toInt(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}
}  // namespace

AppSettings::AppSettings()
    : m_settings(std::make_unique<QSettings>(QStringLiteral("Korvani_USBConfigure"), QStringLiteral("Velantis Tool")))
{
}

AppSettings::AppSettings(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

AppSettings::~AppSettings() = default;

int AppSettings::applicationLook() const
{
    // An id this version does not know is shown as Office 2007 and written
    // back unchanged, so a newer version's choice survives.
    return readInt(*m_settings, kLook).value_or(kDefaultLook);
}

void AppSettings::setApplicationLook(int id) { m_settings->setValue(key(kLook), id); }

int AppSettings::workMode4w() const
{
    const auto v = readInt(*m_settings, kWorkMode);
    // Only 0 and 1 are accepted: a stored 2 reads as 0.
    return v && (*v == 0 || *v == 1) ? *v : 0;
}

void AppSettings::setWorkMode4w(int mode) { m_settings->setValue(key(kWorkMode), mode); }

QString AppSettings::csvLogFolder4pm() const
{
    const QVariant v = m_settings->value(key(kCsvFolder));
    // Returned untrimmed, unlike the server and history values.
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

void AppSettings::setCsvLogFolder4pm(const QString& folder) { m_settings->setValue(key(kCsvFolder), folder); }

QString AppSettings::catalogueServer() const
{
    const QVariant v = m_settings->value(key(kCatalogueServer));
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

void AppSettings::setCatalogueServer(const QString& url) { m_settings->setValue(key(kCatalogueServer), url); }

QString AppSettings::lotHistory() const
{
    const QVariant v = m_settings->value(key(kLotHistory));
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

void AppSettings::setLotHistory(const QString& location) { m_settings->setValue(key(kLotHistory), location); }

int AppSettings::logMaxLines() const
{
    const auto v = readInt(*m_settings, kLogMaxLines);
    // The minimum itself is allowed: 100 reads as 100, while 99 reads as 100,000.
    return v && *v >= kMinLogLines ? *v : kDefaultLogMaxLines;
}

void AppSettings::setLogMaxLines(int lines) { m_settings->setValue(key(kLogMaxLines), lines); }

QStringList AppSettings::recentFiles() const
{
    const QVariant v = m_settings->value(key(kRecent));
    QStringList list = v.toStringList();
    // A longer stored list is cut to its first four entries on read.
    while (list.size() > kMaxRecent)
        list.removeLast();
    return list;
}

void AppSettings::addRecentFile(const QString& path)
{
    QStringList list = recentFiles();
    // Removing the path first moves a repeat to the front instead of listing it twice: [a,b,c,d]
    // plus c gives [c,a,b,d], and plus e gives [e,a,b,c].
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > kMaxRecent)
        list.removeLast();
    m_settings->setValue(key(kRecent), list);
}

QByteArray AppSettings::windowGeometry() const { return m_settings->value(key(kGeometry)).toByteArray(); }
QByteArray AppSettings::windowState() const { return m_settings->value(key(kState)).toByteArray(); }

void AppSettings::setWindowLayout(const QByteArray& geometry, const QByteArray& state)
{
    m_settings->setValue(key(kGeometry), geometry);
    m_settings->setValue(key(kState), state);
}

void AppSettings::clearWindowLayout()
{
    // After removal both layout getters return an empty array.
    m_settings->remove(key(kGeometry));
    m_settings->remove(key(kState));
}

QSettings& AppSettings::store() { return *m_settings; }
void AppSettings::sync() { m_settings->sync(); }
