/*
 * Names the fault kinds for scenarios and decides which armed fault, if any, hits each request.
 * Names and kinds are looked up linearly in one table whose order follows the enum.
 * SimFaultPlan::next walks the armed faults in arming order, consuming skips and hit counts and
 * drawing from the plan's random engine.
 */
#include "core/sim/SimFaults.h"

#include <array>
#include <utility>

namespace {

// Sized by kSimFaultKindCount, so listing more kinds than the enum has fails to compile.
constexpr std::array<std::pair<SimFaultKind, const char*>, kSimFaultKindCount> kNames = {{
    {SimFaultKind::NoReply, "no-reply"},
    {SimFaultKind::BadChecksum, "bad-checksum"},
    {SimFaultKind::WrongSequence, "wrong-sequence"},
    {SimFaultKind::WrongEcho, "wrong-echo"},
    {SimFaultKind::StatusZero, "status-0"},
    {SimFaultKind::ShortReport, "short-report"},
    {SimFaultKind::UnplugDriver, "unplug-driver"},
    {SimFaultKind::UnplugProgrammer, "unplug-programmer"},
    {SimFaultKind::WriteRefused, "write-refused"},
    {SimFaultKind::ZeroAccepted, "zero-accepted"},
    {SimFaultKind::PartialAccept, "partial-accept"},
}};

}  // namespace

const char* SimFaultName(SimFaultKind kind)
{
    for (const auto& [k, name] : kNames)
        if (k == kind)
            return name;
    // Reached only for a value outside the enum.
    return "?";
}

std::optional<SimFaultKind> ParseSimFaultKind(std::string_view name)
{
    for (const auto& [k, n] : kNames)
        if (name == n)
            return k;
    // The short alias is checked after the table and maps only to the driver unplug.
    if (name == "unplug")
        return SimFaultKind::UnplugDriver;
    return std::nullopt;
}

const std::vector<SimFaultKind>& AllSimFaultKinds()
{
    // Built once on first use; the kinds come back in table order.
    static const std::vector<SimFaultKind> kinds = [] {
        std::vector<SimFaultKind> all;
        for (const auto& entry : kNames)
            all.push_back(entry.first);
        return all;
    }();
    return kinds;
}

std::optional<SimFaultKind> SimFaultPlan::next(uint8_t command)
{
    // Only the first fault that matches the command is looked at. A fault still skipping, or one
    // whose roll misses, lets this request pass without consulting later faults, so it shadows
    // them.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->command >= 0 && it->command != command)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        // At probability 1.0 or above no number is drawn, which leaves the engine's sequence
        // unchanged for other faults.
        if (it->probability < 1.0) {
            std::uniform_real_distribution<double> roll(0.0, 1.0);
            if (roll(m_random) >= it->probability)
                return std::nullopt;
        }
        SimFaultKind kind = it->kind;
        if (!it->anyOf.empty()) {
            std::uniform_int_distribution<size_t> pick(0, it->anyOf.size() - 1);
            kind = it->anyOf[pick(m_random)];
        }
        // Counted by the kind actually committed, which is the picked one when anyOf is used.
        ++m_hits[static_cast<size_t>(kind)];
        // A count of 0 or below never runs down, so such a fault stays armed. Example: count 2,
        // skip 1, command 0x31: the first 0x31 passes, the next two are hit, and then the fault is
        // removed.
        if (it->count > 0 && --it->count == 0)
            m_faults.erase(it);
        return kind;
    }
    return std::nullopt;
}
