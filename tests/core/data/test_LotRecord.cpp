/*
 * Tests the lot record formats and writers: date and file name formatting, the CSV header and row
 * builders, the per-day lot files that AppendLotRecord appends to, and the ProductionRecorder that
 * writes one file per production lot. Rows are first built by the format helpers and then handed
 * to a writer, which adds the line breaks and, for lot rows, the clock's date and time. The
 * fixture fixes the clock at 23:59:58 on 7 March 2025 and collects every prompt in a
 * RecordingPrompts. A test can then check both the bytes on disk and that failures were shown
 * while successes stayed silent.
 */
#include "DataRoot.h"

#include "core/app/Clock.h"
#include "core/data/LotRecord.h"
#include "core/data/TextCodec.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"

#include <QStringList>

namespace {

// Builds a LocalTime from plain calendar fields so each expected string can be traced from the
// numbers given.
LocalTime At(int y, int mo, int d, int h, int mi, int s)
{
    return LocalTime::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// A block as read back from a driver, supplying the identity columns of each row; version 0x0102
// prints as 1.2, high byte then low byte.
DriverParamBlock ReadBlock()
{
    DriverParamBlock b;
    b.UID = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    b.HardwareVersion = 0x0102;
    b.FirmwareVersion = 0x0203;
    return b;
}

// A block as written to a driver. The one flag picks both the curve and the dim-to-off bit, so the
// curve text and the Enable/Disable column follow together. Thresholds are in hundredths of a volt
// (890 prints as 8.90V) and the minimum output in tenths of a percent (25 prints as 2.5%).
DriverParamBlock Written(bool dimToOff)
{
    DriverParamBlock b;
    b.OutputCurrent = {700, 700};
    b.CurveSel = dimToOff ? 0 : 1;
    b.MaxDimmerThreshold = 890;
    b.MinDimmerThreshold = 105;
    b.DimField = WithDimToOff(WithMinOutputPercent(0, 25), dimToOff);
    b.DriverOnThreshold = 70;
    b.DriverOffThreshold = 55;
    return b;
}

class LotRecordTest : public DataRootTest {
protected:
    // Appends the programming header (isRow false); a second header with no row recorded since the
    // last one is not written again.
    bool header(ProgrammerFamily family = ProgrammerFamily::FourWire)
    {
        return AppendLotRecord(family, LotRecorder::Programming, QStringLiteral("ModelX"), LotProgrammingHeader(),
                               false, prompts, clock);
    }
    // Appends a row (isRow true): the writer puts a CRLF before it and the clock's date and time
    // after its trailing comma.
    bool row(const QString& text)
    {
        return AppendLotRecord(ProgrammerFamily::FourWire, LotRecorder::Programming, QStringLiteral("ModelX"), text,
                               true, prompts, clock);
    }
    // Reads one day's programming file; the day is padded to two digits and the month is not, as
    // FormatDate writes them.
    QByteArray day(int d)
    {
        return read(QStringLiteral("ModelX/2025-3-%1 Lot Programming Recoder.csv").arg(d, 2, 10, QLatin1Char('0')));
    }

    RecordingPrompts prompts;
    // At 23:59:58 a 3000 ms advance reaches 00:00:01 on the 8th, so one test sees the writer
    // switch files at midnight.
    FixedClock clock{QDateTime(QDate(2025, 3, 7), QTime(23, 59, 58))};
};

}  // namespace

TEST(LotRecordFormat, DatesAndFileNames)
{
    // Without the time part the date keeps a trailing space; 7 March gives "2025-3-07 " with an
    // unpadded month and a padded day.
    EXPECT_EQ(FormatDate(At(2025, 3, 7, 9, 5, 3), false), QStringLiteral("2025-3-07 "));
    EXPECT_EQ(FormatDate(At(2025, 3, 7, 9, 5, 3), true), QStringLiteral("2025-3-07 09:05:03"));
    EXPECT_EQ(FormatDate(At(2025, 12, 31, 23, 59, 59), true), QStringLiteral("2025-12-31 23:59:59"));

    const struct {
        const char* in;
        const char* out;
    } names[] = {
        {"A/B:7?", "A-B-7"},
        {"  lot 1  ", "lot 1"},
        {"a\\b*c\"d<e>f|g", "a-bxc'dltegtf-g"},
        {"???", ""},
    };
    // Slash, colon, backslash and bar become '-', '*' becomes 'x', '"' becomes an apostrophe, '<'
    // and '>' become "lt" and "gt", '?' is dropped and outer spaces are trimmed, so a name of only
    // '?' ends up empty.
    for (const auto& n : names)
        EXPECT_EQ(SanitizeFileName(QString::fromLatin1(n.in)), QString::fromLatin1(n.out)) << n.in;

    // The lot ID is sanitised first; the time follows as day name, month name, unpadded day, time
    // with '_' in place of ':', then year.
    EXPECT_EQ(ProductionFileName(QStringLiteral("A/B:7?"), At(2025, 3, 7, 9, 5, 3)),
              QStringLiteral("A-B-7-Fri Mar 7 09_05_03 2025.csv"));
    EXPECT_EQ(LotRecordFileName(LotRecorder::Isp), QStringLiteral("Lot ISP Recoder.csv"));
}

TEST(LotRecordFormat, HeadersAndRows)
{
    // 13 commas mean 14 columns, in the programming header as in the production header.
    EXPECT_EQ(LotProgrammingHeader().count(QLatin1Char(',')), 13);
    EXPECT_EQ(LotIspHeader(), QStringLiteral("Number,Model Name,UID,HW Version,Pre FW Version,FW Version,Time"));
    EXPECT_EQ(ProductionHeader().count(QLatin1Char(',')), 13);
    EXPECT_TRUE(ProductionHeader().endsWith(QStringLiteral("Driveroffthreshold,Pass/Fail")));

    // Trace: 890 and 105 give 8.90V and 1.05V, 25 gives 2.5%, 70 and 55 give 0.70V and 0.55V; the
    // trailing comma leaves the last column for the time that AppendLotRecord adds.
    EXPECT_EQ(LotProgrammingRow(3, QStringLiteral("ModelX"), ReadBlock(), Written(true)),
              QStringLiteral("3,ModelX,0123456789ABCDEF,1.2,2.3,700mA,Linear profile/Dim-to-Off(Default),8.90V,"
                             "1.05V,2.5%,Enable,0.70V,0.55V,"));
    // With dim-to-off disabled the on and off threshold columns print "-" instead of volts.
    EXPECT_EQ(LotProgrammingRow(4, QStringLiteral("ModelX"), ReadBlock(), Written(false)),
              QStringLiteral("4,ModelX,0123456789ABCDEF,1.2,2.3,700mA,Linear profile/Dim-to-min without off,8.90V,"
                             "1.05V,2.5%,Disable,-,-,"));
    // The two version arguments are the firmware before and after ISP: 0x0203 prints as 2.3 and
    // 0x0300 as 3.0.
    EXPECT_EQ(LotIspRow(1, QStringLiteral("M"), ReadBlock(), 0x0203, 0x0300),
              QStringLiteral("1,M,0123456789ABCDEF,1.2,2.3,3.0,"));
    // Event lines carry their own CRLF and write the UID with a 0x prefix, unlike the CSV rows.
    EXPECT_EQ(LotEventLine3w(LotRecorder::Programming, QStringLiteral("M"), ReadBlock().UID, false),
              QStringLiteral("M(UID:0x0123456789ABCDEF) Program Failure!\r\n"));
    EXPECT_EQ(LotEventLine3w(LotRecorder::Isp, QStringLiteral("M"), ReadBlock().UID, true),
              QStringLiteral("M(UID:0x0123456789ABCDEF) ISP Success!\r\n"));

    // A curve selector of 7 matches none of the named curves and prints as "-".
    DriverParamBlock w = Written(false);
    w.CurveSel = 7;
    // Production rows round to one decimal (1.05V becomes 1.1V, 0.55V becomes 0.6V), print the
    // current without a unit and split date and time into two columns; with dim-to-off off the
    // column reads No and the thresholds are still printed.
    EXPECT_EQ(ProductionRow(At(2025, 3, 7, 9, 5, 3), ReadBlock(), QStringLiteral("ModelX"), w,
                            ProductionResult::DuplicateUid),
              QStringLiteral("Fri Mar 7 2025,09:05:03,0123456789ABCDEF,ModelX,2.3,700,-,8.9V,1.1V,2.5%,No,0.7V,0.6V,"
                             "Warning, Duplicate UID"));
    EXPECT_TRUE(
        ProductionRow(At(2025, 3, 7, 9, 5, 3), ReadBlock(), QStringLiteral("M"), Written(true), ProductionResult::Pass)
            .endsWith(QStringLiteral(",Yes,0.7V,0.6V,Pass")));
}

TEST_F(LotRecordTest, HeaderRowHeaderAndMidnight)
{
    const QByteArray h = LotProgrammingHeader().toLatin1();
    ASSERT_TRUE(header());
    ASSERT_TRUE(header());  // started again with nothing recorded: still one header
    EXPECT_EQ(day(7), h);
    // The 4-wire family also makes a Default folder; FailuresAreShown shows that a file under that
    // name stops the write.
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Default"))).isDir());

    ASSERT_TRUE(row(QStringLiteral("1,ModelX,")));
    ASSERT_TRUE(header());
    // The row gets a CRLF before it and its time after it, the later header gets a CRLF before it,
    // and the file does not end with a line break.
    EXPECT_EQ(day(7), h + "\r\n1,ModelX,2025-3-07 23:59:58\r\n" + h);

    // Rows after midnight go to the next day's file, which starts without a header.
    clock.advanceMs(3000);
    ASSERT_TRUE(row(QStringLiteral("2,ModelX,")));
    // The new day's file starts with the CRLF every row carries, since no header was written to
    // it.
    EXPECT_EQ(day(8), QByteArray("\r\n2,ModelX,2025-3-08 00:00:01"));
    // A header after such a row starts on a line of its own.
    ASSERT_TRUE(header());
    EXPECT_EQ(day(8), "\r\n2,ModelX,2025-3-08 00:00:01\r\n" + h);
    // Every write succeeded, so no prompt was raised.
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(LotRecordTest, FailuresAreShown)
{
    // A plain file named Default makes creating that folder fail, and the write stops with one
    // message.
    write(QStringLiteral("Default"), "a file where the folder should be");
    EXPECT_FALSE(header());
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Failed to create Default directory")});

    // The 3-wire recorders need no Default folder; a file in place of the model folder fails.
    prompts.clear();
    write(QStringLiteral("ModelX"), "x");
    EXPECT_FALSE(header(ProgrammerFamily::ThreeWire));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Failed to create log directory")});

    // A folder in place of the day's file cannot be opened.
    prompts.clear();
    QFile::remove(path(QStringLiteral("ModelX")));
    // A folder with the day file's exact name lets both folders exist but makes opening the file
    // fail.
    QDir().mkpath(path(QStringLiteral("ModelX/2025-3-07 Lot ISP Recoder.csv")));
    EXPECT_FALSE(AppendLotRecord(ProgrammerFamily::ThreeWire, LotRecorder::Isp, QStringLiteral("ModelX"),
                                 LotIspHeader(), false, prompts, clock));
    EXPECT_EQ(prompts.messages(), QStringList{QStringLiteral("Failed to open log file")});
}

TEST_F(LotRecordTest, ModelFoldersStayInsideTheDataRoot)
{
    // ".." as a model name becomes the folder "_" and "../escape" becomes "..-escape", so both
    // files land one level below the data root.
    ASSERT_TRUE(AppendLotRecord(ProgrammerFamily::ThreeWire, LotRecorder::Isp, QStringLiteral(".."), LotIspHeader(),
                                false, prompts, clock));
    ASSERT_TRUE(AppendLotRecord(ProgrammerFamily::ThreeWire, LotRecorder::Isp, QStringLiteral("../escape"),
                                LotIspHeader(), false, prompts, clock));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("_/2025-3-07 Lot ISP Recoder.csv"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("..-escape/2025-3-07 Lot ISP Recoder.csv"))));
}

TEST_F(LotRecordTest, ChineseModelNameIsWrittenInGbk)
{
    const QString name = QStringLiteral("驱动器-100W");
    const QString text = LotIspRow(1, name, ReadBlock(), 0x0100, 0x0101);
    ASSERT_TRUE(AppendLotRecord(ProgrammerFamily::ThreeWire, LotRecorder::Isp, name, text, true, prompts, clock));
    const QByteArray bytes = read(name + QStringLiteral("/2025-3-07 Lot ISP Recoder.csv"));
    // The whole line, text and time, is converted to GBK; only the leading CRLF is plain bytes.
    EXPECT_EQ(bytes, QByteArray("\r\n") + ToGbk(text + QStringLiteral("2025-3-07 23:59:58")));
    // Decoding as GBK and skipping the two CRLF bytes gives the row's number and model name back
    // unchanged.
    EXPECT_EQ(FromGbk(bytes).mid(2, name.size() + 2), QStringLiteral("1,") + name);
}

TEST_F(LotRecordTest, ProductionRecorder)
{
    const QString folder = path(QStringLiteral("logs/production"));
    ProductionRecorder recorder(prompts, clock);
    // start takes the folder, lot ID, description and driver count; the file name comes from the
    // sanitised lot ID and the clock's time.
    ASSERT_TRUE(recorder.start(folder, QStringLiteral("A/B:7?"), QStringLiteral("Warehouse A"), 2));
    EXPECT_EQ(QFileInfo(recorder.filePath()).fileName(), QStringLiteral("A-B-7-Fri Mar 7 23_59_58 2025.csv"));

    const QString r1 =
        ProductionRow(clock.now(), ReadBlock(), QStringLiteral("ModelX"), Written(true), ProductionResult::Pass);
    ASSERT_TRUE(recorder.appendRow(r1));
    ASSERT_TRUE(recorder.appendRow(r1));  // the same line twice in a row is written once
    // abort writes and returns its line, showing the count given (1) over the lot's total (2).
    EXPECT_EQ(recorder.abort(1),
              QStringLiteral("Lot configuration(Warehouse A) for Lot - A/B:7? of 1/2 drivers Aborted!!"));
    EXPECT_EQ(recorder.complete(),
              QStringLiteral("Lot configuration(Warehouse A) for Lot - A/B:7? of 2 drivers Completed."));

    QFile f(recorder.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file holds the start line, the header, one copy of the row, then the abort and complete
    // lines, joined by CRLF with no final line break.
    EXPECT_EQ(QString::fromLatin1(f.readAll()),
              QStringLiteral("Lot configuration(Warehouse A) for Lot - A/B:7? of 2 drivers started.\r\n")
                  + ProductionHeader() + QStringLiteral("\r\n") + r1
                  + QStringLiteral("\r\nLot configuration(Warehouse A) for Lot - A/B:7? of 1/2 drivers Aborted!!"
                                   "\r\nLot configuration(Warehouse A) for Lot - A/B:7? of 2 drivers Completed."));
    EXPECT_TRUE(prompts.messages().isEmpty());

    // Percent signs in the texts stay as typed.
    ProductionRecorder other(prompts, clock);
    clock.advanceMs(1000);
    // Lot ID and description go into the line as text, so "%1" and "%2" are not taken as argument
    // placeholders.
    ASSERT_TRUE(other.start(folder, QStringLiteral("L%1"), QStringLiteral("50%2"), 3));
    EXPECT_EQ(other.complete(), QStringLiteral("Lot configuration(50%2) for Lot - L%1 of 3 drivers Completed."));

    // A file where the folder should be: the folder message, then the lost start line (the header
    // is not tried); once the file is out of the way the record is written from the next line on.
    write(QStringLiteral("blocked"), "x");
    ProductionRecorder failing(prompts, clock);
    // The first message names the folder and the system error; the second names the file whose
    // start line was lost.
    EXPECT_FALSE(failing.start(path(QStringLiteral("blocked/sub")), QStringLiteral("L"), QStringLiteral("D"), 1));
    const QString lost = QStringLiteral("Failed to open log file: ") + failing.filePath();
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages()[0].startsWith(QStringLiteral("Failed to create log directory: ")
                                                 + path(QStringLiteral("blocked/sub")) + QStringLiteral(" (Error: ")));
    EXPECT_EQ(prompts.messages()[1], lost);
    // Each failed append adds one more message, here the third.
    EXPECT_FALSE(failing.appendRow(r1));
    EXPECT_EQ(prompts.messages().size(), 3);
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("blocked"))));
    // With the blocking file gone the next append succeeds, and the file starts with this row: the
    // lost start line and header are not written afterwards.
    EXPECT_TRUE(failing.appendRow(r1));
    EXPECT_EQ(failing.complete(), QStringLiteral("Lot configuration(D) for Lot - L of 1 drivers Completed."));
    QFile recovered(failing.filePath());
    ASSERT_TRUE(recovered.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(recovered.readAll()),
              r1 + QStringLiteral("\r\nLot configuration(D) for Lot - L of 1 drivers Completed."));
    // The successful complete adds no message.
    EXPECT_EQ(prompts.messages().size(), 3);

    prompts.clear();
    QDir().mkpath(path(QStringLiteral("dir.csv")));
    // AppendProductionText cannot open a folder as a file and reports it with the path.
    EXPECT_FALSE(AppendProductionText(path(QStringLiteral("dir.csv")), QStringLiteral("x"), prompts));
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Failed to open log file: ") + path(QStringLiteral("dir.csv")));
}

// Text from users and data files (lot IDs, descriptions, model names) can neither shift the
// columns, split a row nor run as a spreadsheet formula; every ordinary value keeps its bytes.
TEST(LotRecordFormat, TextFieldsAreQuotedOrDefused)
{
    const struct {
        const char* value;
        const char* field;
    } cases[] = {
        {"KV-040W-4W", "KV-040W-4W"},  // ordinary values are left as they are
        {"驱动器 100W (A)", "驱动器 100W (A)"},
        {"", ""},
        {"-12.5", "-12.5"},  // a plain number is not a formula
        {"+3", "+3"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+SUM(1)", "'+SUM(1)"},
        {"-cmd", "'-cmd"},
        {"@cmd", "'@cmd"},
        {"-", "'-"},
        {"LOT1,+SUM(1)-@cmd", "\"LOT1,+SUM(1)-@cmd\""},
        {"=1+1,x", "\"'=1+1,x\""},
    };
    // A field holding a comma, a double quote, CR or LF is wrapped in double quotes with its inner
    // quotes doubled. A field starting with =, +, - or @ gets a leading apostrophe unless it reads
    // as a plain number, so "-12.5" stays while "-" alone does not. Both rules can apply at once,
    // the apostrophe inside the quotes, as with "=1+1,x".
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(QString::fromUtf8(c.value)), QString::fromUtf8(c.field)) << c.value;

    // In the rows: the model name is one field, whatever it holds.
    const QString row = LotProgrammingRow(1, QStringLiteral("=cmd|' /C calc'!A0,x"), ReadBlock(), Written(true));
    // The name holds a comma and starts with '=', so it is apostrophed and quoted, and the UID
    // still sits in the third column.
    EXPECT_TRUE(row.startsWith(QStringLiteral("1,\"'=cmd|' /C calc'!A0,x\",0123456789ABCDEF,"))) << row.toStdString();
    EXPECT_EQ(LotIspRow(2, QStringLiteral("@M"), ReadBlock(), 0x0203, 0x0300),
              QStringLiteral("2,'@M,0123456789ABCDEF,1.2,2.3,3.0,"));
    // A CRLF inside the model name is kept inside one quoted field, so the production row stays
    // one record.
    EXPECT_TRUE(ProductionRow(At(2025, 3, 7, 9, 5, 3), ReadBlock(), QStringLiteral("M\r\nX"), Written(true),
                              ProductionResult::Pass)
                    .contains(QStringLiteral(",0123456789ABCDEF,\"M\r\nX\",2.3,")));
}

TEST_F(LotRecordTest, ProductionLinesWithSeparatorsStayOneField)
{
    ProductionRecorder recorder(prompts, clock);
    ASSERT_TRUE(recorder.start(path(QStringLiteral("logs")), QStringLiteral("LOT1,+SUM(1)-@cmd"),
                               QStringLiteral("say \"A\""), 2));
    // The event log gets the line as it reads; the file gets it as one quoted field.
    EXPECT_EQ(recorder.complete(),
              QStringLiteral("Lot configuration(say \"A\") for Lot - LOT1,+SUM(1)-@cmd of 2 drivers Completed."));
    QFile f(recorder.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // In the file the start and end lines are each one quoted field with the description's quotes
    // doubled; the header between them is written as it is.
    EXPECT_EQ(
        QString::fromLatin1(f.readAll()),
        QStringLiteral("\"Lot configuration(say \"\"A\"\") for Lot - LOT1,+SUM(1)-@cmd of 2 drivers started.\"\r\n")
            + ProductionHeader()
            + QStringLiteral("\r\n\"Lot configuration(say \"\"A\"\") for Lot - LOT1,+SUM(1)-@cmd of 2 drivers "
                             "Completed.\""));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

// A lot ID of the longest length the production page takes, in three-byte characters that grow
// when sanitised, still names a file the system can create.
TEST_F(LotRecordTest, LongestLotIdStillNamesAFile)
{
    const QString lotId(kMaxLotIdLength, QChar(0x9A71));  // 驱, three bytes in UTF-8
    ProductionRecorder recorder(prompts, clock);
    // The longest lot ID the page takes starts the lot with no prompt.
    EXPECT_TRUE(recorder.start(path(QStringLiteral("logs")), lotId, QStringLiteral("D"), 1));
    EXPECT_TRUE(prompts.messages().isEmpty());
    ProductionRecorder tooLong(prompts, clock);
    // A 260-character ID gives a file name that cannot be created; start returns false and reports
    // the open failure with the path.
    EXPECT_FALSE(tooLong.start(path(QStringLiteral("logs")), QString(260, QLatin1Char('L')), QStringLiteral("D"), 1));
    EXPECT_EQ(prompts.lastMessage(), QStringLiteral("Failed to open log file: ") + tooLong.filePath());
}
