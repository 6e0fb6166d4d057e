#pragma once

#include "core/link/HidBackend.h"
#include "core/link/ReportQueue.h"

#include <QSemaphore>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class Clock;
class EventLog;
class Prompts;
class QEventLoop;
class QObject;

// USB product ids of the two programmers.
constexpr int kProductKvProg4Wire = 0x004F;
constexpr int kProductKvProg3Wire = 0x0050;

// One row of the programmer filter: a device passes when vendor and product
// equal the row's and its release number equals either version.
struct ProgrammerFilterRow {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t versionA;
    uint16_t versionB;
    const char* name;
};

// The filter rows, and the row an enumerated interface matches (nullptr when none).
const ProgrammerFilterRow* ProgrammerFilterTable(int* rowCount);
const ProgrammerFilterRow* MatchProgrammer(const HidDeviceInfo& info);
// The maker's devices carry a manufacturer string beginning "KORVANI" (case-sensitive).
bool IsMakerManufacturer(const QString& manufacturer);
// "KvProg-4Wire" / "KvProg-3Wire", or an empty string for another product id.
QString ProgrammerName(int productId);

// The single USB link to a programmer: finds and opens it through the HID backend,
// runs the read thread that fills the log queue (every report) and the reply queue
// (every full 65-byte report), and writes reports. Transactions (link/Transaction.h)
// use the command semaphore, the sequence counter and WaitReply.
//
// Thread use: Init, Open, CheckPresence and RegisterArrivalNotification on the
// user-interface thread; WriteReport, the transaction helpers and the queue access
// from any thread. Message boxes are always shown on the user-interface thread:
// from another thread they are handed over without blocking the caller.
class CHidLink {
public:
    // Called after a report was added to the log queue (from the read thread or
    // the writing thread) with the report's byte count. It is called again only
    // after PopLogRecord has found the log queue empty, so a queued drain per call
    // is enough and a burst of reports costs one notification.
    using LogNotify = std::function<void(int byteCount)>;

    CHidLink(HidBackend& backend, Clock* clock, Prompts* prompts, EventLog* eventLog, LogNotify onLogRecord = {});
    ~CHidLink();
    CHidLink(const CHidLink&) = delete;
    CHidLink& operator=(const CHidLink&) = delete;

    void SetEventLog(EventLog* eventLog);
    void SetLogNotify(LogNotify onLogRecord);

    // Not connected, queues initialised (256 records each), sequence counter 0.
    void Init();
    // Closes what is open, then opens the first programmer that passes the
    // manufacturer check and the filter table. Read the result from
    // IsConnected() and ProductId().
    void Open();
    // While connected: clears the connected flag when the open programmer's path
    // has gone from the bus (the read thread then ends).
    void CheckPresence();
    // Writes one report. Returns the bytes written: the full count on success,
    // 0 or a short count on failure.
    int WriteReport(const uint8_t* bytes, int count, int timeoutMs);
    // Hands the callback to the hot-plug source. Returns 1, or shows
    // "RegDevNotification Failure" and returns 0 when the source cannot listen.
    int RegisterArrivalNotification(HotplugSource* source, HotplugSource::Callback callback);

    bool IsConnected() const { return m_connected.load() != 0; }
    int ProductId() const { return m_productId.load(); }
    std::string DevicePath() const;
    bool IsReadThreadRunning() const { return m_readThreadRunning.load(); }

    ReportQueue& ReplyQueue() { return m_replyQueue; }
    ReportQueue& LogQueue() { return m_logQueue; }
    // The output pane's record source: pops the oldest logged report.
    bool PopLogRecord(ReportRecord& record);

    // --- used by the frame protocol ---
    bool AcquireCommand(int timeoutMs);
    void ReleaseCommand();
    // The number for the next request; the counter moves on (255 wraps to 0).
    uint8_t TakeSequence() { return m_sequence.fetch_add(1); }
    uint8_t NextSequence() const { return m_sequence.load(); }
    // Pops the first reply that arrives within timeoutMs. Wakes as soon as the
    // read thread delivers; on the application thread events keep flowing meanwhile.
    // Time the wait lost to the machine (it woke up well after its deadline) is
    // waited again, up to timeoutMs more, so that a loaded host does not lose replies.
    bool WaitReply(ReportRecord& reply, int timeoutMs);

private:
    struct WriteChannel;

    void closeAll();
    void stopReadThread();
    void readLoop(std::shared_ptr<HidDevice> device);
    void logReport(const ReportRecord& record);
    void deliverReply(const ReportRecord& record);
    void showMessage(const QString& text, int icon);
    LocalTime now() const;
    bool enumerate(std::vector<HidDeviceInfo>& out);

    HidBackend& m_backend;
    Clock* m_clock;
    Prompts* m_prompts;

    QSemaphore m_commandSemaphore{1};
    std::atomic<int> m_connected{0};
    std::atomic<int> m_productId{0};
    std::atomic<uint8_t> m_sequence{0};

    mutable std::mutex m_stateMutex;    // device path, handles, event log, notify
    std::condition_variable m_stateCv;  // wakes the read thread's back-off
    std::string m_devicePath;
    std::shared_ptr<WriteChannel> m_write;
    EventLog* m_eventLog;
    std::mutex m_notifyMutex;  // guards m_onLogRecord
    LogNotify m_onLogRecord;
    bool m_logNotifyPending = false;  // guarded by ReportQueue::lock()

    std::thread m_readThread;
    std::atomic<bool> m_readThreadRunning{false};

    ReportQueue m_logQueue;
    ReportQueue m_replyQueue;

    std::mutex m_replyMutex;  // pairs with m_replyCv and guards m_uiWaiter
    std::condition_variable m_replyCv;
    QEventLoop* m_uiWaiter = nullptr;

    // Hands message boxes from other threads to the user-interface thread.
    struct MessageRelay {
        std::mutex mutex;
        QObject* context = nullptr;  // lives in the user-interface thread
        std::set<QString> pending;   // texts queued or shown, not yet closed
    };
    std::shared_ptr<MessageRelay> m_relay = std::make_shared<MessageRelay>();
};
