/*
 * The 4-wire programming page edits one parameter block (m_editBlock) for a model (m_model) and
 * writes it to drivers as a lot, to a file, or to the database. The constructor creates a
 * DriverSession, connects its reports, and builds the UI, which also creates the LotRunner, the
 * HistoryLotStart and the firmware panel. It then loads the catalogue, seeds the block, hands it
 * to the profile editor, and starts the session last. Driver reports flow through onDriverSeen
 * into showBlock. showBlock fills the details panel and, on a first connect while idle, copies the
 * driver's settings into the edited block. applyEnables recomputes every control's enabled state
 * from whether a lot is running or starting.
 */
#include "gui/prog4w/KvProg_4Wire.h"

#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/data/ConfigFile.h"
#include "core/data/LotRecord.h"
#include "core/history/HistoryLotLink.h"
#include "core/history/HistoryRecords.h"
#include "core/prog4w/DimmingProfile.h"
#include "core/session/DriverDetails.h"
#include "core/session/DriverSession.h"
#include "core/session/LotRunner.h"
#include "gui/app/AppContext.h"
#include "gui/app/HistoryLotStart.h"
#include "gui/controls/Colours.h"
#include "gui/controls/DimmingCurveView.h"
#include "gui/controls/DriverDetailsPanel.h"
#include "gui/controls/FittingLineEdit.h"
#include "gui/controls/FormRows.h"
#include "gui/controls/ProfileEditor.h"
#include "gui/controls/StatusLamp.h"
#include "gui/prog4w/FirmwareLotPanel.h"
#include "gui/prog4w/KvProg_ImportDatabase.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

namespace {

// Size of the pictures in the programmer and driver status lamps.
const QSize kPictureSize(44, 44);
constexpr int kLotFontPixels = 20;  // counter and lot status

QPushButton* Button(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QLineEdit* ReadOnlyEdit(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}

}  // namespace

KvProg_4Wire::KvProg_4Wire(AppContext& context, QWidget* parent) : QWidget(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("KvProg_4Wire"));
    // The session is parented to the page, so Qt deletes it with the page.
    m_session = new DriverSession(m_ctx.link, ProgrammerFamily::FourWire, this);
    // The session keeps a pointer to m_catalogue, which is filled later in this constructor, so
    // the session sees the models once they are loaded.
    m_session->setCatalogue(&m_catalogue);
    // The page shows what the session reports before the runner (made in buildUi) carries out the lot.
    connect(m_session, &DriverSession::attachedChanged, this, &KvProg_4Wire::onAttachedChanged);
    connect(m_session, &DriverSession::ticked, this, &KvProg_4Wire::onTick);
    connect(m_session, &DriverSession::driverSeen, this, &KvProg_4Wire::onDriverSeen);
    connect(m_session, &DriverSession::driverGone, this, &KvProg_4Wire::onDriverGone);
    connect(m_session, &DriverSession::unknownPowerId, this, &KvProg_4Wire::onUnknownPowerId);
    buildUi();
    applyFonts();

    // Before the first report, the programmer is shown as the session knows it and the driver as
    // disconnected.
    showProgrammerState(m_session->programmerAttached());
    showDriverState(false);

    // The catalogue is loaded only when prompts exist. If loading fails, the combo stays empty and
    // m_model keeps its default value.
    if (m_ctx.prompts && LoadCatalogue(CatalogueFamily::FourWire, &m_catalogue, *m_ctx.prompts)) {
        for (const DriverModel& m : m_catalogue)
            m_modelSelect->addItem(m.ModelName);
        if (!m_catalogue.empty()) {
            m_model = m_catalogue.front();
            m_modelSelect->setCurrentIndex(0);
        }
    }

    // Default block: both output-current entries start at the model's minimum, and the profile
    // selection starts at 0.
    m_editBlock.PowerID = m_model.PowerID;
    m_editBlock.OutputCurrent = {m_model.MinOutputCurrent, m_model.MinOutputCurrent};
    m_editBlock.CurveSel = 0;
    m_editBlock.MaxDimmerThreshold = 870;
    m_editBlock.MinDimmerThreshold = 120;
    // A negative MinOutputLow is clamped to 0 before the unsigned cast, so a value of -3 becomes 0
    // rather than wrapping. Dim-to-off is set on.
    m_editBlock.DimField =
        WithDimToOff(WithMinOutputPercent(0, static_cast<unsigned>(std::max(0, MinOutputLow(m_model)))), true);
    m_editBlock.DriverOnThreshold = 80;
    m_editBlock.DriverOffThreshold = 70;

    // The editor edits m_editBlock and m_model in place. Lot start, export and database add read
    // these members directly.
    m_editor->setTarget(&m_editBlock, &m_model, &m_catalogue);
    m_editor->showCurrentRange();
    m_editor->refreshProfileDisplay();
    m_counter->setText(QStringLiteral("0"));
    applyEnables();

    // What the runner did on a session's report changes the enables.
    connect(m_session, &DriverSession::attachedChanged, this, &KvProg_4Wire::applyEnables);
    connect(m_session, &DriverSession::driverGone, this, &KvProg_4Wire::applyEnables);
    connect(m_session, &DriverSession::driverSeen, this, &KvProg_4Wire::applyEnables);
    connect(m_session, &DriverSession::settingsWritten, this, &KvProg_4Wire::applyEnables);
    connect(m_session, &DriverSession::transferDone, this, &KvProg_4Wire::applyEnables);
    // Started only after every connection and control exists, so no report reaches a half-built
    // page.
    m_session->start();
}

KvProg_4Wire::~KvProg_4Wire() = default;

bool KvProg_4Wire::driverConnected() const { return m_session->driverConnected(); }
bool KvProg_4Wire::programmerAttached() const { return m_session->programmerAttached(); }
bool KvProg_4Wire::ispRunning() const { return m_session->transferRunning(); }
// A running programming lot, a running firmware lot, or a start still waiting on the lot history
// all count as busy.
bool KvProg_4Wire::isLotRunActive() const { return lot().running() || firmwareLot().running() || lotStarting(); }
bool KvProg_4Wire::lotStarting() const { return m_start->waiting(); }
// False when the runner has no history link; otherwise true while verdicts are still waiting to be
// recorded.
bool KvProg_4Wire::lotHistoryPending() const { return m_runner->history() && m_runner->history()->pending() > 0; }
const LotRun& KvProg_4Wire::lot() const { return m_runner->programmingLot(); }
const FirmwareLot& KvProg_4Wire::firmwareLot() const { return m_runner->firmwareLot(); }
uint16_t KvProg_4Wire::firmwarePowerId() const { return m_firmware->imagePowerId(); }
uint16_t KvProg_4Wire::firmwareVersion() const { return m_firmware->imageVersion(); }
DimmingCurveView* KvProg_4Wire::curveView() const { return m_editor->curveView(); }

// ---------------------------------------------------------------- layout

void KvProg_4Wire::buildUi()
{
    auto* statusBox = new QGroupBox(QStringLiteral("Device Status"), this);
    statusBox->setObjectName(QStringLiteral("statusGroupBox"));
    auto* statusColumn = new QVBoxLayout(statusBox);
    m_programmerLamp =
        new StatusLamp(QStringLiteral("programmer"), QStringLiteral("StatusLineEdit"), kPictureSize, this);
    m_driverLamp = new StatusLamp(QStringLiteral("driver"), QStringLiteral("StatusLineEdit"), kPictureSize, this);
    statusColumn->addWidget(m_programmerLamp);
    statusColumn->addWidget(m_driverLamp);

    m_details =
        new DriverDetailsPanel(QStringLiteral("Driver Information"), DriverDetailsPanel::DesignCaptions(), this);
    m_details->setObjectName(QStringLiteral("infoGroupBox"));

    // --- settings: the model, then the current and profile editor ---
    auto* setBox = new QGroupBox(QStringLiteral("Driver Setting"), this);
    setBox->setObjectName(QStringLiteral("settingGroupBox"));
    auto* set = new QGridLayout(setBox);
    FormRows rows(this, set);
    m_modelSelect = new QComboBox(this);
    m_modelSelect->setObjectName(QStringLiteral("modelSelectComboBox"));
    // The combo is sized for 16 characters rather than for the longest model name.
    m_modelSelect->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_modelSelect->setMinimumContentsLength(16);
    set->addWidget(rows.caption(QStringLiteral("Model Select"), QStringLiteral("modelSelect")), 0, 0);
    set->addWidget(m_modelSelect, 0, 1, 1, 3);
    m_editor = new ProfileEditor(this, m_ctx.prompts);
    // The editor lays its rows into the same grid from row 1 and returns the row after its last.
    // That row takes the stretch, so the rows stay packed at the top.
    const int end = m_editor->layOut(set, 1);
    set->setColumnStretch(1, 1);
    set->setRowStretch(end, 1);
    // Value widgets of the page itself, which applyFonts sets to the italic value font and red
    // text.
    m_values = {m_modelSelect};

    // --- lot programming ---
    auto* lotBox = new QGroupBox(QStringLiteral("Lot Programming"), this);
    lotBox->setObjectName(QStringLiteral("lotGroupBox"));
    auto* lot = new QGridLayout(lotBox);
    m_startLot = Button(QStringLiteral("Start Lot Programming"), QStringLiteral("startLotPushButton"), this);
    m_stopLot = Button(QStringLiteral("Stop Lot Programming"), QStringLiteral("stopLotPushButton"), this);
    m_counter = ReadOnlyEdit(QStringLiteral("counterLineEdit"), this);
    m_counter->setAlignment(Qt::AlignCenter);
    m_counter->setMaximumWidth(90);
    m_lotStatus = new FittingLineEdit(this);
    m_lotStatus->setObjectName(QStringLiteral("lotStatusLineEdit"));
    m_import = Button(QStringLiteral("Import Config File"), QStringLiteral("importConfigPushButton"), this);
    m_export = Button(QStringLiteral("Export Config File"), QStringLiteral("exportConfigPushButton"), this);
    m_addToDatabase = Button(QStringLiteral("Add config to database"), QStringLiteral("addToDatabasePushButton"), this);
    // The lot status has a row of its own: its texts are the longest on the page.
    lot->addWidget(m_startLot, 0, 0);
    lot->addWidget(m_stopLot, 0, 1);
    lot->addWidget(m_counter, 0, 2);
    lot->addWidget(m_lotStatus, 1, 0, 1, 3);
    lot->addWidget(m_import, 2, 0);
    lot->addWidget(m_export, 2, 1);
    lot->addWidget(m_addToDatabase, 3, 0, 1, 2);

    // --- the lots: carried out by the runner, shown here ---
    m_runner = new LotRunner(*m_session, m_catalogue,
                             LotSinks{m_ctx.eventLog, m_ctx.sounds, m_ctx.prompts, m_ctx.clock}, this);
    // A new status or counter from the runner is shown and the enables are recomputed, since a lot
    // may just have started or ended.
    connect(m_runner, &LotRunner::statusChanged, this, [this](const LotStatusStyle& style) {
        showLotStatus(style);
        applyEnables();
    });
    connect(m_runner, &LotRunner::counterChanged, this, [this](int counter) {
        m_counter->setText(QString::number(counter));
        applyEnables();
    });

    // lotStarting reads this object's waiting state, so a pending start counts as busy.
    m_start = std::make_unique<HistoryLotStart>(*m_runner, *m_session, m_ctx, this);

    // --- firmware update ---
    m_firmware = new FirmwareLotPanel(m_ctx, *m_session, m_catalogue, *m_runner, *m_start, this);
    connect(m_firmware, &FirmwareLotPanel::stateChanged, this, &KvProg_4Wire::applyEnables);

    QList<QLabel*> captions = rows.captions();
    m_firmware->addCaptionsTo(captions);
    // Same size rule as applyFonts: a combo height of 30 gives (30-6)*3/4 = 18 px, and a height of
    // 20 gives max(16,14)*3/4 = 12 px.
    const QFont captionFont = PageFont(false, std::max(16, m_modelSelect->sizeHint().height() - 6) * 3 / 4);
    for (QLabel* l : std::as_const(captions))
        l->setFont(captionFont);

    auto* left = new QVBoxLayout;
    left->addWidget(statusBox);
    left->addWidget(m_details, 1);
    auto* middle = new QVBoxLayout;
    middle->addWidget(setBox, 1);
    middle->addWidget(lotBox);
    auto* right = new QVBoxLayout;
    right->addWidget(m_editor->curveView(), 1);
    right->addWidget(m_firmware);
    // Three columns with stretch 0, 4 and 5: status and details keep their natural width, and the
    // curve column gets the most space.
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 0);
    top->addLayout(middle, 4);
    top->addLayout(right, 5);

    // activated fires only on a user's choice, so setCurrentIndex calls in showBlock and the
    // imports do not re-enter onModelActivated.
    connect(m_modelSelect, &QComboBox::activated, this, &KvProg_4Wire::onModelActivated);
    connect(m_startLot, &QPushButton::clicked, this, &KvProg_4Wire::onStartLot);
    connect(m_stopLot, &QPushButton::clicked, this, &KvProg_4Wire::onStopLot);
    connect(m_import, &QPushButton::clicked, this, &KvProg_4Wire::onImport);
    connect(m_export, &QPushButton::clicked, this, &KvProg_4Wire::onExport);
    connect(m_addToDatabase, &QPushButton::clicked, this, &KvProg_4Wire::onAddToDatabase);
}

void KvProg_4Wire::applyFonts()
{
    // Captions upright, values italic, both three quarters of a caption's height;
    // the counter and the lot status larger.
    const int px = std::max(16, m_modelSelect->sizeHint().height() - 6) * 3 / 4;
    const QFont captionFont = PageFont(false, px);
    const QFont valueFont = PageFont(true, px);
    m_details->rows().applyFonts(captionFont, valueFont);
    m_editor->rows().applyFonts(captionFont, valueFont);
    for (QWidget* w : std::as_const(m_values))
        w->setFont(valueFont);
    const QFont lotFont = PageFont(true, kLotFontPixels);
    m_counter->setFont(lotFont);
    m_lotStatus->setFont(lotFont);
    m_lotStatus->setFixedHeight(m_lotStatus->sizeHint().height());  // steady while its font steps down
    m_lotStatus->setLargestPixelSize(kLotFontPixels);
    // The information column and the profile list are as wide as the longest profile name needs.
    int widest = 0;
    const QFontMetrics valueMetrics(valueFont);
    // Widest profile name in the value font, plus 16 px of margin for the function field.
    for (const QString& name : ProfileNames())
        widest = std::max(widest, valueMetrics.horizontalAdvance(name));
    m_details->field(DriverDetailsPanel::Function)->setMinimumWidth(widest + 16);
    QComboBox* profile = m_editor->profileList();
    QStyleOptionComboBox comboOption;
    comboOption.initFrom(profile);
    // The style's combo size for text of that width includes the frame and the arrow, so the
    // longest name fits unclipped.
    const QSize comboSize = profile->style()->sizeFromContents(QStyle::CT_ComboBox, &comboOption,
                                                               QSize(widest, valueMetrics.height()), profile);
    profile->setMinimumWidth(comboSize.width() + 8);
    m_programmerLamp->textEdit()->setFont(valueFont);
    m_driverLamp->textEdit()->setFont(valueFont);
    // Every value widget of the details panel, the editor and the page gets red text.
    for (const QList<QWidget*>& list :
         {m_details->rows().values(), m_editor->rows().values(), std::as_const(m_values)}) {
        for (QWidget* w : list)
            SetTextColour(w, colours::red());
    }
}

// ---------------------------------------------------------------- state display

void KvProg_4Wire::applyEnables()
{
    // Busy includes a start that is still waiting for the lot history, so nothing can be edited
    // while the lot's record is being made.
    const bool busy = isLotRunActive();
    const bool transfer = m_session->transferRunning();
    m_editor->setEditable(!busy);
    for (QWidget* w : {static_cast<QWidget*>(m_modelSelect), static_cast<QWidget*>(m_import),
                       static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_addToDatabase)})
        w->setEnabled(!busy);
    // The firmware panel is told both whether anything is busy and whether the programming lot in
    // particular runs.
    m_firmware->applyEnables(busy, lot().running());
    // A settings write of a stopped run still on its way keeps Start off until it has ended.
    m_startLot->setEnabled(!busy && !transfer && lot().canStart());
    // Stop is enabled only for a running programming lot, not for a pending start or a firmware
    // lot.
    m_stopLot->setEnabled(lot().running());
}

void KvProg_4Wire::showLotStatus(const LotStatusStyle& style)
{
    // The colour is kept with the text.
    m_lotColour = style.colour;
    m_lotStatus->setText(style.text);
    SetTextColour(m_lotStatus, colours::forLot(style.colour));
}

void KvProg_4Wire::showProgrammerState(bool attached)
{
    m_programmerLamp->show(attached ? StatusPicture::ProgrammerAttached : StatusPicture::ProgrammerDetached,
                           attached ? QStringLiteral("KvProg4W Attached") : QStringLiteral("KvProg4W Detached"),
                           attached ? colours::green() : colours::red());
}

void KvProg_4Wire::showDriverState(bool connected)
{
    m_driverLamp->show(connected ? StatusPicture::DriverConnected : StatusPicture::DriverDisconnected,
                       connected ? QStringLiteral("Driver Connect") : QStringLiteral("Driver Disconnect"),
                       connected ? colours::green() : colours::red());
}

// ---------------------------------------------------------------- session events

void KvProg_4Wire::onAttachedChanged(bool attached)
{
    showProgrammerState(attached);
    // Losing the programmer clears the driver display, but logs no driver disconnect.
    if (!attached) {
        // The driver went with the programmer: its details go as on a driver's removal.
        m_details->showNoDriver();
        showDriverState(false);
    }
}

void KvProg_4Wire::onTick()
{
    // The runner polls for a lot that runs.
    if (m_session->programmerAttached() && !isLotRunActive())
        m_session->poll();
}

void KvProg_4Wire::onDriverGone(bool wasConnected)
{
    // Only a driver that was shown is cleared and logged, so repeated gone reports log one
    // disconnect.
    if (wasConnected) {
        m_details->showNoDriver();
        showDriverState(false);
        m_ctx.eventLog->logEvent(QStringLiteral("Driver Disconnect"));
        applyEnables();
    }
}

void KvProg_4Wire::onUnknownPowerId(uint16_t powerId, bool wasConnected)
{
    // Logged on every such report, whether or not a driver was shown.
    m_ctx.eventLog->logEvent(QStringLiteral("PowerID:%1 is not valid, please check the driver.").arg(powerId));
    if (wasConnected) {  // whatever was shown is not the driver plugged in now: the one shown has gone
        m_details->showNoDriver();
        showDriverState(false);
        m_ctx.eventLog->logEvent(QStringLiteral("Driver Disconnect"));
        applyEnables();
    }
}

void KvProg_4Wire::onDriverSeen(const DriverParamBlock& block, const DriverModel& driverModel, bool newlyConnected)
{
    // Stored before showBlock, which reads m_readBlock rather than its argument.
    m_readBlock = block;
    if (newlyConnected) {
        showDriverState(true);
        // firstConnect true makes showBlock skip its unchanged-bytes check, so a new driver is
        // always drawn.
        showBlock(driverModel, true);
        m_ctx.eventLog->logEvent(driverModel.ModelName + QStringLiteral("(UID:0x") + FormatUid(block.UID)
                                 + QStringLiteral(")") + QStringLiteral(" Driver Connect"));
        applyEnables();
    } else {
        showBlock(driverModel, false);
    }
}

void KvProg_4Wire::showBlock(const DriverModel& driverModel, bool firstConnect)
{
    // The block is serialised at the 4-wire size so it can be compared with the previous poll.
    const QByteArray bytes = m_readBlock.toByteArray(DriverParamBlock::kSize4w);
    // A poll with the same bytes as the last one skips both the redraw and applyEnables.
    if (!firstConnect && m_lastPollBlock && *m_lastPollBlock == bytes)
        return;
    // A driver plugged in while nothing runs brings its model and settings with it.
    const bool takeOver = firstConnect && !isLotRunActive();
    m_details->show(DriverDetailsTexts4w(m_readBlock, driverModel, takeOver));
    if (takeOver) {
        int index = 0;
        FindModel(m_catalogue, m_readBlock.PowerID, &index);
        m_modelSelect->setCurrentIndex(index);
        m_model = driverModel;
        m_editBlock.PowerID = m_readBlock.PowerID;
        // A read value above profile::kNoProfile is stored as kNoProfile.
        m_editBlock.CurveSel = std::min<uint16_t>(m_readBlock.CurveSel, profile::kNoProfile);
        m_editBlock.MaxDimmerThreshold = m_readBlock.MaxDimmerThreshold;
        m_editBlock.MinDimmerThreshold = m_readBlock.MinDimmerThreshold;
        m_editBlock.DimField = m_readBlock.DimField;
        m_editBlock.DriverOnThreshold = m_readBlock.DriverOnThreshold;
        m_editBlock.DriverOffThreshold = m_readBlock.DriverOffThreshold;
        // Both output-current entries take the driver's first value.
        m_editBlock.OutputCurrent = {m_readBlock.OutputCurrent[0], m_readBlock.OutputCurrent[0]};
        m_editor->showTakenOverCurrent();
        // A minimum-output warning is logged with the "Err:" prefix, but the settings are still
        // taken over.
        const QString warning = MinOutputWarning(m_readBlock, m_model);
        if (!warning.isEmpty())
            m_ctx.eventLog->logEvent(QStringLiteral("Err:") + warning);
        m_editor->refreshProfileDisplay();
    }
    // Kept so the next poll can be compared with this block.
    m_lastPollBlock = bytes;
    applyEnables();
}

// ---------------------------------------------------------------- lot programming

bool KvProg_4Wire::refuseConfig(bool current)
{
    // An operating current outside the model's range (taken over from a driver,
    // or from a file) could destroy the LEDs; a profile that is none of the
    // five would be written as it is. Neither goes to drivers or the database.
    QString message = current ? CurrentRangeProblem(m_editBlock, m_model) : QString();
    MsgIcon icon = MsgIcon::Error;
    if (message.isEmpty() && !HasDefinedProfile(m_editBlock)) {
        message = ChooseProfileMessage();
        icon = MsgIcon::Warning;
    }
    if (message.isEmpty())
        return false;
    // The session is held while the modal message is open and released when hold leaves scope.
    DriverSession::Hold hold(*m_session);
    m_ctx.prompts->message(message, QString(), icon);
    // True tells the caller to abandon its action.
    return true;
}

void KvProg_4Wire::onStartLot()
{
    // Nothing happens if the lot cannot start, a start is already waiting, or the configuration is
    // refused.
    if (!lot().canStart() || lotStarting() || refuseConfig(true))
        return;
    // Copied so the lambda captures this configuration by value; edits made while the history
    // answers do not change the lot.
    const DriverModel model = m_model;
    const DriverParamBlock config = m_editBlock;
    // begin gets the history record for this lot, a starter that calls startProgramming, and a
    // callback that recomputes the enables once the start is settled.
    m_start->begin(
        ProgrammingHistoryLot(ProgrammerFamily::FourWire, model, config),
        [this, model, config] { return m_runner->startProgramming(model, config); }, [this](bool) { applyEnables(); });
    // Recomputed now, so the waiting start already disables the controls.
    applyEnables();
}

void KvProg_4Wire::onStopLot()
{
    // A settings write of the stopped run may still be running, and applyEnables keeps Start off
    // until it ends.
    m_runner->stop();
    applyEnables();
}

// ---------------------------------------------------------------- model, files and database

void KvProg_4Wire::onModelActivated(int row)
{
    // An out-of-range row, such as -1 from an empty combo, is ignored.
    if (row < 0 || row >= static_cast<int>(m_catalogue.size()))
        return;
    m_model = m_catalogue[static_cast<size_t>(row)];
    // Choosing a model with the same PowerID keeps the edited block as it is; only m_model
    // changes.
    if (m_model.PowerID == m_editBlock.PowerID)
        return;
    m_editBlock.PowerID = m_model.PowerID;
    // The block is adjusted to the new model's limits.
    ApplyModelLimits(m_editBlock, m_model);
    m_editor->showCurrentRange();
    m_editor->refreshProfileDisplay();
}

bool KvProg_4Wire::takeConfigurationFile(const QByteArray& bytes)
{
    DriverModel model;
    // The import works on a copy, so a failed import leaves m_editBlock unchanged.
    DriverParamBlock block = m_editBlock;
    if (!ImportConfigBytes4w(bytes, *m_ctx.prompts, &model, &block, &m_catalogue))
        return false;
    m_model = model;
    m_editBlock = block;
    int index = 0;
    // If the imported model is not in the catalogue, the combo keeps its current row.
    if (FindModel(m_catalogue, model.PowerID, &index))
        m_modelSelect->setCurrentIndex(index);
    m_editor->showCurrentRange();
    m_editor->refreshProfileDisplay();
    return true;
}

void KvProg_4Wire::onImport()
{
    DriverModel model;
    DriverParamBlock block = m_editBlock;
    // Same steps as takeConfigurationFile, but the bytes come from a file the user chooses.
    if (!ImportConfigFile4w(*m_ctx.prompts, &model, &block, &m_catalogue))
        return;
    m_model = model;
    m_editBlock = block;
    int index = 0;
    if (FindModel(m_catalogue, model.PowerID, &index))
        m_modelSelect->setCurrentIndex(index);
    m_editor->showCurrentRange();
    m_editor->refreshProfileDisplay();
}

void KvProg_4Wire::onExport()
{
    // Export checks only the profile, not the current range.
    if (refuseConfig(false))
        return;
    WriteConfigFile4w(m_model, m_editBlock, *m_ctx.prompts, *m_ctx.clock);
}

void KvProg_4Wire::onAddToDatabase()
{
    if (refuseConfig(true))
        return;
    // The session is held for as long as the modal database dialog runs.
    DriverSession::Hold hold(*m_session);
    KvProg_ImportDatabase dialog(m_ctx, this);
    dialog.setConfig(m_model, m_editBlock);
    dialog.exec();
}
