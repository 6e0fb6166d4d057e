/*
 * Builds and runs the operating-current and 0-10V dimmer-profile controls of a programmer page,
 * editing the DriverParamBlock given to setTarget in place. The constructor creates every widget
 * under the owner without placing it; layOut then puts them in a caller's grid. A typed value
 * waits on a single-shot timer, while a spin step, a scroll action or a profile choice commits at
 * once. Each commit rewrites the shown value, redraws the chart and emits edited. blockModel looks
 * up the block's PowerID in the catalogue before any step that needs the model.
 */
#include "gui/controls/ProfileEditor.h"

#include "core/app/Prompts.h"
#include "gui/controls/DimmingCurveView.h"
#include "gui/controls/FormRows.h"
#include "gui/controls/SpinButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

namespace {

// For example, 350 gives "350mA".
QString Milliamps(unsigned v) { return QStringLiteral("%1mA").arg(v); }

struct FieldSpec {
    ProfileField field;
    const char* caption;
    const char* base;
};
// One row per profile field, in the order the constructor creates them; the base gives the object
// names of the row's caption, edit, spin and range.
const FieldSpec kFields[] = {
    {ProfileField::MaxThreshold, "Max Dimmer Threshold:", "maxThreshold"},
    {ProfileField::MinThreshold, "Min Dimmer Threshold:", "minThreshold"},
    {ProfileField::MinOutput, "Driver Minimum Output:", "minOutput"},
    {ProfileField::OnThreshold, "On Threshold:", "onThreshold"},
    {ProfileField::OffThreshold, "Off Threshold:", "offThreshold"},
};

// A single-shot timer restarts on every start call, so it fires only after ms milliseconds with no
// new start.
QTimer* OneShot(QObject* parent, int ms)
{
    auto* t = new QTimer(parent);
    t->setSingleShot(true);
    t->setInterval(ms);
    return t;
}

}  // namespace

ProfileEditor::ProfileEditor(QWidget* owner, Prompts* prompts)
    : QObject(owner), m_owner(owner), m_prompts(prompts), m_rows(std::make_unique<FormRows>(owner, nullptr))
{
    m_currentCaption = m_rows->caption(QStringLiteral("Operating Current"), QStringLiteral("current"));
    m_current = m_rows->valueEdit(QStringLiteral("current"), false);
    m_currentMin = new QLabel(owner);
    m_currentMin->setObjectName(QStringLiteral("currentMinLabel"));
    m_currentMax = new QLabel(owner);
    m_currentMax->setObjectName(QStringLiteral("currentMaxLabel"));
    m_currentMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_currentScroll = new QScrollBar(Qt::Horizontal, owner);
    m_currentScroll->setObjectName(QStringLiteral("currentScrollBar"));
    m_currentScroll->setPageStep(10);
    m_currentTimer = OneShot(this, kCurrentCommitMs);

    m_profileCaption = m_rows->caption(QStringLiteral("0-10V Dimmer Profile"), QStringLiteral("profile"));
    m_profile = new QComboBox(owner);
    m_profile->setObjectName(QStringLiteral("profileComboBox"));
    m_profile->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_profile->setMinimumContentsLength(16);
    m_profile->addItems(ProfileNames());
    // The "-" entry is appended after the named profiles; refresh selects the index min(CurveSel,
    // kNoProfile).
    m_profile->addItem(ProfileName(profile::kNoProfile));  // "-"
    m_rows->addValueField(m_profile);

    for (const FieldSpec& entry : kFields) {
        FieldRow& r = row(entry.field);
        const QString base = QString::fromLatin1(entry.base);
        r.caption = m_rows->caption(QString::fromLatin1(entry.caption), base);
        r.edit = m_rows->valueEdit(base, false);
        r.spin = new SpinButton(owner);
        r.spin->setObjectName(base + QStringLiteral("SpinButton"));
        r.range = new QLabel(owner);
        r.range->setObjectName(base + QStringLiteral("RangeLabel"));
        r.timer = OneShot(this, kProfileCommitMs);
        const ProfileField field = entry.field;
        // textEdited fires only for the user's typing, not for setText, so showing a value never
        // starts a commit.
        connect(r.edit, &QLineEdit::textEdited, this, [this, field] { onFieldEdited(field); });
        connect(r.timer, &QTimer::timeout, this, [this, field] { onFieldTimer(field); });
        connect(r.spin, &SpinButton::stepped, this, [this, field](bool down) { onSpin(field, down); });
    }
    // On Threshold is shown but cannot be typed into, and onFieldTimer never commits On or Off
    // from text.
    row(ProfileField::OnThreshold).edit->setReadOnly(true);
    m_dimToOffCaption = m_rows->caption(QStringLiteral("Dim to Off:"), QStringLiteral("dimToOff"));
    m_dimToOff = m_rows->valueEdit(QStringLiteral("dimToOff"), true);
    m_dimToOffCheck = new QCheckBox(QStringLiteral("Enable"), owner);
    m_dimToOffCheck->setObjectName(QStringLiteral("dimToOffCheckBox"));
    m_rows->addValueField(m_dimToOffCheck);
    m_chart = new DimmingCurveView(owner);

    connect(m_profile, &QComboBox::activated, this, &ProfileEditor::onProfileActivated);
    connect(m_currentScroll, &QScrollBar::actionTriggered, this, &ProfileEditor::onCurrentScroll);
    // Each keystroke restarts the current timer, so the typed text is parsed only once typing
    // pauses.
    connect(m_current, &QLineEdit::textEdited, m_currentTimer, qOverload<>(&QTimer::start));
    connect(m_currentTimer, &QTimer::timeout, this, &ProfileEditor::onCurrentTimer);
    connect(m_dimToOffCheck, &QCheckBox::clicked, this, &ProfileEditor::onDimToOffToggled);
}

ProfileEditor::~ProfileEditor() = default;

void ProfileEditor::setTarget(DriverParamBlock* block, const DriverModel* model, const DriverCatalogue* catalogue)
{
    m_block = block;
    m_model = model;
    m_catalogue = catalogue;
}

int ProfileEditor::layOut(QGridLayout* grid, int r)
{
    grid->addWidget(m_currentCaption, r, 0);
    // The grid has four columns: caption, edit, spin and range; the current edit and the profile
    // list span them.
    grid->addWidget(m_current, r++, 1, 1, 3);
    grid->addWidget(m_currentScroll, r++, 0, 1, 4);
    grid->addWidget(m_currentMin, r, 0);
    grid->addWidget(m_currentMax, r++, 1, 1, 3);
    // The profile names are long: the list has the whole width under its caption.
    grid->addWidget(m_profileCaption, r++, 0, 1, 4);
    grid->addWidget(m_profile, r++, 0, 1, 4);
    auto addField = [&](ProfileField f) {
        FieldRow& fr = row(f);
        grid->addWidget(fr.caption, r, 0);
        grid->addWidget(fr.edit, r, 1);
        grid->addWidget(fr.spin, r, 2);
        grid->addWidget(fr.range, r++, 3);
    };
    addField(ProfileField::MaxThreshold);
    addField(ProfileField::MinThreshold);
    addField(ProfileField::MinOutput);
    grid->addWidget(m_dimToOffCaption, r, 0);
    grid->addWidget(m_dimToOff, r, 1);
    // The check box and the read-only text share one cell; refresh shows exactly one of them.
    grid->addWidget(m_dimToOffCheck, r++, 1);
    addField(ProfileField::OnThreshold);
    addField(ProfileField::OffThreshold);
    // Returns the next free row, so the caller can go on placing widgets below.
    return r;
}

void ProfileEditor::setEditable(bool editable)
{
    for (QWidget* w :
         {static_cast<QWidget*>(m_currentScroll), static_cast<QWidget*>(m_current), static_cast<QWidget*>(m_profile),
          static_cast<QWidget*>(m_dimToOffCheck), static_cast<QWidget*>(m_dimToOff)})
        w->setEnabled(editable);
    for (FieldRow& r : m_fields) {
        r.edit->setEnabled(editable);
        r.spin->setEnabled(editable);
    }
}

bool ProfileEditor::blockModel(DriverModel* model) const
{
    // False when there is no block or catalogue, or when FindModel fails for the block's PowerID.
    return m_block && m_catalogue && FindModel(*m_catalogue, m_block->PowerID, model);
}

// ---------------------------------------------------------------- current

void ProfileEditor::showCurrentRange()
{
    if (!m_block || !m_model)
        return;
    m_currentMin->setText(QStringLiteral("Min:%1mA").arg(m_model->MinOutputCurrent));
    m_currentMax->setText(QStringLiteral("Max:%1mA").arg(m_model->MaxOutputCurrent));
    m_currentScroll->setRange(m_model->MinOutputCurrent, m_model->MaxOutputCurrent);
    m_currentScroll->setValue(m_block->OutputCurrent[0]);
    m_current->setText(Milliamps(m_block->OutputCurrent[0]));
}

// Like showCurrentRange, but the limit labels carry no "Min:" or "Max:" prefix and the current
// text comes from FormatCurrentWithLimit.
void ProfileEditor::showTakenOverCurrent()
{
    if (!m_block || !m_model)
        return;
    const unsigned current = m_block->OutputCurrent[0];
    m_currentMin->setText(Milliamps(m_model->MinOutputCurrent));
    m_currentMax->setText(Milliamps(m_model->MaxOutputCurrent));
    m_currentScroll->setRange(m_model->MinOutputCurrent, m_model->MaxOutputCurrent);
    m_currentScroll->setValue(static_cast<int>(current));
    m_current->setText(FormatCurrentWithLimit(current, *m_model));
}

void ProfileEditor::onCurrentScroll(int action)
{
    if (!m_block || !m_model)
        return;
    CurrentScroll kind = CurrentScroll::EndScroll;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        kind = CurrentScroll::LineLeft;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        kind = CurrentScroll::LineRight;
        break;
    case QAbstractSlider::SliderPageStepSub:
        kind = CurrentScroll::PageLeft;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        kind = CurrentScroll::PageRight;
        break;
    case QAbstractSlider::SliderToMinimum:
        kind = CurrentScroll::LeftEnd;
        break;
    case QAbstractSlider::SliderToMaximum:
        kind = CurrentScroll::RightEnd;
        break;
    case QAbstractSlider::SliderMove:
        kind = CurrentScroll::Position;
        break;
    default:
        // Any other slider action leaves the current and the block unchanged.
        return;
    }
    // ScrollCurrent works out the new current from the kind of action, the stored current, the
    // model's limits and the slider position.
    const int value = ScrollCurrent(kind, m_block->OutputCurrent[0], m_model->MinOutputCurrent,
                                    m_model->MaxOutputCurrent, m_currentScroll->sliderPosition());
    // Clamped to the 16-bit range of the stored current; for example, a result of 70000 is stored
    // as 65535.
    const auto v = static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
    // Both output channels take the same current.
    m_block->OutputCurrent = {v, v};
    // The slider is moved to the value that was accepted rather than left where it was dragged.
    m_currentScroll->setSliderPosition(v);
    m_current->setText(Milliamps(v));
    Q_EMIT edited();
}

void ProfileEditor::onCurrentTimer()
{
    if (!m_block || !m_model)
        return;
    const QString typed = m_current->text();
    const CurrentTextResult r = ParseCurrentText(typed, *m_model);
    if (r.status == CurrentTextStatus::Ok) {
        m_block->OutputCurrent = {static_cast<uint16_t>(r.value), static_cast<uint16_t>(r.value)};
        Q_EMIT edited();
    } else if (m_prompts) {
        // The error shows the typed text without its unit; for example, " 12abcmA " becomes
        // "12abc".
        QString shown = typed.trimmed();
        if (shown.endsWith(QStringLiteral("mA")))
            shown.chop(2);
        m_prompts->message(CurrentTextMessage(r, shown, *m_model), QString(), MsgIcon::Error);
    }
    // Accepted or not, the bar and the edit return to the stored current in its "350mA" form.
    m_currentScroll->setValue(m_block->OutputCurrent[0]);
    m_current->setText(Milliamps(m_block->OutputCurrent[0]));
}

// ---------------------------------------------------------------- profile

void ProfileEditor::showProfileValues(bool keepTyped)
{
    // Rewriting the edits commits them: whatever a driver or a file brought in is
    // brought into the fields' ranges before it is shown, drawn or written.
    DriverModel model;
    if (blockModel(&model))
        CommitShownProfileValues(*m_block, model);
    const auto show = [this, keepTyped](ProfileField field, const QString& text) {
        FieldRow& r = row(field);
        // With keepTyped set, a field whose timer is still running keeps the text the user is
        // typing.
        if (!(keepTyped && r.timer->isActive()))
            r.edit->setText(text);
    };
    show(ProfileField::MaxThreshold, FormatVolts(m_block->MaxDimmerThreshold));
    show(ProfileField::MinThreshold, FormatVolts(m_block->MinDimmerThreshold));
    show(ProfileField::MinOutput, FormatPercent(MinOutputPercent(m_block->DimField)));
    show(ProfileField::OnThreshold, FormatVolts(m_block->DriverOnThreshold));
    show(ProfileField::OffThreshold, FormatVolts(m_block->DriverOffThreshold));
}

void ProfileEditor::showField(ProfileField field)
{
    // Only the field edited (On and Off move together): another field's typed
    // text still waiting for its own timer stays as typed.
    switch (field) {
    case ProfileField::MaxThreshold:
        row(field).edit->setText(FormatVolts(m_block->MaxDimmerThreshold));
        return;
    case ProfileField::MinThreshold:
        row(field).edit->setText(FormatVolts(m_block->MinDimmerThreshold));
        return;
    case ProfileField::MinOutput:
        row(field).edit->setText(FormatPercent(MinOutputPercent(m_block->DimField)));
        return;
    case ProfileField::OnThreshold:
    case ProfileField::OffThreshold:
        row(ProfileField::OnThreshold).edit->setText(FormatVolts(m_block->DriverOnThreshold));
        row(ProfileField::OffThreshold).edit->setText(FormatVolts(m_block->DriverOffThreshold));
        return;
    }
}

void ProfileEditor::refreshProfileDisplay() { refresh(false); }

void ProfileEditor::refresh(bool keepTyped)
{
    DriverModel model;
    if (!blockModel(&model))
        return;
    // Presets are synced with the block first, so the values shown next come from the synced
    // block.
    SyncProfilePresets(m_presets, *m_block, model);
    showProfileValues(keepTyped);

    // Only the user-defined profile lets Max, Min and Min Output be typed or stepped; any other
    // profile shows them read-only, without spin or range.
    const bool user = m_block->CurveSel == profile::kUserDefined;
    for (ProfileField f : {ProfileField::MaxThreshold, ProfileField::MinThreshold, ProfileField::MinOutput}) {
        row(f).edit->setReadOnly(!user);
        row(f).spin->setVisible(user);
        row(f).range->setVisible(user);
    }
    row(ProfileField::MaxThreshold).range->setText(QStringLiteral("(8.00-8.90)"));
    row(ProfileField::MinThreshold).range->setText(QStringLiteral("(1.00-1.50)"));
    row(ProfileField::MinOutput)
        .range->setText(
            QString::asprintf("(%0.1f-%0.1f)", double(model.MinPercentMinLimit), double(model.MinPercentMaxLimit)));

    const bool dimToOff = DimToOff(m_block->DimField);
    const QString dimText = dimToOff ? QStringLiteral("Enable") : QStringLiteral("Disable");
    m_dimToOffCheck->setVisible(user);
    m_dimToOffCheck->setChecked(dimToOff);
    m_dimToOffCheck->setText(dimText);
    m_dimToOff->setVisible(!user);
    m_dimToOff->setText(dimText);

    // The On row is shown only when dim-to-off is on, and never with a spin or range; the Off row
    // is always hidden here.
    FieldRow& on = row(ProfileField::OnThreshold);
    on.caption->setVisible(dimToOff);
    on.edit->setVisible(dimToOff);
    on.spin->setVisible(false);
    on.range->setVisible(false);
    FieldRow& off = row(ProfileField::OffThreshold);
    for (QWidget* w : {static_cast<QWidget*>(off.caption), static_cast<QWidget*>(off.edit),
                       static_cast<QWidget*>(off.spin), static_cast<QWidget*>(off.range)})
        w->setVisible(false);

    m_chart->drawCurve(*m_block);
    // The list is set last, after the block has been synced and drawn.
    m_profile->setCurrentIndex(std::min<int>(m_block->CurveSel, profile::kNoProfile));
}

void ProfileEditor::onProfileActivated(int index)
{
    DriverModel model;
    if (!blockModel(&model))
        return;
    // SelectProfileRow changes the block for the chosen row; refreshProfileDisplay then rewrites
    // every field, including any typed text still waiting for its timer.
    SelectProfileRow(*m_block, index, model);
    refreshProfileDisplay();
    Q_EMIT edited();
}

void ProfileEditor::onFieldEdited(ProfileField field)
{
    FieldRow& r = row(field);
    // Each keystroke first cancels a pending commit; the timer restarts below only for an
    // incomplete text.
    r.timer->stop();
    if (!m_block)
        return;
    const bool percent = field == ProfileField::MinOutput;
    const QString text = StripSuffix(r.edit->text(), percent ? QStringLiteral("%") : QStringLiteral("V"));
    // A complete text commits on this keystroke; an incomplete one waits for the timer, which
    // commits it as it stands.
    const bool complete = percent ? IsCompletePercentText(text) : IsCompleteVoltageText(text);
    if (!complete) {
        r.timer->start();
        return;
    }
    DriverModel model;
    blockModel(&model);
    // Only an accepted text rewrites the field and redraws the chart; a refused one stays as typed
    // until the next edit.
    if (CommitProfileText(*m_block, field, text, model)) {
        showField(field);
        m_chart->drawCurve(*m_block);
        Q_EMIT edited();
    }
}

void ProfileEditor::onFieldTimer(ProfileField field)
{
    if (!m_block)
        return;
    // On and Off are never committed from text; their timer only restores the shown values.
    if (field != ProfileField::OnThreshold && field != ProfileField::OffThreshold) {
        DriverModel model;
        blockModel(&model);
        if (CommitProfileText(*m_block, field, row(field).edit->text(), model))
            Q_EMIT edited();
        // The chart is redrawn whether or not the commit was accepted.
        m_chart->drawCurve(*m_block);
    }
    showField(field);  // an unusable text gives way to the last good value
}

void ProfileEditor::onSpin(ProfileField field, bool down)
{
    // A hidden spin is ignored; refresh hides the spins of a preset profile and of On and Off, so
    // only user-defined fields can step.
    if (!m_block || row(field).spin->isHidden())
        return;
    DriverModel model;
    blockModel(&model);
    StepProfileField(*m_block, field, down, model);
    showField(field);
    m_chart->drawCurve(*m_block);
    Q_EMIT edited();
}

void ProfileEditor::onDimToOffToggled(bool checked)
{
    if (!m_block)
        return;
    // The check box state goes straight into DimField; refresh then works out the text, the On row
    // and the chart from the new value.
    m_block->DimField = WithDimToOff(m_block->DimField, checked);
    // Another field's text still waiting for its timer is kept, as for any other field's commit.
    refresh(true);
    Q_EMIT edited();
}
