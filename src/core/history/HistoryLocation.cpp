/*
 * Turns the lot history setting into a HistoryLocation, and turns a location back into text for
 * display. ParseHistoryLocation sorts the text by its shape. Empty text gives the default SQLite
 * file. A "sqlite:" prefix or a bare .sqlite path gives that file. Anything holding "://" must be
 * a postgresql or postgres URL, and its query options may override the host, port, user and
 * database. display() rebuilds the URL from the parsed fields alone, so a password the parser
 * refused can never reach it.
 */
#include "core/history/HistoryLocation.h"

#include "core/data/ModuleDirectory.h"

#include <QUrl>
#include <QUrlQuery>

// The result is whatever ModuleDirectory() returns with "/lot-history.sqlite" appended.
QString DefaultHistoryPath() { return ModuleDirectory() + QStringLiteral("/lot-history.sqlite"); }

QString HistoryLocation::display() const
{
    if (kind == Kind::Sqlite)
        return sqlitePath;
    QString text = QStringLiteral("postgresql://");
    const bool socket = host.startsWith(QLatin1Char('/'));
    if (!user.isEmpty())
        text += user + QLatin1Char('@');
    if (!socket)
        text += host;
    // Port -1 (libpq's default) and 0 are both left out.
    if (!socket && port > 0)
        text += QLatin1Char(':') + QString::number(port);
    text += QLatin1Char('/') + database;
    if (socket) {
        text += QStringLiteral("?host=") + host;
        if (port > 0)
            text += QStringLiteral("&port=") + QString::number(port);
    }
    return text;
}

std::optional<HistoryLocation> ParseHistoryLocation(const QString& raw, QString* error)
{
    // Surrounding blanks are dropped first, so text made only of blanks also selects the default
    // file.
    const QString text = raw.trimmed();
    HistoryLocation location;
    if (text.isEmpty()) {
        location.sqlitePath = DefaultHistoryPath();
        return location;
    }
    const auto fail = [error](const QString& message) -> std::optional<HistoryLocation> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // This is tested before "://", so "sqlite:" followed by anything is a file path; mid(7) drops
    // the seven characters of the prefix.
    if (text.startsWith(QStringLiteral("sqlite:"), Qt::CaseInsensitive)) {
        location.sqlitePath = text.mid(7);
        if (location.sqlitePath.isEmpty())
            return fail(QStringLiteral("Lot history: \"sqlite:\" needs the path of the file"));
        return location;
    }
    // Without "://", only a name ending in .sqlite is taken as a path; any other text is refused,
    // not taken as a file name.
    if (!text.contains(QStringLiteral("://"))) {
        if (!text.endsWith(QStringLiteral(".sqlite"), Qt::CaseInsensitive))
            return fail(
                QStringLiteral("Lot history: \"%1\" is neither a postgresql:// URL nor a .sqlite file").arg(text));
        location.sqlitePath = text;
        return location;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("postgresql") && scheme != QStringLiteral("postgres"))
        return fail(QStringLiteral("Lot history: only postgresql:// URLs are known, not %1://").arg(url.scheme()));
    // Neither this message nor any later one quotes the URL, so the password is never repeated.
    if (!url.password().isEmpty())
        return fail(QStringLiteral(
            "Lot history: the URL must not hold a password; put it in the password file (~/.pgpass) or PGPASSWORD"));
    if (!url.isValid())
        return fail(QStringLiteral("Lot history: the URL is not valid"));
    location.kind = HistoryLocation::Kind::Postgres;
    location.user = url.userName();
    location.host = url.host();
    // When the URL names no port, url.port(-1) gives -1, meaning libpq's default.
    location.port = url.port(-1);
    location.database = url.path().mid(1);
    const QUrlQuery query(url);
    // Query options override the URL's parts, and a later option overrides an earlier one. An
    // unknown option or a password fails the whole parse. A port value that is not a number
    // becomes 0, which display() then leaves out.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QStringLiteral("host"))
            location.host = value;
        else if (key == QStringLiteral("port"))
            location.port = value.toInt();
        else if (key == QStringLiteral("user"))
            location.user = value;
        else if (key == QStringLiteral("dbname"))
            location.database = value;
        else if (key == QStringLiteral("password"))
            return fail(
                QStringLiteral("Lot history: the URL must not hold a password; put it in the password file "
                               "(~/.pgpass) or PGPASSWORD"));
        else
            return fail(QStringLiteral("Lot history: the URL option \"%1\" is not known").arg(key));
    }
    // This is checked after the query, because ?dbname= may supply the name.
    if (location.database.isEmpty())
        return fail(QStringLiteral("Lot history: the URL names no database (postgresql://user@host/database)"));
    return location;
}
