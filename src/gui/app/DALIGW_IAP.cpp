/*
 * Drives the programmer's firmware update dialog. As it first opens, prepare() reads the current
 * firmware and hardware numbers from the session, or shows the opener's text in built-in mode, and
 * enables the controls only while the programmer's link is connected. Start ISP takes either the
 * built-in image or a checked file, disables the controls and hands the bytes to the session.
 * Progress and the result come back through onProgress(), whose outcome code is 0 while running, 1
 * on success and 2 on failure. Closing is refused while m_transferring is set.
 */
#include "gui/app/DALIGW_IAP.h"

#include "core/app/Prompts.h"
#include "core/data/SafeFile.h"
#include "core/link/CHidLink.h"
#include "core/link/PumpWait.h"
#include "core/session/DriverSession.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

DALIGW_IAP::DALIGW_IAP(DriverSession* session, Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_session(session), m_prompts(prompts), m_info(new QPlainTextEdit(this)),
      m_selectLabel(new QLabel(QStringLiteral("Select File"), this)), m_fileEdit(new QLineEdit(this)),
      m_browse(new QToolButton(this)), m_lengthEdit(new QLineEdit(this)),
      m_bytesLabel(new QLabel(QStringLiteral("Bytes"), this)), m_progress(new QProgressBar(this)),
      m_start(new QPushButton(QStringLiteral("Start ISP"), this)), m_group(new QGroupBox(QStringLiteral("IAP"), this))
{
    setObjectName(QStringLiteral("firmwareUpdateDialog"));
    setWindowTitle(QStringLiteral("Firmware Update"));
    setModal(true);
    m_info->setObjectName(QStringLiteral("infoPlainTextEdit"));
    m_info->setReadOnly(true);
    m_info->setMinimumHeight(90);
    m_fileEdit->setObjectName(QStringLiteral("fileLineEdit"));
    m_browse->setObjectName(QStringLiteral("browseToolButton"));
    m_browse->setText(QStringLiteral("..."));
    m_lengthEdit->setObjectName(QStringLiteral("lengthLineEdit"));
    m_lengthEdit->setReadOnly(true);
    m_lengthEdit->setMaximumWidth(100);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_start->setObjectName(QStringLiteral("startIspPushButton"));
    m_group->setObjectName(QStringLiteral("iapGroupBox"));

    auto* grid = new QGridLayout(m_group);
    grid->addWidget(m_selectLabel, 0, 0);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_fileEdit, 1);
    fileRow->addWidget(m_browse);
    grid->addLayout(fileRow, 0, 1, 1, 3);
    grid->addWidget(m_lengthEdit, 1, 1);
    grid->addWidget(m_bytesLabel, 1, 2);
    grid->addWidget(m_progress, 2, 0, 1, 3);
    grid->addWidget(m_start, 2, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_info);
    layout->addWidget(m_group);
    resize(480, 260);

    // Each edit measures the named file again; a negative size (no regular file there) clears the
    // length field instead of showing a number.
    connect(m_fileEdit, &QLineEdit::textChanged, this, [this](const QString& path) {
        // The length of a regular file under the name, as it is now; nothing is opened while it is typed.
        const qint64 size = RegularFileSize(path);
        m_lengthEdit->setText(size >= 0 ? QString::number(size) : QString());
    });
    connect(m_browse, &QToolButton::clicked, this, [this] {
        FileDialogSpec params;
        params.title = QStringLiteral("Select File");
        params.defaultName = QString::fromLatin1(kFileName);
        params.filters = {{QStringLiteral("Firmware(*.bin)"), QStringLiteral("*.bin")},
                          {QStringLiteral("All Files(*.*)"), QStringLiteral("*")}};
        // A cancelled file dialog gives no path and keeps the current name. A chosen path goes
        // through setFileName, so the textChanged handler above refreshes the length.
        if (const auto path = m_prompts.openFile(params))
            setFileName(*path);
    });
    connect(m_start, &QPushButton::clicked, this, [this] { startIsp(); });
}

// A transfer still on its way runs to its end in the session; its replies find no dialog.
DALIGW_IAP::~DALIGW_IAP() = default;

// Q_INIT_RESOURCE has to be used outside any namespace or class, hence this free helper. It
// registers the compiled-in resources so the ":/firmware/" path resolves.
static void initFirmwareResource() { Q_INIT_RESOURCE(resources); }

QByteArray DALIGW_IAP::BuiltInImage()
{
    initFirmwareResource();
    QFile f(QStringLiteral(":/firmware/MCU_BIN_380.bin"));
    // An image that cannot be opened comes back as an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void DALIGW_IAP::showEvent(QShowEvent* event)
{
    // Preparing runs once per dialog; later shows keep what the first one read.
    if (!m_prepared)
        prepare();
    QDialog::showEvent(event);
}

void DALIGW_IAP::prepare()
{
    // Set first, because the event loop below can deliver another show event, which must not
    // prepare a second time.
    m_prepared = true;
    if (mode == BuiltInMode) {
        m_info->setPlainText(infoText);
    } else {
        // The numbers are shown as the dialog opens: the window stays live while the session reads them.
        uint16_t fw = 0;
        uint16_t hw = 0;
        QEventLoop wait;
        bool answered = false;
        // The reply comes before the wait ends (or never, when the session goes first).
        const bool asked = m_session && m_session->queryProgrammerFirmware([&](bool ok, uint16_t f, uint16_t h) {
            answered = true;
            if (ok) {
                fw = f;
                hw = h;
            }
            wait.quit();
        });
        if (asked && !answered) {
            // If the session is destroyed, that also ends the wait, so a session that goes without
            // answering does not hold the dialog; the numbers then show as 0.
            connect(m_session, &QObject::destroyed, &wait, &QEventLoop::quit);
            wait.exec();
        }
        firmware = fw;
        hardware = hw;
        m_info->setPlainText(QStringLiteral("Current Firmware:%1,Hardware:%2").arg(fw).arg(hw));
    }
    // Without a connected link the start and file controls stay disabled, whatever the mode.
    const bool connected = programmerConnected();
    m_start->setEnabled(connected);
    m_fileEdit->setEnabled(connected);
    m_browse->setEnabled(connected);
    // The file row and length are shown only in file mode; in built-in mode only the Start button
    // is left in the group.
    const bool fileControls = mode == FileMode;
    for (QWidget* w :
         {static_cast<QWidget*>(m_selectLabel), static_cast<QWidget*>(m_fileEdit), static_cast<QWidget*>(m_browse),
          static_cast<QWidget*>(m_lengthEdit), static_cast<QWidget*>(m_bytesLabel)})
        w->setVisible(fileControls);
}

void DALIGW_IAP::setFileName(const QString& path) { m_fileEdit->setText(path); }

bool DALIGW_IAP::startIsp()
{
    // A second click while a transfer runs starts nothing and returns false.
    if (m_transferring)
        return false;
    if (mode == BuiltInMode) {
        // Only Start is disabled here, since the file controls are hidden in this mode.
        m_start->setEnabled(false);
        startTransfer(BuiltInImage());
        return true;
    }
    const QString path = m_fileEdit->text();
    // The file name must be exactly kFileName, compared case-sensitively; the folder can be any.
    if (QFileInfo(path).fileName() != QLatin1String(kFileName)) {
        m_prompts.message(QStringLiteral("Bin File Failure！"));
        return false;
    }
    // Only a regular file is opened: a FIFO or a device under the name would hold the window.
    QFile file;
    QString error;
    // The open itself gets no size limit; the size is checked against kMaxFileSize just below.
    if (!OpenRegularFile(&file, path, std::numeric_limits<qint64>::max(), &error)) {
        m_prompts.message(error, QString(), MsgIcon::Error);
        return false;
    }
    if (file.size() > kMaxFileSize) {
        m_prompts.message(QStringLiteral("Size Exceed 122K！"));
        return false;
    }
    // Reading one byte past the limit tells a file that grew after the size check apart from one
    // that fits exactly.
    const QByteArray image = file.read(kMaxFileSize + 1);
    if (image.size() > kMaxFileSize) {  // grew since it was measured
        m_prompts.message(QStringLiteral("Size Exceed 122K！"));
        return false;
    }
    setControlsEnabled(false);
    startTransfer(image);
    return true;
}

bool DALIGW_IAP::programmerConnected() const
{
    return m_session && m_session->link() && m_session->link()->IsConnected();
}

void DALIGW_IAP::startTransfer(const QByteArray& image)
{
    m_transferring = true;
    onProgress(0, 0);
    // The session may call back after the dialog is gone; the guarded pointer turns those calls
    // into nothing.
    const QPointer<DALIGW_IAP> self(this);
    const bool started = m_session
                         && m_session->updateProgrammerFirmware(
                             image,
                             [self](int percent) {
                                 if (self)
                                     self->onProgress(percent, 0);
                             },
                             [self](const FirmwareTransferResult& result) {
                                 if (!self)
                                     return;
                                 self->m_transferring = false;
                                 // m_transferring is cleared before onProgress, so the dialog can
                                 // be closed again by the time the result is shown.
                                 self->onProgress(result.ok ? 100 : 0, result.ok ? 1 : 2);
                             });
    // A missing session, or one that does not take the image, is reported at once as a failure, so
    // the controls come back.
    if (!started) {
        m_transferring = false;
        onProgress(0, 2);
    }
}

void DALIGW_IAP::onProgress(int percent, int outcome)
{
    m_progress->setValue(percent);
    // Outcome 0 only moves the bar.
    if (outcome == 0)
        return;
    // A successful built-in update shows no message. After a short pause with the full bar, the
    // dialog resets and closes through accept().
    if (outcome == 1 && mode == BuiltInMode) {
        PumpWait(100);
        m_progress->setValue(0);
        setControlsEnabled(true);
        accept();
        return;
    }
    // File mode, and any failure, end with a message box and the controls enabled again for
    // another attempt.
    m_prompts.message(outcome == 1 ? QStringLiteral("Firmware Update Success！")
                                   : QStringLiteral("Firmware Update Failure！"));
    m_progress->setValue(0);
    setControlsEnabled(true);
}

void DALIGW_IAP::setControlsEnabled(bool enabled)
{
    m_start->setEnabled(enabled);
    m_fileEdit->setEnabled(enabled);
    m_browse->setEnabled(enabled);
}

void DALIGW_IAP::reject()
{
    // The programmer must not be left half-written: the dialog stays until the transfer ends.
    if (m_transferring)
        return;
    // Escape and the window's close button both arrive here, so neither one closes the dialog
    // mid-transfer.
    QDialog::reject();
}
