/*
 * Lets the operator pick a .bin firmware image, checks its size and finds its header, shows the
 * model and version the header names, and hands the image to the window's lot history start, which
 * holds the callable that starts the runner's firmware lot. m_header and m_image are cleared at
 * every path change and set together only once a header is found, so imagePowerId() is nonzero
 * exactly while a usable image is held, and that gates Start in applyEnables. Every change emits
 * stateChanged so that the page reapplies its enable rules. The progress bar is wired straight to
 * the runner's progress signal.
 */
#include "gui/prog4w/FirmwareLotPanel.h"

#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/data/LotRecord.h"
#include "core/data/SafeFile.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/history/HistoryRecords.h"
#include "core/session/DriverSession.h"
#include "core/session/LotRunner.h"
#include "gui/app/AppContext.h"
#include "gui/app/HistoryLotStart.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <limits>

FirmwareLotPanel::FirmwareLotPanel(AppContext& context, DriverSession& session, const DriverCatalogue& catalogue,
                                   LotRunner& runner, HistoryLotStart& start, QWidget* parent)
    : QGroupBox(QStringLiteral("Firmware update"), parent), m_ctx(context), m_session(session), m_catalogue(catalogue),
      m_runner(runner), m_historyStart(start)
{
    setObjectName(QStringLiteral("firmwareGroupBox"));
    auto* grid = new QGridLayout(this);
    // Each caption label is also kept in m_captions so that addCaptionsTo can hand them to the
    // page.
    auto caption = [this](const QString& text, const QString& name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        m_captions.append(l);
        return l;
    };
    auto readOnly = [this](const QString& name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setReadOnly(true);
        return e;
    };
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("firmwareFileLineEdit"));
    m_path->setPlaceholderText(QStringLiteral("Select firmware"));
    m_browse = new QToolButton(this);
    m_browse->setObjectName(QStringLiteral("firmwareBrowseToolButton"));
    m_browse->setText(QStringLiteral("..."));
    m_model = readOnly(QStringLiteral("firmwareModelLineEdit"));
    m_versionField = readOnly(QStringLiteral("firmwareVersionLineEdit"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("firmwareProgressBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_start = new QPushButton(QStringLiteral("Start lot update"), this);
    m_start->setObjectName(QStringLiteral("startLotUpdatePushButton"));
    m_stop = new QPushButton(QStringLiteral("Stop lot update"), this);
    m_stop->setObjectName(QStringLiteral("stopLotUpdatePushButton"));
    grid->addWidget(caption(QStringLiteral("Select firmware"), QStringLiteral("firmwareFileLabel")), 0, 0);
    grid->addWidget(m_path, 0, 1, 1, 2);
    grid->addWidget(m_browse, 0, 3);
    // The model field gets a row of its own: it also carries the longer refusal texts.
    grid->addWidget(caption(QStringLiteral("Model"), QStringLiteral("firmwareModelLabel")), 1, 0);
    grid->addWidget(m_model, 1, 1, 1, 3);
    grid->addWidget(caption(QStringLiteral("Firmware"), QStringLiteral("firmwareVersionLabel")), 2, 0);
    grid->addWidget(m_versionField, 2, 1, 1, 3);
    grid->addWidget(m_progress, 3, 0, 1, 4);
    grid->addWidget(m_start, 4, 0, 1, 2);
    grid->addWidget(m_stop, 4, 2, 1, 2);

    // A path set by the browse button (or by the program) is checked at once; a path typed by hand is
    // checked when the typing is done, not at every keystroke.
    connect(m_path, &QLineEdit::textChanged, this, [this](const QString& path) {
        // QLineEdit::setText clears the modified flag, so text set by onBrowse arrives here
        // unmodified and is checked at once; a keystroke sets the flag and waits for
        // editingFinished.
        if (!m_path->isModified())
            onPathChanged(path);
    });
    connect(m_path, &QLineEdit::editingFinished, this, [this] {
        if (!m_path->isModified())
            return;
        // Clearing the flag makes a later editingFinished without new typing, such as a second
        // focus loss, skip the check.
        m_path->setModified(false);
        onPathChanged(m_path->text());
    });
    connect(m_browse, &QToolButton::clicked, this, &FirmwareLotPanel::onBrowse);
    connect(m_start, &QPushButton::clicked, this, &FirmwareLotPanel::onStart);
    connect(m_stop, &QPushButton::clicked, this, &FirmwareLotPanel::onStop);
    // The bar shows the runner's progress values as they come; QProgressBar ignores values outside
    // its 0 to 100 range.
    connect(&m_runner, &LotRunner::progress, m_progress, &QProgressBar::setValue);
}

// The lot's state lives in the runner; the panel keeps none of its own.
const FirmwareLot& FirmwareLotPanel::lot() const { return m_runner.firmwareLot(); }

void FirmwareLotPanel::addCaptionsTo(QList<QLabel*>& captions) const { captions.append(m_captions); }

void FirmwareLotPanel::applyEnables(bool busy, bool lotProgramming)
{
    m_path->setEnabled(!busy);
    m_browse->setEnabled(!busy);
    // Start needs a parsed image, an idle page, no transfer in the session and no settings write
    // pending in the runner's programming lot; Stop needs a running firmware lot and no lot
    // programming.
    m_start->setEnabled(imagePowerId() != 0 && !busy && !m_session.transferRunning()
                        && !m_runner.programmingLot().writePending());
    m_stop->setEnabled(lot().running() && !lotProgramming);
}

// ---------------------------------------------------------------- image

void FirmwareLotPanel::refuse(const QString& modelText, const QString& message)
{
    // An empty message shows no box; the model field still gets the refusal text and the version
    // field is cleared.
    if (!message.isEmpty())
        m_ctx.prompts->message(message);
    m_model->setText(modelText);
    m_versionField->clear();
    Q_EMIT stateChanged();
}

void FirmwareLotPanel::onPathChanged(const QString& path)
{
    // Cleared first so that every refusal below leaves imagePowerId() at 0 and Start disabled.
    m_header.reset();
    m_image.clear();
    // The suffix test is case sensitive: "fw.bin" passes, "fw.BIN" is refused.
    if (path.size() < 4 || !path.endsWith(QStringLiteral(".bin"), Qt::CaseSensitive)) {
        refuse(QStringLiteral("Firmware File Error"), QStringLiteral("Please Select Right Firmware"));
        return;
    }
    // Only a regular file is opened: a FIFO or a device under the name would hold the window.
    QFile file;
    // The limit passed here is the largest qint64, so this call sets no size bound; the size is
    // checked by the read below.
    if (!OpenRegularFile(&file, path, std::numeric_limits<qint64>::max())) {
        refuse(QStringLiteral("Firmware File Error"), QString());
        return;
    }
    // Read one byte beyond the limit: enough to tell an oversized file without reading it all.
    const QByteArray image = file.read(static_cast<qint64>(FirmwareImageHeader::kMaxImageSize) + 1);
    // If kMaxImageSize were 1000, a 1001-byte file reads 1001 bytes and is refused, while a
    // 1000-byte file reads 1000 bytes with nothing left over and goes on.
    if (image.size() > static_cast<qsizetype>(FirmwareImageHeader::kMaxImageSize) || file.bytesAvailable() > 0) {
        refuse(QStringLiteral("Size out of range"), QStringLiteral("Size out of range"));
        return;
    }
    const auto header =
        FindFirmwareImageHeader(reinterpret_cast<const uint8_t*>(image.constData()), static_cast<size_t>(image.size()));
    if (!header) {
        refuse(QStringLiteral("FirmwareFile Invalid"), QString());
        return;
    }
    m_header = header;
    m_image = image;
    // The catalogue file lists 3-wire models too: only a model of the page's catalogue names the image.
    DriverModel model;
    // The model must be found in the catalogue file and also in the page's own catalogue
    // (FindModel is passed no index pointer, so only its result counts); otherwise the image stays
    // chosen under the unknown-model text.
    if (LookupModelInFile(header->powerId, &model, *m_ctx.prompts)
        && FindModel(m_catalogue, header->powerId, static_cast<int*>(nullptr))) {
        m_model->setText(model.ModelName);
        m_ctx.eventLog->logEvent(QStringLiteral("ISP Firmware is Selected"));
    } else {
        m_model->setText(QStringLiteral("Unknow Driver Model"));
    }
    m_versionField->setText(FormatVersion(header->version));
    Q_EMIT stateChanged();
}

void FirmwareLotPanel::onBrowse()
{
    FileDialogSpec params;
    params.title = QStringLiteral("Select firmware");
    params.filters = {{QStringLiteral("Firmware(*.bin)"), QStringLiteral("*.bin")}};
    // The hold keeps the session from ticking while the modal file dialog is open.
    DriverSession::Hold hold(m_session);
    // A cancelled dialog leaves the path as it was; a chosen path goes through textChanged and is
    // checked at once.
    if (const auto path = m_ctx.prompts->openFile(params))
        m_path->setText(*path);
}

// ---------------------------------------------------------------- lot update

void FirmwareLotPanel::onStart()
{
    // A click while the history has not answered an earlier start is ignored.
    if (!m_header || m_historyStart.waiting())
        return;
    // Copies taken now: the start callable uses the image, header and model text of this click
    // even if the path changes before the history answers.
    const QByteArray image = m_image;
    const FirmwareImageHeader header = *m_header;
    const QString model = m_model->text();
    // The history record is given only the file name of the path; the firmware lot starts through
    // the second callable, and the third emits stateChanged whatever its flag.
    m_historyStart.begin(
        FirmwareHistoryLot(ProgrammerFamily::FourWire, model, QFileInfo(m_path->text()).fileName(), image, header),
        [this, image, header, model] { return m_runner.startFirmware(image, header, model); },
        [this](bool) { Q_EMIT stateChanged(); });
    Q_EMIT stateChanged();
}

void FirmwareLotPanel::onStop()
{
    m_runner.stop();  // a transfer already running goes on; its result is still handled
    Q_EMIT stateChanged();
}
