/*
 * Declares the EOL tab, whose only control is the checkbox for the driver's end-of-life alarm
 * flag.
 */
#pragma once

#include "gui/prog3w/KvProg3wTab.h"

class QCheckBox;

// "EOL": the driver's end-of-life alarm.
class KvProg3w_EOL final : public KvProg3wTab {
    Q_OBJECT
public:
    KvProg3w_EOL(const Tab3wContext& context, QWidget* parent = nullptr);

    void LoadFromRecord() override;
    void UpdateEnables() override;

private:
    QCheckBox* m_enable = nullptr;
};
