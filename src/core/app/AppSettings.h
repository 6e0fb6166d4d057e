#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QSettings;

// The per-user settings store "Korvani_USBConfigure". Every typed getter
// validates what it reads: a value of the wrong type or out of range gives
// the default. Thread-safe like QSettings.
class AppSettings {
public:
    static constexpr int kDefaultLook = 210;

    // The real store of the signed-in user.
    AppSettings();
    // A store in an INI file (tests, portable installs).
    explicit AppSettings(const QString& iniPath);
    ~AppSettings();

    // The look command id as stored (205-210 and 215-219 are the known looks;
    // any other integer is kept as it is); default 210.
    int applicationLook() const;
    void setApplicationLook(int id);
    int workMode4w() const;  // 0 design, 1 production; default 0
    void setWorkMode4w(int mode);
    QString csvLogFolder4pm() const;  // default empty
    void setCsvLogFolder4pm(const QString& folder);

    // Base address of the maker's web server for "Check for updates"
    // ("CatalogueServer", e.g. https://downloads.example.com); default empty.
    QString catalogueServer() const;
    void setCatalogueServer(const QString& url);

    // Where the lot history lives ("LotHistory": empty for the SQLite file in
    // the data root, or a postgresql:// URL without a password; see
    // ParseHistoryLocation). Default empty.
    QString lotHistory() const;
    void setLotHistory(const QString& location);

    // The most lines each log of the "Message" pane keeps ("LogMaxLines"); the
    // oldest go first. Default 100,000; a value below 100 gives the default.
    static constexpr int kDefaultLogMaxLines = 100000;
    static constexpr int kMinLogLines = 100;
    int logMaxLines() const;
    void setLogMaxLines(int lines);

    QStringList recentFiles() const;  // at most 4, newest first
    void addRecentFile(const QString& path);

    QByteArray windowGeometry() const;
    QByteArray windowState() const;
    void setWindowLayout(const QByteArray& geometry, const QByteArray& state);
    void clearWindowLayout();

    // Raw access for later additions.
    QSettings& store();
    void sync();

private:
    std::unique_ptr<QSettings> m_settings;
};
