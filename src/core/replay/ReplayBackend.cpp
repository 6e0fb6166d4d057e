/*
 * Acts as a HID backend that plays back a recorded script. enumerate and open show one programmer
 * for the current script session. Each ReplayDevice handle matches the reports written to it
 * against the script through replay::Matcher, and queues the recorded replies for read() to return
 * at their recorded delays. All state lives in one Shared object guarded by its mutex and shared
 * by the backend and every handle. Reads wait on its condition variable until a reply falls due or
 * the session changes. Timed steps (removal, reattach, Consumed, Diverged, leading replies) go
 * through Later onto the creating thread. Until start() attaches the first session, enumerate
 * lists nothing and open fails.
 */
#include "core/replay/ReplayBackend.h"

#include "core/link/CHidLink.h"

#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>

namespace {

using SteadyClock = std::chrono::steady_clock;

// These fixed values are reported by enumerate() for every replayed programmer; the product id
// comes from the session instead.
constexpr uint16_t kVendorId = 0x0483;
constexpr uint16_t kReleaseNumber = 0x0202;
const char kManufacturer[] = "KORVANI (replayed log)";
// A hidraw node keeps this many unread input reports.
constexpr size_t kHandleQueueLimit = 64;
// The programmer is pulled out this long after the last recorded reply of its session.
constexpr int64_t kRemoveAfterMs = 100;

// A recorded reply waiting in a handle's queue. read() hands it out only once due has passed,
// copying at most length bytes.
struct Pending {
    SteadyClock::time_point due;
    std::array<uint8_t, ReportRecord::kReportSize> bytes{};
    size_t length = ReportRecord::kReportSize;
};

// A handle's queue, tagged with the session it was opened in. Once Shared::session moves on,
// read() returns -1 and queueLocked skips this queue.
struct HandleQueue {
    uint64_t session = 0;
    std::deque<Pending> pending;
};

}  // namespace

struct ReplayBackend::Shared {
    explicit Shared(replay::Script script) : matcher(std::move(script)) {}

    mutable std::mutex mutex;
    std::condition_variable arrived;
    replay::Matcher matcher;
    uint64_t session = 0;  // 0 while no programmer is attached
    // Each attach takes ++lastSession, so a new session never reuses the number, or the path, of
    // an earlier one.
    uint64_t lastSession = 0;
    int productId = 0;
    std::string path;
    // Pointers to each open handle's queue. A handle adds its queue when opened and removes it in
    // its destructor.
    std::list<HandleQueue*> handles;
    // lastProgress is the time of the latest request that was not a repeat, reported by status().
    // lastDue is the latest due time queued, which write() uses to time the removal.
    SteadyClock::time_point lastProgress = SteadyClock::now();
    SteadyClock::time_point lastDue = SteadyClock::now();
    QString lastError;
    HotplugSource::Callback callback;
    std::function<void(Event)> listener;
    QObject* context = nullptr;  // cleared when the backend goes away

    // Caller holds the mutex.
    void queueLocked(const std::vector<replay::Reply>& replies, SteadyClock::time_point from)
    {
        // Each reply falls due delayMs after from and goes to every handle of the current session.
        // A queue already at kHandleQueueLimit drops its oldest reply first.
        for (const replay::Reply& reply : replies) {
            Pending p;
            p.due = from + std::chrono::milliseconds(reply.delayMs);
            p.bytes = reply.record.data;
            p.length = reply.record.length;
            lastDue = std::max(lastDue, p.due);
            for (HandleQueue* h : handles) {
                if (h->session != session)
                    continue;
                if (h->pending.size() >= kHandleQueueLimit)
                    h->pending.pop_front();
                h->pending.push_back(p);
            }
        }
        // Wakes blocked readers so they recompute their waits against the new due times.
        arrived.notify_all();
    }

    // Runs fn on the creating thread, after delayMs; dropped once the backend is gone.
    using Task = std::function<void(const std::shared_ptr<Shared>&)>;
    // Works in two hops: a queued invokeMethod moves the task to the context's thread, then a
    // single-shot timer there waits delayMs, with a negative delay taken as 0. The weak_ptr and
    // the context check at each hop make a task do nothing once the destructor has cleared
    // context, even while handles still hold Shared.
    static void Later(const std::shared_ptr<Shared>& shared, int64_t delayMs, Task fn)
    {
        std::weak_ptr<Shared> weak = shared;
        QObject* context = nullptr;
        {
            std::lock_guard guard(shared->mutex);
            context = shared->context;
        }
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context,
            [weak, delayMs, fn = std::move(fn)] {
                const auto strong = weak.lock();
                if (!strong)
                    return;
                QObject* ctx = nullptr;
                {
                    std::lock_guard guard(strong->mutex);
                    ctx = strong->context;
                }
                if (!ctx)
                    return;
                QTimer::singleShot(std::chrono::milliseconds(std::max<int64_t>(delayMs, 0)), ctx, [weak, fn] {
                    if (const auto s = weak.lock())
                        fn(s);
                });
            },
            Qt::QueuedConnection);
    }

    // On the creating thread.
    void tell(Event event)
    {
        // Copies the listener under the lock and calls it after releasing the lock, so the
        // listener may call back into the backend without blocking on the mutex. hotplug() does
        // the same with the callback.
        std::function<void(Event)> l;
        {
            std::lock_guard guard(mutex);
            l = listener;
        }
        if (l)
            l(event);
    }
    void hotplug(HotplugEvent event)
    {
        HotplugSource::Callback cb;
        {
            std::lock_guard guard(mutex);
            cb = callback;
        }
        if (cb)
            cb(event);
    }

    // Takes the product id from the script session, or kProductKvProg4Wire past the last session.
    // The second attach yields "/dev/replay/hidraw2", so handles opened earlier no longer match.
    // Arrival is sent before Attached.
    void attach(size_t sessionIndex)
    {
        {
            std::lock_guard guard(mutex);
            const auto& sessions = matcher.script().sessions;
            productId = sessionIndex < sessions.size() ? sessions[sessionIndex].productId : kProductKvProg4Wire;
            session = ++lastSession;
            path = "/dev/replay/hidraw" + std::to_string(session);
            lastProgress = SteadyClock::now();
        }
        hotplug(HotplugEvent::Arrival);
        tell(Event::Attached);
    }

    // Readers woken here find their session ended and return -1. Removal is sent before Removed.
    void detach()
    {
        {
            std::lock_guard guard(mutex);
            session = 0;
            path.clear();
            for (HandleQueue* h : handles)
                h->pending.clear();
            arrived.notify_all();
        }
        hotplug(HotplugEvent::Removal);
        tell(Event::Removed);
    }
};

namespace {

class ReplayDevice final : public HidDevice {
public:
    ReplayDevice(std::shared_ptr<ReplayBackend::Shared> shared, uint64_t session) : m_shared(std::move(shared))
    {
        m_queue.session = session;
        m_shared->handles.push_back(&m_queue);  // the backend holds the lock while opening
    }
    ~ReplayDevice() override
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->handles.remove(&m_queue);
    }

    int write(const uint8_t* data, size_t length, int timeoutMs) override;
    int read(uint8_t* data, size_t capacity, int timeoutMs) override;

private:
    std::shared_ptr<ReplayBackend::Shared> m_shared;
    HandleQueue m_queue;
};

int ReplayDevice::write(const uint8_t* data, size_t length, int /*timeoutMs*/)
{
    using Event = ReplayBackend::Event;
    using Shared = ReplayBackend::Shared;
    std::unique_lock lock(m_shared->mutex);
    ReplayBackend::Shared& s = *m_shared;
    // Returns -1 when the handle's session has ended, no programmer is attached, data is null, or
    // the report is longer than kReportSize.
    if (m_queue.session != s.session || s.session == 0 || data == nullptr || length > ReportRecord::kReportSize)
        return -1;
    if (s.matcher.diverged())
        return static_cast<int>(length);  // taken, never answered: the run is ending

    const replay::Matcher::Answer answer = s.matcher.request(data, length);
    // The divergence is told with no delay, on the creating thread, once the lock is released. The
    // write itself still reports every byte taken.
    if (answer.diverged) {
        lock.unlock();
        Shared::Later(m_shared, 0, [](const std::shared_ptr<Shared>& shared) { shared->tell(Event::Diverged); });
        return static_cast<int>(length);
    }
    const auto now = SteadyClock::now();
    // A repeated request, one that matches an earlier one, does not count as progress for
    // msSinceProgress.
    if (!answer.repeated)
        s.lastProgress = now;
    // Resetting lastDue to now before queuing makes settleMs measure only this answer's replies.
    s.lastDue = now;
    s.queueLocked(answer.replies, now);
    const bool sessionDone = answer.sessionDone;
    const bool consumed = s.matcher.consumed();
    const size_t nextSession = s.matcher.session() + 1;
    const bool more = nextSession < s.matcher.script().sessions.size();
    // Example: if the last reply is due 30.2 ms from now, ceil gives 31, and adding kRemoveAfterMs
    // gives 131 ms. Consumed and the removal therefore come after that reply could have been read.
    const int64_t settleMs = std::chrono::ceil<std::chrono::milliseconds>(s.lastDue - now).count() + kRemoveAfterMs;
    const int64_t reattachMs = more ? s.matcher.script().sessions[nextSession].reattachMs : 0;
    // Later takes the same mutex, which is not recursive, so everything it needs is copied first
    // and the lock is released before scheduling.
    lock.unlock();

    if (consumed)
        Shared::Later(m_shared, settleMs, [](const std::shared_ptr<Shared>& shared) { shared->tell(Event::Consumed); });
    if (sessionDone && more) {
        // The log shows the programmer pulled out here, and the next one arriving later.
        Shared::Later(m_shared, settleMs, [reattachMs, nextSession](const std::shared_ptr<Shared>& shared) {
            shared->detach();
            // The next programmer arrives reattachMs after the removal, as the next session
            // recorded.
            Shared::Later(shared, reattachMs, [nextSession](const std::shared_ptr<Shared>& sh) {
                {
                    std::lock_guard guard(sh->mutex);
                    // The reattach is dropped if the run diverged meanwhile, if the matcher has
                    // already moved past this session, or if startNextSession refuses.
                    if (sh->matcher.diverged() || sh->matcher.session() + 1 != nextSession
                        || !sh->matcher.startNextSession())
                        return;
                }
                sh->attach(nextSession);
            });
        });
    }
    return static_cast<int>(length);
}

// Returns the bytes copied from the oldest reply that is due, cut to capacity. Returns 0 once
// timeoutMs passes, and -1 once the handle's session has ended; a negative timeoutMs waits without
// limit. The loop waits on arrived until the front reply is due or a notify comes, then checks
// again.
int ReplayDevice::read(uint8_t* data, size_t capacity, int timeoutMs)
{
    std::unique_lock lock(m_shared->mutex);
    ReplayBackend::Shared& s = *m_shared;
    const bool forever = timeoutMs < 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (m_queue.session != s.session)
            return -1;
        const auto now = SteadyClock::now();
        if (!m_queue.pending.empty() && m_queue.pending.front().due <= now) {
            const Pending& front = m_queue.pending.front();
            // The report is removed even when data is null or capacity is 0, so such a read
            // discards one reply.
            const size_t n = std::min(capacity, front.length);
            if (data != nullptr && n > 0)
                std::memcpy(data, front.bytes.data(), n);
            m_queue.pending.pop_front();
            return static_cast<int>(n);
        }
        // A timeoutMs of 0 with nothing due returns 0 at once, without waiting.
        if (!forever && now >= deadline)
            return 0;
        if (m_queue.pending.empty()) {
            if (forever)
                s.arrived.wait(lock);
            else
                s.arrived.wait_until(lock, deadline);
        } else {
            const auto due = m_queue.pending.front().due;
            s.arrived.wait_until(lock, forever ? due : std::min(due, deadline));
        }
    }
}

}  // namespace

// Later posts tasks to this QObject, so timed steps run on the thread that created the backend.
ReplayBackend::ReplayBackend(replay::Script script)
    : m_shared(std::make_shared<Shared>(std::move(script))), m_context(std::make_unique<QObject>())
{
    m_shared->context = m_context.get();
}

// Clearing context makes pending Later tasks do nothing. Ending the session wakes readers, which
// then return -1. Handles may outlive the backend through their shared_ptr to Shared.
ReplayBackend::~ReplayBackend()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->context = nullptr;
    m_shared->session = 0;
    m_shared->path.clear();
    for (HandleQueue* h : m_shared->handles)
        h->pending.clear();
    m_shared->arrived.notify_all();
}

std::vector<HidDeviceInfo> ReplayBackend::enumerate()
{
    std::lock_guard lock(m_shared->mutex);
    std::vector<HidDeviceInfo> devices;
    // At most one device is listed, and only while a session is attached.
    if (m_shared->session != 0) {
        HidDeviceInfo info;
        info.path = m_shared->path;
        info.vendorId = kVendorId;
        info.productId = static_cast<uint16_t>(m_shared->productId);
        info.releaseNumber = kReleaseNumber;
        info.manufacturer = QString::fromLatin1(kManufacturer);
        devices.push_back(std::move(info));
    }
    return devices;
}

std::unique_ptr<HidDevice> ReplayBackend::open(const std::string& path, OpenMode mode)
{
    std::lock_guard lock(m_shared->mutex);
    // Only the current session's path opens. A path from an earlier session fails, and lastError
    // says so.
    if (m_shared->session == 0 || path != m_shared->path) {
        m_shared->lastError = QStringLiteral("no replayed programmer at %1").arg(QString::fromStdString(path));
        return nullptr;
    }
    // The lock is still held here, which the ReplayDevice constructor relies on when it adds its
    // queue to handles.
    auto device = std::make_unique<ReplayDevice>(m_shared, m_shared->session);
    return device;
}

QString ReplayBackend::lastError() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->lastError;
}

void ReplayBackend::setCallback(Callback callback)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->callback = std::move(callback);
}

void ReplayBackend::setListener(std::function<void(Event)> listener)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->listener = std::move(listener);
}

void ReplayBackend::start()
{
    // Sends Arrival and Attached synchronously, before any leading replies are scheduled.
    m_shared->attach(0);
    std::vector<replay::Reply> leading;
    {
        std::lock_guard lock(m_shared->mutex);
        leading = m_shared->matcher.script().leading;
    }
    if (leading.empty())
        return;
    // Replies logged before any request arrive once the link has opened the programmer.
    Shared::Later(m_shared, 200, [leading](const std::shared_ptr<Shared>& shared) {
        std::lock_guard lock(shared->mutex);
        shared->queueLocked(leading, SteadyClock::now());
    });
}

ReplayBackend::Status ReplayBackend::status() const
{
    std::lock_guard lock(m_shared->mutex);
    const replay::Matcher& m = m_shared->matcher;
    Status st;
    st.requests = m.requestsSeen();
    st.played = m.nextIndex();
    st.total = m.script().exchanges.size();
    st.repeatedPolls = m.repeatedPolls();
    st.skippedPolls = m.skippedPolls();
    st.session = m.session();
    st.sessions = m.script().sessions.size();
    st.consumed = m.consumed();
    st.consumedButPolls = m.consumedButPolls();
    // nextLine and nextCommand are filled only while the matcher has a next exchange; the command
    // is named from byte 5 of its request.
    if (const replay::Exchange* next = m.nextExchange()) {
        st.nextLine = next->line;
        st.nextCommand = replay::CommandName(next->request[5]);
    }
    st.diverged = m.diverged();
    st.msSinceProgress =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - m_shared->lastProgress).count();
    return st;
}

std::optional<replay::Divergence> ReplayBackend::divergence() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->matcher.divergence();
}
