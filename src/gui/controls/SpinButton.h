#pragma once

#include <QWidget>

class QToolButton;

// A pair of small up/down arrow buttons beside an edit, like an up-down
// control: each press (and auto-repeat while held) emits stepped(down).
// The arrows take their names from the spin button's: "maxThresholdSpinButton"
// has "maxThresholdSpinUpToolButton" and "maxThresholdSpinDownToolButton", so
// every arrow of a page can be found by name.
class SpinButton final : public QWidget {
    Q_OBJECT
public:
    explicit SpinButton(QWidget* parent = nullptr);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

    // The arrows' names for a spin button named `spinName`.
    static QString upButtonName(const QString& spinName);
    static QString downButtonName(const QString& spinName);

Q_SIGNALS:
    void stepped(bool down);

private:
    void nameArrows(const QString& spinName);

    QToolButton* m_up;
    QToolButton* m_down;
};
