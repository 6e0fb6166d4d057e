/*
 * Runs the three-wire programmer page. It owns a DriverSession on the app's link, the model
 * catalogue, the working configuration (model plus record) and the lot mode, and gives every
 * function tab a Tab3wContext pointing at them. Session signals drive it: attach changes set the
 * programmer lamp and ask for firmware, ticks poll while idle, and seen drivers fill the details
 * panel. Every change of configuration passes through takeConfiguration, which clamps, rebuilds
 * and reloads the tabs. m_configBusy holds off polling and the config buttons while the
 * programmer's configuration is being read or written.
 */
#include "gui/prog3w/KvProg_3Wire.h"

#include "core/app/Clock.h"
#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/data/ConfigFile.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/prog3w/MainTabRules.h"
#include "core/prog4w/DimmingProfile.h"
#include "gui/app/AppContext.h"
#include "gui/app/DALIGW_IAP.h"
#include "gui/controls/Colours.h"
#include "gui/controls/DriverDetailsPanel.h"
#include "gui/controls/FormRows.h"
#include "gui/controls/StatusLamp.h"
#include "gui/prog3w/KvProg3w_CLO.h"
#include "gui/prog3w/KvProg3w_EOL.h"
#include "gui/prog3w/KvProg3w_ISP.h"
#include "gui/prog3w/KvProg3w_LightSensor.h"
#include "gui/prog3w/KvProg3w_MainPage.h"
#include "gui/prog3w/KvProg3w_NTC.h"
#include "gui/prog3w/KvProg3w_OTP.h"
#include "gui/prog3w/KvProg3w_SW.h"
#include "gui/prog3w/KvProg3w_Timer.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Picture size given to both status lamps.
const QSize kPictureSize(44, 44);

}  // namespace

KvProg_3Wire::KvProg_3Wire(AppContext& context, QWidget* parent) : QWidget(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("KvProg_3Wire"));
    m_session = new DriverSession(m_ctx.link, ProgrammerFamily::ThreeWire, this);
    // The session gets a pointer to m_catalogue before the catalogue is loaded below; it sees the
    // entries once LoadCatalogue fills the same vector.
    m_session->setCatalogue(&m_catalogue);
    // The page hears the session before the tabs' lot runners do: a driver's details and
    // lines come before what a lot makes of it.
    connect(m_session, &DriverSession::attachedChanged, this, &KvProg_3Wire::checkProgrammer);
    connect(m_session, &DriverSession::ticked, this, &KvProg_3Wire::onTicked);
    connect(m_session, &DriverSession::driverSeen, this, &KvProg_3Wire::onDriverSeen);
    connect(m_session, &DriverSession::driverGone, this, &KvProg_3Wire::onDriverGone);
    connect(m_session, &DriverSession::unknownPowerId, this, &KvProg_3Wire::onUnknownPowerId);
    connect(m_session, &DriverSession::programmerConfigRead, this, &KvProg_3Wire::onConfigRead);
    connect(m_session, &DriverSession::programmerConfigWritten, this, &KvProg_3Wire::onConfigWritten);
    connect(m_session, &DriverSession::programmerFirmwareRead, this, &KvProg_3Wire::onFirmwareVersion);
    // buildUi must run before applyFonts and before the details are cleared, since both use the
    // widgets it creates.
    buildUi();
    applyFonts();

    // The details start empty: "Searching for driver" and dashes.
    m_driverConnected = true;
    clearDriverDetails();
    // Shows the programmer lamp for the current attach state and, if a programmer is attached,
    // asks for its firmware version.
    checkProgrammer(m_session->programmerAttached());

    // Without prompts, or when the catalogue fails to load, the model list stays empty and
    // UpdateEnables keeps the model select disabled.
    if (m_ctx.prompts && LoadCatalogue(CatalogueFamily::ThreeWire, &m_catalogue, *m_ctx.prompts)) {
        for (const DriverModel& m : m_catalogue)
            m_modelSelect->addItem(m.ModelName);
        if (!m_catalogue.empty()) {
            // The first model is shown and becomes the working model even if its default file
            // fails; m_configLoaded turns true only when the defaults load.
            showModelInList(0);
            m_config.model = m_catalogue.front();
            DriverParamBlock record;
            if (LoadDefaultConfig(m_catalogue, m_config.model.PowerID, &record, *m_ctx.prompts)) {
                m_config.record = record;
                m_configLoaded = true;
                // Clamped in the same way as any taken-over configuration.
                ClampTakenOverMainValues(m_config.record, m_config.model);
            }
            // Without its default file the record stays empty (PowerID 0), and
            // nothing is written from it until a configuration is loaded.
        }
    }
    // The tabs are rebuilt and loaded only once the record is settled, and the session is started
    // last, after the page holds its configuration.
    RebuildTabs();
    LoadAllTabs();
    m_session->start();
}

KvProg_3Wire::~KvProg_3Wire() = default;

// ---------------------------------------------------------------- layout

void KvProg_3Wire::buildUi()
{
    // Each caption label is registered in m_captions so that applyFonts can give it the caption
    // font.
    auto caption = [this](const QString& text, const QString& name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        m_captions << l;
        return l;
    };

    // --- driver details ---
    const DriverDetailsPanel::Captions captions = {
        QStringLiteral("Model name:"),        QStringLiteral("UID:"),
        QStringLiteral("Operating current:"), QStringLiteral("Max output voltage:"),
        QStringLiteral("Hardware revision:"), QStringLiteral("Firmware revision:"),
        QStringLiteral("0-10V function:"),    QStringLiteral("On time:"),
        QStringLiteral("Start counter:"),     QStringLiteral("Temperature event:")};
    m_details = new DriverDetailsPanel(QStringLiteral("LED DRIVER DETAILS"), captions, this);
    m_details->setObjectName(QStringLiteral("detailsGroupBox"));

    // --- status lamps ---
    m_programmerLamp =
        new StatusLamp(QStringLiteral("programmer"), QStringLiteral("StatusLineEdit"), kPictureSize, this);
    m_driverLamp = new StatusLamp(QStringLiteral("driver"), QStringLiteral("StatusLineEdit"), kPictureSize, this);
    auto* status = new QVBoxLayout();
    status->addWidget(m_programmerLamp);
    status->addWidget(m_driverLamp);

    // --- configuration ---
    auto* configuration = new QGroupBox(QStringLiteral("DRIVER CONFIGURATION"), this);
    configuration->setObjectName(QStringLiteral("configurationGroupBox"));
    auto* cg = new QGridLayout(configuration);
    m_modelSelect = new QComboBox(this);
    m_modelSelect->setObjectName(QStringLiteral("modelSelectComboBox"));
    // Listed in m_values, so applyFonts gives the combo the red value font.
    m_values << m_modelSelect;
    cg->addWidget(caption(QStringLiteral("Model select"), QStringLiteral("modelSelectLabel")), 0, 0);
    cg->addWidget(m_modelSelect, 0, 1);
    auto button = [this](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    m_import = button(QStringLiteral("Import config file"), QStringLiteral("importPushButton"));
    m_export = button(QStringLiteral("Export config file"), QStringLiteral("exportPushButton"));
    m_writeConfig = button(QStringLiteral("Write config to Kvprog"), QStringLiteral("writeConfigPushButton"));
    m_readConfig = button(QStringLiteral("Read config from Kvprog"), QStringLiteral("readConfigPushButton"));
    cg->addWidget(m_import, 1, 0);
    cg->addWidget(m_export, 1, 1);
    cg->addWidget(m_writeConfig, 2, 0);
    cg->addWidget(m_readConfig, 2, 1);
    cg->setColumnStretch(1, 1);

    auto* right = new QVBoxLayout();
    right->addLayout(status);
    right->addWidget(configuration);
    right->addStretch(1);

    auto* top = new QHBoxLayout();
    top->addWidget(m_details, 3);
    top->addLayout(right, 2);

    // --- tabs ---
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("functionTabWidget"));
    // One context of pointers is shared by all tabs, so each tab works on the page's own
    // configuration, lot mode and catalogue.
    const Tab3wContext c{&m_config, &m_lotMode, &m_catalogue};
    // Every tab is created once and kept in m_pages by its Tab3w index; all are added here, and
    // RebuildTabs later narrows the set to the tabs present for the model.
    for (int t = 0; t < kTab3wCount; ++t)
        m_pages[static_cast<size_t>(t)] = makeTab(static_cast<Tab3w>(t), c);
    for (int t = 0; t < kTab3wCount; ++t)
        m_tabs->addTab(m_pages[static_cast<size_t>(t)], TabCaption(static_cast<Tab3w>(t)));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_tabs, 1);

    connect(m_modelSelect, &QComboBox::activated, this, &KvProg_3Wire::onModelActivated);
    connect(m_import, &QPushButton::clicked, this, &KvProg_3Wire::onImport);
    connect(m_export, &QPushButton::clicked, this, &KvProg_3Wire::onExport);
    connect(m_writeConfig, &QPushButton::clicked, this, &KvProg_3Wire::onWriteConfig);
    connect(m_readConfig, &QPushButton::clicked, this, &KvProg_3Wire::onReadConfig);
}

KvProg3wTab* KvProg_3Wire::makeTab(Tab3w tab, const Tab3wContext& c)
{
    switch (tab) {
    case Tab3w::Main:
        // The Main and ISP tabs also keep typed pointers and receive the page itself; the other
        // tabs receive only the shared context.
        return m_main = new KvProg3w_MainPage(*this, c, m_tabs);
    case Tab3w::Isp:
        return m_isp = new KvProg3w_ISP(*this, c, m_tabs);
    case Tab3w::Otp:
        return new KvProg3w_OTP(c, m_tabs);
    case Tab3w::Ntc:
        return new KvProg3w_NTC(c, m_tabs);
    case Tab3w::Light:
        return new KvProg3w_LightSensor(c, m_tabs);
    case Tab3w::Sw:
        return new KvProg3w_SW(c, m_tabs);
    case Tab3w::Timer:
        return new KvProg3w_Timer(c, m_tabs);
    case Tab3w::Eol:
        return new KvProg3w_EOL(c, m_tabs);
    case Tab3w::Clo:
        return new KvProg3w_CLO(c, m_tabs);
    }
    // Reached only for a Tab3w value outside the listed cases.
    return nullptr;
}

void KvProg_3Wire::applyFonts()
{
    // Captions upright, values italic, three quarters of a caption's height; values in red.
    const int height = std::max(16, m_modelSelect->sizeHint().height() - 6);
    const QFont captionFont = PageFont(false, height * 3 / 4);
    const QFont valueFont = PageFont(true, height * 3 / 4);
    m_details->rows().applyFonts(captionFont, valueFont);
    for (QLabel* l : std::as_const(m_captions))
        l->setFont(captionFont);
    for (const QList<QWidget*>& list : {m_details->rows().values(), std::as_const(m_values)})
        for (QWidget* w : list) {
            w->setFont(valueFont);
            SetTextColour(w, colours::red());
        }
    for (QWidget* w :
         {static_cast<QWidget*>(m_programmerLamp->textEdit()), static_cast<QWidget*>(m_driverLamp->textEdit()),
          static_cast<QWidget*>(m_tabs), static_cast<QWidget*>(m_import), static_cast<QWidget*>(m_export),
          static_cast<QWidget*>(m_writeConfig), static_cast<QWidget*>(m_readConfig)})
        w->setFont(valueFont);
    for (KvProg3wTab* page : m_pages)
        page->setFont(font());  // the tab pages keep the window's font
}

QStringList KvProg_3Wire::tabCaptions() const
{
    QStringList out;
    for (int i = 0; i < m_tabs->count(); ++i)
        out << m_tabs->tabText(i);
    return out;
}

// ---------------------------------------------------------------- tabs and enables

std::vector<Tab3w> KvProg_3Wire::presentTabs() const
{
    std::vector<Tab3w> tabs = PresentTabs(m_config.model);
    // A chosen image keeps its tab, whatever the model it brought along.
    if (m_isp && m_isp->imageSelected() && std::find(tabs.begin(), tabs.end(), Tab3w::Isp) == tabs.end())
        tabs.insert(tabs.begin() + 1, Tab3w::Isp);
    return tabs;
}

void KvProg_3Wire::RebuildTabs(std::optional<Tab3w> front)
{
    const ReconfigureScope scope(m_reconfiguring);
    // Signals are blocked so that clearing and re-adding pages does not report current-tab changes
    // while the pages come and go.
    const QSignalBlocker block(m_tabs);
    m_tabs->clear();
    // Without a requested front tab, or when that tab is not present, the first tab becomes
    // current.
    int frontIndex = 0;
    for (Tab3w t : presentTabs()) {
        // Pages are reused, not recreated: QTabWidget::clear only removes them from the widget,
        // and they stay alive in m_pages.
        const int at = m_tabs->addTab(m_pages[static_cast<size_t>(t)], TabCaption(t));
        if (front && t == *front)
            frontIndex = at;
    }
    m_tabs->setCurrentIndex(frontIndex);
}

void KvProg_3Wire::LoadAllTabs()
{
    // Only present tabs are loaded, and the ISP tab is skipped, so it is not filled from the
    // record here.
    for (Tab3w t : presentTabs())
        if (t != Tab3w::Isp)
            m_pages[static_cast<size_t>(t)]->LoadFromRecord();
    UpdateEnables();
}

void KvProg_3Wire::UpdateEnables()
{
    // Page controls need the idle lot mode. Writing also needs an attached programmer, no transfer
    // in flight and a loaded record, so an empty default record is never offered for writing.
    const bool idle = m_lotMode == LotMode::Idle;
    m_modelSelect->setEnabled(idle && !m_catalogue.empty());
    m_import->setEnabled(idle && !m_configBusy);
    m_export->setEnabled(idle && !m_configBusy);
    m_writeConfig->setEnabled(idle && m_attached && !m_configBusy && m_configLoaded);
    m_readConfig->setEnabled(idle && m_attached && !m_configBusy);
    // Only present tabs refresh their enables; a hidden tab gets them when LoadAllTabs runs after
    // it becomes present.
    for (Tab3w t : presentTabs())
        m_pages[static_cast<size_t>(t)]->UpdateEnables();
}

void KvProg_3Wire::setLotMode(LotMode mode)
{
    m_lotMode = mode;
    UpdateEnables();
}

void KvProg_3Wire::commitPendingEdits()
{
    // Every page flushes its pending edits, whether or not it is shown.
    for (KvProg3wTab* page : m_pages)
        page->commitPendingEdits();
}

void KvProg_3Wire::showModelInList(int index)
{
    // m_modelIndex remembers the last shown choice so that a failed model change can restore it;
    // the blocker keeps this programmatic selection quiet.
    m_modelIndex = index;
    const QSignalBlocker block(m_modelSelect);
    m_modelSelect->setCurrentIndex(index);
}

// ---------------------------------------------------------------- programmer

void KvProg_3Wire::showProgrammerState()
{
    QString text = ProgrammerStatusText3w(m_attached, m_firmware);
    // Until a firmware reply arrives, a plain attached text replaces the one built from
    // m_firmware, which may still hold an earlier programmer's number.
    if (m_attached && !m_firmwareKnown)
        text = QStringLiteral("KvProg Attached");
    m_programmerLamp->show(m_attached ? StatusPicture::ProgrammerAttached : StatusPicture::ProgrammerDetached, text,
                           m_attached ? colours::green() : colours::red());
}

void KvProg_3Wire::showDriverLamp()
{
    m_driverLamp->show(m_driverConnected ? StatusPicture::DriverConnected : StatusPicture::DriverDisconnected,
                       m_driverConnected ? QStringLiteral("Driver Connect") : QStringLiteral("Driver Disconnect"),
                       m_driverConnected ? colours::green() : colours::red());
}

void KvProg_3Wire::checkProgrammer(bool attached)
{
    m_attached = attached;
    // Every attach change forgets the known firmware, and m_attachCount tags each version query so
    // that a reply meant for an earlier attach can be recognised.
    m_firmwareKnown = false;
    showProgrammerState();
    if (attached) {
        ++m_attachCount;
        askFirmwareVersion();
    }
    if (!attached) {
        clearDriverDetails();
        m_isp->programmerGone();  // a store on its way fails; the tabs' lots end on their own
    }
    UpdateEnables();
}

void KvProg_3Wire::askFirmwareVersion()
{
    if (!m_ctx.link || m_versionAskedFor >= 0)
        return;                                // the answer on its way asks again for a later attach
    // m_versionAskedFor holds the attach count the query was sent for, or -1 when none is
    // outstanding; a send that fails leaves it at -1.
    if (m_session->queryProgrammerFirmware())  // programmerFirmwareRead follows
        m_versionAskedFor = m_attachCount;
}

void KvProg_3Wire::onFirmwareVersion(bool ok, uint16_t firmware, uint16_t hardware)
{
    // The outstanding marker is cleared first so that askFirmwareVersion can send again. For
    // example: attach 1 asks, then an unplug and replug makes count 2 without a query; the reply
    // tagged 1 arrives, 1 != 2, so it asks again for attach 2.
    const int askedFor = m_versionAskedFor;
    m_versionAskedFor = -1;
    if (!m_attached)
        return;
    if (askedFor != m_attachCount) {
        // The answer of an earlier attach: the programmer now plugged in has not been asked yet.
        askFirmwareVersion();
        return;
    }
    if (!ok) {
        // Without a valid reply there is no number to judge: no "V0" and no update offered.
        if (m_ctx.eventLog)
            m_ctx.eventLog->logEvent(QStringLiteral("Read KvProg firmware version Failed!"));
        return;
    }
    m_firmwareKnown = true;
    m_firmware = firmware;
    m_hardware = hardware;
    showProgrammerState();
    // The update offer appears only for firmware at or below kLastOldProgrammerFirmware.
    if (firmware <= kLastOldProgrammerFirmware)
        offerFirmwareUpdate();
}

void KvProg_3Wire::offerFirmwareUpdate()
{
    if (!m_ctx.prompts)
        return;
    const DriverSession::Hold hold(*m_session);  // the page waits while the dialog is open
    DALIGW_IAP dialog(m_session, *m_ctx.prompts, this);
    dialog.mode = DALIGW_IAP::BuiltInMode;
    dialog.firmware = m_firmware;
    dialog.hardware = m_hardware;
    dialog.infoText = ProgrammerFirmwareOfferText(m_firmware);
    // The Hold lasts until exec returns, so it covers the whole modal dialog.
    dialog.exec();
}

// ---------------------------------------------------------------- the rhythm

void KvProg_3Wire::onTicked()
{
    if (!m_attached)
        return;
    if (m_configBusy)
        return;  // the programmer's configuration memory is being read or written
    // A lot's runner keeps its own rhythm; a store waits for its transfer.
    if (m_lotMode == LotMode::Idle)
        m_session->poll();
}

void KvProg_3Wire::onDriverSeen(const DriverParamBlock& block, const DriverModel& model, bool newlyConnected)
{
    // While a lot runs, or for a driver that is already connected, the working configuration is
    // left alone.
    if (m_lotMode == LotMode::Idle && newlyConnected) {
        // A driver plugged in while nothing runs becomes the working configuration.
        int index = -1;
        // A driver whose PowerID is not in the catalogue is still shown but is not taken over.
        if (FindModel(m_catalogue, model.PowerID, &index))
            takeConfiguration(model, block);
    }
    // The details always refresh, but the connect line is logged only when the model name or UID
    // differ from what was shown, so repeated sightings of one driver log once.
    if (showDriverDetails(block, model) && m_ctx.eventLog)
        m_ctx.eventLog->logEvent(DriverEventLine3w(m_shown.modelName, m_shown.uid, QStringLiteral(" Driver Connect!")));
}

void KvProg_3Wire::onDriverGone(bool wasConnected)
{
    // The line is logged only when the session reports the driver was connected and the page was
    // showing one, using the identity still held in m_shown before it is cleared.
    if (wasConnected && m_driverConnected && m_ctx.eventLog)
        m_ctx.eventLog->logEvent(
            DriverEventLine3w(m_shown.modelName, m_shown.uid, QStringLiteral(" Driver Disconnect!")));
    clearDriverDetails();
}

void KvProg_3Wire::onUnknownPowerId(uint16_t powerId, bool wasConnected)
{
    if (m_ctx.eventLog)
        m_ctx.eventLog->logEvent(UnknownPowerIdLine(powerId));
    // A driver that was connected and now reports an unknown PowerID is handled as gone.
    if (wasConnected)
        onDriverGone(true);
}

// ---------------------------------------------------------------- details

bool KvProg_3Wire::showDriverDetails(const DriverParamBlock& block, const DriverModel& model)
{
    if (!m_driverConnected) {
        m_driverConnected = true;
        showDriverLamp();
    }
    const DriverDetails t = DriverDetailsTexts3w(block, model);
    // Compared before m_shown is replaced; after clearDriverDetails, m_shown holds
    // NoDriverDetails, so the first sighting after a disconnect counts as a change.
    const bool identityChanged = t.modelName != m_shown.modelName || t.uid != m_shown.uid;
    m_details->show(t);
    m_shown = t;
    return identityChanged;
}

void KvProg_3Wire::clearDriverDetails()
{
    // Repeat calls do nothing, so the panel and lamp are redrawn only on a real change from
    // connected to disconnected.
    if (!m_driverConnected)
        return;
    m_driverConnected = false;
    m_details->showNoDriver();
    m_shown = NoDriverDetails();
    showDriverLamp();
}

// ---------------------------------------------------------------- configuration

void KvProg_3Wire::takeConfiguration(const DriverModel& model, const DriverParamBlock& record,
                                     std::optional<Tab3w> front)
{
    const ReconfigureScope scope(m_reconfiguring);
    int index = -1;
    // The result is not checked: the model and record are taken either way, and the list shows
    // whatever index FindModel left, starting from -1.
    FindModel(m_catalogue, model.PowerID, &index);
    m_config.model = model;
    m_config.record = record;
    m_configLoaded = true;
    // Values from outside go through the clamps of typed values before a lot can write them.
    ClampTakenOverMainValues(m_config.record, m_config.model);
    showModelInList(index);
    // RebuildTabs comes after the model is set because presentTabs reads m_config.model.
    RebuildTabs(front);
    LoadAllTabs();
}

bool KvProg_3Wire::takeModelWithDefaults(const DriverModel& model, std::optional<Tab3w> front)
{
    // Starts from a copy of the current record, so LoadDefaultConfig writes into the copy and a
    // failure leaves m_config untouched.
    DriverParamBlock record = m_config.record;
    if (!m_ctx.prompts || !LoadDefaultConfig(m_catalogue, model.PowerID, &record, *m_ctx.prompts))
        return false;
    takeConfiguration(model, record, front);
    return true;
}

void KvProg_3Wire::onModelActivated(int index)
{
    // Rejects -1 and any index past the catalogue.
    if (index < 0 || static_cast<size_t>(index) >= m_catalogue.size())
        return;
    // A default file that cannot be loaded leaves the model and the record as they were.
    if (!takeModelWithDefaults(m_catalogue[static_cast<size_t>(index)]))
        showModelInList(m_modelIndex);
}

void KvProg_3Wire::onImport()
{
    if (!m_ctx.prompts)
        return;
    // The import works on copies, and only a successful import replaces the configuration.
    DriverModel model = m_config.model;
    DriverParamBlock record = m_config.record;
    if (!ImportConfigFile3w(m_catalogue, *m_ctx.prompts, &model, &record))
        return;
    takeConfiguration(model, record);
}

bool KvProg_3Wire::takeConfigurationFile(const QByteArray& bytes)
{
    if (!m_ctx.prompts)
        return false;
    DriverModel model = m_config.model;
    DriverParamBlock record = m_config.record;
    // Same copy-then-take pattern as onImport, with the result returned so the caller learns
    // whether the bytes were taken.
    if (!ImportConfigBytes3w(bytes, m_catalogue, *m_ctx.prompts, &model, &record))
        return false;
    takeConfiguration(model, record);
    return true;
}

void KvProg_3Wire::onExport()
{
    if (!m_ctx.prompts || !m_ctx.clock)
        return;
    // Pending edits are committed first so that text still in an edit box becomes part of the
    // exported record.
    commitPendingEdits();
    WriteConfigFile3w(m_config.model, m_config.record, *m_ctx.prompts, *m_ctx.clock);
}

void KvProg_3Wire::onWriteConfig()
{
    if (!m_configLoaded)
        return;  // an empty record is never written
    // Committed before the range check so the check sees the values just typed.
    commitPendingEdits();
    // The programmer writes its configuration into drivers: never a current outside the model's range.
    if (const QString problem = CurrentRangeProblem(m_config.record, m_config.model); !problem.isEmpty()) {
        // The session is held while the error message is open.
        const DriverSession::Hold hold(*m_session);
        if (m_ctx.prompts)
            m_ctx.prompts->message(problem, QString(), MsgIcon::Error);
        return;
    }
    // When the session refuses the write, m_configBusy stays false and the buttons stay as they
    // were.
    if (!m_session->writeProgrammerConfig(m_config.record, m_config.record.PowerID))
        return;
    // Busy stays set until onConfigWritten, which holds off polling and the config buttons.
    m_configBusy = true;
    UpdateEnables();
}

void KvProg_3Wire::onReadConfig()
{
    if (!m_session->readProgrammerConfig())
        return;
    m_configBusy = true;
    UpdateEnables();
}

void KvProg_3Wire::onConfigWritten(const ProgrammerConfigResult& result)
{
    // Busy is cleared first, so the buttons come back whatever the outcome and whether or not the
    // log or prompts exist.
    m_configBusy = false;
    UpdateEnables();
    const QString name = m_config.model.ModelName;
    if (m_ctx.eventLog)
        m_ctx.eventLog->logEvent(result.ok ? QStringLiteral("Write %1 Config to Kvprog Success!").arg(name)
                                           : QStringLiteral("Write %1 Config to Kvprog Failed!").arg(name));
    if (m_ctx.prompts)
        m_ctx.prompts->message(result.ok ? QStringLiteral("Write Config Success.")
                                         : QStringLiteral("Write Config Failed."));
}

void KvProg_3Wire::onConfigRead(const ProgrammerConfigResult& result)
{
    // Busy is cleared and the enables refreshed before any early return, so even without prompts
    // the buttons are freed.
    m_configBusy = false;
    UpdateEnables();
    if (!m_ctx.prompts)
        return;
    if (!result.ok) {
        m_ctx.prompts->message(QStringLiteral("Read Config Failed."));
        return;
    }
    DriverModel model;
    // A block whose PowerID matches no catalogue model is rejected without touching the working
    // configuration.
    if (!FindModel(m_catalogue, result.block.PowerID, &model)) {
        m_ctx.prompts->message(QStringLiteral("No Valid Config."));
        return;
    }
    // The read record goes through takeConfiguration, so it is clamped and the tabs are rebuilt
    // like any other taken-over configuration.
    takeConfiguration(model, result.block);
    m_ctx.prompts->message(QStringLiteral("Read Config Success."));
}
