#pragma once

#include <QList>
#include <QString>
#include <optional>

// Message boxes, file dialogs and the folder browser. The GUI implementation
// shows Qt dialogs; RecordingPrompts records every text and answers from a script.
// Nothing in the program calls QMessageBox or QFileDialog except the GUI implementation.

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

struct FileFilter {
    QString label;     // text shown, e.g. "Project(*.json)"
    QString patterns;  // e.g. "*.json" (several separated by ';')
};

// A save dialog's answer: the file and which of the dialog's filters (file types) was chosen.
struct SaveChoice {
    QString path;
    int filter = 0;
};

struct FileDialogSpec {
    QString title;
    QString defaultName;       // file name proposed in the dialog
    QString defaultExtension;  // appended when the user types a name without one
    QList<FileFilter> filters;
    QString directory;  // start folder; empty = the dialog's choice
};

class Prompts {
public:
    virtual ~Prompts() = default;

    virtual MsgResult message(const QString& text, const QString& caption = QString(), MsgIcon icon = MsgIcon::None,
                              MsgButtons buttons = MsgButtons::Ok) = 0;
    // Existing files only. nullopt when cancelled.
    virtual std::optional<QString> openFile(const FileDialogSpec& params) = 0;
    // Asks before overwriting. nullopt when cancelled.
    virtual std::optional<QString> saveFile(const FileDialogSpec& params) = 0;
    // As saveFile, and the file type chosen. A dialog that cannot tell takes the
    // first filter whose patterns match the file's name (the first filter when none does).
    virtual std::optional<SaveChoice> saveFileAs(const FileDialogSpec& params);
    virtual std::optional<QString> browseFolder(const QString& title, const QString& startFolder) = 0;

    // Shorthand for a plain message with an OK button.
    void inform(const QString& text, const QString& caption = QString()) { message(text, caption); }
};

// The first of the filters whose patterns ("*.txt;*.log") match the file name; 0 when none does.
int FilterMatching(const QList<FileFilter>& filters, const QString& path);
