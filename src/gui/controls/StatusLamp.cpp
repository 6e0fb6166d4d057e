/*
 * Pairs a fixed-size status picture label with a read-only text edit in one margin-free row, the
 * edit taking the spare width; show() repaints the picture at the stored size and applies text and
 * colour, and every part gets an object name built from the base.
 */
#include "gui/controls/StatusLamp.h"

#include "gui/controls/Colours.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

StatusLamp::StatusLamp(const QString& base, const QString& textName, const QSize& pictureSize, QWidget* parent)
    : QWidget(parent), m_picture(new QLabel(this)), m_text(new QLineEdit(this)), m_pictureSize(pictureSize)
{
    setObjectName(base + QStringLiteral("StatusLamp"));
    m_picture->setObjectName(base + QStringLiteral("PictureLabel"));
    m_picture->setFixedSize(pictureSize);
    m_text->setObjectName(base + textName);
    m_text->setReadOnly(true);
    m_text->setMinimumWidth(160);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_picture);
    row->addWidget(m_text, 1);
}

void StatusLamp::show(StatusPicture picture, const QString& text, const QColor& colour)
{
    m_picture->setPixmap(StatusPicturePixmap(picture, m_pictureSize));
    // Skips setText when the text is unchanged, so a repeated state leaves the edit's contents
    // untouched.
    if (m_text->text() != text)
        m_text->setText(text);
    SetTextColour(m_text, colour);
}

QString StatusLamp::text() const { return m_text->text(); }
