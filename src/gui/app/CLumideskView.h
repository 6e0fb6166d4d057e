#pragma once

#include <QWidget>

// The empty main view shown while no page is: draws nothing and offers the Edit context menu.
class CLumideskView final : public QWidget {
    Q_OBJECT
public:
    explicit CLumideskView(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Stands in for a page whose widget is not built yet; names the page.
class PlaceholderPage final : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(int pageId, const QString& className, QWidget* parent = nullptr);
};
