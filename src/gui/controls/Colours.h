#pragma once

#include "core/session/LotMachines.h"

#include <QColor>
#include <QFont>

class QWidget;

// The one colour set of the programmer pages: green for a live link and a
// good result, red for values and failures, blue for a counted driver.
namespace colours {
QColor green();  // RGB(93,173,76)
QColor red();
QColor blue();
QColor forLot(LotColour colour);
}  // namespace colours

// Sets the text colour of a line edit, label, combo box or check box (active and inactive).
void SetTextColour(QWidget* widget, const QColor& colour);

// The pages' bold Arial (the nearest sans font where there is none), upright or italic.
QFont PageFont(bool italic, int pixelSize);
