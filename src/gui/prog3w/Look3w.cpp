/*
 * Builds the page's bold Arial fonts and writes one text colour into a widget's palette for the
 * Active and Inactive groups only, so the Disabled group keeps its own colour.
 */
#include "gui/prog3w/Look3w.h"

#include <QPalette>
#include <QWidget>

namespace look3w {

QFont PageFont(bool italic, int pixelSize)
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setItalic(italic);
    f.setPixelSize(pixelSize);
    return f;
}

void SetTextColour(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole r : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            p.setColor(g, r, colour);
    w->setPalette(p);
}

}  // namespace look3w
