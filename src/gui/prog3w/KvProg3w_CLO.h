/*
 * Declares the CLO tab: an enable checkbox, three value rows (life, start, burning) and a curve
 * chart, with private helpers that pick, show, commit, step and draw each row by CloField.
 */
#pragma once

#include "core/prog3w/CloRules.h"
#include "gui/prog3w/KvProg3wTab.h"

class CurveChart3w;
class QCheckBox;

// "CLO": constant lumen output over the expected LED life.
class KvProg3w_CLO final : public KvProg3wTab {
    Q_OBJECT
public:
    KvProg3w_CLO(const Tab3wContext& context, QWidget* parent = nullptr);

    void LoadFromRecord() override;
    void UpdateEnables() override;

    CurveChart3w* chart() const { return m_chart; }

private:
    ValueRow& row(CloField field);
    void showValue(CloField field);
    void commit(CloField field);
    void step(CloField field, bool down);
    void draw();

    QCheckBox* m_enable = nullptr;
    ValueRow m_life, m_start, m_burning;
    CurveChart3w* m_chart = nullptr;
};
