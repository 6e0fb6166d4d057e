/*
 * Simulates DALI gateways on a bus, each at an address from 0 to 255 with two lines of 64
 * short-address slots that hold simulated devices. The desk methods set up gateways, devices,
 * timing and faults directly under m_mutex. Every bus method runs through call(), which waits out
 * the operation's latency with the lock released, ends a transfer whose busy time is over, lets an
 * armed fault replace the answer, runs the operation and logs it; bus methods return 1 on success
 * and 0 on failure. A record transfer is started by StartTransfer, and GetTransferStatus then
 * polls until endTransfer moves bytes between the buffer, the device record and its backup. A
 * schedule upload collects chunks in a staging area that FinishScheduleUpload checks and commits.
 */
#include "core/sim/SimDaliGateway.h"

#include "core/dali/DaliRecords.h"
#include "core/dali/DaliValues.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int kLines = 2;
constexpr int kShortAddresses = 64;
// Largest chunk WriteScheduleChunk accepts, in bytes.
constexpr int kMaxChunk = 128;
// Type reported by ProbeGateway and QueryGatewayInfo.
constexpr uint16_t kGatewayType = 1;
// Bytes of a record that belong to the device itself and that a save leaves as
// they are: byte 0, device type, version, random address, physical minimum.
constexpr size_t kIdentityBytes = RecordField::IdentityBytes;

struct Target {
    int line = 0;
    int shortAddress = 0;  // 0..63, or 80 for the whole line
    bool broadcast() const { return shortAddress == Dali::kBroadcastShortAddress; }
};

std::optional<Target> DecodeTarget(uint8_t target)
{
    Target t;
    t.line = target < 100 ? 0 : 1;
    t.shortAddress = target - t.line * 100;
    if (target >= 200 || !(t.shortAddress < kShortAddresses || t.broadcast()))
        return std::nullopt;
    return t;
}

// The record a new device starts with: the default record of its kind, with the three
// random-address bytes set from its place. Example: gateway 3, loop 1, short address 7 gives 0x3D,
// 0x03, 0x17.
std::vector<uint8_t> FactoryRecord(SimDaliDeviceKind kind, int gateway, int loop, int shortAddress)
{
    const auto sa = static_cast<uint8_t>(shortAddress);
    std::vector<uint8_t> r;
    switch (kind) {
    case SimDaliDeviceKind::Dt6: {
        const Dt6Record d = DefaultDt6Record();
        r.assign(d.begin(), d.end());
        break;
    }
    case SimDaliDeviceKind::Dt7: {
        const Dt7Record d = DefaultDt7Record(sa);
        r.assign(d.begin(), d.end());
        break;
    }
    case SimDaliDeviceKind::Dt8Tc: {
        namespace F = Dali::Dt8TcField;
        Dt8TcRecord d = DefaultDt8TcRecord(sa);
        // Powers on warm white; scene 0 is a neutral white.
        d[F::PowerOnLevel + 1] = Dali::kColourTypeTc;
        SetRecordWord(d.data(), F::PowerOnLevel + 2, static_cast<uint16_t>(MirekKelvin(2700)));
        d[F::SceneLevels] = 254;
        d[F::SceneTypes] = Dali::kColourTypeTc;
        SetRecordWord(d.data(), F::SceneMireks, static_cast<uint16_t>(MirekKelvin(4000)));
        r.assign(d.begin(), d.end());
        break;
    }
    case SimDaliDeviceKind::Dt8Rgbwaf: {
        const Dt8RgbwafRecord d = DefaultDt8RgbwafRecord();
        r.assign(d.begin(), d.end());
        break;
    }
    }
    // A random address of its own, so that each device shows a different one.
    r[RecordField::RandomHigh] = static_cast<uint8_t>(0x3C + loop);
    r[RecordField::RandomHigh + 1] = static_cast<uint8_t>(gateway);
    r[RecordField::RandomHigh + 2] = static_cast<uint8_t>(0x10 + shortAddress);
    return r;
}

// Sum of the bytes modulo 256, as FinishScheduleUpload compares it; for example, 0xFF and 0x02
// give 0x01.
uint8_t Checksum(const uint8_t* data, size_t size)
{
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += data[i];
    return static_cast<uint8_t>(sum & 0xFF);
}

}  // namespace

// The inverse of SimDaliDeviceKindName; any other name gives nullopt.
std::optional<SimDaliDeviceKind> ParseSimDaliDeviceKind(std::string_view name)
{
    if (name == "6")
        return SimDaliDeviceKind::Dt6;
    if (name == "7")
        return SimDaliDeviceKind::Dt7;
    if (name == "8")
        return SimDaliDeviceKind::Dt8Tc;
    if (name == "rgbwaf")
        return SimDaliDeviceKind::Dt8Rgbwaf;
    return std::nullopt;
}

const char* SimDaliDeviceKindName(SimDaliDeviceKind kind)
{
    switch (kind) {
    case SimDaliDeviceKind::Dt6:
        return "6";
    case SimDaliDeviceKind::Dt7:
        return "7";
    case SimDaliDeviceKind::Dt8Tc:
        return "8";
    case SimDaliDeviceKind::Dt8Rgbwaf:
        return "rgbwaf";
    }
    // Reached only for a value outside the enum.
    return "?";
}

// The operation names the bus methods pass to call(), which are the strings that per-operation
// latencies, faults and callCount() match against.
const std::vector<std::string>& SimDaliOperationNames()
{
    static const std::vector<std::string> names = {
        "ProbeGateway",
        "SetGatewayName",
        "StartTransfer",
        "GetTransferStatus",
        "WriteRecordBuffer",
        "ReadRecordBuffer",
        "SendOff",
        "SendRecallMaxLevel",
        "SendRecallMinLevel",
        "SendLevelUp",
        "SendLevelDown",
        "SendIdentify",
        "SendArcPower",
        "SendGoToScene",
        "SendTemporaryColourTemperature",
        "QueryStatus",
        "QuerySwitchStatus",
        "SendRgbwafColour",
        "RequestRgbwafState",
        "ReadRgbwafState",
        "StartDeviceSearch",
        "StartExtendedAssignment",
        "StartNewAssignment",
        "StopScan",
        "GetGatewayStatus",
        "ReadDeviceTable",
        "QueryGatewayInfo",
        "SetGatewayAddress",
        "ReadInputPresets",
        "WriteInputPresets",
        "GetScheduleInfo",
        "SetScheduleReadOffset",
        "ReadScheduleData",
        "WriteScheduleChunk",
        "FinishScheduleUpload",
        "SetScheduleEnabled",
    };
    return names;
}

// A device in a slot; presence is the first byte ReadDeviceTable reports for it, and
// setPresenceCode() changes it.
struct SimDevice {
    SimDaliDeviceState state;
    uint8_t presence = 1;
};

struct SimLine {
    std::array<std::unique_ptr<SimDevice>, kShortAddresses> devices;
    // GetGatewayStatus polls left during which the line reports a scan; 0 means no scan.
    int scanTicks = 0;
    int deviceCount() const
    {
        return static_cast<int>(
            std::count_if(devices.begin(), devices.end(), [](const auto& d) { return d != nullptr; }));
    }
};

struct SimDaliGateway::Gateway {
    QString name;
    std::array<SimLine, kLines> lines;
    // The record transfer buffer and the transfer working on it.
    std::array<uint8_t, kBufferBytes> buffer{};
    // Words of the buffer that hold a record. WriteRecordBuffer and read-type transfers set it,
    // and a write-type transfer fails unless it matches the device's record.
    int bufferWords = 0;
    bool transferActive = false;
    // The raw target byte as StartTransfer got it; it is kept after the transfer ends and is
    // reported by GetTransferStatus.
    uint8_t transferTarget = 0;
    // 1..4, the kinds endTransfer carries out.
    int transferKind = 0;
    // GetTransferStatus polls left before a poll ends the transfer.
    int transferTicks = 0;
    std::chrono::steady_clock::time_point transferEnds;  // the gateway ends the transfer by itself then
    bool transferFailed = false;
    // Set by a TransferFailed fault at start; the transfer then fails when it ends, whatever the
    // device.
    bool transferForcedFailure = false;
    std::array<uint16_t, 4> presets{kUnusedPreset, kUnusedPreset, kUnusedPreset, kUnusedPreset};
    QByteArray schedule;
    std::array<uint8_t, kScheduleCapacity> staging{};
    uint32_t stagingEnd = 0;  // bytes written so far by the upload
    // Where ReadScheduleData reads from; only SetScheduleReadOffset sets it.
    uint32_t readOffset = 0;
    bool scheduleOn = false;
    // Keyed by raw target byte: RequestRgbwafState sets an entry, and ReadRgbwafState needs it and
    // clears it, so one request permits one read.
    std::map<uint8_t, bool> rgbwafRequested;

    // An out-of-range line or slot gives nullptr, so callers may pass decoded targets and caller
    // values without checking them first.
    SimDevice* device(int line, int shortAddress) const
    {
        if (line < 0 || line >= kLines || shortAddress < 0 || shortAddress >= kShortAddresses)
            return nullptr;
        return lines[static_cast<size_t>(line)].devices[static_cast<size_t>(shortAddress)].get();
    }
};

SimDaliGateway::SimDaliGateway()
{
    // VT_DALI_LATENCY_MS: every call answers after that many milliseconds (the tests' and
    // scenarios' run against a slow link); otherwise at once.
    bool ok = false;
    // A variable that is unset, not a number or not positive leaves the default latency.
    const int ms = qEnvironmentVariableIntValue("VT_DALI_LATENCY_MS", &ok);
    if (ok && ms > 0)
        m_latency = std::chrono::milliseconds(ms);
}
SimDaliGateway::~SimDaliGateway() = default;

SimDaliGateway::Gateway* SimDaliGateway::find(int address)
{
    const auto it = m_gateways.find(address);
    return it == m_gateways.end() ? nullptr : it->second.get();
}

const SimDaliGateway::Gateway* SimDaliGateway::find(int address) const
{
    const auto it = m_gateways.find(address);
    return it == m_gateways.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------- the desk

bool SimDaliGateway::addGateway(int address)
{
    std::lock_guard lock(m_mutex);
    // Addresses outside 0..255 and an address already in use are refused.
    if (address < 0 || address > 255 || find(address))
        return false;
    m_gateways[address] = std::make_unique<Gateway>();
    return true;
}

bool SimDaliGateway::removeGateway(int address)
{
    std::lock_guard lock(m_mutex);
    return m_gateways.erase(address) > 0;
}

void SimDaliGateway::clear()
{
    std::lock_guard lock(m_mutex);
    m_gateways.clear();
}

std::vector<int> SimDaliGateway::gateways() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int> list;
    for (const auto& entry : m_gateways)
        list.push_back(entry.first);
    return list;
}

bool SimDaliGateway::addDevice(int gateway, int loop, int shortAddress, SimDaliDeviceKind kind)
{
    std::lock_guard lock(m_mutex);
    Gateway* g = find(gateway);
    if (!g || loop < 0 || loop >= kLines || shortAddress < 0 || shortAddress >= kShortAddresses)
        return false;
    // A device added to an occupied slot replaces the one there. Its backup starts equal to its
    // record, and its colour temperature starts at 3000 K, held in mirek.
    auto device = std::make_unique<SimDevice>();
    device->state.kind = kind;
    device->state.record = FactoryRecord(kind, gateway, loop, shortAddress);
    device->state.backup = device->state.record;
    device->state.mirek = static_cast<uint16_t>(MirekKelvin(3000));
    g->lines[static_cast<size_t>(loop)].devices[static_cast<size_t>(shortAddress)] = std::move(device);
    return true;
}

bool SimDaliGateway::removeDevice(int gateway, int loop, int shortAddress)
{
    std::lock_guard lock(m_mutex);
    Gateway* g = find(gateway);
    if (!g || !g->device(loop, shortAddress))
        return false;
    g->lines[static_cast<size_t>(loop)].devices[static_cast<size_t>(shortAddress)].reset();
    return true;
}

bool SimDaliGateway::addSampleDevices(int gateway)
{
    // Stops at the first device that fails, leaving the ones added before it in place.
    return addDevice(gateway, 0, 5, SimDaliDeviceKind::Dt6) && addDevice(gateway, 0, 6, SimDaliDeviceKind::Dt7)
           && addDevice(gateway, 1, 7, SimDaliDeviceKind::Dt8Tc)
           && addDevice(gateway, 1, 8, SimDaliDeviceKind::Dt8Rgbwaf);
}

int SimDaliGateway::deviceCount(int gateway) const
{
    std::lock_guard lock(m_mutex);
    const Gateway* g = find(gateway);
    return g ? g->lines[0].deviceCount() + g->lines[1].deviceCount() : 0;
}

std::optional<SimDaliDeviceState> SimDaliGateway::device(int gateway, int loop, int shortAddress) const
{
    std::lock_guard lock(m_mutex);
    const Gateway* g = find(gateway);
    const SimDevice* d = g ? g->device(loop, shortAddress) : nullptr;
    if (!d)
        return std::nullopt;
    return d->state;
}

bool SimDaliGateway::setDeviceRecord(int gateway, int loop, int shortAddress, const std::vector<uint8_t>& record)
{
    std::lock_guard lock(m_mutex);
    Gateway* g = find(gateway);
    SimDevice* d = g ? g->device(loop, shortAddress) : nullptr;
    // The new record must be the same size as the current one, which keeps the layout of its kind.
    if (!d || record.size() != d->state.record.size())
        return false;
    d->state.record = record;
    return true;
}

bool SimDaliGateway::setSwitchStatus(int gateway, int loop, int shortAddress, uint8_t status)
{
    std::lock_guard lock(m_mutex);
    Gateway* g = find(gateway);
    SimDevice* d = g ? g->device(loop, shortAddress) : nullptr;
    if (!d)
        return false;
    d->state.switchStatus = status;
    return true;
}

bool SimDaliGateway::setPresenceCode(int gateway, int loop, int shortAddress, uint8_t code)
{
    std::lock_guard lock(m_mutex);
    Gateway* g = find(gateway);
    SimDevice* d = g ? g->device(loop, shortAddress) : nullptr;
    if (!d)
        return false;
    d->presence = code;
    return true;
}

QByteArray SimDaliGateway::scheduleFile(int gateway) const
{
    std::lock_guard lock(m_mutex);
    const Gateway* g = find(gateway);
    return g ? g->schedule : QByteArray();
}

bool SimDaliGateway::setScheduleFile(int gateway, const QByteArray& bytes)
{
    std::lock_guard lock(m_mutex);
    Gateway* g = find(gateway);
    if (!g)
        return false;
    g->schedule = bytes;
    return true;
}

std::optional<bool> SimDaliGateway::scheduleEnabled(int gateway) const
{
    std::lock_guard lock(m_mutex);
    const Gateway* g = find(gateway);
    if (!g)
        return std::nullopt;
    return g->scheduleOn;
}

std::array<uint16_t, 4> SimDaliGateway::inputPresets(int gateway) const
{
    std::lock_guard lock(m_mutex);
    const Gateway* g = find(gateway);
    return g ? g->presets : std::array<uint16_t, 4>{};
}

QString SimDaliGateway::gatewayName(int gateway) const
{
    std::lock_guard lock(m_mutex);
    const Gateway* g = find(gateway);
    return g ? g->name : QString();
}

void SimDaliGateway::setTransferTicks(int ticks)
{
    std::lock_guard lock(m_mutex);
    // Applies to transfers started afterwards; a transfer under way keeps its count, and
    // setTransferBusyTime and setScanTicks likewise affect only later starts.
    m_transferTicks = std::max(0, ticks);
}

void SimDaliGateway::setTransferBusyTime(std::chrono::milliseconds busy)
{
    std::lock_guard lock(m_mutex);
    m_transferBusy = std::max(busy, std::chrono::milliseconds(0));
}

void SimDaliGateway::setScanTicks(int ticks)
{
    std::lock_guard lock(m_mutex);
    m_scanTicks = std::max(0, ticks);
}

// ---------------------------------------------------------------- faults and the call log

void SimDaliGateway::injectFault(const SimDaliFault& fault)
{
    std::lock_guard lock(m_mutex);
    // Faults are matched in list order, so of several that fit an operation the one armed earliest
    // fires first.
    m_faults.push_back(fault);
}

void SimDaliGateway::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

size_t SimDaliGateway::armedFaults() const
{
    std::lock_guard lock(m_mutex);
    return m_faults.size();
}

std::vector<SimDaliCall> SimDaliGateway::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int SimDaliGateway::callCount(std::string_view operation) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const SimDaliCall& c) { return c.operation == operation; }));
}

void SimDaliGateway::clearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

void SimDaliGateway::setLatency(std::chrono::milliseconds latency)
{
    std::lock_guard lock(m_mutex);
    m_latency = std::max(latency, std::chrono::milliseconds(0));
    // A new overall latency drops every per-operation latency, so set those afterwards.
    m_operationLatency.clear();
}

void SimDaliGateway::setLatency(const std::string& operation, std::chrono::milliseconds latency)
{
    std::lock_guard lock(m_mutex);
    m_operationLatency[operation] = std::max(latency, std::chrono::milliseconds(0));
}

std::chrono::milliseconds SimDaliGateway::latency(std::string_view operation) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_operationLatency.find(operation);
    return it != m_operationLatency.end() ? it->second : m_latency;
}

template <typename Fn>
int SimDaliGateway::call(const char* operation, int gateway, std::vector<int> args, Fn&& fn)
{
    // The answer takes the operation's latency (and a late fault's extra time);
    // the gateway's state is not held meanwhile.
    std::chrono::milliseconds wait{0};
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_operationLatency.find(std::string_view(operation));
        wait = it != m_operationLatency.end() ? it->second : m_latency;
        // Only the first matching Late fault adds its time. A positive count is used up one call
        // at a time and the fault is removed at zero; a count of 0 or less keeps it armed. The
        // loop breaks right after erase, so the erased iterator is never advanced.
        for (auto f = m_faults.begin(); f != m_faults.end(); ++f) {
            if (f->kind != SimDaliFault::Kind::Late || (f->operation != "all" && f->operation != operation))
                continue;
            wait += std::chrono::milliseconds(std::max(f->lateMs, 0));
            if (f->count > 0 && --f->count == 0)
                m_faults.erase(f);
            break;
        }
    }
    // The sleep runs without the lock, so other threads' calls go ahead meanwhile; the gateway is
    // looked up again afterwards, since it may have been removed or moved in between.
    if (wait.count() > 0)
        std::this_thread::sleep_for(wait);
    std::lock_guard lock(m_mutex);
    // Every call to a gateway first ends a transfer whose busy time is over.
    if (Gateway* g = find(gateway))
        expireTransfer(*g);
    std::optional<int> answer;
    // An Answer fault replaces the result and fn never runs, so the gateway's state is left as it
    // was; the call is still logged with the forced result.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->kind != SimDaliFault::Kind::Answer || (it->operation != "all" && it->operation != operation))
            continue;
        answer = it->answer;
        if (it->count > 0 && --it->count == 0)
            m_faults.erase(it);
        break;
    }
    const int result = answer ? *answer : fn();
    // A full log drops its oldest quarter at once rather than one entry per call; a limit of 400,
    // for example, would drop the 100 oldest.
    if (m_calls.size() >= kCallLogLimit)
        m_calls.erase(m_calls.begin(), m_calls.begin() + static_cast<std::ptrdiff_t>(kCallLogLimit / 4));
    m_calls.push_back(SimDaliCall{operation, gateway, std::move(args), result, std::this_thread::get_id()});
    return result;
}

// ---------------------------------------------------------------- gateways on the bus

int SimDaliGateway::ProbeGateway(int gateway, uint16_t* type)
{
    // type is written only when the gateway exists.
    return call("ProbeGateway", gateway, {}, [&] {
        if (!find(gateway))
            return 0;
        if (type)
            *type = kGatewayType;
        return 1;
    });
}

int SimDaliGateway::SetGatewayName(int gateway, const QString& name)
{
    return call("SetGatewayName", gateway, {}, [&] {
        Gateway* g = find(gateway);
        if (!g)
            return 0;
        g->name = name;
        return 1;
    });
}

// ---------------------------------------------------------------- parameter transfer

int SimDaliGateway::StartTransfer(int gateway, uint16_t request)
{
    return call("StartTransfer", gateway, {request & 0xFF, request >> 8}, [&] {
        Gateway* g = find(gateway);
        const int kind = request >> 8;
        const auto target = DecodeTarget(static_cast<uint8_t>(request & 0xFF));
        if (!g || g->transferActive || kind < 1 || kind > 4 || !target || target->broadcast())
            return 0;
        g->transferActive = true;
        g->transferTarget = static_cast<uint8_t>(request & 0xFF);
        g->transferKind = kind;
        g->transferTicks = m_transferTicks;
        g->transferEnds = std::chrono::steady_clock::now() + m_transferBusy;
        g->transferFailed = false;
        g->transferForcedFailure = false;
        // The first TransferFailed fault in the list is taken, whatever its operation field.
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            if (it->kind != SimDaliFault::Kind::TransferFailed)
                continue;
            g->transferForcedFailure = true;
            if (it->count > 0 && --it->count == 0)
                m_faults.erase(it);
            break;
        }
        return 1;
    });
}

// Ends the active transfer and carries out its copy; transferFailed holds the result that
// GetTransferStatus reports.
void SimDaliGateway::endTransfer(Gateway& g)
{
    g.transferActive = false;
    const auto target = DecodeTarget(g.transferTarget);
    SimDevice* d = target ? g.device(target->line, target->shortAddress) : nullptr;
    g.transferFailed = g.transferForcedFailure || d == nullptr;
    if (g.transferFailed)
        return;
    std::vector<uint8_t>& record = d->state.record;
    const int words = RecordWords(static_cast<int>(record.size()));
    switch (g.transferKind) {
    case 1:  // read the device into the buffer
    case 3:  // the backup into the buffer
    {
        const std::vector<uint8_t>& source = g.transferKind == 1 ? record : d->state.backup;
        // The buffer is zeroed first, so bytes past the record read back as 0.
        std::fill(g.buffer.begin(), g.buffer.end(), uint8_t{0});
        std::copy(source.begin(), source.end(), g.buffer.begin());
        g.bufferWords = words;
        break;
    }
    case 2:  // the buffer into the device; its identity stays its own
        // The buffer must hold exactly as many words as the device's record, and the copy runs
        // from kIdentityBytes up to the record's size.
        if (g.bufferWords != words)
            g.transferFailed = true;
        else
            std::copy(g.buffer.begin() + kIdentityBytes, g.buffer.begin() + static_cast<std::ptrdiff_t>(record.size()),
                      record.begin() + kIdentityBytes);
        break;
    case 4:  // the device into the backup
        d->state.backup = record;
        break;
    default:
        g.transferFailed = true;
        break;
    }
}

void SimDaliGateway::expireTransfer(Gateway& g)
{
    // A gateway ends a transfer by itself once its busy time is over, whether or
    // not anybody asks for the status (a page closed in the middle of a transfer
    // must not leave the gateway busy for good).
    if (g.transferActive && std::chrono::steady_clock::now() >= g.transferEnds)
        endTransfer(g);
}

int SimDaliGateway::GetTransferStatus(int gateway, std::span<uint8_t> status)
{
    return call("GetTransferStatus", gateway, {}, [&] {
        Gateway* g = find(gateway);
        if (!g || status.size() < 2)
            return 0;
        // Each poll of an active transfer uses one tick, and the poll after the last tick ends it.
        // Example: with 2 ticks the first two polls report busy and the third ends the transfer
        // and reports its result. The busy time can end it sooner through expireTransfer().
        if (g->transferActive && g->transferTicks > 0)
            --g->transferTicks;
        else if (g->transferActive)
            endTransfer(*g);
        status[0] = g->transferTarget;
        status[1] = TransferStatusByte1(g->transferKind, g->transferFailed, g->transferActive);
        return 1;
    });
}

int SimDaliGateway::WriteRecordBuffer(int gateway, std::span<const uint8_t> record, int words)
{
    return call("WriteRecordBuffer", gateway, {words}, [&] {
        Gateway* g = find(gateway);
        // Refused while a transfer runs; words must fit both the gateway buffer and the caller's
        // span.
        if (!g || g->transferActive || words < 1 || words * 2 > kBufferBytes
            || record.size() < static_cast<size_t>(words) * 2)
            return 0;
        std::copy(record.begin(), record.begin() + words * 2, g->buffer.begin());
        g->bufferWords = words;
        return 1;
    });
}

int SimDaliGateway::ReadRecordBuffer(int gateway, std::span<uint8_t> buffer, int words)
{
    return call("ReadRecordBuffer", gateway, {words}, [&] {
        Gateway* g = find(gateway);
        // Copies whatever the buffer holds, regardless of bufferWords.
        if (!g || g->transferActive || words < 1 || words * 2 > kBufferBytes
            || buffer.size() < static_cast<size_t>(words) * 2)
            return 0;
        std::copy(g->buffer.begin(), g->buffer.begin() + words * 2, buffer.begin());
        return 1;
    });
}

// ---------------------------------------------------------------- DALI commands

namespace {

int MaxLevel(const SimDaliDeviceState& s) { return s.record[RecordField::MaximumLevel]; }
int MinLevel(const SimDaliDeviceState& s) { return s.record[RecordField::MinimumLevel]; }

// kNoLevel leaves the level as it is and 0 switches off; any other value is clamped between the
// record's minimum and maximum. The upper bound is max(min, max), so clamp never gets a range
// whose top is below its bottom. Example: with min 10 and max 200, 5 gives 10 and 250 gives 200.
void SetArc(SimDaliDeviceState& s, int level)
{
    if (level == Dali::kNoLevel)
        return;
    s.level = static_cast<uint8_t>(level == 0 ? 0 : std::clamp(level, MinLevel(s), std::max(MinLevel(s), MaxLevel(s))));
    // A temporary colour temperature on a tunable device takes effect with this level change and
    // is then used up.
    if (s.kind == SimDaliDeviceKind::Dt8Tc && s.temporaryMirek != 0) {
        s.mirek = s.temporaryMirek;
        s.temporaryMirek = 0;
    }
}

// Recalls scene 0..15 from the record. For colour devices the scene's colour applies only when its
// level is set and its colour type matches, and the level then goes through SetArc.
void GoToScene(SimDaliDeviceState& s, int scene)
{
    const auto& r = s.record;
    switch (s.kind) {
    case SimDaliDeviceKind::Dt6:
    case SimDaliDeviceKind::Dt7:
        SetArc(s, r[static_cast<size_t>(Dali::Dt6Field::SceneLevels + scene)]);
        break;
    case SimDaliDeviceKind::Dt8Tc: {
        namespace F = Dali::Dt8TcField;
        const int level = r[static_cast<size_t>(F::SceneLevels + scene)];
        // Scene mireks are 16-bit words, two bytes per scene.
        const uint16_t mirek = RecordWord(r.data(), F::SceneMireks + 2 * scene);
        if (level != Dali::kNoLevel && r[static_cast<size_t>(F::SceneTypes + scene)] == Dali::kColourTypeTc
            && mirek != Dali::kNoMirek)
            s.mirek = mirek;
        SetArc(s, level);
        break;
    }
    case SimDaliDeviceKind::Dt8Rgbwaf: {
        const auto entry = static_cast<size_t>(Dali::RgbwafField::Scenes + Dali::kRgbwafEntryBytes * scene);
        const uint8_t level = r[entry + Dali::kEntryLevel];
        if (level != Dali::kNoLevel && r[entry + Dali::kEntryColourType] == Dali::kColourTypeRgbwaf)
            for (size_t c = 0; c < Dali::kRgbwafChannels; ++c)
                if (r[entry + c] != Dali::kNoLevel)
                    s.colour[c] = r[entry + c];
        SetArc(s, level);
        break;
    }
    }
}

}  // namespace

// Runs fn on each device the target reaches; the target is logged as the first argument.
template <typename Fn>
int SimDaliGateway::command(const char* operation, int gateway, uint8_t target, std::vector<int> args, Fn&& fn)
{
    args.insert(args.begin(), target);
    return call(operation, gateway, std::move(args), [&] {
        Gateway* g = find(gateway);
        const auto t = DecodeTarget(target);
        if (!g || !t)
            return 0;
        // The gateway sends the command whether or not a device listens.
        for (int sa = 0; sa < kShortAddresses; ++sa)
            if (t->broadcast() || sa == t->shortAddress)
                if (SimDevice* d = g->device(t->line, sa))
                    fn(d->state);
        return 1;
    });
}

int SimDaliGateway::SendOff(int gateway, uint8_t target)
{
    return command("SendOff", gateway, target, {}, [](SimDaliDeviceState& s) { s.level = 0; });
}

int SimDaliGateway::SendRecallMaxLevel(int gateway, uint8_t target)
{
    // At least 1, so a record holding 0 does not switch the device off through SetArc;
    // SendRecallMinLevel does the same.
    return command("SendRecallMaxLevel", gateway, target, {},
                   [](SimDaliDeviceState& s) { SetArc(s, std::max(1, MaxLevel(s))); });
}

int SimDaliGateway::SendRecallMinLevel(int gateway, uint8_t target)
{
    return command("SendRecallMinLevel", gateway, target, {},
                   [](SimDaliDeviceState& s) { SetArc(s, std::max(1, MinLevel(s))); });
}

int SimDaliGateway::SendLevelUp(int gateway, uint8_t target)
{
    return command("SendLevelUp", gateway, target, {}, [](SimDaliDeviceState& s) {
        // Only a device that is on goes up; it stops at the maximum and never turns on from off.
        if (s.level > 0 && s.level < MaxLevel(s))
            ++s.level;
    });
}

int SimDaliGateway::SendLevelDown(int gateway, uint8_t target)
{
    return command("SendLevelDown", gateway, target, {}, [](SimDaliDeviceState& s) {
        // Stops at the minimum and never switches off.
        if (s.level > MinLevel(s))
            --s.level;
    });
}

int SimDaliGateway::SendIdentify(int gateway, uint8_t target)
{
    return command("SendIdentify", gateway, target, {}, [](SimDaliDeviceState& s) { s.identifying = true; });
}

int SimDaliGateway::SendArcPower(int gateway, uint8_t target, uint8_t level)
{
    return command("SendArcPower", gateway, target, {level}, [level](SimDaliDeviceState& s) { SetArc(s, level); });
}

int SimDaliGateway::SendGoToScene(int gateway, uint8_t target, uint8_t scene)
{
    // A scene above 15 reaches no device but still passes through call(), so it is delayed and
    // logged like any other and answers 0 unless a fault answers otherwise.
    if (scene > 15)
        return call("SendGoToScene", gateway, {target, scene}, [] { return 0; });
    return command("SendGoToScene", gateway, target, {scene}, [scene](SimDaliDeviceState& s) { GoToScene(s, scene); });
}

int SimDaliGateway::SendTemporaryColourTemperature(int gateway, uint8_t target, uint16_t mirek)
{
    return command("SendTemporaryColourTemperature", gateway, target, {mirek}, [mirek](SimDaliDeviceState& s) {
        // Only tunable devices store it, and it waits for their next level change in SetArc.
        if (s.kind == SimDaliDeviceKind::Dt8Tc)
            s.temporaryMirek = mirek;
    });
}

int SimDaliGateway::QueryStatus(int gateway, uint8_t target, uint8_t* status)
{
    return call("QueryStatus", gateway, {target}, [&] {
        Gateway* g = find(gateway);
        const auto t = DecodeTarget(target);
        // A broadcast is refused, since no single device can answer it.
        SimDevice* d = g && t && !t->broadcast() ? g->device(t->line, t->shortAddress) : nullptr;
        if (!d || !status)
            return 0;  // nobody answers
        *status = static_cast<uint8_t>(d->state.level > 0 ? 0x04 : 0x00);
        return 1;
    });
}

int SimDaliGateway::QuerySwitchStatus(int gateway, uint8_t target, uint8_t* status)
{
    return call("QuerySwitchStatus", gateway, {target}, [&] {
        Gateway* g = find(gateway);
        const auto t = DecodeTarget(target);
        SimDevice* d = g && t && !t->broadcast() ? g->device(t->line, t->shortAddress) : nullptr;
        // Only devices of kind Dt7 answer.
        if (!d || d->state.kind != SimDaliDeviceKind::Dt7 || !status)
            return 0;
        *status = d->state.switchStatus;
        return 1;
    });
}

// ---------------------------------------------------------------- RGBWAF

int SimDaliGateway::SendRgbwafColour(int gateway, uint8_t target, uint8_t control, std::span<const uint8_t, 8> colour)
{
    // The logged arguments are target, control and the eight colour bytes.
    std::vector<int> args{target, control};
    args.insert(args.end(), colour.begin(), colour.end());
    return call("SendRgbwafColour", gateway, std::move(args), [&] {
        Gateway* g = find(gateway);
        if (!g)
            return 0;
        // 216 reaches every RGBWAF device of the gateway; a device address that device alone.
        const auto t = DecodeTarget(target);
        // Any target other than 216 decodes as usual and may be a broadcast to one line.
        if (target != 216 && !t)
            return 0;
        for (int line = 0; line < kLines; ++line)
            for (int sa = 0; sa < kShortAddresses; ++sa) {
                SimDevice* d = g->device(line, sa);
                if (!d || d->state.kind != SimDaliDeviceKind::Dt8Rgbwaf)
                    continue;
                if (target != 216 && (line != t->line || !(t->broadcast() || t->shortAddress == sa)))
                    continue;
                for (size_t c = 0; c < Dali::kRgbwafChannels; ++c)
                    if (colour[c] != Dali::kNoLevel)
                        d->state.colour[c] = colour[c];
                d->state.rgbwafControl = control;
                // Byte kEntryLevel of the colour span is taken as the arc level, so kNoLevel there
                // leaves the level alone.
                SetArc(d->state, colour[Dali::kEntryLevel]);
            }
        return 1;
    });
}

int SimDaliGateway::RequestRgbwafState(int gateway, uint8_t target, uint8_t channelCount)
{
    return call("RequestRgbwafState", gateway, {target, channelCount}, [&] {
        Gateway* g = find(gateway);
        const auto t = DecodeTarget(target);
        SimDevice* d = g && t && !t->broadcast() ? g->device(t->line, t->shortAddress) : nullptr;
        if (!d || d->state.kind != SimDaliDeviceKind::Dt8Rgbwaf)
            return 0;
        g->rgbwafRequested[target] = true;
        return 1;
    });
}

int SimDaliGateway::ReadRgbwafState(int gateway, uint8_t target, std::span<uint8_t> state)
{
    return call("ReadRgbwafState", gateway, {target}, [&] {
        Gateway* g = find(gateway);
        const auto t = DecodeTarget(target);
        SimDevice* d = g && t && !t->broadcast() ? g->device(t->line, t->shortAddress) : nullptr;
        // Refused without an earlier RequestRgbwafState for the same target byte; operator[] here
        // adds a false entry for a target never requested.
        if (!d || d->state.kind != SimDaliDeviceKind::Dt8Rgbwaf || state.size() < 12 || !g->rgbwafRequested[target])
            return 0;
        g->rgbwafRequested[target] = false;
        const auto& c = d->state.colour;
        // Bytes 0..3 are zero.
        std::fill(state.begin(), state.begin() + 4, uint8_t{0});
        state[4] = d->state.level;
        state[5] = d->state.rgbwafControl;
        state[6] = c[1];   // green
        state[7] = c[0];   // red
        state[8] = c[3];   // white
        state[9] = c[2];   // blue
        state[10] = c[5];  // free colour
        state[11] = c[4];  // amber
        return 1;
    });
}

// ---------------------------------------------------------------- lines and scans

int SimDaliGateway::startScan(const char* operation, int gateway, int channel)
{
    // channel is 1-based here (1 or 2), while ReadDeviceTable takes a 0-based index.
    return call(operation, gateway, {channel}, [&] {
        Gateway* g = find(gateway);
        if (!g || channel < 1 || channel > kLines)
            return 0;
        SimLine& line = g->lines[static_cast<size_t>(channel - 1)];
        // A second start on a line that is scanning is refused.
        if (line.scanTicks > 0)
            return 0;
        // At least one tick, so a started scan shows in at least one status poll.
        line.scanTicks = std::max(1, m_scanTicks);
        return 1;
    });
}

int SimDaliGateway::StartDeviceSearch(int gateway, int channel)
{
    return startScan("StartDeviceSearch", gateway, channel);
}

int SimDaliGateway::StartExtendedAssignment(int gateway, int channel)
{
    return startScan("StartExtendedAssignment", gateway, channel);
}

int SimDaliGateway::StartNewAssignment(int gateway, int channel)
{
    return startScan("StartNewAssignment", gateway, channel);
}

int SimDaliGateway::StopScan(int gateway, int channel)
{
    // Succeeds on a valid channel whether or not a scan runs.
    return call("StopScan", gateway, {channel}, [&] {
        Gateway* g = find(gateway);
        if (!g || channel < 1 || channel > kLines)
            return 0;
        g->lines[static_cast<size_t>(channel - 1)].scanTicks = 0;
        return 1;
    });
}

int SimDaliGateway::GetGatewayStatus(int gateway, std::span<uint16_t> words)
{
    return call("GetGatewayStatus", gateway, {}, [&] {
        Gateway* g = find(gateway);
        if (!g || words.size() < kLines)
            return 0;
        const auto transferTarget = DecodeTarget(g->transferTarget);
        for (int i = 0; i < kLines; ++i) {
            SimLine& line = g->lines[static_cast<size_t>(i)];
            GatewayLineStatus s;
            s.devicesFound = std::min(line.deviceCount(), 255);
            s.scanning = line.scanTicks > 0;
            // A line is busy while it scans or while a transfer targets a device on it.
            s.busBusy = s.scanning || (g->transferActive && transferTarget && transferTarget->line == i);
            words[static_cast<size_t>(i)] = EncodeGatewayStatus(s);
            // Each status poll counts the scan down after reporting it. Example: with 3 ticks,
            // three polls show scanning and the fourth shows it finished.
            if (line.scanTicks > 0)
                --line.scanTicks;
        }
        return 1;
    });
}

int SimDaliGateway::ReadDeviceTable(int gateway, int channelIndex, int first, int count, std::span<uint8_t> table)
{
    return call("ReadDeviceTable", gateway, {channelIndex, first, count}, [&] {
        Gateway* g = find(gateway);
        // Reads slots first to first+count-1 of the line, which must end at 64 at most. table gets
        // two bytes per slot, presence then device type, with 0, 0 for an empty slot.
        if (!g || channelIndex < 0 || channelIndex >= kLines || first < 0 || count < 0
            || first + count > kShortAddresses || table.size() < static_cast<size_t>(count) * 2)
            return 0;
        for (int i = 0; i < count; ++i) {
            const SimDevice* d = g->device(channelIndex, first + i);
            table[static_cast<size_t>(2 * i)] = d ? d->presence : 0;
            table[static_cast<size_t>(2 * i + 1)] = d ? d->state.record[RecordField::DeviceType] : 0;
        }
        return 1;
    });
}

// ---------------------------------------------------------------- the gateway itself

int SimDaliGateway::QueryGatewayInfo(int gateway, std::span<uint16_t> info)
{
    return call("QueryGatewayInfo", gateway, {}, [&] {
        if (!find(gateway) || info.size() < 4)
            return 0;
        info[0] = kGatewayType;
        info[1] = 2;  // hardware version
        info[2] = 5;  // software version
        // 1000 plus the address, so gateway 12 reports 1012.
        info[3] = static_cast<uint16_t>(1000 + gateway);
        return 1;
    });
}

int SimDaliGateway::SetGatewayAddress(int gateway, int newAddress)
{
    return call("SetGatewayAddress", gateway, {newAddress}, [&] {
        if (!find(gateway) || newAddress < 0 || newAddress > 255)
            return 0;
        // Moving to its own address succeeds without change.
        if (newAddress == gateway)
            return 1;
        if (find(newAddress))
            return 0;  // another gateway answers there
        // The map node is moved to the new key, so the same Gateway, with its devices, buffer and
        // schedule, answers there; the call is logged under the old address.
        auto node = m_gateways.extract(gateway);
        node.key() = newAddress;
        m_gateways.insert(std::move(node));
        return 1;
    });
}

int SimDaliGateway::ReadInputPresets(int gateway, std::span<uint16_t> presets)
{
    return call("ReadInputPresets", gateway, {}, [&] {
        Gateway* g = find(gateway);
        if (!g || presets.size() < g->presets.size())
            return 0;
        std::copy(g->presets.begin(), g->presets.end(), presets.begin());
        return 1;
    });
}

int SimDaliGateway::WriteInputPresets(int gateway, std::span<const uint16_t> presets)
{
    std::vector<int> args(presets.begin(), presets.end());
    return call("WriteInputPresets", gateway, std::move(args), [&] {
        Gateway* g = find(gateway);
        // At least four values are needed; any beyond the fourth are ignored, though they are
        // logged.
        if (!g || presets.size() < g->presets.size())
            return 0;
        std::copy(presets.begin(), presets.begin() + static_cast<std::ptrdiff_t>(g->presets.size()),
                  g->presets.begin());
        return 1;
    });
}

// ---------------------------------------------------------------- the schedule file

int SimDaliGateway::GetScheduleInfo(int gateway, uint16_t* entries, uint32_t* length, uint32_t* reserved)
{
    return call("GetScheduleInfo", gateway, {}, [&] {
        const Gateway* g = find(gateway);
        // entries and length are required. Example: a 100-byte file reports 6 entries and a length
        // of 100.
        if (!g || !entries || !length)
            return 0;
        // The simulated gateway counts one schedule entry per 16 bytes of its file.
        *entries = static_cast<uint16_t>(std::min<qsizetype>(g->schedule.size() / 16, 0xFFFF));
        *length = static_cast<uint32_t>(g->schedule.size());
        if (reserved)
            *reserved = 0;
        return 1;
    });
}

int SimDaliGateway::SetScheduleReadOffset(int gateway, uint32_t offset)
{
    return call("SetScheduleReadOffset", gateway, {static_cast<int>(offset)}, [&] {
        Gateway* g = find(gateway);
        // An offset equal to the file's size is allowed, but only a zero-length read succeeds from
        // there.
        if (!g || offset > static_cast<uint32_t>(g->schedule.size()))
            return 0;
        g->readOffset = offset;
        return 1;
    });
}

int SimDaliGateway::ReadScheduleData(int gateway, std::span<uint8_t> buffer, int length)
{
    return call("ReadScheduleData", gateway, {length}, [&] {
        const Gateway* g = find(gateway);
        // A read does not advance readOffset, so each read starts at the offset last set. It fails
        // unless the whole range lies within the file and fits the buffer.
        if (!g || length < 0 || static_cast<size_t>(length) > buffer.size()
            || g->readOffset + static_cast<uint32_t>(length) > static_cast<uint32_t>(g->schedule.size()))
            return 0;
        const auto* source = reinterpret_cast<const uint8_t*>(g->schedule.constData()) + g->readOffset;
        std::copy(source, source + length, buffer.begin());
        return 1;
    });
}

int SimDaliGateway::WriteScheduleChunk(int gateway, std::span<const uint8_t> chunk, uint32_t offset)
{
    return call("WriteScheduleChunk", gateway, {static_cast<int>(offset), static_cast<int>(chunk.size())}, [&] {
        Gateway* g = find(gateway);
        // Chunks may arrive in any order and may overlap; each must be 1..kMaxChunk bytes and fit
        // in the staging area.
        if (!g || chunk.empty() || chunk.size() > kMaxChunk || offset + chunk.size() > g->staging.size())
            return 0;
        std::copy(chunk.begin(), chunk.end(), g->staging.begin() + offset);
        // stagingEnd is the furthest byte written; gaps below it stay zero.
        g->stagingEnd = std::max(g->stagingEnd, static_cast<uint32_t>(offset + chunk.size()));
        return 1;
    });
}

int SimDaliGateway::FinishScheduleUpload(int gateway, uint32_t paddedLength, uint8_t checksum)
{
    return call("FinishScheduleUpload", gateway, {static_cast<int>(paddedLength), checksum}, [&] {
        Gateway* g = find(gateway);
        if (!g)
            return 0;
        // The padded length must be a positive multiple of 4 within what was written, and the
        // checksum covers exactly those bytes. Example: chunks covering bytes 0..11 with
        // paddedLength 12 and a matching checksum replace the file with those 12 bytes, while
        // paddedLength 16 would fail.
        const bool whole = paddedLength > 0 && paddedLength <= g->stagingEnd && paddedLength % 4 == 0;
        const bool ok = whole && Checksum(g->staging.data(), paddedLength) == checksum;
        if (ok)
            g->schedule = QByteArray(reinterpret_cast<const char*>(g->staging.data()), paddedLength);
        // Staging is cleared on failure too, so a failed upload has to be sent again from its
        // first chunk.
        g->staging.fill(0);
        g->stagingEnd = 0;
        return ok ? 1 : 0;
    });
}

int SimDaliGateway::SetScheduleEnabled(int gateway, int enabled)
{
    return call("SetScheduleEnabled", gateway, {enabled}, [&] {
        Gateway* g = find(gateway);
        if (!g)
            return 0;
        // Any nonzero value enables the schedule.
        g->scheduleOn = enabled != 0;
        return 1;
    });
}
