#pragma once

#include <QWidget>

class QToolButton;

// A pair of small up/down arrow buttons beside an edit, like an up-down
// control: each press (and auto-repeat while held) emits stepped(down).
class SpinButton final : public QWidget {
    Q_OBJECT
public:
    explicit SpinButton(QWidget* parent = nullptr);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

Q_SIGNALS:
    void stepped(bool down);

private:
    QToolButton* m_up;
    QToolButton* m_down;
};
