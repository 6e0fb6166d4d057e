#pragma once

#include "gui/prog3w/KvProg3wTab.h"

class KvProg_3Wire;

// "ISP": driver firmware into the programmer and into drivers.
class KvProg3w_ISP final : public KvProg3wTab {
    Q_OBJECT
public:
    KvProg3w_ISP(KvProg_3Wire& page, const Tab3wContext& context, QWidget* parent = nullptr);

    void UpdateEnables() override {}

    // --- the lot firmware update, stepped by the page ---
    void lotTick() {}
    void lotDriverSeen(const DriverParamBlock&) {}
    void lotDriverGone() {}
    void lotUnknownDriver(uint16_t) {}
    void lotProgrammerGone() {}

private:
    KvProg_3Wire& m_page;
};
