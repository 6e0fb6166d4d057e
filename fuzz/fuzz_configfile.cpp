// Configuration-file imports (4-wire, 3-wire, default file) on arbitrary bytes.
#include "core/data/ConfigFile.h"
#include "core/data/ModuleDirectory.h"
#include "support/RecordingPrompts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// The 4-wire import looks its model up in the catalogue file of the data root.
void PrepareDataRoot()
{
    static QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("Driver.kv")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(
            "{\"Vendor\":\"Korvani\",\"SubFolder\":[{\"PowerID\":5,\"ModelName\":\"M5\",\"ONTime\":true},"
            "{\"PowerID\":0}]}");
    }
    SetModuleDirectory(dir.path());
}

DriverCatalogue Catalogue3w()
{
    DriverCatalogue c(2);
    c[0].PowerID = 1000;
    c[0].ModelName = QStringLiteral("A");
    c[1].PowerID = 1004;
    c[1].ModelName = QStringLiteral("B");
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (PrepareDataRoot(), true);
    static const DriverCatalogue catalogue = Catalogue3w();
    (void)ready;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    RecordingPrompts prompts;
    DriverModel model;
    DriverParamBlock block;
    ImportConfigBytes4w(bytes, prompts, &model, &block);
    ImportConfigBytes3w(bytes, catalogue, prompts, &model, &block);
    DriverParamBlock before = block;
    if (!ApplyDefaultConfigBytes(bytes, 1004, &block, prompts) && !(block == before))
        __builtin_trap();  // a failed load must leave the block as it was
    // Whatever was imported must write back out.
    (void)ConfigFile3wBytes(model, block);
    (void)ConfigFile4wBytes(model, block);
    return 0;
}
