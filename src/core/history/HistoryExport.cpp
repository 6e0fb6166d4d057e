/*
 * Turns lots stored in LotHistory back into lot-record text. ExportLotRecords reads each lot's
 * drivers and, except for firmware lots, its configuration JSON, loads the 3-wire catalogue only
 * when a 3-wire lot is present, and passes everything to LotRecordLines. LotRecordLines calls
 * AppendLot for each lot, which picks the LotRecord header and row writers for the lot's kind. The
 * lines are then joined, encoded as GBK and written atomically. Settings columns come from
 * HistoryLotSettings, which re-imports the saved configuration with prompts that never ask
 * anything. AllLots pages through the history to collect the lots to export.
 */
#include "core/history/HistoryExport.h"

#include "core/app/LocalTime.h"
#include "core/app/Prompts.h"
#include "core/data/ConfigFile.h"
#include "core/data/LotRecord.h"
#include "core/data/SafeFile.h"
#include "core/data/TextCodec.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

enum class RecordKind { Programming, Isp, Production };

// Production maps to Production, the three firmware modes map to Isp, and every other mode,
// including ThreeWire and Programming, maps to Programming.
RecordKind KindOf(const QString& mode)
{
    if (mode == HistoryMode::Production)
        return RecordKind::Production;
    if (mode == HistoryMode::Firmware4w || mode == HistoryMode::Firmware3w || mode == HistoryMode::Firmware)
        return RecordKind::Isp;
    return RecordKind::Programming;
}

// The importers show their failures; an export only needs to know that one failed.
class SilentPrompts final : public Prompts {
public:
    // Every dialog is answered as dismissed: messages return Ok and the file and folder pickers
    // return nullopt, so an importer run during an export never waits on a user.
    MsgResult message(const QString&, const QString&, MsgIcon, MsgButtons) override { return MsgResult::Ok; }
    std::optional<QString> openFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> browseFolder(const QString&, const QString&) override { return std::nullopt; }
};

// "%d.%d" back into a version word; 0 when empty or unreadable.
uint16_t ParseVersion(const QString& text)
{
    // Each part has one to three digits and is masked to a byte: "1.2" gives 0x0102 and "300.5"
    // gives 0x2C05; "1.2.3" or an empty text gives 0.
    static const QRegularExpression version(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = version.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    return static_cast<uint16_t>(((m.captured(1).toUInt() & 0xFF) << 8) | (m.captured(2).toUInt() & 0xFF));
}

// The block read from the driver as far as the history knows it.
DriverParamBlock ReadBlock(const HistoryDriver& d)
{
    DriverParamBlock block;
    // At most the first eight bytes of the decoded UID are copied; shorter UIDs leave the
    // remaining bytes, like every field not set here, at the block's defaults.
    const QByteArray uid = QByteArray::fromHex(d.uid.toLatin1());
    for (int i = 0; i < 8 && i < uid.size(); ++i)
        block.UID[static_cast<size_t>(i)] = static_cast<uint8_t>(uid[i]);
    block.PowerID = d.powerId;
    block.FirmwareVersion = ParseVersion(d.firmwareBefore);
    return block;
}

// The hardware version is not in the history: its column is left empty.
QString WithoutHardware(QString row, const QString& uid)
{
    // The writers put FormatVersion(0) in the hardware column because the block has no hardware
    // version. Searching for ",UID,<that>," finds exactly that column; only the first match is
    // blanked, and a row without a match is returned unchanged.
    const QString known = QLatin1Char(',') + uid + QLatin1Char(',') + FormatVersion(0) + QLatin1Char(',');
    const qsizetype at = row.indexOf(known);
    if (at >= 0)
        row.replace(at, known.size(), QLatin1Char(',') + uid + QStringLiteral(",,"));
    return row;
}

const QString kNoSettings = QStringLiteral(",,,,,,,,");  // the eight settings columns, empty

// Isp and Pass both export as Pass.
ProductionResult ProductionResultOf(HistoryResult result)
{
    switch (result) {
    case HistoryResult::Duplicate:
        return ProductionResult::DuplicateUid;
    case HistoryResult::Failure:
        return ProductionResult::Error;
    case HistoryResult::Pass:
    case HistoryResult::Isp:
        break;
    }
    return ProductionResult::Pass;
}

void AppendLot(const HistoryExportLot& e, const DriverCatalogue& threeWire, QStringList& lines)
{
    const RecordKind kind = KindOf(e.lot.mode);
    const QString& model = e.lot.model;
    // Firmware lots get one row only for drivers whose result is Isp or Pass, numbered from 1 in
    // the order stored; the update time is appended to the row text.
    if (kind == RecordKind::Isp) {
        lines << LotIspHeader();
        int number = 0;
        for (const HistoryDriver& d : e.drivers) {
            if (d.result != HistoryResult::Isp && d.result != HistoryResult::Pass)
                continue;
            const DriverParamBlock read = ReadBlock(d);
            lines << WithoutHardware(
                         LotIspRow(++number, model, read, read.FirmwareVersion, ParseVersion(d.firmwareAfter)), d.uid)
                         + FormatDate(LocalTime::fromDateTime(d.time), true);
        }
        return;
    }
    // Parsed once per lot and shared by all its rows; nullopt takes the empty-settings branches
    // below.
    const std::optional<DriverParamBlock> settings = HistoryLotSettings(e.lot.mode, e.configJson, threeWire);
    if (kind == RecordKind::Production) {
        lines << ProductionHeader();
        // Production lots get a row for every driver, whatever its result.
        for (const HistoryDriver& d : e.drivers) {
            const LocalTime t = LocalTime::fromDateTime(d.time);
            const DriverParamBlock read = ReadBlock(d);
            if (settings) {
                lines << ProductionRow(t, read, model, *settings, ProductionResultOf(d.result));
            } else {
                // The row as ProductionRow writes it, its eight settings columns emptied. They
                // are found from the row's end: the model's text before them may hold anything.
                const ProductionResult result = ProductionResultOf(d.result);
                const QString row = ProductionRow(t, read, model, DriverParamBlock{}, result);
                // Built with an empty model, the row has 13 columns before the outcome, so
                // section(13) returns the whole outcome text, including a comma inside it.
                const QString outcome = ProductionRow(t, read, QString(), DriverParamBlock{}, result)
                                            .section(QLatin1Char(','), 13);  // "Pass", "Warning, Duplicate UID", ...
                qsizetype settingsStart = row.size() - outcome.size() - 1;   // the comma before the outcome
                // Starting at the comma before the outcome, eight backward steps land on the comma
                // before the first settings column. For "...,M,a,b,c,d,e,f,g,h,Pass" the loop
                // stops before 'a', and the result is "...,M" followed by eight empty columns and
                // ",Pass".
                for (int column = 0; column < 8; ++column)
                    settingsStart = row.lastIndexOf(QLatin1Char(','), settingsStart - 1);
                lines << row.left(settingsStart) + kNoSettings + QLatin1Char(',') + outcome;
            }
        }
        return;
    }
    lines << LotProgrammingHeader();
    int number = 0;
    for (const HistoryDriver& d : e.drivers) {
        // Programming lots get rows only for drivers that passed, and the numbering counts only
        // those rows.
        if (d.result != HistoryResult::Pass)
            continue;
        const DriverParamBlock read = ReadBlock(d);
        QString row;
        if (settings) {
            row = LotProgrammingRow(++number, model, read, *settings);
        } else {
            // Number, model, UID, hardware and firmware as LotIspRow writes them, then no settings.
            const QString head = LotIspRow(++number, model, read, read.FirmwareVersion, 0);
            // The search starts at size() - 2, so a comma in the last position is not the one
            // found; the text is cut just after the comma it finds, dropping the final column (the
            // after-update version written as 0).
            row = head.left(head.lastIndexOf(QLatin1Char(','), head.size() - 2) + 1) + kNoSettings;
        }
        lines << WithoutHardware(row, d.uid) + FormatDate(LocalTime::fromDateTime(d.time), true);
    }
}

}  // namespace

std::optional<DriverParamBlock> HistoryLotSettings(const QString& mode, const QString& configJson,
                                                   const DriverCatalogue& threeWire)
{
    // There are no settings for an empty configuration, for firmware lots, or for the Programming
    // mode.
    if (configJson.trimmed().isEmpty() || KindOf(mode) == RecordKind::Isp || mode == HistoryMode::Programming)
        return std::nullopt;
    SilentPrompts prompts;
    DriverModel model;
    DriverParamBlock block;
    // The importers take a configuration file's bytes, so the JSON is encoded as GBK, as such a
    // file would be.
    const QByteArray bytes = ToGbk(configJson);
    // ThreeWire lots need the 3-wire catalogue; every other mode uses the 4-wire importer. The
    // imported model is not used.
    const bool ok = mode == HistoryMode::ThreeWire ? ImportConfigBytes3w(bytes, threeWire, prompts, &model, &block)
                                                   : ImportConfigBytes4w(bytes, prompts, &model, &block);
    if (!ok)
        return std::nullopt;
    return block;
}

QStringList LotRecordLines(const std::vector<HistoryExportLot>& lots, const DriverCatalogue& threeWire)
{
    QStringList lines;
    for (const HistoryExportLot& lot : lots)
        AppendLot(lot, threeWire, lines);
    return lines;
}

std::optional<std::vector<HistoryLotRow>> AllLots(LotHistory& history, const HistoryLotFilter& filter, QString* error)
{
    // The caller's paging fields are replaced. beforeId acts as a cursor that moves down to the
    // last id of each page, and a page shorter than 1000 rows ends the loop. A full last page
    // costs one more query that returns no rows.
    HistoryLotFilter page = filter;
    page.afterId = 0;
    page.beforeId = 0;
    page.limit = 1000;
    std::vector<HistoryLotRow> all;
    for (;;) {
        std::optional<std::vector<HistoryLotRow>> rows = history.lots(page, error);
        if (!rows)
            return std::nullopt;
        all.insert(all.end(), rows->begin(), rows->end());
        if (static_cast<int>(rows->size()) < page.limit)
            break;
        page.beforeId = rows->back().id;
    }
    // Pages arrive with ids falling, so reversing the list puts the oldest lot first.
    std::reverse(all.begin(), all.end());
    return all;
}

std::optional<HistoryExportReport> ExportLotRecords(LotHistory& history, const std::vector<HistoryLotRow>& lots,
                                                    const QString& path, QString* error)
{
    std::vector<HistoryExportLot> exported;
    exported.reserve(lots.size());
    bool threeWireLots = false;
    HistoryExportReport report;
    for (const HistoryLotRow& lot : lots) {
        HistoryExportLot e;
        e.lot = lot;
        // Any failed read from the history ends the export before anything is written, with error
        // filled by the history.
        std::optional<std::vector<HistoryDriver>> drivers = history.lotDrivers(lot.id, error);
        if (!drivers)
            return std::nullopt;
        e.drivers = std::move(*drivers);
        if (KindOf(lot.mode) != RecordKind::Isp) {
            std::optional<QString> config = history.lotConfig(lot.id, error);
            if (!config)
                return std::nullopt;
            e.configJson = std::move(*config);
        }
        threeWireLots = threeWireLots || lot.mode == HistoryMode::ThreeWire;
        exported.push_back(std::move(e));
    }
    // The catalogue is loaded only when a 3-wire lot is present; for any other lot it is never
    // consulted.
    DriverCatalogue threeWire;
    if (threeWireLots) {
        SilentPrompts prompts;
        LoadCatalogue(CatalogueFamily::ThreeWire, &threeWire, prompts);
    }
    const QStringList lines = LotRecordLines(exported, threeWire);
    report.lots = static_cast<int>(exported.size());
    // Each lot contributes exactly one header line, so 2 lots and 7 lines give 5 rows.
    report.rows = static_cast<int>(lines.size()) - report.lots;
    QString why;
    // The lines are separated by CR LF, with none after the last line.
    if (!WriteFileAtomically(path, ToGbk(lines.join(QStringLiteral("\r\n"))), &why)) {
        if (error)
            *error = QStringLiteral("The lots could not be written to %1: %2").arg(path, why);
        return std::nullopt;
    }
    return report;
}
