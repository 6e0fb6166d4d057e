/*
 * Answers the tool's message boxes and file dialogs from queues that a scenario fills, so an
 * unattended run never blocks on a person. queueAnswer and queuePath append to the back of their
 * deques, and message, openFile, saveFile and browseFolder each take at most one entry from the
 * front. One mutex guards both queues and the prompt log, so queueing and answering may happen on
 * different threads. Resolve turns the answer text taken from the queue into the result that the
 * box's buttons allow.
 */
#include "gui/sim/ScenarioPrompts.h"

MsgResult ScenarioPrompts::Resolve(const QString& answer, MsgButtons buttons)
{
    // Matching ignores case. Any text other than ok, yes or cancel counts as negative: "no", or a
    // typo such as "nope", gives No on a yes/no box and Cancel on an OK/Cancel box.
    const QString a = answer.toLower();
    const bool positive = a.isEmpty() || a == QLatin1String("ok") || a == QLatin1String("yes");
    switch (buttons) {
    // A box with only OK always gets Ok, even when the queued answer was "cancel".
    case MsgButtons::Ok:
        return MsgResult::Ok;
    case MsgButtons::OkCancel:
        return positive ? MsgResult::Ok : MsgResult::Cancel;
    case MsgButtons::YesNo:
        return positive ? MsgResult::Yes : MsgResult::No;
    case MsgButtons::YesNoCancel:
        // On a three-button box only "cancel" gives Cancel; "no" and any other negative text give
        // No.
        if (positive)
            return MsgResult::Yes;
        return a == QLatin1String("cancel") ? MsgResult::Cancel : MsgResult::No;
    }
    // Reached only for a buttons value outside the four listed.
    return MsgResult::Ok;
}

MsgResult ScenarioPrompts::message(const QString& text, const QString& /*caption*/, MsgIcon /*icon*/,
                                   MsgButtons buttons)
{
    QMutexLocker lock(&m_mutex);
    QString line = text;
    // Escaping the breaks keeps the log to one line per message box, so the lines that logBytes
    // writes pair one to one with the boxes shown.
    line.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    m_log << line;
    QString answer;
    // Answers are taken strictly in queue order, whatever the caption or buttons: an answer queued
    // for a later box is used by whichever box opens first.
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    return Resolve(answer, buttons);
}

std::optional<QString> ScenarioPrompts::nextPath()
{
    QMutexLocker lock(&m_mutex);
    if (m_paths.empty())
        return std::nullopt;
    QString path = m_paths.front();
    m_paths.pop_front();
    return path;
}

// Open, save and folder dialogs share one path queue, so the paths must be queued in the order the
// dialogs open.
std::optional<QString> ScenarioPrompts::openFile(const FileDialogSpec& /*params*/) { return nextPath(); }
std::optional<QString> ScenarioPrompts::saveFile(const FileDialogSpec& /*params*/) { return nextPath(); }
std::optional<QString> ScenarioPrompts::browseFolder(const QString& /*title*/, const QString& /*startFolder*/)
{
    return nextPath();
}

void ScenarioPrompts::queueAnswer(const QString& answer)
{
    QMutexLocker lock(&m_mutex);
    m_answers.push_back(answer);
}

void ScenarioPrompts::queuePath(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_paths.push_back(path);
}

QStringList ScenarioPrompts::log() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

QByteArray ScenarioPrompts::logBytes() const
{
    QByteArray bytes;
    // log() takes the lock and returns a copy, so the encoding below runs without holding the
    // mutex.
    for (const QString& line : log())
        bytes += line.toUtf8() + '\n';
    return bytes;
}
