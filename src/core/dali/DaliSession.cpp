/*
 * Runs each gateway request on a worker thread of its own gateway and hands the answer back on the
 * session's thread through Qt's queued invocation. Each public request wraps its bus call in a
 * body and passes it to submit. Submit counts the request as pending, creates the gateway's lane
 * on first use and queues the job with a guard tied to the requesting context. The lane pops jobs
 * in order, skips those whose context has gone, runs the body under a lock shared per bus and
 * gateway, and posts the returned closure back; only after that closure has run does the count
 * drop. The destructor stops and joins every lane.
 */
#include "core/dali/DaliSession.h"

#include "core/dali/DaliGatewayBus.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// What runs on the window's thread: `done` with the answer, when there is a `done`.
template <typename Done, typename... Args>
std::function<void()> Deliver(Done done, Args... args)
{
    // The answer is captured by value, so it outlives the lane's locals. An empty done turns the
    // delivery into a no-op, which the requests whose done defaults to {} rely on.
    return [done = std::move(done), args...]() {
        if (done)
            done(args...);
    };
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Passed by a lane after it has made an answer and by the window's thread before it
// runs one: orders the answer's making before its use for ThreadSanitizer too (Qt's
// event queue lock, which orders them in fact, is invisible to it). Held for no time.
void PassOrder()
{
    // A function-local static, built once on first use even when several lanes reach it together.
    static std::mutex order;
    std::lock_guard lock(order);
}

// One lock per gateway of a bus, shared by every session on that bus: a gateway
// sees one request at a time even when two sessions (a test's page and the
// frame, say) talk to it.
std::mutex& GatewayLock(const DaliGatewayBus* bus, int gateway)
{
    static std::mutex registry;
    // The unique_ptr gives each mutex a fixed address that the returned reference can keep.
    // Entries are never erased, so the reference stays valid as long as the process runs. Example:
    // sessions A and B on the same bus both asking gateway 3 get one mutex; gateway 4 gets
    // another.
    static std::map<std::pair<const DaliGatewayBus*, int>, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(registry);
    // For a new key, operator[] inserts a null pointer, which the next line replaces.
    auto& entry = locks[{bus, gateway}];
    if (!entry)
        entry = std::make_unique<std::mutex>();
    return *entry;
}

}  // namespace

// One per gateway address, owned by m_lanes until the destructor. The mutex guards jobs and
// stopping, and wake is signalled on either change.
struct DaliSession::Lane {
    struct Job {
        std::shared_ptr<ContextGuard> guard;  // null: no context, always delivered
        Body body;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    // Set only by the destructor, under the mutex; once seen, the lane drops its queue and
    // returns.
    bool stopping = false;
    int gateway = 0;
    std::thread thread;
};

DaliSession::DaliSession(DaliGatewayBus* bus, QObject* parent) : QObject(parent), m_bus(bus) {}

DaliSession::~DaliSession()
{
    // Every lane is told to stop before any is joined, so they wind down side by side. A lane in
    // the middle of a request finishes it first.
    for (auto& [gateway, lane] : m_lanes) {
        std::lock_guard lock(lane->mutex);
        lane->stopping = true;
        lane->wake.notify_all();
    }
    for (auto& [gateway, lane] : m_lanes)
        if (lane->thread.joinable())
            lane->thread.join();
    // Answers not yet delivered go with the session.
    s_pendingAll -= m_pending.exchange(0);
}

namespace {

// Pumps the event loop, because the queued answers are what lower the pending counts; called on
// the session's thread without this pump, the count would never fall. It sleeps 1 ms only when
// still busy after a pump. With a timeout of 0 and work pending, it returns false at once.
bool WaitUntil(const std::function<bool()>& idle, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!idle()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!idle())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

bool DaliSession::waitIdle(int timeoutMs)
{
    return WaitUntil([this] { return m_pending.load() == 0; }, timeoutMs);
}

bool DaliSession::waitAllIdle(int timeoutMs)
{
    return WaitUntil([] { return s_pendingAll.load() == 0; }, timeoutMs);
}

// Keeps the session's count and the process total in step: +1 from submit, and negative amounts
// from the lanes and the queued answers.
void DaliSession::addPending(int n)
{
    m_pending += n;
    s_pendingAll += n;
}

// Every job of one context shares one guard. A null context gets none, and its jobs are always
// delivered. The destroyed connection has this session as receiver, so it runs on the session's
// thread and goes away if the session dies first.
std::shared_ptr<DaliSession::ContextGuard> DaliSession::guardFor(QObject* context)
{
    if (!context)
        return nullptr;
    const auto it = m_guards.find(context);
    if (it != m_guards.end())
        return it->second;
    auto guard = std::make_shared<ContextGuard>();
    m_guards.emplace(context, guard);
    connect(context, &QObject::destroyed, this, [this, context] {
        const auto found = m_guards.find(context);
        if (found == m_guards.end())
            return;
        // The flag is cleared before the entry is erased. Jobs that are queued or running hold
        // their own shared_ptr and so still see the context as gone, while a later object at the
        // same address gets a fresh guard.
        found->second->alive = false;
        m_guards.erase(found);
    });
    return guard;
}

DaliSession::Lane& DaliSession::laneFor(int gateway)
{
    // A lane is made lazily on the first request to that gateway and lives until the destructor.
    auto& lane = m_lanes[gateway];
    if (!lane) {
        lane = std::make_unique<Lane>();
        lane->gateway = gateway;
        Lane* l = lane.get();
        // The thread starts after gateway is set, so runLane reads the right address. The raw
        // pointer stays valid because the destructor joins before m_lanes frees the lane.
        l->thread = std::thread([this, l] { runLane(*l); });
    }
    return *lane;
}

void DaliSession::submit(QObject* context, int gateway, Body body)
{
    // The request is counted before it is queued, so waitIdle cannot see zero between submit and
    // the lane picking it up.
    addPending(1);
    Lane& lane = laneFor(gateway);
    std::lock_guard lock(lane.mutex);
    lane.jobs.push_back(Lane::Job{guardFor(context), std::move(body)});
    // notify_one is enough: each lane has exactly one thread waiting.
    lane.wake.notify_one();
}

void DaliSession::runLane(Lane& lane)
{
    for (;;) {
        Lane::Job job;
        {
            std::unique_lock lock(lane.mutex);
            // Wakes on stop or on work. Stopping is checked first, so jobs still queued when the
            // destructor asks are dropped, not run.
            lane.wake.wait(lock, [&lane] { return lane.stopping || !lane.jobs.empty(); });
            if (lane.stopping) {
                // Queued jobs leave the counts together, e.g. 3 waiting give addPending(-3).
                addPending(-static_cast<int>(lane.jobs.size()));
                lane.jobs.clear();
                return;
            }
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
        }
        const std::shared_ptr<ContextGuard> guard = job.guard;
        // The context has gone before the start: no bus call is made and no answer is posted.
        if (guard && !guard->alive) {
            addPending(-1);  // its page has gone: the request is not made
            continue;
        }
        // Used by a body for progress calls. They are skipped once the context has gone and are
        // not counted as pending.
        const Post post = [this, guard](std::function<void()> fn) {
            PassOrder();
            QMetaObject::invokeMethod(
                this,
                [guard, fn = std::move(fn)] {
                    PassOrder();
                    if (!guard || guard->alive)
                        fn();
                },
                Qt::QueuedConnection);
        };
        std::function<void()> deliver;
        {
            // Held only around the bus work, so another session's lane for the same gateway waits
            // here while posting the answer stays outside the lock.
            std::lock_guard gatewayLock(GatewayLock(m_bus, lane.gateway));
            deliver = job.body(m_bus, post);
        }
        // Releases the body and its captures (the done copy, record buffers) now, rather than
        // keeping them until the next job replaces them.
        job = {};
        PassOrder();
        QMetaObject::invokeMethod(
            this,
            [this, guard, deliver = std::move(deliver)] {
                PassOrder();
                // Counted until its answer has been rendered: a request made by the
                // answer keeps the session busy without a gap.
                if (!guard || guard->alive)
                    deliver();
                // Runs whether or not the answer was delivered, so a dropped answer still ends the
                // request's count.
                addPending(-1);
            },
            Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------- gateways on the bus

void DaliSession::probeGateway(QObject* context, int gateway, std::function<void(const DaliProbe&)> done)
{
    submit(context, gateway, [gateway, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        DaliProbe probe;
        probe.address = gateway;
        uint16_t type = 0;
        // Without a bus no call is made and answered stays false. With a bus, any nonzero return
        // counts.
        probe.answered = bus && bus->ProbeGateway(gateway, &type) != 0;
        probe.type = type;
        return Deliver(done, probe);
    });
}

void DaliSession::setGatewayName(QObject* context, int gateway, const QString& name, std::function<void(int)> done)
{
    submit(context, gateway, [gateway, name, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        // With no bus, the answer is 0 without a call, the rule every request below follows.
        return Deliver(done, bus ? bus->SetGatewayName(gateway, name) : 0);
    });
}

// ---------------------------------------------------------------- transfers

void DaliSession::startTransfer(QObject* context, int gateway, uint16_t request, std::function<void(int)> done)
{
    submit(context, gateway, [gateway, request, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        return Deliver(done, bus ? bus->StartTransfer(gateway, request) : 0);
    });
}

void DaliSession::transferStatus(QObject* context, int gateway,
                                 std::function<void(const DaliTransferStatusReply&)> done)
{
    submit(context, gateway, [gateway, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        // The caller's buffer is a zeroed 4-byte one, of which the gateway fills 2.
        std::array<uint8_t, 4> status{};
        DaliTransferStatusReply reply;
        reply.result = bus ? bus->GetTransferStatus(gateway, status) : 0;
        // With no bus both bytes keep their zero from the initialised array.
        reply.target = status[0];
        reply.kindByte = status[1];
        return Deliver(done, reply);
    });
}

void DaliSession::writeRecord(QObject* context, int gateway, std::vector<uint8_t> record, int words,
                              std::function<void(int)> done)
{
    submit(context, gateway,
           [gateway, record = std::move(record), words, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
               // The record was moved into the body at submit, so the caller's vector is not
               // shared with the lane.
               return Deliver(done, bus ? bus->WriteRecordBuffer(gateway, record, words) : 0);
           });
}

void DaliSession::readRecord(QObject* context, int gateway, int words, std::function<void(const DaliRecordReply&)> done)
{
    submit(context, gateway, [gateway, words, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        DaliRecordReply reply;
        // Two bytes per word, and a negative count gives an empty buffer; e.g. words 32 gives 64
        // zeroed bytes.
        reply.bytes.assign(static_cast<size_t>(std::max(words, 0)) * 2, 0);
        reply.result = bus ? bus->ReadRecordBuffer(gateway, reply.bytes, words) : 0;
        return Deliver(done, reply);
    });
}

void DaliSession::pause(QObject* context, int gateway, int ms, std::function<void()> done)
{
    submit(context, gateway, [ms, done = std::move(done)](DaliGatewayBus*, const Post&) {
        // The sleep holds this gateway's lane and its bus lock, so later requests to the same
        // gateway, from any session, wait behind it; other gateways go on.
        Sleep(ms);
        return Deliver(done);
    });
}

// ---------------------------------------------------------------- commands and queries

void DaliSession::command(QObject* context, int gateway, DaliCommand command, uint8_t target, uint16_t value,
                          std::function<void(int)> done)
{
    // [=] copies gateway, command, target and value into the body.
    submit(context, gateway, [=, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        int result = 0;
        if (bus) {
            // A command value with no case below leaves result at 0.
            switch (command) {
            case DaliCommand::Off:
                result = bus->SendOff(gateway, target);
                break;
            case DaliCommand::RecallMaxLevel:
                result = bus->SendRecallMaxLevel(gateway, target);
                break;
            case DaliCommand::RecallMinLevel:
                result = bus->SendRecallMinLevel(gateway, target);
                break;
            case DaliCommand::LevelUp:
                result = bus->SendLevelUp(gateway, target);
                break;
            case DaliCommand::LevelDown:
                result = bus->SendLevelDown(gateway, target);
                break;
            case DaliCommand::Identify:
                result = bus->SendIdentify(gateway, target);
                break;
            case DaliCommand::ArcPower:
                // Only the low byte of value is sent, e.g. 300 becomes 44. The colour temperature
                // below keeps all 16 bits.
                result = bus->SendArcPower(gateway, target, static_cast<uint8_t>(value));
                break;
            case DaliCommand::GoToScene:
                result = bus->SendGoToScene(gateway, target, static_cast<uint8_t>(value));
                break;
            case DaliCommand::TemporaryColourTemperature:
                result = bus->SendTemporaryColourTemperature(gateway, target, value);
                break;
            }
        }
        return Deliver(done, result);
    });
}

void DaliSession::queryStatus(QObject* context, int gateway, uint8_t target,
                              std::function<void(std::optional<uint8_t>)> done)
{
    submit(context, gateway, [gateway, target, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        uint8_t status = 0;
        // Only a return of exactly 1 counts; any other value gives nullopt and discards status.
        const bool ok = bus && bus->QueryStatus(gateway, target, &status) == 1;
        return Deliver(done, ok ? std::optional<uint8_t>(status) : std::nullopt);
    });
}

void DaliSession::querySwitchStatus(QObject* context, int gateway, uint8_t target,
                                    std::function<void(std::optional<uint8_t>)> done)
{
    submit(context, gateway, [gateway, target, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        uint8_t status = 0;
        const bool ok = bus && bus->QuerySwitchStatus(gateway, target, &status) == 1;
        return Deliver(done, ok ? std::optional<uint8_t>(status) : std::nullopt);
    });
}

void DaliSession::sendRgbwafColour(QObject* context, int gateway, uint8_t target, uint8_t control,
                                   std::array<uint8_t, 8> colour, std::function<void(int)> done)
{
    submit(context, gateway, [=, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        return Deliver(done, bus ? bus->SendRgbwafColour(gateway, target, control, colour) : 0);
    });
}

void DaliSession::readRgbwafState(QObject* context, int gateway, uint8_t target, uint8_t channelCount,
                                  std::function<void(std::optional<std::array<uint8_t, 12>>)> done)
{
    submit(context, gateway, [=, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        std::optional<std::array<uint8_t, 12>> state;
        // The read is tried only after the request returned 1. The whole sequence, pause included,
        // holds the gateway lock.
        if (bus && bus->RequestRgbwafState(gateway, target, channelCount) == 1) {
            Sleep(100);  // the gateway reads the device meanwhile
            std::array<uint8_t, 12> buffer{};
            if (bus->ReadRgbwafState(gateway, target, buffer) == 1)
                state = buffer;
        }
        return Deliver(done, state);
    });
}

// ---------------------------------------------------------------- lines

void DaliSession::startScan(QObject* context, int gateway, DaliScan scan, int channel, std::function<void(int)> done)
{
    submit(context, gateway, [=, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        int result = 0;
        if (bus) {
            switch (scan) {
            case DaliScan::DeviceSearch:
                result = bus->StartDeviceSearch(gateway, channel);
                break;
            case DaliScan::ExtendedAssignment:
                result = bus->StartExtendedAssignment(gateway, channel);
                break;
            case DaliScan::NewAssignment:
                result = bus->StartNewAssignment(gateway, channel);
                break;
            }
        }
        return Deliver(done, result);
    });
}

void DaliSession::stopScan(QObject* context, int gateway, int channel, std::function<void(int)> done)
{
    submit(context, gateway, [gateway, channel, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        return Deliver(done, bus ? bus->StopScan(gateway, channel) : 0);
    });
}

void DaliSession::gatewayStatus(QObject* context, int gateway,
                                std::function<void(std::optional<std::array<uint16_t, 2>>)> done)
{
    submit(context, gateway, [gateway, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        std::array<uint16_t, 2> words{};
        const bool ok = bus && bus->GetGatewayStatus(gateway, words) == 1;
        // std::optional(words) deduces the array type, so both branches of the conditional agree.
        return Deliver(done, ok ? std::optional(words) : std::nullopt);
    });
}

void DaliSession::readDeviceTable(QObject* context, int gateway, int channelIndex,
                                  std::function<void(std::optional<std::array<uint8_t, 128>>)> done)
{
    submit(context, gateway, [gateway, channelIndex, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        std::array<uint8_t, 128> table{};
        // Asks for entries from 0, 64 of them, into the 128-byte table.
        const bool ok = bus && bus->ReadDeviceTable(gateway, channelIndex, 0, 64, table) == 1;
        return Deliver(done, ok ? std::optional(table) : std::nullopt);
    });
}

// ---------------------------------------------------------------- the gateway itself

void DaliSession::gatewayInfo(QObject* context, int gateway,
                              std::function<void(std::optional<std::array<uint16_t, 4>>)> done)
{
    submit(context, gateway, [gateway, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        std::array<uint16_t, 4> info{};
        const bool ok = bus && bus->QueryGatewayInfo(gateway, info) == 1;
        return Deliver(done, ok ? std::optional(info) : std::nullopt);
    });
}

void DaliSession::setGatewayAddress(QObject* context, int gateway, int newAddress, std::function<void(int)> done)
{
    submit(context, gateway, [gateway, newAddress, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        return Deliver(done, bus ? bus->SetGatewayAddress(gateway, newAddress) : 0);
    });
}

void DaliSession::readInputPresets(QObject* context, int gateway,
                                   std::function<void(std::optional<std::array<uint16_t, 4>>)> done)
{
    submit(context, gateway, [gateway, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        std::array<uint16_t, 4> presets{};
        const bool ok = bus && bus->ReadInputPresets(gateway, presets) == 1;
        return Deliver(done, ok ? std::optional(presets) : std::nullopt);
    });
}

void DaliSession::writeInputPresets(QObject* context, int gateway, std::array<uint16_t, 4> presets,
                                    std::function<void(int)> done)
{
    submit(context, gateway, [gateway, presets, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        return Deliver(done, bus ? bus->WriteInputPresets(gateway, presets) : 0);
    });
}

void DaliSession::setScheduleEnabled(QObject* context, int gateway, bool on, std::function<void(int)> done)
{
    submit(context, gateway, [gateway, on, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        // The bool is sent as 1 or 0.
        return Deliver(done, bus ? bus->SetScheduleEnabled(gateway, on ? 1 : 0) : 0);
    });
}

void DaliSession::uploadSchedule(QObject* context, int gateway, QByteArray padded, std::function<void(int)> progress,
                                 std::function<void(int)> done)
{
    submit(context, gateway,
           [gateway, padded = std::move(padded), progress = std::move(progress), done = std::move(done)](
               DaliGatewayBus* bus, const Post& post) {
               // A null bus reports failure without touching the gateway.
               int outcome = ScheduleFile::kFailed;
               if (bus)
                   outcome = UploadScheduleFile(
                       *bus, gateway, padded,
                       [&post, &progress](int percent, int state) {
                           // Progress is posted only while the upload reports kRunning and only
                           // when a progress function was given. Capturing post and progress by
                           // reference holds because UploadScheduleFile runs to its end inside
                           // this body.
                           if (state == ScheduleFile::kRunning && progress)
                               post([progress, percent] { progress(percent); });
                       },
                       Sleep);
               return Deliver(done, outcome);
           });
}

void DaliSession::readSchedule(QObject* context, int gateway, std::function<void(const ScheduleReadBack&)> done)
{
    submit(context, gateway, [gateway, done = std::move(done)](DaliGatewayBus* bus, const Post&) {
        ScheduleReadBack back;
        if (bus)
            back = ReadScheduleFile(*bus, gateway);
        else
            back.error = ScheduleReadBack::Error::Info;
        return Deliver(done, back);
    });
}
