#pragma once

#include "core/sim/Scenario.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QWidget;
class SimBackend;
class SimDaliGateway;
class QTreeWidget;
class QTreeWidgetItem;
class ScenarioPrompts;

// What a scenario acts on.
struct ScenarioHost {
    QWidget* mainWindow = nullptr;
    SimBackend* sim = nullptr;
    SimDaliGateway* dali = nullptr;  // the simulated DALI gateways
    ScenarioPrompts* prompts = nullptr;
    // The bytes save-log writes for the event and communication logs.
    std::function<QByteArray(ScenarioStep::Log)> logBytes;
    // Relative paths of file, screenshot and save-log resolve against this
    // folder (empty: the working directory).
    QString baseDir;
    // The programmer is a replayed communication log: the steps that change the
    // simulated desk (attach, remove, replug, plug, unplug, replug-driver, fault,
    // save-memory) do nothing, since the recording already holds what they did.
    bool replay = false;
};

// Runs a scenario's steps one after another on the user-interface thread,
// letting the event loop run between steps (so timers fire during `wait` and
// modal dialogs opened by a step keep the run going). Widgets are looked up in
// the open modal dialog alone, or else in the shown dialogs and then the main
// window; widgets inside an
// object whose "scenarioIgnore" property is true (the Simulator dock) are
// never matched.
class ScenarioRunner final : public QObject {
    Q_OBJECT
public:
    ScenarioRunner(ScenarioScript script, ScenarioHost host, QObject* parent = nullptr);

    void start();
    bool isFinished() const { return m_finished; }
    int exitCode() const { return m_exitCode; }
    QString message() const { return m_message; }
    QStringList writtenFiles() const { return m_written; }
    // Ends the run now with this code and message (nothing when it has ended).
    void abort(int exitCode, const QString& message);

    // The widget a step names: by object name (visible ones first) or, for a
    // quoted caption, the visible button, check box or label with that text.
    static QWidget* FindWidget(QWidget* root, const QString& name, bool byText);

Q_SIGNALS:
    void stepStarted(int line, const QString& source);
    void fileWritten(const QString& path);
    // exitCode 0 when every step ran; otherwise message names the line.
    void finished(int exitCode, const QString& message);

private:
    void runNext();
    // Runs one step; returns an error text or empty. `delayMs` is the pause
    // before the next step.
    // `pending`: the step goes on after runStep returns and runs the next step itself.
    QString runStep(const ScenarioStep& step, int& delayMs, bool& quit, bool& pending);
    QString runDaliStep(const ScenarioStep& step);
    // expect and expect-enabled (and each look of wait-for): an error text or empty.
    QString checkExpect(const ScenarioStep& step) const;
    // wait-for: checks again every 20 ms until the text shows or the time is up.
    void pollWaitFor(const ScenarioStep& step);
    // The first item with this text in a visible tree.
    QTreeWidgetItem* findTreeItem(const QString& text, QTreeWidget** tree) const;
    // Opens the item's context menu and waits for it to show, then picks the entry.
    QString openItemMenu(const ScenarioStep& step);
    void pickMenuEntry(const ScenarioStep& step, int attempt);
    // Where widgets are looked up: the modal dialog alone while one is open,
    // else the shown dialogs, then the main window.
    QList<QWidget*> roots() const;
    QWidget* root() const;  // the first of them (screenshots)
    QWidget* find(const QString& name, bool byText) const;
    // The menu or toolbar command a step names, when it names one.
    QAction* findAction(const ScenarioStep& step) const;
    QString resolve(const QString& path) const;
    QString writeFile(const QString& path, const QByteArray& bytes);
    void finish(int code, const QString& message);

    ScenarioScript m_script;
    ScenarioHost m_host;
    size_t m_next = 0;
    bool m_started = false;
    QElapsedTimer m_waitStarted;  // wait-for
    QElapsedTimer m_daliWait;     // waiting for the DALI gateways' answers before the next step
    bool m_finished = false;
    int m_exitCode = 0;
    QString m_message;
    QStringList m_written;
};
