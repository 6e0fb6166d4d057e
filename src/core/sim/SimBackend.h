#pragma once

#include "core/link/HidBackend.h"
#include "core/sim/SimDriver.h"
#include "core/sim/SimFaults.h"
#include "core/sim/SimProgrammer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

// The simulated USB desk: at most one programmer attached at a time (as on a
// real desk), a driver plugged into it or not, faults on demand and a reply
// latency. Above HidBackend the tool cannot tell it from real hardware.
//
// Thread-safe: any thread may write, read (with a time-out) and change the
// desk. Each attach gives the programmer a new interface path; handles opened
// before a removal fail (-1) from then on, as a vanished hidraw node does.
// Hot-plug notifications run on the thread that created the backend: directly
// when the change is made there, queued through its event loop otherwise.
class SimBackend final : public HidBackend, public HotplugSource {
public:
    SimBackend();
    ~SimBackend() override;
    SimBackend(const SimBackend&) = delete;
    SimBackend& operator=(const SimBackend&) = delete;

    // HidBackend
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path, OpenMode mode) override;
    QString lastError() const override;

    // HotplugSource
    void setCallback(Callback callback) override;

    // The desk. attach() starts with no driver plugged and removes a programmer
    // already attached first; firmware overrides the programmer's number.
    void attach(SimProgrammerKind kind, std::optional<uint16_t> firmware = std::nullopt);
    void remove();
    // Pulls the programmer out and plugs the same one back in (a new
    // interface path): its configuration memory, stored image, firmware number
    // and plugged driver stay. With none attached, plugs back the one last
    // pulled out (by remove() or a fault). False when there is none.
    bool replug();
    bool attached() const;
    std::optional<SimProgrammerKind> attachedKind() const;
    std::string attachedPath() const;

    // Drivers: plugging replaces a plugged driver; unplugging with none plugged
    // does nothing. Both return false when no programmer is attached.
    bool plugDriver(const SimDriverSpec& params);
    bool plugDefaultDriver();  // the default driver of the attached programmer's kind
    bool unplugDriver();
    // Plugs back the driver last pulled out, with the memory it holds.
    bool replugDriver();
    bool driverPlugged() const;
    std::vector<uint8_t> driverMemory() const;  // empty when no driver is plugged

    // Anything else about the attached programmer, under the backend's lock.
    // fn gets nullptr when none is attached. Do not call the backend from fn.
    void withProgrammer(const std::function<void(SimProgrammer*)>& fn);

    // Faults.
    void injectFault(const SimFault& fault);
    void injectFault(SimFaultKind kind, int count = 1) { injectFault(SimFault{kind, count}); }
    void clearFaults();
    size_t armedFaults() const;
    void seedFaults(uint32_t seed);
    // How often each kind has hit since construction.
    uint64_t faultHits(SimFaultKind kind) const;
    // The hits since the last call, oldest first (the newest 4096 are kept).
    struct FaultHit {
        uint64_t request = 0;  // its number among the well-formed requests (requestCount() just after it)
        uint8_t command = 0;
        SimFaultKind kind = SimFaultKind::NoReply;
    };
    std::vector<FaultHit> takeFaultHits();

    // Timing: the time between a request and its reply, and the extra time of
    // requests that erase flash.
    void setReplyLatency(std::chrono::microseconds latency);
    std::chrono::microseconds replyLatency() const;
    void setEraseLatency(std::chrono::microseconds latency);

    // Counters since construction: well-formed requests seen, replies sent.
    uint64_t requestCount() const;
    uint64_t replyCount() const;

    struct Shared;

private:
    void notify(HotplugEvent event);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_context;  // delivers hot-plug notifications on the creating thread
};
