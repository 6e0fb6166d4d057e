#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/history/LotHistory.h"

#include <QString>

#include <optional>
#include <vector>

// Lots of the history written out as lot records: the header and rows of the
// record file each kind of lot writes (LotRecord.h), so an export reads as
// the records do and can be imported again.
//
// - production lots: the production record's header and one row per driver
//   (Pass, "Warning, Duplicate UID", Error);
// - design, 3-wire and imported lot programming lots: the lot programming
//   record's header and one numbered row per driver that passed (failures get
//   no row there);
// - firmware lots: the lot firmware update record's header and one numbered
//   row per driver updated.
//
// The settings columns come from the configuration the lot wrote, read back
// as its configuration file is imported (4-wire or 3-wire). The history keeps
// no hardware version: that column stays empty. A lot without a configuration
// (imported records) or whose configuration no longer imports (its model left
// the catalogue) leaves the settings columns empty.

struct HistoryExportLot {
    HistoryLotRow lot;
    QString configJson;
    std::vector<HistoryDriver> drivers;
};

// The settings a lot of `mode` wrote, from its configuration JSON; nullopt
// when there are none or they do not import. `threeWire`: the 3-wire catalogue.
std::optional<DriverParamBlock> HistoryLotSettings(const QString& mode, const QString& configJson,
                                                   const DriverCatalogue& threeWire);

// The lines of the lots, in the order given: each lot's header, then its rows.
QStringList LotRecordLines(const std::vector<HistoryExportLot>& lots, const DriverCatalogue& threeWire);

// Every lot the filter matches, oldest first (the filter's paging fields are ignored).
std::optional<std::vector<HistoryLotRow>> AllLots(LotHistory& history, const HistoryLotFilter& filter, QString* error);

struct HistoryExportReport {
    int lots = 0;
    int rows = 0;  // driver rows written
};

// Reads the lots' drivers and configurations and writes them as one record
// file (code page 936, CR LF between lines), replacing `path` atomically: a
// failure leaves no file, or the old one, behind. Call it on the history's
// thread (LotHistory::post) or a worker.
std::optional<HistoryExportReport> ExportLotRecords(LotHistory& history, const std::vector<HistoryLotRow>& lots,
                                                    const QString& path, QString* error);
