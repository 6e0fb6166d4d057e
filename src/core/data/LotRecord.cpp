/*
 * Formats and appends lot records: the per-folder, per-day lot programming and firmware-update
 * files, the 3-wire event lines, and the production-lot file. The row builders make text from the
 * block read from a driver and the block written to it. The append functions encode that text as
 * code page 936 and add it at the end of the file, with CR LF before it, so a file never ends with
 * a line break. Each append opens the file, writes, and closes it, and reports a failure through
 * Prompts. ProductionRecorder fixes its file path at start() and reuses it for every later line.
 */
#include "core/data/LotRecord.h"

#include "core/app/Clock.h"
#include "core/app/Prompts.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

// The inputs are in 10 mV units, and each helper ends with the field's comma so callers can chain
// them: Volts2(123) gives "1.23V,", Volts1(123) gives "1.2V,", Percent1(105) gives "10.5%,".
QString Volts2(uint16_t tenMillivolts) { return QString::asprintf("%.2fV,", tenMillivolts / 100.0); }
QString Volts1(uint16_t tenMillivolts) { return QString::asprintf("%.1fV,", tenMillivolts / 100.0); }
QString Percent1(unsigned tenths) { return QString::asprintf("%.1f%%,", tenths / 10.0); }

// Callers treat only WriteFailed as a failure; Unchanged counts as success.
enum class AppendOutcome { Written, Unchanged, OpenFailed, WriteFailed };

// Appends `text` to an open file unless the file already ends with it. A line
// break goes before the text unless the file is empty, so a header never
// sticks to the end of an earlier line.
AppendOutcome AppendUnlessTail(QFile& file, const QByteArray& text)
{
    const qint64 size = file.size();
    // The tail is compared only when the file holds at least as many bytes as the text. Text that
    // is empty skips the comparison.
    if (size >= text.size() && !text.isEmpty()) {
        if (!file.seek(size - text.size()))
            return AppendOutcome::WriteFailed;
        if (file.read(text.size()) == text)
            return AppendOutcome::Unchanged;
    }
    // The tail read moved the position, and a file opened ReadWrite starts at 0, so the end is
    // sought again before writing.
    if (!file.seek(size))
        return AppendOutcome::WriteFailed;
    const QByteArray bytes = size > 0 ? QByteArray("\r\n") + text : text;
    // The flush makes a write error show up here, where it is reported, rather than at close.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return AppendOutcome::WriteFailed;
    return AppendOutcome::Written;
}

// Unlike AppendUnlessTail, this always writes CR LF first and never compares the tail, so two
// equal rows are both kept.
AppendOutcome AppendLine(QFile& file, const QByteArray& text)
{
    if (!file.seek(file.size()))
        return AppendOutcome::WriteFailed;
    const QByteArray bytes = QByteArray("\r\n") + text;
    if (file.write(bytes) != bytes.size() || !file.flush())
        return AppendOutcome::WriteFailed;
    return AppendOutcome::Written;
}

// mkpath also returns true when the folder already exists.
bool MakePath(const QString& folder) { return QDir().mkpath(folder); }

bool PlainNumber(const QString& value)
{
    bool ok = false;
    value.toDouble(&ok);
    return ok && !value.contains(QLatin1Char(',')) && value.trimmed() == value;
}

}  // namespace

QString CsvField(const QString& value)
{
    QString field = value;
    // The apostrophe is added before quoting, so "=A1,B1" becomes "'=A1,B1" and then
    // "\"'=A1,B1\"".
    if (!field.isEmpty()) {
        const QChar first = field.front();
        const bool formula = first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
                             || first == QLatin1Char('@');
        if (formula && !PlainNumber(field))
            field.prepend(QLatin1Char('\''));
    }
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\r'))
        || field.contains(QLatin1Char('\n'))) {
        // Inner quotes are doubled: a"b becomes "a""b".
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field;
}

QString FormatDate(const LocalTime& t, bool withTime)
{
    // The month is not zero-padded but the day is.
    if (!withTime)
        return QString::asprintf("%d-%d-%02d ", t.year, t.month, t.day);
    return QString::asprintf("%d-%d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

QString WeekdayAbbreviation(int dayOfWeek)
{
    static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // An index out of range gives empty text, so the row or file name simply lacks that part.
    return dayOfWeek >= 0 && dayOfWeek < 7 ? QString::fromLatin1(names[dayOfWeek]) : QString();
}

QString MonthAbbreviation(int month)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QString();
}

QString LotRecordFileName(LotRecorder recorder)
{
    return recorder == LotRecorder::Programming ? QStringLiteral("Lot Programming Recoder.csv")
                                                : QStringLiteral("Lot ISP Recoder.csv");
}

QString LotProgrammingHeader()
{
    return QStringLiteral(
        "Number,Model Name,UID,Hardware Version,Firmware Version,Operating Current(mA),"
        "0-10V Curve,MaxDimmerThreshold,MinDimmerThreshold,Minimumoutput,DimtoOff,"
        "Driveronthreshold,Driveroffthreshold,Time");
}

QString LotIspHeader() { return QStringLiteral("Number,Model Name,UID,HW Version,Pre FW Version,FW Version,Time"); }

// Identity (UID, hardware, firmware) comes from the block read, and settings from the block
// written. Only OutputCurrent[0] is shown. The on/off thresholds appear only when dim-to-off is
// set; otherwise "-,-," fills both columns. The row ends with a comma, so the time that
// AppendLotRecord adds becomes the last field.
QString LotProgrammingRow(int number, const QString& modelName, const DriverParamBlock& readBlock,
                          const DriverParamBlock& written)
{
    const bool dimToOff = DimToOff(written.DimField);
    QString row = QString::asprintf("%d,", number) + CsvField(modelName) + QLatin1Char(',') + FormatUid(readBlock.UID)
                  + QLatin1Char(',') + FormatVersion(readBlock.HardwareVersion) + QLatin1Char(',')
                  + FormatVersion(readBlock.FirmwareVersion) + QLatin1Char(',')
                  + QString::asprintf("%dmA,", written.OutputCurrent[0]) + ProfileName(written.CurveSel)
                  + QLatin1Char(',') + Volts2(written.MaxDimmerThreshold) + Volts2(written.MinDimmerThreshold)
                  + Percent1(MinOutputPercent(written.DimField))
                  + (dimToOff ? QStringLiteral("Enable,") : QStringLiteral("Disable,"));
    if (dimToOff)
        row += Volts2(written.DriverOnThreshold) + Volts2(written.DriverOffThreshold);
    else
        row += QStringLiteral("-,-,");
    return row;
}

QString LotIspRow(int number, const QString& modelName, const DriverParamBlock& readBlock, uint16_t previousFirmware,
                  uint16_t newFirmware)
{
    // The trailing comma leaves room for the time, as in LotProgrammingRow.
    return QString::asprintf("%d,", number) + CsvField(modelName) + QLatin1Char(',') + FormatUid(readBlock.UID)
           + QLatin1Char(',') + FormatVersion(readBlock.HardwareVersion) + QLatin1Char(',')
           + FormatVersion(previousFirmware) + QLatin1Char(',') + FormatVersion(newFirmware) + QLatin1Char(',');
}

QString LotEventLine3w(LotRecorder recorder, const QString& modelName, const std::array<uint8_t, 8>& uid, bool success)
{
    QString outcome;
    if (recorder == LotRecorder::Programming)
        outcome = success ? QStringLiteral(" Program Success!\r\n") : QStringLiteral(" Program Failure!\r\n");
    else
        outcome = success ? QStringLiteral(" ISP Success!\r\n") : QStringLiteral(" ISP Failure!\r\n");
    // The model name is not passed through CsvField, since this is an event line and not a record
    // field. The line ends in CR LF, unlike record lines.
    return modelName + QStringLiteral("(UID:0x") + FormatUid(uid) + QStringLiteral(")") + outcome;
}

QString LotRecordPath(LotRecorder recorder, const QString& folderName, const LocalTime& t)
{
    // The date without time ends in a blank, which separates it from the recorder's file name.
    return ModuleDirectory() + QLatin1Char('/') + SafePathComponent(folderName) + QLatin1Char('/')
           + FormatDate(t, false) + LotRecordFileName(recorder);
}

bool AppendLotRecord(ProgrammerFamily family, LotRecorder recorder, const QString& folderName, const QString& text,
                     bool isRow, Prompts& prompts, const Clock& clock)
{
    const bool fourWire = family == ProgrammerFamily::FourWire;
    // Only the 4-wire programming recorder needs the Default folder, and failing to make it stops
    // the write before the clock is read.
    if (fourWire && recorder == LotRecorder::Programming && !MakePath(ModuleDirectory() + QStringLiteral("/Default"))) {
        prompts.inform(QStringLiteral("Failed to create Default directory"));
        return false;
    }
    // One reading of the clock names the file and stamps the row, so a row
    // written just after midnight lands in the new day's file.
    const LocalTime now = clock.now();
    const QString path = LotRecordPath(recorder, folderName, now);
    if (!MakePath(QFileInfo(path).absolutePath())) {
        prompts.inform(QStringLiteral("Failed to create log directory"));
        return false;
    }
    QFile file(path);
    const bool existed = file.exists();
    // ReadWrite creates a missing file without truncating an existing one, and allows the tail
    // read in AppendUnlessTail. For 4-wire, a file that could not be created is reported with the
    // directory message.
    if (!file.open(QIODevice::ReadWrite)) {
        prompts.inform(fourWire && !existed ? QStringLiteral("Failed to create log directory")
                                            : QStringLiteral("Failed to open log file"));
        return false;
    }
    // Rows get the current date and time appended and are always added; headers get neither and
    // are skipped when already at the end.
    const AppendOutcome outcome =
        isRow ? AppendLine(file, ToGbk(text + FormatDate(now, true))) : AppendUnlessTail(file, ToGbk(text));
    file.close();
    if (outcome == AppendOutcome::WriteFailed) {
        prompts.inform(QStringLiteral("Failed to open log file"));
        return false;
    }
    return true;
}

QString ProductionHeader()
{
    return QStringLiteral(
        "Data,Time,UID,Model,Firmware,Operating Current(mA),0-10V Curve,MaxDimmerThreshold,"
        "MinDimmerThreshold,Minimumoutput,DimtoOff,Driveronthreshold,Driveroffthreshold,"
        "Pass/Fail");
}

QString ProductionFileName(const QString& lotId, const LocalTime& s)
{
    // The file name holds the sanitised ID, then the weekday, month, day, time with underscores
    // between its parts, and year of the start time.
    return SanitizeFileName(lotId) + QLatin1Char('-') + WeekdayAbbreviation(s.dayOfWeek) + QLatin1Char(' ')
           + MonthAbbreviation(s.month)
           + QString::asprintf(" %d %02d_%02d_%02d %d.csv", s.day, s.hour, s.minute, s.second, s.year);
}

QString ProductionRow(const LocalTime& t, const DriverParamBlock& readBlock, const QString& modelName,
                      const DriverParamBlock& written, ProductionResult result)
{
    QString outcome;
    switch (result) {
    case ProductionResult::Pass:
        outcome = QStringLiteral("Pass");
        break;
    case ProductionResult::DuplicateUid:
        outcome = QStringLiteral("Warning, Duplicate UID");
        break;
    case ProductionResult::Error:
        outcome = QStringLiteral("Error");
        break;
    }
    // Unlike the lot programming row, the on/off thresholds are always printed, and voltages have
    // one decimal.
    return WeekdayAbbreviation(t.dayOfWeek) + QLatin1Char(' ') + MonthAbbreviation(t.month)
           + QString::asprintf(" %d %d,%02d:%02d:%02d,", t.day, t.year, t.hour, t.minute, t.second)
           + FormatUid(readBlock.UID) + QLatin1Char(',') + CsvField(modelName) + QLatin1Char(',')
           + FormatVersion(readBlock.FirmwareVersion) + QLatin1Char(',')
           + QString::asprintf("%d,", written.OutputCurrent[0]) + ProfileName(written.CurveSel) + QLatin1Char(',')
           + Volts1(written.MaxDimmerThreshold) + Volts1(written.MinDimmerThreshold)
           + Percent1(MinOutputPercent(written.DimField))
           + (DimToOff(written.DimField) ? QStringLiteral("Yes,") : QStringLiteral("No,"))
           + Volts1(written.DriverOnThreshold) + Volts1(written.DriverOffThreshold) + outcome;
}

bool AppendProductionText(const QString& path, const QString& text, Prompts& prompts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        prompts.inform(QStringLiteral("Failed to open log file: %1").arg(path));
        return false;
    }
    const AppendOutcome outcome = AppendUnlessTail(file, ToGbk(text));
    // The error code is taken while the file is still open, so the message carries the code of the
    // failed write.
    const int cause = static_cast<int>(file.error());
    file.close();
    if (outcome == AppendOutcome::WriteFailed) {
        prompts.inform(QString::asprintf("File operation failed: %s (Error: %d)",
                                         qUtf8Printable(QFileInfo(path).fileName()), cause));
        return false;
    }
    return true;
}

bool ProductionRecorder::start(const QString& folder, const QString& lotId, const QString& description, int quantity)
{
    // The record's name is fixed at the start; every line opens it again, so a
    // record that cannot be written now is written again once the cause is gone.
    m_folder = folder;
    // The clock is read once here, so every later line of the lot goes to this one file.
    m_path = QDir(folder).filePath(ProductionFileName(lotId, m_clock.now()));
    m_lotId = lotId;
    m_description = description;
    m_quantity = quantity;
    std::error_code ec;
    const std::filesystem::path dir(folder.toStdU16String());
    // A folder that cannot be made is reported, but start() goes on; the first append then fails
    // and reports again.
    if (!std::filesystem::is_directory(dir, ec)) {
        ec.clear();
        std::filesystem::create_directories(dir, ec);
        if (ec)
            m_prompts.inform(QString::asprintf("Failed to create log directory: %s (Error: %d)", qUtf8Printable(folder),
                                               ec.value()));
    }
    const QString first = QStringLiteral("Lot configuration(%1) for Lot - %2 of %3 drivers started.")
                              .arg(description, lotId, QString::number(quantity));
    // A start line that cannot be written means a record that cannot be made: one message, no header.
    return append(CsvField(first)) && append(ProductionHeader());
}

bool ProductionRecorder::append(const QString& text)
{
    // Before start() the path is empty, so nothing is written and no prompt is shown.
    if (m_path.isEmpty())
        return false;
    MakePath(m_folder);  // a folder that has gone meanwhile is made again; failing that, the open says so
    return AppendProductionText(m_path, text, m_prompts);
}

bool ProductionRecorder::appendRow(const QString& row) { return append(row); }

QString ProductionRecorder::abort(int programmed)
{
    // The counts read as programmed/quantity, for example "3/10". The line is returned even when
    // it could not be written, so the event log still gets it.
    const QString line = QStringLiteral("Lot configuration(%1) for Lot - %2 of %3/%4 drivers Aborted!!")
                             .arg(m_description, m_lotId, QString::number(programmed), QString::number(m_quantity));
    append(CsvField(line));
    return line;
}

QString ProductionRecorder::complete()
{
    // As in abort(), the line is returned whether or not the append succeeded.
    const QString line = QStringLiteral("Lot configuration(%1) for Lot - %2 of %3 drivers Completed.")
                             .arg(m_description, m_lotId, QString::number(m_quantity));
    append(CsvField(line));
    return line;
}
