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

// Answered by pages that run lots: while a lot run (or a firmware lot update)
// is active the 4-wire work mode cannot be switched.
class LotRunQuery {
public:
    virtual ~LotRunQuery() = default;
    virtual bool isLotRunActive() const = 0;
};
