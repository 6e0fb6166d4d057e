#pragma once

#include <QColor>
#include <QToolButton>

// A colour button with a drop-down palette: "自动" (the default colour,
// black), a grid of colours and "其他颜色..." for the full colour dialog. It
// shows the colour it holds; picking one emits colourPicked.
class DaliColourPicker final : public QToolButton {
    Q_OBJECT
public:
    static inline const QColor kAutomaticColour{0, 0, 0};

    explicit DaliColourPicker(const QString& text, QWidget* parent = nullptr);

    QColor colour() const { return m_colour; }
    // Shows a colour (no signal).
    void setColour(const QColor& colour);
    // Takes a colour as if the user had picked it.
    void pick(const QColor& colour);

Q_SIGNALS:
    void colourPicked(const QColor& colour);

private:
    void updateIcon();
    QColor m_colour = kAutomaticColour;
};
