#pragma once

#include "core/history/LotHistory.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Reading the CSV lot records written before the history existed into it:
// the lot programming and lot firmware update records ("... Lot Programming
// Recoder.csv", "... Lot ISP Recoder.csv" in the model folders) and the
// production records. Every header line starts a lot; rows written before
// any header (a run that went on past midnight) form a lot of their own.

// The lots of one record file. `fileKey` names the file for good (its folder
// and file name); every lot and row key is made from it, the row's text and
// how many times that text came before in the file.
std::vector<ImportedLot> ParseLotRecord(const QByteArray& bytes, const QString& fileName, const QString& fileKey);

struct HistoryImportReport {
    int files = 0;        // record files read
    int rows = 0;         // driver rows found
    int added = 0;        // rows new to the history
    QStringList skipped;  // files that could not be read, with the cause
};

// Reads every *.csv below `folder` into the history, one transaction per file.
// nullopt with the error when the folder is missing or the history failed.
std::optional<HistoryImportReport> ImportLotRecords(LotHistory& history, const QString& folder, QString* error);
