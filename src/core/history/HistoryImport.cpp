/*
 * Reads lot-record CSV files back into lots for LotHistory. ImportLotRecords walks a folder tree,
 * opens each .csv file through OpenRegularFile with a size cap, and passes the bytes to
 * ParseLotRecord. ParseLotRecord decodes GBK and walks the lines in order. "started" lines and
 * record headers open a lot, "closed" lines set the last lot's end, and every other line is tried
 * as a data row of the kind named by the file name. Keys come from the file's folder and name plus
 * the line text and its occurrence, so the same record yields the same keys wherever it is read
 * from.
 */
#include "core/history/HistoryImport.h"

#include "core/data/LotRecord.h"
#include "core/data/SafeFile.h"
#include "core/data/TextCodec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

// Far above a record of a whole year's production; a larger file is not read whole.
constexpr qint64 kMaxRecordBytes = 128 << 20;

enum class Kind { Programming, Isp, Production };

// Single-letter month and day accept one or two digits: "2025-3-7 09:05:00" parses.
QDateTime ParseRecorderTime(const QString& text)
{
    // "%d-%d-%02d %02d:%02d:%02d"
    return QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-M-d HH:mm:ss"));
}

QDateTime ParseProductionTime(const QString& date, const QString& time)
{
    // "Sun Mar 7 2025" and "12:00:00"
    const QStringList parts = date.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return {};
    int month = 0;
    for (int m = 1; m <= 12; ++m) {
        if (MonthAbbreviation(m) == parts[1])
            month = m;
    }
    const QDate day(parts[3].toInt(), month, parts[2].toInt());
    const QTime at = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
    return day.isValid() && at.isValid() ? QDateTime(day, at) : QDateTime();
}

bool IsUid(const QString& text)
{
    // Exactly 16 hex digits, the text of an 8-byte UID.
    static const QRegularExpression uid(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    return uid.match(text).hasMatch();
}

QString Join(const QStringList& cols, qsizetype from, qsizetype to)  // [from, to)
{
    // A half-open range of columns, joined back with commas so a model name that contained commas
    // is rebuilt intact.
    return cols.mid(from, to - from).join(QLatin1Char(','));
}

// One data row; false when the line is not a row of its kind.
bool ParseRow(Kind kind, const QString& line, ImportedDriver* out, QString* model)
{
    QStringList cols = line.split(QLatin1Char(','));
    HistoryDriver& d = out->driver;
    if (kind == Kind::Production) {
        // The last column can be "Warning, Duplicate UID", which holds a comma.
        if (line.endsWith(QStringLiteral(",Warning, Duplicate UID"))) {
            d.result = HistoryResult::Duplicate;
            // Splitting on commas broke the outcome into "Warning" and " Duplicate UID", so both
            // pieces are dropped.
            cols = cols.mid(0, cols.size() - 2);
        } else if (!cols.isEmpty() && cols.last() == QStringLiteral("Pass")) {
            d.result = HistoryResult::Pass;
            cols.removeLast();
        } else if (!cols.isEmpty() && cols.last() == QStringLiteral("Error")) {
            d.result = HistoryResult::Failure;
            cols.removeLast();
        } else {
            return false;
        }
        const qsizetype n = cols.size();  // 13 when the model holds no comma
        // Date, time, UID, at least one model column and nine trailing columns make 13. With the
        // model "A,B", n is 14: the model is columns 3 and 4, and the firmware is column 5.
        if (n < 13 || !IsUid(cols[2]))
            return false;
        // The UID is stored in upper case, whatever case the file used.
        d.uid = cols[2].toUpper();
        d.time = ParseProductionTime(cols[0], cols[1]);
        *model = Join(cols, 3, n - 9);
        d.firmwareBefore = d.firmwareAfter = cols[n - 9];
        return d.time.isValid();
    }
    const qsizetype n = cols.size();
    if (kind == Kind::Programming) {
        // Counting from the end: UID at n-12, firmware at n-10, time last, model between column 1
        // and the UID. With n at 14, the model is column 1 alone.
        if (n < 14 || !IsUid(cols[n - 12]))
            return false;
        d.result = HistoryResult::Pass;
        d.uid = cols[n - 12].toUpper();
        *model = Join(cols, 1, n - 12);
        d.firmwareBefore = d.firmwareAfter = cols[n - 10];
    } else {
        // Counting from the end: UID at n-5, firmware before the update at n-3, after it at n-2,
        // time last; seven columns leave one for the model.
        if (n < 7 || !IsUid(cols[n - 5]))
            return false;
        d.result = HistoryResult::Isp;
        d.uid = cols[n - 5].toUpper();
        *model = Join(cols, 1, n - 5);
        d.firmwareBefore = cols[n - 3];
        d.firmwareAfter = cols[n - 2];
    }
    // A row whose time does not parse is rejected.
    d.time = ParseRecorderTime(cols[n - 1]);
    return d.time.isValid();
}

}  // namespace

std::vector<ImportedLot> ParseLotRecord(const QByteArray& bytes, const QString& fileName, const QString& fileKey)
{
    // Group 2 is the lot text and group 3 the quantity; in the closing pattern, an optional "/n"
    // may follow the quantity and group 5 holds the final state.
    static const QRegularExpression started(
        QStringLiteral("^Lot configuration\\((.*)\\) for Lot - (.*) of (\\d+) drivers started\\.$"));
    static const QRegularExpression closed(QStringLiteral(
        "^Lot configuration\\((.*)\\) for Lot - (.*) of (\\d+)(/\\d+)? drivers (Aborted!!|Completed\\.)$"));

    // The kind comes from the file name's ending; any name that matches neither record file is
    // read as a production record.
    Kind fileKind = Kind::Production;
    if (fileName.endsWith(LotRecordFileName(LotRecorder::Programming)))
        fileKind = Kind::Programming;
    else if (fileName.endsWith(LotRecordFileName(LotRecorder::Isp)))
        fileKind = Kind::Isp;

    std::vector<ImportedLot> lots;
    // Every non-empty line is counted here, headers and status lines included, because the count
    // is taken before matching.
    QHash<QString, int> seen;  // a line's occurrences so far
    int segment = 0;
    // Lots are numbered per file as "#lot0", "#lot1" and so on in creation order; numbers of lots
    // erased later for having no rows are not reused.
    const auto newLot = [&](const QString& lotText, int quantity) {
        ImportedLot lot;
        lot.key = fileKey + QStringLiteral("#lot%1").arg(segment++);
        lot.lot.source = HistorySource::Import;
        lot.lot.mode = fileKind == Kind::Production    ? HistoryMode::Production
                       : fileKind == Kind::Programming ? HistoryMode::Programming
                                                       : HistoryMode::Firmware;
        lot.lot.lotText = lotText;
        lot.lot.quantity = quantity;
        lots.push_back(std::move(lot));
    };

    const QString text = FromGbk(bytes);
    // Lines end with LF or CR LF.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")));
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        // The first occurrence of a line gets 0.
        const int occurrence = seen[line]++;
        if (const auto m = started.match(line); m.hasMatch()) {
            newLot(m.captured(2), m.captured(3).toInt());
            continue;
        }
        if (const auto m = closed.match(line); m.hasMatch()) {
            if (!lots.empty()) {
                // The end time is the last driver's time, or the lot's start when it has no rows
                // yet.
                lots.back().finalState = m.captured(5) == QStringLiteral("Completed.") ? QStringLiteral("Completed")
                                                                                       : QStringLiteral("Aborted");
                lots.back().ended =
                    lots.back().drivers.empty() ? lots.back().lot.started : lots.back().drivers.back().driver.time;
            }
            continue;
        }
        // A production header opens a lot only when none exists, so later production headers in
        // the same file add rows to the current lot; the other two headers always start a new one.
        if (line == ProductionHeader()) {
            if (lots.empty())
                newLot(QString(), 0);
            continue;
        }
        if (line == LotProgrammingHeader() || line == LotIspHeader()) {
            newLot(QString(), 0);
            continue;
        }
        ImportedDriver driver;
        QString model;
        // Any line that is neither a status line, a header nor a valid row is skipped without a
        // message.
        if (!ParseRow(fileKind, line, &driver, &model))
            continue;
        // Rows that come before any header or "started" line still get a lot, with no lot text.
        if (lots.empty())
            newLot(QString(), 0);
        ImportedLot& lot = lots.back();
        // The occurrence count keeps identical rows in one file distinct: the second copy of a
        // line ends in "\n1".
        driver.key = fileKey + QLatin1Char('\n') + line + QStringLiteral("\n%1").arg(occurrence);
        // The lot's model and start time come from its first row.
        if (lot.drivers.empty()) {
            lot.lot.model = model;
            lot.lot.started = driver.driver.time;
        }
        lot.drivers.push_back(std::move(driver));
    }
    // A header with no row after it recorded nothing worth searching.
    std::erase_if(lots, [](const ImportedLot& lot) { return lot.drivers.empty(); });
    return lots;
}

std::optional<HistoryImportReport> ImportLotRecords(LotHistory& history, const QString& folder, QString* error)
{
    const QDir root(folder);
    // An empty name or a missing folder is an error, and nothing is read.
    if (folder.isEmpty() || !root.exists()) {
        if (error)
            *error = QStringLiteral("No such folder: %1").arg(folder);
        return std::nullopt;
    }
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.csv"), QStringLiteral("*.CSV")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Sorted so files are read in the same path order on every run.
    files.sort();
    HistoryImportReport report;
    for (const QString& path : files) {
        // Only regular files: a FIFO under a record's name (or a link to one) would hold the
        // history's thread, and every lot waiting on it, until something wrote into it.
        QFile file;
        QString openError;
        // Files that cannot be opened, that are not regular, or that exceed the cap go to skipped
        // with their message and are not counted in files.
        if (!OpenRegularFile(&file, path, kMaxRecordBytes, &openError)) {
            report.skipped << openError;
            continue;
        }
        const QFileInfo info(path);
        // The model folder and the file name: the same record copied elsewhere
        // is still the same record.
        const QString key = info.dir().dirName() + QLatin1Char('/') + info.fileName();
        // The file is already known to be at most kMaxRecordBytes, so this reads all of it.
        const std::vector<ImportedLot> lots = ParseLotRecord(file.read(kMaxRecordBytes), info.fileName(), key);
        ++report.files;
        for (const ImportedLot& lot : lots)
            report.rows += static_cast<int>(lot.drivers.size());
        if (lots.empty())
            continue;
        // A failure here returns at once; lots from earlier files have already been passed to
        // importLots.
        const std::optional<int> added = history.importLots(lots, error);
        if (!added)
            return std::nullopt;
        // rows counts every parsed row, while added is whatever importLots reports for these lots.
        report.added += *added;
    }
    return report;
}
