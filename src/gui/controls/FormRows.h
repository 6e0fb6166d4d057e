#pragma once

#include <QList>
#include <QString>

class QFont;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

// Builds the caption/field rows of a form in a grid and keeps the captions and
// value fields apart, so a page can give each kind its font and colour at once.
// Object names follow the controls' convention: "<base>Label" and "<base>LineEdit".
class FormRows {
public:
    FormRows(QWidget* owner, QGridLayout* grid, int firstRow = 0);

    QLabel* caption(const QString& text, const QString& base);
    QLineEdit* valueEdit(const QString& base, bool readOnly);
    // A caption and a read-only value edit in the next row; the field spans `span` columns.
    QLineEdit* addRow(const QString& text, const QString& base, int span = 1);
    // A caption and any field in the next row.
    void addRow(QLabel* caption, QWidget* field, int span = 1);
    // Keeps a field created elsewhere with the value fields (font, colour).
    void addValueField(QWidget* field) { m_values.append(field); }

    int row() const { return m_row; }
    void skipRow() { ++m_row; }
    QGridLayout* grid() const { return m_grid; }
    const QList<QLabel*>& captions() const { return m_captions; }
    const QList<QWidget*>& values() const { return m_values; }

    // Gives every caption and every value field its font.
    void applyFonts(const QFont& captionFont, const QFont& valueFont) const;

private:
    QWidget* m_owner;
    QGridLayout* m_grid;
    int m_row;
    QList<QLabel*> m_captions;
    QList<QWidget*> m_values;
};
