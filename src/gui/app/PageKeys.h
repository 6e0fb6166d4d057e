#pragma once

class QWidget;

// The keyboard on a page, set up by the page host when it shows the page.

// The page's Tab stops go group by group (a group box, or the page around
// it), in the order the page made them; within a group the fields come
// first, then its buttons.
void ArrangeTabOrder(QWidget* page);

// Tab goes from `from` (the device tree) into the page: `from` is moved in the
// window's focus chain to just before the page's widgets, so the panes that
// follow the page come after its last stop. The page's own order is left as it is.
void TabIntoPageFrom(QWidget* from, QWidget* page);

// Gives the page's main action buttons their Alt+letter (the captions keep
// their words; a letter of the menu bar's File, Edit, View and Help is not used).
void AddMnemonics(QWidget* page);

// A widget that Tab passes by although it takes focus from a click: a
// read-only field (as Qt passes by labels), a chart, a scroll area, or any
// widget of a dock that lies hidden behind another dock's tab.
bool PassedByTab(const QWidget* widget);
