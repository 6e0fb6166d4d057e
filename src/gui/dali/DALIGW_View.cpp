/*
 * Shows one gateway's two DALI lines side by side and sends their commands through the session.
 * Each line gets scan, stop and sync buttons, six status boxes, five broadcast test buttons and
 * sixteen broadcast scene buttons. A single-shot timer asks for both lines' status words and is
 * re-armed from the answer's callback. Each command stops that timer first and calls resumePoll
 * from its own callback. m_pollEnabled is false only while a status request is out, so a command
 * that ends during a poll leaves the restart to the poll's callback.
 */
#include "gui/dali/DALIGW_View.h"

#include "core/app/EventLog.h"
#include "core/dali/DaliSession.h"
#include "core/dali/DaliValues.h"
#include "core/link/CHidLink.h"
#include "gui/app/AppContext.h"
#include "gui/app/PageHost.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Index 0 names the first line; any other index names the second.
QString ChannelWord(int channelIndex)
{
    return channelIndex == 0 ? QStringLiteral("通道一") : QStringLiteral("通道二");
}

// Read-only and outside keyboard focus: its text is written by showStatus and, for the scanning
// box, also by the scan callbacks.
QLineEdit* StatusBox(const QString& name, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    box->setMinimumWidth(80);
    return box;
}

QPushButton* Button(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

DALIGW_View::DALIGW_View(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context),
      // The frame's session; a page built without one (tests) runs its own on the context's bus.
      m_session(context.daliSession ? context.daliSession : new DaliSession(context.dali, this)),
      m_timer(new QTimer(this)), m_header(new QLineEdit(this))
{
    setObjectName(QStringLiteral("DALIGW_View"));
    // The address is read once here; every request the page sends goes to this gateway.
    m_gateway = context.daliSelection.gatewayAddress();

    m_header->setObjectName(QStringLiteral("headerLineEdit"));
    m_header->setReadOnly(true);
    m_header->setFocusPolicy(Qt::NoFocus);
    m_header->setText(QStringLiteral("Modbus地址%1").arg(m_gateway));
    m_header->setMaximumWidth(260);

    auto* channels = new QHBoxLayout;
    channels->addWidget(buildChannel(0));
    channels->addWidget(buildChannel(1));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addLayout(channels);
    layout->addStretch(1);

    // Timer 106: the status of both lines once a second, from the start until the page goes.
    m_timer->setObjectName(QStringLiteral("statusTimer"));
    // Single-shot rather than repeating: each poll re-arms it only after its answer, and the
    // commands stop and restart it around their own requests.
    m_timer->setSingleShot(true);
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &DALIGW_View::onPollTimer);
    // Set before the first start, so a command that ends before the first poll fires may restart
    // the timer through resumePoll.
    m_pollEnabled = true;
    m_timer->start();
}

DALIGW_View::~DALIGW_View() = default;

QWidget* DALIGW_View::buildChannel(int index)
{
    Channel& ch = m_channels[static_cast<size_t>(index)];
    // Object names carry the line number, 1 or 2, so the first line's search button is
    // searchPushButton1 and the second's searchPushButton2.
    const QString n = QString::number(index + 1);
    auto* group = new QGroupBox(ChannelWord(index), this);
    group->setObjectName(QStringLiteral("channelGroupBox") + n);
    auto* grid = new QGridLayout(group);

    const QString scanTexts[3] = {QStringLiteral("设备搜索"), QStringLiteral("扩展分配"), QStringLiteral("全新分配")};
    const char* scanNames[3] = {"searchPushButton", "extendedAssignPushButton", "newAssignPushButton"};
    auto* scans = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        ch.scanButtons[i] = Button(scanTexts[i], QString::fromLatin1(scanNames[i]) + n, group);
        scans->addWidget(ch.scanButtons[i]);
        // The loop index doubles as the Scan value, so these texts must stay in the enum's order:
        // Search, Extended, New.
        const Scan scan = static_cast<Scan>(i);
        connect(ch.scanButtons[i], &QPushButton::clicked, this, [this, index, scan] { startScan(index, scan); });
    }
    ch.stop = Button(QStringLiteral("停止扫描"), QStringLiteral("stopScanPushButton") + n, group);
    ch.sync = Button(QStringLiteral("同步信息"), QStringLiteral("syncPushButton") + n, group);
    scans->addWidget(ch.stop);
    scans->addWidget(ch.sync);
    connect(ch.stop, &QPushButton::clicked, this, [this, index] { stopScan(index); });
    connect(ch.sync, &QPushButton::clicked, this, [this, index] { syncDevices(index); });
    grid->addLayout(scans, 0, 0, 1, 4);

    ch.busIdle = StatusBox(QStringLiteral("busIdleLineEdit") + n, group);
    ch.busError = StatusBox(QStringLiteral("busErrorLineEdit") + n, group);
    ch.tooMany = StatusBox(QStringLiteral("tooManyDevicesLineEdit") + n, group);
    ch.timeout = StatusBox(QStringLiteral("assignTimeoutLineEdit") + n, group);
    ch.scanning = StatusBox(QStringLiteral("scanningLineEdit") + n, group);
    ch.found = StatusBox(QStringLiteral("devicesFoundLineEdit") + n, group);
    const struct {
        const char* label;
        QLineEdit* box;
    } rows[] = {
        {"总线空闲", ch.busIdle},
        {"总线错误", ch.busError},
        {"扫描错误（设备超过64个）", ch.tooMany},
        {"扫描错误（分配超时）", ch.timeout},
        {"设备扫描中", ch.scanning},
        {"扫描到设备数量", ch.found},
    };
    // Two label and box pairs per row below the scan buttons: pair i goes to row 1 + i/2 and
    // column (i%2)*2. So i = 3 (assign timeout) lands in row 2, with its label in column 2 and its
    // box in column 3.
    for (int i = 0; i < 6; ++i) {
        const int row = 1 + i / 2;
        const int column = (i % 2) * 2;
        grid->addWidget(new QLabel(QString::fromUtf8(rows[i].label), group), row, column);
        grid->addWidget(rows[i].box, row, column + 1);
    }

    auto* quick = new QGroupBox(QStringLiteral("快速测试"), group);
    auto* quickRow = new QHBoxLayout(quick);
    const struct {
        const char* text;
        const char* name;
        Broadcast command;
    } commands[] = {
        {"关闭", "offPushButton", Broadcast::Off},          {"最大亮度", "maxLevelPushButton", Broadcast::Max},
        {"最小亮度", "minLevelPushButton", Broadcast::Min}, {"调亮", "levelUpPushButton", Broadcast::Up},
        {"调暗", "levelDownPushButton", Broadcast::Down},
    };
    for (const auto& c : commands) {
        auto* b = Button(QString::fromUtf8(c.text), QString::fromLatin1(c.name) + n, quick);
        quickRow->addWidget(b);
        // Copied out so the lambda holds the command value itself, not a reference into the local
        // table that ends with this function.
        const Broadcast command = c.command;
        connect(b, &QPushButton::clicked, this, [this, index, command] { broadcast(index, command); });
    }
    grid->addWidget(quick, 4, 0, 1, 4);

    auto* scenes = new QGroupBox(QStringLiteral("广播调用场景"), group);
    auto* sceneGrid = new QGridLayout(scenes);
    // Scene buttons 0 to 15 fill two rows of eight: scene 11 goes to row 1, column 3.
    for (int scene = 0; scene < 16; ++scene) {
        auto* b = Button(QString::number(scene), QStringLiteral("scenePushButton%1_%2").arg(n).arg(scene), scenes);
        b->setMinimumWidth(36);
        sceneGrid->addWidget(b, scene / 8, scene % 8);
        connect(b, &QPushButton::clicked, this, [this, index, scene] { broadcastScene(index, scene); });
    }
    grid->addWidget(scenes, 5, 0, 1, 4);
    return group;
}

// Stops the timer without touching m_pollEnabled, so a status request already out still re-arms
// the timer when its answer comes.
void DALIGW_View::pausePoll() { m_timer->stop(); }

void DALIGW_View::resumePoll()
{
    // Starts the timer only when no status request is out; otherwise the poll's own callback
    // starts it.
    if (m_pollEnabled)
        m_timer->start();
}

void DALIGW_View::onPollTimer()
{
    // Cleared while the request is out, so a command that finishes meanwhile cannot start the
    // timer through resumePoll.
    m_pollEnabled = false;
    m_timer->stop();
    // Without a link, or with a disconnected one, no request is sent; the timer is simply re-armed
    // for the next kPollMs.
    if (!(m_context.link && m_context.link->IsConnected())) {
        m_pollEnabled = true;
        m_timer->start();
        return;
    }
    // The next poll is timed from the answer, so polls never pile up behind a slow gateway.
    m_session->gatewayStatus(this, m_gateway, [this](std::optional<std::array<uint16_t, 2>> words) {
        // Only an answer of 1 means the words hold the status.
        if (words)
            showStatus(*words);
        // Re-armed whether or not words arrived, so a failed poll is tried again one interval
        // later.
        m_pollEnabled = true;
        m_timer->start();
    });
}

void DALIGW_View::showStatus(const std::array<uint16_t, 2>& words)
{
    for (size_t i = 0; i < m_channels.size(); ++i) {
        Channel& ch = m_channels[i];
        // words[0] belongs to the first line and words[1] to the second; each is decoded on its
        // own.
        const GatewayLineStatus s = DecodeGatewayStatus(words[i]);
        ch.busIdle->setText(s.busText());
        ch.busError->setText(GatewayLineStatus::errorText(s.busError));
        ch.tooMany->setText(GatewayLineStatus::errorText(s.tooManyDevices));
        ch.timeout->setText(GatewayLineStatus::errorText(s.assignmentTimeout));
        ch.scanning->setText(s.scanText());
        ch.found->setText(QString::number(s.devicesFound));
        // While the gateway reports a scan, the three scan buttons are off and only stop is on.
        // Once the line stops scanning, this enables the scan buttons that startScan turned off.
        for (QPushButton* b : ch.scanButtons)
            b->setEnabled(!s.scanning);
        ch.stop->setEnabled(s.scanning);
    }
}

void DALIGW_View::startScan(int index, Scan scan)
{
    pausePoll();
    // The line's scan buttons wait from the click on: no second scan while one starts or runs.
    for (QPushButton* b : m_channels[static_cast<size_t>(index)].scanButtons)
        b->setEnabled(false);
    // Indexed by the Scan value: Search gives DeviceSearch, Extended gives ExtendedAssignment, New
    // gives NewAssignment. The line is sent as 1 or 2.
    const DaliScan kinds[3] = {DaliScan::DeviceSearch, DaliScan::ExtendedAssignment, DaliScan::NewAssignment};
    m_session->startScan(this, m_gateway, kinds[static_cast<int>(scan)], index + 1, [this, index](int result) {
        Channel& ch = m_channels[static_cast<size_t>(index)];
        // Only 1 counts as accepted; any other result is handled as a refusal.
        if (result == 1) {
            ch.scanning->setText(QStringLiteral("扫描中"));
            ch.scanRequested = true;
            // The line scans from now on, as the next status poll will show.
            ch.stop->setEnabled(true);
        } else {
            for (QPushButton* b : ch.scanButtons)
                b->setEnabled(true);  // refused: nothing runs
        }
        resumePoll();
    });
}

void DALIGW_View::stopScan(int index)
{
    pausePoll();
    m_session->stopScan(this, m_gateway, index + 1, [this, index](int result) {
        Channel& ch = m_channels[static_cast<size_t>(index)];
        // On any other result the box and flag stay as they were; the next status poll rewrites
        // the scanning box from the gateway's own report.
        if (result == 1) {
            ch.scanning->setText(QStringLiteral("暂停扫描"));
            ch.scanRequested = false;
        }
        resumePoll();
    });
}

void DALIGW_View::syncDevices(int index)
{
    pausePoll();
    // Unlike the scan requests, this one takes the 0-based line index.
    m_session->readDeviceTable(this, m_gateway, index, [this, index](std::optional<std::array<uint8_t, 128>> table) {
        if (table) {
            Channel& ch = m_channels[static_cast<size_t>(index)];
            ch.table = *table;
            std::array<uint16_t, 64> entries{};
            for (size_t i = 0; i < entries.size(); ++i)
                entries[i] = static_cast<uint16_t>(ch.table[2 * i] | (ch.table[2 * i + 1] << 8));
            // Without a device tree in the context, the table is only kept in the line's record.
            if (m_context.daliTree)
                m_context.daliTree->ListLoopDevices(m_gateway, index, entries);
        }
        resumePoll();
    });
}

void DALIGW_View::logOutcome(int index, const QString& action, int result)
{
    // Only a result of 1 is logged as success. Without an event log the outcome is dropped. A
    // first-line off gives "通道一广播关闭 成功".
    if (m_context.eventLog)
        m_context.eventLog->logEvent(ChannelWord(index) + action
                                     + (result == 1 ? QStringLiteral(" 成功") : QStringLiteral(" 失败")));
}

void DALIGW_View::broadcast(int index, Broadcast command)
{
    pausePoll();
    // All five commands use the same broadcast target on this line; only the DALI command and the
    // logged text differ.
    const uint8_t target = DeviceTarget(index, Dali::kBroadcastShortAddress);
    // Off is only a starting value: each Broadcast case sets both send and action.
    DaliCommand send = DaliCommand::Off;
    QString action;
    switch (command) {
    case Broadcast::Off:
        send = DaliCommand::Off;
        action = QStringLiteral("广播关闭");
        break;
    case Broadcast::Max:
        send = DaliCommand::RecallMaxLevel;
        action = QStringLiteral("广播调用最大亮度");
        break;
    case Broadcast::Min:
        send = DaliCommand::RecallMinLevel;
        action = QStringLiteral("广播调用最小亮度");
        break;
    case Broadcast::Up:
        send = DaliCommand::LevelUp;
        action = QStringLiteral("广播亮度上调");
        break;
    case Broadcast::Down:
        send = DaliCommand::LevelDown;
        action = QStringLiteral("广播亮度下调");
        break;
    }
    m_session->command(this, m_gateway, send, target, 0, [this, index, action](int result) {
        logOutcome(index, action, result);
        resumePoll();
    });
}

void DALIGW_View::broadcastScene(int index, int scene)
{
    pausePoll();
    const uint8_t target = DeviceTarget(index, Dali::kBroadcastShortAddress);
    // The scene number is passed as the command's value argument; the buttons offer only 0 to 15.
    m_session->command(this, m_gateway, DaliCommand::GoToScene, target, static_cast<uint16_t>(scene),
                       [this, index, scene](int result) {
                           logOutcome(index, QStringLiteral("广播调用场景%1").arg(scene), result);
                           resumePoll();
                       });
}
