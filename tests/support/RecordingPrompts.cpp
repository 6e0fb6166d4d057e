/*
 * Records every prompt request under one mutex and answers from per-kind queues that a test fills
 * beforehand. Each call appends an Entry and then takes the front of its own queue. An empty queue
 * gives the default: Ok for messages, or Yes or No following defaultYes, and nullopt, a cancelled
 * dialog, for file and folder dialogs.
 */
#include "support/RecordingPrompts.h"

MsgResult RecordingPrompts::message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons)
{
    QMutexLocker lock(&m_mutex);
    m_entries.push_back({Kind::Message, text, caption, icon, buttons, {}});
    // A queued answer is returned whatever the buttons, even one the box does not offer.
    if (!m_answers.empty()) {
        const MsgResult r = m_answers.front();
        m_answers.pop_front();
        return r;
    }
    // Ok/Cancel boxes answer Ok by default, never Cancel.
    switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel:
        return MsgResult::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
        return defaultYes ? MsgResult::Yes : MsgResult::No;
    }
    return MsgResult::Ok;
}

// A queued nullopt and an empty queue look alike to the caller: both read as a cancelled dialog.
static std::optional<QString> takeFront(std::deque<std::optional<QString>>& q)
{
    if (q.empty())
        return std::nullopt;
    auto v = q.front();
    q.pop_front();
    return v;
}

std::optional<QString> RecordingPrompts::openFile(const FileDialogSpec& params)
{
    QMutexLocker lock(&m_mutex);
    m_entries.push_back({Kind::OpenFile, params.title, {}, MsgIcon::None, MsgButtons::Ok, params});
    return takeFront(m_openFiles);
}

std::optional<QString> RecordingPrompts::saveFile(const FileDialogSpec& params)
{
    QMutexLocker lock(&m_mutex);
    m_entries.push_back({Kind::SaveFile, params.title, {}, MsgIcon::None, MsgButtons::Ok, params});
    return takeFront(m_saveFiles);
}

std::optional<QString> RecordingPrompts::browseFolder(const QString& title, const QString& startFolder)
{
    QMutexLocker lock(&m_mutex);
    FileDialogSpec params;
    params.title = title;
    params.directory = startFolder;
    // The start folder is stored in params.directory, so a test checks it the same way as for a
    // file dialog.
    m_entries.push_back({Kind::BrowseFolder, title, {}, MsgIcon::None, MsgButtons::Ok, params});
    return takeFront(m_folders);
}

void RecordingPrompts::queueAnswer(MsgResult r)
{
    QMutexLocker lock(&m_mutex);
    m_answers.push_back(r);
}

void RecordingPrompts::queueOpenFile(std::optional<QString> path)
{
    QMutexLocker lock(&m_mutex);
    m_openFiles.push_back(std::move(path));
}

void RecordingPrompts::queueSaveFile(std::optional<QString> path)
{
    QMutexLocker lock(&m_mutex);
    m_saveFiles.push_back(std::move(path));
}

void RecordingPrompts::queueFolder(std::optional<QString> path)
{
    QMutexLocker lock(&m_mutex);
    m_folders.push_back(std::move(path));
}

std::vector<RecordingPrompts::Entry> RecordingPrompts::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QStringList RecordingPrompts::messages() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const auto& e : m_entries)
        if (e.kind == Kind::Message)
            out << e.text;
    return out;
}

QString RecordingPrompts::lastMessage() const
{
    // Locks only inside messages(); taking the non-recursive mutex here as well would deadlock.
    const QStringList m = messages();
    return m.isEmpty() ? QString() : m.last();
}

void RecordingPrompts::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_answers.clear();
    m_openFiles.clear();
    m_saveFiles.clear();
    m_folders.clear();
}
