#pragma once

#include "core/dali/DaliGatewayBus.h"

#include <QByteArray>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Kinds of device the simulated gateway holds.
enum class SimDaliDeviceKind { Dt6, Dt7, Dt8Tc, Dt8Rgbwaf };

// Scenario and dock names: "6", "7", "8" (colour temperature), "rgbwaf".
std::optional<SimDaliDeviceKind> ParseSimDaliDeviceKind(std::string_view name);
const char* SimDaliDeviceKindName(SimDaliDeviceKind kind);

// What a simulated device is doing, as the tests look at it.
struct SimDaliDeviceState {
    SimDaliDeviceKind kind = SimDaliDeviceKind::Dt6;
    std::vector<uint8_t> record;  // its parameter record
    std::vector<uint8_t> backup;  // the copy the gateway keeps of it
    uint8_t level = 254;          // actual arc power level (0 = off)
    bool identifying = false;
    uint8_t switchStatus = 0;     // switching devices: bits 2-3 the last threshold action
    uint16_t mirek = 0;           // colour temperature devices: actual colour temperature
    uint16_t temporaryMirek = 0;  // set, taken by the next arc power command (0 = none)
    std::array<uint8_t, 6> colour{254, 254, 254, 254, 254, 254};  // RGBWAF: red .. free colour
    uint8_t rgbwafControl = 0x3F;
};

// A fault of the simulated gateway: the next `count` calls of an operation
// (its name, e.g. "StartTransfer", or "all") answer `answer` and do nothing;
// for TransferFailed, the next `count` transfers end with the failure bit; for
// Late, the next `count` calls answer as usual but `lateMs` later than their latency.
struct SimDaliFault {
    enum class Kind { Answer, TransferFailed, Late };
    Kind kind = Kind::Answer;
    std::string operation = "all";
    int answer = 0;
    int count = 1;  // 0: until cleared
    int lateMs = 0;
};

// The names of the gateway operations, as faults and the call log name them.
const std::vector<std::string>& SimDaliOperationNames();

// One call to the simulated gateway.
struct SimDaliCall {
    std::string operation;
    int gateway = 0;
    std::vector<int> args;  // the scalar arguments after the gateway address
    int result = 0;
    std::thread::id thread;  // the thread that made the call
};

// Simulated DALI gateways behind the gateway bus interface, as the simulated
// programmer sits behind the HID seam: two-line gateways at Modbus addresses,
// devices of types 6, 7 and 8 (colour temperature and RGBWAF) on their lines
// with their parameter records, transfers that stay busy for a few status
// polls, scans, input presets, a schedule file store and faults on demand.
// Thread-safe; every call is kept in a bounded call log for tests.
class SimDaliGateway final : public DaliGatewayBus {
public:
    static constexpr size_t kCallLogLimit = 4096;
    static constexpr int kScheduleCapacity = 4096;
    static constexpr int kBufferBytes = 256;  // the gateway's record transfer buffer

    SimDaliGateway();
    ~SimDaliGateway() override;
    SimDaliGateway(const SimDaliGateway&) = delete;
    SimDaliGateway& operator=(const SimDaliGateway&) = delete;

    // --- the desk
    // False when the address is outside 0..255 or taken.
    bool addGateway(int address);
    bool removeGateway(int address);
    // Removes every gateway (faults and the call log stay).
    void clear();
    std::vector<int> gateways() const;
    // loop 0 or 1 ("回路一", "回路二"), short address 0..63; replaces a device at that address.
    bool addDevice(int gateway, int loop, int shortAddress, SimDaliDeviceKind kind);
    bool removeDevice(int gateway, int loop, int shortAddress);
    // One device of each kind: DT6 at 5 and DT7 at 6 on loop one, colour
    // temperature at 7 and RGBWAF at 8 on loop two.
    bool addSampleDevices(int gateway);
    int deviceCount(int gateway) const;
    std::optional<SimDaliDeviceState> device(int gateway, int loop, int shortAddress) const;
    bool setDeviceRecord(int gateway, int loop, int shortAddress, const std::vector<uint8_t>& record);
    bool setSwitchStatus(int gateway, int loop, int shortAddress, uint8_t status);
    // The presence code of a device's table entry (default 1; 2 an address conflict).
    bool setPresenceCode(int gateway, int loop, int shortAddress, uint8_t code);
    // The schedule file the gateway holds (any length, to try what a gateway may report).
    QByteArray scheduleFile(int gateway) const;
    bool setScheduleFile(int gateway, const QByteArray& bytes);
    std::optional<bool> scheduleEnabled(int gateway) const;
    std::array<uint16_t, 4> inputPresets(int gateway) const;
    QString gatewayName(int gateway) const;

    // Status polls a transfer (and a scan) stays busy for; default 2.
    void setTransferTicks(int ticks);
    // A transfer also ends by itself once this time has passed since its start
    // (at the next call of any kind to its gateway); default 3 s.
    void setTransferBusyTime(std::chrono::milliseconds busy);
    void setScanTicks(int ticks);

    // --- reply latency: every call (or every call of one operation) answers
    // after this time, as a gateway behind a serial or network link does. Default 0.
    void setLatency(std::chrono::milliseconds latency);
    void setLatency(const std::string& operation, std::chrono::milliseconds latency);
    std::chrono::milliseconds latency(std::string_view operation) const;

    // --- faults
    void injectFault(const SimDaliFault& fault);
    void clearFaults();
    size_t armedFaults() const;

    // --- call log
    std::vector<SimDaliCall> calls() const;
    int callCount(std::string_view operation) const;
    void clearCalls();

    // --- DaliGatewayBus
    int ProbeGateway(int gateway, uint16_t* type) override;
    int SetGatewayName(int gateway, const QString& name) override;
    int StartTransfer(int gateway, uint16_t request) override;
    int GetTransferStatus(int gateway, std::span<uint8_t> status) override;
    int WriteRecordBuffer(int gateway, std::span<const uint8_t> record, int words) override;
    int ReadRecordBuffer(int gateway, std::span<uint8_t> buffer, int words) override;
    int SendOff(int gateway, uint8_t target) override;
    int SendRecallMaxLevel(int gateway, uint8_t target) override;
    int SendRecallMinLevel(int gateway, uint8_t target) override;
    int SendLevelUp(int gateway, uint8_t target) override;
    int SendLevelDown(int gateway, uint8_t target) override;
    int SendIdentify(int gateway, uint8_t target) override;
    int SendArcPower(int gateway, uint8_t target, uint8_t level) override;
    int SendGoToScene(int gateway, uint8_t target, uint8_t scene) override;
    int SendTemporaryColourTemperature(int gateway, uint8_t target, uint16_t mirek) override;
    int QueryStatus(int gateway, uint8_t target, uint8_t* status) override;
    int QuerySwitchStatus(int gateway, uint8_t target, uint8_t* status) override;
    int SendRgbwafColour(int gateway, uint8_t target, uint8_t control, std::span<const uint8_t, 8> colour) override;
    int RequestRgbwafState(int gateway, uint8_t target, uint8_t channelCount) override;
    int ReadRgbwafState(int gateway, uint8_t target, std::span<uint8_t> state) override;
    int StartDeviceSearch(int gateway, int channel) override;
    int StartExtendedAssignment(int gateway, int channel) override;
    int StartNewAssignment(int gateway, int channel) override;
    int StopScan(int gateway, int channel) override;
    int GetGatewayStatus(int gateway, std::span<uint16_t> words) override;
    int ReadDeviceTable(int gateway, int channelIndex, int first, int count, std::span<uint8_t> table) override;
    int QueryGatewayInfo(int gateway, std::span<uint16_t> info) override;
    int SetGatewayAddress(int gateway, int newAddress) override;
    int ReadInputPresets(int gateway, std::span<uint16_t> presets) override;
    int WriteInputPresets(int gateway, std::span<const uint16_t> presets) override;
    int GetScheduleInfo(int gateway, uint16_t* entries, uint32_t* length, uint32_t* reserved) override;
    int SetScheduleReadOffset(int gateway, uint32_t offset) override;
    int ReadScheduleData(int gateway, std::span<uint8_t> buffer, int length) override;
    int WriteScheduleChunk(int gateway, std::span<const uint8_t> chunk, uint32_t offset) override;
    int FinishScheduleUpload(int gateway, uint32_t paddedLength, uint8_t checksum) override;
    int SetScheduleEnabled(int gateway, int enabled) override;

    struct Gateway;

private:
    // Runs one operation under the lock: a fault answers first; the call is logged.
    template <typename Fn>
    int call(const char* operation, int gateway, std::vector<int> args, Fn&& fn);
    Gateway* find(int address);
    // The transfer's work (reads fill the buffer, saves reach the device) and its end.
    void endTransfer(Gateway& g);
    // Ends a transfer whose busy time is over.
    void expireTransfer(Gateway& g);
    const Gateway* find(int address) const;
    int startScan(const char* operation, int gateway, int channel);
    // The devices a target reaches: one device, or every device of a line.
    template <typename Fn>
    int command(const char* operation, int gateway, uint8_t target, std::vector<int> args, Fn&& fn);

    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<Gateway>> m_gateways;
    std::vector<SimDaliFault> m_faults;
    std::vector<SimDaliCall> m_calls;
    int m_transferTicks = 2;
    std::chrono::milliseconds m_transferBusy{3000};
    std::chrono::milliseconds m_latency{0};
    std::map<std::string, std::chrono::milliseconds, std::less<>> m_operationLatency;
    int m_scanTicks = 2;
};
