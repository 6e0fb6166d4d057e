#pragma once

#include "gui/prog3w/KvProg3wTab.h"

#include <array>

class QCheckBox;

// "SW": switch dimming, one output level for each resistor on the switch input.
class KvProg3w_SW final : public KvProg3wTab {
    Q_OBJECT
public:
    static constexpr int kSegments = 5;

    KvProg3w_SW(const Tab3wContext& context, QWidget* parent = nullptr);

    void LoadFromRecord() override;
    void UpdateEnables() override;

private:
    void showValue(int segment);
    void commit(int segment);
    void step(int segment, bool down);

    QCheckBox* m_enable = nullptr;
    std::array<ValueRow, kSegments> m_levels;
};
