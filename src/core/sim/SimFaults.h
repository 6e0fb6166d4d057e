#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

// Faults the simulated programmer can be told to commit.
enum class SimFaultKind {
    NoReply,           // the request is taken but never answered
    BadChecksum,       // the reply's checksum is wrong
    WrongSequence,     // the reply carries the previous sequence number
    WrongEcho,         // the reply's command byte lacks bit 7
    StatusZero,        // the reply's status byte is 0
    ShortReport,       // only part of the reply report arrives
    UnplugDriver,      // the driver is pulled out as the request arrives
    UnplugProgrammer,  // the programmer is pulled out as the request arrives
    WriteRefused,      // the report cannot be written at all
    ZeroAccepted,      // a memory write is answered with an accepted count of 0
    PartialAccept,     // a memory write takes only part of its bytes (half of them)
};
// The number of kinds (PartialAccept is the last).
inline constexpr size_t kSimFaultKindCount = static_cast<size_t>(SimFaultKind::PartialAccept) + 1;

// One armed fault. It lets `skip` matching requests pass, then hits each
// following matching request with the given probability until it has hit
// `count` times (0 = until cleared). command -1 matches every command. When
// `anyOf` holds kinds, each hit is one of them picked at random (`kind` is
// then not used).
struct SimFault {
    SimFaultKind kind = SimFaultKind::NoReply;
    int count = 1;
    int skip = 0;
    double probability = 1.0;
    int command = -1;
    std::vector<SimFaultKind> anyOf = {};
};

// Scenario and dock names: "no-reply", "bad-checksum", "wrong-sequence",
// "wrong-echo", "status-0", "short-report", "unplug-driver" (also "unplug"),
// "unplug-programmer", "write-refused", "zero-accepted", "partial-accept".
const char* SimFaultName(SimFaultKind kind);
std::optional<SimFaultKind> ParseSimFaultKind(std::string_view name);
const std::vector<SimFaultKind>& AllSimFaultKinds();

// The armed faults, in the order they were armed. Not thread-safe.
class SimFaultPlan {
public:
    void arm(const SimFault& fault) { m_faults.push_back(fault); }
    void clear() { m_faults.clear(); }
    size_t armed() const { return m_faults.size(); }
    void seed(uint32_t seed) { m_random.seed(seed); }

    // The fault that hits this request, if any; the first armed fault that
    // matches decides. Consumes skips and hits.
    std::optional<SimFaultKind> next(uint8_t command);
    // How often each kind has hit since construction.
    uint64_t hits(SimFaultKind kind) const { return m_hits[static_cast<size_t>(kind)]; }

private:
    std::vector<SimFault> m_faults;
    std::mt19937 m_random{20261213u};
    std::array<uint64_t, kSimFaultKindCount> m_hits{};
};
