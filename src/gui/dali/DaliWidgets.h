#pragma once

#include "core/dali/DaliStepping.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

// Small pieces the DALI device pages and dialogs are built from.
namespace DaliUi {

// A read-only box the page fills itself.
QLineEdit* ReadOnlyBox(const QString& objectName, QWidget* parent, int minimumWidth = 0);
QPushButton* Button(const QString& text, const QString& objectName, QWidget* parent);
// A horizontal slider over min..max.
QSlider* Slider(const QString& objectName, int minimum, int maximum, QWidget* parent);
// The 16 × 16 image of the buttons that open a level dialog.
QPushButton* ImageButton(const QString& objectName, QWidget* parent);

// Feeds the user's moves of a slider (keys, clicks on the groove, the thumb,
// the wheel) to a stepping rule: rule(code, reported position) gives the new
// value, the slider is placed at it (as far as its range goes) and `apply`
// takes the value. Setting the slider from code triggers nothing.
void ConnectStepping(QSlider* slider, std::function<int(Dali::ScrollCode code, int reported)> rule,
                     std::function<void(int value)> apply);
// The scroll code of a slider action (QAbstractSlider::SliderAction).
Dali::ScrollCode ScrollCodeOf(int sliderAction);

}  // namespace DaliUi

// A group membership toggle, drawn by the page: green for a member group,
// light grey with a rounded grey outline for the others, the group number
// centred on it.
class DaliGroupButton final : public QAbstractButton {
    Q_OBJECT
public:
    static inline const QColor kMemberColour{0, 240, 0};
    static inline const QColor kOtherColour{240, 240, 240};
    static inline const QColor kOutlineColour{200, 200, 200};

    DaliGroupButton(int group, QWidget* parent = nullptr);
    int group() const { return m_group; }
    bool isMember() const { return m_member; }
    void setMember(bool member);
    QColor fillColour() const { return m_member ? kMemberColour : kOtherColour; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_group;
    bool m_member = false;
};
