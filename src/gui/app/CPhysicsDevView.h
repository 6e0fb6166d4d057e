#pragma once

#include <QWidget>

class QTreeWidget;

// The "Physical Device" pane: the attached programmer and the DALI items.
class CPhysicsDevView : public QWidget {
    Q_OBJECT
public:
    explicit CPhysicsDevView(QWidget* parent = nullptr);
    QTreeWidget* tree() const { return m_tree; }

private:
    QTreeWidget* m_tree;
};
