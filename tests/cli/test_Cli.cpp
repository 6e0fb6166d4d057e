#include "cli/Cli.h"
#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/history/LotHistory.h"
#include "support/RecordingPrompts.h"
#include "support/SimLinkFixture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

const char kConfig4w[] = R"({
	"CurveSel" : 0,
	"DimtoOFF" : 1,
	"DriverOffThreshold_x10mV" : 70,
	"DriverOnThreshold_x10mV" : 80,
	"MaxDimmerThreshold_x10mV" : 870,
	"MinDimmerThreshold_x10mV" : 120,
	"MinOutputPercent" : 10,
	"ModelName" : "KV-040W-4W",
	"OutputCurrent_x1mA[0]" : 500,
	"OutputCurrent_x1mA[1]" : 500,
	"PowerID" : 1
}
)";

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file below a folder, relative to it.
QStringList FilesBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The lines of a record file without the time each row ends with (lot programming and ISP records).
QStringList WithoutTimes(const QByteArray& bytes)
{
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    for (QString& line : lines) {
        if (!line.isEmpty() && line.at(0).isDigit())
            line = line.left(line.lastIndexOf(QLatin1Char(',')) + 1);
    }
    return lines;
}

// velantis-cli run in this process on a fresh data root, its output captured.
struct CliTest : ::testing::Test {
    CoreApp app;
    QTemporaryDir dir;
    QString root;
    std::atomic<bool> interrupt{false};
    QString out;
    QString err;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("root"));
        ASSERT_TRUE(FreshDataRoot(root));
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    int run(QStringList args)
    {
        args.prepend(QStringLiteral("velantis-cli"));
        args << QStringLiteral("--data-dir") << root;
        FILE* o = std::tmpfile();
        FILE* e = std::tmpfile();
        CliIo io{o, e, &interrupt, false};
        const int status = RunCli(args, io);
        auto slurp = [](FILE* f) {
            std::fflush(f);
            std::rewind(f);
            QByteArray bytes;
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                bytes.append(buffer, static_cast<qsizetype>(n));
            std::fclose(f);
            return QString::fromLocal8Bit(bytes);
        };
        out = slurp(o);
        err = slurp(e);
        return status;
    }

    void addDatabaseEntry(const QString& description, uint16_t current = 600)
    {
        SetModuleDirectory(root);
        RecordingPrompts prompts;
        SystemClock clock;
        DriverModel model;
        ASSERT_TRUE(LookupModelInFile(1, &model, prompts));
        DriverParamBlock settings;
        settings.PowerID = 1;
        settings.OutputCurrent = {current, current};
        settings.MaxDimmerThreshold = 870;
        settings.MinDimmerThreshold = 120;
        settings.DimField = 10 << 1 | 1;
        settings.DriverOnThreshold = 80;
        settings.DriverOffThreshold = 70;
        ASSERT_TRUE(AddEntry(model, settings, description, prompts, clock));
    }
};

TEST_F(CliTest, DesignLotOfThreeWritesTheRowsOfTheDesignPage)
{
    const QString config = write(QStringLiteral("lot.json"), kConfig4w);
    ASSERT_EQ(
        run({QStringLiteral("lot"), QStringLiteral("--config"), config, QStringLiteral("--quantity"),
             QStringLiteral("3"), QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20")}),
        kCliOk)
        << qPrintable(err);
    const QStringList files = FilesBelow(root + QStringLiteral("/KV-040W-4W"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().endsWith(QStringLiteral("Lot Programming Recoder.csv")));
    const QString rest =
        QStringLiteral(",1.0,1.0,500mA,Linear profile/Dim-to-Off(Default),8.70V,1.20V,1.0%,Enable,0.80V,0.70V,");
    EXPECT_EQ(WithoutTimes(ReadAll(root + QStringLiteral("/KV-040W-4W/") + files.first())),
              QStringList({LotProgrammingHeader(), QStringLiteral("1,KV-040W-4W,4B56434C01000001") + rest,
                           QStringLiteral("2,KV-040W-4W,4B56434C01000002") + rest,
                           QStringLiteral("3,KV-040W-4W,4B56434C01000003") + rest}));
    EXPECT_TRUE(out.contains(QStringLiteral("KV-040W-4W Start Lot Programing!")));
    EXPECT_EQ(out.count(QStringLiteral("Set SFR Success!")), 3);
}

TEST_F(CliTest, ProductionLotOfTwoEndsCompletedAndTellsEveryEventInJson)
{
    addDatabaseEntry(QStringLiteral("Line A"));
    const QString csv = dir.filePath(QStringLiteral("csv"));
    ASSERT_EQ(run({QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("Line A"),
                   QStringLiteral("--lot"), QStringLiteral("L1"), QStringLiteral("--quantity"), QStringLiteral("2"),
                   QStringLiteral("--csv-folder"), csv, QStringLiteral("--simulate"), QStringLiteral("--poll-ms"),
                   QStringLiteral("20"), QStringLiteral("--json")}),
              kCliOk)
        << qPrintable(err);
    const QStringList files = FilesBelow(csv);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("L1-")));
    const QStringList lines =
        QString::fromLatin1(ReadAll(csv + QLatin1Char('/') + files.first())).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.first(), QStringLiteral("Lot configuration(Line A) for Lot - L1 of 2 drivers started."));
    EXPECT_EQ(lines.at(1), ProductionHeader());
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral(",Pass")));
    EXPECT_TRUE(lines.at(3).endsWith(QStringLiteral(",Pass")));
    EXPECT_EQ(lines.last(), QStringLiteral("Lot configuration(Line A) for Lot - L1 of 2 drivers Completed."));
    // One JSON object per line: the drivers detected, written and the lot's end.
    EXPECT_EQ(out.count(QStringLiteral("\"event\":\"driver-detected\"")), 2);
    EXPECT_EQ(out.count(QStringLiteral("\"event\":\"written\"")), 2);
    EXPECT_TRUE(out.contains(QStringLiteral("\"uid\":\"4B56434C01000002\"")));
    EXPECT_TRUE(out.trimmed().split(QLatin1Char('\n')).last().contains(QStringLiteral("\"event\":\"lot-done\"")));
    EXPECT_FALSE(out.contains(QStringLiteral("Start Lot")));  // no event-log text among the JSON lines
}

TEST_F(CliTest, FourProgrammersShareOneLotAndOneRecordFile)
{
    addDatabaseEntry(QStringLiteral("Line B"));
    const QString csv = dir.filePath(QStringLiteral("csv"));
    ASSERT_EQ(
        run({QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("Line B"), QStringLiteral("--lot"),
             QStringLiteral("L2"), QStringLiteral("--quantity"), QStringLiteral("6"), QStringLiteral("--csv-folder"),
             csv, QStringLiteral("--simulate"), QStringLiteral("--sim-programmers"), QStringLiteral("4"),
             QStringLiteral("--sim-drivers"), QStringLiteral("2"), QStringLiteral("--programmers"),
             QStringLiteral("all"), QStringLiteral("--poll-ms"), QStringLiteral("20")}),
        kCliOk)
        << qPrintable(err);
    const QStringList files = FilesBelow(csv);
    ASSERT_EQ(files.size(), 1);
    const QStringList lines =
        QString::fromLatin1(ReadAll(csv + QLatin1Char('/') + files.first())).split(QStringLiteral("\r\n"));
    // Started, header, six whole rows, completed: the lot stops at its quantity although eight drivers were offered.
    ASSERT_EQ(lines.size(), 9) << qPrintable(lines.join(QLatin1Char('\n')));
    for (int i = 2; i < 8; ++i)
        EXPECT_TRUE(lines.at(i).endsWith(QStringLiteral(",Pass"))) << qPrintable(lines.at(i));
    EXPECT_EQ(lines.last(), QStringLiteral("Lot configuration(Line B) for Lot - L2 of 6 drivers Completed."));
}

TEST_F(CliTest, AProgrammerPulledOutEndsTheLotAsAFailure)
{
    const QString config = write(QStringLiteral("lot.json"), kConfig4w);
    // The programmer goes at its seventh request: two drivers are written by then.
    ASSERT_EQ(run({QStringLiteral("lot"), QStringLiteral("--config"), config, QStringLiteral("--quantity"),
                   QStringLiteral("5"), QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20"),
                   QStringLiteral("--sim-fault"), QStringLiteral("unplug-programmer:1:6"), QStringLiteral("--json")}),
              kCliFailed)
        << qPrintable(err);
    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(QStringLiteral("\"event\":\"written\"")).size(), 2);
    EXPECT_TRUE(lines.last().contains(QStringLiteral("\"event\":\"aborted\""))) << qPrintable(out);
    EXPECT_EQ(lines.filter(QStringLiteral("\"event\":\"programmer-gone\"")).size(), 1);
}

TEST_F(CliTest, BadInputGivesStatusTwoAndWritesNothing)
{
    addDatabaseEntry(QStringLiteral("Too strong"), 5000);  // above every model's maximum current
    const QString csv = dir.filePath(QStringLiteral("csv"));
    const QStringList before = FilesBelow(root);
    const QString broken = write(QStringLiteral("broken.json"), "{ \"PowerID\" : 1, ");
    const QString image = write(QStringLiteral("image.txt"), "not an image");
    DriverImageSpec unknownSpec;
    unknownSpec.powerId = 999;
    const std::vector<uint8_t> unknownBytes = BuildDriverFirmwareImage(unknownSpec);
    const QString unknown = write(
        QStringLiteral("unknown.bin"),
        QByteArray(reinterpret_cast<const char*>(unknownBytes.data()), static_cast<qsizetype>(unknownBytes.size())));
    const QString noHeader = write(QStringLiteral("plain.bin"), QByteArray(2000, 'x'));
    struct Case {
        const char* name;
        QStringList args;
        const char* says;
    };
    const Case cases[] = {
        {"broken configuration file", {QStringLiteral("lot"), QStringLiteral("--config"), broken}, "broken.json"},
        {"missing configuration file",
         {QStringLiteral("lot"), QStringLiteral("--config"), dir.filePath(QStringLiteral("none.json"))},
         "none.json"},
        {"no lot source", {QStringLiteral("lot")}, "--config"},
        {"zero quantity",
         {QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("x"), QStringLiteral("--lot"),
          QStringLiteral("L"), QStringLiteral("--quantity"), QStringLiteral("0")},
         "--quantity"},
        {"lot text of invalid characters",
         {QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("x"), QStringLiteral("--lot"),
          QStringLiteral("???"), QStringLiteral("--quantity"), QStringLiteral("2")},
         "Lot ID is invalid!"},
        {"image not named .bin",
         {QStringLiteral("firmware"), QStringLiteral("--image"), image},
         "Please Select Right Firmware"},
        {"image of no catalogued model",
         {QStringLiteral("firmware"), QStringLiteral("--image"), unknown},
         "Unknow Driver Model"},
        {"image without a header",
         {QStringLiteral("firmware"), QStringLiteral("--image"), noHeader},
         "FirmwareFile Invalid"},
        {"unknown database entry",
         {QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("nothing"), QStringLiteral("--lot"),
          QStringLiteral("L"), QStringLiteral("--quantity"), QStringLiteral("2")},
         "no configuration"},
        {"stored configuration with a current out of range",
         {QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("Too strong"), QStringLiteral("--lot"),
          QStringLiteral("L"), QStringLiteral("--quantity"), QStringLiteral("2"), QStringLiteral("--csv-folder"), csv},
         "Too strong"},
        {"poll below 20 ms",
         {QStringLiteral("devices"), QStringLiteral("--poll-ms"), QStringLiteral("5")},
         "--poll-ms"},
        {"unknown command", {QStringLiteral("erase")}, "unknown command"},
        {"unknown option", {QStringLiteral("devices"), QStringLiteral("--frobnicate")}, "frobnicate"},
    };
    for (const Case& c : cases) {
        QStringList args = c.args;
        args << QStringLiteral("--simulate");
        EXPECT_EQ(run(args), kCliBadInput) << c.name;
        EXPECT_TRUE(err.contains(QLatin1String(c.says))) << c.name << ": " << qPrintable(err);
    }
    EXPECT_EQ(FilesBelow(root), before);
    EXPECT_FALSE(QFileInfo::exists(csv) && !FilesBelow(csv).isEmpty());
}

TEST_F(CliTest, ThreeWireFirmwareLotUpdatesTwoDrivers)
{
    DriverImageSpec header;
    header.powerId = 1000;
    header.version = 0x0200;
    const std::vector<uint8_t> bytes = BuildDriverFirmwareImage(header);
    const QString image = write(QStringLiteral("driver.bin"), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                                         static_cast<qsizetype>(bytes.size())));
    ASSERT_EQ(run({QStringLiteral("firmware"), QStringLiteral("--image"), image, QStringLiteral("--quantity"),
                   QStringLiteral("2"), QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20"),
                   QStringLiteral("--sim-latency-us"), QStringLiteral("100")}),
              kCliOk)
        << qPrintable(err);
    SetModuleDirectory(root);
    RecordingPrompts prompts;
    DriverModel model;
    ASSERT_TRUE(LookupModelInFile(1000, &model, prompts));
    const QStringList files = FilesBelow(root + QLatin1Char('/') + model.ModelName);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().endsWith(QStringLiteral("Lot ISP Recoder.csv")));
    const QStringList lines =
        WithoutTimes(ReadAll(root + QLatin1Char('/') + model.ModelName + QLatin1Char('/') + files.first()));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), LotIspHeader());
    EXPECT_EQ(lines.at(1), QStringLiteral("1,%1,4B56434C01000001,1.0,1.0,2.0,").arg(model.ModelName));
    EXPECT_EQ(lines.at(2), QStringLiteral("2,%1,4B56434C01000002,1.0,1.0,2.0,").arg(model.ModelName));
    EXPECT_EQ(out.count(QStringLiteral(" ISP Success!")), 2);
}

TEST_F(CliTest, HelpAndVersionAnswerWithoutDevices)
{
    EXPECT_EQ(run({QStringLiteral("--help")}), kCliOk);
    for (const char* option : {"--json", "--data-dir", "--poll-ms", "--simulate", "--sim-drivers", "--sim-programmers",
                               "--programmers", "--config", "--database", "--lot", "--quantity", "--image"})
        EXPECT_TRUE(out.contains(QLatin1String(option))) << option;
    EXPECT_EQ(run({QStringLiteral("--version")}), kCliOk);
    EXPECT_TRUE(out.startsWith(QStringLiteral("velantis-cli ")));
}

// SIGINT in the middle of a production lot: the lot stops as the Stop button stops it.
TEST_F(CliTest, CtrlCMidLotWritesTheClosingLineAndEndsWith130)
{
    addDatabaseEntry(QStringLiteral("Line C"));
    const QString csv = dir.filePath(QStringLiteral("csv"));
    QProcess cli;
    cli.setProcessChannelMode(QProcess::SeparateChannels);
    cli.start(QStringLiteral(VT_CLI_PROGRAM),
              {QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("Line C"), QStringLiteral("--lot"),
               QStringLiteral("L3"), QStringLiteral("--quantity"), QStringLiteral("50"), QStringLiteral("--csv-folder"),
               csv, QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("50"),
               QStringLiteral("--json"), QStringLiteral("--data-dir"), root});
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray seen;
    ASSERT_TRUE(RunEventsUntil([&] {
        cli.waitForReadyRead(20);
        seen += cli.readAllStandardOutput();
        return seen.contains("\"event\":\"written\"") || cli.state() == QProcess::NotRunning;
    }));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(cli.waitForFinished(10000));
    seen += cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), kCliInterrupted) << cli.readAllStandardError().constData();
    const QStringList files = FilesBelow(csv);
    ASSERT_EQ(files.size(), 1);
    const QString record = QString::fromLatin1(ReadAll(csv + QLatin1Char('/') + files.first()));
    const int written = static_cast<int>(seen.count("\"event\":\"written\""));
    EXPECT_GE(written, 1);
    const QStringList rows = record.split(QStringLiteral("\r\n")).filter(QRegularExpression(QStringLiteral(",Pass$")));
    EXPECT_EQ(rows.size(), written) << seen.constData() << qPrintable(record);
    EXPECT_TRUE(record.endsWith(
        QStringLiteral("Lot configuration(Line C) for Lot - L3 of %1/50 drivers Aborted!!").arg(written)))
        << qPrintable(record);
    EXPECT_TRUE(seen.trimmed().split('\n').last().contains("\"event\":\"aborted\""));
}

}  // namespace

TEST_F(CliTest, HistoryImportReadsTheLotRecordsOnceAndRefusesAPasswordInTheUrl)
{
    // The records of a design lot, as the command line writes them.
    const QString config = write(QStringLiteral("kv40.json"), kConfig4w);
    ASSERT_EQ(
        run({QStringLiteral("lot"), QStringLiteral("--config"), config, QStringLiteral("--quantity"),
             QStringLiteral("3"), QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20")}),
        kCliOk)
        << qPrintable(err);
    const QString records = root + QStringLiteral("/KV-040W-4W");
    const QString history = dir.filePath(QStringLiteral("line.sqlite"));
    const QStringList import{
        QStringLiteral("history"), QStringLiteral("import"), records, QStringLiteral("--lot-history"), history,
        QStringLiteral("--json")};
    ASSERT_EQ(run(import), kCliOk) << qPrintable(err);
    EXPECT_TRUE(out.contains(QStringLiteral("\"rows\":3"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("\"added\":3"))) << qPrintable(out);
    ASSERT_EQ(run(import), kCliOk) << qPrintable(err);
    EXPECT_TRUE(out.contains(QStringLiteral("\"added\":0"))) << "imported twice, each row once: " << qPrintable(out);

    EXPECT_EQ(run({QStringLiteral("history"), QStringLiteral("import"), records, QStringLiteral("--lot-history"),
                   QStringLiteral("postgresql://line:secret-7@db.example/lots")}),
              kCliBadInput);
    EXPECT_TRUE(err.contains(QStringLiteral("must not hold a password"))) << qPrintable(err);
    EXPECT_FALSE(err.contains(QStringLiteral("secret-7")));
    EXPECT_EQ(run({QStringLiteral("history"), QStringLiteral("import"), dir.filePath(QStringLiteral("nowhere"))}),
              kCliBadInput);
    EXPECT_EQ(run({QStringLiteral("history"), QStringLiteral("import"), records, QStringLiteral("--lot-history"),
                   QStringLiteral("/proc/self/none/history.sqlite")}),
              kCliFailed);
    EXPECT_TRUE(err.contains(QStringLiteral("Cannot open the lot history"))) << qPrintable(err);
}

TEST_F(CliTest, LotsRecordEveryDriverInTheHistoryAndNoLotStartsWithoutIt)
{
    addDatabaseEntry(QStringLiteral("Line H"));
    const QString csv = dir.filePath(QStringLiteral("csv"));
    const QString historyFile = dir.filePath(QStringLiteral("history.sqlite"));
    ASSERT_EQ(
        run({QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("Line H"), QStringLiteral("--lot"),
             QStringLiteral("H1"), QStringLiteral("--quantity"), QStringLiteral("2"), QStringLiteral("--csv-folder"),
             csv, QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20"),
             QStringLiteral("--lot-history"), historyFile, QStringLiteral("--station"), QStringLiteral("cli-1")}),
        kCliOk)
        << qPrintable(err);
    const QString config = write(QStringLiteral("kv40.json"), kConfig4w);
    ASSERT_EQ(run({QStringLiteral("lot"), QStringLiteral("--config"), config, QStringLiteral("--quantity"),
                   QStringLiteral("1"), QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20"),
                   QStringLiteral("--lot-history"), historyFile}),
              kCliOk)
        << qPrintable(err);

    HistoryLocation location;
    location.sqlitePath = historyFile;
    QString error;
    auto history = LotHistory::open(location, QStringLiteral("reader"), &error);
    ASSERT_TRUE(history) << qPrintable(error);
    EXPECT_EQ(history->driverRowCount(&error), 3);
    const auto rows = history->driverHistory(QStringLiteral("4B56434C01000001"), &error);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u) << "the production lot's first driver, then the design lot's";
    EXPECT_EQ((*rows)[0].mode, HistoryMode::Production);
    EXPECT_EQ((*rows)[0].lotText, QStringLiteral("H1"));
    EXPECT_EQ((*rows)[0].station, QStringLiteral("cli-1"));
    EXPECT_EQ((*rows)[0].driver.result, HistoryResult::Pass);
    EXPECT_EQ((*rows)[1].mode, HistoryMode::Design);

    // The history cannot be reached: no lot, no record, a clear message.
    const QString csv2 = dir.filePath(QStringLiteral("csv2"));
    EXPECT_EQ(
        run({QStringLiteral("lot"), QStringLiteral("--database"), QStringLiteral("Line H"), QStringLiteral("--lot"),
             QStringLiteral("H2"), QStringLiteral("--quantity"), QStringLiteral("1"), QStringLiteral("--csv-folder"),
             csv2, QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20"),
             QStringLiteral("--lot-history"), QStringLiteral("/proc/self/none/history.sqlite")}),
        kCliFailed);
    EXPECT_TRUE(err.contains(QStringLiteral("Cannot open the lot history"))) << qPrintable(err);
    EXPECT_TRUE(FilesBelow(csv2).isEmpty());
}

// A simulated lot never enters the line's history named by the settings: without --lot-history it
// goes to the SQLite file of its own data root.
TEST_F(CliTest, SimulatedLotStaysOutOfTheLinesHistory)
{
    const QString userSettings = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
    const auto restore = qScopeGuard(
        [&userSettings] { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettings); });
    const QString line = dir.filePath(QStringLiteral("line.sqlite"));
    AppSettings().setLotHistory(line);
    ASSERT_EQ(AppSettings().lotHistory(), line);

    const QString config = write(QStringLiteral("kv40.json"), kConfig4w);
    ASSERT_EQ(
        run({QStringLiteral("lot"), QStringLiteral("--config"), config, QStringLiteral("--quantity"),
             QStringLiteral("1"), QStringLiteral("--simulate"), QStringLiteral("--poll-ms"), QStringLiteral("20")}),
        kCliOk)
        << qPrintable(err);
    EXPECT_FALSE(QFile::exists(line));
    HistoryLocation own;
    own.sqlitePath = root + QStringLiteral("/lot-history.sqlite");
    QString error;
    auto history = LotHistory::open(own, QStringLiteral("reader"), &error);
    ASSERT_TRUE(history) << qPrintable(error);
    EXPECT_EQ(history->driverRowCount(&error), 1);
}

TEST_F(CliTest, ReplayRunsACommandAgainstASavedCommunicationLog)
{
    const QString trace = qEnvironmentVariable("VT_SOURCE_DIR") + QStringLiteral("/tests/traces/design-lot.comlog");
    const QList<QByteArray> lines = ReadAll(trace).split('\n');
    ASSERT_GE(lines.size(), 8);
    // A poll answered by a driver: the read is played through.
    const QString read = write(QStringLiteral("read.comlog"), lines[2] + '\n' + lines[3] + '\n');
    EXPECT_EQ(run({QStringLiteral("replay"), read}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("KV-040W-4W")));
    EXPECT_TRUE(out.contains(QLatin1String("the whole recording was played; 1 of 1 recorded requests played")));
    // A log that begins with a write: the read's poll is a divergence, reported side by side.
    const QString writeFirst = write(QStringLiteral("write.comlog"), lines[6] + '\n' + lines[7] + '\n');
    EXPECT_EQ(run({QStringLiteral("replay"), writeFirst, QStringLiteral("read")}), 1);
    EXPECT_TRUE(err.contains(QLatin1String("replay diverged at the tool's request 1 (0x30 ReadDriverBlock)")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("recorded (line 1)")));
    // A cut log names its line; wrong use is bad input.
    const QString cut = write(QStringLiteral("cut.comlog"), lines[2].left(59) + '\n');
    EXPECT_EQ(run({QStringLiteral("replay"), cut}), 1);
    EXPECT_TRUE(err.contains(QLatin1String(": line 1: cut short")));
    EXPECT_EQ(run({QStringLiteral("replay")}), 2);
    EXPECT_EQ(run({QStringLiteral("replay"), read, QStringLiteral("--simulate")}), 2);
}
