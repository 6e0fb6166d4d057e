/*
 * A modal dialog for a DALI gateway that reads its identity and changes its Modbus address. It
 * also reads and writes the presets of the gateway's two inputs, and uploads, reads back and
 * switches the gateway's schedule file. Every request goes through m_session to the address held
 * in m_gateway and reports back through a callback. The four presets live as address and command
 * bytes in m_presetAddress and m_presetCommand, with 255 in both meaning unused, and showPreset
 * mirrors them into the widgets. While m_uploading is set, from an upload's start until its
 * outcome arrives, every request method returns early, the request widgets are disabled and
 * closing is put off through m_closeWhenDone.
 */
#include "gui/dali/DALIGW_ParameterQueryAndModify.h"

#include "core/app/Prompts.h"
#include "core/dali/DaliSession.h"
#include "core/dali/DaliValues.h"
#include "core/dali/ScheduleFile.h"
#include "core/data/SafeFile.h"
#include "gui/app/AppContext.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <initializer_list>
#include <thread>

#include <limits>

namespace {

// One preset per input edge, indexed as IN1 pressed, IN1 released, IN2 pressed, IN2 released.
constexpr int kPresets = 4;
// Inputs 1 and 2 address the whole of line one and line two when switched on.
constexpr uint8_t kPresetTargets[kPresets] = {80, 80, 180, 180};
// The command byte a preset gets when it is switched on.
constexpr uint8_t kPresetOnCommand = 100;

// A maxLength of 0 leaves QLineEdit's own length limit in place.
QLineEdit* Box(const QString& name, int maxLength, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    if (maxLength > 0)
        box->setMaxLength(maxLength);
    return box;
}

QLineEdit* ReadOnlyBox(const QString& name, QWidget* parent)
{
    auto* box = Box(name, 0, parent);
    box->setReadOnly(true);
    // NoFocus keeps read-only boxes out of the tab order and away from keyboard focus.
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QPushButton* Button(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

DALIGW_ParameterQueryAndModify::DALIGW_ParameterQueryAndModify(AppContext& context, uint32_t itemData, QWidget* parent)
    : QDialog(parent), m_context(context),
      // The frame's session; a dialog built without one (tests) runs its own on the context's bus.
      m_session(context.daliSession ? context.daliSession : new DaliSession(context.dali, this))
{
    setObjectName(QStringLiteral("gatewayParametersDialog"));
    setWindowTitle(QStringLiteral("网关参数查询&修改"));
    setModal(true);
    // The low byte of itemData is taken as the gateway's address, and m_newAddress starts equal to
    // it, so pressing 设置地址 without typing sends the same address.
    m_gateway = static_cast<int>(itemData & 0xFF);
    m_newAddress = m_gateway;

    // The gateway: address and identity.
    auto* gatewayGroup = new QGroupBox(this);
    auto* g = new QGridLayout(gatewayGroup);
    // Three characters are enough for any address up to 255.
    m_address = Box(QStringLiteral("modbusAddressLineEdit"), 3, gatewayGroup);
    m_address->setMaximumWidth(60);
    m_setAddress = Button(QStringLiteral("设置地址"), QStringLiteral("setAddressPushButton"), gatewayGroup);
    m_query = Button(QStringLiteral("查询参数"), QStringLiteral("queryInfoPushButton"), gatewayGroup);
    m_info = ReadOnlyBox(QStringLiteral("gatewayInfoLineEdit"), gatewayGroup);
    m_info->setMinimumWidth(320);
    g->addWidget(new QLabel(QStringLiteral("Modbus地址"), gatewayGroup), 0, 0);
    g->addWidget(m_address, 0, 1);
    g->addWidget(m_setAddress, 0, 2);
    g->addWidget(m_query, 1, 0);
    g->addWidget(m_info, 1, 1, 1, 3);
    g->setColumnStretch(3, 1);

    // The presets of the two inputs.
    auto* presetGroup = new QGroupBox(this);
    auto* p = new QGridLayout(presetGroup);
    const char* captions[kPresets] = {"IN1按下", "IN1释放", "IN2按下", "IN2释放"};
    const char* names[kPresets] = {"in1Pressed", "in1Released", "in2Pressed", "in2Released"};
    for (int i = 0; i < kPresets; ++i) {
        const auto k = static_cast<size_t>(i);
        const QString name = QString::fromLatin1(names[i]);
        m_presetUsed[k] = new QCheckBox(QString::fromUtf8(captions[i]), presetGroup);
        m_presetUsed[k]->setObjectName(name + QStringLiteral("CheckBox"));
        // Preset boxes take at most four characters, and the value itself is checked against 255
        // in onPresetEdited.
        m_presetAddressBox[k] = Box(name + QStringLiteral("AddressLineEdit"), 4, presetGroup);
        m_presetCommandBox[k] = Box(name + QStringLiteral("CommandLineEdit"), 4, presetGroup);
        m_presetAddressBox[k]->setMaximumWidth(70);
        m_presetCommandBox[k]->setMaximumWidth(70);
        p->addWidget(m_presetUsed[k], i, 0);
        p->addWidget(m_presetAddressBox[k], i, 1);
        p->addWidget(m_presetCommandBox[k], i, 2);
        connect(m_presetUsed[k], &QCheckBox::clicked, this, [this, i](bool on) { setPresetUsed(i, on); });
        // Only what the user types is read back; the page's own "MASK" is no input.
        connect(m_presetAddressBox[k], &QLineEdit::textEdited, this,
                [this, i](const QString& text) { onPresetEdited(i, false, text); });
        connect(m_presetCommandBox[k], &QLineEdit::textEdited, this,
                [this, i](const QString& text) { onPresetEdited(i, true, text); });
    }
    m_readPresets = Button(QStringLiteral("IN读取"), QStringLiteral("readPresetsPushButton"), presetGroup);
    m_writePresets = Button(QStringLiteral("IN设置"), QStringLiteral("writePresetsPushButton"), presetGroup);
    p->addWidget(m_readPresets, 0, 3);
    p->addWidget(m_writePresets, 1, 3);
    p->setColumnStretch(4, 1);

    // The schedule file.
    auto* schedule = new QGroupBox(QStringLiteral("定时设置"), this);
    schedule->setObjectName(QStringLiteral("scheduleGroupBox"));
    auto* s = new QGridLayout(schedule);
    m_file = Box(QStringLiteral("scheduleFileLineEdit"), 0, schedule);
    m_browse = Button(QStringLiteral("选取定时文件"), QStringLiteral("scheduleBrowsePushButton"), schedule);
    m_length = ReadOnlyBox(QStringLiteral("scheduleLengthLineEdit"), schedule);
    m_length->setMaximumWidth(90);
    m_uploadButton = Button(QStringLiteral("启动升级"), QStringLiteral("scheduleUploadPushButton"), schedule);
    m_progress = new QProgressBar(schedule);
    m_progress->setObjectName(QStringLiteral("scheduleProgressBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_readSchedule = Button(QStringLiteral("读取定时文件"), QStringLiteral("scheduleReadPushButton"), schedule);
    m_scheduleOn = Button(QStringLiteral("开启定时"), QStringLiteral("scheduleOnPushButton"), schedule);
    m_scheduleOff = Button(QStringLiteral("关闭定时"), QStringLiteral("scheduleOffPushButton"), schedule);
    m_entries = ReadOnlyBox(QStringLiteral("scheduleEntriesLineEdit"), schedule);
    m_entries->setMaximumWidth(70);
    s->addWidget(m_file, 0, 0, 1, 3);
    s->addWidget(m_browse, 0, 3);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(m_length);
    lengthRow->addWidget(new QLabel(QStringLiteral("Bytes"), schedule));
    lengthRow->addStretch(1);
    s->addLayout(lengthRow, 1, 0, 1, 3);
    s->addWidget(m_progress, 2, 0, 1, 3);
    s->addWidget(m_uploadButton, 2, 3);
    auto* controls = new QHBoxLayout;
    controls->addWidget(m_readSchedule);
    controls->addWidget(m_scheduleOn);
    controls->addWidget(m_scheduleOff);
    controls->addStretch(1);
    controls->addWidget(new QLabel(QStringLiteral("有效定时个数"), schedule));
    controls->addWidget(m_entries);
    s->addLayout(controls, 3, 0, 1, 4);
    s->setColumnStretch(0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gatewayGroup);
    layout->addWidget(presetGroup);
    layout->addWidget(schedule);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("closeButtonBox"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &DALIGW_ParameterQueryAndModify::reject);

    connect(m_address, &QLineEdit::textEdited, this, &DALIGW_ParameterQueryAndModify::onAddressEdited);
    connect(m_setAddress, &QPushButton::clicked, this, &DALIGW_ParameterQueryAndModify::setAddress);
    connect(m_query, &QPushButton::clicked, this, &DALIGW_ParameterQueryAndModify::queryInfo);
    connect(m_readPresets, &QPushButton::clicked, this, &DALIGW_ParameterQueryAndModify::readPresets);
    connect(m_writePresets, &QPushButton::clicked, this, &DALIGW_ParameterQueryAndModify::writePresets);
    // textChanged fires both for typed text and for a path set by the browse button, so the length
    // always follows the box.
    connect(m_file, &QLineEdit::textChanged, this, &DALIGW_ParameterQueryAndModify::showFileLength);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        FileDialogSpec params;
        params.title = QStringLiteral("选取定时文件");
        params.defaultName = ScheduleFile::kFileName;
        params.filters = {{QStringLiteral("GWCron(*.bin)"), QStringLiteral("*.bin")}};
        // A cancelled file dialog leaves the box as it is.
        if (const auto path = m_context.prompts->openFile(params))
            m_file->setText(*path);
    });
    connect(m_uploadButton, &QPushButton::clicked, this, &DALIGW_ParameterQueryAndModify::startUpload);
    connect(m_readSchedule, &QPushButton::clicked, this, &DALIGW_ParameterQueryAndModify::readSchedule);
    connect(m_scheduleOn, &QPushButton::clicked, this, [this] { setScheduleEnabled(true); });
    connect(m_scheduleOff, &QPushButton::clicked, this, [this] { setScheduleEnabled(false); });

    // Opening: the address, the identity, and every preset unused.
    m_address->setText(QString::number(m_newAddress));
    // The identity query goes out as the dialog opens, and its answer fills the box later through
    // the callback.
    queryInfo();
    // Presets start as unused, 255 in both bytes with the mask text shown, until IN读取 fetches the
    // gateway's own.
    for (int i = 0; i < kPresets; ++i)
        setPresetUsed(i, false);
}

// A running upload is not cut short when the dialog goes: the session's lane
// carries it to its end (the frame's session joins it before the tool ends).
DALIGW_ParameterQueryAndModify::~DALIGW_ParameterQueryAndModify() = default;

void DALIGW_ParameterQueryAndModify::queryInfo()
{
    // Each request method returns early during an upload, on top of its button being disabled.
    if (m_uploading)
        return;
    // A failed query leaves the box's previous text.
    m_session->gatewayInfo(this, m_gateway, [this](std::optional<std::array<uint16_t, 4>> info) {
        if (info)
            m_info->setText(QStringLiteral("设备类型%1,硬件版本%2,软件版本%3,ID%4")
                                .arg((*info)[0])
                                .arg((*info)[1])
                                .arg((*info)[2])
                                .arg((*info)[3]));
    });
}

void DALIGW_ParameterQueryAndModify::onAddressEdited(const QString& text)
{
    // The text must give a byte from 0 to 255 and may not be empty. Otherwise the box goes back to
    // the last accepted address, so m_newAddress always holds a valid one.
    const auto value = ParseTypedByte(text, 255, EmptyTypedByte::Refused);
    if (!value) {
        m_address->setText(QString::number(m_newAddress));
        return;
    }
    m_newAddress = *value;
    if (text.size() >= 2 && text.startsWith(QLatin1Char('0')))
        m_address->setText(QStringLiteral("0"));
}

void DALIGW_ParameterQueryAndModify::setAddress()
{
    if (m_uploading)
        return;
    // The address is captured at the click, so later edits do not change which value the callback
    // adopts.
    const int address = m_newAddress;
    m_session->setGatewayAddress(this, m_gateway, address, [this, address](int result) {
        // m_gateway changes only when the result is 1, so after any other result every later
        // request still goes to the old address.
        if (result == 1)
            m_gateway = address;
    });
}

void DALIGW_ParameterQueryAndModify::showPreset(int i)
{
    const auto k = static_cast<size_t>(i);
    // A preset counts as unused only when both bytes are 255; address 255 with command 100 is
    // still shown as used.
    const bool used = !(m_presetAddress[k] == 255 && m_presetCommand[k] == 255);
    m_presetUsed[k]->setChecked(used);
    m_presetAddressBox[k]->setEnabled(used);
    m_presetCommandBox[k]->setEnabled(used);
    m_presetAddressBox[k]->setText(used ? QString::number(m_presetAddress[k]) : Dali::kMaskText);
    m_presetCommandBox[k]->setText(used ? QString::number(m_presetCommand[k]) : Dali::kMaskText);
}

void DALIGW_ParameterQueryAndModify::setPresetUsed(int i, bool used)
{
    const auto k = static_cast<size_t>(i);
    // Switching a preset on loads its default target and kPresetOnCommand, so index 2 gives
    // address 180 and command 100; switching it off stores 255 in both.
    m_presetAddress[k] = used ? kPresetTargets[i] : 255;
    m_presetCommand[k] = used ? kPresetOnCommand : 255;
    showPreset(i);
}

void DALIGW_ParameterQueryAndModify::onPresetEdited(int i, bool command, const QString& text)
{
    const auto k = static_cast<size_t>(i);
    uint8_t& value = command ? m_presetCommand[k] : m_presetAddress[k];
    QLineEdit* box = command ? m_presetCommandBox[k] : m_presetAddressBox[k];
    // Refused or empty text puts the last stored value back into the box, leaving the stored byte
    // unchanged.
    const auto typed = ParseTypedByte(text, 255, EmptyTypedByte::Refused);
    if (!typed) {
        box->setText(QString::number(value));
        return;
    }
    value = static_cast<uint8_t>(*typed);
    if (text.size() >= 2 && text.startsWith(QLatin1Char('0')))
        box->setText(QStringLiteral("0"));
}

void DALIGW_ParameterQueryAndModify::readPresets()
{
    if (m_uploading)
        return;
    m_session->readInputPresets(this, m_gateway, [this](std::optional<std::array<uint16_t, 4>> words) {
        if (!words)
            return;
        for (int i = 0; i < kPresets; ++i) {
            const uint16_t word = (*words)[static_cast<size_t>(i)];
            // Each word carries the address in its high byte and the command in its low byte, so
            // 0x5064 gives address 80 and command 100, while kUnusedPreset maps to 255 in both.
            m_presetAddress[static_cast<size_t>(i)] = word == kUnusedPreset ? 255 : static_cast<uint8_t>(word >> 8);
            m_presetCommand[static_cast<size_t>(i)] = word == kUnusedPreset ? 255 : static_cast<uint8_t>(word & 0xFF);
            showPreset(i);
        }
    });
}

void DALIGW_ParameterQueryAndModify::writePresets()
{
    if (m_uploading)
        return;
    std::array<uint16_t, 4> words{};
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = PresetWord(m_presetAddress[i], m_presetCommand[i]);
    m_session->writeInputPresets(nullptr, m_gateway, words);  // sent even if the dialog closes
}

void DALIGW_ParameterQueryAndModify::setScheduleEnabled(bool on)
{
    if (m_uploading)
        return;
    // The switch goes out with no callback, so nothing in the dialog reflects its result.
    m_session->setScheduleEnabled(nullptr, m_gateway, on);
}

void DALIGW_ParameterQueryAndModify::showFileLength(const QString& path)
{
    // The size of a regular file as it is now; nothing is opened while the name is typed.
    const QFileInfo info(path);
    // An empty name, a missing path or a directory shows no length.
    m_length->setText(!path.isEmpty() && info.isFile() ? QString::number(info.size()) : QString());
}

bool DALIGW_ParameterQueryAndModify::startUpload()
{
    // Returns true only when the upload was started; each refusal shows a message and sends
    // nothing.
    if (m_uploading)
        return false;
    const QString path = m_file->text();
    // The name is checked before anything on disk is touched.
    if (!IsScheduleFileName(path)) {
        m_context.prompts->message(QStringLiteral("文件错误！"));
        return false;
    }
    // Only a regular file is opened: a FIFO or a device under the name would hold the window.
    if (QFileInfo::exists(path) && RegularFileSize(path) < 0) {
        m_context.prompts->message(QStringLiteral("文件错误！"));
        return false;
    }
    QFile file;
    QString error;
    // The size limit passed here is the largest qint64, so the file's size is judged only after
    // reading.
    if (!OpenRegularFile(&file, path, std::numeric_limits<qint64>::max(), &error)) {
        m_context.prompts->message(error, QString(), MsgIcon::Error);
        return false;
    }
    // Read once: the bytes checked are the bytes sent.
    const QByteArray content = file.read(ScheduleFile::kMaxFileBytes + 1);
    // PadScheduleFile yields nothing when the content does not meet the schedule file's size
    // rules, and the padded bytes are what gets sent.
    const auto padded = PadScheduleFile(content);
    if (!padded) {
        m_context.prompts->message(QStringLiteral("文件大小错误！"));
        return false;
    }
    startUploadWorker(*padded);
    return true;
}

void DALIGW_ParameterQueryAndModify::startUploadWorker(const QByteArray& padded)
{
    // Requests are disabled and the bar is reset to 0 before m_uploading is set and the upload
    // starts.
    setRequestsEnabled(false);
    m_progress->setValue(0);
    // The upload is never cut short: the dialog (or the tool) going waits for it,
    // so the gateway is not left with half a file.
    m_uploading = true;
    m_session->uploadSchedule(
        this, m_gateway, padded, [this](int percent) { m_progress->setValue(percent); },
        [this](int outcome) { onUploadFinished(outcome); });
}

void DALIGW_ParameterQueryAndModify::onUploadFinished(int outcome)
{
    const bool ok = outcome == ScheduleFile::kSucceeded;
    // The bar shows 100 or 0 while the outcome message is shown, then is set back to 0 for the
    // next upload.
    m_progress->setValue(ok ? 100 : 0);
    m_context.prompts->message(ok ? QStringLiteral("写入成功！") : QStringLiteral("写入失败！"));
    m_progress->setValue(0);
    // m_uploading is cleared and the widgets are enabled again before the deferred close, which
    // calls QDialog::reject directly.
    m_uploading = false;
    setRequestsEnabled(true);
    if (m_closeWhenDone)
        QDialog::reject();
}

void DALIGW_ParameterQueryAndModify::setRequestsEnabled(bool enabled)
{
    // While an upload runs the gateway takes no other request from the dialog: a
    // new address would strand the rest of the file's chunks at the old one.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_uploadButton, m_readSchedule, m_file, m_browse, m_setAddress, m_query,
                                         m_readPresets, m_writePresets, m_scheduleOn, m_scheduleOff})
        w->setEnabled(enabled);
}

void DALIGW_ParameterQueryAndModify::readSchedule()
{
    if (m_uploading || m_readingSchedule)
        return;
    // m_readingSchedule blocks a second read while one is pending; the callback clears it before
    // the file is saved.
    m_readingSchedule = true;
    m_session->readSchedule(this, m_gateway, [this](const ScheduleReadBack& back) {
        m_readingSchedule = false;
        saveSchedule(back);
    });
}

void DALIGW_ParameterQueryAndModify::saveSchedule(const ScheduleReadBack& back)
{
    // The entry count is shown whenever the read-back carries one, even if it also reports an
    // error.
    if (back.haveEntries)
        m_entries->setText(QString::number(back.entries));
    if (back.error != ScheduleReadBack::Error::None) {
        m_context.prompts->message(back.errorText());
        return;
    }
    FileDialogSpec params;
    params.title = QStringLiteral("Save File");
    params.defaultName = QStringLiteral("GWCron");
    params.defaultExtension = QStringLiteral("bin");
    params.filters = {{QStringLiteral("GWCron(*.bin)"), QStringLiteral("*.bin")}};
    // A cancelled save dialog discards the read-back bytes.
    const auto path = m_context.prompts->saveFile(params);
    if (!path)
        return;
    QString error;
    // A failed write is reported with the error text WriteFileAtomically returns, shown as an
    // error message.
    if (!WriteFileAtomically(*path, back.bytes, &error))
        m_context.prompts->message(error, QString(), MsgIcon::Error);
}

void DALIGW_ParameterQueryAndModify::reject()
{
    // The Close button and QDialog's Escape handling both lead here. During an upload the dialog
    // stays open and onUploadFinished closes it.
    if (m_uploading) {
        // The gateway must not be left with half a file: close once the upload ends.
        m_closeWhenDone = true;
        return;
    }
    QDialog::reject();
}
