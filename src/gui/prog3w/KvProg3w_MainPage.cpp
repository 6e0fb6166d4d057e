/*
 * Edits the working record's operating current, 0-10V dimming profile and soft start, draws the
 * resulting dimming curve, and programs drivers in a lot through the tab's own LotRunner. Typing
 * in the current or a threshold edit starts a single-shot timer. The text is applied to the
 * record, and the stored value redisplayed, when that timer fires, when the entry is complete, or
 * when commitPendingEdits runs. m_presets, filled by LoadMainPresets, feeds
 * ComputeMainProfileView, which decides every profile text and which controls show. Starting a lot
 * passes through HistoryLotStart, and the LotProgramming mode covers both the wait and the lot.
 */
#include "gui/prog3w/KvProg3w_MainPage.h"

#include "core/app/Prompts.h"
#include "core/history/HistoryRecords.h"
#include "core/prog4w/DimmingProfile.h"
#include "gui/app/AppContext.h"
#include "gui/app/HistoryLotStart.h"
#include "gui/controls/Colours.h"
#include "gui/controls/FittingLineEdit.h"
#include "gui/controls/SpinButton.h"
#include "gui/prog3w/CurveChart3w.h"
#include "gui/prog3w/KvProg_3Wire.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// Maps a ProfileField to its slot in m_entryTimers by the field's underlying value.
size_t EntryIndex(ProfileField f) { return static_cast<size_t>(f); }

}  // namespace

KvProg3w_MainPage::KvProg3w_MainPage(KvProg_3Wire& page, const Tab3wContext& context, QWidget* parent)
    : KvProg3wTab(context, parent), m_page(page)
{
    setObjectName(QStringLiteral("KvProg3w_MainPage"));
    AppContext& ctx = m_page.context();
    m_runner = new LotRunner(m_page.session(), m_page.catalogue(),
                             LotSinks{ctx.eventLog, ctx.sounds, ctx.prompts, ctx.clock}, this);
    // m_start is given the runner, so the runner is built first. Both exist before buildUi and
    // before any handler below can fire.
    m_start = std::make_unique<HistoryLotStart>(*m_runner, m_page.session(), m_page.context(), this);
    buildUi();
    connect(m_runner, &LotRunner::statusChanged, this, &KvProg3w_MainPage::showLotStatus);
    connect(m_runner, &LotRunner::counterChanged, this,
            [this](int counter) { m_counter->setText(QString::number(counter)); });
    connect(m_runner, &LotRunner::ended, this, [this] {
        // Only an end seen while the page is still in lot programming returns the page to idle.
        if (*m_ctx.lotMode == LotMode::LotProgramming)
            m_page.setLotMode(LotMode::Idle);
    });
    // Connected after the runner, so these see the driver as the lot has taken it.
    connect(&m_page.session(), &DriverSession::driverSeen, this, [this] {
        // The lot writes each driver of the model with its own identity: the working configuration follows.
        if (m_runner->kind() == LotRunner::Kind::Programming && m_runner->running())
            record() = m_runner->programmingConfig();
    });
    // After each write the enables are refreshed, so the start and stop buttons follow the lot's
    // current state.
    connect(&m_page.session(), &DriverSession::settingsWritten, this, [this] { UpdateEnables(); });
}

KvProg3w_MainPage::~KvProg3w_MainPage() = default;

void KvProg3w_MainPage::buildUi()
{
    QList<QWidget*> red;
    // Every line edit made here joins the red list and is coloured once the layout is done. Each
    // edit is at most 120 pixels wide.
    auto edit = [this, &red](const QString& name, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setReadOnly(readOnly);
        e->setMaximumWidth(120);
        red << e;
        return e;
    };
    auto label = [this](const QString& text, const QString& name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    auto spin = [this](const QString& name) {
        auto* s = new SpinButton(this);
        s->setObjectName(name);
        return s;
    };

    // --- current ---
    auto* currentBox = new QGroupBox(QStringLiteral("Current setting"), this);
    currentBox->setObjectName(QStringLiteral("currentGroupBox"));
    auto* cg = new QGridLayout(currentBox);
    m_currentMin = label(QStringLiteral("Min"), QStringLiteral("currentMinLabel"));
    m_currentMax = label(QStringLiteral("Max"), QStringLiteral("currentMaxLabel"));
    m_currentMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The scrollbar's range is set for each model in LoadFromRecord.
    m_currentScroll = new QScrollBar(Qt::Horizontal, this);
    m_currentScroll->setObjectName(QStringLiteral("currentScrollBar"));
    m_currentScroll->setSingleStep(1);
    m_currentScroll->setPageStep(10);
    m_current = edit(QStringLiteral("currentLineEdit"), false);
    cg->addWidget(m_currentMin, 0, 0);
    cg->addWidget(m_currentMax, 0, 1);
    cg->addWidget(m_currentScroll, 1, 0, 1, 2);
    cg->addWidget(label(QStringLiteral("Operating current(mA):"), QStringLiteral("currentLabel")), 2, 0);
    cg->addWidget(m_current, 2, 1);

    // --- 0-10V dimmer ---
    auto* dimmerBox = new QGroupBox(QStringLiteral("0-10V dimmer"), this);
    dimmerBox->setObjectName(QStringLiteral("dimmerGroupBox"));
    auto* dg = new QGridLayout(dimmerBox);
    m_profile = new QComboBox(this);
    m_profile->setObjectName(QStringLiteral("profileComboBox"));
    m_profile->addItems(ProfileNames());
    red << m_profile;
    dg->addWidget(label(QStringLiteral("0-10V dimmer profile"), QStringLiteral("profileLabel")), 0, 0, 1, 4);
    dg->addWidget(m_profile, 1, 0, 1, 4);
    // Builds one threshold row and hands its edit, spin button and range label back through the
    // pointer arguments. Object names are the base plus a fixed suffix, for example
    // maxThresholdLineEdit.
    auto row = [&](int r, const QString& caption, const QString& base, QLineEdit** e, SpinButton** s, QLabel** range) {
        dg->addWidget(label(caption, base + QStringLiteral("Label")), r, 0);
        *e = edit(base + QStringLiteral("LineEdit"), false);
        dg->addWidget(*e, r, 1);
        *s = spin(base + QStringLiteral("SpinButton"));
        dg->addWidget(*s, r, 2);
        *range = label(QString(), base + QStringLiteral("RangeLabel"));
        dg->addWidget(*range, r, 3);
    };
    row(2, QStringLiteral("Max dimmer threshold:"), QStringLiteral("maxThreshold"), &m_maxThreshold, &m_maxSpin,
        &m_maxRange);
    row(3, QStringLiteral("Min dimmer threshold:"), QStringLiteral("minThreshold"), &m_minThreshold, &m_minSpin,
        &m_minRange);
    row(4, QStringLiteral("Driver minimum output:"), QStringLiteral("minOutput"), &m_minOutput, &m_minOutputSpin,
        &m_minOutputRange);
    dg->addWidget(label(QStringLiteral("Dim to off:"), QStringLiteral("dimToOffLabel")), 5, 0);
    m_dimToOffText = edit(QStringLiteral("dimToOffLineEdit"), true);
    m_dimToOff = new QCheckBox(QStringLiteral("Enable"), this);
    m_dimToOff->setObjectName(QStringLiteral("dimToOffCheckBox"));
    red << m_dimToOff;
    dg->addWidget(m_dimToOffText, 5, 1);
    // The read-only text and the checkbox share cell (5, 1). showProfileValues shows the text for
    // a preset profile and the checkbox for the user-defined one.
    dg->addWidget(m_dimToOff, 5, 1);
    m_onLabel = label(QStringLiteral("On threshold:"), QStringLiteral("onThresholdLabel"));
    m_onThreshold = edit(QStringLiteral("onThresholdLineEdit"), true);
    m_onSpin = spin(QStringLiteral("onThresholdSpinButton"));
    m_onRange = label(QStringLiteral("(0.20-1.00)"), QStringLiteral("onThresholdRangeLabel"));
    dg->addWidget(m_onLabel, 6, 0);
    dg->addWidget(m_onThreshold, 6, 1);
    dg->addWidget(m_onSpin, 6, 2);
    dg->addWidget(m_onRange, 6, 3);
    m_offLabel = label(QStringLiteral("Off threshold:"), QStringLiteral("offThresholdLabel"));
    m_offThreshold = edit(QStringLiteral("offThresholdLineEdit"), true);
    dg->addWidget(m_offLabel, 7, 0);
    dg->addWidget(m_offThreshold, 7, 1);
    for (QWidget* w : {static_cast<QWidget*>(m_onSpin), static_cast<QWidget*>(m_onRange),
                       static_cast<QWidget*>(m_offLabel), static_cast<QWidget*>(m_offThreshold)})
        w->hide();  // the on threshold is shown only; the off threshold never
    dg->setColumnStretch(3, 1);

    auto* soft = new QHBoxLayout();
    soft->addWidget(label(QStringLiteral("Soft start"), QStringLiteral("softStartLabel")));
    m_softStart = new QCheckBox(QStringLiteral("Enable"), this);
    m_softStart->setObjectName(QStringLiteral("softStartCheckBox"));
    red << m_softStart;
    soft->addWidget(m_softStart);
    soft->addStretch(1);

    // --- batch program ---
    auto* batchBox = new QGroupBox(QStringLiteral("Batch program"), this);
    batchBox->setObjectName(QStringLiteral("batchGroupBox"));
    auto* bg = new QGridLayout(batchBox);
    m_counter = new QLineEdit(this);
    m_counter->setObjectName(QStringLiteral("counterLineEdit"));
    m_counter->setReadOnly(true);
    auto* lotStatus = new FittingLineEdit(this);
    m_lotStatus = lotStatus;
    m_lotStatus->setObjectName(QStringLiteral("lotStatusLineEdit"));
    m_lotStatus->setReadOnly(true);
    m_startLot = new QPushButton(QStringLiteral("Start lot programming"), this);
    m_startLot->setObjectName(QStringLiteral("startLotPushButton"));
    m_stopLot = new QPushButton(QStringLiteral("Stop lot programming"), this);
    m_stopLot->setObjectName(QStringLiteral("stopLotPushButton"));
    bg->addWidget(label(QStringLiteral("Program counter"), QStringLiteral("counterLabel")), 0, 0);
    bg->addWidget(m_counter, 0, 1);
    bg->addWidget(m_lotStatus, 1, 0, 1, 2);
    bg->addWidget(m_startLot, 2, 0);
    bg->addWidget(m_stopLot, 2, 1);
    const QFont lotFont = PageFont(true, kLotFontPixels);
    m_counter->setFont(lotFont);
    m_lotStatus->setFont(lotFont);
    m_lotStatus->setMinimumWidth(260);
    m_lotStatus->setFixedHeight(m_lotStatus->sizeHint().height());  // steady while its font steps down
    lotStatus->setLargestPixelSize(kLotFontPixels);
    SetTextColour(m_counter, colours::green());

    // --- chart ---
    m_chart = new CurveChart3w(this);
    m_chart->setObjectName(QStringLiteral("dimmingChartView"));
    m_chart->setTitle(QStringLiteral("Dimming Curve"), {0, 0, 0});
    m_chart->setAxes({QStringLiteral("Dimmer Input Voltage (V)"), 0, 10.0, 1},
                     {QStringLiteral("Output Percentage (%)"), 0, 105.0}, {61, 175, 218});
    m_chart->bottomAxis()->setTitleBrush(QColor(Qt::red));

    auto* left = new QVBoxLayout();
    left->addWidget(currentBox);
    left->addWidget(dimmerBox);
    left->addLayout(soft);
    left->addStretch(1);
    auto* middle = new QVBoxLayout();
    middle->addWidget(batchBox);
    middle->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(middle);
    layout->addWidget(m_chart, 1);
    // The colours are set only after every widget is made, so the red list is complete.
    for (QWidget* w : std::as_const(red))
        SetTextColour(w, colours::red());

    // --- timers and handlers ---
    m_currentTimer = new QTimer(this);
    m_currentTimer->setObjectName(QStringLiteral("currentTimer"));
    m_currentTimer->setSingleShot(true);
    m_currentTimer->setInterval(kCurrentCommitMs);
    connect(m_currentTimer, &QTimer::timeout, this, &KvProg3w_MainPage::onCurrentTimer);
    connect(m_current, &QLineEdit::textEdited, this, &KvProg3w_MainPage::onCurrentEdited);
    connect(m_currentScroll, &QScrollBar::valueChanged, this, &KvProg3w_MainPage::onCurrentScrolled);
    // Each threshold entry gets its own timer in its EntryIndex slot, so waiting on one field
    // never delays or applies another.
    const std::pair<ProfileField, const char*> entries[] = {{ProfileField::MaxThreshold, "maxThresholdTimer"},
                                                            {ProfileField::MinThreshold, "minThresholdTimer"},
                                                            {ProfileField::MinOutput, "minOutputTimer"}};
    for (const auto& [field, name] : entries) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setSingleShot(true);
        t->setInterval(kProfileCommitMs);
        m_entryTimers[EntryIndex(field)] = t;
        // The field is captured by value for both handlers.
        connect(t, &QTimer::timeout, this, [this, f = field] { applyEntry(f); });
        connect(entryEdit(field), &QLineEdit::textEdited, this, [this, f = field] { onEntryEdited(f); });
    }
    connect(m_maxSpin, &SpinButton::stepped, this, [this](bool down) { onSpin(ProfileField::MaxThreshold, down); });
    connect(m_minSpin, &SpinButton::stepped, this, [this](bool down) { onSpin(ProfileField::MinThreshold, down); });
    connect(m_minOutputSpin, &SpinButton::stepped, this, [this](bool down) { onSpin(ProfileField::MinOutput, down); });
    connect(m_profile, &QComboBox::activated, this, &KvProg3w_MainPage::onProfileActivated);
    // showProfileValues(true) keeps any threshold text whose timer is still running, so the click
    // does not wipe typing in progress.
    connect(m_dimToOff, &QCheckBox::clicked, this, [this](bool on) {
        SetMainDimToOff(record(), m_presets, on);
        showProfileValues(true);
        drawCurve();
    });
    connect(m_softStart, &QCheckBox::clicked, this, [this](bool on) {
        SetFunctionEnabled(record(), ExFunction::SoftStart, on);
        m_softStart->setText(EnableText(on));
    });
    connect(m_startLot, &QPushButton::clicked, this, &KvProg3w_MainPage::onStartLot);
    connect(m_stopLot, &QPushButton::clicked, this, &KvProg3w_MainPage::onStopLot);
}

QLineEdit* KvProg3w_MainPage::entryEdit(ProfileField field) const
{
    // Any field other than the two thresholds maps to the minimum-output edit.
    return field == ProfileField::MaxThreshold   ? m_maxThreshold
           : field == ProfileField::MinThreshold ? m_minThreshold
                                                 : m_minOutput;
}

QTimer* KvProg3w_MainPage::entryTimer(ProfileField field) const { return m_entryTimers[EntryIndex(field)]; }

// ---------------------------------------------------------------- showing the record

void KvProg3w_MainPage::LoadFromRecord()
{
    // Pending timers are stopped first, so text typed against the old record is never applied to
    // the new one.
    m_currentTimer->stop();
    for (QTimer* t : m_entryTimers)
        t->stop();
    m_currentMin->setText(FormatMilliamps(model().MinOutputCurrent));
    m_currentMax->setText(FormatMilliamps(model().MaxOutputCurrent));
    {
        // Signals are blocked so a value clamped by the new range does not reach onCurrentScrolled
        // and rewrite the record. If the maximum is below the minimum, for example min 700 and max
        // 500, the range collapses to 700..700.
        const QSignalBlocker block(m_currentScroll);
        m_currentScroll->setRange(model().MinOutputCurrent,
                                  std::max(model().MinOutputCurrent, model().MaxOutputCurrent));
    }
    showCurrent();
    // The presets are loaded before showProfileValues, which reads them.
    LoadMainPresets(m_presets, record(), model());
    showProfileValues(false);
    drawCurve();
}

void KvProg3w_MainPage::showCurrent()
{
    m_current->setText(FormatMilliamps(record().OutputCurrent[0]));
    // Signals are blocked so moving the scrollbar to the stored value does not write that value
    // back through onCurrentScrolled.
    const QSignalBlocker block(m_currentScroll);
    m_currentScroll->setValue(record().OutputCurrent[0]);
}

void KvProg3w_MainPage::showProfileValues(bool keepTyped)
{
    const MainProfileView v = ComputeMainProfileView(m_presets, record(), model());
    {
        const QSignalBlocker block(m_profile);
        m_profile->setCurrentIndex(v.listRow);
    }
    for (const ProfileField f : {ProfileField::MaxThreshold, ProfileField::MinThreshold, ProfileField::MinOutput}) {
        // With keepTyped, an edit whose timer is still running keeps its text until the timer
        // applies it.
        if (keepTyped && entryTimer(f)->isActive())
            continue;
        entryEdit(f)->setText(f == ProfileField::MaxThreshold   ? v.maxText
                              : f == ProfileField::MinThreshold ? v.minText
                                                                : v.minOutputText);
    }
    // The threshold edits accept typing only for the user-defined profile, and the spins and range
    // labels show only then too.
    for (QLineEdit* e : {m_maxThreshold, m_minThreshold, m_minOutput})
        e->setReadOnly(!v.userDefined);
    m_maxRange->setText(v.maxRange);
    m_minRange->setText(v.minRange);
    m_minOutputRange->setText(v.minOutputRange);
    for (QWidget* w : {static_cast<QWidget*>(m_maxSpin), static_cast<QWidget*>(m_minSpin),
                       static_cast<QWidget*>(m_minOutputSpin), static_cast<QWidget*>(m_maxRange),
                       static_cast<QWidget*>(m_minRange), static_cast<QWidget*>(m_minOutputRange)})
        w->setVisible(v.userDefined);
    m_dimToOffText->setText(EnableText(v.dimToOff));
    m_dimToOffText->setVisible(!v.userDefined);
    m_dimToOff->setChecked(v.dimToOff);
    m_dimToOff->setText(EnableText(v.dimToOff));
    m_dimToOff->setVisible(v.userDefined);
    m_onLabel->setVisible(v.showOnThreshold);
    m_onThreshold->setVisible(v.showOnThreshold);
    m_onThreshold->setText(v.onText);
    m_softStart->setChecked(v.softStart);
    m_softStart->setText(EnableText(v.softStart));
}

void KvProg3w_MainPage::showField(ProfileField field)
{
    // Only the field taken: another field's typed text still waiting for its own timer stays as typed.
    const MainProfileView v = ComputeMainProfileView(m_presets, record(), model());
    entryEdit(field)->setText(field == ProfileField::MaxThreshold   ? v.maxText
                              : field == ProfileField::MinThreshold ? v.minText
                                                                    : v.minOutputText);
}

void KvProg3w_MainPage::drawCurve()
{
    // The curve is computed from the record alone. The Up series uses a default-constructed Series
    // style and Down is drawn in red.
    const DimmingCurve3w curve = DrawDimmingCurve3w(record());
    m_chart->setTitle(curve.title, {0, 0, 0});
    m_chart->setSeries(QStringLiteral("Up"), curve.up, chart3w::Series(), 2);
    m_chart->setSeries(QStringLiteral("Down"), curve.down, {255, 0, 0}, 2);
}

void KvProg3w_MainPage::UpdateEnables()
{
    const bool on = idle();
    // Every editing control depends only on the idle mode.
    for (QWidget* w :
         {static_cast<QWidget*>(m_currentScroll), static_cast<QWidget*>(m_current), static_cast<QWidget*>(m_profile),
          static_cast<QWidget*>(m_maxThreshold), static_cast<QWidget*>(m_minThreshold),
          static_cast<QWidget*>(m_minOutput), static_cast<QWidget*>(m_dimToOffText), static_cast<QWidget*>(m_dimToOff),
          static_cast<QWidget*>(m_onThreshold), static_cast<QWidget*>(m_offThreshold), static_cast<QWidget*>(m_maxSpin),
          static_cast<QWidget*>(m_minSpin), static_cast<QWidget*>(m_minOutputSpin), static_cast<QWidget*>(m_onSpin),
          static_cast<QWidget*>(m_softStart)})
        w->setEnabled(on);
    // An empty record (no configuration loaded yet) is never written to drivers.
    m_startLot->setEnabled(on && m_page.programmerAttached() && m_page.configLoaded() && lot().canStart());
    // Stop is offered throughout the lot programming mode, including the wait for the history's
    // answer.
    m_stopLot->setEnabled(*m_ctx.lotMode == LotMode::LotProgramming);
}

// Any current or threshold text still waiting for its timer is applied at once, so the record
// holds everything typed. A field with no running timer is left alone.
void KvProg3w_MainPage::commitPendingEdits()
{
    if (m_currentTimer->isActive()) {
        m_currentTimer->stop();
        onCurrentTimer();
    }
    for (ProfileField f : {ProfileField::MaxThreshold, ProfileField::MinThreshold, ProfileField::MinOutput})
        if (entryTimer(f)->isActive()) {
            entryTimer(f)->stop();
            applyEntry(f);
        }
}

// ---------------------------------------------------------------- edits

void KvProg3w_MainPage::onCurrentEdited() { m_currentTimer->start(); }

void KvProg3w_MainPage::onCurrentTimer()
{
    // CommitMainCurrent decides what the text becomes in the record; showCurrent then shows the
    // stored value and moves the scrollbar to it.
    CommitMainCurrent(record(), m_current->text(), model());
    showCurrent();
}

void KvProg3w_MainPage::onCurrentScrolled(int value)
{
    // The scrollbar already sits at value, so only the text is refreshed.
    SetMainCurrent(record(), value);
    m_current->setText(FormatMilliamps(record().OutputCurrent[0]));
}

void KvProg3w_MainPage::onProfileActivated(int row)
{
    // A row that SelectMainProfile refuses leaves the view and the curve as they were.
    if (!SelectMainProfile(record(), row))
        return;
    showProfileValues(false);
    drawCurve();
}

void KvProg3w_MainPage::onEntryEdited(ProfileField field)
{
    // Ignore leaves any running timer as it is. Complete applies the text at once and stops the
    // timer. Pending restarts the timer, so the text is applied kProfileCommitMs after the last
    // key.
    switch (ClassifyMainEntry(field, entryEdit(field)->text())) {
    case MainEntry::Ignore:
        return;
    case MainEntry::Complete:
        entryTimer(field)->stop();
        applyEntry(field);
        return;
    case MainEntry::Pending:
        entryTimer(field)->start();
        return;
    }
}

void KvProg3w_MainPage::applyEntry(ProfileField field)
{
    // A copy of the record taken before the change decides whether the curve is redrawn. The edit
    // is redisplayed even when nothing changed, so rejected text is replaced by the stored value.
    const DriverParamBlock before = record();
    ApplyMainEntry(record(), field, entryEdit(field)->text(), model());
    if (!(before == record()))
        drawCurve();
    showField(field);  // the edit shows the stored value in its format
}

void KvProg3w_MainPage::onSpin(ProfileField field, bool down)
{
    if (m_maxSpin->isHidden())
        return;  // the spins act only for the user-defined profile
    // StepMainField reports whether it changed the record, and only then are the field and the
    // curve updated.
    if (StepMainField(record(), field, down, model())) {
        showField(field);
        drawCurve();
    }
}

// ---------------------------------------------------------------- lot programming

void KvProg3w_MainPage::showLotStatus(const LotStatusStyle& s)
{
    m_lotStatus->setText(s.text);
    m_lotStatus->setCursorPosition(0);
    SetTextColour(m_lotStatus, colours::forLot(s.colour));
}

void KvProg3w_MainPage::onStartLot()
{
    // A start is refused when the lot cannot start, when no configuration is loaded, or while a
    // start already waits for the history.
    if (!lot().canStart() || !m_page.configLoaded() || m_start->waiting())
        return;
    // The page's pending edits are applied first, so the lot is built from the record as
    // committed.
    m_page.commitPendingEdits();
    AppContext& ctx = m_page.context();
    // A current outside the model's range (from a file or the programmer) could destroy the LEDs.
    if (const QString problem = CurrentRangeProblem(record(), model()); !problem.isEmpty()) {
        // The session hold lasts while the message is shown, and the lot is not started.
        const DriverSession::Hold hold(m_page.session());
        if (ctx.prompts)
            ctx.prompts->message(problem, QString(), MsgIcon::Error);
        return;
    }
    // The model and configuration are copied at Start, so the lot writes this snapshot even if the
    // record changes while the history answers.
    const DriverModel lotModel = model();
    const DriverParamBlock config = record();
    // While the lot history answers, the page waits as during a lot.
    m_start->begin(
        ProgrammingHistoryLot(ProgrammerFamily::ThreeWire, lotModel, config),
        [this, lotModel, config] {
            // The programmer may have gone while the history answered.
            if (!m_page.programmerAttached() || !m_runner->startProgramming(lotModel, config))
                return false;
            m_page.setLotMode(LotMode::LotProgramming);
            return true;
        },
        [this](bool waiting) { m_page.setLotMode(waiting ? LotMode::LotProgramming : LotMode::Idle); });
}

bool KvProg3w_MainPage::lotStarting() const { return m_start->waiting(); }

void KvProg3w_MainPage::onStopLot()
{
    // Stop while the history is still answering cancels the start instead of reaching the runner.
    if (m_start->waiting()) {
        m_start->drop();  // the history's answer starts nothing
        m_page.setLotMode(LotMode::Idle);
        return;
    }
    m_runner->stop();  // the status shown stays as it is; ended() follows
}
