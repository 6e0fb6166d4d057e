/*
 * Builds the HistoryLot and HistoryDriver values the history stores, from the blocks the
 * programmer already holds. A settings lot stores its configuration file bytes for the programmer
 * family, decoded by FromGbk, as configJson. A firmware lot stores instead a compact JSON of the
 * image's name, PowerID, version and SHA-256. A driver row carries the UID and both firmware
 * versions formatted as text.
 */
#include "core/history/HistoryRecords.h"

#include "core/data/ConfigFile.h"
#include "core/data/TextCodec.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

QString HistoryConfigJson(ProgrammerFamily family, const DriverModel& model, const DriverParamBlock& config)
{
    // Only FourWire uses the 4-wire file bytes; every other family gets the 3-wire bytes.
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
    // A production entry has no DriverModel of its own, so one is made from the entry's PowerID
    // and the model name. The entry is applied to a default-constructed block, which is then
    // always written as a 4-wire configuration file.
    DriverModel model;
    model.PowerID = entry.PowerID;
    model.ModelName = modelName;
    lot.configJson = HistoryConfigJson(ProgrammerFamily::FourWire, model, entry.applyTo(DriverParamBlock{}));
    lot.quantity = quantity;
    return lot;
}

HistoryLot ProgrammingHistoryLot(ProgrammerFamily family, const DriverModel& model, const DriverParamBlock& config,
                                 int quantity)
{
    HistoryLot lot;
    // Any family other than ThreeWire is recorded as Design mode.
    lot.mode = family == ProgrammerFamily::ThreeWire ? HistoryMode::ThreeWire : HistoryMode::Design;
    lot.model = model.ModelName;
    lot.configJson = HistoryConfigJson(family, model, config);
    lot.quantity = quantity;
    return lot;
}

HistoryLot FirmwareHistoryLot(ProgrammerFamily family, const QString& modelName, const QString& imageName,
                              const QByteArray& image, const FirmwareImageHeader& header, int quantity)
{
    HistoryLot lot;
    lot.mode = family == ProgrammerFamily::ThreeWire ? HistoryMode::Firmware3w : HistoryMode::Firmware4w;
    lot.model = modelName;
    QJsonObject json;
    json.insert(QStringLiteral("Image"), imageName);
    json.insert(QStringLiteral("PowerID"), header.powerId);
    json.insert(QStringLiteral("FirmwareVersion"), FormatVersion(header.version));
    // The hash covers the whole image, and the JSON is compact, so the same image gives the same
    // configJson text at every station.
    json.insert(QStringLiteral("Sha256"),
                QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()));
    lot.configJson = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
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
    // firmwareAfter comes from the caller, because the block read from the driver holds the
    // version from before the write.
    row.firmwareAfter = FormatVersion(firmwareAfter);
    row.result = result;
    row.time = time;
    return row;
}
