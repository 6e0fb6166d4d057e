#pragma once

class QWidget;

// The keyboard on a page, set up by the page host when it shows the page.

// The page's Tab stops go group by group (a group box, or the page around
// it), in the order the page made them; within a group the fields come
// first, then its buttons.
void ArrangeTabOrder(QWidget* page);

// Gives the page's main action buttons their Alt+letter (the captions keep
// their words; a letter of the menu bar's File, Edit, View and Help is not used).
void AddMnemonics(QWidget* page);

// A widget that Tab passes by although it takes focus from a click: a
// read-only field (as Qt passes by labels), a chart, a scroll area, or any
// widget of a dock that lies hidden behind another dock's tab.
bool PassedByTab(const QWidget* widget);
