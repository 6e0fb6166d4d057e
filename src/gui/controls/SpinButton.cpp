/*
 * Builds a two-arrow step control: the constructor stacks two auto-repeating tool buttons with no
 * margins or spacing, turns their clicks into stepped(false) for up and stepped(true) for down,
 * and derives the arrows' object names from the widget's own name through ArrowStem, renaming them
 * whenever that name changes.
 */
#include "gui/controls/SpinButton.h"

#include <QToolButton>
#include <QVBoxLayout>

SpinButton::SpinButton(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto make = [this, layout](Qt::ArrowType arrow) {
        auto* b = new QToolButton(this);
        b->setArrowType(arrow);
        b->setAutoRepeat(true);
        b->setFixedSize(18, 11);
        layout->addWidget(b);
        return b;
    };
    m_up = make(Qt::UpArrow);
    m_down = make(Qt::DownArrow);
    // Names the arrows from whatever name the widget has now; the connection below renames them
    // each time setObjectName is called later.
    nameArrows(objectName());
    connect(this, &QObject::objectNameChanged, this, &SpinButton::nameArrows);
    connect(m_up, &QToolButton::clicked, this, [this] { Q_EMIT stepped(false); });
    connect(m_down, &QToolButton::clicked, this, [this] { Q_EMIT stepped(true); });
}

namespace {
// "maxThresholdSpinButton" -> "maxThresholdSpin"; a name without the suffix is kept whole.
QString ArrowStem(const QString& spinName)
{
    static const QString suffix = QStringLiteral("Button");
    QString stem = spinName;
    // Chopping "Button" (six characters) leaves the name ending in "Spin"; a name such as "fooBox"
    // becomes "fooBoxSpin" instead.
    if (stem.endsWith(QStringLiteral("SpinButton")))
        stem.chop(suffix.size());
    else
        stem += QStringLiteral("Spin");
    return stem;
}
}  // namespace

QString SpinButton::upButtonName(const QString& spinName)
{
    return ArrowStem(spinName) + QStringLiteral("UpToolButton");
}

QString SpinButton::downButtonName(const QString& spinName)
{
    return ArrowStem(spinName) + QStringLiteral("DownToolButton");
}

void SpinButton::nameArrows(const QString& spinName)
{
    m_up->setObjectName(upButtonName(spinName));
    m_down->setObjectName(downButtonName(spinName));
}
