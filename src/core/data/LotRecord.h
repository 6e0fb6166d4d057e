#pragma once

#include "core/app/LocalTime.h"
#include "core/data/DriverParamBlock.h"
#include "core/data/ModuleDirectory.h"  // SanitizeFileName

#include <QString>

class Clock;
class Prompts;

// Lot records: comma-separated text files in code page 936, lines separated by
// CR LF, no line break after the last line. Fields are written as they are,
// except text that would break the row or run as a formula (CsvField).

// Without time: "%d-%d-%02d " (note the trailing blank); with time:
// "%d-%d-%02d %02d:%02d:%02d".
QString FormatDate(const LocalTime& t, bool withTime);

// "Sun".."Sat" (0 = Sunday) and "Jan".."Dec" (1 = January).
QString WeekdayAbbreviation(int dayOfWeek);
QString MonthAbbreviation(int month);

// One text field of a record. An ordinary value keeps its bytes. A value that
// begins with '=', '+', '-' or '@' and is not a plain number gets a leading
// apostrophe, so that a spreadsheet shows it as text instead of running it; a
// value holding a comma, a double quote, CR or LF is then quoted as RFC 4180
// says (quotes doubled), so it stays one field of one row.
QString CsvField(const QString& value);

// The longest lot ID the production page takes: its record's file name (the
// sanitised ID, which may grow, plus the time) must stay within a file name's
// 255 bytes, at three bytes a character.
constexpr int kMaxLotIdLength = 64;

enum class LotRecorder { Programming, Isp };

// "Lot Programming Recoder.csv" / "Lot ISP Recoder.csv"
QString LotRecordFileName(LotRecorder recorder);
QString LotProgrammingHeader();
QString LotIspHeader();

// A lot-programming row without its time (AppendLotRecord adds it): number,
// model name, UID/hardware/firmware of the block read from the driver, and the
// settings of the block written.
QString LotProgrammingRow(int number, const QString& modelName, const DriverParamBlock& readBlock,
                          const DriverParamBlock& written);
// A firmware-update row without its time.
QString LotIspRow(int number, const QString& modelName, const DriverParamBlock& readBlock, uint16_t previousFirmware,
                  uint16_t newFirmware);

// The event-log line of the 3-wire recorders: "<model>(UID:0x<uid>) Program Success!\r\n" etc.
QString LotEventLine3w(LotRecorder recorder, const QString& modelName, const std::array<uint8_t, 8>& uid, bool success);

// Appends a header or a row to <data root>/<folder>/<date> <recorder file>.
// A row is written as "\r\n" + text + the date and time. A header is written
// unless the file already ends with it (so a run started again with nothing
// recorded in between adds no second header). Failures are shown and the
// line is lost; false then.
bool AppendLotRecord(ProgrammerFamily family, LotRecorder recorder, const QString& folderName, const QString& text,
                     bool isRow, Prompts& prompts, const Clock& clock);

// The file AppendLotRecord writes to at time t.
QString LotRecordPath(LotRecorder recorder, const QString& folderName, const LocalTime& t);

// Production lot records (production page).
enum class ProductionResult { Pass, DuplicateUid, Error };

QString ProductionHeader();
// "%s-%s %s %d %02d_%02d_%02d %d.csv" of the sanitised lot ID and the start time.
QString ProductionFileName(const QString& lotId, const LocalTime& start);
// One row: date and time of t, UID and firmware of the driver, the model name
// and the settings written, and the outcome.
QString ProductionRow(const LocalTime& t, const DriverParamBlock& readBlock, const QString& modelName,
                      const DriverParamBlock& written, ProductionResult result);

// Appends text to a production record unless the file already ends with it;
// "\r\n" goes before it unless the file is empty.
bool AppendProductionText(const QString& path, const QString& text, Prompts& prompts);

// The recorder of one production lot: start() names a new file in the chosen
// folder (made when missing) and writes the start line and the header; rows
// follow; abort() and complete() write the closing line and return it for the
// event log. Every line opens the file again: a line that cannot be written is
// reported ("Failed to open log file: %s" or the file-operation message) and
// lost, and the next line is tried again. start() is false when a line of it was lost
// (after a lost start line the header is not tried): the page then refuses the lot.
class ProductionRecorder {
public:
    ProductionRecorder(Prompts& prompts, const Clock& clock) : m_prompts(prompts), m_clock(clock) {}

    bool start(const QString& folder, const QString& lotId, const QString& description, int quantity);
    bool appendRow(const QString& row);
    QString abort(int programmed);
    QString complete();

    QString filePath() const { return m_path; }
    bool isStarted() const { return !m_path.isEmpty(); }

private:
    bool append(const QString& text);

    Prompts& m_prompts;
    const Clock& m_clock;
    QString m_folder;
    QString m_path;
    QString m_lotId;
    QString m_description;
    int m_quantity = 0;
};
