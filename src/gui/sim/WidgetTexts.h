#pragma once

#include <QString>
#include <QStringList>

class QAction;
class QObject;
class QWidget;

// What a window shows, as text: the lines of a scenario's save-texts and the
// text its expect step compares.
//
// One line per visible widget, depth first through the widget tree:
//
//   NAME <tab> CLASS <tab> on|off <tab> TEXT
//
// NAME is the object name or "-", on|off the enabled state, TEXT what the
// widget shows (ShownText). Lists, trees, tables, tab bars and charts follow
// their line with one line per row, each starting with a tab and "* " on the
// current row ("  " otherwise, "# " on a header row); tree rows are indented
// two blanks per level and cells are separated by tabs. Menus, and widgets
// inside an object whose "scenarioIgnore" property is true, are left out.
// Line breaks and tabs inside a text are written as \r, \n and \t.

// The text a widget shows, on one line: a label's, line edit's or button's
// text; "[x] "/"[ ] " before a check box's (and a checkable group box's),
// "(x) "/"( ) " before a radio button's; a combo box's current text; the value
// of a slider, scroll bar, spin box or progress bar; the current item of a
// list, tree, table or tab bar; a chart's title; a window's title.
QString ShownText(const QWidget* widget);
// A menu or toolbar command: its text, with "[x] "/"[ ] " when checkable.
QString ShownText(const QAction* action);

QStringList WidgetTextLines(const QWidget* root);

// \r, \n and \t as two characters each.
QString EscapeShownText(QString text);
// "&Open" shows as "Open"; "&&" shows a single "&".
QString WithoutMnemonic(QString text);
// True inside an object whose "scenarioIgnore" property is set (the Simulator dock).
bool ScenarioIgnores(const QObject* object);
