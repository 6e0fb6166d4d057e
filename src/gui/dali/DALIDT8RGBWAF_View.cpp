/*
 * Shows and edits the record of a DT8 RGBWAF device. Eighteen rows each describe one fixed-size
 * entry of colour bytes, colour type and level, and a side group edits the control byte and the
 * colour assigned to each channel. Drawing reads the base view's record through byte and bytes,
 * with channels() limiting what counts towards emptiness and colour text. Editing writes single
 * bytes or whole entries back and then redraws. Full colour editing happens in DT8RGBWAF_SET,
 * which is handed the session and the device's addressing, and the quick test reuses that dialog
 * without writing anything back.
 */
#include "gui/dali/DALIDT8RGBWAF_View.h"

#include "core/dali/DaliDeviceRules.h"
#include "core/dali/DaliRecords.h"
#include "core/dali/DaliValues.h"
#include "gui/app/AppContext.h"
#include "gui/dali/DT8RGBWAF_SET.h"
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
#include <QVBoxLayout>

namespace F = Dali::RgbwafField;

namespace {

constexpr int kPowerOnEntry = 16;
constexpr int kFailureEntry = 17;

// The selection's kind picks which device type code the default record carries; its bytes seed the
// base view.
std::vector<uint8_t> Defaults(const AppContext& context)
{
    const uint8_t type = context.daliSelection.kind() == 17 ? DeviceTypeCode::MultiRgbwaf : DeviceTypeCode::Dt8Rgbwaf;
    const Dt8RgbwafRecord r = DefaultDt8RgbwafRecord(type);
    return {r.begin(), r.end()};
}

}  // namespace

// The base view's power-on and failure levels are the level bytes inside those two entries, at
// kEntryLevel.
DALIDT8RGBWAF_View::DALIDT8RGBWAF_View(AppContext& context, QWidget* parent)
    : DaliDeviceView(context,
                     RecordLayout{kDt8RgbwafRecordBytes, F::PowerOn + Dali::kEntryLevel, F::Failure + Dali::kEntryLevel,
                                  F::FastFade, F::Curve},
                     Defaults(context), parent)
{
    setObjectName(QStringLiteral("DALIDT8RGBWAF_View"));
    buildPage(Options{false, true});

    const std::array<EntryRow, 16> scenes = buildEntryScenes();
    // Eighteen rows: packed a little closer than the scenes of the other pages.
    entryGrid()->setVerticalSpacing(1);
    entryGrid()->setHorizontalSpacing(4);
    // Scene n's entry begins at Scenes + kRgbwafEntryBytes * n, one whole entry per scene.
    for (int n = 0; n < 16; ++n)
        m_entries[static_cast<size_t>(n)] =
            Entry{scenes[static_cast<size_t>(n)], F::Scenes + Dali::kRgbwafEntryBytes * n};
    // Power-on and system failure entries below the scenes: their colour texts need the width.
    m_entries[kPowerOnEntry] =
        Entry{addEntryRow(QStringLiteral("上电亮度"), QStringLiteral("powerOn"), entryGrid()), F::PowerOn};
    m_entries[kFailureEntry] =
        Entry{addEntryRow(QStringLiteral("失效亮度"), QStringLiteral("failure"), entryGrid()), F::Failure};
    for (int i = 0; i < 18; ++i) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        // The colour box is sized, in its own font, to a six-channel text with every value at 254,
        // plus 10 pixels, so a full colour text fits.
        e.row.colour->setMinimumWidth(
            e.row.colour->fontMetrics().horizontalAdvance(QStringLiteral("R:254,G:254,B:254,W:254,A:254,F:254")) + 10);
        connect(e.row.check, &QCheckBox::clicked, this,
                [this, i](bool on) { setEntryOn(m_entries[static_cast<size_t>(i)], on); });
        connect(e.row.image, &QPushButton::clicked, this, [this, i] { editEntry(i); });
    }

    // The channel set-up.
    auto* setup = new QGroupBox(QStringLiteral("RGBWAF设置"));
    setup->setObjectName(QStringLiteral("rgbwafSetupGroupBox"));
    auto* layout = new QVBoxLayout(setup);
    layout->setContentsMargins(4, 6, 4, 6);
    // The group ids 0..2 are the control type values written into the control byte through
    // WithControlType.
    m_typeGroup = new QButtonGroup(setup);
    const char* const captions[3] = {"通道控制(未连接通道受RGBWAF控制)", "颜色控制(未连接通道受RGBWAF控制)",
                                     "标准颜色控制(未连接通道受RGBWAF和亮度值控制)"};
    for (int t = 0; t < 3; ++t) {
        auto* radio = new QRadioButton(QString::fromUtf8(captions[t]), setup);
        radio->setObjectName(QStringLiteral("controlTypeRadioButton%1").arg(t));
        m_typeGroup->addButton(radio, t);
        layout->addWidget(radio);
        m_types[static_cast<size_t>(t)] = radio;
    }
    // The channel captions are redrawn after a type change because WiringCaptions depends on the
    // control type.
    connect(m_typeGroup, &QButtonGroup::idClicked, this, [this](int t) {
        setByte(F::Control, Dali::WithControlType(byte(F::Control), t));
        recaption();
    });
    auto* channels = new QGridLayout;
    // Six channel rows fill a three-row grid, with i % 3 as the row and i / 3 * 2 as the column
    // pair, so channels 0..2 sit on the left and 3..5 on the right.
    for (int i = 0; i < 6; ++i) {
        auto* wired = new QCheckBox(QStringLiteral("通道%1").arg(i), setup);
        wired->setObjectName(QStringLiteral("wiringCheckBox%1").arg(i));
        auto* colour = new QComboBox(setup);
        colour->setObjectName(QStringLiteral("assignmentComboBox%1").arg(i));
        colour->addItems(Dali::AssignmentEntries());
        channels->addWidget(wired, i % 3, i / 3 * 2);
        channels->addWidget(colour, i % 3, i / 3 * 2 + 1);
        m_wiring[static_cast<size_t>(i)] = wired;
        m_assignment[static_cast<size_t>(i)] = colour;
        // Wiring flag i is bit i of the control byte: checking channel 2 with control 0x01 gives
        // 0x05, and clearing it again gives 0x01.
        connect(wired, &QCheckBox::clicked, this, [this, i](bool on) {
            const int control = byte(F::Control);
            setByte(F::Control, on ? (control | (1 << i)) : (control & ~(1 << i)));
        });
        // QComboBox::activated fires only on a user's choice, so the setCurrentIndex calls in
        // drawSetup write nothing back.
        connect(colour, &QComboBox::activated, this,
                [this, i](int index) { Dali::SetChannelAssignment(bytes(0, kDt8RgbwafRecordBytes), i, index); });
    }
    layout->addLayout(channels);
    extraColumn()->addWidget(setup);

    // The colour quick test.
    auto* test = DaliUi::ImageButton(QStringLiteral("rgbwafTestPushButton"), this);
    quickRow()->insertWidget(0, new QLabel(QStringLiteral("RGBWAF测试"), this));
    quickRow()->insertWidget(1, test);
    addCommandControl(test);
    connect(test, &QPushButton::clicked, this, &DALIDT8RGBWAF_View::quickTest);

    drawRecord();
}

// The device's channel count byte is turned into a count by RgbwafChannelCount; emptiness, colour
// text and the enabled channel rows depend on it.
int DALIDT8RGBWAF_View::channels() const { return Dali::RgbwafChannelCount(byte(F::ChannelCount)); }

void DALIDT8RGBWAF_View::drawRecord()
{
    DaliDeviceView::drawRecord();
    const int type = byte(RecordField::DeviceType);
    // The label tells the device's own count; the page and its dialog work on at most six channels.
    const int count = byte(F::ChannelCount);
    // Only the two RGBWAF type codes with a non-zero count get a new label, so a count byte of 4
    // gives "RGBWAF(4通道)", and every other record keeps the base text.
    if ((type == DeviceTypeCode::Dt8Rgbwaf || type == DeviceTypeCode::MultiRgbwaf) && count >= 1)
        findChild<QLineEdit*>(QStringLiteral("deviceTypeLineEdit"))
            ->setText(QStringLiteral("RGBWAF(%1通道)").arg(count));
    for (const Entry& e : m_entries)
        drawEntry(e);
    drawSetup();
}

void DALIDT8RGBWAF_View::drawEntry(const Entry& e)
{
    const auto entry = bytes(e.offset, Dali::kRgbwafEntryBytes);
    // An empty entry, judged over the first channels() channels, shows the mask text in both boxes
    // with the check box cleared and the dialog button disabled.
    if (Dali::RgbwafEntryEmpty(entry, channels())) {
        e.row.level->setText(Dali::kMaskText);
        e.row.colour->setText(Dali::kMaskText);
        e.row.check->setChecked(false);
        e.row.image->setEnabled(false);
        return;
    }
    e.row.check->setChecked(true);
    e.row.image->setEnabled(true);
    // A non-empty entry may still have no level; its level box then shows the mask text while its
    // colour is still drawn.
    const int level = entry[Dali::kEntryLevel];
    e.row.level->setText(level == Dali::kNoLevel ? Dali::kMaskText : LevelText(level));
    // If RgbwafText yields nothing the colour box keeps its earlier text; setCursorPosition(0)
    // shows a long text from its start.
    if (const auto text = Dali::RgbwafText(entry, channels())) {
        e.row.colour->setText(*text);
        e.row.colour->setCursorPosition(0);
    }
}

void DALIDT8RGBWAF_View::setEntryOn(const Entry& e, bool on)
{
    // Every colour but white, the colour type and the level.
    const uint8_t value = on ? 254 : Dali::kNoLevel;
    // Byte 3 of the entry keeps its value whichever way the entry is switched.
    for (int i : {0, 1, 2, 4, 5})
        setByte(e.offset + i, value);
    setByte(e.offset + Dali::kEntryColourType, on ? Dali::kColourTypeRgbwaf : Dali::kColourTypeNone);
    setByte(e.offset + Dali::kEntryLevel, value);
    e.row.level->setText(on ? LevelText(254) : Dali::kMaskText);
    e.row.colour->setText(Dali::kMaskText);
    e.row.image->setEnabled(on);
}

void DALIDT8RGBWAF_View::drawSetup()
{
    const uint8_t control = byte(F::Control);
    // Exclusivity is lifted while checking so that every button can end up unchecked when
    // ControlType gives a value outside 0..2, which an exclusive group would not allow.
    m_typeGroup->setExclusive(false);
    for (int t = 0; t < 3; ++t)
        m_types[static_cast<size_t>(t)]->setChecked(t == Dali::ControlType(control));
    m_typeGroup->setExclusive(true);
    recaption();
    const int n = channels();
    for (int i = 0; i < 6; ++i) {
        // Rows past the channel count are disabled and unchecked, but their combo box still shows
        // the assignment stored for that index.
        const bool exists = i < n;
        QCheckBox* wired = m_wiring[static_cast<size_t>(i)];
        QComboBox* colour = m_assignment[static_cast<size_t>(i)];
        wired->setEnabled(exists);
        wired->setChecked(exists && ((control >> i) & 1));
        colour->setEnabled(exists);
        colour->setCurrentIndex(Dali::ChannelAssignment(record(), i));
    }
}

void DALIDT8RGBWAF_View::recaption()
{
    // With no captions for the control type, the check boxes keep their current text.
    if (const auto captions = Dali::WiringCaptions(Dali::ControlType(byte(F::Control))))
        for (int i = 0; i < 6; ++i)
            m_wiring[static_cast<size_t>(i)]->setText(captions->at(i));
}

void DALIDT8RGBWAF_View::editEntry(int index)
{
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return;
    const Entry& e = m_entries[static_cast<size_t>(index)];
    DT8RGBWAF_SET::Setup setup;
    if (index == kPowerOnEntry)
        setup.title = QStringLiteral("开机亮度及颜色设置");
    else if (index == kFailureEntry)
        setup.title = QStringLiteral("系统失效亮度及颜色设置");
    else
        setup.title = QStringLiteral("场景%1亮度及颜色设置").arg(index);
    // The dialog gets the device's session and addressing so it can send to the device, plus a
    // copy of the entry, the channel count and the control byte.
    setup.session = session();
    setup.gateway = gatewayAddress();
    setup.channelIndex = channelIndex();
    setup.shortAddress = shortAddress();
    setup.channelCount = byte(F::ChannelCount);
    setup.control = byte(F::Control);
    const auto entry = bytes(e.offset, Dali::kRgbwafEntryBytes);
    std::copy(entry.begin(), entry.end(), setup.entry.begin());
    DT8RGBWAF_SET dialog(setup, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // On accept the whole entry and the control byte are replaced, and the whole record is redrawn
    // because the control byte also drives the setup group.
    std::copy(dialog.entry().begin(), dialog.entry().end(), bytes(e.offset, Dali::kRgbwafEntryBytes).begin());
    setByte(F::Control, dialog.control());
    drawRecord();
}

void DALIDT8RGBWAF_View::quickTest()
{
    DT8RGBWAF_SET::Setup setup;
    setup.title = QStringLiteral("RGBWAF快速测试");
    setup.quickTest = true;
    setup.session = session();
    setup.gateway = gatewayAddress();
    setup.channelIndex = channelIndex();
    setup.shortAddress = shortAddress();
    setup.channelCount = byte(F::ChannelCount);
    setup.control = byte(F::Control);
    // The test dialog starts from a copy of the system failure entry; exec's result is ignored, so
    // nothing returns to the record.
    const auto entry = bytes(F::Failure, Dali::kRgbwafEntryBytes);
    std::copy(entry.begin(), entry.end(), setup.entry.begin());
    DT8RGBWAF_SET dialog(setup, this);
    dialog.exec();
}

void DALIDT8RGBWAF_View::powerLevelsPulledDown()
{
    // Only the level boxes follow the maximum.
    for (int i : {kPowerOnEntry, kFailureEntry}) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        // Entries with no level keep their mask text.
        const int level = byte(e.offset + Dali::kEntryLevel);
        if (level != Dali::kNoLevel)
            e.row.level->setText(LevelText(level));
    }
}
