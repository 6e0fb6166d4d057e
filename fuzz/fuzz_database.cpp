// Configuration database reader on arbitrary bytes.
#include "core/data/ConfigDatabase.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The same bytes are parsed once per model name, with fresh entries and message each time so
    // nothing from the first pass carries into the second.
    for (const QString& model : {QStringLiteral("ModelX"), QStringLiteral("KV-040W-4W")}) {
        std::vector<DatabaseEntry> entries;
        QString message;
        if (ParseDatabaseEntries(bytes, model, &entries, &message)) {
            DriverParamBlock block;
            // Each entry is applied to the block the previous one returned, so every accepted
            // chain of entries is run in order.
            for (const DatabaseEntry& e : entries)
                block = e.applyTo(block);
        } else if (message.isEmpty()) {
            __builtin_trap();  // every failure names itself
        }
    }
    return 0;
}
