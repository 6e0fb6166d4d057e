// Reading saved communication logs back: what the "Com" tab writes is read as
// it was, and anything else is refused with its line, never a crash.

#include "core/link/ComLogFormat.h"
#include "core/replay/ComLogReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every data byte after byte 0 is derived from seed, so records with different seeds differ
// throughout. The length is set on its own and does not cut the data.
ReportRecord Record(uint8_t direction, uint32_t length, uint8_t seed, int hour, int minute, int second, int ms)
{
    ReportRecord r;
    r.direction = direction;
    r.length = length;
    for (size_t i = 1; i < r.data.size(); ++i)
        r.data[i] = static_cast<uint8_t>(seed + i * 7);
    r.time.hour = static_cast<uint16_t>(hour);
    r.time.minute = static_cast<uint16_t>(minute);
    r.time.second = static_cast<uint16_t>(second);
    r.time.milliseconds = static_cast<uint16_t>(ms);
    return r;
}

// The line is exactly what FormatComLogLine writes, line end included, so the reader is tested on
// the writer's own output.
QByteArray Line(const ReportRecord& r) { return FormatComLogLine(r).toLatin1(); }

// A valid line with one part replaced.
QByteArray Mangled(const QByteArray& from, const QByteArray& to)
{
    // The base is a sent 65-byte report at 10:04:05.123, so the parts the cases replace are sure
    // to be in it.
    QByteArray line = Line(Record(ReportRecord::kSent, 65, 1, 10, 4, 5, 123));
    line.replace(from, to);
    return line;
}

}  // namespace

TEST(ComLogReader, ReadsWhatTheComTabSaves)
{
    const ReportRecord tx = Record(ReportRecord::kSent, 65, 3, 23, 59, 59, 990);
    const ReportRecord shortRx = Record(ReportRecord::kReceived, 33, 9, 0, 0, 0, 5);  // after midnight
    const ReportRecord unknown = Record(7, 65, 1, 0, 0, 1, 0);
    QByteArray text = Line(tx) + "\r\n# a note added by hand\r\n" + Line(shortRx) + Line(unknown);
    // Edited by hand: lower-case hex and the trailing blank taken away.
    text += Line(tx).toLower().replace("<-tx(65byte)", "<-Tx(65Byte)").trimmed() + "\n";

    const ComLogReadResult result = ParseComLog(text);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // Blank and "#" lines give no entry, but they still count toward the line numbers that entries
    // and errors carry.
    ASSERT_EQ(result.entries.size(), 4u);
    EXPECT_EQ(result.entries[0].line, 1);
    EXPECT_EQ(result.entries[1].line, 4);
    EXPECT_EQ(result.entries[0].record.direction, ReportRecord::kSent);
    EXPECT_EQ(result.entries[0].record.data, tx.data);
    EXPECT_EQ(result.entries[1].record.direction, ReportRecord::kReceived);
    EXPECT_EQ(result.entries[1].record.length, 33u);
    EXPECT_EQ(result.entries[1].record.data, shortRx.data);  // all 64 bytes, as logged
    // The record written with direction 7 is still read as an entry and comes back with direction
    // 2.
    EXPECT_EQ(result.entries[2].record.direction, 2);
    EXPECT_EQ(result.entries[3].record.data, tx.data);
    // Across midnight the running time goes on: 15 ms after the first line.
    EXPECT_EQ(result.entries[1].timeMs - result.entries[0].timeMs, 15);
    // Time never runs backwards.
    EXPECT_GE(result.entries[3].timeMs, result.entries[2].timeMs);
}

TEST(ComLogReader, RefusesMalformedLinesNamingThem)
{
    const QByteArray good = Line(Record(ReportRecord::kReceived, 65, 2, 10, 4, 5, 124));
    struct Case {
        const char* what;
        QByteArray line;
        const char* error;  // part of the message
    };
    const QByteArray full = Line(Record(ReportRecord::kSent, 65, 1, 10, 4, 5, 123));
    const Case cases[] = {
        {"cut line", full.left(119) + "\r\n", "cut short: 31 of 64 bytes"},
        {"cut inside a byte", full.left(120) + "\r\n", "bad hex"},
        {"one byte too many", full.trimmed() + " 00 \r\n", "more than 64 bytes"},
        {"bad hex", Mangled("<-Tx(65Byte)", "<-Tx(65Byte)G1 ").left(full.size() - 2) + "\r\n",
         "bad hex \"G1\" as byte 1"},
        {"three digits", Mangled("<-Tx(65Byte)", "<-Tx(65Byte)ABC "), "bad hex"},
        {"byte count too large", Mangled("(65Byte)", "(70Byte)"), "a report of 70 bytes"},
        {"byte count 0", Mangled("(65Byte)", "(0Byte)"), "a report of 0 bytes"},
        {"huge byte count", Mangled("(65Byte)", "(99999999999Byte)"), "not a communication log line"},
        {"no time", Mangled("10:04:05::123 ", ""), "not a communication log line"},
        {"hour 25", Mangled("10:04:05", "25:04:05"), "25:04:05 is not a time of day"},
        {"no direction", Mangled("<-Tx", "<>Tx"), "not a communication log line"},
        {"event log line", "10:04:05:123 KvProg-4Wire(Design Mode) Connect!\r\n", "not a communication log line"},
        {"binary", QByteArray("\x01\xFF\x00zz", 5) + "\n", "not a communication log line"},
        {"too long", QByteArray(2000, 'A') + "\n", "longer than 1024 characters"},
    };
    for (const Case& c : cases) {
        const ComLogReadResult result = ParseComLog(QByteArray(good + good + c.line + good));
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.errorLine, 3) << c.what;
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("line 3: ")))
            << c.what << ": " << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QLatin1String(c.error))) << c.what << ": " << result.error.toStdString();
        EXPECT_TRUE(result.entries.empty()) << c.what;
    }
}

TEST(ComLogReader, RefusesMoreReportsThanItHolds)
{
    const QByteArray line = Line(Record(ReportRecord::kSent, 65, 1, 10, 4, 5, 123));
    // The second argument caps the number of reports, so the fourth line is the one refused.
    const ComLogReadResult result = ParseComLog(QByteArray(line + line + line + line), 3);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorLine, 4);
    EXPECT_TRUE(result.error.contains(QLatin1String("more than 3 reports")));
}

TEST(ComLogReader, FilesTooLargeMissingOrWithoutLineEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // A 2 GB file (sparse: nothing is written) is refused before it is read.
    const QString huge = dir.filePath(QStringLiteral("huge.txt"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(2) * 1024 * 1024 * 1024));
    }
    // The size is checked before anything is read, and the message gives it in bytes.
    ComLogReadResult result = ReadComLogFile(huge);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QLatin1String("2147483648 bytes"))) << result.error.toStdString();

    result = ReadComLogFile(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.error.contains(QLatin1String("no such file")));

    // One endless line: refused at line 2 without reading it whole.
    const QString endless = dir.filePath(QStringLiteral("endless.txt"));
    {
        QFile f(endless);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Line(Record(ReportRecord::kSent, 65, 1, 10, 4, 5, 123)));
        f.write(QByteArray(1 << 20, '0'));
    }
    result = ReadComLogFile(endless);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.errorLine, 2);
    EXPECT_TRUE(result.error.contains(QLatin1String("longer than")));

    // The file read line by line gives what the text gives.
    const QString good = dir.filePath(QStringLiteral("good.txt"));
    const QByteArray text = Line(Record(ReportRecord::kSent, 65, 1, 10, 4, 5, 123))
                            + Line(Record(ReportRecord::kReceived, 65, 2, 10, 4, 5, 125));
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    result = ReadComLogFile(good);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(result.entries.size(), 2u);
    // The times 123 and 125 ms differ by 2, the same as when the text is parsed directly.
    EXPECT_EQ(result.entries[1].timeMs - result.entries[0].timeMs, 2);
}
