#pragma once

#include "gui/dali/DaliDeviceView.h"

// The page of a DALI LED control gear (device type 6) behind a gateway: its
// 34-byte parameter record with levels, fades, groups, typed scene levels,
// power-on and failure levels, fast fade and dimming curve, moved to and from
// the device through the gateway; status queries and direct commands.
class DALIDT6_View final : public DaliDeviceView {
    Q_OBJECT
public:
    DALIDT6_View(AppContext& context, QWidget* parent = nullptr);

protected:
    void drawRecord() override;
    void powerLevelsPulledDown() override;

private:
    TypedScenes m_scenes;
    PowerRow m_powerOn;
    PowerRow m_failure;
};
