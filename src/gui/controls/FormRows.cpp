/*
 * Creates captions and value edits under one owner widget and places them in a two-column grid,
 * row by row. It remembers each kind of widget so that applyFonts can give all of one kind its
 * font in a single pass. m_row is the next free grid row and advances with every addRow.
 */
#include "gui/controls/FormRows.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

// Only addRow uses the grid; caption and valueEdit create and record widgets without placing them.
FormRows::FormRows(QWidget* owner, QGridLayout* grid, int firstRow) : m_owner(owner), m_grid(grid), m_row(firstRow) {}

QLabel* FormRows::caption(const QString& text, const QString& base)
{
    auto* l = new QLabel(text, m_owner);
    l->setObjectName(base + QStringLiteral("Label"));
    m_captions.append(l);
    return l;
}

QLineEdit* FormRows::valueEdit(const QString& base, bool readOnly)
{
    auto* e = new QLineEdit(m_owner);
    e->setObjectName(base + QStringLiteral("LineEdit"));
    e->setReadOnly(readOnly);
    m_values.append(e);
    return e;
}

QLineEdit* FormRows::addRow(const QString& text, const QString& base, int span)
{
    QLineEdit* e = valueEdit(base, true);
    addRow(caption(text, base), e, span);
    return e;
}

void FormRows::addRow(QLabel* caption, QWidget* field, int span)
{
    m_grid->addWidget(caption, m_row, 0);
    // The caption goes in column 0 and the field starts in column 1, spanning span columns.
    m_grid->addWidget(field, m_row, 1, 1, span);
    ++m_row;
}

void FormRows::applyFonts(const QFont& captionFont, const QFont& valueFont) const
{
    for (QLabel* l : m_captions)
        l->setFont(captionFont);
    for (QWidget* w : m_values)
        w->setFont(valueFont);
}
