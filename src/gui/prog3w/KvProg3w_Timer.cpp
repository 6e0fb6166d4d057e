/*
 * Builds the timer dimming tab: an enable box, a mode combo, a grid of level, run-time and
 * fade-time rows, a midnight offset row, an average-on-time row and a chart of the schedule. Every
 * edit takes one path: commit or step changes the record through CommitTimerText or
 * StepTimerField, showValue redisplays that field, and draw rebuilds the chart from
 * ComputeTimerChart. row maps a TimerValue and index to its widget row, so all five kinds share
 * that path. UpdateEnables gates the controls on idle() and the TimerDimming flag, and the average
 * row also on its own check box.
 */
#include "gui/prog3w/KvProg3w_Timer.h"

#include "gui/prog3w/CurveChart3w.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Returns a label whose font is a bold copy of its default font; it is used for the column headers
// of the segment grid.
QLabel* Header(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

}  // namespace

KvProg3w_Timer::KvProg3w_Timer(const Tab3wContext& context, QWidget* parent) : KvProg3wTab(context, parent)
{
    setObjectName(QStringLiteral("KvProg3w_Timer"));
    auto* top = new QGridLayout();
    m_enable = new QCheckBox(QStringLiteral("Enable timer dimming"), this);
    m_enable->setObjectName(QStringLiteral("timerEnableCheckBox"));
    top->addWidget(m_enable, 0, 0, 1, 2);
    top->addWidget(new QLabel(QStringLiteral("Timer mode"), this), 1, 0);
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("timerModeComboBox"));
    m_mode->addItems(TimerModeNames());
    top->addWidget(m_mode, 1, 1);

    // One row per segment: level | run time | fade out time.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(4);
    grid->addWidget(Header(QStringLiteral("Output level"), this), 0, 1, 1, 3);
    grid->addWidget(Header(QStringLiteral("Run time"), this), 0, 5, 1, 3);
    grid->addWidget(Header(QStringLiteral("Fade out time"), this), 0, 9, 1, 3);
    // Indices at or past timer3w::kSegments get a level row only, since hold and fade rows exist
    // just for the first kSegments indices, matching the sizes of m_holds and m_fades.
    for (int i = 0; i < timer3w::kLevels; ++i) {
        const QString seg = QStringLiteral("Seg%1").arg(i + 1);
        // Grid row i+1, because row 0 holds the headers.
        m_levels[static_cast<size_t>(i)] = addValueRow(
            grid, i + 1, seg, QStringLiteral("%"), QStringLiteral("timerLevel%1").arg(i + 1),
            [this, i] { commit(TimerValue::Level, i); }, [this, i](bool down) { step(TimerValue::Level, i, down); });
        if (i >= timer3w::kSegments)
            continue;
        m_holds[static_cast<size_t>(i)] = addValueRow(
            grid, i + 1, QString(), QStringLiteral("min"), QStringLiteral("timerRun%1").arg(i + 1),
            [this, i] { commit(TimerValue::Hold, i); }, [this, i](bool down) { step(TimerValue::Hold, i, down); }, 4);
        m_fades[static_cast<size_t>(i)] = addValueRow(
            grid, i + 1, QString(), QStringLiteral("min"), QStringLiteral("timerFade%1").arg(i + 1),
            [this, i] { commit(TimerValue::Fade, i); }, [this, i](bool down) { step(TimerValue::Fade, i, down); }, 8);
    }

    auto* bottom = new QGridLayout();
    // Midnight offset and average on time are single values, so their callbacks always pass index
    // 0.
    m_midnightOffset = addValueRow(
        bottom, 0, QStringLiteral("Midnight offset"), QStringLiteral("min"), QStringLiteral("timerMidnightOffset"),
        [this] { commit(TimerValue::MidnightOffset, 0); },
        [this](bool down) { step(TimerValue::MidnightOffset, 0, down); });
    m_averageEnable = new QCheckBox(QStringLiteral("Average on hour enable"), this);
    m_averageEnable->setObjectName(QStringLiteral("timerAverageEnableCheckBox"));
    bottom->addWidget(m_averageEnable, 1, 0, 1, 4);
    m_average = addValueRow(
        bottom, 2, QString(), QStringLiteral("Hour"), QStringLiteral("timerAverage"),
        [this] { commit(TimerValue::AverageOnTime, 0); },
        [this](bool down) { step(TimerValue::AverageOnTime, 0, down); });
    bottom->setColumnStretch(4, 1);

    m_chart = new CurveChart3w(this);
    m_chart->setObjectName(QStringLiteral("timerChartView"));
    m_chart->setTitle(QStringLiteral("Timer dimming"), chart3w::Title());
    m_chart->setAxes({QStringLiteral("Time[Hour]"), 0, 24.0, 4}, {QStringLiteral("Output Percentage (%)"), 0, 110.0},
                     chart3w::Title());

    auto* left = new QVBoxLayout();
    left->addLayout(top);
    left->addLayout(grid);
    left->addLayout(bottom);
    left->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(m_chart, 1);

    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        SetFunctionEnabled(record(), ExFunction::TimerDimming, on);
        UpdateEnables();
    });
    // The average row's enable depends on this flag, so UpdateEnables runs after the record has
    // changed.
    connect(m_averageEnable, &QCheckBox::clicked, this, [this](bool on) {
        record().TimerDim_AverageOnTimeEnable = on ? 1 : 0;
        draw();
        UpdateEnables();
    });
    // activated fires only on a user choice; picking the mode already stored, or no item, changes
    // nothing and skips the redraw.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index == record().TimerDim_DimMode)
            return;
        record().TimerDim_DimMode = static_cast<uint8_t>(index);
        draw();
    });
}

// Level, Hold and Fade use at(), so an index out of range throws std::out_of_range instead of
// reading past the array; AverageOnTime and any value not listed fall through to m_average.
KvProg3wTab::ValueRow& KvProg3w_Timer::row(TimerValue value, int index)
{
    const auto i = static_cast<size_t>(index);
    switch (value) {
    case TimerValue::Level:
        return m_levels.at(i);
    case TimerValue::Hold:
        return m_holds.at(i);
    case TimerValue::Fade:
        return m_fades.at(i);
    case TimerValue::MidnightOffset:
        return m_midnightOffset;
    case TimerValue::AverageOnTime:
        break;
    }
    return m_average;
}

void KvProg3w_Timer::showValue(TimerValue value, int index)
{
    row(value, index).edit->setText(TimerFieldText(record(), value, index));
}

void KvProg3w_Timer::LoadFromRecord()
{
    stopEditTimers();
    const DriverParamBlock& r = record();
    m_enable->setChecked(FunctionEnabled(r, ExFunction::TimerDimming));
    {
        const QSignalBlocker block(m_mode);
        // A stored mode beyond the list shows no selection (-1) rather than a wrong entry; for
        // example, with three modes a stored 5 shows blank. The blocker keeps this load from
        // reaching the combo's change listeners.
        m_mode->setCurrentIndex(r.TimerDim_DimMode < m_mode->count() ? r.TimerDim_DimMode : -1);
    }
    for (int i = 0; i < timer3w::kLevels; ++i)
        showValue(TimerValue::Level, i);
    for (int i = 0; i < timer3w::kSegments; ++i) {
        showValue(TimerValue::Hold, i);
        showValue(TimerValue::Fade, i);
    }
    showValue(TimerValue::MidnightOffset, 0);
    m_averageEnable->setChecked(r.TimerDim_AverageOnTimeEnable != 0);
    showValue(TimerValue::AverageOnTime, 0);
    // The chart is redrawn once, after every field has been shown.
    draw();
}

void KvProg3w_Timer::UpdateEnables()
{
    const bool on = idle() && FunctionEnabled(record(), ExFunction::TimerDimming);
    m_enable->setEnabled(idle());
    m_mode->setEnabled(on);
    for (const auto* rows : {&m_levels})
        for (const ValueRow& r : *rows)
            setRowEnabled(r, on);
    for (const auto* rows : {&m_holds, &m_fades})
        for (const ValueRow& r : *rows)
            setRowEnabled(r, on);
    setRowEnabled(m_midnightOffset, on);
    m_averageEnable->setEnabled(on);
    // The average row also needs its own check box set in the record.
    setRowEnabled(m_average, on && record().TimerDim_AverageOnTimeEnable != 0);
}

void KvProg3w_Timer::commit(TimerValue value, int index)
{
    // showValue then shows the record's value, so the edit ends up reflecting what was stored,
    // whatever CommitTimerText made of the text.
    CommitTimerText(record(), value, index, row(value, index).edit->text());
    showValue(value, index);
    draw();
}

void KvProg3w_Timer::step(TimerValue value, int index, bool down)
{
    StepTimerField(record(), value, index, down);
    showValue(value, index);
    draw();
}

void KvProg3w_Timer::draw()
{
    // The chart is cleared and rebuilt from scratch: the setting curve, the running curve only
    // when one is computed, and one guide series for each guide, named Line0, Line1 and so on.
    const TimerChart c = ComputeTimerChart(record());
    m_chart->clearSeries();
    m_chart->setSeries(QStringLiteral("Setting"), c.setting, chart3w::Series(), 4);
    if (!c.running.empty())
        m_chart->setSeries(QStringLiteral("Running"), c.running, chart3w::Accent(), 2);
    for (size_t i = 0; i < c.guides.size(); ++i)
        m_chart->setSeries(QStringLiteral("Line%1").arg(i), c.guides[i], chart3w::Guide(), 4);
    m_chart->setLabels(c.labels);
}
