// Feeds arbitrary reports to both simulated programmers. The input is split
// into 65-byte reports; a first byte selects programmer kind and whether a
// driver is plugged, so that every command path is reachable.
#include "core/sim/SimProgrammer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    SimProgrammer prog(mode & 1 ? SimProgrammerKind::ThreeWire : SimProgrammerKind::FourWire);
    if (mode & 2)
        prog.plugDriver(mode & 4 ? SimDriver::DefaultSpec3Wire() : SimDriver::DefaultSpec4Wire());
    while (size > 0) {
        // Most reports are full-size; the byte before each says how long it is,
        // so short and long writes are tried too.
        const size_t length = data[0] >= 0xF0 ? data[0] - 0xF0u : 65u;
        ++data;
        --size;
        const size_t n = length < size ? length : size;
        // Random bytes rarely carry a valid checksum: a report whose byte 0 is
        // 1 is turned into a well-formed frame (report number 0, start bytes,
        // checksum) so that the command handlers see fuzzed parameters.
        SimFrame::Report report{};
        for (size_t i = 0; i < n && i < report.size(); ++i)
            report[i] = data[i];
        if (n == 65 && report[0] == 1 && report[4] >= 7 && report[4] <= 64) {
            report[0] = 0;
            report[1] = 0xFB;
            report[2] = 0xFF;
            SimFrame::Reseal(report);
        }
        const auto outcome = prog.handle(report.data(), n);
        if (outcome.reply) {
            const uint8_t l = (*outcome.reply)[4];
            if (l < 7 || l > 64)
                __builtin_trap();
        }
        data += n;
        size -= n;
    }
    return 0;
}
