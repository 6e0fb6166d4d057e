#pragma once

#include "core/session/LotMachines.h"

#include <QColor>
#include <QFont>

class QWidget;

// Fonts and text colours of the 3-wire page.
namespace look3w {

inline QColor Green() { return QColor(93, 173, 76); }
inline QColor Red() { return QColor(255, 0, 0); }
inline QColor Blue() { return QColor(0, 0, 255); }
inline QColor Of(LotColour c) { return c == LotColour::Green ? Green() : c == LotColour::Red ? Red() : Blue(); }

// Bold Arial (or the nearest sans font): upright for captions, italic for values.
QFont PageFont(bool italic, int pixelSize);
// Sets the text colour of an edit, label, check box or combo box, in every state but disabled.
void SetTextColour(QWidget* w, const QColor& colour);

}  // namespace look3w
