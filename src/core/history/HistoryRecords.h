#pragma once

#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/history/LotHistory.h"

// What a lot tells the history, made from the blocks the lots work with.

// The configuration written, as the JSON of its configuration file (the same
// bytes for the same settings at every station, so that a shared lot is found
// by its hash).
QString HistoryConfigJson(ProgrammerFamily family, const DriverModel& model, const DriverParamBlock& config);

// The history's lot of a production lot: the database entry written to the
// drivers of `modelName`, the lot text and the quantity (the page's and the
// command line's lots of one entry are one shared lot on a line's server).
HistoryLot ProductionHistoryLot(const DatabaseEntry& entry, const QString& modelName, const QString& lotText,
                                int quantity);

// The history's lot of a programming lot (the design page, the 3-wire Main
// tab): the configuration written to drivers of `model`.
HistoryLot ProgrammingHistoryLot(ProgrammerFamily family, const DriverModel& model, const DriverParamBlock& config,
                                 int quantity = 0);

// The history's lot of a firmware lot update: the image (its file name,
// PowerID, version and SHA-256) written to drivers of `modelName`.
HistoryLot FirmwareHistoryLot(ProgrammerFamily family, const QString& modelName, const QString& imageName,
                              const QByteArray& image, const FirmwareImageHeader& header, int quantity = 0);

// A driver's row: UID and PowerID of the block read from the driver, its
// firmware before, and after (the image's version after an update; the same
// as before when only settings were written).
HistoryDriver HistoryDriverRow(const DriverParamBlock& driver, uint16_t firmwareAfter, HistoryResult result,
                               const QDateTime& time);
