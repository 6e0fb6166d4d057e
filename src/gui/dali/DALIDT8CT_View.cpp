/*
 * Shows and edits the stored record of a DT8 colour temperature device. It has eighteen entry rows
 * that each pair a level with a colour type and a mirek word, the device's four colour temperature
 * limits, and a quick-test colour slider. Every draw reads the base view's record by field offset.
 * Every edit writes bytes back through setByte or SetRecordWord and then redraws only the boxes it
 * touched. The quick colour is held as a mirek in m_quickMirek and shown in kelvin within the
 * range given by the record's warmest and coolest words, and sendQuickTest sends it ahead of the
 * level.
 */
#include "gui/dali/DALIDT8CT_View.h"

#include "core/dali/DaliDeviceRules.h"
#include "core/dali/DaliRecords.h"
#include "core/dali/DaliValues.h"
#include "gui/app/AppContext.h"
#include "gui/dali/DT8CT_MaxAndMinCTSet.h"
#include "gui/dali/DT8CT_SET.h"
#include "gui/dali/DaliWidgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace F = Dali::Dt8TcField;

namespace {

// Entry indices after the sixteen scenes in m_entries; editEntry and powerLevelsPulledDown pick
// titles and rows by them.
constexpr int kPowerOnEntry = 16;
constexpr int kFailureEntry = 17;

// Builds the default record for the selected short address, with the selection's kind picking
// which device type code it carries; the record's bytes seed the base view.
std::vector<uint8_t> Defaults(const AppContext& context)
{
    const uint8_t type = context.daliSelection.kind() == 15 ? DeviceTypeCode::MultiTc : DeviceTypeCode::Dt8Tc;
    const Dt8TcRecord r = DefaultDt8TcRecord(static_cast<uint8_t>(context.daliSelection.shortAddress()), type);
    return {r.begin(), r.end()};
}

QString KelvinText(int kelvin) { return QStringLiteral("%1 K").arg(kelvin); }

}  // namespace

// m_quickMirek starts at the mirek that MirekKelvin gives for 3000 K, so the slider has a value
// before any record limits are drawn.
DALIDT8CT_View::DALIDT8CT_View(AppContext& context, QWidget* parent)
    : DaliDeviceView(context, RecordLayout{kDt8TcRecordBytes, F::PowerOnLevel, F::FailureLevel, F::FastFade, F::Curve},
                     Defaults(context), parent),
      m_quickMirek(static_cast<uint16_t>(MirekKelvin(3000)))
{
    setObjectName(QStringLiteral("DALIDT8CT_View"));
    buildPage(Options{});

    // Scene n keeps its level at SceneLevels + n and its type at SceneTypes + n, one byte each,
    // but its mirek word at SceneMireks + 2n, two bytes per scene; for scene 3 that is offsets +3,
    // +3 and +6.
    const std::array<EntryRow, 16> scenes = buildEntryScenes();
    for (int n = 0; n < 16; ++n)
        m_entries[static_cast<size_t>(n)] =
            Entry{scenes[static_cast<size_t>(n)], F::SceneLevels + n, F::SceneTypes + n, F::SceneMireks + 2 * n};
    // Power-on and failure keep level, type and mirek side by side: the level at the field offset,
    // the type one byte after it and the mirek word two bytes after it.
    m_entries[kPowerOnEntry] = Entry{addEntryRow(QStringLiteral("上电亮度"), QStringLiteral("powerOn")),
                                     F::PowerOnLevel, F::PowerOnLevel + 1, F::PowerOnLevel + 2};
    m_entries[kFailureEntry] = Entry{addEntryRow(QStringLiteral("错误亮度"), QStringLiteral("failure")),
                                     F::FailureLevel, F::FailureLevel + 1, F::FailureLevel + 2};
    for (int i = 0; i < 18; ++i) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        // The slots capture the index rather than the Entry and look the entry up when the signal
        // arrives.
        connect(e.row.check, &QCheckBox::clicked, this,
                [this, i](bool on) { setEntryOn(m_entries[static_cast<size_t>(i)], on); });
        connect(e.row.image, &QPushButton::clicked, this, [this, i] { editEntry(i); });
    }

    // The colour temperature limits.
    auto* limits = new QGroupBox(QStringLiteral("色温范围"));
    limits->setObjectName(QStringLiteral("limitsGroupBox"));
    auto* grid = new QGridLayout(limits);
    const struct {
        const char* caption;
        const char* name;
    } boxes[4] = {
        {"最暖色温", "warmestLineEdit"},
        {"最冷色温", "coolestLineEdit"},
        {"物理最暖色温", "physicalWarmestLineEdit"},
        {"物理最冷色温", "physicalCoolestLineEdit"},
    };
    // Labels and boxes fill a two-row grid, with i % 2 as the row and i / 2 * 2 as the column
    // pair. Warmest lands at row 0 and coolest at row 1 in columns 0 to 1, and the physical limits
    // take columns 2 to 3, which leaves column 4 for the range button.
    for (int i = 0; i < 4; ++i) {
        m_limits[static_cast<size_t>(i)] = DaliUi::ReadOnlyBox(QString::fromLatin1(boxes[i].name), limits, 80);
        grid->addWidget(new QLabel(QString::fromUtf8(boxes[i].caption), limits), i % 2, i / 2 * 2);
        grid->addWidget(m_limits[static_cast<size_t>(i)], i % 2, i / 2 * 2 + 1);
    }
    auto* range = DaliUi::ImageButton(QStringLiteral("rangeImagePushButton"), limits);
    grid->addWidget(range, 0, 4, 2, 1, Qt::AlignVCenter);
    connect(range, &QPushButton::clicked, this, &DALIDT8CT_View::editRange);
    extraColumn()->addWidget(limits);

    // The quick test's colour temperature, in kelvin between the limits.
    auto* quick = new QHBoxLayout;
    m_quickColourBox = DaliUi::ReadOnlyBox(QStringLiteral("quickColourLineEdit"), this, 80);
    // The 2000..7000 K range holds only until drawQuickColour replaces it with the record's
    // limits.
    m_quickColourSlider = DaliUi::Slider(QStringLiteral("quickColourSlider"), 2000, 7000, this);
    m_quickColourSlider->setSingleStep(100);
    m_quickColourSlider->setPageStep(500);
    quick->addWidget(new QLabel(QStringLiteral("色温"), this));
    quick->addWidget(m_quickColourBox);
    quick->addWidget(m_quickColourSlider, 1);
    quickRow()->insertLayout(0, quick, 1);
    DaliUi::ConnectStepping(
        m_quickColourSlider,
        [this](Dali::ScrollCode code, int reported) {
            // The range is rebuilt from the record on every step, so limits written by editRange
            // are already in force.
            const Dali::KelvinRange r =
                Dali::MakeKelvinRange(RecordWord(record().data(), F::Warmest), RecordWord(record().data(), F::Coolest));
            return Dali::StepKelvin(m_quickColourSlider->value(), code, reported, r.warmK, r.coolK);
        },
        [this](int kelvin) {
            const Dali::KelvinRange r =
                Dali::MakeKelvinRange(RecordWord(record().data(), F::Warmest), RecordWord(record().data(), F::Coolest));
            // At either end exactly the limit: the rounded kelvin value converted back may lie beyond it.
            m_quickMirek = r.mirekAt(kelvin);
            m_quickColourBox->setText(KelvinText(kelvin));
        });

    drawRecord();
}

void DALIDT8CT_View::drawRecord()
{
    // The base class draws the common fields first, and the colour boxes are then drawn from the
    // same record.
    DaliDeviceView::drawRecord();
    drawQuickColour();
    for (const Entry& e : m_entries)
        drawEntry(e);
    drawLimits();
}

void DALIDT8CT_View::drawQuickColour()
{
    const Dali::KelvinRange r =
        Dali::MakeKelvinRange(RecordWord(record().data(), F::Warmest), RecordWord(record().data(), F::Coolest));
    // The box and the slider both show the rounded kelvin of the stored mirek. setRange comes
    // before setValue, so QSlider clamps the value to the current limits rather than to the
    // previous range.
    const int kelvin = static_cast<int>(KelvinRounded(m_quickMirek));
    m_quickColourBox->setText(KelvinText(kelvin));
    m_quickColourSlider->setRange(r.warmK, r.coolK);
    m_quickColourSlider->setValue(kelvin);
}

void DALIDT8CT_View::drawEntry(const Entry& e)
{
    const int level = byte(e.level);
    // A level of kNoLevel marks an unused entry, which gets the mask text, an unchecked box and a
    // disabled dialog button. Its colour box is still drawn from the type and mirek bytes.
    const bool set = level != Dali::kNoLevel;
    e.row.level->setText(set ? LevelText(level) : Dali::kMaskText);
    e.row.colour->setText(Dali::ColourTemperatureText(byte(e.type), RecordWord(record().data(), e.mirek)));
    e.row.check->setChecked(set);
    e.row.image->setEnabled(set);
}

void DALIDT8CT_View::setEntryOn(const Entry& e, bool on)
{
    // The colour type and temperature stay in the record; the box no longer shows them.
    setByte(e.level, on ? 254 : Dali::kNoLevel);
    e.row.level->setText(on ? LevelText(254) : Dali::kMaskText);
    e.row.colour->setText(Dali::kMaskText);
    e.row.image->setEnabled(on);
}

void DALIDT8CT_View::drawLimits()
{
    const int offsets[4] = {F::Warmest, F::Coolest, F::PhysicalWarmest, F::PhysicalCoolest};
    // Each limit word is read as a mirek and shown as rounded kelvin.
    for (int i = 0; i < 4; ++i)
        m_limits[static_cast<size_t>(i)]->setText(
            KelvinText(static_cast<int>(KelvinRounded(RecordWord(record().data(), offsets[i])))));
}

void DALIDT8CT_View::editEntry(int entry)
{
    // Indices outside 0..17 are ignored.
    if (entry < 0 || entry >= static_cast<int>(m_entries.size()))
        return;
    const Entry& e = m_entries[static_cast<size_t>(entry)];
    QString title;
    if (entry == kPowerOnEntry)
        title = QStringLiteral("上电亮度及色温设置");
    else if (entry == kFailureEntry)
        title = QStringLiteral("故障亮度及色温设置");
    else
        title = QStringLiteral("场景%1亮度及色温设置").arg(entry);
    // The dialog is given the current limits and the entry's level, type and mirek; nothing is
    // written unless it is accepted.
    DT8CT_SET dialog(title, RecordWord(record().data(), F::Warmest), RecordWord(record().data(), F::Coolest),
                     byte(e.level), byte(e.type), RecordWord(record().data(), e.mirek), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    setByte(e.level, dialog.level());
    // A cleared level also clears the colour type, so an unused entry keeps no colour type, while
    // the mirek word is written as the dialog returns it.
    setByte(e.type, dialog.level() == Dali::kNoLevel ? Dali::kColourTypeNone : dialog.colourType());
    SetRecordWord(bytes(0, kDt8TcRecordBytes).data(), e.mirek, dialog.mirek());
    drawEntry(e);
}

void DALIDT8CT_View::editRange()
{
    const uint8_t* r = record().data();
    // The physical limits are passed as outer bounds together with the current warmest and coolest
    // limits; only the latter two are written back on accept.
    DT8CT_MaxAndMinCTSet dialog(RecordWord(r, F::PhysicalWarmest), RecordWord(r, F::PhysicalCoolest),
                                RecordWord(r, F::Warmest), RecordWord(r, F::Coolest), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    uint8_t* w = bytes(0, kDt8TcRecordBytes).data();
    SetRecordWord(w, F::Warmest, dialog.warmest());
    SetRecordWord(w, F::Coolest, dialog.coolest());
    drawLimits();
    // Only the quick slider's range follows; stored colour temperatures stay as they are.
    const Dali::KelvinRange range = Dali::MakeKelvinRange(dialog.warmest(), dialog.coolest());
    m_quickColourSlider->setRange(range.warmK, range.coolK);
}

void DALIDT8CT_View::sendQuickTest()
{
    // In this order on the gateway's lane: the colour temperature takes effect with the level.
    sendCommand(DaliCommand::TemporaryColourTemperature, m_quickMirek);
    sendCommand(DaliCommand::ArcPower, static_cast<uint16_t>(quickLevel()));
}

void DALIDT8CT_View::powerLevelsPulledDown()
{
    // Only the level boxes follow the maximum.
    for (int i : {kPowerOnEntry, kFailureEntry}) {
        const Entry& e = m_entries[static_cast<size_t>(i)];
        if (byte(e.level) != Dali::kNoLevel)
            e.row.level->setText(LevelText(byte(e.level)));
    }
}
