#include "core/link/CHidLink.h"

#include "core/app/Clock.h"
#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/link/PumpWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr ProgrammerFilterRow kFilter[] = {
    {0x0483, kProductKvProg4Wire, 0x0110, 0x0202, "KvProg-4Wire"},
    {0x0483, kProductKvProg3Wire, 0x0110, 0x0202, "KvProg-3Wire"},
};

// The read thread waits in slices so that it notices a cleared connected flag
// (the backend cannot interrupt a blocking read from another thread).
constexpr int kReadSliceMs = 50;
// After a failed read (device gone) the thread backs off this long, or until
// the link is disconnected, before trying again.
constexpr auto kReadBackOff = std::chrono::milliseconds(500);
// A reply wait that wakes up this much after its deadline was held up by the machine, not
// by the programmer (a wait on time wakes up within a millisecond or two).
constexpr auto kLateWake = std::chrono::milliseconds(10);
// Writes wait this long for the write semaphore.
constexpr int kWriteSemaphoreMs = 2000;

const char kLostDevice[] = "Losted USB Device!";
const char kInvalidWriteHandle[] = "Invalid write handler,Maybe open the device failed!";

}  // namespace

const ProgrammerFilterRow* ProgrammerFilterTable(int* rowCount)
{
    if (rowCount)
        *rowCount = static_cast<int>(std::size(kFilter));
    return kFilter;
}

const ProgrammerFilterRow* MatchProgrammer(const HidDeviceInfo& info)
{
    for (const ProgrammerFilterRow& row : kFilter) {
        if (info.vendorId == row.vendorId && info.productId == row.productId
            && (info.releaseNumber == row.versionA || info.releaseNumber == row.versionB))
            return &row;
    }
    return nullptr;
}

bool IsMakerManufacturer(const QString& manufacturer) { return manufacturer.left(7) == QLatin1String("KORVANI"); }

QString ProgrammerName(int productId)
{
    for (const ProgrammerFilterRow& row : kFilter)
        if (row.productId == productId)
            return QString::fromLatin1(row.name);
    return {};
}

struct CHidLink::WriteChannel {
    std::unique_ptr<HidDevice> device;  // null when the path could not be opened for writing
    QSemaphore semaphore{1};
};

CHidLink::CHidLink(HidBackend& backend, Clock* clock, Prompts* prompts, EventLog* eventLog, LogNotify onLogRecord)
    : m_backend(backend), m_clock(clock), m_prompts(prompts), m_eventLog(eventLog),
      m_onLogRecord(std::move(onLogRecord))
{
}

CHidLink::~CHidLink()
{
    closeAll();
    std::lock_guard guard(m_relay->mutex);
    if (QObject* context = std::exchange(m_relay->context, nullptr)) {
        if (context->thread() == QThread::currentThread())
            delete context;  // drops the boxes not shown yet
        else
            context->deleteLater();
    }
}

void CHidLink::SetEventLog(EventLog* eventLog)
{
    std::lock_guard guard(m_stateMutex);
    m_eventLog = eventLog;
}

void CHidLink::SetLogNotify(LogNotify onLogRecord)
{
    std::lock_guard guard(m_notifyMutex);
    m_onLogRecord = std::move(onLogRecord);
}

void CHidLink::Init()
{
    closeAll();
    m_logQueue.Init();
    m_replyQueue.Init();
    {
        std::lock_guard guard(ReportQueue::lock());
        m_logNotifyPending = false;
    }
    m_sequence = 0;
}

std::string CHidLink::DevicePath() const
{
    std::lock_guard guard(m_stateMutex);
    return m_devicePath;
}

void CHidLink::stopReadThread()
{
    {
        std::lock_guard guard(m_stateMutex);
        m_connected = 0;
    }
    m_stateCv.notify_all();
    if (m_readThread.joinable())
        m_readThread.join();
}

void CHidLink::closeAll()
{
    stopReadThread();
    std::lock_guard guard(m_stateMutex);
    m_write.reset();
    m_devicePath.clear();
}

bool CHidLink::enumerate(std::vector<HidDeviceInfo>& out)
{
    try {
        out = m_backend.enumerate();
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        showMessage(QStringLiteral("内存不足!"), static_cast<int>(MsgIcon::None));
        return false;
    }
}

void CHidLink::Open()
{
    closeAll();

    std::vector<HidDeviceInfo> devices;
    enumerate(devices);
    for (const HidDeviceInfo& info : devices) {
        if (!info.manufacturerOk || !IsMakerManufacturer(info.manufacturer))
            continue;
        const ProgrammerFilterRow* row = MatchProgrammer(info);
        if (!row)
            continue;

        std::shared_ptr<HidDevice> reader(m_backend.open(info.path, HidBackend::OpenMode::Read));
        QString readError = reader ? QString() : m_backend.lastError();
        auto channel = std::make_shared<WriteChannel>();
        channel->device = m_backend.open(info.path, HidBackend::OpenMode::Write);
        const bool writerOk = channel->device != nullptr;
        QString writeError = writerOk ? QString() : m_backend.lastError();

        EventLog* eventLog = nullptr;
        {
            std::lock_guard guard(m_stateMutex);
            m_productId = row->productId;
            m_devicePath = info.path;
            m_write = std::move(channel);
            m_connected = 1;
            eventLog = m_eventLog;
            // A programmer that matched but could not be opened still counts as
            // connected: its page is shown, and every write reports the invalid handle.
            if (reader) {
                m_readThreadRunning = true;
                m_readThread = std::thread(&CHidLink::readLoop, this, reader);
            }
        }

        if ((!reader || !writerOk) && eventLog) {
            const QString reason = !readError.isEmpty() ? readError : writeError;
            eventLog->logEvent(QString::fromLatin1(row->name) % QStringLiteral(" found but could not be opened")
                               % (reason.isEmpty() ? QString() : QStringLiteral(" (") % reason % QStringLiteral(")"))
                               % QStringLiteral(". On Linux install the udev rule 70-velantis-kvprog.rules "
                                                "(see docs/hardware.md) and plug the programmer in again."));
        }
        break;  // one programmer at a time: the first in enumeration order
    }
}

void CHidLink::CheckPresence()
{
    if (!IsConnected())
        return;
    // The presence check runs even when a handle could not be opened, so that an
    // unplugged programmer is noticed and a later plug-in can open it properly.
    std::vector<HidDeviceInfo> devices;
    if (!enumerate(devices))
        return;
    const std::string path = DevicePath();
    const bool present =
        std::any_of(devices.begin(), devices.end(), [&](const HidDeviceInfo& info) { return info.path == path; });
    if (!present) {
        {
            std::lock_guard guard(m_stateMutex);
            m_connected = 0;
        }
        m_stateCv.notify_all();
    }
}

int CHidLink::RegisterArrivalNotification(HotplugSource* source, HotplugSource::Callback callback)
{
    if (!source || !source->isAvailable()) {
        showMessage(QStringLiteral("RegDevNotification Failure"), static_cast<int>(MsgIcon::Warning));
        return 0;
    }
    source->setCallback(std::move(callback));
    return 1;
}

LocalTime CHidLink::now() const
{
    if (m_clock)
        return m_clock->now();
    return LocalTime::fromDateTime(QDateTime::currentDateTime());
}

int CHidLink::WriteReport(const uint8_t* bytes, int count, int timeoutMs)
{
    if (!IsConnected()) {
        showMessage(QString::fromLatin1(kLostDevice), static_cast<int>(MsgIcon::None));
        return 0;
    }
    std::shared_ptr<WriteChannel> channel;
    {
        std::lock_guard guard(m_stateMutex);
        channel = m_write;
    }
    if (!channel || !channel->device) {
        showMessage(QString::fromLatin1(kInvalidWriteHandle), static_cast<int>(MsgIcon::None));
        return 0;
    }
    if (count <= 0 || !bytes)
        return 0;
    if (!channel->semaphore.tryAcquire(1, kWriteSemaphoreMs))
        return 0;
    int written = channel->device->write(bytes, static_cast<size_t>(count), timeoutMs);
    channel->semaphore.release();
    if (written < 0)
        written = 0;

    if (written == count) {
        ReportRecord record;
        record.direction = ReportRecord::kSent;
        record.length = static_cast<uint32_t>(std::min(count, ReportRecord::kReportSize));
        std::memcpy(record.data.data(), bytes, record.length);
        record.time = now();
        logReport(record);
    }
    return written;
}

void CHidLink::logReport(const ReportRecord& record)
{
    bool notify = false;
    {
        std::lock_guard guard(ReportQueue::lock());
        m_logQueue.PushLocked(record);  // a full queue drops the record; the notice still goes out
        notify = !m_logNotifyPending;
        m_logNotifyPending = true;
    }
    if (notify) {
        std::lock_guard guard(m_notifyMutex);
        if (m_onLogRecord)
            m_onLogRecord(static_cast<int>(record.length));
    }
}

bool CHidLink::PopLogRecord(ReportRecord& record)
{
    std::lock_guard guard(ReportQueue::lock());
    if (m_logQueue.PopLocked(record) == ReportQueue::Done)
        return true;
    // Drained: the next record logged notifies again.
    m_logNotifyPending = false;
    return false;
}

void CHidLink::deliverReply(const ReportRecord& record)
{
    m_replyQueue.Push(record);
    std::lock_guard guard(m_replyMutex);
    if (m_uiWaiter)
        QMetaObject::invokeMethod(m_uiWaiter, &QEventLoop::quit, Qt::QueuedConnection);
    m_replyCv.notify_all();
}

void CHidLink::readLoop(std::shared_ptr<HidDevice> device)
{
    ReportRecord record;
    uint8_t buffer[ReportRecord::kReportSize];
    while (IsConnected()) {
        const int n = device->read(buffer, sizeof buffer, kReadSliceMs);
        if (n > 0) {
            record.direction = ReportRecord::kReceived;
            record.length = static_cast<uint32_t>(std::min(n, ReportRecord::kReportSize));
            std::memcpy(record.data.data(), buffer, record.length);
            record.time = now();
            logReport(record);
            if (record.length == ReportRecord::kReportSize)
                deliverReply(record);
        } else if (n < 0) {
            // The device was removed or the read failed: back off until the
            // presence check has had its say.
            std::unique_lock lock(m_stateMutex);
            m_stateCv.wait_for(lock, kReadBackOff, [this] { return !IsConnected(); });
        }
    }
    m_readThreadRunning = false;
}

bool CHidLink::AcquireCommand(int timeoutMs) { return m_commandSemaphore.tryAcquire(1, timeoutMs); }

void CHidLink::ReleaseCommand() { m_commandSemaphore.release(); }

bool CHidLink::WaitReply(ReportRecord& reply, int timeoutMs)
{
    using SteadyClock = std::chrono::steady_clock;
    const auto wait = std::chrono::milliseconds(std::max(timeoutMs, 0));
    auto deadline = SteadyClock::now() + wait;
    // Time given back to a wait that woke up late, at most the wait's own length.
    SteadyClock::duration giveBack = wait;
    const bool uiThread = OnApplicationThread();
    for (;;) {
        if (m_replyQueue.Pop(reply) == ReportQueue::Done)
            return true;
        const auto now = SteadyClock::now();
        if (now >= deadline) {
            // Woken up well after the deadline: this thread was not run in time (a loaded
            // machine, a long event handled meanwhile), and the read thread likely was not
            // either, so a reply that came in may not have been handed over yet. The time
            // lost is not the programmer's silence: the wait goes on for it.
            const auto late = now - deadline;
            if (late < kLateWake || giveBack <= SteadyClock::duration::zero())
                return false;
            const auto more =
                std::min<SteadyClock::duration>(std::max<SteadyClock::duration>(late, kLateWake), giveBack);
            giveBack -= more;
            deadline = now + more;
            continue;
        }
        const auto left = deadline - now;
        if (!uiThread) {
            std::unique_lock lock(m_replyMutex);
            m_replyCv.wait_until(lock, deadline, [this] { return m_replyQueue.Count() > 0; });
            continue;
        }
        // On the application thread: run the event loop until the read thread
        // quits it (a reply arrived) or the time is up.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        const auto leftMs = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        timer.start(static_cast<int>(std::max<long long>(leftMs, 1)));
        {
            std::lock_guard guard(m_replyMutex);
            m_uiWaiter = &loop;
        }
        if (m_replyQueue.Count() == 0)
            loop.exec();
        std::lock_guard guard(m_replyMutex);
        m_uiWaiter = nullptr;
    }
}

void CHidLink::showMessage(const QString& text, int icon)
{
    if (!m_prompts)
        return;
    const auto msgIcon = static_cast<MsgIcon>(icon);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || OnApplicationThread()) {
        m_prompts->message(text, QString(), msgIcon, MsgButtons::Ok);
        return;
    }
    // Another thread: hand the box to the user-interface thread and go on. The same
    // text is not queued twice while one is waiting or shown, so a worker that keeps
    // failing does not pile up boxes.
    std::shared_ptr<MessageRelay> relay = m_relay;
    std::lock_guard guard(relay->mutex);
    if (!relay->pending.insert(text).second)
        return;
    if (!relay->context) {
        relay->context = new QObject;
        relay->context->moveToThread(app->thread());
    }
    Prompts* prompts = m_prompts;
    QMetaObject::invokeMethod(
        relay->context,
        [relay, prompts, text, msgIcon] {
            prompts->message(text, QString(), msgIcon, MsgButtons::Ok);
            std::lock_guard relayGuard(relay->mutex);
            relay->pending.erase(text);
        },
        Qt::QueuedConnection);
}
