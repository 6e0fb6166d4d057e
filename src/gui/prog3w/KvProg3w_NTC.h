/*
 * Declares the NTC tab, which keeps m_shown, the temperatures derived from the record's stored
 * resistances, next to the record so fields can be shown and edited as temperatures. Its row
 * helper maps each NtcField to one of four value rows.
 */
#pragma once

#include "core/prog3w/ThermalRules.h"
#include "gui/prog3w/KvProg3wTab.h"

class CurveChart3w;
class QCheckBox;
class QComboBox;

// "NTC": derating and shut-down on an external NTC thermistor, entered as
// temperatures (through the sensor's beta equation) or as resistances.
class KvProg3w_NTC final : public KvProg3wTab {
    Q_OBJECT
public:
    KvProg3w_NTC(const Tab3wContext& context, QWidget* parent = nullptr);

    void LoadFromRecord() override;
    void UpdateEnables() override;

    // Returns a reference to the member, which LoadFromRecord replaces on every reload.
    const NtcTemperatures& shownTemperatures() const { return m_shown; }
    CurveChart3w* chart() const { return m_chart; }

private:
    ValueRow& row(NtcField field);
    void showField(NtcField field);
    void showSensor();
    void commit(NtcField field);
    void step(NtcField field, bool down);
    void draw();

    // Recomputed in LoadFromRecord and passed with the record to every show, commit, step and draw
    // call.
    NtcTemperatures m_shown;
    QCheckBox* m_enable = nullptr;
    QCheckBox* m_shutDownEnable = nullptr;
    QCheckBox* m_autoRecovery = nullptr;
    ValueRow m_start, m_end, m_level, m_shutDown;
    QLabel* m_modeLabel = nullptr;
    QComboBox* m_mode = nullptr;
    QLabel* m_sensorLabel = nullptr;
    QComboBox* m_sensor = nullptr;
    QLabel* m_betaLabel = nullptr;
    QLineEdit* m_beta = nullptr;
    QLabel* m_r25Label = nullptr;
    QLineEdit* m_r25 = nullptr;
    CurveChart3w* m_chart = nullptr;
};
