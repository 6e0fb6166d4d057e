/*
 * Lets the user choose the warmest and coolest colour temperature limits within a device's
 * physical range. The limits are kept in mirek, while both sliders run in kelvin over the physical
 * range. Each slider move goes through a step function, then through an apply function that sets
 * m_moved, turns the kelvin value back into mirek and writes the box. Both the step and the
 * conversion of one slider are given the other slider's current value. Until the first move, the
 * getters return the limits exactly as passed in.
 */
#include "gui/dali/DT8CT_MaxAndMinCTSet.h"

#include "core/dali/DaliValues.h"
#include "gui/dali/DaliWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

namespace {
// A mirek value shown as rounded kelvin: 250 mirek shows as "4000 K".
QString KelvinText(uint16_t mirek) { return QStringLiteral("%1 K").arg(KelvinRounded(mirek)); }
}  // namespace

DT8CT_MaxAndMinCTSet::DT8CT_MaxAndMinCTSet(uint16_t physicalWarmest, uint16_t physicalCoolest, uint16_t warmest,
                                           uint16_t coolest, QWidget* parent)
    : QDialog(parent), m_physical(Dali::MakeKelvinRange(physicalWarmest, physicalCoolest)), m_givenWarmest(warmest),
      m_givenCoolest(coolest),
      // Limits read from a record may come inverted: the warmer one is the warmest.
      m_warmest(Dali::MakeKelvinRange(warmest, coolest).warmMirek),
      m_coolest(Dali::MakeKelvinRange(warmest, coolest).coolMirek)
{
    setObjectName(QStringLiteral("DT8CT_MaxAndMinCTSet"));
    setWindowTitle(QStringLiteral("色温范围设置"));
    auto* physWarm = DaliUi::ReadOnlyBox(QStringLiteral("physicalWarmestLineEdit"), this, 90);
    auto* physCool = DaliUi::ReadOnlyBox(QStringLiteral("physicalCoolestLineEdit"), this, 90);
    m_warmestBox = DaliUi::ReadOnlyBox(QStringLiteral("warmestLineEdit"), this, 90);
    m_coolestBox = DaliUi::ReadOnlyBox(QStringLiteral("coolestLineEdit"), this, 90);
    // The physical limits are only shown; only the two chosen limits change.
    physWarm->setText(KelvinText(m_physical.warmMirek));
    physCool->setText(KelvinText(m_physical.coolMirek));
    m_warmestBox->setText(KelvinText(m_warmest));
    m_coolestBox->setText(KelvinText(m_coolest));
    // Both sliders span the same physical kelvin range, so either limit can be placed anywhere in
    // it before the step functions apply their rules.
    m_warmestSlider = DaliUi::Slider(QStringLiteral("warmestSlider"), m_physical.warmK, m_physical.coolK, this);
    m_coolestSlider = DaliUi::Slider(QStringLiteral("coolestSlider"), m_physical.warmK, m_physical.coolK, this);
    for (QSlider* s : {m_warmestSlider, m_coolestSlider}) {
        // The arrow keys move 100 K and page steps move 500 K.
        s->setSingleStep(100);
        s->setPageStep(500);
        s->setMinimumWidth(260);
    }
    // Set before ConnectStepping below, so placing the starting positions cannot reach the apply
    // functions and m_moved stays false.
    m_warmestSlider->setValue(static_cast<int>(KelvinRounded(m_warmest)));
    m_coolestSlider->setValue(static_cast<int>(KelvinRounded(m_coolest)));

    auto* ok = DaliUi::Button(QStringLiteral("确定"), QStringLiteral("okPushButton"), this);
    auto* cancel = DaliUi::Button(QStringLiteral("取消"), QStringLiteral("cancelPushButton"), this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("物理最暖色温"), this), 0, 0);
    grid->addWidget(physWarm, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("物理最冷色温"), this), 0, 2);
    grid->addWidget(physCool, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("最暖色温"), this), 1, 0);
    grid->addWidget(m_warmestBox, 1, 1);
    grid->addWidget(m_warmestSlider, 1, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("最冷色温"), this), 2, 0);
    grid->addWidget(m_coolestBox, 2, 1);
    grid->addWidget(m_coolestSlider, 2, 2, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 4);

    DaliUi::ConnectStepping(
        m_warmestSlider,
        [this](Dali::ScrollCode code, int reported) {
            return Dali::StepWarmestLimit(m_warmestSlider->value(), code, reported, m_physical,
                                          m_coolestSlider->value());
        },
        [this](int kelvin) {
            m_moved = true;
            // The kelvin value goes back to mirek with the physical range, the coolest slider's
            // value and the stored coolest limit as inputs. The box shows the slider's kelvin, not
            // a conversion of the new mirek.
            m_warmest = Dali::RangeLimitMirek(kelvin, m_physical, m_coolestSlider->value(), m_coolest);
            m_warmestBox->setText(QStringLiteral("%1 K").arg(kelvin));
        });
    DaliUi::ConnectStepping(
        m_coolestSlider,
        [this](Dali::ScrollCode code, int reported) {
            return Dali::StepCoolestLimit(m_coolestSlider->value(), code, reported, m_physical,
                                          m_warmestSlider->value());
        },
        [this](int kelvin) {
            m_moved = true;
            // Mirrors the warmest case, with the warmest slider's value and the stored warmest
            // limit as the other inputs.
            m_coolest = Dali::RangeLimitMirek(kelvin, m_physical, m_warmestSlider->value(), m_warmest);
            m_coolestBox->setText(QStringLiteral("%1 K").arg(kelvin));
        });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}
