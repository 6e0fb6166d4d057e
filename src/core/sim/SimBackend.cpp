/*
 * Simulates the HID link to a programmer on a desk where at most one programmer is attached at a
 * time. All state lives in one Shared block behind a single mutex, held by the backend and,
 * through a shared_ptr, by every handle that open() returns. A write parses the request, draws a
 * fault from the plan, hands the bytes to the SimProgrammer and queues its reply, stamped with a
 * due time, on every open handle of the current session. A read blocks on the condition variable
 * until the front reply is due. Each attach or replug starts a new session number and path, so
 * handles from an earlier one fail with -1, and hot-plug events reach the creating thread through
 * Notify.
 */
#include "core/sim/SimBackend.h"

#include "core/sim/SimDefaults.h"
#include "core/sim/SimFrame.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>

namespace {

using SteadyClock = std::chrono::steady_clock;

// A hidraw node buffers this many input reports per open handle; older ones are dropped.
constexpr size_t kHandleQueueLimit = 64;
// What arrives of a reply under the short-report fault.
constexpr size_t kShortReportLength = 33;
// Fault hits kept for takeFaultHits().
constexpr size_t kFaultHitLimit = 4096;

// One reply waiting on a handle: it can be read once due has passed, and length is the number of
// bytes a read delivers, lowered only by the short-report fault.
struct Pending {
    SteadyClock::time_point due;
    SimFrame::Report bytes{};
    size_t length = SimFrame::kReportSize;
};

// The reply queue of one open handle; session is the desk's session at open time, and a mismatch
// with Shared::session marks the handle as stale.
struct HandleQueue {
    uint64_t session = 0;
    std::deque<Pending> pending;
};

}  // namespace

struct SimBackend::Shared {
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::optional<SimProgrammer> programmer;
    std::optional<SimProgrammer> lastProgrammer;  // the one last pulled out, for replug()
    uint64_t session = 0;                         // 0 while nothing is attached
    // Counter behind every session number; it only grows, so a new attach never reuses the number
    // (and so the path) of an earlier one.
    uint64_t lastSession = 0;
    std::string path;
    SimFaultPlan faults;
    // Bounded to kFaultHitLimit by write(), which drops the oldest entry.
    std::deque<SimBackend::FaultHit> faultHits;
    std::chrono::microseconds latency{SimDefaults::kReplyLatencyUs};
    std::chrono::microseconds eraseLatency{SimDefaults::kEraseLatencyUs};
    uint64_t requests = 0;
    uint64_t replies = 0;
    // Raw pointers to the queue of every live handle: SimDevice adds its own in its constructor
    // and removes it in its destructor, both under the mutex.
    std::list<HandleQueue*> handles;
    HotplugSource::Callback callback;
    QObject* context = nullptr;  // cleared when the backend goes away
    QString lastError;

    // Caller holds the mutex.
    void detachLocked()
    {
        // Moving from an optional leaves it engaged with a moved-from value, so the reset() below
        // is what actually empties programmer.
        if (programmer)
            lastProgrammer = std::move(programmer);
        programmer.reset();
        session = 0;
        path.clear();
        // Replies already queued belong to the old session and are dropped; notify_all wakes
        // blocked readers so they see session 0 and return -1.
        for (HandleQueue* h : handles)
            h->pending.clear();
        arrived.notify_all();
    }

    // Runs the hot-plug callback on the thread that owns context, and returns without calling
    // anything once the destructor has cleared context.
    static void Notify(const std::shared_ptr<Shared>& shared, HotplugEvent event)
    {
        std::unique_lock lock(shared->mutex);
        if (shared->context == nullptr)
            return;
        if (QThread::currentThread() == shared->context->thread()) {
            // The callback is copied and the lock released before calling it, since the mutex is
            // not recursive and the callback may call back into the backend.
            Callback callback = shared->callback;
            lock.unlock();
            if (callback)
                callback(event);
            return;
        }
        // A weak pointer, so the queued call does not keep the shared state alive; if that state
        // is gone by delivery time, the event is dropped.
        std::weak_ptr<Shared> weak = shared;
        QMetaObject::invokeMethod(
            shared->context,
            [weak, event] {
                const auto strong = weak.lock();
                if (!strong)
                    return;
                // The callback is read at delivery time, so a setCallback() made in between is the
                // one that runs.
                Callback callback;
                {
                    std::lock_guard guard(strong->mutex);
                    callback = strong->callback;
                }
                if (callback)
                    callback(event);
            },
            Qt::QueuedConnection);
    }
};

namespace {

// The handle open() returns. It holds the shared state through its own shared_ptr, so it may
// outlive the backend, and from then on it returns -1 because the session is 0.
class SimDevice final : public HidDevice {
public:
    SimDevice(std::shared_ptr<SimBackend::Shared> shared, uint64_t session) : m_shared(std::move(shared))
    {
        m_queue.session = session;
        m_shared->handles.push_back(&m_queue);  // the backend holds the lock while opening
    }

    ~SimDevice() override
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->handles.remove(&m_queue);
    }

    int write(const uint8_t* data, size_t length, int timeoutMs) override;
    int read(uint8_t* data, size_t capacity, int timeoutMs) override;

private:
    std::shared_ptr<SimBackend::Shared> m_shared;
    HandleQueue m_queue;
};

// Alters a reply for the given fault. reply[4] is taken as the frame length, so frameLength - 1
// indexes the frame's last byte.
void ApplyReplyFault(SimFaultKind fault, uint8_t command, SimFrame::Report& reply, size_t& length)
{
    const uint8_t frameLength = reply[4];
    switch (fault) {
    case SimFaultKind::BadChecksum:
        // Returns before Reseal so the flipped last byte stays wrong.
        reply[frameLength - 1] ^= 0x5A;
        return;
    case SimFaultKind::WrongSequence:
        reply[3] = static_cast<uint8_t>(reply[3] - 1);
        break;
    case SimFaultKind::WrongEcho:
        reply[5] = command;
        break;
    case SimFaultKind::StatusZero:
        reply[6] = 0;
        break;
    case SimFaultKind::ZeroAccepted:
        if (command == 0x31 || command == 0x33)
            reply[8] = 0;
        else
            reply[6] = 0;
        break;
    case SimFaultKind::ShortReport:
        // The reply keeps its bytes, but a read hands over only the first kShortReportLength of
        // them.
        length = kShortReportLength;
        return;
    default:
        return;
    }
    // Recomputes the seal after the field edits above, so the reply is off only in the field that
    // was changed.
    SimFrame::Reseal(reply);
}

int SimDevice::write(const uint8_t* data, size_t length, int /*timeoutMs*/)
{
    std::unique_lock lock(m_shared->mutex);
    SimBackend::Shared& s = *m_shared;
    // A handle from an earlier session, an empty desk or null data fails the way a vanished node
    // does.
    if (m_queue.session != s.session || !s.programmer || data == nullptr)
        return -1;
    if (length > SimFrame::kReportSize)
        return -1;  // larger than the device's output report

    std::optional<SimFaultKind> fault;
    // Only requests that parse are counted and can draw a fault; a malformed one still goes to the
    // programmer below, with no fault.
    if (const auto request = SimFrame::ParseRequest(data, length)) {
        ++s.requests;
        fault = s.faults.next(request->command);
        if (fault) {
            // The hit log keeps the newest kFaultHitLimit entries; FaultHit::request is the
            // request count including this request.
            if (s.faultHits.size() >= kFaultHitLimit)
                s.faultHits.pop_front();
            s.faultHits.push_back(SimBackend::FaultHit{s.requests, request->command, *fault});
        }
    }
    // The refused write never reaches the programmer and produces no reply.
    if (fault == SimFaultKind::WriteRefused)
        return -1;
    // The programmer is pulled out instead of handling the request, yet the write reports all its
    // bytes as sent. The lock is released first because Notify takes it itself.
    if (fault == SimFaultKind::UnplugProgrammer) {
        s.detachLocked();
        lock.unlock();
        SimBackend::Shared::Notify(m_shared, HotplugEvent::Removal);
        return static_cast<int>(length);
    }
    // These two faults change the programmer before handle(), so this very request sees the
    // change.
    if (fault == SimFaultKind::UnplugDriver)
        s.programmer->unplugDriver();
    if (fault == SimFaultKind::PartialAccept)
        s.programmer->acceptPartOfNextWrite();

    const SimProgrammer::Outcome outcome = s.programmer->handle(data, length);
    // With the no-reply fault the programmer still processes the request and changes its state,
    // but its reply is discarded and replies is not counted.
    if (!outcome.reply || fault == SimFaultKind::NoReply)
        return static_cast<int>(length);

    Pending reply;
    reply.bytes = *outcome.reply;
    if (fault)
        ApplyReplyFault(*fault, outcome.command, reply.bytes, reply.length);
    // Example: a latency of 2 ms and an erase latency of 50 ms make an erasing request's reply
    // readable 52 ms after the write, and a plain one 2 ms after.
    reply.due = SteadyClock::now() + s.latency + (outcome.erases ? s.eraseLatency : std::chrono::microseconds(0));
    // Every handle of the current session gets its own copy, as every open hidraw handle does; a
    // full queue drops its oldest reply.
    for (HandleQueue* h : s.handles) {
        if (h->session != s.session)
            continue;
        if (h->pending.size() >= kHandleQueueLimit)
            h->pending.pop_front();
        h->pending.push_back(reply);
    }
    ++s.replies;
    s.arrived.notify_all();
    return static_cast<int>(length);
}

int SimDevice::read(uint8_t* data, size_t capacity, int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    SimBackend::Shared& s = *m_shared;
    // A negative timeout waits without limit; zero checks once and returns 0 when nothing is due.
    const bool forever = timeoutMs < 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // Checked on every pass, so a removal while waiting ends the read with -1.
        if (m_queue.session != s.session)
            return -1;
        const auto now = SteadyClock::now();
        // Only the front is examined: replies come out in queue order, and a reply not yet due
        // holds back the ones behind it.
        if (!m_queue.pending.empty() && m_queue.pending.front().due <= now) {
            const Pending& front = m_queue.pending.front();
            // A buffer smaller than the reply gets its first capacity bytes and the rest is
            // dropped with the reply; null data just discards the reply.
            const size_t n = std::min(capacity, front.length);
            if (data != nullptr && n > 0)
                std::memcpy(data, front.bytes.data(), n);
            m_queue.pending.pop_front();
            return static_cast<int>(n);
        }
        if (!forever && now >= deadline)
            return 0;
        // Everything is checked again after each wake, since notify_all also fires for other
        // handles' replies and waits can wake spuriously.
        if (m_queue.pending.empty()) {
            if (forever)
                s.arrived.wait(lock);
            else
                s.arrived.wait_until(lock, deadline);
        } else {
            const auto due = m_queue.pending.front().due;
            // A reply is queued but not yet due: sleep until it is due, or until the deadline if
            // that comes first.
            s.arrived.wait_until(lock, forever ? due : std::min(due, deadline));
        }
    }
}

}  // namespace

// The context QObject is created here, so it lives on the constructing thread and Notify delivers
// events there.
SimBackend::SimBackend() : m_shared(std::make_shared<Shared>()), m_context(std::make_unique<QObject>())
{
    m_shared->context = m_context.get();
}

SimBackend::~SimBackend()
{
    std::lock_guard lock(m_shared->mutex);
    // Context is cleared before detaching, so this removal is not announced and any later Notify
    // from a surviving handle does nothing; handles left open fail from now on because the session
    // becomes 0.
    m_shared->context = nullptr;
    m_shared->detachLocked();
}

std::vector<HidDeviceInfo> SimBackend::enumerate()
{
    std::lock_guard lock(m_shared->mutex);
    std::vector<HidDeviceInfo> devices;
    // At most one entry, for the attached programmer.
    if (m_shared->programmer) {
        HidDeviceInfo info;
        info.path = m_shared->path;
        info.vendorId = SimDefaults::kVendorId;
        info.productId = m_shared->programmer->productId();
        info.releaseNumber = SimDefaults::kReleaseNumber;
        info.manufacturer = QString::fromLatin1(SimDefaults::kManufacturer);
        devices.push_back(std::move(info));
    }
    return devices;
}

std::unique_ptr<HidDevice> SimBackend::open(const std::string& path, OpenMode /*mode*/)
{
    std::lock_guard lock(m_shared->mutex);
    // Only the current path opens; a path from an earlier session is refused, and the new handle
    // is bound to the current session.
    if (!m_shared->programmer || path != m_shared->path) {
        m_shared->lastError = QStringLiteral("no simulated programmer at %1").arg(QString::fromStdString(path));
        return nullptr;
    }
    return std::make_unique<SimDevice>(m_shared, m_shared->session);
}

QString SimBackend::lastError() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->lastError;
}

void SimBackend::setCallback(Callback callback)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->callback = std::move(callback);
}

void SimBackend::notify(HotplugEvent event) { Shared::Notify(m_shared, event); }

void SimBackend::attach(SimProgrammerKind kind, std::optional<uint16_t> firmware)
{
    // An attached programmer is removed first, so listeners see a Removal before the Arrival; this
    // removal and the attach below take the lock separately.
    if (attached())
        remove();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->programmer.emplace(kind);
        if (firmware)
            m_shared->programmer->setFirmware(*firmware);
        // Example: the first attach gets session 1 and path /dev/sim/hidraw1; after a remove, the
        // next attach gets session 2 and /dev/sim/hidraw2, so the old path no longer opens.
        m_shared->session = ++m_shared->lastSession;
        m_shared->path = "/dev/sim/hidraw" + std::to_string(m_shared->session);
    }
    notify(HotplugEvent::Arrival);
}

bool SimBackend::replug()
{
    bool pulled = false;
    {
        std::lock_guard lock(m_shared->mutex);
        // Pulling out stores the programmer in lastProgrammer, so once something is pulled the
        // check below passes.
        if (m_shared->programmer) {
            m_shared->detachLocked();
            pulled = true;
        }
        if (!m_shared->lastProgrammer)
            return false;
    }
    // The removal is announced outside the lock, which is why lastProgrammer is checked again
    // below: a callback or another thread may have changed the desk meanwhile.
    if (pulled)
        notify(HotplugEvent::Removal);
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->lastProgrammer)
            return false;
        // As in detachLocked, the moved-from optional stays engaged until it is reset.
        m_shared->programmer = std::move(m_shared->lastProgrammer);
        m_shared->lastProgrammer.reset();
        m_shared->programmer->powerCycle();
        m_shared->session = ++m_shared->lastSession;
        m_shared->path = "/dev/sim/hidraw" + std::to_string(m_shared->session);
    }
    notify(HotplugEvent::Arrival);
    return true;
}

void SimBackend::remove()
{
    {
        std::lock_guard lock(m_shared->mutex);
        // With nothing attached there is nothing to announce.
        if (!m_shared->programmer)
            return;
        m_shared->detachLocked();
    }
    notify(HotplugEvent::Removal);
}

bool SimBackend::attached() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->programmer.has_value();
}

std::optional<SimProgrammerKind> SimBackend::attachedKind() const
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->programmer)
        return std::nullopt;
    return m_shared->programmer->kind();
}

std::string SimBackend::attachedPath() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->path;
}

bool SimBackend::plugDriver(const SimDriverSpec& params)
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->programmer)
        return false;
    m_shared->programmer->plugDriver(params);
    return true;
}

bool SimBackend::plugDefaultDriver()
{
    const auto kind = attachedKind();
    if (!kind)
        return false;
    return plugDriver(*kind == SimProgrammerKind::FourWire ? SimDriver::DefaultSpec4Wire()
                                                           : SimDriver::DefaultSpec3Wire());
}

bool SimBackend::unplugDriver()
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->programmer)
        return false;
    m_shared->programmer->unplugDriver();
    return true;
}

bool SimBackend::replugDriver()
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->programmer && m_shared->programmer->replugDriver();
}

bool SimBackend::driverPlugged() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->programmer && m_shared->programmer->driver() != nullptr;
}

std::vector<uint8_t> SimBackend::driverMemory() const
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->programmer || m_shared->programmer->driver() == nullptr)
        return {};
    return m_shared->programmer->driver()->memory();
}

void SimBackend::withProgrammer(const std::function<void(SimProgrammer*)>& fn)
{
    std::lock_guard lock(m_shared->mutex);
    fn(m_shared->programmer ? &*m_shared->programmer : nullptr);
}

void SimBackend::injectFault(const SimFault& fault)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->faults.arm(fault);
}

void SimBackend::clearFaults()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->faults.clear();
}

size_t SimBackend::armedFaults() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->faults.armed();
}

void SimBackend::seedFaults(uint32_t seed)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->faults.seed(seed);
}

uint64_t SimBackend::faultHits(SimFaultKind kind) const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->faults.hits(kind);
}

std::vector<SimBackend::FaultHit> SimBackend::takeFaultHits()
{
    std::lock_guard lock(m_shared->mutex);
    std::vector<FaultHit> hits(m_shared->faultHits.begin(), m_shared->faultHits.end());
    m_shared->faultHits.clear();
    return hits;
}

void SimBackend::setReplyLatency(std::chrono::microseconds latency)
{
    std::lock_guard lock(m_shared->mutex);
    // Negative latencies are clamped to zero; setEraseLatency does the same.
    m_shared->latency = std::max(latency, std::chrono::microseconds(0));
}

std::chrono::microseconds SimBackend::replyLatency() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->latency;
}

void SimBackend::setEraseLatency(std::chrono::microseconds latency)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->eraseLatency = std::max(latency, std::chrono::microseconds(0));
}

uint64_t SimBackend::requestCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->requests;
}

uint64_t SimBackend::replyCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->replies;
}
