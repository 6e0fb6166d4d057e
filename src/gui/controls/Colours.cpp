/*
 * Supplies the fixed colours and bold page font used by the programmer pages. It also recolours a
 * widget's text by editing a copy of its palette and setting that copy back.
 */
#include "gui/controls/Colours.h"

#include <QPalette>
#include <QWidget>

namespace colours {
QColor green() { return QColor(93, 173, 76); }
QColor red() { return QColor(255, 0, 0); }
QColor blue() { return QColor(0, 0, 255); }
QColor forLot(LotColour colour)
{
    switch (colour) {
    case LotColour::Green:
        return green();
    case LotColour::Red:
        return red();
    case LotColour::Blue:
        return blue();
    }
    // Reached only when colour holds a value outside the three enumerators; such a value falls
    // back to green.
    return green();
}
}  // namespace colours

void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    // Only the Active and Inactive groups change, so the widget's disabled text keeps whatever
    // colour its palette already had.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Text, colour);
        p.setColor(group, QPalette::WindowText, colour);
        p.setColor(group, QPalette::ButtonText, colour);
    }
    widget->setPalette(p);
}

QFont PageFont(bool italic, int pixelSize)
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setItalic(italic);
    // A size of zero or less keeps the font's default size rather than setting one.
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    return f;
}
