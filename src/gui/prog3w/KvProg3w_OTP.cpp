/*
 * Builds the OTP tab: an enable box, value rows for start and end derating in °C and reduction
 * level in %, an auto-recovery box, and the derating chart. Committing or stepping a row writes
 * the record, shows the field again from it and redraws the curve. The record is the only state;
 * unlike the NTC tab, nothing derived is kept beside it.
 */
#include "gui/prog3w/KvProg3w_OTP.h"

#include "gui/prog3w/CurveChart3w.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

KvProg3w_OTP::KvProg3w_OTP(const Tab3wContext& context, QWidget* parent) : KvProg3wTab(context, parent)
{
    setObjectName(QStringLiteral("KvProg3w_OTP"));
    auto* grid = new QGridLayout();
    m_enable = new QCheckBox(QStringLiteral("Enable OTP"), this);
    m_enable->setObjectName(QStringLiteral("otpEnableCheckBox"));
    grid->addWidget(m_enable, 0, 0, 1, 4);
    m_start = addValueRow(
        grid, 1, QStringLiteral("Start derating"), QStringLiteral("°C"), QStringLiteral("otpStart"),
        [this] { commit(OtpField::Start); }, [this](bool down) { step(OtpField::Start, down); });
    m_end = addValueRow(
        grid, 2, QStringLiteral("End derating"), QStringLiteral("°C"), QStringLiteral("otpEnd"),
        [this] { commit(OtpField::End); }, [this](bool down) { step(OtpField::End, down); });
    m_level = addValueRow(
        grid, 3, QStringLiteral("Reduction level"), QStringLiteral("%"), QStringLiteral("otpLevel"),
        [this] { commit(OtpField::Level); }, [this](bool down) { step(OtpField::Level, down); });
    m_autoRecovery = new QCheckBox(QStringLiteral("Enable auto recovery"), this);
    m_autoRecovery->setObjectName(QStringLiteral("otpAutoRecoveryCheckBox"));
    grid->addWidget(m_autoRecovery, 4, 0, 1, 4);
    grid->setRowStretch(5, 1);

    m_chart = new CurveChart3w(this);
    m_chart->setObjectName(QStringLiteral("otpChartView"));
    m_chart->setTitle(QStringLiteral("OTP Derating Curve"), chart3w::Title());
    m_chart->setAxes({QStringLiteral("Internal temperature[°C]"), 0, 140},
                     {QStringLiteral("Output Percentage (%)"), 0, 105}, chart3w::Title());

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_chart, 1);

    connect(m_enable, &QCheckBox::clicked, this, [this](bool on) {
        SetFunctionEnabled(record(), ExFunction::Otp, on);
        UpdateEnables();
    });
    // Auto recovery is stored as 1 or 0 directly in the record; no other control depends on it, so
    // enables are not updated.
    connect(m_autoRecovery, &QCheckBox::clicked, this, [this](bool on) { record().OTP_AutoRecovery = on ? 1 : 0; });
}

KvProg3w_OTP::ValueRow& KvProg3w_OTP::row(OtpField field)
{
    // Any field other than Start or End maps to m_level.
    return field == OtpField::Start ? m_start : field == OtpField::End ? m_end : m_level;
}

void KvProg3w_OTP::LoadFromRecord()
{
    stopEditTimers();
    m_enable->setChecked(FunctionEnabled(record(), ExFunction::Otp));
    for (OtpField f : {OtpField::Start, OtpField::End, OtpField::Level})
        row(f).edit->setText(OtpFieldText(record(), f));
    // Any nonzero stored value shows as checked.
    m_autoRecovery->setChecked(record().OTP_AutoRecovery != 0);
    draw();
}

void KvProg3w_OTP::UpdateEnables()
{
    const bool on = idle() && FunctionEnabled(record(), ExFunction::Otp);
    m_enable->setEnabled(idle());
    for (OtpField f : {OtpField::Start, OtpField::End, OtpField::Level})
        setRowEnabled(row(f), on);
    m_autoRecovery->setEnabled(on);
}

void KvProg3w_OTP::commit(OtpField field)
{
    // The record's own text replaces what was typed, so rejected input reverts to the stored
    // value.
    CommitOtpText(record(), field, row(field).edit->text());
    row(field).edit->setText(OtpFieldText(record(), field));
    draw();
}

void KvProg3w_OTP::step(OtpField field, bool down)
{
    // Field and curve are refreshed only when StepOtpField reports that the value changed.
    if (StepOtpField(record(), field, down)) {
        row(field).edit->setText(OtpFieldText(record(), field));
        draw();
    }
}

void KvProg3w_OTP::draw()
{
    // The axes stay as set in the constructor; only the series and labels are replaced.
    const OtpCurve curve = ComputeOtpCurve(record());
    m_chart->setSeries(QStringLiteral("OTP"), curve.points, chart3w::Series(), 2);
    m_chart->setLabels(curve.labels);
}
