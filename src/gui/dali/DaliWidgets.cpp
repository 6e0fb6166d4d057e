/*
 * Builds the small widgets the DALI pages share and wires slider stepping to page rules.
 * ReadOnlyBox, Button, Slider and ImageButton each create a child of the given parent with its
 * object name set. ScrollCodeOf turns a Qt slider action into a Dali::ScrollCode, and
 * ConnectStepping uses it so that a rule, not Qt, picks the slider's next position.
 * DaliGroupButton paints a group number, with an outline when the device is not a member.
 */
#include "gui/dali/DaliWidgets.h"

#include <QAbstractSlider>
#include <QFontMetrics>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

namespace DaliUi {

QLineEdit* ReadOnlyBox(const QString& objectName, QWidget* parent, int minimumWidth)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(objectName);
    box->setReadOnly(true);
    // The box shows values only, so keyboard focus skips it.
    box->setFocusPolicy(Qt::NoFocus);
    if (minimumWidth > 0)
        box->setMinimumWidth(minimumWidth);
    return box;
}

QPushButton* Button(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    // Without auto-default, pressing Enter in a nearby box does not click this button.
    b->setAutoDefault(false);
    return b;
}

QSlider* Slider(const QString& objectName, int minimum, int maximum, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(objectName);
    s->setRange(minimum, maximum);
    s->setSingleStep(1);
    // Wide ranges step by 10 and narrow ones by 3: a 0..254 slider gets 10, a 0..15 slider gets 3.
    s->setPageStep(maximum - minimum > 100 ? 10 : 3);
    s->setMinimumWidth(80);
    return s;
}

QPushButton* ImageButton(const QString& objectName, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    b->setIcon(QIcon(QStringLiteral(":/icons/dali-level-colour.png")));
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(24, 22);
    return b;
}

Dali::ScrollCode ScrollCodeOf(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return Dali::ScrollCode::LineLeft;
    case QAbstractSlider::SliderSingleStepAdd:
        return Dali::ScrollCode::LineRight;
    case QAbstractSlider::SliderPageStepSub:
        return Dali::ScrollCode::PageLeft;
    case QAbstractSlider::SliderPageStepAdd:
        return Dali::ScrollCode::PageRight;
    case QAbstractSlider::SliderToMinimum:
        return Dali::ScrollCode::LeftEnd;
    case QAbstractSlider::SliderToMaximum:
        return Dali::ScrollCode::RightEnd;
    case QAbstractSlider::SliderMove:
        return Dali::ScrollCode::Thumb;
    // Any other action, such as SliderNoAction, maps to EndScroll, which ConnectStepping ignores.
    default:
        return Dali::ScrollCode::EndScroll;
    }
}

void ConnectStepping(QSlider* slider, std::function<int(Dali::ScrollCode, int)> rule, std::function<void(int)> apply)
{
    // While the action is handled the slider's position holds where Qt would
    // move it; the rule decides instead, and the slider follows the result.
    QObject::connect(slider, &QAbstractSlider::actionTriggered, slider,
                     [slider, rule = std::move(rule), apply = std::move(apply)](int action) {
                         const Dali::ScrollCode code = ScrollCodeOf(action);
                         if (code == Dali::ScrollCode::EndScroll)
                             return;
                         // The rule gets Qt's proposed position and returns the one to keep, so it
                         // can clamp or snap the value.
                         const int value = rule(code, slider->sliderPosition());
                         slider->setSliderPosition(value);
                         apply(value);
                     });
}

}  // namespace DaliUi

DaliGroupButton::DaliGroupButton(int group, QWidget* parent) : QAbstractButton(parent), m_group(group)
{
    setText(QString::number(group));
    setObjectName(QStringLiteral("groupPushButton%1").arg(group));
    setFocusPolicy(Qt::TabFocus);
}

void DaliGroupButton::setMember(bool member)
{
    // Repaint only when membership really changes.
    if (member == m_member)
        return;
    m_member = member;
    update();
}

QSize DaliGroupButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The width fits the text "15" plus 14 pixels, and the size is never below 28 by 24.
    return {std::max(28, fm.horizontalAdvance(QStringLiteral("15")) + 14), std::max(24, fm.height() + 8)};
}

void DaliGroupButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const QRect inner = r.adjusted(3, 3, -3, -3);
    const QColor fill = fillColour();
    p.fillRect(r, fill);
    // A non-member gets a rounded outline inset by 3 pixels; a member gets a plain filled area
    // with no outline.
    if (!m_member) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kOutlineColour, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(inner).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    } else {
        p.fillRect(inner, fill);
    }
    // Dark text on the light fills, whatever the look's palette.
    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::gray));
    // No focus rectangle is drawn, so focus shows as underlined text.
    if (hasFocus()) {
        QFont f = font();
        f.setUnderline(true);
        p.setFont(f);
    }
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
}
