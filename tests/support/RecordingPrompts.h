#pragma once

#include "core/app/Prompts.h"

#include <QMutex>
#include <QStringList>
#include <deque>
#include <vector>

// Test double for Prompts: records every request and answers from queues.
// Unscripted message boxes answer Ok (or Yes for yes/no boxes when
// defaultYes is set); unscripted file dialogs and folder browsers are cancelled.
class RecordingPrompts final : public Prompts {
public:
    enum class Kind { Message, OpenFile, SaveFile, BrowseFolder };
    struct Entry {
        Kind kind;
        QString text;     // message text, or the dialog title
        QString caption;  // message caption
        MsgIcon icon = MsgIcon::None;
        MsgButtons buttons = MsgButtons::Ok;
        FileDialogSpec params;  // for file dialogs
    };

    MsgResult message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) override;
    std::optional<QString> openFile(const FileDialogSpec& params) override;
    std::optional<QString> saveFile(const FileDialogSpec& params) override;
    std::optional<QString> browseFolder(const QString& title, const QString& startFolder) override;

    void queueAnswer(MsgResult r);
    void queueOpenFile(std::optional<QString> path);
    void queueSaveFile(std::optional<QString> path);
    void queueFolder(std::optional<QString> path);

    std::vector<Entry> entries() const;
    QStringList messages() const;  // texts of the message boxes shown, in order
    QString lastMessage() const;
    void clear();

    bool defaultYes = true;

private:
    mutable QMutex m_mutex;
    std::vector<Entry> m_entries;
    std::deque<MsgResult> m_answers;
    std::deque<std::optional<QString>> m_openFiles;
    std::deque<std::optional<QString>> m_saveFiles;
    std::deque<std::optional<QString>> m_folders;
};
