#pragma once

#include "gui/prog3w/KvProg3wTab.h"

class QCheckBox;

// "Light": the light sensor's shut-down and start-up levels and its hysteresis time.
class KvProg3w_LightSensor final : public KvProg3wTab {
    Q_OBJECT
public:
    KvProg3w_LightSensor(const Tab3wContext& context, QWidget* parent = nullptr);

    void LoadFromRecord() override;
    void UpdateEnables() override;

private:
    enum class Field { Shutdown, Startup, Hysteresis };
    ValueRow& row(Field field);
    void showValue(Field field);
    void commit(Field field);
    void step(Field field, bool down);

    QCheckBox* m_enable = nullptr;
    ValueRow m_shutdown, m_startup, m_hysteresis;
};
