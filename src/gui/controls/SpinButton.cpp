#include "gui/controls/SpinButton.h"

#include <QToolButton>
#include <QVBoxLayout>

SpinButton::SpinButton(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto make = [this, layout](Qt::ArrowType arrow, const QString& name) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setArrowType(arrow);
        b->setAutoRepeat(true);
        b->setFixedSize(18, 11);
        layout->addWidget(b);
        return b;
    };
    m_up = make(Qt::UpArrow, QStringLiteral("upToolButton"));
    m_down = make(Qt::DownArrow, QStringLiteral("downToolButton"));
    connect(m_up, &QToolButton::clicked, this, [this] { Q_EMIT stepped(false); });
    connect(m_down, &QToolButton::clicked, this, [this] { Q_EMIT stepped(true); });
}
