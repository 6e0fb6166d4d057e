/*
 * A read-only line edit that uses the largest font pixel size, from m_largest down to kSmallest,
 * at which its whole text fits. It fits the font again whenever the text, the width or the largest
 * size changes.
 */
#include "gui/controls/FittingLineEdit.h"

#include <QStyle>
#include <QStyleOptionFrame>

FittingLineEdit::FittingLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    connect(this, &QLineEdit::textChanged, this, [this] { fit(); });
}

void FittingLineEdit::setLargestPixelSize(int px)
{
    m_largest = px;
    fit();
}

void FittingLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    fit();
}

void FittingLineEdit::fit()
{
    QFont f = font();
    // The room the line edit gives its text: the contents less the frame and text margins.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect textRect = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    // 6 more pixels are held back beyond the frame and text margins.
    const int room = textRect.width() - margins.left() - margins.right() - 6;
    int px = m_largest;
    // Counts down one pixel at a time. If no size fits, px stops at kSmallest and the text is left
    // to overflow. For example, with a largest size of 20, a text that first fits at 14 pixels
    // stops the loop at 14.
    for (; px > kSmallest; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(text()) <= room)
            break;
    }
    f.setPixelSize(px);
    if (f != font())
        setFont(f);
    // After each fit the text is shown from its start.
    setCursorPosition(0);
}
