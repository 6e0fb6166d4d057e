#pragma once

#include "core/app/Prompts.h"

#include <QMutex>
#include <QStringList>

#include <deque>

// Prompts for unattended scenario runs: no dialog ever waits for a person.
// Every message-box text goes to the prompt log (one line each, line breaks
// written as \r and \n) and is answered with the next queued answer, OK when
// none is queued. File and folder dialogs pick the next queued path, or are
// cancelled when none is queued.
class ScenarioPrompts final : public Prompts {
public:
    MsgResult message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) override;
    std::optional<QString> openFile(const FileDialogSpec& params) override;
    std::optional<QString> saveFile(const FileDialogSpec& params) override;
    std::optional<QString> browseFolder(const QString& title, const QString& startFolder) override;

    // "OK", "Cancel", "Yes" or "No" (any case), for the next message box.
    void queueAnswer(const QString& answer);
    void queuePath(const QString& path);

    QStringList log() const;
    // The prompt log as written by save-log: UTF-8, each line ended by '\n'.
    QByteArray logBytes() const;

    // How an answer maps onto the buttons a box offers: OK is Yes on a yes/no
    // box, Cancel is No on a yes/no box without Cancel, and so on.
    static MsgResult Resolve(const QString& answer, MsgButtons buttons);

private:
    std::optional<QString> nextPath();

    mutable QMutex m_mutex;
    QStringList m_log;
    std::deque<QString> m_answers;
    std::deque<QString> m_paths;
};
