#pragma once

#include "gui/controls/StatusPictures.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QLineEdit;

// A status picture with its text beside it in a colour: the programmer's and
// the driver's state on every programmer page. The picture is named
// "<base>PictureLabel" and the text "<base><textName>" (for the tests and scenarios).
class StatusLamp final : public QWidget {
    Q_OBJECT
public:
    StatusLamp(const QString& base, const QString& textName, const QSize& pictureSize, QWidget* parent = nullptr);

    void show(StatusPicture picture, const QString& text, const QColor& colour);
    QLabel* picture() const { return m_picture; }
    QLineEdit* textEdit() const { return m_text; }
    QString text() const;

private:
    QLabel* m_picture;
    QLineEdit* m_text;
    QSize m_pictureSize;
};
