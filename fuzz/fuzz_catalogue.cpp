// Catalogue loader on arbitrary bytes: both families, the single-model lookup and
// the check of a downloaded catalogue.
#include "core/data/DriverCatalogue.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    DriverCatalogue catalogue;
    for (CatalogueFamily family : {CatalogueFamily::FourWire, CatalogueFamily::ThreeWire}) {
        if (ParseCatalogue(bytes, family, &catalogue)) {
            for (size_t i = 1; i < catalogue.size(); ++i) {
                if (catalogue[i - 1].PowerID >= catalogue[i].PowerID)
                    __builtin_trap();  // the catalogue must be strictly ascending
            }
            int index = -1;
            DriverModel model;
            FindModel(catalogue, 1005, &model, &index);
        }
    }
    // The check of a downloaded catalogue never throws and passes nothing outside 1 byte .. 1 MiB.
    if (CheckDownloadedCatalogue(bytes) && (bytes.isEmpty() || bytes.size() > kMaxCatalogueBytes))
        __builtin_trap();
    DriverModel model;
    for (uint16_t id : {uint16_t(1), uint16_t(12), uint16_t(1005)})
        LookupModelInBytes(bytes, id, &model);
    return 0;
}
