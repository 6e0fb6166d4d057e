/*
 * Edits a device's level and its colour temperature, and either one may be left unset. A check box
 * per value turns it on or off. Off stores the no-value marker (kNoLevel, or kNoMirek with colour
 * type none), shows the mask text and disables the slider. The level slider runs from 0 to 254.
 * The colour slider runs in kelvin between the two limits put in order, and each move is stored
 * back as mirek. The chosen values live in m_level, m_colourType and m_mirek.
 */
#include "gui/dali/DT8CT_SET.h"

#include "core/dali/DaliDeviceRules.h"
#include "core/dali/DaliValues.h"
#include "gui/dali/DaliWidgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

DT8CT_SET::DT8CT_SET(const QString& title, uint16_t warmestMirek, uint16_t coolestMirek, uint8_t level,
                     uint8_t colourType, uint16_t mirek, QWidget* parent)
    : QDialog(parent), m_warmest(warmestMirek), m_coolest(coolestMirek), m_level(level), m_colourType(colourType),
      m_mirek(mirek)
{
    setObjectName(QStringLiteral("DT8CT_SET"));
    setWindowTitle(title);
    // Put in order once, then captured by value in the colour lambdas, so the slider's bounds and
    // its conversions use the limits given to the constructor.
    const Dali::KelvinRange range = Dali::MakeKelvinRange(m_warmest, m_coolest);

    m_levelCheck = new QCheckBox(QStringLiteral("亮度"), this);
    m_levelCheck->setObjectName(QStringLiteral("levelCheckBox"));
    m_levelBox = DaliUi::ReadOnlyBox(QStringLiteral("levelLineEdit"), this, 110);
    m_levelSlider = DaliUi::Slider(QStringLiteral("levelSlider"), 0, 254, this);
    m_colourCheck = new QCheckBox(QStringLiteral("色温"), this);
    m_colourCheck->setObjectName(QStringLiteral("colourTemperatureCheckBox"));
    m_colourBox = DaliUi::ReadOnlyBox(QStringLiteral("colourTemperatureLineEdit"), this, 110);
    m_colourSlider = DaliUi::Slider(QStringLiteral("colourTemperatureSlider"), range.warmK, range.coolK, this);
    m_colourSlider->setSingleStep(100);
    m_colourSlider->setPageStep(500);
    m_colourSlider->setMinimumWidth(220);
    auto* ok = DaliUi::Button(QStringLiteral("确定"), QStringLiteral("okPushButton"), this);
    auto* back = DaliUi::Button(QStringLiteral("返回"), QStringLiteral("backPushButton"), this);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_levelCheck, 0, 0);
    grid->addWidget(m_levelBox, 0, 1);
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(new QLabel(QStringLiteral("Min"), this));
    levelRow->addWidget(m_levelSlider, 1);
    levelRow->addWidget(new QLabel(QStringLiteral("Max"), this));
    grid->addLayout(levelRow, 0, 2);
    grid->addWidget(m_colourCheck, 1, 0);
    grid->addWidget(m_colourBox, 1, 1);
    grid->addWidget(m_colourSlider, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(back);
    grid->addLayout(buttons, 2, 0, 1, 3);

    // A level of kNoLevel starts masked: the box shows the mask text, the slider is disabled and
    // the check box stays unchecked.
    if (m_level == Dali::kNoLevel) {
        m_levelBox->setText(Dali::kMaskText);
        m_levelSlider->setEnabled(false);
    } else {
        m_levelBox->setText(LevelText(m_level));
        m_levelCheck->setChecked(true);
        m_levelSlider->setValue(m_level);
    }
    // Colour is shown only for the Tc colour type with a mirek value. Any other type starts masked
    // even if a mirek is set.
    if (m_colourType != Dali::kColourTypeTc || m_mirek == Dali::kNoMirek) {
        m_colourBox->setText(Dali::kMaskText);
        m_colourSlider->setEnabled(false);
    } else {
        // 250 mirek puts "4000 K" in the box and the slider at 4000.
        const int kelvin = static_cast<int>(KelvinRounded(m_mirek));
        m_colourBox->setText(QStringLiteral("%1 K").arg(kelvin));
        m_colourCheck->setChecked(true);
        m_colourSlider->setValue(kelvin);
    }

    // clicked comes only from the user, not from the setChecked calls above, so setting the
    // starting state does not run setLevelOn or setColourOn.
    connect(m_levelCheck, &QCheckBox::clicked, this, &DT8CT_SET::setLevelOn);
    connect(m_colourCheck, &QCheckBox::clicked, this, &DT8CT_SET::setColourOn);
    DaliUi::ConnectStepping(
        m_levelSlider, [this](Dali::ScrollCode code, int reported) { return Dali::StepLevel(m_level, code, reported); },
        [this](int value) {
            // The slider's range is 0 to 254, so the narrowing cast keeps the value.
            m_level = static_cast<uint8_t>(value);
            m_levelBox->setText(LevelText(value));
        });
    DaliUi::ConnectStepping(
        m_colourSlider,
        [this, range](Dali::ScrollCode code, int reported) {
            // Stepping starts from the slider's position, with the ordered limits' kelvin ends
            // passed as its bounds.
            return Dali::StepKelvin(m_colourSlider->value(), code, reported, range.warmK, range.coolK);
        },
        [this, range](int kelvin) {
            // The exact limit at either end: a rounded kelvin value converted back could lie beyond it.
            m_mirek = range.mirekAt(kelvin);
            m_colourBox->setText(QStringLiteral("%1 K").arg(kelvin));
        });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
}

void DT8CT_SET::setLevelOn(bool on)
{
    // Turning the level on always starts at 254, the slider's top, not at an earlier value.
    // Turning it off leaves the slider where it was but disabled.
    m_level = on ? 254 : Dali::kNoLevel;
    m_levelBox->setText(on ? LevelText(254) : Dali::kMaskText);
    if (on)
        m_levelSlider->setValue(254);
    m_levelSlider->setEnabled(on);
}

void DT8CT_SET::setColourOn(bool on)
{
    if (on) {
        // The warmest limit (of the two in their proper order).
        const Dali::KelvinRange range = Dali::MakeKelvinRange(m_warmest, m_coolest);
        // Turning colour on forces the Tc colour type, whatever type was given.
        m_colourType = Dali::kColourTypeTc;
        m_mirek = range.warmMirek;
        m_colourBox->setText(QStringLiteral("%1 K").arg(KelvinRounded(m_mirek)));
        m_colourSlider->setValue(range.warmK);
    } else {
        // Off clears both the type and the mirek, so turning colour on again starts from the
        // warmest limit once more.
        m_colourType = Dali::kColourTypeNone;
        m_mirek = Dali::kNoMirek;
        m_colourBox->setText(Dali::kMaskText);
    }
    m_colourSlider->setEnabled(on);
}
