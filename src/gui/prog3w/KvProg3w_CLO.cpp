/*
 * The CLO tab of the 3-wire page: a checkbox switching the record's ConstantLumen function, three
 * value rows, and a chart of the curve computed from the record. Typed values go through commit
 * and arrow clicks through step. Both write the record, show the field again as the record now
 * holds it, and redraw. LoadFromRecord drops pending edits before showing the record, and
 * UpdateEnables ties the rows to the idle state and the function's switch.
 */
#include "gui/prog3w/KvProg3w_CLO.h"

#include "gui/prog3w/CurveChart3w.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QValueAxis>

KvProg3w_CLO::KvProg3w_CLO(const Tab3wContext& context, QWidget* parent) : KvProg3wTab(context, parent)
{
    setObjectName(QStringLiteral("KvProg3w_CLO"));
    auto* grid = new QGridLayout();
    m_enable = new QCheckBox(QStringLiteral("Enable CLO"), this);
    m_enable->setObjectName(QStringLiteral("cloEnableCheckBox"));
    grid->addWidget(m_enable, 0, 0, 1, 4);
    // Each row's closures capture its field, so commit and step serve all three rows.
    auto add = [&](int r, const QString& caption, const QString& unit, const QString& name, CloField f) {
        return addValueRow(
            grid, r, caption, unit, name, [this, f] { commit(f); }, [this, f](bool down) { step(f, down); });
    };
    m_life = add(1, QStringLiteral("Expected LED life[0-130000h]"), QStringLiteral("hour"), QStringLiteral("cloLife"),
                 CloField::ExpectedLife);
    m_start = add(2, QStringLiteral("Start intensity[70-100%]"), QStringLiteral("%"), QStringLiteral("cloStart"),
                  CloField::StartIntensity);
    m_burning = add(3, QStringLiteral("LED burning hours[0-150000h]"), QStringLiteral("hour"),
                    QStringLiteral("cloBurning"), CloField::BurningTime);
    grid->setRowStretch(4, 1);

    m_chart = new CurveChart3w(this);
    m_chart->setObjectName(QStringLiteral("cloChartView"));
    m_chart->setTitle(QStringLiteral("CLO Curve"), chart3w::Title());
    // Example of the fixed ranges: 0 to 150000 hours with a tick every 10000, and intensity 0 to
    // 105 with the step left to NiceStep, which gives 20.
    m_chart->setAxes({QStringLiteral("Life time[h]"), 0, 150000.0, 10000}, {QStringLiteral("Intensity (%)"), 0, 105.0},
                     chart3w::Title());
    m_chart->bottomAxis()->setLabelFormat(QStringLiteral("%.0f"));
    m_chart->bottomAxis()->setLabelsAngle(-90);  // 16 ticks of six digits each

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_chart, 1);
    // clicked is emitted only by the user, so setChecked in LoadFromRecord does not write the
    // record.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        SetFunctionEnabled(record(), ExFunction::ConstantLumen, on);
        UpdateEnables();
    });
}

KvProg3wTab::ValueRow& KvProg3w_CLO::row(CloField field)
{
    // Any field other than the two named maps to the burning-hours row.
    return field == CloField::ExpectedLife ? m_life : field == CloField::StartIntensity ? m_start : m_burning;
}

void KvProg3w_CLO::showValue(CloField field) { row(field).edit->setText(CloFieldText(record(), field)); }

void KvProg3w_CLO::LoadFromRecord()
{
    // Pending typed text is dropped first, so a timer firing later cannot overwrite the record
    // just loaded.
    stopEditTimers();
    m_enable->setChecked(FunctionEnabled(record(), ExFunction::ConstantLumen));
    // The record's start intensity is adjusted before the fields are shown, so the edit shows the
    // value the record holds after it.
    RaiseCloStartIntensity(record());
    for (CloField f : {CloField::ExpectedLife, CloField::StartIntensity, CloField::BurningTime})
        showValue(f);
    draw();
    UpdateEnables();
}

void KvProg3w_CLO::UpdateEnables()
{
    const bool on = idle() && FunctionEnabled(record(), ExFunction::ConstantLumen);
    // The checkbox depends only on the idle state, while the rows also need the function on; for
    // example, idle with the function off leaves the box usable and the rows disabled.
    m_enable->setEnabled(idle());
    for (CloField f : {CloField::ExpectedLife, CloField::StartIntensity, CloField::BurningTime})
        setRowEnabled(row(f), on);
}

void KvProg3w_CLO::commit(CloField field)
{
    CommitCloText(record(), field, row(field).edit->text());
    // The field is shown again from the record, so typed text the record did not take is replaced
    // by the value it holds.
    showValue(field);
    draw();
}

void KvProg3w_CLO::step(CloField field, bool down)
{
    StepCloField(record(), field, down);
    showValue(field);
    draw();
}

void KvProg3w_CLO::draw()
{
    const CloCurve c = ComputeCloCurve(record());
    // Both curves reuse the same named series, so each draw replaces their points instead of
    // adding new series.
    m_chart->setSeries(QStringLiteral("Rising"), c.rising, chart3w::Series(), 2);
    m_chart->setSeries(QStringLiteral("Life"), c.life, chart3w::Series(), 2);
    // The curve's single label is rebuilt and placed again on every draw.
    m_chart->setLabels({c.label});
}
