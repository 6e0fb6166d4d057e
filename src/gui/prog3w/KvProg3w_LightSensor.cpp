/*
 * The light-sensor tab edits three record values through value rows. commit parses typed text and
 * step moves the stored value up or down; both end in showValue, so each edit shows the record's
 * value in its own format. The checkbox sets the LightSensor function flag, and the rows can be
 * used only while that flag is on.
 */
#include "gui/prog3w/KvProg3w_LightSensor.h"

#include "core/prog3w/LevelRules.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

KvProg3w_LightSensor::KvProg3w_LightSensor(const Tab3wContext& context, QWidget* parent) : KvProg3wTab(context, parent)
{
    setObjectName(QStringLiteral("KvProg3w_LightSensor"));
    auto* grid = new QGridLayout();
    m_enable = new QCheckBox(QStringLiteral("Enable switch"), this);
    m_enable->setObjectName(QStringLiteral("lightEnableCheckBox"));
    grid->addWidget(m_enable, 0, 0, 1, 4);
    auto add = [&](int r, const QString& caption, const QString& unit, const QString& name, Field f) {
        return addValueRow(
            grid, r, caption, unit, name, [this, f] { commit(f); }, [this, f](bool down) { step(f, down); });
    };
    m_shutdown = add(1, QStringLiteral("Shut down level"), QStringLiteral("%"), QStringLiteral("lightShutdown"),
                     Field::Shutdown);
    m_startup =
        add(2, QStringLiteral("Start up level"), QStringLiteral("%"), QStringLiteral("lightStartup"), Field::Startup);
    m_hysteresis = add(3, QStringLiteral("Hysteresis Time"), QStringLiteral("S"), QStringLiteral("lightHysteresis"),
                       Field::Hysteresis);
    grid->setColumnStretch(4, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    // The enables are refreshed at once, because whether the rows are enabled depends on the flag
    // just written.
    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        SetFunctionEnabled(record(), ExFunction::LightSensor, on);
        UpdateEnables();
    });
}

KvProg3w_LightSensor::ValueRow& KvProg3w_LightSensor::row(Field field)
{
    // Any field other than Shutdown or Startup maps to the hysteresis row.
    return field == Field::Shutdown ? m_shutdown : field == Field::Startup ? m_startup : m_hysteresis;
}

void KvProg3w_LightSensor::showValue(Field field)
{
    const DriverParamBlock& r = record();
    switch (field) {
    case Field::Shutdown:
        m_shutdown.edit->setText(FormatLevel(r.LS_ShutdownLevel));
        break;
    case Field::Startup:
        m_startup.edit->setText(FormatLevel(r.LS_StartupLevel));
        break;
    case Field::Hysteresis:
        m_hysteresis.edit->setText(QString::number(r.LS_HysteresisTime));
        break;
    }
}

void KvProg3w_LightSensor::LoadFromRecord()
{
    // The base class's edit timers are stopped before the edits are overwritten from the record.
    stopEditTimers();
    m_enable->setChecked(FunctionEnabled(record(), ExFunction::LightSensor));
    for (Field f : {Field::Shutdown, Field::Startup, Field::Hysteresis})
        showValue(f);
}

void KvProg3w_LightSensor::UpdateEnables()
{
    // The checkbox needs only the idle mode; the rows also need the function to be on.
    const bool on = idle() && FunctionEnabled(record(), ExFunction::LightSensor);
    m_enable->setEnabled(idle());
    for (Field f : {Field::Shutdown, Field::Startup, Field::Hysteresis})
        setRowEnabled(row(f), on);
}

void KvProg3w_LightSensor::commit(Field field)
{
    DriverParamBlock& r = record();
    const QString text = row(field).edit->text();
    if (field == Field::Hysteresis) {
        // The hysteresis always takes the parsed text, but a level changes only when ParseLevel
        // yields a value. When it does not, showValue puts the stored level back into the edit.
        r.LS_HysteresisTime = ParseHysteresis(text);
    } else if (const auto level = ParseLevel(text)) {
        (field == Field::Shutdown ? r.LS_ShutdownLevel : r.LS_StartupLevel) = *level;
    }
    showValue(field);
}

void KvProg3w_LightSensor::step(Field field, bool down)
{
    DriverParamBlock& r = record();
    // Each step uses the field's own step rule, then the row is redisplayed.
    if (field == Field::Hysteresis)
        r.LS_HysteresisTime = StepHysteresis(r.LS_HysteresisTime, down);
    else if (field == Field::Shutdown)
        r.LS_ShutdownLevel = StepLevel(r.LS_ShutdownLevel, down);
    else
        r.LS_StartupLevel = StepLevel(r.LS_StartupLevel, down);
    showValue(field);
}
