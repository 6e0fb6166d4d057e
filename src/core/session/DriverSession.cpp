/*
 * Drives a programmer page's link work from the user-interface side. A single-shot timer sets the
 * tick cadence, and each tick compares the link's connection and device path with what was last
 * reported. Each job runs on m_worker under a per-kind running flag; its result returns through
 * deliver() or handOver(), which clears the flag and emits, so the flag stays set until the result
 * is handed out. deliver(), flushPending() and Hold keep events from nesting: whatever arrives
 * while a handler runs or a Hold lives is queued and played back one per event-loop turn.
 */
#include "core/session/DriverSession.h"

#include "core/link/CHidLink.h"
#include "core/link/Transaction.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

DriverSession::DriverSession(CHidLink* link, ProgrammerFamily family, QObject* parent)
    : QObject(parent), m_link(link), m_family(family)
{
    // Single-shot and restarted only by scheduleTick at the end of tick(), so a slow tick never
    // stacks up timeouts; each interval counts from the end of the previous tick.
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("sessionTimer"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &DriverSession::tick);
    // The state at construction counts as already reported, so a programmer connected now raises
    // no attachedChanged on the first tick.
    m_attached = m_link && m_link->IsConnected();
    if (m_attached)
        m_devicePath = m_link->DevicePath();
}

DriverSession::~DriverSession()
{
    // Stopped first so no tick fires while the worker is being joined.
    m_timer->stop();
    // Transactions end within their time-outs; a transfer stops before its next block.
    m_worker.requestStop();
    m_worker.join();
}

void DriverSession::start()
{
    m_started = true;
    // Has no visible effect while manual ticks are on, because scheduleTick checks both flags.
    scheduleTick();
}

// Clamped to at least 1 ms: setTickInterval(0) or a negative value gives 1.
void DriverSession::setTickInterval(int ms) { m_timer->setInterval(std::max(1, ms)); }

int DriverSession::tickInterval() const { return m_timer->interval(); }

void DriverSession::setManualTicks(bool manual)
{
    // Switching back to timed ticks restarts the cadence only if start() has already been called.
    m_manualTicks = manual;
    if (manual)
        m_timer->stop();
    else
        scheduleTick();
}

void DriverSession::scheduleTick()
{
    if (m_started && !m_manualTicks)
        m_timer->start();
}

void DriverSession::tick()
{
    // tick() may also be called directly, and a timeout still pending would otherwise fire a
    // second tick.
    m_timer->stop();
    // A tick never runs inside an event handler or under a hold: the next one will.
    if (m_delivering || m_holdDepth > 0) {
        scheduleTick();
        return;
    }
    m_delivering = true;
    const bool attached = m_link && m_link->IsConnected();
    const std::string path = attached ? m_link->DevicePath() : std::string();
    // Still attached but under another device path: it is reported gone here, and because
    // m_attached is now false, the check below reports it back. Going from path A to path B
    // therefore emits false and then true within one tick.
    if (attached && m_attached && path != m_devicePath) {
        m_attached = false;
        m_driverConnected = false;
        Q_EMIT attachedChanged(false);
    }
    // Empty while detached, so a fresh attach is handled only by the attached check below.
    m_devicePath = path;
    if (attached != m_attached) {
        m_attached = attached;
        // The driver is dropped without driverGone; pages learn of it from attachedChanged(false).
        if (!attached)
            m_driverConnected = false;
        Q_EMIT attachedChanged(attached);
    }
    // Handlers of both signals run with m_delivering set, so any result arriving from inside them
    // is queued.
    Q_EMIT ticked();
    // Cleared before flushing so events queued during this tick go out on the following event-loop
    // turns.
    m_delivering = false;
    flushPending();
    scheduleTick();
}

void DriverSession::deliver(std::function<void()> event)
{
    // Queues even when idle if something already waits, so a new event never overtakes an older
    // one.
    if (m_delivering || m_holdDepth > 0 || !m_pending.empty()) {
        m_pending.push_back(std::move(event));  // in order, after what already waits
        flushPending();
        return;
    }
    m_delivering = true;
    event();
    m_delivering = false;
    flushPending();
}

void DriverSession::flushPending()
{
    // At most one queued call exists at a time; it delivers one event and then queues the next, so
    // every waiting event runs on its own event-loop turn.
    if (m_pending.empty() || m_flushQueued || m_delivering || m_holdDepth > 0)
        return;
    // Delivered from the event loop, not from inside the handler that just returned.
    m_flushQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flushQueued = false;
            // Checked again because a Hold or another delivery may have begun between queueing and
            // running.
            if (m_delivering || m_holdDepth > 0 || m_pending.empty())
                return;
            std::function<void()> next = std::move(m_pending.front());
            m_pending.pop_front();
            m_delivering = true;
            next();
            m_delivering = false;
            flushPending();
        },
        Qt::QueuedConnection);
}

DriverSession::Hold::Hold(DriverSession& session) : m_session(session) { ++m_session.m_holdDepth; }

DriverSession::Hold::~Hold()
{
    // Holds nest, so only the outermost Hold's end resumes the queue; skipped ticks resume by
    // themselves because tick() reschedules itself.
    if (--m_session.m_holdDepth == 0)
        m_session.flushPending();
}

bool DriverSession::poll()
{
    // A poll is also refused while a settings write is on its way, so the two never run at the
    // same time.
    if (!m_link || m_pollRunning || m_writeRunning)
        return false;
    // Copied into the task so the worker reads no session members.
    CHidLink* link = m_link;
    const ProgrammerFamily family = m_family;
    m_pollRunning = true;
    const bool started = m_worker.run([link, family](TaskControl&) { return PollDriver(*link, family); },
                                      [this](const PollResult& r) {
                                          deliver([this, r] {
                                              // Cleared inside the delivered event, so poll()
                                              // keeps refusing while a Hold holds the result back;
                                              // clearing it before onPollResult lets a handler
                                              // poll again.
                                              m_pollRunning = false;
                                              onPollResult(r);
                                          });
                                      });
    // The worker did not take the task, so the flag is released for another try.
    if (!started)
        m_pollRunning = false;
    return started;
}

void DriverSession::onPollResult(const PollResult& r)
{
    switch (r.outcome) {
    case PollOutcome::Retry:
        // A Retry with code 0 is logged as a short block; Retry with any other code passes without
        // a message.
        if (r.code == 0)
            qDebug("driver poll: short block, %d of %d bytes; read again at the next tick", r.count,
                   BlockSize(m_family));
        return;
    case PollOutcome::NoDriver: {
        const bool was = m_driverConnected;
        m_driverConnected = false;
        // Emitted on every such poll, not only on a change; wasConnected tells the page whether
        // this poll is the transition.
        Q_EMIT driverGone(was);
        return;
    }
    case PollOutcome::Block:
        break;
    }
    DriverModel model;
    // With no catalogue, or a PowerID it does not list, the driver is unknown and m_driverBlock
    // keeps the last known block.
    if (!m_catalogue || !FindModel(*m_catalogue, r.block.PowerID, &model)) {
        const bool was = m_driverConnected;
        m_driverConnected = false;
        Q_EMIT unknownPowerId(r.block.PowerID, was);
        return;
    }
    const bool newly = !m_driverConnected;
    m_driverConnected = true;
    // Stored before the signal so handlers calling driverBlock() or driverModel() see the new
    // values.
    m_driverBlock = r.block;
    m_driverModel = model;
    Q_EMIT driverSeen(r.block, model, newly);
}

bool DriverSession::writeSettings(const DriverParamBlock& block)
{
    // Only another write refuses this; a poll on its way does not.
    if (!m_link || m_writeRunning)
        return false;
    CHidLink* link = m_link;
    const ProgrammerFamily family = m_family;
    m_writeRunning = true;
    const bool started = m_worker.run(
        [this, link, family, block](TaskControl& control) {
            // Each attempt is reported as it ends, in order, before the result.
            return WriteDriverSettings(*link, block, family, control.stopToken(), [this, &control](bool ok) {
                // control.post carries each attempt's report out of the task, and deliver() queues
                // it like any other event.
                control.post([this, ok] { deliver([this, ok] { Q_EMIT settingsAttempted(ok); }); });
            });
        },
        [this, block](const SettingsWriteResult& r) {
            // The block is captured so settingsWritten names exactly what was asked for, whatever
            // the page has done with its copy since.
            deliver([this, r, block] {
                m_writeRunning = false;
                if (!r.ok)
                    qDebug() << "settings write failed:" << r.describe();
                Q_EMIT settingsWritten(r, block);
            });
        });
    if (!started)
        m_writeRunning = false;
    return started;
}

bool DriverSession::startTransfer(const QByteArray& image, FamilyMaker makeFamily, int settleMs)
{
    return runTransfer(
        image, std::move(makeFamily), settleMs, Reply::Event, [this](int percent) { Q_EMIT transferProgress(percent); },
        [this](const FirmwareTransferResult& r) { Q_EMIT transferDone(r); });
}

bool DriverSession::updateProgrammerFirmware(const QByteArray& image, std::function<void(int percent)> progress,
                                             TransferReply done)
{
    // Direct replies and no settle wait: the dialog gets progress and the result even under the
    // page's Hold.
    return runTransfer(PadFirmwareImage(image), ProgrammerFirmwareFamily, 0, Reply::Direct, std::move(progress),
                       std::move(done));
}

void DriverSession::handOver(Reply reply, std::function<void()> result)
{
    // Direct calls the function at once, past any Hold or waiting events; Event goes through
    // deliver().
    if (reply == Reply::Direct)
        result();
    else
        deliver(std::move(result));
}

bool DriverSession::runTransfer(const QByteArray& image, FamilyMaker makeFamily, int settleMs, Reply reply,
                                std::function<void(int percent)> progress, TransferReply done)
{
    if (!m_link || m_transferRunning)
        return false;
    CHidLink* link = m_link;
    m_transferRunning = true;
    // A fresh flag for each transfer, shared with its task; stopTransfer() sets the newest one.
    m_transferStop = std::make_shared<std::atomic<bool>>(false);
    const bool started = m_worker.run(
        [this, link, image, makeFamily = std::move(makeFamily), settleMs, stop = m_transferStop, reply,
         progress](TaskControl& control) {
            // Every progress value, the first 0 included, takes the same route back: control.post,
            // then handOver.
            auto post = [this, &control, reply, progress](int percent) {
                control.post([this, reply, progress, percent] {
                    handOver(reply, [progress, percent] {
                        if (progress)
                            progress(percent);
                    });
                });
            };
            post(0);
            // Ties the worker's stop request, such as the destructor's, to this transfer's flag
            // for the whole transfer and settle wait.
            std::stop_callback onStop(control.stopToken(), [stop] { *stop = true; });
            FirmwareTransferResult result = TransferFirmwareImage(
                image, makeFamily(*link),
                [&post](int percent) {
                    if (percent < 100)  // the final 100 comes with the result
                        post(percent);
                },
                stop.get());
            // Runs only after a success, in 10 ms steps that check the flag each time; settleMs 25
            // gives three sleeps, about 30 ms.
            for (int waited = 0; result.ok && waited < settleMs && !*stop; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return result;
        },
        [this, reply, done](const FirmwareTransferResult& r) {
            handOver(reply, [this, done, r] {
                // Cleared before done runs, so done may start the next transfer.
                m_transferRunning = false;
                if (!r.ok)
                    qDebug("firmware transfer failed: stage %d, result %d, offset %u", static_cast<int>(r.failedAt),
                           r.code, r.offset);
                if (done)
                    done(r);
            });
        });
    if (!started)
        m_transferRunning = false;
    return started;
}

void DriverSession::stopTransfer()
{
    // Acts on the most recent transfer's flag; if no transfer was ever started there is no flag
    // and nothing happens.
    if (m_transferStop)
        *m_transferStop = true;
}

bool DriverSession::readProgrammerConfig()
{
    // Reads and writes share m_configRunning, so only one programmer-memory job runs at a time.
    if (!m_link || m_configRunning)
        return false;
    CHidLink* link = m_link;
    m_configRunning = true;
    const bool started =
        m_worker.run([link](TaskControl& control) { return ReadProgrammerConfig(*link, control.stopToken()); },
                     [this](const ProgrammerConfigResult& r) {
                         deliver([this, r] {
                             m_configRunning = false;
                             Q_EMIT programmerConfigRead(r);
                         });
                     });
    if (!started)
        m_configRunning = false;
    return started;
}

bool DriverSession::writeProgrammerConfig(const DriverParamBlock& block, uint16_t value)
{
    if (!m_link || m_configRunning)
        return false;
    CHidLink* link = m_link;
    m_configRunning = true;
    const bool started = m_worker.run(
        [link, block, value](TaskControl& control) {
            return WriteProgrammerConfig(*link, block, value, control.stopToken());
        },
        [this](const ProgrammerConfigResult& r) {
            deliver([this, r] {
                m_configRunning = false;
                Q_EMIT programmerConfigWritten(r);
            });
        });
    if (!started)
        m_configRunning = false;
    return started;
}

template <typename Result>
bool DriverSession::runCommand(std::function<Result(CHidLink&)> command, std::function<void(const Result&)> report,
                               Reply reply)
{
    // All single commands share m_commandRunning: a firmware query is refused while a stored-image
    // query or a state command runs, and the reverse.
    if (!m_link || m_commandRunning)
        return false;
    CHidLink* link = m_link;
    m_commandRunning = true;
    const bool started = m_worker.run([link, command](TaskControl&) { return command(*link); },
                                      [this, report, reply](const Result& r) {
                                          handOver(reply, [this, report, r] {
                                              // Cleared before report so a report handler can
                                              // start the next command.
                                              m_commandRunning = false;
                                              report(r);
                                          });
                                      });
    if (!started)
        m_commandRunning = false;
    return started;
}

namespace {

struct FirmwareNumbers {
    bool ok = false;
    uint16_t firmware = 0;
    uint16_t hardware = 0;
};
struct StoredImage {
    // Stays kDataNoValidReply unless the command sets it.
    int result = kDataNoValidReply;
    StoredImageInfo info;
};
struct StateReply {
    int result = kDataNoValidReply;
    uint8_t status = 0;
};

FirmwareNumbers ReadFirmwareNumbers(CHidLink& link)
{
    FirmwareNumbers v;
    v.ok = QueryFirmwareVersion(link, v.firmware, v.hardware);
    return v;
}

}  // namespace

bool DriverSession::queryProgrammerFirmware()
{
    // An Event reply: the result waits behind a Hold and arrives as programmerFirmwareRead.
    return runCommand<FirmwareNumbers>(ReadFirmwareNumbers, [this](const FirmwareNumbers& v) {
        Q_EMIT programmerFirmwareRead(v.ok, v.firmware, v.hardware);
    });
}

bool DriverSession::queryProgrammerFirmware(FirmwareNumbersReply reply)
{
    // Direct, so the dialog's callback runs even while the page holds the session; an empty
    // callback is skipped.
    return runCommand<FirmwareNumbers>(
        ReadFirmwareNumbers,
        [reply = std::move(reply)](const FirmwareNumbers& v) {
            if (reply)
                reply(v.ok, v.firmware, v.hardware);
        },
        Reply::Direct);
}

bool DriverSession::queryStoredImage()
{
    return runCommand<StoredImage>(
        [](CHidLink& link) {
            StoredImage u;
            u.result = QueryStoredImage(link, u.info);
            return u;
        },
        [this](const StoredImage& u) { Q_EMIT storedImageRead(u.result, u.info); });
}

bool DriverSession::setProgrammerState(uint16_t value, uint8_t state)
{
    return runCommand<StateReply>(
        [value, state](CHidLink& link) {
            StateReply s;
            // The result code and the status byte both come from this one call.
            s.result = SetProgrammerStateStatus(link, value, state, s.status);
            return s;
        },
        [this](const StateReply& s) { Q_EMIT programmerStateSet(s.result, s.status); });
}
