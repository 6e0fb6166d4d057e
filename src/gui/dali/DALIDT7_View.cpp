/*
 * Configures the generic DALI device page for a DT7 record and adds an adjustable-threshold group
 * and a switch-status group to the extra column. The record is filled with defaults for the
 * current short address after the base is built. drawRecord redraws the base, scenes and power
 * rows and then the thresholds; selectSet writes the chosen threshold set into the record and
 * redraws the four boxes; runQueries adds a switch-status query whose answer fills two read-only
 * boxes.
 */
#include "gui/dali/DALIDT7_View.h"

#include "core/dali/DaliDeviceRules.h"
#include "core/dali/DaliRecords.h"
#include "core/dali/DaliValues.h"
#include "gui/dali/DaliWidgets.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kPowerOn = Dali::Dt7Field::PowerOnLevel;
constexpr int kFailure = Dali::Dt7Field::FailureLevel;
constexpr int kScenes = Dali::Dt7Field::SceneLevels;

}  // namespace

DALIDT7_View::DALIDT7_View(AppContext& context, QWidget* parent)
    : DaliDeviceView(context, RecordLayout{kDt7RecordBytes, kPowerOn, kFailure, -1, -1}, {}, parent)
{
    setObjectName(QStringLiteral("DALIDT7_View"));
    // The defaults depend on the short address, which comes from the base object, so they can only
    // be copied into the record bytes once the base has been constructed.
    const Dt7Record defaults = DefaultDt7Record(static_cast<uint8_t>(shortAddress()));
    std::copy(defaults.begin(), defaults.end(), bytes(0, kDt7RecordBytes).begin());

    buildPage(Options{});
    buildTypedScenes(m_scenes, kScenes);
    m_powerOn = addPowerRow(QStringLiteral("上电亮度"), QStringLiteral("powerOn"), kPowerOn, 1);
    m_failure = addPowerRow(QStringLiteral("错误亮度"), QStringLiteral("failure"), kFailure, 1);

    auto* group = new QGroupBox(QStringLiteral("可调阈值设置"));
    group->setObjectName(QStringLiteral("thresholdsGroupBox"));
    auto* grid = new QGridLayout(group);
    m_setOne = new QRadioButton(QStringLiteral("阈值组合一"), group);
    m_setOne->setObjectName(QStringLiteral("thresholdSetOneRadioButton"));
    m_setTwo = new QRadioButton(QStringLiteral("阈值组合二"), group);
    m_setTwo->setObjectName(QStringLiteral("thresholdSetTwoRadioButton"));
    auto* sets = new QButtonGroup(group);
    sets->addButton(m_setOne);
    sets->addButton(m_setTwo);
    grid->addWidget(m_setOne, 0, 0);
    grid->addWidget(m_setTwo, 0, 1);
    connect(m_setOne, &QRadioButton::clicked, this, [this] { selectSet(true); });
    connect(m_setTwo, &QRadioButton::clicked, this, [this] { selectSet(false); });
    // The first two rows form set one and the last two set two; drawRecord and selectSet enable a
    // box only when (i < 2) matches the selected set.
    const struct {
        const char* caption;
        const char* name;
        int offset;
    } rows[4] = {
        {"上行开通阈值", "upOnThreshold", Dali::Dt7Field::UpOn},
        {"下行关闭阈值", "downOffThreshold", Dali::Dt7Field::DownOff},
        {"上行关闭阈值", "upOffThreshold", Dali::Dt7Field::UpOff},
        {"下行开通阈值", "downOnThreshold", Dali::Dt7Field::DownOn},
    };
    for (int i = 0; i < 4; ++i) {
        Threshold& t = m_thresholds[static_cast<size_t>(i)];
        t.offset = rows[i].offset;
        t.box = new QLineEdit(group);
        t.box->setObjectName(QString::fromLatin1(rows[i].name) + QStringLiteral("LineEdit"));
        t.box->setMaxLength(4);
        t.box->setMaximumWidth(60);
        t.percent = DaliUi::ReadOnlyBox(QString::fromLatin1(rows[i].name) + QStringLiteral("PercentLineEdit"), group);
        t.percent->setMaximumWidth(80);
        grid->addWidget(new QLabel(QString::fromUtf8(rows[i].caption), group), 1 + i, 0);
        grid->addWidget(t.box, 1 + i, 1);
        grid->addWidget(t.percent, 1 + i, 2);
        // Copied after the row is complete, so the handler holds its own box, percent box and
        // offset rather than a reference into m_thresholds.
        const Threshold threshold = t;
        connect(t.box, &QLineEdit::textEdited, this, [this, threshold] {
            // Each keystroke stores the typed level at once and refreshes its percentage, with no
            // commit timer; takeTypedLevel is given the current byte along with the box.
            setByte(threshold.offset, takeTypedLevel(threshold.box, byte(threshold.offset)));
            threshold.percent->setText(PercentText(byte(threshold.offset)));
        });
    }
    extraColumn()->addWidget(group);

    auto* switching = new QGroupBox(QStringLiteral("开关状态"));
    switching->setObjectName(QStringLiteral("switchStatusGroupBox"));
    auto* switchGrid = new QGridLayout(switching);
    m_switchStatus = DaliUi::ReadOnlyBox(QStringLiteral("switchStatusLineEdit"), switching);
    m_switchAction = DaliUi::ReadOnlyBox(QStringLiteral("switchActionLineEdit"), switching);
    switchGrid->addWidget(new QLabel(QStringLiteral("开关状态值"), switching), 0, 0);
    switchGrid->addWidget(m_switchStatus, 0, 1);
    switchGrid->addWidget(new QLabel(QStringLiteral("bit2-3:上一次阈值动作"), switching), 1, 0);
    switchGrid->addWidget(m_switchAction, 1, 1);
    extraColumn()->addWidget(switching);

    drawRecord();
}

void DALIDT7_View::drawRecord()
{
    DaliDeviceView::drawRecord();
    drawTypedScenes(m_scenes);
    drawPowerRow(m_powerOn);
    drawPowerRow(m_failure);

    // Whether thresholds can be set is read from the record itself, so it is rechecked on every
    // redraw.
    const bool settable = Dali::ThresholdsSettable(record());
    m_setOne->setEnabled(settable);
    m_setTwo->setEnabled(settable);
    if (!settable) {
        // The thresholds cannot be set: the whole group is off and the boxes keep their texts.
        for (const Threshold& t : m_thresholds)
            t.box->setEnabled(false);
        return;
    }
    const bool one = Dali::ThresholdSetOf(record()) == Dali::ThresholdSet::One;
    (one ? m_setOne : m_setTwo)->setChecked(true);
    for (size_t i = 0; i < m_thresholds.size(); ++i) {
        const Threshold& t = m_thresholds[i];
        const int level = byte(t.offset);
        // A level equal to kNoLevel shows the mask text and a blank percentage; unlike
        // drawThreshold, boxes of the unselected set still show their levels here, only disabled.
        t.box->setText(level == Dali::kNoLevel ? Dali::kMaskText : QString::number(level));
        t.percent->setText(level == Dali::kNoLevel ? QStringLiteral(" ") : PercentText(level));
        t.box->setEnabled((i < 2) == one);
    }
}

void DALIDT7_View::selectSet(bool setOne)
{
    // The choice is stored through the record bytes, then each box is redrawn enabled only if it
    // belongs to the chosen set.
    Dali::SelectThresholdSet(bytes(0, kDt7RecordBytes), setOne ? Dali::ThresholdSet::One : Dali::ThresholdSet::Two);
    for (size_t i = 0; i < m_thresholds.size(); ++i)
        drawThreshold(m_thresholds[i], (i < 2) == setOne);
}

void DALIDT7_View::drawThreshold(const Threshold& t, bool enabled)
{
    const int level = byte(t.offset);
    // Only an enabled box with a real level shows numbers; a disabled box or a kNoLevel level
    // shows the mask text and a blank percentage, so switching sets masks the other set's values.
    if (enabled && level != Dali::kNoLevel) {
        t.box->setText(QString::number(level));
        t.percent->setText(PercentText(level));
    } else {
        t.box->setText(Dali::kMaskText);
        t.percent->setText(QStringLiteral(" "));
    }
    t.box->setEnabled(enabled);
}

void DALIDT7_View::runQueries(std::function<void()> done)
{
    // QUERY STATUS, then the switch status whatever the first answer was.
    DaliDeviceView::runQueries([] {});
    session()->querySwitchStatus(this, gatewayAddress(), target(),
                                 [this, done = std::move(done)](std::optional<uint8_t> status) {
                                     // With no answer the two boxes keep their previous texts, but
                                     // done still runs so the caller's sequence can continue.
                                     if (status) {
                                         m_switchStatus->setText(QString::number(*status));
                                         m_switchAction->setText(Dali::SwitchActionText(*status));
                                     }
                                     done();
                                 });
}

void DALIDT7_View::powerLevelsPulledDown()
{
    // Both power rows are brought in line with the pulled-down power levels, the same as on the
    // DT6 page.
    followPowerRow(m_powerOn);
    followPowerRow(m_failure);
}
