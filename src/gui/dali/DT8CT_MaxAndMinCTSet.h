#pragma once

#include "core/dali/DaliDeviceRules.h"

#include <QDialog>

#include <cstdint>

class QLineEdit;
class QSlider;

// "色温范围设置": the warmest and coolest colour temperature a device may take,
// within its physical limits. After "确定" the caller reads both back.
//
// Limits read in the wrong order (or without a value, 0xFFFF) are shown and
// moved in order, but the dialog hands back what the user set: until a slider
// is moved both limits are returned exactly as they were given.
class DT8CT_MaxAndMinCTSet final : public QDialog {
    Q_OBJECT
public:
    DT8CT_MaxAndMinCTSet(uint16_t physicalWarmest, uint16_t physicalCoolest, uint16_t warmest, uint16_t coolest,
                         QWidget* parent = nullptr);

    uint16_t warmest() const { return m_moved ? m_warmest : m_givenWarmest; }
    uint16_t coolest() const { return m_moved ? m_coolest : m_givenCoolest; }
    // A slider was moved.
    bool changed() const { return m_moved; }

private:
    Dali::KelvinRange m_physical;
    uint16_t m_givenWarmest;
    uint16_t m_givenCoolest;
    bool m_moved = false;
    // The limits as shown: in order.
    uint16_t m_warmest;
    uint16_t m_coolest;
    QLineEdit* m_warmestBox;
    QLineEdit* m_coolestBox;
    QSlider* m_warmestSlider;
    QSlider* m_coolestSlider;
};
