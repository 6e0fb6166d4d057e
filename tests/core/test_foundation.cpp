/*
 * Tests for small building blocks the rest of the program relies on. They check the exact bytes of
 * a new project file and the error for an unwritable target, and how event-log time prefixes and
 * communication-log lines are formatted. Other tests cover the application settings kept in an INI
 * file in a temporary folder: their defaults, their round trip and how they reject wrongly typed
 * values, and how the recent-files list is ordered. A final check covers the GBK text conversion
 * round trip.
 */
#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/app/EventLog.h"
#include "core/app/ProjectFile.h"
#include "core/data/TextCodec.h"
#include "core/link/ComLogFormat.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ProjectFile, BytesAreCompactJsonWithOneLineFeed)
{
    // Compact JSON with no spaces, its keys in exactly this order, and a single trailing line
    // feed.
    EXPECT_EQ(ProjectFileBytes().toStdString(),
              "{\"Project\":\"Lumidesk\",\"SubFolder\":[{\"DALIGW_Number\":0},{\"DALIPannel_Number\":0},"
              "{\"DALISensor_Number\":0}]}\n");
}

TEST(ProjectFile, UnwritableTargetFailsWithMessage)
{
    QString error;
    // The parent folder does not exist, so the write fails and must fill error with a message.
    EXPECT_FALSE(WriteProjectFile(QStringLiteral("/nonexistent-folder/Project.json"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(EventLog, TimePrefixPadsEveryField)
{
    LocalTime t;
    t.hour = 7;
    t.minute = 5;
    t.second = 9;
    t.milliseconds = 3;
    // Each field is zero-padded to two digits. Milliseconds are padded to at least two, so 3 gives
    // "03" and 123 stays "123".
    EXPECT_EQ(EventTimePrefix(t).toStdString(), "07:05:09:03 ");
    t.milliseconds = 123;
    EXPECT_EQ(EventTimePrefix(t).toStdString(), "07:05:09:123 ");
}

namespace {
// Builds a log record with a fixed time of 10:04:05.123 and the given leading data bytes. The
// remaining data bytes keep ReportRecord's defaults, which the expected lines show as 00.
ReportRecord makeRecord(uint8_t direction, uint32_t length, std::initializer_list<uint8_t> bytes)
{
    ReportRecord r;
    r.direction = direction;
    r.length = length;
    int i = 0;
    for (uint8_t b : bytes)
        r.data[static_cast<size_t>(i++)] = b;
    r.time.hour = 10;
    r.time.minute = 4;
    r.time.second = 5;
    r.time.milliseconds = 123;
    return r;
}

// Returns "00 " repeated n times, the padding the expected lines end with.
std::string zeros(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "00 ";
    return s;
}
}  // namespace

TEST(ComLogFormat, LinesByDirection)
{
    struct Case {
        uint8_t direction;
        uint32_t length;
        std::string head;
    } cases[] = {
        {0, 65, "10:04:05::123 <-Tx(65Byte)"},
        {1, 65, "10:04:05::123 ->Rx(65Byte)"},
        {1, 12, "10:04:05::123 ->Rx(12Byte)"},  // a short report still shows 64 bytes
        {7, 65, "10:04:05::123 Unknow(65Byte)"},
    };
    for (const Case& c : cases) {
        const ReportRecord r = makeRecord(c.direction, c.length, {0x00, 0xFB, 0xFF, 0x00, 0x07, 0x38, 0xF2, 0x22});
        // Data byte 0 is not printed. Bytes 1 to 7 (FB to 22) plus 57 zero bytes make 64 shown
        // bytes whatever the length, each followed by a space, and the line ends in CR LF.
        EXPECT_EQ(FormatComLogLine(r).toStdString(), c.head + "FB FF 00 07 38 F2 22 " + zeros(57) + "\r\n");
    }
}

TEST(ComLogFormat, MillisecondsAreNotPadded)
{
    ReportRecord r = makeRecord(0, 65, {});
    r.time.milliseconds = 7;
    // Unlike the event-log prefix, milliseconds 7 print as "7". The 25th character, "0", is the
    // first digit of data byte 1.
    EXPECT_EQ(FormatComLogLine(r).left(25).toStdString(), "10:04:05::7 <-Tx(65Byte)0");
}

// Each test gets its own INI file. writeRaw writes straight into the Workspace group through
// QSettings, so tests can plant values AppSettings itself would never store.
class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("settings.ini")); }
    void writeRaw(const QString& key, const QVariant& value)
    {
        QSettings s(path(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Workspace/") + key, value);
    }
};

TEST_F(SettingsTest, DefaultsWhenEmpty)
{
    AppSettings s(path());
    // Defaults for an empty file: look 210, 4-wire work mode 0, and empty text settings.
    EXPECT_EQ(s.applicationLook(), 210);
    EXPECT_EQ(s.workMode4w(), 0);
    EXPECT_TRUE(s.csvLogFolder4pm().isEmpty());
    EXPECT_TRUE(s.catalogueServer().isEmpty());
    EXPECT_TRUE(s.lotHistory().isEmpty());
}

TEST_F(SettingsTest, StoredValuesRoundTrip)
{
    {
        // The first instance is destroyed at the end of this scope, so the second one can only see
        // what the first left in the file.
        AppSettings s(path());
        s.setApplicationLook(216);
        s.setWorkMode4w(1);
        s.setCsvLogFolder4pm(QStringLiteral("/data/csv 日志"));
        s.setCatalogueServer(QStringLiteral("https://downloads.example.com:8443/korvani"));
        s.setLotHistory(QStringLiteral("postgresql://line@db.example/lots"));
    }
    AppSettings s(path());
    EXPECT_EQ(s.lotHistory(), QStringLiteral("postgresql://line@db.example/lots"));
    EXPECT_EQ(s.catalogueServer(), QStringLiteral("https://downloads.example.com:8443/korvani"));
    EXPECT_EQ(s.applicationLook(), 216);
    EXPECT_EQ(s.workMode4w(), 1);
    // A non-Latin folder name must survive the INI round trip unchanged.
    EXPECT_EQ(s.csvLogFolder4pm(), QStringLiteral("/data/csv 日志"));
}

TEST_F(SettingsTest, WrongTypeOrOutOfRangeFallsBackToDefault)
{
    struct Case {
        const char* key;
        QVariant value;
    } cases[] = {
        {"ApplicationLook", QStringLiteral("blue")},
        {"ApplicationLook", QStringList{"a", "b"}},
        {"KvProg4w_WorkMode", 2},
        {"KvProg4w_WorkMode", -1},
        {"KvProg4w_WorkMode", QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        // The file is removed before each case, so every case starts with exactly one planted key.
        // Both getters are checked each time, so a bad value under one key must not disturb the
        // other.
        QFile::remove(path());
        writeRaw(QString::fromLatin1(c.key), c.value);
        AppSettings s(path());
        EXPECT_EQ(s.applicationLook(), 210) << c.key;
        EXPECT_EQ(s.workMode4w(), 0) << c.key;
    }
}

TEST_F(SettingsTest, UnknownLookIdIsReadAsStored)
{
    // A look this version does not know is shown as Office 2007 by the frame
    // and kept as it was stored.
    for (const QVariant& v : {QVariant(211), QVariant(204), QVariant(QStringLiteral(" 4000"))}) {
        QFile::remove(path());
        writeRaw(QStringLiteral("ApplicationLook"), v);
        AppSettings s(path());
        // The expected value is the stored one as an integer: 211 and 204 stay as they are, and
        // the string " 4000" is read as 4000 after trimming.
        EXPECT_EQ(s.applicationLook(), v.toString().trimmed().toInt());
    }
}

TEST_F(SettingsTest, RecentFilesKeepFourNewestFirst)
{
    AppSettings s(path());
    for (const char* f : {"a.json", "b.json", "c.json", "d.json", "e.json", "c.json"})
        s.addRecentFile(QString::fromLatin1(f));
    // After a to e, the four newest are e, d, c, b and a is dropped. Adding c again moves it to
    // the front rather than adding a duplicate, which gives c, e, d, b.
    EXPECT_EQ(s.recentFiles(), (QStringList{"c.json", "e.json", "d.json", "b.json"}));
}

TEST(TextCodec, GbkRoundTrip)
{
    const QString text = QStringLiteral("地址%1不存在设备 KvProg");
    const QByteArray gbk = ToGbk(text);
    EXPECT_EQ(gbk.left(4), QByteArray("\xb5\xd8\xd6\xb7"));  // 地址
    // Converting to GBK and back must give the original text.
    EXPECT_EQ(FromGbk(gbk), text);
}
