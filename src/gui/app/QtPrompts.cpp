/*
 * Shows the core prompts as Qt dialogs parented to the stored widget: message boxes mapped from
 * the core's icon and button kinds, open and save file dialogs, and a folder picker. Both file
 * dialogs go through one preparation that turns the spec's filters into Qt name filters whose
 * captions are shown as given. saveFile is saveFileAs with the chosen filter index dropped, and
 * every file or folder prompt gives nullopt when it is cancelled.
 */
#include "gui/app/QtPrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QObject>
#include <QRegularExpression>

#include <algorithm>

QStringList QtNameFilters(const FileDialogSpec& params)
{
    QStringList out;
    for (const FileFilter& f : params.filters) {
        // Patterns are split at semicolons and whitespace, empty pieces dropped, so "*.log; *.txt"
        // gives two patterns and the filter "Logs (*.log *.txt)".
        QStringList patterns = f.patterns.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
        // Windows matches "*.*" against every name, with or without a dot.
        for (QString& p : patterns) {
            if (p == QStringLiteral("*.*"))
                p = QStringLiteral("*");
        }
        // A filter with no patterns at all is made to match every file.
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        // Qt reads the patterns from the last parentheses; the dialog hides them
        // (HideNameFilterDetails), so the caption shows exactly as given.
        out << f.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

namespace {
// The caption of each filter is shown as given. Qt's own dialog does that;
// the Windows dialog does too, while the GTK one would cut the caption at its
// first parenthesis.
void PrepareFileDialog(QFileDialog& dlg, const FileDialogSpec& params)
{
#ifndef Q_OS_WIN
    // Elsewhere Qt's own dialog is forced, since a native one might cut the caption.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
#endif
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    dlg.setNameFilters(QtNameFilters(params));
}
}  // namespace

MsgResult QtPrompts::message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(caption.isEmpty() ? QStringLiteral("Velantis Tool") : caption);
    box.setText(text);
    switch (icon) {
    case MsgIcon::None:
        break;
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    default:
        // Ok and any other result fall here: No for a Yes/No box, Ok for every other kind.
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
    }
}

std::optional<QString> QtPrompts::openFile(const FileDialogSpec& params)
{
    QFileDialog dlg(m_parent, params.title, params.directory);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    PrepareFileDialog(dlg, params);
    if (!params.defaultName.isEmpty())
        dlg.selectFile(params.defaultName);
    // An accepted dialog with nothing selected counts as cancelled.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

std::optional<QString> QtPrompts::saveFile(const FileDialogSpec& params)
{
    const std::optional<SaveChoice> choice = saveFileAs(params);
    if (!choice)
        return std::nullopt;
    return choice->path;
}

std::optional<SaveChoice> QtPrompts::saveFileAs(const FileDialogSpec& params)
{
    QFileDialog dlg(m_parent, params.title, params.directory);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    PrepareFileDialog(dlg, params);
    dlg.setDefaultSuffix(params.defaultExtension);
    // A name typed without an extension takes the chosen type's ("*.log"), the first type's the given default.
    const QStringList filters = dlg.nameFilters();
    // The lambda indexes params.filters with the dialog's list index, which lines up because
    // QtNameFilters made one name filter per spec filter in order. Index 0 or a filter not found
    // keeps the default extension; another filter takes its extension only when its patterns are
    // exactly one "*.ext", so "*.log" gives "log" and "*.txt;*.log" gives none, leaving a typed
    // name as it is.
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, &params, filters](const QString& filter) {
        const int index = static_cast<int>(filters.indexOf(filter));
        QString suffix = params.defaultExtension;
        if (index > 0) {
            static const QRegularExpression single(QStringLiteral("^\\*\\.(\\w+)$"));
            const QRegularExpressionMatch m = single.match(params.filters[index].patterns.trimmed());
            suffix = m.hasMatch() ? m.captured(1) : QString();
        }
        dlg.setDefaultSuffix(suffix);
    });
    // The dialog asks before overwriting an existing file.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (!params.defaultName.isEmpty())
        dlg.selectFile(params.defaultName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    const int index = static_cast<int>(filters.indexOf(dlg.selectedNameFilter()));
    // A selected filter not found in the list is reported as the first, index 0.
    return SaveChoice{dlg.selectedFiles().constFirst(), std::max(index, 0)};
}

std::optional<QString> QtPrompts::browseFolder(const QString& title, const QString& startFolder)
{
    const QString dir = QFileDialog::getExistingDirectory(m_parent, title, startFolder);
    if (dir.isEmpty())
        return std::nullopt;
    // An empty result means the picker was cancelled; a chosen folder comes back with the
    // platform's separators.
    return QDir::toNativeSeparators(dir);
}
