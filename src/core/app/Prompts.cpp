/*
 * Picks a save dialog's file type from the chosen file name when the dialog cannot report it.
 */
#include "core/app/Prompts.h"

#include <QFileInfo>
#include <QRegularExpression>

int FilterMatching(const QList<FileFilter>& filters, const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    for (int i = 0; i < filters.size(); ++i) {
        const QStringList patterns =
            filters[i].patterns.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
        for (const QString& pattern : patterns) {
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
            if (re.match(name).hasMatch())
                return i;
        }
    }
    return 0;
}

std::optional<SaveChoice> Prompts::saveFileAs(const FileDialogSpec& params)
{
    const std::optional<QString> path = saveFile(params);
    // A cancelled dialog passes through as nullopt.
    if (!path)
        return std::nullopt;
    return SaveChoice{*path, FilterMatching(params.filters, *path)};
}
