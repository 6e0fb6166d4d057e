/*
 * Chooses and checks a driver firmware image, then either updates drivers one after another
 * through the tab's own LotRunner or stores the image in the programmer and reads back what it
 * holds. selectImage fills m_image, m_header and m_imageModel and sets m_selected, which gates
 * starting and storing in UpdateEnables. A store goes from onStore through transferDone and a
 * programmer-state request to finishStore. Session signals are shared, so m_storing, m_stateAsked
 * and m_uploadRunning make the tab act only on answers to its own requests. The page's lot mode,
 * set here, drives every enable.
 */
#include "gui/prog3w/KvProg3w_ISP.h"

#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/data/SafeFile.h"
#include "core/history/HistoryRecords.h"
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/link/Transaction.h"
#include "core/prog3w/IspImage3w.h"
#include "core/prog3w/PageTexts3w.h"
#include "gui/app/AppContext.h"
#include "gui/app/HistoryLotStart.h"
#include "gui/controls/Colours.h"
#include "gui/controls/FittingLineEdit.h"
#include "gui/prog3w/KvProg_3Wire.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A little more than the largest image, so that an oversized file is seen as such.
constexpr qint64 kReadLimit = static_cast<qint64>(FirmwareImageHeader::kMaxImageSize) + 1;

}  // namespace

KvProg3w_ISP::KvProg3w_ISP(KvProg_3Wire& page, const Tab3wContext& context, QWidget* parent)
    : KvProg3wTab(context, parent), m_page(page)
{
    setObjectName(QStringLiteral("KvProg3w_ISP"));
    // Before the runner hears it: the driver a lot takes as new gives the working configuration its identity.
    connect(&m_page.session(), &DriverSession::driverSeen, this, [this](const DriverParamBlock& driver) {
        const FirmwareLot& l = lot();
        // The driver's UID and FirmwareVersion are copied into the record only when all of these
        // hold: a firmware lot is running, the lot takes this driver as new, and the driver, the
        // image and the record carry the same PowerID. A driver with any other power ID leaves the
        // record untouched.
        if (m_runner->kind() == LotRunner::Kind::Firmware && l.running() && l.takesAsNewDriver(driver)
            && driver.PowerID == l.imagePowerId() && record().PowerID == driver.PowerID) {
            record().UID = driver.UID;
            record().FirmwareVersion = driver.FirmwareVersion;
        }
    });
    AppContext& ctx = m_page.context();
    // m_runner is still null when the driverSeen handler above is connected. That handler
    // dereferences it only when the signal fires, and by then the constructor has set it.
    m_runner = new LotRunner(m_page.session(), m_page.catalogue(),
                             LotSinks{ctx.eventLog, ctx.sounds, ctx.prompts, ctx.clock}, this);
    // HistoryLotStart is given the runner, so it is built after the runner.
    m_start = std::make_unique<HistoryLotStart>(*m_runner, m_page.session(), m_page.context(), this);
    // buildUi must run before the connections below, because the progress connection takes
    // m_progress as its receiver at connect time and the counter handler writes m_counter.
    buildUi();
    connect(m_runner, &LotRunner::statusChanged, this, &KvProg3w_ISP::showLotStatus);
    connect(m_runner, &LotRunner::counterChanged, this,
            [this](int counter) { m_counter->setText(QString::number(counter)); });
    connect(m_runner, &LotRunner::progress, m_progress, &QProgressBar::setValue);
    // The page goes back to idle only if it is still in lot firmware update, so an end reported in
    // another mode changes nothing.
    connect(m_runner, &LotRunner::ended, this, [this] {
        if (*m_ctx.lotMode == LotMode::LotFirmwareUpdate)
            m_page.setLotMode(LotMode::Idle);
    });
    connect(&m_page.session(), &DriverSession::transferProgress, this, &KvProg3w_ISP::onTransferProgress);
    connect(&m_page.session(), &DriverSession::transferDone, this, &KvProg3w_ISP::onTransferDone);
    connect(&m_page.session(), &DriverSession::storedImageRead, this, [this](int result, const StoredImageInfo& info) {
        // The session also reports stored-image reads this tab did not ask for. Only a query still
        // outstanding from onUpload is taken here, and clearing the flag enables the upload button
        // again.
        if (!m_uploadRunning)
            return;
        m_uploadRunning = false;
        m_info->setPlainText(StoredImageText(result, info, m_page.catalogue()));
        UpdateEnables();
    });
    connect(&m_page.session(), &DriverSession::programmerStateSet, this, [this](int result, uint8_t status) {
        // Likewise, only the state request made in onTransferDone after a store is answered here.
        if (!m_stateAsked)
            return;
        m_stateAsked = false;
        onStoreStateSet(result, status);
    });
}

// The destructor is defined here, where HistoryLotStart is a complete type, because unique_ptr
// needs the full type to delete it.
KvProg3w_ISP::~KvProg3w_ISP() = default;

void KvProg3w_ISP::buildUi()
{
    // These helpers parent each widget to the tab. Every line edit made by field is read-only.
    auto label = [this](const QString& text, const QString& name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    auto field = [this](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setReadOnly(true);
        return e;
    };
    auto button = [this](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };

    auto* grid = new QGridLayout();
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("firmwarePathLineEdit"));
    m_browse = new QToolButton(this);
    m_browse->setObjectName(QStringLiteral("browseToolButton"));
    m_browse->setText(QStringLiteral("..."));
    auto* pathRow = new QHBoxLayout();
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    grid->addWidget(label(QStringLiteral("Select firmware"), QStringLiteral("firmwarePathLabel")), 0, 0);
    grid->addLayout(pathRow, 0, 1);
    m_model = field(QStringLiteral("firmwareModelLineEdit"));
    grid->addWidget(label(QStringLiteral("Model"), QStringLiteral("firmwareModelLabel")), 1, 0);
    grid->addWidget(m_model, 1, 1);
    m_version = field(QStringLiteral("firmwareVersionLineEdit"));
    grid->addWidget(label(QStringLiteral("Firmware version"), QStringLiteral("firmwareVersionLabel")), 2, 0);
    grid->addWidget(m_version, 2, 1);
    m_compileLabel = label(QStringLiteral("Compilation time "), QStringLiteral("compileTimeLabel"));
    m_compileTime = field(QStringLiteral("compileTimeLineEdit"));
    grid->addWidget(m_compileLabel, 3, 0);
    grid->addWidget(m_compileTime, 3, 1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("firmwareProgressBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    grid->addWidget(label(QStringLiteral("Progress"), QStringLiteral("progressLabel")), 4, 0);
    grid->addWidget(m_progress, 4, 1);
    // The image's model, version and build time are shown in red.
    for (QLineEdit* e : {m_model, m_version, m_compileTime})
        SetTextColour(e, colours::red());
    // The build time appears only once an accepted image carries one, and selectImage hides it
    // again at each new choice.
    m_compileLabel->hide();
    m_compileTime->hide();

    auto* online = new QGroupBox(QStringLiteral("Online Firmware update"), this);
    online->setObjectName(QStringLiteral("onlineGroupBox"));
    auto* og = new QGridLayout(online);
    m_counter = field(QStringLiteral("ispCounterLineEdit"));
    auto* status = new FittingLineEdit(this);
    status->setObjectName(QStringLiteral("ispLotStatusLineEdit"));
    m_lotStatus = status;
    m_startLot = button(QStringLiteral("Start lot update"), QStringLiteral("startLotUpdatePushButton"));
    m_stopLot = button(QStringLiteral("Stop lot update"), QStringLiteral("stopLotUpdatePushButton"));
    og->addWidget(label(QStringLiteral("Program counter"), QStringLiteral("ispCounterLabel")), 0, 0);
    og->addWidget(m_counter, 0, 1);
    og->addWidget(m_lotStatus, 1, 0, 1, 2);
    og->addWidget(m_startLot, 2, 0);
    og->addWidget(m_stopLot, 2, 1);
    const QFont lotFont = PageFont(true, 18);
    m_counter->setFont(lotFont);
    m_lotStatus->setFont(lotFont);
    m_lotStatus->setMinimumWidth(260);
    // The status field's height is fixed from its size hint, so the row keeps its height while
    // FittingLineEdit shrinks the font, from at most 18 pixels, to fit long text.
    m_lotStatus->setFixedHeight(m_lotStatus->sizeHint().height());
    status->setLargestPixelSize(18);
    SetTextColour(m_counter, colours::green());

    auto* offline = new QGroupBox(QStringLiteral("Offline Firmware update"), this);
    offline->setObjectName(QStringLiteral("offlineGroupBox"));
    auto* fg = new QGridLayout(offline);
    m_store = button(QStringLiteral("DownLoad Firmware To Kvprog"), QStringLiteral("storeFirmwarePushButton"));
    m_storeWithConfig = button(QStringLiteral("DownLoad Firmware And Config To Kvprog"),
                               QStringLiteral("storeFirmwareAndConfigPushButton"));
    m_storeWithConfig->hide();  // offered by the dialog, not carried out by this tool
    m_upload = button(QStringLiteral("UpLoad From Kvprog"), QStringLiteral("uploadPushButton"));
    m_info = new QPlainTextEdit(this);
    m_info->setObjectName(QStringLiteral("storedImagePlainTextEdit"));
    m_info->setReadOnly(true);
    SetTextColour(m_info, colours::green());
    fg->addWidget(m_store, 0, 0);
    fg->addWidget(m_storeWithConfig, 1, 0);
    fg->addWidget(m_upload, 2, 0);
    // The stored-image text spans rows 0 to 3 of the second column, beside the three buttons.
    fg->addWidget(m_info, 0, 1, 4, 1);
    fg->setColumnStretch(1, 1);

    auto* left = new QVBoxLayout();
    left->addLayout(grid);
    left->addWidget(online);
    left->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(offline, 1);

    // A path typed by hand is checked when typing ends. The field also loses its
    // focus when the page rebuilds its tabs while it takes a configuration (a
    // driver plugged in, say): then the check waits until that is done, so the
    // image's model never cuts into the other change.
    connect(m_path, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also fires when the field loses focus without any change. Only text the
        // user modified is checked, and the modified flag is cleared so the same text is not
        // checked twice.
        if (!m_path->isModified())
            return;
        m_path->setModified(false);
        const QString path = m_path->text();
        if (!m_page.reconfiguring()) {
            selectImage(path);
            return;
        }
        // The check is queued so it runs after the rebuild finishes. By then the lot mode must be
        // idle and the text unchanged; otherwise the typed path is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                if (*m_ctx.lotMode == LotMode::Idle && m_path->text() == path)
                    selectImage(path);
            },
            Qt::QueuedConnection);
    });
    connect(m_browse, &QToolButton::clicked, this, &KvProg3w_ISP::onBrowse);
    connect(m_store, &QPushButton::clicked, this, &KvProg3w_ISP::onStore);
    connect(m_upload, &QPushButton::clicked, this, &KvProg3w_ISP::onUpload);
    connect(m_startLot, &QPushButton::clicked, this, &KvProg3w_ISP::onStartLot);
    connect(m_stopLot, &QPushButton::clicked, this, &KvProg3w_ISP::onStopLot);
    // Sets the first enables once every widget exists. No image is selected yet, so the start and
    // store buttons begin disabled.
    UpdateEnables();
}

// Every input needs the idle mode, and starting a lot or storing also needs an accepted image.
// Stop is offered only in lot firmware update, until a stop is pending. Upload needs an attached
// programmer and no query outstanding.
void KvProg3w_ISP::UpdateEnables()
{
    const LotMode mode = *m_ctx.lotMode;
    const bool idle = mode == LotMode::Idle;
    m_path->setEnabled(idle);
    m_browse->setEnabled(idle);
    m_startLot->setEnabled(idle && m_selected);
    m_store->setEnabled(idle && m_selected);
    m_storeWithConfig->setEnabled(idle && m_selected);
    m_stopLot->setEnabled(mode == LotMode::LotFirmwareUpdate && !lot().stopPending());
    m_upload->setEnabled(idle && m_page.programmerAttached() && !m_uploadRunning);
}

// ---------------------------------------------------------------- the image

void KvProg3w_ISP::refuse(const QString& modelText, const QString& message)
{
    m_model->setText(modelText);
    m_version->clear();
    // An empty message shows only the model text, as for an unreadable file.
    if (!message.isEmpty() && m_page.context().prompts)
        m_page.context().prompts->message(message);
}

void KvProg3w_ISP::onBrowse()
{
    Prompts* prompts = m_page.context().prompts;
    // Without a prompts service there is no file dialog, and nothing changes.
    if (!prompts)
        return;
    FileDialogSpec params;
    params.title = QStringLiteral("Select firmware");
    params.filters = {{QStringLiteral("Firmware(*.bin)"), QStringLiteral("*.bin")}};
    const std::optional<QString> path = prompts->openFile(params);
    if (!path)
        return;
    m_path->setText(*path);
    // The field is marked unmodified so its later editingFinished does not check the same file a
    // second time.
    m_path->setModified(false);
    selectImage(*path);
}

void KvProg3w_ISP::selectImage(const QString& path)
{
    // The previous choice is dropped first, so every refusal below leaves no image selected and
    // the buttons disabled.
    m_selected = false;
    m_image.clear();
    m_compileLabel->hide();
    m_compileTime->hide();
    if (!IspImagePathAccepted(path)) {
        refuse(QStringLiteral("Firmware File Error"), QStringLiteral("Please Select Right Firmware"));
        UpdateEnables();
        return;
    }
    QByteArray bytes;
    // A failed read is sorted by the file's size on disk. Above kMaxImageSize, both the model
    // field and the message say "Size out of range". Otherwise the field says "Firmware File
    // Error" and no message appears.
    if (!ReadWholeFile(path, kReadLimit, &bytes)) {
        // ReadWholeFile refuses a file above its limit: tell a large file from one that cannot be read.
        if (QFileInfo(path).size() > static_cast<qint64>(FirmwareImageHeader::kMaxImageSize))
            refuse(QStringLiteral("Size out of range"), QStringLiteral("Size out of range"));
        else
            refuse(QStringLiteral("Firmware File Error"), QString());
        UpdateEnables();
        return;
    }
    // The model and version texts from the check are shown whether the image is refused or
    // accepted.
    const IspImageCheck check = InspectIspImage(bytes, m_page.catalogue());
    m_model->setText(check.modelText);
    m_version->setText(check.versionText);
    // A TooLarge result shows the same message as an oversized file whose read already failed
    // above.
    if (check.result == IspImageCheck::Result::TooLarge && m_page.context().prompts)
        m_page.context().prompts->message(QStringLiteral("Size out of range"));
    if (check.result == IspImageCheck::Result::Accepted) {
        // The accepted bytes are kept exactly as read, so the bytes sent later are the ones
        // checked.
        m_image = bytes;
        m_imageName = QFileInfo(path).fileName();
        m_header = *check.header;
        m_imageModel = check.model;
        m_selected = true;
        // The page follows the image's model; this tab stays in front.
        m_page.takeModelWithDefaults(m_imageModel, Tab3w::Isp);
        if (m_page.context().eventLog)
            m_page.context().eventLog->logEvent(QStringLiteral("ISP Firmware is Selected"));
        if (!check.buildTimeText.isEmpty()) {
            m_compileTime->setText(check.buildTimeText);
            m_compileLabel->show();
            m_compileTime->show();
        }
        // The page refreshes its own enables only when an image was accepted; this tab refreshes
        // its enables in every case.
        m_page.UpdateEnables();
    }
    UpdateEnables();
}

// ---------------------------------------------------------------- storing the image in the programmer

void KvProg3w_ISP::onStore()
{
    // Only one store runs at a time, and only for an accepted image.
    if (!m_selected || m_storing)
        return;
    AppContext& ctx = m_page.context();
    const QString name = m_imageModel.ModelName;
    // The header values and the file name are copied into locals and captured by value, so the
    // family callback never reads the tab's members when the link runs it.
    const uint16_t kind = m_header.powerId;
    const uint32_t word = m_header.buildTime;
    const uint16_t value = m_header.version;
    const QString fileName = m_imageName;
    const bool started = m_page.session().startTransfer(m_image, [kind, word, value, fileName](CHidLink& link) {
        return StoredImageFamily(link, kind, word, value, fileName);
    });
    if (!started) {
        // If the transfer does not start, m_storing stays false and the page returns to idle at
        // once.
        m_page.setLotMode(LotMode::Idle);
        if (ctx.eventLog)
            ctx.eventLog->logEvent(name + QStringLiteral(" Start Download bin to Kvprog3w Failed!"));
        return;
    }
    // m_storing is set only after the start succeeded. From here on, transfer progress and
    // completion are treated as this store's.
    m_storing = true;
    m_page.setLotMode(LotMode::StoringImage);
    if (ctx.eventLog)
        ctx.eventLog->logEvent(name + QStringLiteral(" Start Download bin to Kvprog3w!"));
}

void KvProg3w_ISP::onStoreStateSet(int result, uint8_t status)
{
    // Stored only when the programmer answers the state with "done".
    finishStore(result == kDataOk && status == kProgrammerStateDone);
}

// Every store ends here, whether it failed or succeeded. This clears the storing flag, empties the
// progress bar, logs the result with the model name, returns the page to idle and shows the
// result.
void KvProg3w_ISP::finishStore(bool ok)
{
    AppContext& ctx = m_page.context();
    m_storing = false;
    m_progress->setValue(0);
    const QString text =
        ok ? QStringLiteral("Download bin to Kvprog3w Success!") : QStringLiteral("Download bin to Kvprog3w Failed!");
    if (ctx.eventLog)
        ctx.eventLog->logEvent(m_imageModel.ModelName + QLatin1Char(' ') + text);
    m_page.setLotMode(LotMode::Idle);
    if (ctx.prompts)
        ctx.prompts->message(text);
}

void KvProg3w_ISP::onUpload()
{
    if (!m_page.context().link || m_uploadRunning)
        return;
    // m_uploadRunning holds the return value of queryStoredImage, so a query the session refuses
    // leaves the upload button enabled.
    m_uploadRunning = m_page.session().queryStoredImage();  // storedImageRead follows
    UpdateEnables();
}

// ---------------------------------------------------------------- transfers

void KvProg3w_ISP::onTransferProgress(int percent)
{
    // Progress from a lot's transfer arrives through the runner's progress signal instead, so it
    // is shown here only while storing.
    if (m_storing)
        m_progress->setValue(percent);
}

void KvProg3w_ISP::onTransferDone(const FirmwareTransferResult& result)
{
    if (!m_storing)
        return;  // a lot's transfer is its runner's
    if (!result.ok) {
        finishStore(false);
        return;
    }
    // A successful transfer fills the bar before the programmer state is requested for the image's
    // power ID.
    m_progress->setValue(100);
    // programmerStateSet follows.
    m_stateAsked = m_page.context().link && m_page.session().setProgrammerState(m_header.powerId, 2);
    // With no link, or a refused request, the store fails at once. Otherwise m_stateAsked routes
    // the answer to onStoreStateSet.
    if (!m_stateAsked)
        finishStore(false);
}

// ---------------------------------------------------------------- lot firmware update

void KvProg3w_ISP::showLotStatus(const LotStatusStyle& s)
{
    // Placing the cursor at 0 keeps the start of a long status in view. The colour follows the
    // style's lot colour.
    m_lotStatus->setText(s.text);
    m_lotStatus->setCursorPosition(0);
    SetTextColour(m_lotStatus, colours::forLot(s.colour));
}

void KvProg3w_ISP::onStartLot()
{
    // A start is refused without an image, while a lot runs, or while an earlier start still waits
    // for the history.
    if (!m_selected || lot().running() || m_start->waiting())
        return;
    // While the lot history answers, the page waits as during a lot.
    m_start->begin(
        FirmwareHistoryLot(ProgrammerFamily::ThreeWire, m_imageModel.ModelName, m_imageName, m_image, m_header),
        [this] {
            // Runs when the history answers. If the runner refuses to start, this returns false
            // and no lot starts; otherwise the page enters lot firmware update.
            if (!m_runner->startFirmware(m_image, m_header, m_imageModel.ModelName))
                return false;
            m_page.setLotMode(LotMode::LotFirmwareUpdate);
            UpdateEnables();
            return true;
        },
        [this](bool waiting) { m_page.setLotMode(waiting ? LotMode::LotFirmwareUpdate : LotMode::Idle); });
}

// True from Start until the history answers or Stop drops the wait.
bool KvProg3w_ISP::lotStarting() const { return m_start->waiting(); }

void KvProg3w_ISP::onStopLot()
{
    // Stop during the history wait cancels the start itself; otherwise Stop goes to the runner of
    // the running lot.
    if (m_start->waiting()) {
        m_start->drop();  // the history's answer starts nothing
        m_page.setLotMode(LotMode::Idle);
        return;
    }
    m_runner->stop();  // waits for a transfer's result; the status shown stays
    UpdateEnables();
}

void KvProg3w_ISP::programmerGone()
{
    if (m_storing)
        m_page.session().stopTransfer();  // the transfer's end reports the failed store
}
