#pragma once

#include "core/dali/DaliValues.h"
#include "core/dali/ScheduleFile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DaliGatewayBus;

// Answers of the gateway operations, as a DaliSession hands them back. `result`
// is the operation's own answer (1: carried out); the values are meaningful
// only when it is 1.
struct DaliProbe {
    int address = 0;
    bool answered = false;  // any answer other than 0 counts (the search's rule)
    uint16_t type = 0;
};
struct DaliTransferStatusReply {
    int result = 0;
    uint8_t target = 0;
    uint8_t kindByte = 0;  // kind | failed << 4 | busy << 5
};
struct DaliRecordReply {
    int result = 0;
    std::vector<uint8_t> bytes;  // words × 2 bytes
};

// The direct commands of the device pages and the gateway page.
enum class DaliCommand {
    Off,
    RecallMaxLevel,
    RecallMinLevel,
    LevelUp,
    LevelDown,
    Identify,
    ArcPower,                   // value: the level
    GoToScene,                  // value: the scene 0..15
    TemporaryColourTemperature  // value: mirek
};
// The three scans of a gateway line.
enum class DaliScan { DeviceSearch, ExtendedAssignment, NewAssignment };

// Every DALI bus operation the tool issues goes through one DaliSession: the
// device tree's search, the gateway page's polls, scans, device tables and
// broadcasts, the device pages' transfers, queries and commands, the gateway
// dialog's requests and the schedule file. The session runs them off the
// user-interface thread and hands each answer back, typed, on the thread the
// session lives on (the window's), as a call of the `done` function given with
// the request.
//
// Guarantees to a transport behind DaliGatewayBus:
// - one call at a time per gateway address: each address has a lane, a thread
//   of its own that runs that gateway's requests in the order they were made;
// - calls come from the lanes' threads, never from the window's thread;
// - requests of a context (a page, a dialog) that has gone are dropped before
//   they start; one that has started runs to its end, and its answer is dropped.
//
// Pages never wait for an answer: they render it when it arrives.
class DaliSession final : public QObject {
    Q_OBJECT
public:
    // The bus may be null: every request then answers 0.
    explicit DaliSession(DaliGatewayBus* bus, QObject* parent = nullptr);
    // Drops what is queued, lets each lane finish the request it runs, joins them.
    ~DaliSession() override;
    DaliSession(const DaliSession&) = delete;
    DaliSession& operator=(const DaliSession&) = delete;

    DaliGatewayBus* bus() const { return m_bus; }

    // Requests queued or running and answers not yet delivered.
    int pending() const { return m_pending.load(); }
    bool idle() const { return pending() == 0; }
    // Runs the event loop until every request has been answered (tests,
    // benchmarks, scenarios). False when `timeoutMs` passed first.
    bool waitIdle(int timeoutMs = 20000);
    // The same for every session of the process.
    static bool waitAllIdle(int timeoutMs = 20000);
    static int pendingAll() { return s_pendingAll.load(); }

    // Posts a call to the window's thread from inside a request (progress).
    using Post = std::function<void(std::function<void()>)>;

    // --- gateways on the bus (device tree)
    void probeGateway(QObject* context, int gateway, std::function<void(const DaliProbe&)> done);
    void setGatewayName(QObject* context, int gateway, const QString& name, std::function<void(int)> done = {});

    // --- parameter transfer of a device record
    void startTransfer(QObject* context, int gateway, uint16_t request, std::function<void(int)> done);
    void transferStatus(QObject* context, int gateway, std::function<void(const DaliTransferStatusReply&)> done);
    void writeRecord(QObject* context, int gateway, std::vector<uint8_t> record, int words,
                     std::function<void(int)> done);
    void readRecord(QObject* context, int gateway, int words, std::function<void(const DaliRecordReply&)> done);
    // A pause on the gateway's lane (the delay between a save's buffer write and its start).
    void pause(QObject* context, int gateway, int ms, std::function<void()> done);

    // --- DALI commands and queries
    void command(QObject* context, int gateway, DaliCommand command, uint8_t target, uint16_t value = 0,
                 std::function<void(int)> done = {});
    void queryStatus(QObject* context, int gateway, uint8_t target, std::function<void(std::optional<uint8_t>)> done);
    void querySwitchStatus(QObject* context, int gateway, uint8_t target,
                           std::function<void(std::optional<uint8_t>)> done);
    void sendRgbwafColour(QObject* context, int gateway, uint8_t target, uint8_t control, std::array<uint8_t, 8> colour,
                          std::function<void(int)> done = {});
    // RequestRgbwafState, 100 ms, ReadRgbwafState: the 12 state bytes when both answered 1.
    void readRgbwafState(QObject* context, int gateway, uint8_t target, uint8_t channelCount,
                         std::function<void(std::optional<std::array<uint8_t, 12>>)> done);

    // --- the gateway's lines (channel 1 or 2)
    void startScan(QObject* context, int gateway, DaliScan scan, int channel, std::function<void(int)> done);
    void stopScan(QObject* context, int gateway, int channel, std::function<void(int)> done);
    void gatewayStatus(QObject* context, int gateway, std::function<void(std::optional<std::array<uint16_t, 2>>)> done);
    // The 64 two-byte entries of a line (channel index 0 or 1).
    void readDeviceTable(QObject* context, int gateway, int channelIndex,
                         std::function<void(std::optional<std::array<uint8_t, 128>>)> done);

    // --- the gateway itself
    void gatewayInfo(QObject* context, int gateway, std::function<void(std::optional<std::array<uint16_t, 4>>)> done);
    void setGatewayAddress(QObject* context, int gateway, int newAddress, std::function<void(int)> done);
    void readInputPresets(QObject* context, int gateway,
                          std::function<void(std::optional<std::array<uint16_t, 4>>)> done);
    void writeInputPresets(QObject* context, int gateway, std::array<uint16_t, 4> presets,
                           std::function<void(int)> done = {});
    void setScheduleEnabled(QObject* context, int gateway, bool on, std::function<void(int)> done = {});
    // The schedule file: progress(percent) while it goes, done(outcome) at the end
    // (ScheduleFile::kSucceeded or kFailed). An upload that has started is never cut short.
    void uploadSchedule(QObject* context, int gateway, QByteArray padded, std::function<void(int)> progress,
                        std::function<void(int)> done);
    void readSchedule(QObject* context, int gateway, std::function<void(const ScheduleReadBack&)> done);

private:
    struct Lane;
    struct ContextGuard {
        std::atomic<bool> alive{true};
    };
    // The body runs on the gateway's lane and returns what is to run on the window's thread.
    using Body = std::function<std::function<void()>(DaliGatewayBus* bus, const Post& post)>;
    void submit(QObject* context, int gateway, Body body);
    std::shared_ptr<ContextGuard> guardFor(QObject* context);
    Lane& laneFor(int gateway);
    void runLane(Lane& lane);

    void addPending(int n);

    static inline std::atomic<int> s_pendingAll{0};
    DaliGatewayBus* m_bus;
    std::atomic<int> m_pending{0};
    std::map<QObject*, std::shared_ptr<ContextGuard>> m_guards;
    std::map<int, std::unique_ptr<Lane>> m_lanes;
};
