/*
 * Builds the NTC tab, whose left-hand grid holds the enable box, value rows for start derating,
 * end derating, reduction level and shut down, the shut-down and auto-recovery boxes, and the
 * work-mode and sensor selectors with read-only beta and R25 fields; a curve chart sits on the
 * right. Each user edit writes straight into the record, passing m_shown (the temperatures derived
 * from the stored resistances) alongside it. The touched field is then shown again from the record
 * and the curve redrawn. LoadFromRecord rebuilds every control and m_shown from the record, and
 * UpdateEnables derives what is editable from idle() and the record's bits.
 */
#include "gui/prog3w/KvProg3w_NTC.h"

#include "gui/prog3w/CurveChart3w.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

KvProg3w_NTC::KvProg3w_NTC(const Tab3wContext& context, QWidget* parent) : KvProg3wTab(context, parent)
{
    setObjectName(QStringLiteral("KvProg3w_NTC"));
    auto* grid = new QGridLayout();
    m_enable = new QCheckBox(QStringLiteral("Enable external NTC"), this);
    m_enable->setObjectName(QStringLiteral("ntcEnableCheckBox"));
    grid->addWidget(m_enable, 0, 0, 1, 4);
    // Each row's commit and spin callbacks capture their own field, so edits on a row reach
    // commit(f) or step(f, down) for that field only.
    auto addRow = [&](int r, const QString& caption, const QString& name, NtcField f) {
        return addValueRow(
            grid, r, caption, QString(), name, [this, f] { commit(f); }, [this, f](bool down) { step(f, down); });
    };
    m_start = addRow(1, QStringLiteral("Start derating"), QStringLiteral("ntcStart"), NtcField::Start);
    m_end = addRow(2, QStringLiteral("End derating"), QStringLiteral("ntcEnd"), NtcField::End);
    m_level = addRow(3, QStringLiteral("Reduction level"), QStringLiteral("ntcLevel"), NtcField::Level);
    // The reduction level is a percentage in both modes, so its unit is fixed here; the units of
    // the other three rows depend on the mode and are set in LoadFromRecord.
    m_level.unit->setText(QStringLiteral("%"));
    m_shutDownEnable = new QCheckBox(QStringLiteral("Enable shut down"), this);
    m_shutDownEnable->setObjectName(QStringLiteral("ntcShutDownEnableCheckBox"));
    grid->addWidget(m_shutDownEnable, 4, 0, 1, 4);
    m_shutDown = addRow(5, QStringLiteral("Shut down"), QStringLiteral("ntcShutDown"), NtcField::ShutDown);
    m_autoRecovery = new QCheckBox(QStringLiteral("Enable auto recovery"), this);
    m_autoRecovery->setObjectName(QStringLiteral("ntcAutoRecoveryCheckBox"));
    grid->addWidget(m_autoRecovery, 6, 0, 1, 4);

    m_modeLabel = new QLabel(QStringLiteral("Select NTC Work Mode"), this);
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("ntcModeComboBox"));
    m_mode->addItems(NtcWorkModeNames());
    grid->addWidget(m_modeLabel, 7, 0);
    grid->addWidget(m_mode, 7, 1, 1, 3);
    m_sensorLabel = new QLabel(QStringLiteral("Select NTC sensor"), this);
    m_sensor = new QComboBox(this);
    m_sensor->setObjectName(QStringLiteral("ntcSensorComboBox"));
    m_sensor->addItems(NtcSensorNames());
    grid->addWidget(m_sensorLabel, 8, 0);
    grid->addWidget(m_sensor, 8, 1, 1, 3);
    m_betaLabel = new QLabel(QStringLiteral("Sensor constant (BETA)"), this);
    m_beta = new QLineEdit(this);
    m_beta->setObjectName(QStringLiteral("ntcBetaLineEdit"));
    // Beta and R25 are display-only: they change only when a sensor is picked, through showSensor.
    m_beta->setReadOnly(true);
    grid->addWidget(m_betaLabel, 9, 0);
    grid->addWidget(m_beta, 9, 1, 1, 3);
    m_r25Label = new QLabel(QStringLiteral("Resistance at 25°C(R25)"), this);
    m_r25 = new QLineEdit(this);
    m_r25->setObjectName(QStringLiteral("ntcR25LineEdit"));
    m_r25->setReadOnly(true);
    grid->addWidget(m_r25Label, 10, 0);
    grid->addWidget(m_r25, 10, 1, 1, 3);
    grid->setRowStretch(11, 1);

    m_chart = new CurveChart3w(this);
    m_chart->setObjectName(QStringLiteral("ntcChartView"));
    m_chart->setTitle(QStringLiteral("NTC Curve"), chart3w::Title());
    // Only the initial bottom axis is set here; draw replaces it with a temperature or resistance
    // axis depending on the mode.
    m_chart->setAxes({QStringLiteral("External temperature[°C]"), 0, 140},
                     {QStringLiteral("Output Percentage (%)"), 0, 105}, chart3w::Title());

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_chart, 1);

    // The check boxes react to clicked, which setChecked in LoadFromRecord does not emit, so
    // loading a record never writes back into it.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        SetFunctionEnabled(record(), ExFunction::ExternalNtc, on);
        UpdateEnables();
    });
    connect(m_autoRecovery, &QCheckBox::clicked, this, [this](bool on) {
        SetNtcInfoBit(record(), ntc::kAutoRecovery, on);
        UpdateEnables();
    });
    // Switching shut down on or off goes through SetNtcShutDown with m_shown, so the shut-down
    // value and the curve are shown again from the record afterwards.
    connect(m_shutDownEnable, &QCheckBox::clicked, this, [this](bool on) {
        SetNtcShutDown(record(), m_shown, on);
        showField(NtcField::ShutDown);
        draw();
        UpdateEnables();
    });
    // Row 1 is resistance mode; picking the mode already in effect changes nothing, while a real
    // switch reloads everything, since units, shown values and the chart axis all depend on it.
    connect(m_mode, &QComboBox::activated, this, [this](int index) {
        if ((index == 1) == NtcResistanceMode(record()))
            return;
        SetNtcInfoBit(record(), ntc::kResistanceMode, index == 1);
        LoadFromRecord();
    });
    // When SelectNtcSensor reports no change nothing is refreshed; otherwise the new beta and R25
    // change the temperature fields, but not the reduction level, so only those three are shown
    // again.
    connect(m_sensor, &QComboBox::activated, this, [this](int index) {
        if (!SelectNtcSensor(record(), m_shown, index))
            return;
        showSensor();
        for (NtcField f : {NtcField::Start, NtcField::End, NtcField::ShutDown})
            showField(f);
        draw();
        UpdateEnables();
    });
}

// Level, and any value not listed, falls through to m_level.
KvProg3w_NTC::ValueRow& KvProg3w_NTC::row(NtcField field)
{
    switch (field) {
    case NtcField::Start:
        return m_start;
    case NtcField::End:
        return m_end;
    case NtcField::ShutDown:
        return m_shutDown;
    case NtcField::Level:
        break;
    }
    return m_level;
}

void KvProg3w_NTC::showField(NtcField field) { row(field).edit->setText(NtcFieldText(record(), m_shown, field)); }

void KvProg3w_NTC::showSensor()
{
    // The sensor combo's signals stay blocked while its index is set from the record.
    const QSignalBlocker block(m_sensor);
    m_sensor->setCurrentIndex(NtcSensorEntry(record().NTC_NTCSensorBeta, record().NTC_NTCSensorR25));
    m_beta->setText(QString::number(record().NTC_NTCSensorBeta));
    m_r25->setText(FormatR25(record().NTC_NTCSensorR25));
}

void KvProg3w_NTC::LoadFromRecord()
{
    // Edit timers are stopped before the fields are rewritten from the record.
    stopEditTimers();
    const DriverParamBlock& r = record();
    m_enable->setChecked(FunctionEnabled(r, ExFunction::ExternalNtc));
    m_shutDownEnable->setChecked(NtcShutDownEnabled(r));
    m_autoRecovery->setChecked(NtcAutoRecovery(r));
    showSensor();
    const bool resistance = NtcResistanceMode(r);
    {
        const QSignalBlocker block(m_mode);
        m_mode->setCurrentIndex(resistance ? 1 : 0);
    }
    const QString unit = resistance ? QStringLiteral("KΩ") : QStringLiteral("°C");
    for (NtcField f : {NtcField::Start, NtcField::End, NtcField::ShutDown})
        row(f).unit->setText(unit);
    // The temperatures are derived from the stored resistances; showing them changes nothing.
    m_shown = NtcTemperaturesOf(r);
    for (NtcField f : {NtcField::Start, NtcField::End, NtcField::ShutDown, NtcField::Level})
        showField(f);
    // UpdateEnables comes last because the mode just loaded decides which sensor widgets are
    // visible.
    draw();
    UpdateEnables();
}

void KvProg3w_NTC::UpdateEnables()
{
    const DriverParamBlock& r = record();
    // Every NTC control except the enable box needs both an idle tab and the external NTC function
    // switched on.
    const bool on = idle() && FunctionEnabled(r, ExFunction::ExternalNtc);
    const bool resistance = NtcResistanceMode(r);
    // The enable box depends only on idle(), so the function can be switched on again.
    m_enable->setEnabled(idle());
    for (NtcField f : {NtcField::Start, NtcField::End, NtcField::Level})
        setRowEnabled(row(f), on);
    m_shutDownEnable->setEnabled(on);
    m_autoRecovery->setEnabled(on);
    m_mode->setEnabled(on);
    // The shut-down row also needs the record's shut-down bit.
    setRowEnabled(m_shutDown, on && NtcShutDownEnabled(r));
    m_sensor->setEnabled(on && !resistance);
    // In resistance mode the sensor, beta and R25 widgets are hidden, since no sensor equation is
    // used.
    for (QWidget* w :
         {static_cast<QWidget*>(m_sensorLabel), static_cast<QWidget*>(m_sensor), static_cast<QWidget*>(m_betaLabel),
          static_cast<QWidget*>(m_beta), static_cast<QWidget*>(m_r25Label), static_cast<QWidget*>(m_r25)})
        w->setVisible(!resistance);
}

void KvProg3w_NTC::commit(NtcField field)
{
    // The row text is parsed into the record, and the field is then shown again from the record,
    // so text the record did not take is replaced by the stored value.
    CommitNtcText(record(), m_shown, field, row(field).edit->text());
    showField(field);
    draw();
}

void KvProg3w_NTC::step(NtcField field, bool down)
{
    // Unlike the OTP tab, the field and curve are redrawn after every step, whatever the step
    // changed.
    StepNtcField(record(), m_shown, field, down);
    showField(field);
    draw();
}

void KvProg3w_NTC::draw()
{
    const NtcCurve curve = ComputeNtcCurve(record(), m_shown);
    // The curve reports its mode: resistance uses a 0 to 5.0 KΩ axis in steps of 0.5, temperature
    // a 0 to 140 °C axis.
    if (curve.resistanceMode)
        m_chart->setBottomAxis({QStringLiteral("External Resistance[KΩ]"), 0, 5.0, 0.5, true});
    else
        m_chart->setBottomAxis({QStringLiteral("External temperature[°C]"), 0, 140});
    m_chart->setSeries(QStringLiteral("NTC"), curve.points, chart3w::Series(), 2);
    m_chart->setLabels(curve.labels);
}
