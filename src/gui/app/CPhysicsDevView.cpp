#include "app/CPhysicsDevView.h"

#include <QTreeWidget>
#include <QVBoxLayout>

CPhysicsDevView::CPhysicsDevView(QWidget* parent) : QWidget(parent), m_tree(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("physicsDevView"));
    m_tree->setObjectName(QStringLiteral("deviceTreeWidget"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
}
