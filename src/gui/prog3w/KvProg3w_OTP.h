/*
 * Declares the OTP tab, a KvProg3wTab page for temperature derating. It holds two check boxes,
 * three value rows picked by OtpField, and a chart that callers can reach through chart().
 */
#pragma once

#include "core/prog3w/ThermalRules.h"
#include "gui/prog3w/KvProg3wTab.h"

class CurveChart3w;
class QCheckBox;

// "OTP": derating on the driver's internal temperature.
class KvProg3w_OTP final : public KvProg3wTab {
    Q_OBJECT
public:
    KvProg3w_OTP(const Tab3wContext& context, QWidget* parent = nullptr);

    void LoadFromRecord() override;
    void UpdateEnables() override;

    CurveChart3w* chart() const { return m_chart; }

private:
    ValueRow& row(OtpField field);
    void commit(OtpField field);
    void step(OtpField field, bool down);
    void draw();

    QCheckBox* m_enable = nullptr;
    QCheckBox* m_autoRecovery = nullptr;
    ValueRow m_start, m_end, m_level;
    CurveChart3w* m_chart = nullptr;
};
