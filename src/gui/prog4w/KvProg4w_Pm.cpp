/*
 * The four-wire production page: it shows the programmer and driver state, lists the chosen
 * model's stored configurations from the database file, and runs a production lot of the selected
 * configuration through a LotRunner on the page's DriverSession. At each session tick onTick polls
 * the driver only while no lot runs; a running lot is stepped by the runner. A lot start first
 * asks the window's lot history when there is one, and the link it returns is kept in m_history
 * for as long as the runner reports to it. Listing runs on a worker and is tagged by a generation
 * number; m_listing and m_starting feed applyEnableRules, which is called after every state
 * change.
 */
#include "gui/prog4w/KvProg4w_Pm.h"

#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/SafeFile.h"
#include "core/history/HistoryLotLink.h"
#include "core/history/HistoryRecords.h"
#include "core/prog4w/DimmingProfile.h"
#include "core/prog4w/PmFiles.h"
#include "core/session/DriverDetails.h"
#include "core/session/DriverSession.h"
#include "core/session/LotRunner.h"
#include "gui/app/AppContext.h"
#include "gui/app/WindowLotHistory.h"
#include "gui/controls/Colours.h"
#include "gui/controls/DriverDetailsPanel.h"
#include "gui/controls/FormRows.h"
#include "gui/controls/StatusLamp.h"
#include "gui/prog4w/KvProg4w_PmRenameDes.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QSize kPictureSize(40, 40);
// One width per table column, indexed by column number in buildUi and FitColumns, so the table
// must not have more than nine columns.
const int kColumnWidths[] = {250, 200, 250, 200, 200, 200, 150, 150, 200};

// Columns as wide as their contents, at most their set widths, so that more of them are seen at once;
// a cell cut at that width ends in an ellipsis and carries its whole text as tool tip.
void FitColumns(QTableWidget* table)
{
    for (int c = 0; c < table->columnCount(); ++c) {
        table->resizeColumnToContents(c);
        // A column whose contents need 320 pixels is capped at its 250; one whose contents need 90
        // becomes 90.
        table->setColumnWidth(c, std::min(table->columnWidth(c), kColumnWidths[c]));
    }
}

// The value is in units of 10 mV: 1250 gives "12.50V".
QString Volts(uint16_t tenMillivolts) { return QString::asprintf("%.2fV", tenMillivolts / 100.0); }

}  // namespace

KvProg4w_Pm::KvProg4w_Pm(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("KvProg4w_Pm"));
    // The session is a child of the page; its catalogue pointer is set here, and the session is
    // started only in the deferred block below, after the catalogue is loaded.
    m_session = new DriverSession(m_context.link, ProgrammerFamily::FourWire, this);
    m_session->setCatalogue(&m_catalogue);
    buildUi();
    connect(m_session, &DriverSession::attachedChanged, this, &KvProg4w_Pm::showProgrammerState);
    connect(m_session, &DriverSession::ticked, this, &KvProg4w_Pm::onTick);
    connect(m_session, &DriverSession::driverSeen, this, &KvProg4w_Pm::onDriverSeen);
    connect(m_session, &DriverSession::driverGone, this, &KvProg4w_Pm::onDriverGone);
    connect(m_session, &DriverSession::unknownPowerId, this, &KvProg4w_Pm::onUnknownPowerId);
    // Made after the page's own connections: at each tick the page sees the lot as it was before the
    // runner's step, so a lot that ends in a tick is not polled again in the same tick.
    m_runner = new LotRunner(*m_session, m_catalogue,
                             LotSinks{m_context.eventLog, m_context.sounds, m_context.prompts, m_context.clock}, this);
    connect(m_runner, &LotRunner::statusChanged, this, [this] {
        showLotStatus();
        applyEnableRules();
    });
    // A counter change alters only the shown texts, so the enables are not reapplied here.
    connect(m_runner, &LotRunner::counterChanged, this, &KvProg4w_Pm::showLotStatus);
    connect(m_runner, &LotRunner::ended, this, [this] {
        showLotStatus();
        applyEnableRules();
    });
    // The runner stops the lot itself; the operator is told why.
    connect(m_runner, &LotRunner::historyLost, this, [this](const QString& message) {
        // No tick runs while the error box is open.
        DriverSession::Hold hold(*m_session);
        m_context.prompts->message(message, QString(), MsgIcon::Error);
    });

    m_lotTextTimer = new QTimer(this);
    m_lotTextTimer->setObjectName(QStringLiteral("lotTextTimer"));
    m_lotTextTimer->setSingleShot(true);
    // Each keystroke restarts the single-shot timer, so the edit is committed only once typing has
    // paused for kEditCommitMs.
    m_lotTextTimer->setInterval(kEditCommitMs);
    connect(m_lotTextTimer, &QTimer::timeout, this, &KvProg4w_Pm::commitLotText);
    connect(m_lotEdit, &QLineEdit::textChanged, m_lotTextTimer, qOverload<>(&QTimer::start));

    m_quantityTimer = new QTimer(this);
    m_quantityTimer->setObjectName(QStringLiteral("quantityTimer"));
    m_quantityTimer->setSingleShot(true);
    m_quantityTimer->setInterval(kEditCommitMs);
    connect(m_quantityTimer, &QTimer::timeout, this, &KvProg4w_Pm::commitQuantity);
    connect(m_quantityEdit, &QLineEdit::textChanged, m_quantityTimer, qOverload<>(&QTimer::start));

    m_quantityEdit->setText(QStringLiteral("1"));
    // The setText above started the quantity timer through textChanged; stopping it keeps this
    // initial text from being committed as a typed edit.
    m_quantityTimer->stop();
    showProgrammerState(m_session->programmerAttached());
    showDriverDisconnected();
    showLotStatus();
    applyEnableRules();
    m_lotEdit->setFocus();

    // Loading the catalogue, listing the database and preparing the folder may
    // show message boxes: they wait until the page is in place.
    QMetaObject::invokeMethod(
        this,
        [this] {
            DriverSession::Hold hold(*m_session);
            loadCatalogue();
            listConfigurations();
            applyEnableRules();
            prepareCsvFolder();
            // The session starts last, so its first tick finds the catalogue loaded and the list
            // requested.
            m_session->start();
        },
        Qt::QueuedConnection);
}

// The runner outlives this body (it is a child): it lets the lot's history link, a member, go first.
KvProg4w_Pm::~KvProg4w_Pm() { m_runner->setHistory(nullptr); }

void KvProg4w_Pm::buildUi()
{
    QFont caption(QStringLiteral("Arial"));
    caption.setStyleHint(QFont::SansSerif);
    caption.setBold(true);
    QFont value = caption;
    value.setItalic(true);

    auto label = [this, &caption](const QString& text, const QString& name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->setFont(caption);
        return l;
    };
    auto edit = [this, &value](const QString& name, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setReadOnly(readOnly);
        e->setFont(value);
        return e;
    };
    auto button = [this](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };

    // Programmer and driver state, driver details.
    m_programmerLamp =
        new StatusLamp(QStringLiteral("programmer"), QStringLiteral("StateLineEdit"), kPictureSize, this);
    m_driverLamp = new StatusLamp(QStringLiteral("driver"), QStringLiteral("StateLineEdit"), kPictureSize, this);
    // The lamps' text edits lose their frame and get a transparent base so that they read as
    // captions next to the pictures.
    for (StatusLamp* lamp : {m_programmerLamp, m_driverLamp}) {
        QLineEdit* e = lamp->textEdit();
        e->setFrame(false);
        e->setFont(caption);
        QPalette p = e->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        e->setPalette(p);
    }
    m_details =
        new DriverDetailsPanel(QStringLiteral("LED DRIVER DETAILS"), DriverDetailsPanel::ProductionCaptions(), this);
    m_details->setObjectName(QStringLiteral("driverDetailsGroupBox"));
    m_details->setFont(caption);
    m_details->rows().applyFonts(caption, value);
    // Every driver detail value gets a minimum width and red text.
    for (QWidget* field : m_details->rows().values()) {
        field->setMinimumWidth(250);
        SetTextColour(field, colours::red());
    }
    auto* stateGrid = new QVBoxLayout;
    stateGrid->addWidget(m_programmerLamp);
    stateGrid->addWidget(m_driverLamp);

    // Configurations.
    m_modelCombo = new QComboBox(this);
    m_modelCombo->setObjectName(QStringLiteral("modelSelectComboBox"));
    m_modelCombo->setFont(value);
    m_modelCombo->setMinimumWidth(200);
    SetTextColour(m_modelCombo, colours::red());
    // The nine columns match kColumnWidths and the nine cells that showConfigurations fills per
    // row.
    m_configList = new QTableWidget(0, 9, this);
    m_configList->setObjectName(QStringLiteral("configTableWidget"));
    m_configList->setHorizontalHeaderLabels({QStringLiteral("Description"), QStringLiteral("Output Current(mA)"),
                                             QStringLiteral("Curve"), QStringLiteral("Max Dimmer Threshold"),
                                             QStringLiteral("Min Dimmer Threshold"),
                                             QStringLiteral("Driver Minimum Output"), QStringLiteral("Dim to OFF"),
                                             QStringLiteral("On Threshold"), QStringLiteral("Create Time")});
    for (int c = 0; c < 9; ++c)
        m_configList->setColumnWidth(c, kColumnWidths[c]);
    m_configList->setShowGrid(true);
    m_configList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_configList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_configList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_configList->verticalHeader()->setVisible(false);
    m_configList->verticalHeader()->setDefaultSectionSize(25);
    QHeaderView* header = m_configList->horizontalHeader();
    // The header is made one and a half times its natural height: 20 pixels become 30.
    header->setFixedHeight(header->sizeHint().height() * 3 / 2);
    header->setFont(caption);
    header->setHighlightSections(false);
    // On the still empty table the columns are sized to their header texts, capped at their set
    // widths.
    FitColumns(m_configList);

    m_deleteButton = button(QStringLiteral("Delete Item"), QStringLiteral("deleteItemPushButton"));
    m_renameButton = button(QStringLiteral("Rename Item"), QStringLiteral("renameItemPushButton"));
    m_exportButton = button(QStringLiteral("Export Config File"), QStringLiteral("exportConfigPushButton"));

    // Lot.
    m_lotEdit = edit(QStringLiteral("lotInformationLineEdit"), false);
    m_lotEdit->setMaxLength(kMaxLotIdLength);  // the lot ID names the lot's record file
    m_quantityEdit = edit(QStringLiteral("quantityLineEdit"), false);
    m_csvEdit = edit(QStringLiteral("csvLogLocationLineEdit"), true);
    m_folderButton = button(QStringLiteral("Select Folder"), QStringLiteral("selectFolderPushButton"));
    m_startButton = button(QStringLiteral("Start Lot Programming"), QStringLiteral("startLotPushButton"));
    m_stopButton = button(QStringLiteral("Stop Lot Programming"), QStringLiteral("stopLotPushButton"));
    m_counterEdit = edit(QStringLiteral("programCounterLineEdit"), true);
    m_counterEdit->setAlignment(Qt::AlignCenter);
    m_statusEdit = new QPlainTextEdit(this);
    m_statusEdit->setObjectName(QStringLiteral("lotStatusPlainTextEdit"));
    m_statusEdit->setReadOnly(true);
    m_statusEdit->setFont(value);
    m_statusEdit->setFixedHeight(72);
    for (QPushButton* b : {m_startButton, m_stopButton})
        b->setMinimumHeight(36);

    auto* lotBox = new QGroupBox(QStringLiteral("Lot Programming"), this);
    lotBox->setObjectName(QStringLiteral("lotGroupBox"));
    auto* lotGrid = new QGridLayout(lotBox);
    lotGrid->addWidget(label(QStringLiteral("Lot Information"), QStringLiteral("lotInformationLabel")), 0, 0);
    lotGrid->addWidget(m_lotEdit, 0, 1, 1, 2);
    lotGrid->addWidget(label(QStringLiteral("Quantity"), QStringLiteral("quantityLabel")), 1, 0);
    lotGrid->addWidget(m_quantityEdit, 1, 1, 1, 2);
    lotGrid->addWidget(label(QStringLiteral("CSV Log Location"), QStringLiteral("csvLogLocationLabel")), 2, 0);
    lotGrid->addWidget(m_csvEdit, 2, 1);
    lotGrid->addWidget(m_folderButton, 2, 2);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(m_startButton);
    runRow->addWidget(m_stopButton);
    runRow->addWidget(label(QStringLiteral("Program counter"), QStringLiteral("programCounterLabel")));
    runRow->addWidget(m_counterEdit);
    lotGrid->addLayout(runRow, 3, 0, 1, 3);
    lotGrid->addWidget(m_statusEdit, 4, 0, 1, 3);
    lotGrid->setColumnStretch(1, 1);

    auto* left = new QVBoxLayout;
    left->addLayout(stateGrid);
    left->addWidget(m_details);
    left->addStretch();

    auto* modelRow = new QHBoxLayout;
    modelRow->addWidget(label(QStringLiteral("Model Select"), QStringLiteral("modelSelectLabel")));
    modelRow->addWidget(m_modelCombo);
    modelRow->addStretch();
    modelRow->addWidget(m_deleteButton);
    modelRow->addWidget(m_renameButton);
    modelRow->addWidget(m_exportButton);

    auto* right = new QVBoxLayout;
    right->addLayout(modelRow);
    right->addWidget(m_configList, 1);
    right->addWidget(lotBox);

    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(right, 1);

    // Programmatic changes in loadCatalogue and onDriverSeen block this signal, so only a user's
    // choice reaches onModelSelected.
    connect(m_modelCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &KvProg4w_Pm::onModelSelected);
    connect(m_startButton, &QPushButton::clicked, this, &KvProg4w_Pm::onStartLot);
    connect(m_stopButton, &QPushButton::clicked, this, &KvProg4w_Pm::onStopLot);
    connect(m_deleteButton, &QPushButton::clicked, this, &KvProg4w_Pm::onDeleteItem);
    connect(m_renameButton, &QPushButton::clicked, this, &KvProg4w_Pm::onRenameItem);
    connect(m_exportButton, &QPushButton::clicked, this, &KvProg4w_Pm::onExportConfig);
    connect(m_folderButton, &QPushButton::clicked, this, &KvProg4w_Pm::onSelectFolder);
}

// The runner is shared with other lot kinds: the page takes status, record file and counter from
// it only while its kind is Production.
bool KvProg4w_Pm::lotStarted() const { return m_runner->kind() == LotRunner::Kind::Production; }

// m_starting covers the wait for the lot history's answer, before the runner itself runs.
bool KvProg4w_Pm::isLotRunActive() const { return m_starting || m_runner->running(); }

const PmLot& KvProg4w_Pm::lot() const { return m_runner->productionLot(); }

QString KvProg4w_Pm::csvFile() const { return lotStarted() ? m_runner->recordFile() : QString(); }

QString KvProg4w_Pm::statusText() const { return lotStarted() ? m_runner->status().text : QString(); }

QColor KvProg4w_Pm::statusColour() const
{
    // Without a production lot the status colour is the green one.
    return colours::forLot(lotStarted() ? m_runner->status().colour : LotColour::Green);
}

void KvProg4w_Pm::loadCatalogue()
{
    m_catalogue.clear();
    LoadCatalogue(CatalogueFamily::FourWire, &m_catalogue, *m_context.prompts);
    // Signals are blocked so that filling the list does not run onModelSelected once per entry;
    // the first model is taken directly instead, and an empty catalogue leaves m_model as it was.
    const QSignalBlocker block(m_modelCombo);
    m_modelCombo->clear();
    for (const DriverModel& m : m_catalogue)
        m_modelCombo->addItem(m.ModelName);
    if (!m_catalogue.empty()) {
        m_modelCombo->setCurrentIndex(0);
        m_model = m_catalogue.front();
    }
}

void KvProg4w_Pm::listConfigurations(int selectRow)
{
    // A result of an earlier listing still on its way is dropped when it comes.
    const unsigned generation = ++m_listGeneration;
    m_listing = false;
    m_entries.clear();
    m_configList->clearContents();
    m_configList->setRowCount(0);
    // With no model name or no usable database the table stays empty and m_listing false, so the
    // entry-dependent buttons stay disabled.
    if (m_model.ModelName.isEmpty() || !CheckDatabaseFile(*m_context.prompts))
        return;
    // A large file takes a while to parse: the window goes on meanwhile. The task
    // gets the path and the model's name as values and hands the listing back.
    auto read = [path = DatabasePath(), modelName = m_model.ModelName](TaskControl&) {
        return ReadDatabaseListing(path, modelName);
    };
    auto done = [this, generation, selectRow](DatabaseListing& listing) {
        if (generation != m_listGeneration)
            return;
        m_listing = false;
        showConfigurations(std::move(listing), selectRow);
        applyEnableRules();
    };
    m_listing = true;
    // When the worker takes no task the listing is read on this thread; the callers then reapply
    // the enables themselves.
    if (!m_listWorker.run(read, done)) {
        m_listing = false;  // no thread to be had: read here
        showConfigurations(ReadDatabaseListing(DatabasePath(), m_model.ModelName), selectRow);
    }
}

void KvProg4w_Pm::showConfigurations(DatabaseListing listing, int selectRow)
{
    // On failure m_entries stays empty (it was cleared by listConfigurations) and only the message
    // is shown.
    if (!listing.ok) {
        DriverSession::Hold hold(*m_session);
        m_context.prompts->inform(listing.message);
        return;
    }
    m_entries = std::move(listing.entries);
    m_configList->setRowCount(static_cast<int>(m_entries.size()));
    for (int row = 0; row < static_cast<int>(m_entries.size()); ++row) {
        const DatabaseEntry& e = m_entries[static_cast<size_t>(row)];
        // Cells in header order; only the first output current is shown, and MinOutputPercent is
        // in tenths of a percent, so 125 shows as "12.5%".
        const QString cells[] = {
            e.Description,
            QString::number(e.OutputCurrent[0]),
            ProfileName(e.CurveSel),
            Volts(e.MaxDimmerThreshold),
            Volts(e.MinDimmerThreshold),
            QString::asprintf("%.1f%%", e.MinOutputPercent / 10.0),
            e.DimtoOFF ? QStringLiteral("Enable") : QStringLiteral("Disable"),
            Volts(e.DriverOnThreshold),
            e.GenTime,
        };
        // The full text is also the tool tip, since FitColumns may cut the cell.
        for (int c = 0; c < 9; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            m_configList->setItem(row, c, item);
        }
    }
    FitColumns(m_configList);
    // A wanted row past the end is clamped to the last row: row 3 with two entries selects row 1;
    // -1 selects nothing.
    if (selectRow >= 0 && !m_entries.empty())
        m_configList->selectRow(std::min(selectRow, static_cast<int>(m_entries.size()) - 1));
}

void KvProg4w_Pm::applyEnableRules()
{
    const bool running = m_runner->running();
    const bool idle = !running && !m_starting;
    // Editing, starting and exporting need an idle page, a finished listing and at least one
    // entry; the folder needs only an idle page; Stop needs a running lot whose stop is not
    // already pending.
    const bool configured = idle && !m_listing && !m_entries.empty();
    for (QWidget* w : std::initializer_list<QWidget*>{m_deleteButton, m_renameButton, m_exportButton, m_startButton,
                                                      m_lotEdit, m_quantityEdit})
        w->setEnabled(configured);
    m_stopButton->setEnabled(running && !m_runner->productionLot().stopPending());
    m_folderButton->setEnabled(idle);
}

void KvProg4w_Pm::prepareCsvFolder()
{
    // An error leaves m_csvFolder unchanged and is only shown; storeIt asks for the prepared
    // folder to be saved in the settings.
    const PmCsvFolder prepared = PreparePmCsvFolder(m_context.settings->csvLogFolder4pm(), ModuleDirectory());
    if (!prepared.error.isEmpty()) {
        m_context.prompts->inform(prepared.error);
        return;
    }
    m_csvFolder = prepared.folder;
    if (prepared.storeIt)
        m_context.settings->setCsvLogFolder4pm(m_csvFolder);
    m_csvEdit->setText(m_csvFolder);
}

void KvProg4w_Pm::showProgrammerState(bool attached)
{
    m_programmerLamp->show(attached ? StatusPicture::ProgrammerAttached : StatusPicture::ProgrammerDetached,
                           attached ? QStringLiteral("KvProg4W Attached") : QStringLiteral("KvProg4W Detached"),
                           attached ? colours::green() : colours::red());
    // Without a programmer no driver can be read, so the driver side is shown disconnected too.
    if (!attached)
        showDriverDisconnected();
}

void KvProg4w_Pm::showDriverDisconnected()
{
    m_details->showNoDriver();
    m_driverLamp->show(StatusPicture::DriverDisconnected, QStringLiteral("Driver Disconnect"), colours::red());
}

void KvProg4w_Pm::showDriver(const DriverModel& model, const DriverParamBlock& block)
{
    m_details->show(DriverDetailsTexts4w(block, model, true));
    m_driverLamp->show(StatusPicture::DriverConnected, QStringLiteral("Driver Connect"), colours::green());
}

void KvProg4w_Pm::showLotStatus()
{
    const PmLot& lot = m_runner->productionLot();
    // During a production lot the counter shows the lot's quantity; otherwise it shows the typed
    // quantity.
    m_counterEdit->setText(PmCounterText(lot.counter(), lotStarted() ? lot.quantity() : m_quantity));
    QString shown = statusText();
    // Line ends are brought to "\n", and the text is set only when it differs, so an unchanged
    // status is not rewritten at each counter update.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (m_statusEdit->toPlainText() != shown)
        m_statusEdit->setPlainText(shown);
    SetTextColour(m_statusEdit, statusColour());
}

void KvProg4w_Pm::logEvent(const QString& text)
{
    // The event log may be absent; events are then dropped.
    if (m_context.eventLog)
        m_context.eventLog->logEvent(text);
}

int KvProg4w_Pm::selectedConfiguration()
{
    // Both refusals tell the operator and return -1; callers simply stop.
    if (m_entries.empty()) {
        m_context.prompts->inform(QStringLiteral("None configuration item!"));
        return -1;
    }
    const QModelIndexList rows = m_configList->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    if (row < 0 || row >= static_cast<int>(m_entries.size())) {
        m_context.prompts->inform(QStringLiteral("Please select a valid configuration item!"));
        return -1;
    }
    return row;
}

void KvProg4w_Pm::onModelSelected(int index)
{
    // An index outside the catalogue, such as -1 from a cleared list, is ignored.
    if (index < 0 || index >= static_cast<int>(m_catalogue.size()))
        return;
    DriverSession::Hold hold(*m_session);
    m_model = m_catalogue[static_cast<size_t>(index)];
    listConfigurations();
    applyEnableRules();
}

void KvProg4w_Pm::commitLotText()
{
    // Stopped first, so that a direct call from onStartLot does not commit again when the timer
    // fires.
    m_lotTextTimer->stop();
    DriverSession::Hold hold(*m_session);
    const QString text = m_lotEdit->text();
    const QString cleaned = SanitizeFileName(text);
    if (cleaned == text)
        return;
    // This setText restarts the timer through textChanged; the stop below drops that second
    // commit.
    m_lotEdit->setText(cleaned);
    m_lotTextTimer->stop();  // the correction itself needs no second look
    m_context.prompts->message(
        QStringLiteral("Lot ID contained invalid characters and has been automatically corrected to: %1").arg(cleaned),
        QString(), MsgIcon::Information);
}

void KvProg4w_Pm::commitQuantity()
{
    m_quantityTimer->stop();
    // The edit is then rewritten as QString::number writes the parsed value, so the shown text and
    // m_quantity agree.
    m_quantity = ParsePmQuantity(m_quantityEdit->text());
    const QString shown = QString::number(m_quantity);
    if (m_quantityEdit->text() != shown) {
        m_quantityEdit->setText(shown);
        m_quantityTimer->stop();
    }
    // While a lot runs the counter shows the lot's own quantity, so the typed one is not shown
    // then.
    if (!m_runner->running())
        showLotStatus();
}

void KvProg4w_Pm::onStartLot()
{
    // Never from a list being read again (Start is disabled meanwhile).
    if (isLotRunActive() || m_listing)
        return;
    DriverSession::Hold hold(*m_session);
    // A value typed just before the click counts, not the one before it.
    if (m_quantityTimer->isActive())
        commitQuantity();
    if (m_lotTextTimer->isActive())
        commitLotText();
    Prompts& prompts = *m_context.prompts;
    // A quantity of 0 starts no lot.
    if (m_quantity == 0) {
        prompts.inform(QStringLiteral("Please input valid lot quantity!"));
        return;
    }
    if (m_entries.empty()) {
        prompts.inform(QStringLiteral("None configuration item!"));
        return;
    }
    // Sanitized again here, because the lot text timer may have been stopped before committing.
    const QString lotText = SanitizeFileName(m_lotEdit->text());
    if (lotText.isEmpty()) {
        prompts.inform(QStringLiteral("Lot ID is invalid!"));
        return;
    }
    const int row = selectedConfiguration();
    if (row < 0)
        return;
    // A stored configuration from an older database or a hand-edited file may carry a current
    // outside the model's range (destroying the LEDs) or no defined profile: not for a lot.
    const DriverParamBlock chosen = m_entries[static_cast<size_t>(row)].applyTo(DriverParamBlock{});
    if (const QString problem = CurrentRangeProblem(chosen, m_model); !problem.isEmpty()) {
        prompts.message(problem, QString(), MsgIcon::Error);
        return;
    }
    if (!HasDefinedProfile(chosen)) {
        prompts.message(ChooseProfileMessage(), QString(), MsgIcon::Warning);
        return;
    }
    // A copy: the history's answer comes later, and m_entries may have been listed again by then.
    const DatabaseEntry entry = m_entries[static_cast<size_t>(row)];
    // Without a lot history the lot starts at once, with no link.
    if (!m_context.lotHistory) {
        startLot(entry, m_model.ModelName, lotText, m_quantity, m_csvFolder, nullptr);
        return;
    }
    // The lot history first: the lot starts in its answer, off the window's thread meanwhile (Start stays
    // disabled); a history that cannot be reached starts no lot.
    m_starting = true;
    applyEnableRules();
    // Model name, lot text, quantity and folder are captured as values at the click, for the same
    // reason.
    m_context.lotHistory->beginLot(ProductionHistoryLot(entry, m_model.ModelName, lotText, m_quantity), this,
                                   [this, entry, modelName = m_model.ModelName, lotText, quantity = m_quantity,
                                    folder = m_csvFolder](std::shared_ptr<HistoryLotLink> link, const QString& error) {
                                       // Cleared before anything else so that applyEnableRules and
                                       // startLot see the wait as over.
                                       m_starting = false;
                                       if (!link) {
                                           DriverSession::Hold hold(*m_session);
                                           applyEnableRules();
                                           m_context.prompts->message(error, QString(), MsgIcon::Error);
                                           return;
                                       }
                                       startLot(entry, modelName, lotText, quantity, folder, std::move(link));
                                   });
}

void KvProg4w_Pm::startLot(const DatabaseEntry& entry, const QString& modelName, const QString& lotText, int quantity,
                           const QString& csvFolder, std::shared_ptr<HistoryLotLink> history)
{
    DriverSession::Hold hold(*m_session);
    // The runner gets only the raw pointer; the page keeps the link alive in m_history once the
    // start succeeds.
    m_runner->setHistory(history.get());
    // A record that cannot be made refuses the lot with its message; the history's lot ends unrun.
    if (!m_runner->startProduction(entry, modelName, lotText, quantity, csvFolder)) {
        m_runner->setHistory(nullptr);
        if (history)
            history->end(QStringLiteral("Aborted"));
        applyEnableRules();
        return;
    }
    // Replacing m_history releases the link of an earlier lot.
    m_history = std::move(history);
    showLotStatus();
    applyEnableRules();
}

void KvProg4w_Pm::onStopLot()
{
    // A click when no lot runs does nothing.
    if (!m_runner->running())
        return;
    // With a settings write on its way the driver is recorded first; the run stops with its result.
    m_runner->stop();
    applyEnableRules();
}

void KvProg4w_Pm::onDeleteItem()
{
    // While a listing is on its way the rows do not yet match m_entries.
    if (m_listing)
        return;
    DriverSession::Hold hold(*m_session);
    const int row = selectedConfiguration();
    if (row < 0)
        return;
    // A deleted configuration cannot be brought back: the operator confirms first.
    const QString question =
        QStringLiteral("Delete the configuration \"%1\"?").arg(m_entries[static_cast<size_t>(row)].Description);
    if (m_context.prompts->message(question, QString(), MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    // The row and its description both go to the delete, which shows its own messages on failure.
    if (!DeleteEntry(m_model.ModelName, row, m_entries[static_cast<size_t>(row)].Description, *m_context.prompts))
        return;
    // The list is read again, selecting the row above the deleted one: deleting row 4 selects row
    // 3, deleting row 0 selects row 0.
    listConfigurations(std::max(row - 1, 0));
    applyEnableRules();
}

void KvProg4w_Pm::onRenameItem()
{
    if (m_listing)
        return;
    DriverSession::Hold hold(*m_session);
    const int row = selectedConfiguration();
    if (row < 0)
        return;
    // The dialog works on a copy; while it is open no tick runs, so the list
    // and the model stay as they are.
    DatabaseEntry record = m_entries[static_cast<size_t>(row)];
    KvProg4w_PmRenameDes dialog(*m_context.prompts, this);
    dialog.SetTarget(&record, m_model.ModelName, m_configList, row);
    dialog.exec();
    // The edited copy is written back so that m_entries matches what the dialog made of the record
    // and its table row.
    if (row < static_cast<int>(m_entries.size()))
        m_entries[static_cast<size_t>(row)] = record;
}

void KvProg4w_Pm::onExportConfig()
{
    if (m_listing)
        return;
    DriverSession::Hold hold(*m_session);
    const int row = selectedConfiguration();
    if (row < 0)
        return;
    const DatabaseEntry entry = m_entries[static_cast<size_t>(row)];
    FileDialogSpec params;
    params.title = QStringLiteral("Save File");
    // The default file name is built from the entry, the model name and the clock's current time.
    params.defaultName = PmExportFileName(entry, m_model.ModelName, m_context.clock->now());
    params.defaultExtension = QStringLiteral("json");
    params.filters = {{QStringLiteral("KvDriver Setting(*.json)"), QStringLiteral("*.json")}};
    const std::optional<QString> path = m_context.prompts->saveFile(params);
    if (!path)
        return;
    QString error;
    // On a failed write the error text is shown.
    if (!WriteFileAtomically(*path, PmExportBytes(entry), &error))
        m_context.prompts->inform(error);
}

void KvProg4w_Pm::onSelectFolder()
{
    if (isLotRunActive())
        return;
    DriverSession::Hold hold(*m_session);
    // A stored folder that no longer exists is prepared again, so the dialog opens at a usable
    // folder.
    if (!QFileInfo(m_csvFolder).isDir())
        prepareCsvFolder();
    const std::optional<QString> chosen =
        m_context.prompts->browseFolder(QStringLiteral("Select CSV Log Folder"), m_csvFolder);
    // A cancelled dialog, an empty answer or a path that is not a folder leaves the folder as it
    // was.
    if (!chosen || chosen->isEmpty() || !QFileInfo(*chosen).isDir())
        return;
    // The folder is probed for writing before it is taken and saved in the settings.
    if (!ProbeFolderWritable(*chosen)) {
        m_context.prompts->message(
            QStringLiteral("The selected folder does not have write permissions.\nPlease choose another folder."),
            QString(), MsgIcon::Warning);
        return;
    }
    m_csvFolder = *chosen;
    m_context.settings->setCsvLogFolder4pm(m_csvFolder);
    m_csvEdit->setText(m_csvFolder);
}

// Ticks by hand, together with setManualTicks.
void KvProg4w_Pm::tick() { m_session->tick(); }

void KvProg4w_Pm::setManualTicks(bool manual) { m_session->setManualTicks(manual); }

// A poll or write on its way, a listing on its way, or a driver's verdict on its way to the lot history.
bool KvProg4w_Pm::workerBusy() const
{
    // The listing counts both through m_listing and through the worker's running tasks, since a
    // dropped stale result may still be running on the worker.
    return m_session->busy() || m_listing || m_listWorker.running() > 0 || (m_history && m_history->pending() > 0);
}

bool KvProg4w_Pm::driverConnected() const { return m_session->driverConnected(); }

bool KvProg4w_Pm::programmerConnected() const { return m_session->programmerAttached(); }

void KvProg4w_Pm::onTick()
{
    // A running lot is the runner's: it steps the lot at this tick.
    if (m_session->programmerAttached() && !m_session->busy() && !m_runner->running())
        m_session->poll();
}

void KvProg4w_Pm::onDriverGone(bool wasConnected)
{
    // The disconnect line uses the model and block saved by the last onDriverSeen, and is logged
    // only when a driver was shown.
    if (wasConnected) {
        logEvent(m_driverModel.ModelName + QStringLiteral("(UID:0x") + FormatUid(m_readBlock.UID) + QStringLiteral(")")
                 + QStringLiteral(" Driver Disconnect!"));
    }
    showDriverDisconnected();
}

void KvProg4w_Pm::onUnknownPowerId(uint16_t powerId, bool wasConnected)
{
    logEvent(QString::asprintf("PowerID:%d is not valid, please check the driver.", powerId));
    // A driver that cannot be identified is not worked on; the one shown has gone.
    if (wasConnected) {
        logEvent(m_driverModel.ModelName + QStringLiteral("(UID:0x") + FormatUid(m_readBlock.UID) + QStringLiteral(")")
                 + QStringLiteral(" Driver Disconnect!"));
        showDriverDisconnected();
    }
}

void KvProg4w_Pm::onDriverSeen(const DriverParamBlock& block, const DriverModel& found, bool newlyConnected)
{
    // index stays 0 if the power ID is not found in the catalogue.
    int index = 0;
    FindModel(m_catalogue, block.PowerID, &index);
    // The shown model follows a newly connected driver only outside a lot run, and only when it
    // differs from the list's current entry; during a lot the listed configurations stay as they
    // are.
    if (!isLotRunActive() && newlyConnected && index != m_modelCombo->currentIndex()) {
        {
            // Blocked so that onModelSelected does not list a second time; the model is taken from
            // the driver's match directly.
            const QSignalBlocker blocker(m_modelCombo);
            m_modelCombo->setCurrentIndex(index);
        }
        m_model = found;
        listConfigurations();
        applyEnableRules();
    }
    // Kept for the disconnect lines that onDriverGone and onUnknownPowerId log later.
    m_readBlock = block;
    m_driverModel = found;
    showDriver(found, block);
    if (newlyConnected) {
        logEvent(found.ModelName + QStringLiteral("(UID:0x") + FormatUid(block.UID) + QStringLiteral(")")
                 + QStringLiteral(" Driver Connect!"));
    }
}
