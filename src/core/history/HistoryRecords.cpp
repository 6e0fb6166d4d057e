#include "core/history/HistoryRecords.h"

#include "core/data/ConfigFile.h"
#include "core/data/TextCodec.h"

QString HistoryConfigJson(ProgrammerFamily family, const DriverModel& model, const DriverParamBlock& config)
{
    return FromGbk(family == ProgrammerFamily::FourWire ? ConfigFile4wBytes(model, config)
                                                        : ConfigFile3wBytes(model, config));
}

HistoryLot ProductionHistoryLot(const DatabaseEntry& entry, const QString& modelName, const QString& lotText,
                                int quantity)
{
    HistoryLot lot;
    lot.mode = HistoryMode::Production;
    lot.model = modelName;
    lot.lotText = lotText;
    DriverModel model;
    model.PowerID = entry.PowerID;
    model.ModelName = modelName;
    lot.configJson = HistoryConfigJson(ProgrammerFamily::FourWire, model, entry.applyTo(DriverParamBlock{}));
    lot.quantity = quantity;
    return lot;
}

HistoryDriver HistoryDriverRow(const DriverParamBlock& driver, uint16_t firmwareAfter, HistoryResult result,
                               const QDateTime& time)
{
    HistoryDriver row;
    row.uid = FormatUid(driver.UID);
    row.powerId = driver.PowerID;
    row.firmwareBefore = FormatVersion(driver.FirmwareVersion);
    row.firmwareAfter = FormatVersion(firmwareAfter);
    row.result = result;
    row.time = time;
    return row;
}
