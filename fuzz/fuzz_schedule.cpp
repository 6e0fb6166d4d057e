// Feeds arbitrary bytes to the schedule file path: as the content of a
// "GWCron.bin" a user picks (padding, chunking, the upload to a simulated
// gateway) and as the file a gateway reports back (any length, read into the
// 4096-byte buffer). Neither may write past a buffer, and an accepted upload
// must leave exactly the padded bytes in the gateway.
#include "core/dali/ScheduleFile.h"
#include "core/sim/SimDaliGateway.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SimDaliGateway sim;
    sim.addGateway(1);

    const auto padded = PadScheduleFile(content);
    if (padded) {
        if (padded->size() % 4 != 0 || padded->size() >= ScheduleFile::kBufferBytes || !padded->startsWith(content))
            __builtin_trap();
        int last = -1;
        const int outcome = UploadScheduleFile(sim, 1, *padded,
                                               [&last](int percent, int) {
                                                   if (percent < 0 || percent > 100 || percent < last)
                                                       __builtin_trap();
                                                   last = percent;
                                               },
                                               {});
        if (outcome != ScheduleFile::kSucceeded || sim.scheduleFile(1) != *padded)
            __builtin_trap();
    } else if (!content.isEmpty() && content.size() <= ScheduleFile::kMaxFileBytes) {
        __builtin_trap();
    }

    // The same bytes as what a gateway reports: any length, read back or refused.
    sim.setScheduleFile(1, content);
    const ScheduleReadBack back = ReadScheduleFile(sim, 1);
    if (content.size() > ScheduleFile::kBufferBytes) {
        if (back.error != ScheduleReadBack::Error::Info || !back.bytes.isEmpty())
            __builtin_trap();
    } else if (back.error != ScheduleReadBack::Error::None || back.bytes != content) {
        __builtin_trap();
    }
    return 0;
}
