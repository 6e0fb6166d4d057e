#include "gui/app/PageKeys.h"

#include <QAbstractSpinBox>
#include <QDockWidget>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

// The main action buttons and the letter each takes: its object name, the
// caption's letter at that place (checked, so that a caption changed
// elsewhere is left alone) and the place.
struct Mnemonic {
    const char* name;
    char letter;
    int at;
};
constexpr Mnemonic kMnemonics[] = {
    {"startLotPushButton", 'S', 0},            // &Start Lot Programming
    {"stopLotPushButton", 't', 1},             // S&top Lot Programming
    {"importConfigPushButton", 'I', 0},        // &Import Config File
    {"importPushButton", 'I', 0},              // &Import config file
    {"exportConfigPushButton", 'x', 1},        // E&xport Config File
    {"exportPushButton", 'x', 1},              // E&xport config file
    {"addToDatabasePushButton", 'A', 0},       // &Add config to database
    {"startLotUpdatePushButton", 'u', 10},     // Start lot &update
    {"stopLotUpdatePushButton", 'o', 2},       // St&op lot update
    {"deleteItemPushButton", 'D', 0},          // &Delete Item
    {"renameItemPushButton", 'R', 0},          // &Rename Item
    {"selectFolderPushButton", 'l', 2},        // Se&lect Folder
    {"writeConfigPushButton", 'W', 0},         // &Write config to Kvprog
    {"readConfigPushButton", 'R', 0},          // &Read config from Kvprog
    {"applyFilterPushButton", 'S', 0},         // &Show
    {"saveChartPushButton", 'c', 5},           // Save &chart...
    {"exportTablePushButton", 't', 7},         // Export &table...
    {"exportLotPushButton", 'l', 7},           // Export &lot...
    {"importRecordsPushButton", 'I', 0},       // &Import records...
    {"findUidPushButton", 'n', 2},             // Fi&nd
    {"programReplacementPushButton", 'P', 0},  // &Program a replacement like this driver
};

bool IsActionButton(const QWidget* w)
{
    return qobject_cast<const QPushButton*>(w) || qobject_cast<const QToolButton*>(w);
}

// The group box a widget belongs to, or the page.
const QWidget* GroupOf(const QWidget* w, const QWidget* page)
{
    for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget()) {
        if (qobject_cast<const QGroupBox*>(p))
            return p;
    }
    return page;
}

bool HiddenBehindATab(const QWidget* widget)
{
    for (const QWidget* p = widget; p; p = p->parentWidget()) {
        if (const auto* dock = qobject_cast<const QDockWidget*>(p))
            // Qt moves a dock behind another's tab off the window instead of hiding it.
            return !dock->isFloating() && dock->visibleRegion().isEmpty();
    }
    return false;
}

// Whether Tab stops at the widget itself. A widget whose focus goes to another
// widget is a stop only when that widget is one of its own parts (a tab widget
// and its tab bar): the whole is placed, and its part goes with it. The part is
// then no stop of its own, nor is a widget whose focus goes elsewhere.
bool IsOwnStop(const QWidget* w, const QWidget* page)
{
    if (const QWidget* proxy = w->focusProxy(); proxy && !w->isAncestorOf(proxy))
        return false;
    for (const QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget()) {
        if (p->focusProxy() == w && (p->focusPolicy() & Qt::TabFocus))
            return false;
    }
    return true;
}

}  // namespace

void ArrangeTabOrder(QWidget* page)
{
    if (page == nullptr)
        return;
    // The Tab stops in the page's own order (the order it made them).
    std::vector<QWidget*> stops;
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !IsOwnStop(w, page))
            continue;
        stops.push_back(w);
    }
    struct Group {
        const QWidget* box;
        std::vector<QWidget*> fields;
        std::vector<QWidget*> buttons;
    };
    std::vector<Group> groups;
    for (QWidget* w : stops) {
        const QWidget* box = GroupOf(w, page);
        auto it = std::find_if(groups.begin(), groups.end(), [box](const Group& g) { return g.box == box; });
        if (it == groups.end()) {
            groups.push_back({box, {}, {}});
            it = groups.end() - 1;
        }
        (IsActionButton(w) ? it->buttons : it->fields).push_back(w);
    }
    QWidget* previous = nullptr;
    for (const Group& g : groups) {
        for (const auto* list : {&g.fields, &g.buttons}) {
            for (QWidget* w : *list) {
                if (previous)
                    QWidget::setTabOrder(previous, w);
                previous = w;
            }
        }
    }
}

void TabIntoPageFrom(QWidget* from, QWidget* page)
{
    if (from == nullptr || page == nullptr || from->window() != page->window())
        return;
    // The widget that takes focus just before the page's first widget in the chain.
    QWidget* before = page->previousInFocusChain();
    while (before && before != page && (page->isAncestorOf(before) || before->focusPolicy() == Qt::NoFocus))
        before = before->previousInFocusChain();
    if (before == nullptr || before == page || before == from)
        return;
    QWidget::setTabOrder(before, from);
}

void AddMnemonics(QWidget* page)
{
    if (page == nullptr)
        return;
    for (const Mnemonic& m : kMnemonics) {
        for (QPushButton* b : page->findChildren<QPushButton*>(QString::fromLatin1(m.name))) {
            const QString text = b->text();
            if (text.contains(QLatin1Char('&')) || m.at >= text.size() || text.at(m.at) != QLatin1Char(m.letter))
                continue;
            b->setText(text.left(m.at) + QLatin1Char('&') + text.mid(m.at));
        }
    }
}

bool PassedByTab(const QWidget* widget)
{
    if (widget == nullptr)
        return false;
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget); edit && edit->isReadOnly())
        return true;
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget); plain && plain->isReadOnly())
        return true;
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget); rich && rich->isReadOnly())
        return true;
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget); spin && spin->isReadOnly())
        return true;
    if (qobject_cast<const QGraphicsView*>(widget) || qobject_cast<const QScrollArea*>(widget))
        return true;
    return HiddenBehindATab(widget);
}
