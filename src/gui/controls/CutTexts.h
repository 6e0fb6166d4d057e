#pragma once

class QComboBox;
class QLineEdit;
class QWidget;

// Texts wider than their field. A read-only line edit or a drop-down list
// (a combo box that cannot be typed in) whose text does not fit shows it cut
// with an ellipsis, and its tool tip holds the whole text. An editable field
// shows its text as Qt does (the cursor scrolls it); a tool tip the page set
// itself is left alone.

// Watches every line edit and combo box below `root` (those there now).
void MarkCutTexts(QWidget* root);
void MarkCutText(QLineEdit* edit);
void MarkCutText(QComboBox* combo);

// The shown text is wider than the room the field gives it.
bool IsTextCut(const QLineEdit* edit);
bool IsTextCut(const QComboBox* combo);
