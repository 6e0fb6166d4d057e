#pragma once

#include "core/prog3w/TimerRules.h"
#include "gui/prog3w/KvProg3wTab.h"

#include <array>

class CurveChart3w;
class QCheckBox;
class QComboBox;

// "Timer": the night schedule of six levels joined by hold and fade periods,
// its mode, the average night length and the midnight offset.
class KvProg3w_Timer final : public KvProg3wTab {
    Q_OBJECT
public:
    KvProg3w_Timer(const Tab3wContext& context, QWidget* parent = nullptr);

    void LoadFromRecord() override;
    void UpdateEnables() override;

    CurveChart3w* chart() const { return m_chart; }

private:
    ValueRow& row(TimerValue value, int index);
    void showValue(TimerValue value, int index);
    void commit(TimerValue value, int index);
    void step(TimerValue value, int index, bool down);
    void draw();

    QCheckBox* m_enable = nullptr;
    QComboBox* m_mode = nullptr;
    std::array<ValueRow, timer3w::kLevels> m_levels;
    std::array<ValueRow, timer3w::kSegments> m_holds;
    std::array<ValueRow, timer3w::kSegments> m_fades;
    ValueRow m_midnightOffset;
    QCheckBox* m_averageEnable = nullptr;
    ValueRow m_average;
    CurveChart3w* m_chart = nullptr;
};
