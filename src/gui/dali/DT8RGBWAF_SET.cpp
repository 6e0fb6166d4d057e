/*
 * Edits one colour entry and the control byte of an RGBWAF device, or sends and reads them
 * directly in quick-test mode. m_entry and m_control are the dialog's whole editable state. Each
 * check box, slider, radio and the colour picker writes into them and then redraws its own row.
 * drawAll rebuilds every widget from them, both at construction and after a read. The picker shows
 * the first three entries as red, green and blue, and a picked colour is written back into those
 * channels.
 */
#include "gui/dali/DT8RGBWAF_SET.h"

#include "core/dali/DaliDeviceRules.h"
#include "core/dali/DaliSession.h"
#include "core/dali/DaliValues.h"
#include "gui/dali/DaliColourPicker.h"
#include "gui/dali/DaliWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The index of each caption is its radio's id, which is also the control type handed to
// Dali::WithControlType.
const char* const kControlCaptions[3] = {"通道控制(未连接通道受RGBWAF控制)", "颜色控制(未连接通道受RGBWAF控制)",
                                         "标准颜色控制(未连接通道受RGBWAF和亮度值控制)"};
// Indexed like the first six entry bytes: red, green, blue, white, amber, free colour;
// kColourNames gives the matching object-name stems.
const char* const kColourCaptions[6] = {"红(Red)", "绿(Green)", "蓝(Blue)", "白(White)", "琥珀(Amber)", "自由色(Free)"};
const char* const kColourNames[6] = {"red", "green", "blue", "white", "amber", "free"};

}  // namespace

// The channel count is clamped before the byte cast so that an out-of-range record value saturates
// instead of wrapping: 300 becomes 255, not 44.
DT8RGBWAF_SET::DT8RGBWAF_SET(const Setup& setup, QWidget* parent)
    : QDialog(parent), m_setup(setup),
      m_channels(Dali::RgbwafChannelCount(static_cast<uint8_t>(std::clamp(setup.channelCount, 0, 255)))),
      m_control(setup.control), m_entry(setup.entry)
{
    setObjectName(QStringLiteral("DT8RGBWAF_SET"));
    setWindowTitle(setup.title);

    auto* control = new QGroupBox(this);
    control->setObjectName(QStringLiteral("controlGroupBox"));
    auto* controlLayout = new QVBoxLayout(control);
    auto* types = new QButtonGroup(this);
    m_typeGroup = types;
    for (int t = 0; t < 3; ++t) {
        auto* radio = new QRadioButton(QString::fromUtf8(kControlCaptions[t]), control);
        radio->setObjectName(QStringLiteral("controlTypeRadioButton%1").arg(t));
        types->addButton(radio, t);
        controlLayout->addWidget(radio);
        m_types[static_cast<size_t>(t)] = radio;
    }
    // Choosing a type rewrites only the type inside m_control, then redraws the radios, the wiring
    // boxes and their captions, since the captions depend on the type.
    connect(types, &QButtonGroup::idClicked, this, [this](int t) {
        m_control = Dali::WithControlType(m_control, t);
        drawControl();
    });
    auto* wiring = new QHBoxLayout;
    for (int i = 0; i < 6; ++i) {
        auto* box = new QCheckBox(QStringLiteral("通道%1").arg(i), control);
        box->setObjectName(QStringLiteral("wiringCheckBox%1").arg(i));
        wiring->addWidget(box);
        m_wiring[static_cast<size_t>(i)] = box;
        // Each wiring box owns bit i of m_control: with m_control 0x05, ticking channel 1 gives
        // 0x07 and unticking channel 0 gives 0x04. No redraw follows, because the box itself
        // already shows the new bit.
        connect(box, &QCheckBox::clicked, this, [this, i](bool on) {
            m_control = static_cast<uint8_t>(on ? (m_control | (1 << i)) : (m_control & ~(1 << i)));
        });
    }
    controlLayout->addLayout(wiring);

    m_picker = new DaliColourPicker(QStringLiteral("RGB选取"), this);
    m_picker->setObjectName(QStringLiteral("colourPickerToolButton"));
    connect(m_picker, &DaliColourPicker::colourPicked, this, &DT8RGBWAF_SET::takePickedColour);

    auto* grid = new QGridLayout;
    for (int i = 0; i < 6; ++i) {
        Channel& c = m_colours[static_cast<size_t>(i)];
        const QString name = QString::fromLatin1(kColourNames[i]);
        c.check = new QCheckBox(QString::fromUtf8(kColourCaptions[i]), this);
        c.check->setObjectName(name + QStringLiteral("CheckBox"));
        c.box = DaliUi::ReadOnlyBox(name + QStringLiteral("LineEdit"), this, 80);
        c.slider = DaliUi::Slider(name + QStringLiteral("Slider"), 0, 254, this);
        c.slider->setMinimumWidth(220);
        grid->addWidget(c.check, i, 0);
        grid->addWidget(c.box, i, 1);
        grid->addWidget(c.slider, i, 2);
        connect(c.check, &QCheckBox::clicked, this, [this, i](bool on) { setChannelOn(i, on); });
        // The first lambda works out the next slider value from the stored entry and the scroll
        // action; the second stores it and updates the text. Only red, green and blue feed the
        // picker's swatch, so only they refresh it.
        DaliUi::ConnectStepping(
            c.slider,
            [this, i](Dali::ScrollCode code, int reported) {
                return Dali::StepLevel(m_entry[static_cast<size_t>(i)], code, reported);
            },
            [this, i](int value) {
                m_entry[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
                m_colours[static_cast<size_t>(i)].box->setText(QString::number(value));
                if (i < 3)
                    refreshPicker();
            });
    }
    m_level.check = new QCheckBox(QStringLiteral("亮度"), this);
    m_level.check->setObjectName(QStringLiteral("levelCheckBox"));
    m_level.box = DaliUi::ReadOnlyBox(QStringLiteral("levelLineEdit"), this, 110);
    m_level.slider = DaliUi::Slider(QStringLiteral("levelSlider"), 0, 254, this);
    grid->addWidget(m_level.check, 6, 0);
    grid->addWidget(m_level.box, 6, 1);
    grid->addWidget(m_level.slider, 6, 2);
    connect(m_level.check, &QCheckBox::clicked, this, &DT8RGBWAF_SET::setLevelOn);
    // The level lives at Dali::kEntryLevel of the same entry and does not affect the picker.
    DaliUi::ConnectStepping(
        m_level.slider,
        [this](Dali::ScrollCode code, int reported) {
            return Dali::StepLevel(m_entry[Dali::kEntryLevel], code, reported);
        },
        [this](int value) {
            m_entry[Dali::kEntryLevel] = static_cast<uint8_t>(value);
            m_level.box->setText(LevelText(value));
        });

    auto* ok = DaliUi::Button(QStringLiteral("确定"), QStringLiteral("okPushButton"), this);
    auto* cancel = DaliUi::Button(QStringLiteral("取消"), QStringLiteral("cancelPushButton"), this);
    auto* sendButton = DaliUi::Button(QStringLiteral("发送"), QStringLiteral("sendPushButton"), this);
    auto* readButton = DaliUi::Button(QStringLiteral("读取"), QStringLiteral("readPushButton"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(sendButton, &QPushButton::clicked, this, &DT8RGBWAF_SET::send);
    connect(readButton, &QPushButton::clicked, this, &DT8RGBWAF_SET::read);
    // Quick test: send and read; edit: OK and Cancel.
    ok->setVisible(!setup.quickTest);
    cancel->setVisible(!setup.quickTest);
    sendButton->setVisible(setup.quickTest);
    readButton->setVisible(setup.quickTest);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_picker);
    buttons->addStretch(1);
    buttons->addWidget(sendButton);
    buttons->addWidget(readButton);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(control);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Every row exists before drawAll fills them from the setup's control byte and entry; drawAll
    // may also overwrite the entries of channels the device lacks.
    drawAll();
}

void DT8RGBWAF_SET::drawControl()
{
    const int type = Dali::ControlType(m_control);
    // Control type 3 has no radio: none is checked.
    m_typeGroup->setExclusive(false);
    // Exclusivity is lifted just above because an exclusive group keeps one radio checked; with it
    // on, unchecking the current radio would fail and type 3 could not clear all three.
    for (int t = 0; t < 3; ++t)
        m_types[static_cast<size_t>(t)]->setChecked(t == type);
    m_typeGroup->setExclusive(true);
    for (int i = 0; i < 6; ++i)
        m_wiring[static_cast<size_t>(i)]->setChecked((m_control >> i) & 1);
    // Control type 3 leaves the captions as they are.
    if (const auto captions = Dali::WiringCaptions(type))
        for (int i = 0; i < 6; ++i)
            m_wiring[static_cast<size_t>(i)]->setText(captions->at(i));
}

void DT8RGBWAF_SET::drawAll()
{
    drawControl();
    for (int i = 0; i < 6; ++i) {
        Channel& c = m_colours[static_cast<size_t>(i)];
        uint8_t& value = m_entry[static_cast<size_t>(i)];
        // Channels at or beyond the device's count are forced to Dali::kNoLevel in m_entry itself,
        // so entry() read after "确定" carries no level for them; with three channels, white, amber
        // and free colour are masked and disabled.
        if (i >= m_channels) {
            // A channel the device does not have.
            value = Dali::kNoLevel;
            c.check->setChecked(false);
            c.check->setEnabled(false);
            c.slider->setEnabled(false);
            c.box->setText(QStringLiteral("无此通道"));
            continue;
        }
        c.check->setEnabled(true);
        const bool set = value != Dali::kNoLevel;
        c.check->setChecked(set);
        c.slider->setEnabled(set);
        // A masked row leaves its slider where it was; only the box shows the mask text.
        if (set)
            c.slider->setValue(value);
        c.box->setText(set ? QString::number(value) : Dali::kMaskText);
    }
    m_picker->setEnabled(m_channels >= 1);
    const uint8_t level = m_entry[Dali::kEntryLevel];
    const bool set = level != Dali::kNoLevel;
    m_level.check->setChecked(set);
    m_level.slider->setEnabled(set);
    if (set)
        m_level.slider->setValue(level);
    m_level.box->setText(set ? LevelText(level) : Dali::kMaskText);
    refreshPicker();
}

void DT8RGBWAF_SET::setChannelOn(int i, bool on)
{
    Channel& c = m_colours[static_cast<size_t>(i)];
    // Switching a channel on starts it at 254, the top of its slider; off stores Dali::kNoLevel,
    // which drawAll and refreshPicker treat as unset.
    m_entry[static_cast<size_t>(i)] = on ? 254 : Dali::kNoLevel;
    c.slider->setEnabled(on);
    if (on)
        c.slider->setValue(254);
    c.box->setText(on ? QString::number(254) : Dali::kMaskText);
    if (i < 3)
        refreshPicker();
}

// Mirrors setChannelOn for the level byte at Dali::kEntryLevel; the picker is not touched.
void DT8RGBWAF_SET::setLevelOn(bool on)
{
    m_entry[Dali::kEntryLevel] = on ? 254 : Dali::kNoLevel;
    m_level.slider->setEnabled(on);
    if (on)
        m_level.slider->setValue(254);
    m_level.box->setText(on ? QString::number(254) : Dali::kMaskText);
}

void DT8RGBWAF_SET::refreshPicker()
{
    // The colour of the first three values; no value counts as 0.
    auto component = [this](int i) {
        const uint8_t v = m_entry[static_cast<size_t>(i)];
        return v == Dali::kNoLevel ? 0 : static_cast<int>(v);
    };
    // Levels run from 0 to 254, so a full channel gives a component of 254: red 254, green unset
    // and blue 100 show as QColor(254, 0, 100).
    m_picker->setColour(QColor(component(0), component(1), component(2)));
}

void DT8RGBWAF_SET::takePickedColour(const QColor& colour)
{
    const int components[3] = {colour.red(), colour.green(), colour.blue()};
    // Only the first min(channel count, 3) channels take the colour: with two channels red and
    // green are set and blue keeps its entry. The picker is not refreshed afterwards, so it keeps
    // the exact colour picked rather than one rebuilt from the levels.
    for (int i = 0; i < std::min(m_channels, 3); ++i) {
        Channel& c = m_colours[static_cast<size_t>(i)];
        const int value = Dali::PickerLevel(components[i]);
        m_entry[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
        c.check->setChecked(true);
        c.slider->setEnabled(true);
        c.slider->setValue(value);
        c.box->setText(QString::number(value));
    }
}

void DT8RGBWAF_SET::send()
{
    // Without a session nothing happens. The colour goes to kBroadcastTarget rather than the
    // device target that read uses, and no callback is given, so no answer is awaited.
    if (m_setup.session)
        m_setup.session->sendRgbwafColour(nullptr, m_setup.gateway, kBroadcastTarget, m_control, m_entry);
}

void DT8RGBWAF_SET::read()
{
    // m_reading blocks a second request while one is outstanding; the callback clears it whatever
    // the outcome.
    if (!m_setup.session || m_reading)
        return;
    const uint8_t target = DeviceTarget(m_setup.channelIndex, m_setup.shortAddress);
    // The session asks for the state, gives the device a moment to answer and reads it.
    m_reading = true;
    // The reply arrives later through the callback; an empty optional means no state was obtained,
    // and the entry and control byte stay unchanged.
    m_setup.session->readRgbwafState(this, m_setup.gateway, target, static_cast<uint8_t>(m_channels),
                                     [this](std::optional<std::array<uint8_t, 12>> state) {
                                         m_reading = false;
                                         if (state)
                                             takeState(*state);
                                     });
}

void DT8RGBWAF_SET::takeState(const std::array<uint8_t, 12>& state)
{
    // Only bytes 4 to 11 of the reply are used. The channel pairs arrive swapped, green before
    // red, white before blue and free colour before amber, hence the crossed indices.
    m_entry[Dali::kEntryLevel] = state[4];
    m_control = state[5];
    m_entry[1] = state[6];   // green
    m_entry[0] = state[7];   // red
    m_entry[3] = state[8];   // white
    m_entry[2] = state[9];   // blue
    m_entry[5] = state[10];  // free colour
    m_entry[4] = state[11];  // amber
    // drawAll also re-masks channels the device lacks, even when the reply carried values for
    // them.
    drawAll();
}
