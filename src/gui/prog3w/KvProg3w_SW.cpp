/*
 * Builds the switch dimming tab: one enable box and five output-level rows, one for each switch
 * resistor, each bound to one slot of record().SW_SegxLevel. The enable box sets the SwitchDimming
 * flag in the record and then re-runs UpdateEnables. LoadFromRecord fills every widget from the
 * record. commit and step each change one segment and redisplay it through showValue.
 */
#include "gui/prog3w/KvProg3w_SW.h"

#include "core/prog3w/LevelRules.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

KvProg3w_SW::KvProg3w_SW(const Tab3wContext& context, QWidget* parent) : KvProg3wTab(context, parent)
{
    setObjectName(QStringLiteral("KvProg3w_SW"));
    m_enable = new QCheckBox(QStringLiteral("Enable switch"), this);
    m_enable->setObjectName(QStringLiteral("swEnableCheckBox"));
    auto* group = new QGroupBox(QStringLiteral("Edit segment output level"), this);
    group->setObjectName(QStringLiteral("swLevelsGroupBox"));
    auto* grid = new QGridLayout(group);
    // Label order matches the segment rows: index i is segment i+1, and the last row is the
    // floating input.
    const QString resistors[kSegments] = {QStringLiteral("SW Resistor : 5.1KΩ"), QStringLiteral("SW Resistor : 10KΩ"),
                                          QStringLiteral("SW Resistor : 15KΩ"), QStringLiteral("SW Resistor : 20KΩ"),
                                          QStringLiteral("SW Resistor : Floating")};
    for (int i = 0; i < kSegments; ++i) {
        auto* resistor = new QLabel(resistors[i], this);
        resistor->setObjectName(QStringLiteral("swResistor%1Label").arg(i + 1));
        grid->addWidget(resistor, i, 0);
        // Each lambda captures i by value, so each row's edit and step callbacks reach their own
        // segment.
        m_levels[static_cast<size_t>(i)] = addValueRow(
            grid, i, QStringLiteral("Segment %1 output level").arg(i + 1), QStringLiteral("%"),
            QStringLiteral("swSegment%1").arg(i + 1), [this, i] { commit(i); }, [this, i](bool down) { step(i, down); },
            1);
    }
    grid->setColumnStretch(5, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_enable);
    layout->addWidget(group);
    layout->addStretch(1);
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        SetFunctionEnabled(record(), ExFunction::SwitchDimming, on);
        UpdateEnables();
    });
}

void KvProg3w_SW::showValue(int segment)
{
    m_levels[static_cast<size_t>(segment)].edit->setText(
        FormatLevel(record().SW_SegxLevel[static_cast<size_t>(segment)]));
}

void KvProg3w_SW::LoadFromRecord()
{
    stopEditTimers();
    m_enable->setChecked(FunctionEnabled(record(), ExFunction::SwitchDimming));
    for (int i = 0; i < kSegments; ++i)
        showValue(i);
}

void KvProg3w_SW::UpdateEnables()
{
    // Level rows need both no lot running and the function switched on, while the enable box
    // itself only needs idle.
    const bool on = idle() && FunctionEnabled(record(), ExFunction::SwitchDimming);
    m_enable->setEnabled(idle());
    for (const ValueRow& r : m_levels)
        setRowEnabled(r, on);
}

void KvProg3w_SW::commit(int segment)
{
    // Text that ParseLevel rejects leaves the stored level unchanged; showValue then puts the
    // stored value back into the edit, so rejected input is replaced.
    if (const auto level = ParseLevel(m_levels[static_cast<size_t>(segment)].edit->text()))
        record().SW_SegxLevel[static_cast<size_t>(segment)] = *level;
    showValue(segment);
}

void KvProg3w_SW::step(int segment, bool down)
{
    // A reference into the record, so the result of StepLevel is stored there directly before it
    // is redisplayed.
    uint16_t& v = record().SW_SegxLevel[static_cast<size_t>(segment)];
    v = StepLevel(v, down);
    showValue(segment);
}
