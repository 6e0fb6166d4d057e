#pragma once

class QWidget;

// The main frame as pages and the device tree see it.
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual void showPage(int pageId) = 0;
    virtual QWidget* currentPage() const = 0;
    virtual int currentPageId() const = 0;
};
