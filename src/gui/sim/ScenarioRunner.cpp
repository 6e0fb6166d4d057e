/*
 * Drives the main window through a parsed scenario, one step per event-loop turn. start schedules
 * runNext, which first waits for outstanding DALI requests, then runs one step through runStep and
 * schedules itself again after that step's delay. Steps that must wait (WaitFor, WaitForEnabled,
 * Menu) set pending instead, and pollWaitFor or pickMenuEntry schedule runNext again once they are
 * done. Widgets are looked up as a person reaches them: inside the active modal dialog only, or
 * else in the visible dialogs and then the main window, visible widgets before hidden ones. The
 * run ends once, through finish: 0 when all steps ran or at quit, 1 on the first failing step.
 */
#include "gui/sim/ScenarioRunner.h"

#include "core/dali/DaliSession.h"
#include "core/data/SafeFile.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/sim/SimBackend.h"
#include "core/sim/SimDaliGateway.h"
#include "gui/sim/ScenarioPrompts.h"
#include "gui/sim/WidgetTexts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Captions are compared after WithoutMnemonic and trimming, so blanks at either end of a widget's
// text do not stop a match.
QString Caption(const QString& text) { return WithoutMnemonic(text).trimmed(); }

// Only buttons, group boxes and labels have a caption. Other widgets give an empty string, which
// never matches because FindWidget rejects an empty name.
QString WidgetCaption(const QWidget* w)
{
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return Caption(b->text());
    if (const auto* g = qobject_cast<const QGroupBox*>(w))
        return Caption(g->title());
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return Caption(l->text());
    return {};
}

// Visible candidates first, in creation order.
QList<QWidget*> Candidates(QWidget* root)
{
    // The root is prepended so that it can match too, and ignored widgets are dropped entirely.
    // Hidden widgets stay in the list, after the visible ones, so that Expect can report "not
    // shown" rather than "no widget".
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    QList<QWidget*> visible;
    QList<QWidget*> hidden;
    for (QWidget* w : all) {
        if (ScenarioIgnores(w))
            continue;
        (w->isVisible() ? visible : hidden) << w;
    }
    return visible + hidden;
}

void SendKey(QWidget* target, int key, const QString& text = {})
{
    // Press and release are sent synchronously and without modifiers, and the text carries the
    // character that an editor inserts.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Types as a person would: focus, select what is there, delete it, then one
// key press per character.
bool TypeInto(QWidget* w, const QString& text)
{
    QWidget* target = w;
    // An editable combo box is typed into through its line edit. A combo box that is not editable
    // returns false, so the Type step reports that it does not take text.
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (!combo->isEditable())
            return false;
        target = combo->lineEdit();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        spin->selectAll();
    } else if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QPlainTextEdit*>(w) && !qobject_cast<QTextEdit*>(w)) {
        return false;
    }
    // Focus goes to the widget itself (the combo box, not its line edit), while the keys go to the
    // target.
    w->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(target))
        line->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(target))
        plain->selectAll();
    else if (auto* rich = qobject_cast<QTextEdit*>(target))
        rich->selectAll();
    // Delete removes the selection made above. Each character is then sent with key code 0 and the
    // character as the event's text.
    SendKey(target, Qt::Key_Delete);
    for (const QChar c : text)
        SendKey(target, 0, QString(c));
    return true;
}

// The setters below do not emit the signals of user interaction (activated, itemClicked, clicked),
// so they are emitted by hand and the slots wired to a person's click run as well. QListWidget and
// QTreeWidget are checked before QAbstractItemView, of which they are subclasses. The tree branch
// picks among top-level items only.
bool SelectIndex(QWidget* w, int index)
{
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (index >= combo->count())
            return false;
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        Q_EMIT combo->textActivated(combo->itemText(index));
        return true;
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        if (index >= tabs->count())
            return false;
        tabs->setCurrentIndex(index);
        return true;
    }
    if (auto* bar = qobject_cast<QTabBar*>(w)) {
        if (index >= bar->count())
            return false;
        bar->setCurrentIndex(index);
        return true;
    }
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        if (index >= list->count())
            return false;
        list->setCurrentRow(index);
        Q_EMIT list->itemClicked(list->item(index));
        return true;
    }
    if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        if (index >= tree->topLevelItemCount())
            return false;
        tree->setCurrentItem(tree->topLevelItem(index));
        Q_EMIT tree->itemClicked(tree->topLevelItem(index), 0);
        return true;
    }
    // Any other item view selects a row of column 0 under the view's root index, and only when the
    // view has a model.
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        if (view->model() == nullptr || index >= view->model()->rowCount(view->rootIndex()))
            return false;
        const QModelIndex i = view->model()->index(index, 0, view->rootIndex());
        view->setCurrentIndex(i);
        Q_EMIT view->clicked(i);
        return true;
    }
    return false;
}

// The visible combo box, list, tree or tab holding an item with this text.
bool SelectText(QWidget* root, const QString& text)
{
    // The first widget in Candidates order that holds the exact text wins. Tabs are compared by
    // caption, and combo and list items by their raw text.
    for (QWidget* w : Candidates(root)) {
        if (!w->isVisible())
            continue;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const int i = combo->findText(text, Qt::MatchExactly);
            if (i >= 0)
                return SelectIndex(combo, i);
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (Caption(tabs->tabText(i)) == text)
                    return SelectIndex(tabs, i);
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            const auto items = list->findItems(text, Qt::MatchExactly);
            if (!items.isEmpty())
                return SelectIndex(list, list->row(items.first()));
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            // The tree search is recursive, unlike the index lookup in SelectIndex, so the hit may
            // be nested. It is therefore selected here directly rather than through SelectIndex.
            const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
            if (!items.isEmpty()) {
                tree->setCurrentItem(items.first());
                Q_EMIT tree->itemClicked(items.first(), 0);
                return true;
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QModelIndex start = view->model()->index(0, 0, view->rootIndex());
            // An empty model has no valid first index, so the view is skipped.
            if (!start.isValid())
                continue;
            // match starts at the first root-level row, in column 0, and returns at most one hit.
            // Nested rows of a generic view are not searched.
            const auto hits = view->model()->match(start, Qt::DisplayRole, text, 1, Qt::MatchExactly);
            if (!hits.isEmpty()) {
                view->setCurrentIndex(hits.first());
                Q_EMIT view->clicked(hits.first());
                return true;
            }
        }
    }
    return false;
}

}  // namespace

ScenarioRunner::ScenarioRunner(ScenarioScript script, ScenarioHost host, QObject* parent)
    : QObject(parent), m_script(std::move(script)), m_host(std::move(host))
{
}

// The guard stops a second start from running the steps twice. The zero-delay timer defers the
// first step until control is back in the event loop.
void ScenarioRunner::start()
{
    if (m_started)
        return;
    m_started = true;
    QTimer::singleShot(0, this, &ScenarioRunner::runNext);
}

// Matches by caption or by object name. The first hit in Candidates order is returned, so a
// visible widget wins over a hidden one with the same name.
QWidget* ScenarioRunner::FindWidget(QWidget* root, const QString& name, bool byText)
{
    if (root == nullptr || name.isEmpty())
        return nullptr;
    for (QWidget* w : Candidates(root)) {
        if (byText ? WidgetCaption(w) == name : w->objectName() == name)
            return w;
    }
    return nullptr;
}

// The modal dialog, else the first visible dialog, else the main window. It is null only when the
// host has no main window, which Screenshot checks.
QWidget* ScenarioRunner::root() const { return roots().first(); }

QList<QWidget*> ScenarioRunner::roots() const
{
    // While a modal dialog is open a person can reach nothing else.
    if (QWidget* modal = QApplication::activeModalWidget())
        return {modal};
    // Visible dialogs come before the main window, so a widget in a modeless dialog shadows a
    // widget of the same name in the main window.
    QList<QWidget*> list;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != m_host.mainWindow && top->isVisible() && qobject_cast<QDialog*>(top) && !ScenarioIgnores(top))
            list << top;
    list << m_host.mainWindow;
    return list;
}

QWidget* ScenarioRunner::find(const QString& name, bool byText) const
{
    for (QWidget* r : roots())
        if (QWidget* w = FindWidget(r, name, byText))
            return w;
    return nullptr;
}

QAction* ScenarioRunner::findAction(const ScenarioStep& step) const
{
    // Menu and toolbar commands are actions, named like widgets; a person
    // reaches them only while no modal dialog is open.
    if (step.widgetByText || m_host.mainWindow == nullptr || QApplication::activeModalWidget() != nullptr)
        return nullptr;
    // Actions are looked up by object name among the main window's descendants. Caption lookups
    // are turned away above and never reach actions.
    auto* action = m_host.mainWindow->findChild<QAction*>(step.widget);
    return action != nullptr && !ScenarioIgnores(action) ? action : nullptr;
}

QString ScenarioRunner::resolve(const QString& path) const
{
    // An absolute path is kept as it is. A relative path with no base folder resolves against the
    // current working directory. With base "/tmp/run", "out/a.png" becomes "/tmp/run/out/a.png".
    if (QFileInfo(path).isAbsolute() || m_host.baseDir.isEmpty())
        return QFileInfo(path).absoluteFilePath();
    return QDir(m_host.baseDir).absoluteFilePath(path);
}

QString ScenarioRunner::writeFile(const QString& path, const QByteArray& bytes)
{
    const QString target = resolve(path);
    // Missing folders are created first. An error comes back as the step's error text, and an
    // empty string means success.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QString error;
    if (!WriteFileAtomically(target, bytes, &error))
        return QStringLiteral("could not write %1: %2").arg(target, error);
    m_written << target;
    Q_EMIT fileWritten(target);
    return {};
}

// A no-op once the run has ended, so callers outside the runner may call it at any time.
void ScenarioRunner::abort(int exitCode, const QString& message)
{
    if (!m_finished)
        finish(exitCode, message);
}

void ScenarioRunner::runNext()
{
    if (m_finished)
        return;
    // Going past the last step ends the run with 0, e.g. "12 steps ran".
    if (m_next >= m_script.steps.size()) {
        finish(0, QStringLiteral("%1 steps ran").arg(m_script.steps.size()));
        return;
    }
    // A step acts on what the window shows once the DALI gateways have answered
    // what the last steps asked (as a person waits for the page): the same run
    // whatever the gateways' latency.
    if (DaliSession::pendingAll() > 0) {
        if (!m_daliWait.isValid())
            m_daliWait.start();
        if (!m_daliWait.hasExpired(ScenarioStep::kWaitForMs)) {
            QTimer::singleShot(2, this, &ScenarioRunner::runNext);
            return;
        }
    }
    m_daliWait.invalidate();
    // m_next is advanced before the step runs, so a later runNext scheduled by pollWaitFor or
    // pickMenuEntry picks up the following step.
    const ScenarioStep& step = m_script.steps[m_next++];
    Q_EMIT stepStarted(step.line, step.source);
    int delayMs = 0;
    bool quit = false;
    bool pending = false;
    // runStep returns error text or empty. Through its outputs it also gives the delay before the
    // next step, a quit request, and pending, which means someone else will schedule runNext.
    const QString error = runStep(step, delayMs, quit, pending);
    if (!error.isEmpty()) {
        finish(1, QStringLiteral("line %1: %2: %3").arg(step.line).arg(error, step.source));
        return;
    }
    if (quit) {
        finish(0, QStringLiteral("quit at line %1").arg(step.line));
        return;
    }
    // A pending step does not reschedule here; it resumes the run itself once its wait or menu is
    // done.
    if (!pending)
        QTimer::singleShot(delayMs, this, &ScenarioRunner::runNext);
}

// Returns the first visible tree, across roots in their order, that holds the exact text anywhere
// in its hierarchy. The tree itself is passed back through treeOut when one is asked for.
QTreeWidgetItem* ScenarioRunner::findTreeItem(const QString& text, QTreeWidget** treeOut) const
{
    for (QWidget* r : roots())
        for (QWidget* w : Candidates(r)) {
            auto* tree = qobject_cast<QTreeWidget*>(w);
            if (!tree || !tree->isVisible())
                continue;
            const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
            if (!items.isEmpty()) {
                if (treeOut)
                    *treeOut = tree;
                return items.first();
            }
        }
    return nullptr;
}

QString ScenarioRunner::openItemMenu(const ScenarioStep& step)
{
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem* item = findTreeItem(step.text, &tree);
    if (!item)
        return QStringLiteral("no visible tree holds \"%1\"").arg(step.text);
    // Scrolling first keeps the item's rectangle inside the viewport, so the click lands on the
    // item.
    tree->scrollToItem(item);
    tree->setCurrentItem(item);
    const QPoint pos = tree->visualItemRect(item).center();
    // A right click on the item, queued: the menu runs its own event loop.
    QPointer<QWidget> viewport = tree->viewport();
    // The zero-delay timer is tied to the viewport, so the event is dropped if the viewport is
    // destroyed first. The step returns before the menu opens, and the polling timers below then
    // run inside the menu's own loop.
    QTimer::singleShot(0, viewport, [viewport, pos] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &event);
    });
    QTimer::singleShot(10, this, [this, step] { pickMenuEntry(step, 0); });
    return {};
}

void ScenarioRunner::pickMenuEntry(const ScenarioStep& step, int attempt)
{
    if (m_finished)
        return;
    auto fail = [&](const QString& error) {
        finish(1, QStringLiteral("line %1: %2: %3").arg(step.line).arg(error, step.source));
    };
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
        // Polls every 10 ms for up to 200 retries (about two seconds plus timer lag) for an open
        // popup menu before failing the step.
        if (attempt >= 200) {
            fail(QStringLiteral("\"%1\" offers no menu").arg(step.text));
            return;
        }
        QTimer::singleShot(10, this, [this, step, attempt] { pickMenuEntry(step, attempt + 1); });
        return;
    }
    QAction* entry = nullptr;
    // The loop does not stop at a hit, so when two entries share a caption the later one is
    // picked.
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && Caption(a->text()) == step.action)
            entry = a;
    if (!entry || !entry->isEnabled()) {
        // The menu is closed before failing, so its event loop does not stay open after the run
        // has ended.
        menu->close();
        fail(entry ? QStringLiteral("\"%1\" is disabled").arg(step.action)
                   : QStringLiteral("the menu has no entry \"%1\"").arg(step.action));
        return;
    }
    // As a person picks it: the entry highlighted, then Enter. Posted, so that an
    // entry that opens a modal dialog does not hold up the run.
    menu->setActiveAction(entry);
    QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    QTimer::singleShot(0, this, &ScenarioRunner::runNext);
}

// Returns error text when the simulated gateways refuse the change: a gateway already at that
// address, or no gateway at that address.
QString ScenarioRunner::runDaliStep(const ScenarioStep& step)
{
    using Kind = ScenarioStep::Kind;
    SimDaliGateway* dali = m_host.dali;
    if (!dali)
        return QStringLiteral("no simulated DALI gateway");
    switch (step.kind) {
    case Kind::DaliGateway:
        if (!dali->addGateway(step.daliAddress))
            return QStringLiteral("a gateway answers at address %1 already").arg(step.daliAddress);
        return {};
    case Kind::DaliRemove:
        if (!dali->removeGateway(step.daliAddress))
            return QStringLiteral("no gateway at address %1").arg(step.daliAddress);
        return {};
    case Kind::DaliDevice:
        if (!dali->addDevice(step.daliAddress, step.daliLoop, step.daliShort, step.daliKind))
            return QStringLiteral("no gateway at address %1").arg(step.daliAddress);
        return {};
    case Kind::DaliFault:
        dali->injectFault(step.daliFault);
        return {};
    case Kind::DaliClear:
        dali->clearFaults();
        return {};
    case Kind::DaliLatency:
        // An empty operation sets the latency for every operation; otherwise only the named
        // operation's latency changes.
        if (step.daliOperation.empty())
            dali->setLatency(std::chrono::milliseconds(step.daliLatencyMs));
        else
            dali->setLatency(step.daliOperation, std::chrono::milliseconds(step.daliLatencyMs));
        return {};
    default:
        return QStringLiteral("unknown step");
    }
}

QString ScenarioRunner::checkExpect(const ScenarioStep& step) const
{
    using Kind = ScenarioStep::Kind;
    QString shown;
    bool enabled = false;
    // When an action has the name and no modal dialog is open, the action is checked instead of
    // any widget of that name.
    if (QAction* action = findAction(step)) {
        shown = ShownText(action);
        enabled = action->isEnabled();
    } else {
        QWidget* w = find(step.widget, step.widgetByText);
        if (w == nullptr)
            return step.widgetByText ? QStringLiteral("no widget with the caption \"%1\"").arg(step.widget)
                                     : QStringLiteral("no widget named %1").arg(step.widget);
        if (!w->isVisible())
            return QStringLiteral("%1 is not shown").arg(step.widget);
        shown = ShownText(w);
        enabled = w->isEnabled();
    }
    // Expect and WaitFor compare the shown text exactly. The Enabled kinds compare only the
    // enabled state against step.on and ignore the text.
    const bool enabling = step.kind == Kind::ExpectEnabled || step.kind == Kind::WaitForEnabled;
    if (!enabling && shown != step.text)
        return QStringLiteral("%1 shows \"%2\", expected \"%3\"").arg(step.widget, shown, step.text);
    if (enabling && enabled != step.on)
        return QStringLiteral("%1 is %2, expected %3")
            .arg(step.widget, enabled ? QStringLiteral("on") : QStringLiteral("off"),
                 step.on ? QStringLiteral("on") : QStringLiteral("off"));
    return {};
}

void ScenarioRunner::pollWaitFor(const ScenarioStep& step)
{
    if (m_finished)
        return;
    // The same check serves Expect once and WaitFor repeatedly. m_waitStarted was started by
    // runStep before the first poll.
    const QString error = checkExpect(step);
    if (error.isEmpty()) {
        // The next step is scheduled, never called directly, so a check that passes at once does
        // not recurse into runNext.
        QTimer::singleShot(0, this, &ScenarioRunner::runNext);
        return;
    }
    if (m_waitStarted.hasExpired(ScenarioStep::kWaitForMs)) {
        // The seconds come from integer division and are truncated; the message carries the last
        // check's error.
        finish(1, QStringLiteral("line %1: %2 after %3 s: %4")
                      .arg(step.line)
                      .arg(error)
                      .arg(ScenarioStep::kWaitForMs / 1000)
                      .arg(step.source));
        return;
    }
    // Checks again every 20 ms until the check passes or the limit is reached.
    QTimer::singleShot(20, this, [this, step] { pollWaitFor(step); });
}

QString ScenarioRunner::runStep(const ScenarioStep& step, int& delayMs, bool& quit, bool& pending)
{
    using Kind = ScenarioStep::Kind;
    SimBackend* sim = m_host.sim;
    auto needSim = [&]() { return sim != nullptr; };
    auto widget = [&]() -> QWidget* { return find(step.widget, step.widgetByText); };
    auto noWidget = [&]() {
        return step.widgetByText ? QStringLiteral("no widget with the caption \"%1\"").arg(step.widget)
                                 : QStringLiteral("no widget named %1").arg(step.widget);
    };

    // When replaying, the steps that change the simulated programmer or driver succeed without
    // doing anything; all other steps run as usual.
    if (m_host.replay) {
        switch (step.kind) {
        case Kind::Attach:
        case Kind::Remove:
        case Kind::Replug:
        case Kind::ReplugDriver:
        case Kind::Plug:
        case Kind::Unplug:
        case Kind::Fault:
        case Kind::SaveMemory:
            return {};
        default:
            break;
        }
    }

    switch (step.kind) {
    case Kind::Attach:
        if (!needSim())
            return QStringLiteral("no simulator");
        sim->attach(step.programmer, step.firmware);
        return {};
    case Kind::Remove:
        // Remove and Unplug succeed without a simulator, whereas Attach and Fault fail without
        // one.
        if (needSim())
            sim->remove();
        return {};
    case Kind::Replug:
        if (!needSim() || !sim->replug())
            return QStringLiteral("no programmer attached");
        return {};
    case Kind::ReplugDriver:
        if (!needSim() || !sim->attached())
            return QStringLiteral("no programmer attached");
        if (!sim->replugDriver())
            return QStringLiteral("no driver was plugged before");
        return {};
    case Kind::Plug: {
        if (!needSim() || !sim->attached())
            return QStringLiteral("no programmer attached");
        SimDriverSpec params;
        params.powerId = step.powerId;
        params.uid = step.uid;
        // A 3-wire power id starts from the 3-wire default build time. An explicit buildTime is
        // applied afterwards and overrides it, so the order matters.
        if (SimDriver::Is3WirePowerId(step.powerId))
            params.firmwareBuildTime = SimDriver::DefaultSpec3Wire().firmwareBuildTime;
        if (step.firmware)
            params.firmwareVersion = *step.firmware;
        if (step.buildTime)
            params.firmwareBuildTime = *step.buildTime;
        params.patches = step.patches;
        sim->plugDriver(params);
        return {};
    }
    case Kind::Unplug:
        if (needSim())
            sim->unplugDriver();
        return {};
    case Kind::Fault:
        if (!needSim())
            return QStringLiteral("no simulator");
        // A negative count clears all faults instead of injecting one.
        if (step.count < 0)
            sim->clearFaults();
        else
            sim->injectFault(SimFault{step.fault, step.count, step.faultSkip, 1.0, step.faultCommand});
        return {};
    case Kind::Wait:
        // The delay only postpones the next step; this step does nothing else.
        delayMs = step.ms;
        return {};
    case Kind::Click: {
        // Triggering an action runs its handlers synchronously. A widget button, by contrast, is
        // clicked through a queued timer.
        if (QAction* action = findAction(step)) {
            if (!action->isEnabled())
                return QStringLiteral("%1 is disabled").arg(step.widget);
            action->trigger();
            return {};
        }
        QWidget* w = widget();
        if (w == nullptr)
            return noWidget();
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (button == nullptr)
            return QStringLiteral("%1 is not a button").arg(step.widget);
        if (!button->isEnabled())
            return QStringLiteral("%1 is disabled").arg(step.widget);
        // Queued, so that a click that opens a modal dialog does not hold up the run.
        QTimer::singleShot(0, button, &QAbstractButton::click);
        return {};
    }
    case Kind::Type: {
        QWidget* w = widget();
        if (w == nullptr)
            return noWidget();
        if (!w->isEnabled())
            return QStringLiteral("%1 is disabled").arg(step.widget);
        if (!TypeInto(w, step.text))
            return QStringLiteral("%1 does not take text").arg(step.widget);
        return {};
    }
    case Kind::Select: {
        // With no widget name, the text is looked up across all roots, in their order. With a
        // name, the item at step.index of that widget is selected.
        if (step.widget.isEmpty()) {
            bool selected = false;
            for (QWidget* r : roots())
                if ((selected = SelectText(r, step.text)))
                    break;
            if (!selected)
                return QStringLiteral("no visible list holds \"%1\"").arg(step.text);
            return {};
        }
        QWidget* w = widget();
        if (w == nullptr)
            return noWidget();
        if (!SelectIndex(w, step.index))
            return QStringLiteral("%1 has no item %2").arg(step.widget).arg(step.index);
        return {};
    }
    case Kind::Check: {
        QWidget* w = widget();
        if (w == nullptr)
            return noWidget();
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (button == nullptr || !button->isCheckable())
            return QStringLiteral("%1 cannot be checked").arg(step.widget);
        if (!button->isEnabled())
            return QStringLiteral("%1 is disabled").arg(step.widget);
        // It is clicked only when the state differs, so clicking toggles it and runs its signals
        // just as a person's click would.
        if (button->isChecked() != step.on)
            button->click();
        return {};
    }
    case Kind::Answer:
        // Without scenario prompts, Answer and File succeed but queue nothing.
        if (m_host.prompts)
            m_host.prompts->queueAnswer(step.text);
        return {};
    case Kind::File:
        if (m_host.prompts)
            m_host.prompts->queuePath(resolve(step.path));
        return {};
    case Kind::Screenshot: {
        // Grabs the modal dialog when one is open, else the first visible dialog, else the main
        // window.
        QWidget* target = root();
        if (target == nullptr)
            return QStringLiteral("no window to take");
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            const QString suffix = QFileInfo(step.path).suffix().toLower();
            if (!target->grab().save(&buffer, suffix.isEmpty() ? "PNG" : qPrintable(suffix)))
                return QStringLiteral("could not encode the picture");
        }
        return writeFile(step.path, bytes);
    }
    case Kind::SaveLog: {
        QByteArray bytes;
        // The prompt log comes from ScenarioPrompts and the other logs from the host's callback.
        // When neither exists an empty file is written.
        if (step.log == ScenarioStep::Log::Prompts)
            bytes = m_host.prompts ? m_host.prompts->logBytes() : QByteArray();
        else if (m_host.logBytes)
            bytes = m_host.logBytes(step.log);
        return writeFile(step.path, bytes);
    }
    case Kind::SaveTexts: {
        // The open modal dialog, or else the main window (modeless dialogs aside).
        QWidget* target = QApplication::activeModalWidget();
        if (target == nullptr)
            target = m_host.mainWindow;
        if (target == nullptr)
            return QStringLiteral("no window to read");
        const QStringList lines = WidgetTextLines(target);
        // The lines are joined with '\n' and end with one, e.g. ["A", "B"] gives "A\nB\n".
        return writeFile(step.path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    case Kind::WaitFor:
    case Kind::WaitForEnabled:
        // pending stops runNext from scheduling the next step; pollWaitFor schedules it when the
        // wait ends.
        pending = true;
        m_waitStarted.start();
        pollWaitFor(step);
        return {};
    case Kind::Expect:
    case Kind::ExpectEnabled:
        return checkExpect(step);
    case Kind::SaveMemory: {
        if (!needSim() || !sim->attached())
            return QStringLiteral("no programmer attached");
        std::vector<uint8_t> bytes;
        // Config and image bytes are read through withProgrammer. Driver memory needs a plugged
        // driver and is read below.
        sim->withProgrammer([&](SimProgrammer* p) {
            if (step.memory == ScenarioStep::Memory::Config)
                bytes.assign(p->configMemory().begin(), p->configMemory().end());
            else if (step.memory == ScenarioStep::Memory::Image)
                bytes = p->storedImage().bytes;
        });
        if (step.memory == ScenarioStep::Memory::Driver) {
            if (!sim->driverPlugged())
                return QStringLiteral("no driver plugged");
            bytes = sim->driverMemory();
        }
        return writeFile(step.path,
                         QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    case Kind::Image: {
        DriverImageSpec setup;
        setup.powerId = step.powerId;
        setup.version = step.firmware.value_or(setup.version);
        setup.buildTime = step.buildTime;
        setup.size = step.imageSize;
        // The header goes at 0x100 only when the image holds 0x100 plus a whole header; smaller
        // images carry it at offset 0.
        setup.headerOffset = setup.size >= 0x100 + FirmwareImageHeader::kSize ? 0x100 : 0;
        std::vector<uint8_t> bytes = BuildDriverFirmwareImage(setup);
        // Overwrites the header's bytes with 0xFF at the offset chosen above.
        if (step.imagePlain)  // the header's place holds filler too: no marker anywhere
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(setup.headerOffset), FirmwareImageHeader::kSize,
                        uint8_t{0xFF});
        return writeFile(step.path,
                         QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    case Kind::Quit:
        // runNext then finishes the run with 0, and no further steps run.
        quit = true;
        return {};
    case Kind::Activate: {
        QTreeWidget* tree = nullptr;
        QTreeWidgetItem* item = findTreeItem(step.text, &tree);
        if (!item)
            return QStringLiteral("no visible tree holds \"%1\"").arg(step.text);
        tree->scrollToItem(item);
        tree->setCurrentItem(item);
        // The double-click signal is emitted directly and synchronously, after the item has been
        // scrolled into view and made current.
        Q_EMIT tree->itemDoubleClicked(item, 0);
        return {};
    }
    case Kind::Menu: {
        const QString error = openItemMenu(step);
        // pending is set only when the menu was queued. An error ends the run through runNext like
        // any other failing step.
        pending = error.isEmpty();
        return error;
    }
    case Kind::DaliGateway:
    case Kind::DaliRemove:
    case Kind::DaliDevice:
    case Kind::DaliFault:
    case Kind::DaliClear:
    case Kind::DaliLatency:
        return runDaliStep(step);
    }
    // Reached only for a kind outside the listed enumerators.
    return QStringLiteral("unknown step");
}

void ScenarioRunner::finish(int code, const QString& message)
{
    // Only the first call counts; later calls are ignored, such as a poll timer firing after
    // abort.
    if (m_finished)
        return;
    m_finished = true;
    m_exitCode = code;
    m_message = message;
    Q_EMIT finished(code, message);
}
