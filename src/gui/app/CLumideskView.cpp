/*
 * Builds the empty main view, whose context menu shows Cut, Copy and Paste always disabled, and
 * the placeholder page: a centred label naming a page's class and id.
 */
#include "gui/app/CLumideskView.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

CLumideskView::CLumideskView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("lumideskView")); }

void CLumideskView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Cu&t\tCtrl+X"))->setEnabled(false);
    menu.addAction(QStringLiteral("&Copy\tCtrl+C"))->setEnabled(false);
    menu.addAction(QStringLiteral("&Paste\tCtrl+V"))->setEnabled(false);
    // exec() blocks until the menu closes; the menu lives on the stack and goes when this returns.
    menu.exec(event->globalPos());
}

PlaceholderPage::PlaceholderPage(int pageId, const QString& className, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholderPage"));
    // For class Foo and page 12 the label reads "Foo (page 12)".
    auto* label = new QLabel(QStringLiteral("%1 (page %2)").arg(className).arg(pageId), this);
    label->setObjectName(QStringLiteral("placeholderLabel"));
    label->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}
