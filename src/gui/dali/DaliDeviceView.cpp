/*
 * A page for one DALI device, built around a byte record whose layout is given at construction.
 * Widgets read their values with byte and write edits back with setByte, and the draw methods
 * rebuild the widgets whenever the record changes. The transfer buttons and the periodic query
 * drive a cycle object, and each of its effects passes through apply. apply sets the timer,
 * buttons and status texts, copies a read buffer into the record, and starts the next session
 * step, whose answer goes back to the cycle and then into apply again. Callers run buildPage
 * first, then add power rows and scenes, which attach to the grids it created.
 */
#include "gui/dali/DaliDeviceView.h"

#include "core/dali/DaliRecords.h"
#include "core/dali/DaliStepping.h"
#include "core/dali/DaliValues.h"
#include "gui/app/AppContext.h"
#include "gui/dali/DaliWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using DaliUi::Button;
using DaliUi::ReadOnlyBox;
using DaliUi::Slider;

namespace {

QLabel* Label(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    return l;
}

// Fills one number into a stem with a %1 place holder: ("sceneCheckBox%1", 3) gives
// "sceneCheckBox3".
QString Name(const char* stem, int n) { return QString::fromLatin1(stem).arg(n); }

QCheckBox* MakeCheck(const QString& text, const QString& name, QWidget* parent)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

}  // namespace

// A context without a session makes the page create its own, parented to the page so it is deleted
// with it; the cycle is created for the selected channel and short address.
DaliDeviceView::DaliDeviceView(AppContext& context, const RecordLayout& layout, std::vector<uint8_t> defaults,
                               QWidget* parent)
    : QWidget(parent), m_context(context),
      // The frame's session; a page built without one (tests) runs its own on the context's bus.
      m_session(context.daliSession ? context.daliSession : new DaliSession(context.dali, this)), m_layout(layout),
      m_gateway(context.daliSelection.gatewayAddress()), m_channel(context.daliSelection.channelIndex()),
      m_shortAddress(context.daliSelection.shortAddress()), m_record(std::move(defaults)),
      // The record buffer operations move whole words: an odd record gets a pad byte.
      m_buffer(static_cast<size_t>(RecordWords(layout.bytes) * 2), 0),
      m_cycle(DeviceTarget(context.daliSelection.channelIndex(), context.daliSelection.shortAddress())),
      m_timer(new QTimer(this))
{
    // Defaults shorter than the layout are padded with zeros and longer ones are cut. The buffer
    // keeps its own word-rounded size, for example 42 bytes for a 41-byte record.
    m_record.resize(static_cast<size_t>(layout.bytes), 0);
    m_timer->setObjectName(QStringLiteral("cycleTimer"));
    // Single-shot: each tick comes from one explicit start, either by an effect in apply or by
    // onCycleTimer re-arming it.
    m_timer->setSingleShot(true);
    m_timer->setInterval(Dali::TransferCycle::kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &DaliDeviceView::onCycleTimer);
}

DaliDeviceView::~DaliDeviceView() = default;

// ---------------------------------------------------------------- building

void DaliDeviceView::buildPage(const Options& options)
{
    // Kept because setTransferRunning later reads commandsDisabledWhileBusy.
    m_options = options;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("pageContent"));

    m_header = ReadOnlyBox(QStringLiteral("headerLineEdit"), content, 320);
    m_header->setText(
        QStringLiteral("DALI网关地址%1,通道%2,设备地址%3").arg(m_gateway).arg(m_channel + 1).arg(m_shortAddress));
    m_header->setMaximumWidth(380);

    auto* left = new QVBoxLayout;
    left->addWidget(buildIdentity());
    left->addWidget(buildTransfer());
    left->addWidget(buildStatus());
    left->addWidget(buildGroups());
    left->addStretch(1);

    auto* scenes = new QGroupBox(QStringLiteral("场景"), content);
    scenes->setObjectName(QStringLiteral("scenesGroupBox"));
    m_sceneArea = new QVBoxLayout(scenes);
    auto* middle = new QVBoxLayout;
    middle->addWidget(scenes);
    middle->addWidget(buildQuickTest(options));
    middle->addStretch(1);

    auto* right = new QVBoxLayout;
    right->addWidget(buildLevels());
    right->addWidget(buildFades());
    // The curve box is built only when the layout has a curve byte; drawRecord draws the curve
    // only when its group was built.
    if (m_layout.curve >= 0)
        right->addWidget(buildCurve());
    // Left empty here so that rows can be added later beneath the fade settings.
    m_extraColumn = new QVBoxLayout;
    right->addLayout(m_extraColumn);
    right->addStretch(1);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(middle);
    columns->addLayout(right);
    columns->addStretch(1);

    auto* page = new QVBoxLayout(content);
    page->addWidget(m_header);
    page->addLayout(columns);
    page->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pageScrollArea"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

QGroupBox* DaliDeviceView::buildIdentity()
{
    auto* box = new QGroupBox(QStringLiteral("设备信息"));
    box->setObjectName(QStringLiteral("identityGroupBox"));
    auto* grid = new QGridLayout(box);
    m_type = ReadOnlyBox(QStringLiteral("deviceTypeLineEdit"), box, 110);
    m_version = ReadOnlyBox(QStringLiteral("versionLineEdit"), box);
    m_random = ReadOnlyBox(QStringLiteral("randomAddressLineEdit"), box);
    m_physicalMin = ReadOnlyBox(QStringLiteral("physicalMinLineEdit"), box);
    grid->addWidget(Label(QStringLiteral("设备类型"), box), 0, 0);
    grid->addWidget(m_type, 0, 1);
    grid->addWidget(Label(QStringLiteral("设备版本"), box), 1, 0);
    grid->addWidget(m_version, 1, 1);
    grid->addWidget(Label(QStringLiteral("随机地址"), box), 2, 0);
    grid->addWidget(m_random, 2, 1);
    grid->addWidget(Label(QStringLiteral("PhyMin"), box), 3, 0);
    grid->addWidget(m_physicalMin, 3, 1);
    return box;
}

QGroupBox* DaliDeviceView::buildTransfer()
{
    auto* box = new QGroupBox(QStringLiteral("参数传输"));
    box->setObjectName(QStringLiteral("transferGroupBox"));
    auto* grid = new QGridLayout(box);
    const struct {
        const char* text;
        const char* name;
        TransferKind kind;
    } buttons[4] = {
        {"读取设备参数", "readDevicePushButton", TransferKind::ReadDevice},
        {"保存设备参数", "saveDevicePushButton", TransferKind::SaveDevice},
        {"读取备份参数", "readBackupPushButton", TransferKind::ReadBackup},
        {"保存备份参数", "saveBackupPushButton", TransferKind::SaveBackup},
    };
    for (int i = 0; i < 4; ++i) {
        auto* b = Button(QString::fromUtf8(buttons[i].text), QString::fromLatin1(buttons[i].name), box);
        m_transferButtons[static_cast<size_t>(i)] = b;
        // The buttons fill a 2x2 block, each spanning two of four columns: i = 3 goes to row 1,
        // columns 2 and 3.
        grid->addWidget(b, i / 2, i % 2 * 2, 1, 2);
        const TransferKind kind = buttons[i].kind;
        connect(b, &QPushButton::clicked, this, [this, kind] { pressTransfer(kind); });
    }
    m_statusTarget = ReadOnlyBox(QStringLiteral("transferAddressLineEdit"), box);
    m_statusKind = ReadOnlyBox(QStringLiteral("transferCommandLineEdit"), box);
    m_statusState = ReadOnlyBox(QStringLiteral("transferStateLineEdit"), box);
    m_statusResult = ReadOnlyBox(QStringLiteral("transferResultLineEdit"), box);
    grid->addWidget(Label(QStringLiteral("地址"), box), 2, 0);
    grid->addWidget(m_statusTarget, 2, 1);
    grid->addWidget(Label(QStringLiteral("命令"), box), 2, 2);
    grid->addWidget(m_statusKind, 2, 3);
    grid->addWidget(Label(QStringLiteral("状态"), box), 3, 0);
    grid->addWidget(m_statusState, 3, 1);
    grid->addWidget(Label(QStringLiteral("结果"), box), 3, 2);
    grid->addWidget(m_statusResult, 3, 3);
    return box;
}

QGroupBox* DaliDeviceView::buildStatus()
{
    auto* box = new QGroupBox(QStringLiteral("设备状态"));
    box->setObjectName(QStringLiteral("statusGroupBox"));
    auto* grid = new QGridLayout(box);
    m_periodic = new QCheckBox(QStringLiteral("周期查询"), box);
    m_periodic->setObjectName(QStringLiteral("periodicQueryCheckBox"));
    // The cycle decides what switching periodic queries means, and its effects run through apply
    // just as a transfer's do.
    connect(m_periodic, &QCheckBox::clicked, this, [this](bool on) { apply(m_cycle.setPeriodicQuery(on)); });
    m_statusByte = ReadOnlyBox(QStringLiteral("statusLineEdit"), box);
    grid->addWidget(m_periodic, 0, 0);
    grid->addWidget(Label(QStringLiteral("返回"), box), 0, 2);
    grid->addWidget(m_statusByte, 0, 3);
    // Six boxes show bits 1 to 6 of the status byte (see showStatusByte); pair i sits at row 1 +
    // i/2, column i%2*2, giving three rows of two.
    for (int i = 0; i < 6; ++i) {
        auto* bit = ReadOnlyBox(Name("statusBit%1LineEdit", i + 1), box);
        bit->setMaximumWidth(40);
        m_statusBits[static_cast<size_t>(i)] = bit;
        grid->addWidget(Label(QString::fromUtf8(QueryStatusBitLabels[static_cast<size_t>(i)]), box), 1 + i / 2,
                        i % 2 * 2);
        grid->addWidget(bit, 1 + i / 2, i % 2 * 2 + 1);
    }
    return box;
}

QGroupBox* DaliDeviceView::buildGroups()
{
    auto* box = new QGroupBox(QStringLiteral("分组"));
    box->setObjectName(QStringLiteral("groupsGroupBox"));
    auto* grid = new QGridLayout(box);
    grid->setSpacing(2);
    for (int g = 0; g < 16; ++g) {
        auto* b = new DaliGroupButton(g, box);
        m_groups[static_cast<size_t>(g)] = b;
        grid->addWidget(b, g / 8, g % 8);
        // Groups 0 to 7 are bits of the first group byte and 8 to 15 of the next: group 10 toggles
        // bit 2 of Groups + 1. Only the clicked bit changes, then every button redraws.
        connect(b, &QAbstractButton::clicked, this, [this, g] {
            const int offset = RecordField::Groups + g / 8;
            setByte(offset, byte(offset) ^ (1 << (g % 8)));
            drawGroups();
        });
    }
    return box;
}

QGroupBox* DaliDeviceView::buildLevels()
{
    auto* box = new QGroupBox(QStringLiteral("亮度设置"));
    box->setObjectName(QStringLiteral("levelsGroupBox"));
    m_levelGrid = new QGridLayout(box);
    m_minBox = ReadOnlyBox(QStringLiteral("minLevelLineEdit"), box, 100);
    m_minSlider = Slider(QStringLiteral("minLevelSlider"), 1, 254, box);
    m_maxBox = ReadOnlyBox(QStringLiteral("maxLevelLineEdit"), box, 100);
    m_maxSlider = Slider(QStringLiteral("maxLevelSlider"), 1, 254, box);
    m_levelGrid->addWidget(Label(QStringLiteral("最低亮度"), box), 0, 0);
    m_levelGrid->addWidget(m_minBox, 0, 1);
    m_levelGrid->addWidget(m_minSlider, 0, 2);
    m_levelGrid->addWidget(Label(QStringLiteral("最大亮度"), box), 1, 0);
    m_levelGrid->addWidget(m_maxBox, 1, 1);
    m_levelGrid->addWidget(m_maxSlider, 1, 2);

    // Each step function is given the other limit's stored byte, read at the moment of the step,
    // as its bound.
    DaliUi::ConnectStepping(
        m_minSlider,
        [this](Dali::ScrollCode code, int reported) {
            return Dali::StepMinimumLevel(byte(RecordField::MinimumLevel), code, reported,
                                          byte(RecordField::MaximumLevel));
        },
        [this](int value) {
            setByte(RecordField::MinimumLevel, value);
            m_minBox->setText(LevelText(value));
        });
    DaliUi::ConnectStepping(
        m_maxSlider,
        [this](Dali::ScrollCode code, int reported) {
            return Dali::StepMaximumLevel(byte(RecordField::MaximumLevel), code, reported,
                                          byte(RecordField::MinimumLevel));
        },
        [this](int value) {
            setByte(RecordField::MaximumLevel, value);
            m_maxBox->setText(LevelText(value));
            // Power-on and failure levels above the new maximum come down with it; MASK stays MASK.
            bool pulled = false;
            // An offset below zero marks a field the layout lacks. Lowering the maximum to 200
            // with power-on at 230 and failure at MASK sets power-on to 200 and leaves failure
            // masked. Raising the minimum pushes nothing up.
            for (int offset : {m_layout.powerOnLevel, m_layout.failureLevel}) {
                if (offset < 0 || byte(offset) == Dali::kNoLevel || byte(offset) <= value)
                    continue;
                setByte(offset, value);
                pulled = true;
            }
            // Called once however many levels moved, and only if at least one did.
            if (pulled)
                powerLevelsPulledDown();
        });
    return box;
}

QGroupBox* DaliDeviceView::buildFades()
{
    auto* box = new QGroupBox(QStringLiteral("渐变设置"));
    box->setObjectName(QStringLiteral("fadesGroupBox"));
    auto* grid = new QGridLayout(box);
    m_fadeTimeBox = ReadOnlyBox(QStringLiteral("fadeTimeLineEdit"), box, 110);
    // Fade time runs from 0 to 15 and fade rate from 1 to 15; drawFades handles stored bytes
    // outside these ranges.
    m_fadeTimeSlider = Slider(QStringLiteral("fadeTimeSlider"), 0, 15, box);
    m_fadeRateBox = ReadOnlyBox(QStringLiteral("fadeRateLineEdit"), box, 110);
    m_fadeRateSlider = Slider(QStringLiteral("fadeRateSlider"), 1, 15, box);
    grid->addWidget(Label(QStringLiteral("渐变时间"), box), 0, 0);
    grid->addWidget(m_fadeTimeBox, 0, 1);
    grid->addWidget(m_fadeTimeSlider, 0, 2, 1, 3);
    grid->addWidget(Label(QStringLiteral("渐变速率"), box), 1, 0);
    grid->addWidget(m_fadeRateBox, 1, 1);
    grid->addWidget(m_fadeRateSlider, 1, 2, 1, 3);
    DaliUi::ConnectStepping(
        m_fadeTimeSlider,
        [this](Dali::ScrollCode code, int reported) {
            return Dali::StepFadeTime(byte(RecordField::FadeTime), code, reported);
        },
        [this](int value) {
            setByte(RecordField::FadeTime, value);
            m_fadeTimeBox->setText(FadeTimeText(value));
        });
    DaliUi::ConnectStepping(
        m_fadeRateSlider,
        [this](Dali::ScrollCode code, int reported) {
            return Dali::StepFadeRate(byte(RecordField::FadeRate), code, reported);
        },
        [this](int value) {
            setByte(RecordField::FadeRate, value);
            m_fadeRateBox->setText(FadeRateText(value));
        });

    // Extended fade time: base "1".."16" x multiplier = time.
    m_extBase = new QComboBox(box);
    m_extBase->setObjectName(QStringLiteral("extFadeBaseComboBox"));
    for (const char* label : ExtendedFadeBaseLabels)
        m_extBase->addItem(QString::fromLatin1(label));
    m_extMultiplier = new QComboBox(box);
    m_extMultiplier->setObjectName(QStringLiteral("extFadeMultiplierComboBox"));
    for (const char* label : ExtendedFadeMultiplierLabels)
        m_extMultiplier->addItem(QString::fromLatin1(label));
    m_extBox = ReadOnlyBox(QStringLiteral("extFadeLineEdit"), box);
    m_extBox->setMaximumWidth(80);
    auto* ext = new QHBoxLayout;
    ext->addWidget(m_extBase);
    ext->addWidget(Label(QStringLiteral("x"), box));
    ext->addWidget(m_extMultiplier);
    ext->addWidget(Label(QStringLiteral("="), box));
    ext->addWidget(m_extBox);
    ext->addStretch(1);
    grid->addWidget(Label(QStringLiteral("Ext. Fade Time"), box), 2, 0, 1, 5);
    grid->addLayout(ext, 3, 0, 1, 5);
    // activated fires only on a user choice, not on drawFades' setCurrentIndex calls, so drawing
    // the record does not write it back.
    connect(m_extBase, &QComboBox::activated, this, [this] { onExtendedFadeChanged(false); });
    connect(m_extMultiplier, &QComboBox::activated, this, [this] { onExtendedFadeChanged(true); });

    if (m_layout.fastFade >= 0) {
        m_fastFadeCheck = new QCheckBox(QStringLiteral("Fast Fade"), box);
        m_fastFadeCheck->setObjectName(QStringLiteral("fastFadeCheckBox"));
        m_fastFadeBox = ReadOnlyBox(QStringLiteral("fastFadeLineEdit"), box, 110);
        m_fastFadeSlider = Slider(QStringLiteral("fastFadeSlider"), 1, 27, box);
        grid->addWidget(m_fastFadeCheck, 4, 0);
        grid->addWidget(m_fastFadeBox, 4, 1);
        grid->addWidget(m_fastFadeSlider, 4, 2, 1, 3);
        // Ticking starts fast fade at code 1, and unticking stores 0, which drawFades reads as
        // off.
        connect(m_fastFadeCheck, &QCheckBox::clicked, this, [this](bool on) {
            setByte(m_layout.fastFade, on ? 1 : 0);
            m_fastFadeBox->setText(on ? QStringLiteral("%1 ms").arg(FastFadeMs[1]) : FastFadeText(0));
            if (on)
                m_fastFadeSlider->setValue(1);
            m_fastFadeSlider->setEnabled(on);
        });
        DaliUi::ConnectStepping(
            m_fastFadeSlider,
            [this](Dali::ScrollCode code, int reported) {
                return Dali::StepFastFade(byte(m_layout.fastFade), code, reported);
            },
            [this](int value) {
                // Moving the slider also ticks the box, since every slider code is at least 1.
                setByte(m_layout.fastFade, value);
                m_fastFadeCheck->setChecked(true);
                m_fastFadeBox->setText(FastFadeText(value));
            });
    }
    return box;
}

QGroupBox* DaliDeviceView::buildCurve()
{
    auto* box = new QGroupBox(QStringLiteral("调光曲线"));
    box->setObjectName(QStringLiteral("curveGroupBox"));
    auto* row = new QHBoxLayout(box);
    m_logCurve = new QRadioButton(QStringLiteral("对数曲线"), box);
    m_logCurve->setObjectName(QStringLiteral("logCurveRadioButton"));
    m_linearCurve = new QRadioButton(QStringLiteral("线性曲线"), box);
    m_linearCurve->setObjectName(QStringLiteral("linearCurveRadioButton"));
    m_curveGroup = new QButtonGroup(box);
    m_curveGroup->addButton(m_logCurve, 0);
    m_curveGroup->addButton(m_linearCurve, 1);
    row->addWidget(m_logCurve);
    row->addWidget(m_linearCurve);
    row->addStretch(1);
    // The radio ids are the curve byte values: 0 for logarithmic, 1 for linear.
    connect(m_curveGroup, &QButtonGroup::idClicked, this, [this](int id) { setByte(m_layout.curve, id); });
    return box;
}

QGroupBox* DaliDeviceView::buildQuickTest(const Options& options)
{
    auto* box = new QGroupBox(QStringLiteral("快速测试"));
    box->setObjectName(QStringLiteral("quickTestGroupBox"));
    auto* column = new QVBoxLayout(box);
    m_quickRow = new QHBoxLayout;
    // Without options.quickLevel there is neither a level slider nor a send button, and m_quickRow
    // holds only its stretch.
    if (options.quickLevel) {
        auto* grid = new QGridLayout;
        m_quickBox = ReadOnlyBox(QStringLiteral("quickLevelLineEdit"), box, 110);
        m_quickSlider = Slider(QStringLiteral("quickLevelSlider"), 0, 254, box);
        m_quickSlider->setValue(m_quickLevel);
        m_quickBox->setText(LevelText(m_quickLevel));
        grid->addWidget(Label(QStringLiteral("亮度"), box), 0, 0);
        grid->addWidget(m_quickBox, 0, 1);
        grid->addWidget(m_quickSlider, 0, 2);
        column->addLayout(grid);
        DaliUi::ConnectStepping(
            m_quickSlider,
            [this](Dali::ScrollCode code, int reported) { return Dali::StepLevel(m_quickLevel, code, reported); },
            [this](int value) {
                m_quickLevel = value;
                m_quickBox->setText(LevelText(value));
            });
        auto* send = Button(QStringLiteral("发送"), QStringLiteral("sendPushButton"), box);
        connect(send, &QPushButton::clicked, this, [this] { sendQuickTest(); });
        // setTransferRunning disables m_commandControls during a transfer when
        // commandsDisabledWhileBusy is set; controls are handed to it through addCommandControl.
        addCommandControl(send);
        m_quickRow->addWidget(send);
    }
    m_quickRow->addStretch(1);
    column->addLayout(m_quickRow);

    auto* scenes = new QGroupBox(QStringLiteral("调用场景"), box);
    scenes->setObjectName(QStringLiteral("goToSceneGroupBox"));
    auto* grid = new QGridLayout(scenes);
    grid->setSpacing(2);
    for (int n = 0; n < 16; ++n) {
        auto* b = Button(QString::number(n), Name("goToScenePushButton%1", n), scenes);
        b->setFixedWidth(34);
        grid->addWidget(b, n / 8, n % 8);
        addCommandControl(b);
        connect(b, &QPushButton::clicked, this,
                [this, n] { sendCommand(DaliCommand::GoToScene, static_cast<uint16_t>(n)); });
    }
    column->addWidget(scenes);

    auto* commands = new QGridLayout;
    const struct {
        const char* text;
        const char* name;
        DaliCommand send;
    } list[] = {
        {"关闭", "offPushButton", DaliCommand::Off},
        {"最大亮度", "recallMaxPushButton", DaliCommand::RecallMaxLevel},
        {"最小亮度", "recallMinPushButton", DaliCommand::RecallMinLevel},
        {"调亮", "levelUpPushButton", DaliCommand::LevelUp},
        {"调暗", "levelDownPushButton", DaliCommand::LevelDown},
        {"识别", "identifyPushButton", DaliCommand::Identify},
    };
    for (int i = 0; i < 6; ++i) {
        auto* b = Button(QString::fromUtf8(list[i].text), QString::fromLatin1(list[i].name), box);
        commands->addWidget(b, i / 3, i % 3);
        addCommandControl(b);
        const auto send = list[i].send;
        connect(b, &QPushButton::clicked, this, [this, send] { sendCommand(send); });
    }
    column->addLayout(commands);
    return box;
}

// Appends a check, box and slider row at the level grid's next free row; the caller picks the
// record offset and the slider's lower end. The row is returned and copied into the lambdas, which
// works because it holds only widget pointers and an offset.
DaliDeviceView::PowerRow DaliDeviceView::addPowerRow(const QString& caption, const QString& name, int offset,
                                                     int sliderMinimum)
{
    PowerRow row;
    row.offset = offset;
    QWidget* parent = m_levelGrid->parentWidget();
    row.check = MakeCheck(caption, name + QStringLiteral("CheckBox"), parent);
    row.box = ReadOnlyBox(name + QStringLiteral("LineEdit"), parent, 110);
    row.slider = Slider(name + QStringLiteral("Slider"), sliderMinimum, 254, parent);
    const int r = m_levelGrid->rowCount();
    m_levelGrid->addWidget(row.check, r, 0);
    m_levelGrid->addWidget(row.box, r, 1);
    m_levelGrid->addWidget(row.slider, r, 2);
    connect(row.check, &QCheckBox::clicked, this, [this, row](bool on) {
        // Switching on starts at the stored maximum, for example 230 when the maximum is 230; off
        // stores Dali::kNoLevel.
        if (on) {
            const int level = byte(RecordField::MaximumLevel);
            setByte(row.offset, level);
            row.box->setText(LevelText(level));
            row.slider->setValue(level);
        } else {
            setByte(row.offset, Dali::kNoLevel);
            row.box->setText(Dali::kMaskText);
        }
        row.slider->setEnabled(on);
        row.box->setEnabled(on);
    });
    DaliUi::ConnectStepping(
        row.slider,
        [this, row](Dali::ScrollCode code, int reported) {
            // Bounded by the stored minimum and maximum, read at each step so later limit changes
            // apply at once.
            return Dali::StepBoundLevel(byte(row.offset), code, reported, byte(RecordField::MinimumLevel),
                                        byte(RecordField::MaximumLevel));
        },
        [this, row](int value) {
            setByte(row.offset, value);
            row.box->setText(LevelText(value));
        });
    return row;
}

void DaliDeviceView::drawPowerRow(const PowerRow& row)
{
    const int level = byte(row.offset);
    const bool set = level != Dali::kNoLevel;
    row.check->setChecked(set);
    // A masked row shows MaskLevelText and parks its disabled slider at 254.
    row.box->setText(set ? LevelText(level) : MaskLevelText(level));
    row.slider->setValue(set ? level : 254);
    row.box->setEnabled(set);
    row.slider->setEnabled(set);
}

void DaliDeviceView::followPowerRow(const PowerRow& row)
{
    const int level = byte(row.offset);
    // Unlike drawPowerRow, it leaves masked rows, the check and the enabled states alone, and only
    // moves a set row's slider and text to its stored byte.
    if (level == Dali::kNoLevel)
        return;
    row.slider->setValue(level);
    row.box->setText(LevelText(level));
}

void DaliDeviceView::buildTypedScenes(TypedScenes& scenes, int offset)
{
    scenes.offset = offset;
    QWidget* parent = m_sceneArea->parentWidget();
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    for (int n = 0; n < 16; ++n) {
        const auto i = static_cast<size_t>(n);
        // Scene n lives at offset + n; the check, level box and percent box are wired straight to
        // that byte.
        scenes.checks[i] = MakeCheck(QStringLiteral("Scene%1").arg(n), Name("sceneCheckBox%1", n), parent);
        auto* level = new QLineEdit(parent);
        level->setObjectName(Name("sceneLevelLineEdit%1", n));
        level->setMaxLength(4);
        level->setMaximumWidth(60);
        scenes.levels[i] = level;
        scenes.percents[i] = ReadOnlyBox(Name("scenePercentLineEdit%1", n), parent);
        scenes.percents[i]->setMaximumWidth(80);
        grid->addWidget(scenes.checks[i], n, 0);
        grid->addWidget(level, n, 1);
        grid->addWidget(scenes.percents[i], n, 2);
        QLineEdit* percent = scenes.percents[i];
        const int at = offset + n;
        connect(scenes.checks[i], &QCheckBox::clicked, this, [this, level, percent, at](bool on) {
            // Ticking sets the scene to 254; unticking stores Dali::kNoLevel, shows the mask text
            // and blanks the percent.
            setByte(at, on ? 254 : Dali::kNoLevel);
            level->setText(on ? QString::number(254) : Dali::kMaskText);
            percent->setText(on ? PercentText(254) : QStringLiteral(" "));
            level->setEnabled(on);
        });
        // Only what the user types counts: the page's own "MASK" is no input.
        connect(level, &QLineEdit::textEdited, this, [this, level, percent, at] {
            // On bad input takeTypedLevel resets the box and keeps the old byte, so the record
            // changes only for a parsed value.
            setByte(at, takeTypedLevel(level, byte(at)));
            percent->setText(PercentText(byte(at)));
        });
    }
    m_sceneArea->addLayout(grid);
}

void DaliDeviceView::drawTypedScenes(const TypedScenes& scenes)
{
    for (int n = 0; n < 16; ++n) {
        const auto i = static_cast<size_t>(n);
        const int level = byte(scenes.offset + n);
        const bool set = level != Dali::kNoLevel;
        scenes.checks[i]->setChecked(set);
        scenes.levels[i]->setText(set ? QString::number(level) : Dali::kMaskText);
        scenes.percents[i]->setText(set ? PercentText(level) : QStringLiteral(" "));
        scenes.levels[i]->setEnabled(set);
    }
}

int DaliDeviceView::takeTypedLevel(QLineEdit* box, int current)
{
    const QString text = box->text();
    // Parsed with 254 as the limit; on failure the box is given back the current byte's number so
    // that text and record agree.
    const std::optional<int> value = ParseTypedByte(text, 254);
    if (!value) {
        box->setText(QString::number(current));
        return current;
    }
    if (text.size() >= 2 && text.startsWith(QLatin1Char('0')))
        box->setText(QStringLiteral("0"));
    return *value;
}

DaliDeviceView::EntryRow DaliDeviceView::addEntryRow(const QString& caption, const QString& stem, QGridLayout* grid,
                                                     const QString& levelWord, const QString& suffix)
{
    // Rows go to the level grid unless another grid is given. That grid must already belong to a
    // widget, because its parentWidget becomes the parent of the row's widgets.
    if (!grid)
        grid = m_levelGrid;
    QWidget* parent = grid->parentWidget();
    EntryRow row;
    row.check = MakeCheck(caption, stem + QStringLiteral("CheckBox") + suffix, parent);
    row.level = ReadOnlyBox(stem + levelWord + QStringLiteral("LineEdit") + suffix, parent);
    // Sized to fit the widest expected text, "254(100.00%)", plus room for frame and padding.
    row.level->setMinimumWidth(row.level->fontMetrics().horizontalAdvance(QStringLiteral("254(100.00%)")) + 14);
    row.level->setMaximumWidth(row.level->minimumWidth() + 20);
    row.colour = ReadOnlyBox(stem + QStringLiteral("ColourLineEdit") + suffix, parent, 80);
    row.image = DaliUi::ImageButton(stem + QStringLiteral("ImagePushButton") + suffix, parent);
    const int r = grid->rowCount();
    grid->addWidget(row.check, r, 0);
    grid->addWidget(row.level, r, 1);
    grid->addWidget(row.colour, r, 2);
    grid->addWidget(row.image, r, 3);
    // No signals are connected here; the caller wires the returned row.
    return row;
}

std::array<DaliDeviceView::EntryRow, 16> DaliDeviceView::buildEntryScenes()
{
    std::array<EntryRow, 16> rows;
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    // The grid needs its parent before rows are added to it.
    m_sceneArea->addLayout(grid);
    for (int n = 0; n < 16; ++n)
        rows[static_cast<size_t>(n)] = addEntryRow(QStringLiteral("Scene%1").arg(n), QStringLiteral("scene"), grid,
                                                   QStringLiteral("Level"), QString::number(n));
    grid->setColumnStretch(2, 1);
    m_entryGrid = grid;
    return rows;
}

// ---------------------------------------------------------------- drawing

void DaliDeviceView::showRecord(std::span<const uint8_t> record)
{
    // A shorter record overwrites only its own length and leaves the tail bytes as they were; a
    // longer one is cut to the layout's size.
    const size_t n = std::min(record.size(), m_record.size());
    std::copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n), m_record.begin());
    drawRecord();
}

void DaliDeviceView::drawRecord()
{
    m_type->setText(DeviceTypeLabel(byte(RecordField::DeviceType)));
    m_version->setText(VersionLabel(byte(RecordField::Version)));
    m_random->setText(RandomAddressText(byte(RecordField::RandomHigh), byte(RecordField::RandomHigh + 1),
                                        byte(RecordField::RandomHigh + 2)));
    drawFades();
    drawLevels();
    drawGroups();
    if (m_curveGroup) {
        const int curve = byte(m_layout.curve);
        // A curve byte other than 0 and 1 selects neither radio.
        m_curveGroup->setExclusive(false);
        m_logCurve->setChecked(curve == 0);
        m_linearCurve->setChecked(curve == 1);
        m_curveGroup->setExclusive(true);
    }
}

void DaliDeviceView::drawFades()
{
    const int fadeTime = byte(RecordField::FadeTime);
    const int fadeRate = byte(RecordField::FadeRate);
    // Codes beyond the tables show as "[%d]"; the sliders stop at their ends and the byte stays as read.
    m_fadeTimeSlider->setValue(fadeTime);
    m_fadeTimeBox->setText(FadeTimeText(fadeTime));
    m_fadeRateSlider->setValue(fadeRate);
    m_fadeRateBox->setText(FadeRateText(fadeRate));

    const uint8_t ext = byte(RecordField::ExtendedFade);
    // The low nibble selects the base and bits 4 to 6 the multiplier: 0x23 gives base index 3 and
    // multiplier index 2.
    m_extBase->setCurrentIndex(ext & 0x0F);
    m_extMultiplier->setCurrentIndex((ext >> 4) & 0x07);  // 5..7 are not in the list: none shown
    // When ExtendedFadeText gives nothing, the box keeps its previous text.
    if (const auto text = ExtendedFadeText(ext))
        m_extBox->setText(*text);

    if (m_fastFadeCheck) {
        const int code = byte(m_layout.fastFade);
        // Code 0 means off: the box is unticked and the slider disabled.
        m_fastFadeCheck->setChecked(code != 0);
        m_fastFadeBox->setText(FastFadeText(code));
        m_fastFadeSlider->setValue(code);
        m_fastFadeSlider->setEnabled(code != 0);
    }
}

void DaliDeviceView::drawLevels()
{
    // QSlider clamps setValue to its range, but the boxes show the stored bytes as they are.
    m_minSlider->setValue(byte(RecordField::MinimumLevel));
    m_minBox->setText(LevelText(byte(RecordField::MinimumLevel)));
    m_physicalMin->setText(LevelText(byte(RecordField::PhysicalMinimum)));
    m_maxSlider->setValue(byte(RecordField::MaximumLevel));
    m_maxBox->setText(LevelText(byte(RecordField::MaximumLevel)));
}

void DaliDeviceView::drawGroups()
{
    for (int g = 0; g < 16; ++g)
        m_groups[static_cast<size_t>(g)]->setMember((byte(RecordField::Groups + g / 8) >> (g % 8)) & 1);
}

void DaliDeviceView::onExtendedFadeChanged(bool multiplier)
{
    uint8_t ext = byte(RecordField::ExtendedFade);
    // Only the changed half is replaced and the other nibble keeps its stored bits, so changing
    // the multiplier leaves the base intact.
    if (multiplier)
        ext = static_cast<uint8_t>((ext & 0x0F) | ((m_extMultiplier->currentIndex() & 0x0F) << 4));
    else
        ext = static_cast<uint8_t>((ext & 0xF0) | (m_extBase->currentIndex() & 0x0F));
    setByte(RecordField::ExtendedFade, ext);
    // Multiplier index 4 is shown directly in minutes, as base index plus one: base index 2 with
    // multiplier 4 shows "3Min".
    if (multiplier && ((ext >> 4) & 0x07) == 4)
        m_extBox->setText(QStringLiteral("%1Min").arg((ext & 0x0F) + 1));
    else if (const auto text = ExtendedFadeText(ext))
        m_extBox->setText(*text);
}

// ---------------------------------------------------------------- transfer cycle

void DaliDeviceView::pressTransfer(TransferKind kind) { apply(m_cycle.pressTransfer(kind)); }

void DaliDeviceView::onCycleTimer()
{
    // The answer of the last step is still on its way: it decides what comes next.
    if (m_stepsRunning > 0) {
        // A step is still in flight, so the tick waits: the timer is re-armed and the cycle is
        // asked again later.
        m_timer->start();
        return;
    }
    apply(m_cycle.tick());
}

void DaliDeviceView::apply(Dali::CycleEffects e)
{
    // The effects run in a fixed order: stop the timer, set buttons, show status, take the record,
    // start the timer, and last issue the next step.
    if (e.stopTimer)
        m_timer->stop();
    if (e.transferButtonsEnabled)
        setTransferRunning(!*e.transferButtonsEnabled);
    if (e.showStatus) {
        m_statusTarget->setText(QString::number(e.showStatus->target));
        m_statusKind->setText(QString::number(e.showStatus->kind));
        m_statusState->setText(e.showStatus->stateText());
        m_statusResult->setText(e.showStatus->resultText());
    }
    if (e.takeRecord)
        showRecord(std::span<const uint8_t>(m_buffer.data(), m_record.size()));
    if (e.startTimer)
        m_timer->start();

    // The next step goes to the gateway through the session; its answer comes
    // back on this thread and is handed to the cycle.
    if (e.next != Dali::CycleStep::None)
        ++m_stepsRunning;
    // m_stepsRunning goes up before a step is issued and down in answered, so onCycleTimer holds
    // off while a step is out. answered hands the cycle's reaction back to apply, which may start
    // the next step in turn.
    const auto answered = [this](Dali::CycleEffects next) {
        --m_stepsRunning;
        apply(next);
    };
    switch (e.next) {
    case Dali::CycleStep::None:
        return;
    case Dali::CycleStep::WriteRecord:
        // The record is copied into the word-sized buffer first; a pad byte, if any, keeps
        // whatever the buffer last held.
        std::copy(m_record.begin(), m_record.end(), m_buffer.begin());
        m_session->writeRecord(this, m_gateway, m_buffer, recordWords(),
                               [this, answered](int result) { answered(m_cycle.writeRecordDone(result)); });
        return;
    case Dali::CycleStep::WaitThenStart:
        m_session->pause(this, m_gateway, Dali::TransferCycle::kSaveStartDelayMs,
                         [this, answered] { answered(m_cycle.waitDone()); });
        return;
    case Dali::CycleStep::StartTransfer:
        m_session->startTransfer(this, m_gateway, TransferRequest(target(), e.kind),
                                 [this, answered](int result) { answered(m_cycle.startDone(result)); });
        return;
    case Dali::CycleStep::GetStatus:
        m_session->transferStatus(this, m_gateway, [this, answered](const DaliTransferStatusReply& r) {
            answered(m_cycle.statusDone(r.result, r.target, r.kindByte));
        });
        return;
    case Dali::CycleStep::ReadRecord:
        m_session->readRecord(this, m_gateway, recordWords(), [this, answered](const DaliRecordReply& r) {
            // The buffer takes the reply's bytes only when the result is 1; otherwise it keeps its
            // old contents and the cycle just hears the result code.
            if (r.result == 1)
                std::copy(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(m_buffer.size()),
                          m_buffer.begin());
            answered(m_cycle.readRecordDone(r.result));
        });
        return;
    case Dali::CycleStep::Query:
        runQueries([this, answered] { answered(m_cycle.queryDone()); });
        return;
    }
}

void DaliDeviceView::setTransferRunning(bool running)
{
    for (QPushButton* b : m_transferButtons)
        b->setEnabled(!running);
    if (m_options.commandsDisabledWhileBusy)
        for (QWidget* w : m_commandControls)
            w->setEnabled(!running);
}

void DaliDeviceView::runQueries(std::function<void()> done)
{
    // A missing status leaves the display as it was, but done still runs so the cycle continues.
    m_session->queryStatus(this, m_gateway, target(), [this, done = std::move(done)](std::optional<uint8_t> status) {
        if (status)
            showStatusByte(*status);
        done();
    });
}

void DaliDeviceView::sendCommand(DaliCommand command, uint16_t value)
{
    // No answer is shown: the command goes out even when the page is closed right after.
    m_session->command(nullptr, m_gateway, command, target(), value);
}

void DaliDeviceView::showStatusByte(uint8_t status)
{
    m_status = status;
    // Hex without padding: 5 shows as "0x5" and 0xA3 as "0xa3". The boxes then show bits 1 to 6;
    // bit 0 is not shown.
    m_statusByte->setText(QStringLiteral("0x%1").arg(status, 0, 16));
    for (int i = 0; i < 6; ++i)
        m_statusBits[static_cast<size_t>(i)]->setText((status >> (i + 1)) & 1 ? QStringLiteral("1")
                                                                              : QStringLiteral("0"));
}

// The quick level, 0 to 254 from its slider, goes out as a direct arc power command.
void DaliDeviceView::sendQuickTest() { sendCommand(DaliCommand::ArcPower, static_cast<uint16_t>(m_quickLevel)); }
