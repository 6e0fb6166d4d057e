/*
 * Tests PmLot, which runs a production lot, and the PmFiles helpers for export files and the CSV
 * log folder. A lot is started with a settings block and a quantity. It is then driven by step(),
 * which is told whether the programmer is attached, whether a driver answered and the block read
 * from that driver. The returned PmLotActions say whether to poll, write, record a result row,
 * play a sound, or report that the run ended. A write that step() asks for is finished by
 * writeFinished(), and a stop or the programmer's removal while a write is pending waits for that
 * call. pollAnswered() reports each poll's reply, so the done states can tell a lost reply from a
 * removed driver.
 */
#include "core/prog4w/PmFiles.h"
#include "core/prog4w/PmLot.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The lot's settings, for PowerID 1. DimField is built by WithMinOutputPercent and WithDimToOff.
DriverParamBlock LotBlock()
{
    DriverParamBlock b;
    b.PowerID = 1;
    b.OutputCurrent = {700, 700};
    b.CurveSel = 2;
    b.MaxDimmerThreshold = 870;
    b.MinDimmerThreshold = 120;
    b.DimField = WithDimToOff(WithMinOutputPercent(0, 10), true);
    b.DriverOnThreshold = 80;
    b.DriverOffThreshold = 70;
    return b;
}

// The last UID byte tells drivers apart. A configured driver holds the lot's settings; an
// unconfigured one has default settings with 350 mA outputs, so its settings differ from the
// lot's.
DriverParamBlock Driver(uint8_t uidLast, bool configured, uint16_t powerId = 1)
{
    DriverParamBlock d = configured ? LotBlock() : DriverParamBlock{};
    d.PowerID = powerId;
    d.UID = {0x4B, 0x56, 0, 0, 0, 0, 0, uidLast};
    d.FirmwareVersion = 0x0102;
    d.HardwareVersion = 0x0100;
    if (!configured)
        d.OutputCurrent = {350, 350};
    return d;
}

}  // namespace

TEST(PmLot, WritesANewDriverCountsItAndWaitsForItsRemoval)
{
    PmLot lot;
    lot.start(LotBlock(), 2);
    const DriverParamBlock none;
    // While no driver answers, the lot keeps asking for polls.
    EXPECT_TRUE(lot.step(true, false, none).poll);
    EXPECT_EQ(lot.state(), PmLotState::WaitDriver);

    const DriverParamBlock d = Driver(1, false);
    // The first read of an unconfigured driver only enters Programming. The write is asked for on
    // the next step.
    PmLotActions a = lot.step(true, true, d);
    EXPECT_EQ(lot.state(), PmLotState::Programming);
    EXPECT_FALSE(a.write);
    a = lot.step(true, true, d);
    EXPECT_TRUE(a.write);
    EXPECT_TRUE(lot.writePending());
    EXPECT_FALSE(lot.step(true, true, d).write);  // no second write while one is on its way
    // The identity of the driver examined goes into the lot block; the settings stay.
    EXPECT_EQ(lot.lotBlock().UID, d.UID);
    EXPECT_EQ(lot.lotBlock().FirmwareVersion, 0x0102);
    EXPECT_TRUE(SameSettings4w(lot.lotBlock(), LotBlock()));

    // A successful write records a Pass row, counts the driver and plays the success sound.
    a = lot.writeFinished(true);
    EXPECT_TRUE(a.playSuccess);
    ASSERT_TRUE(a.record);
    EXPECT_EQ(*a.record, ProductionResult::Pass);
    EXPECT_EQ(lot.counter(), 1);
    EXPECT_EQ(lot.state(), PmLotState::Success);
    EXPECT_EQ(lot.resultFlag(), PmResultFlag::Success);

    DriverParamBlock written = d;
    // The block as read back after the write: the lot's settings with this driver's UID.
    written = LotBlock();
    written.UID = d.UID;
    EXPECT_TRUE(lot.step(true, true, written).poll);  // still plugged: stay
    EXPECT_EQ(lot.state(), PmLotState::Success);
    EXPECT_FALSE(lot.step(true, false, none).poll);  // removed
    EXPECT_EQ(lot.state(), PmLotState::WaitDriver);
    EXPECT_EQ(lot.resultFlag(), PmResultFlag::Neutral);
}

TEST(PmLot, AConfiguredDriverIsCountedWithoutAWriteOnceAndThenIsADuplicate)
{
    PmLot lot;
    lot.start(LotBlock(), 5);
    const DriverParamBlock d = Driver(7, true);
    // A driver that already holds the lot's settings is recorded as a Pass and counted without any
    // write.
    PmLotActions a = lot.step(true, true, d);
    EXPECT_FALSE(a.write);
    ASSERT_TRUE(a.record);
    EXPECT_EQ(*a.record, ProductionResult::Pass);
    EXPECT_EQ(lot.counter(), 1);
    lot.step(true, false, DriverParamBlock{});
    ASSERT_EQ(lot.state(), PmLotState::WaitDriver);

    // The same driver plugged in again gives a DuplicateUid row and the error sound. It is not
    // counted again, and programmedCount stays at one distinct driver.
    a = lot.step(true, true, d);
    ASSERT_TRUE(a.record);
    EXPECT_EQ(*a.record, ProductionResult::DuplicateUid);
    EXPECT_TRUE(a.playError);
    EXPECT_EQ(lot.state(), PmLotState::Duplicate);
    EXPECT_EQ(lot.resultFlag(), PmResultFlag::Failure);
    EXPECT_EQ(lot.counter(), 1);
    EXPECT_EQ(lot.programmedCount(), 1u);

    // Another firmware version is another driver.
    DriverParamBlock other = d;
    other.FirmwareVersion = 0x0200;
    lot.step(true, true, other);  // UID equal: still waiting for removal
    EXPECT_EQ(lot.state(), PmLotState::Duplicate);
    lot.step(true, false, DriverParamBlock{});
    a = lot.step(true, true, other);
    ASSERT_TRUE(a.record);
    EXPECT_EQ(*a.record, ProductionResult::Pass);
    EXPECT_EQ(lot.counter(), 2);
}

TEST(PmLot, RefusesAnotherModelUntilItIsRemoved)
{
    PmLot lot;
    lot.start(LotBlock(), 1);
    const DriverParamBlock foreign = Driver(2, false, 5);
    // A PowerID other than the lot's gives the error sound but no row, and the lot stays in
    // ModelMismatch until the driver is removed.
    PmLotActions a = lot.step(true, true, foreign);
    EXPECT_TRUE(a.playError);
    EXPECT_FALSE(a.record);
    EXPECT_EQ(lot.state(), PmLotState::ModelMismatch);
    EXPECT_TRUE(lot.step(true, true, foreign).poll);
    EXPECT_EQ(lot.state(), PmLotState::ModelMismatch);
    lot.step(true, false, DriverParamBlock{});
    EXPECT_EQ(lot.state(), PmLotState::WaitDriver);
    EXPECT_EQ(lot.counter(), 0);
}

TEST(PmLot, AFailedWriteIsRecordedAsErrorAndNotCounted)
{
    PmLot lot;
    lot.start(LotBlock(), 1);
    const DriverParamBlock d = Driver(3, false);
    lot.step(true, true, d);
    lot.step(true, true, d);
    // A failed write gives an Error row and is not counted.
    const PmLotActions a = lot.writeFinished(false);
    ASSERT_TRUE(a.record);
    EXPECT_EQ(*a.record, ProductionResult::Error);
    EXPECT_TRUE(a.playError);
    EXPECT_EQ(lot.state(), PmLotState::Failure);
    EXPECT_EQ(lot.counter(), 0);
    EXPECT_EQ(lot.programmedCount(), 0u);

    // Read again without the settings: the failure stands while the driver stays.
    EXPECT_TRUE(lot.step(true, true, d).poll);
    EXPECT_EQ(lot.state(), PmLotState::Failure);
}

TEST(PmLot, AFailedWriteThatTookIsRecordedAsProgrammedWhenTheDriverIsReadAgain)
{
    // The write's reply was lost: the driver holds the lot's settings after all.
    PmLot lot;
    lot.start(LotBlock(), 5);
    const DriverParamBlock before = Driver(3, false);
    lot.step(true, true, before);
    lot.step(true, true, before);
    ASSERT_EQ(*lot.writeFinished(false).record, ProductionResult::Error);
    // Another driver holding the settings in its place is no proof.
    DriverParamBlock other = Driver(4, true);
    // This driver is treated as a different one, so the lot returns to WaitDriver without a row.
    EXPECT_FALSE(lot.step(true, true, other).record);
    EXPECT_EQ(lot.state(), PmLotState::WaitDriver);
    // Restarting sets up the same failed write again, this time with the original driver.
    lot.start(LotBlock(), 5);
    lot.step(true, true, before);
    lot.step(true, true, before);
    lot.writeFinished(false);

    // The failed driver (UID ending in 3) now reads back with the lot's settings. It is recorded
    // as a Pass, counted and given the success sound.
    const PmLotActions a = lot.step(true, true, Driver(3, true));
    ASSERT_TRUE(a.record);
    EXPECT_EQ(*a.record, ProductionResult::Pass);
    EXPECT_TRUE(a.playSuccess);
    EXPECT_EQ(lot.state(), PmLotState::Success);
    EXPECT_EQ(lot.counter(), 1);
    EXPECT_EQ(lot.programmedCount(), 1u);
    // Once: read again it stays a success; plugged back later it is a duplicate.
    EXPECT_FALSE(lot.step(true, true, Driver(3, true)).record);
    lot.step(true, false, DriverParamBlock{});
    EXPECT_EQ(*lot.step(true, true, Driver(3, true)).record, ProductionResult::DuplicateUid);
}

TEST(PmLot, CompletesAtTheQuantityOnTheNextStep)
{
    PmLot lot;
    lot.start(LotBlock(), 1);
    // The count reaches the quantity of 1, so the state is Complete. The run stays open until the
    // next step reports the completion.
    lot.step(true, true, Driver(4, true));
    EXPECT_EQ(lot.state(), PmLotState::Complete);
    EXPECT_EQ(lot.resultFlag(), PmResultFlag::Neutral);
    EXPECT_TRUE(lot.running());
    const PmLotActions a = lot.step(true, true, Driver(4, true));
    EXPECT_TRUE(a.completed);
    EXPECT_TRUE(a.ended);
    EXPECT_FALSE(lot.running());
    EXPECT_FALSE(lot.step(true, true, Driver(4, true)).completed);  // once only
}

TEST(PmLot, EndsInRedWhenTheProgrammerGoes)
{
    PmLot lot;
    lot.start(LotBlock(), 3);
    const DriverParamBlock d = Driver(5, false);
    lot.step(true, true, d);
    lot.step(true, true, d);
    lot.writeFinished(true);
    // With the programmer gone, the run ends aborted. It keeps the state Complete and a Failure
    // flag, and the count of 1 stays.
    const PmLotActions a = lot.step(false, false, DriverParamBlock{});
    EXPECT_TRUE(a.ended);
    EXPECT_TRUE(a.aborted);  // the record gets its aborted line
    EXPECT_FALSE(a.completed);
    EXPECT_FALSE(lot.step(false, false, DriverParamBlock{}).aborted);  // once only
    // programmerGone() reports the same removal, but after the run has ended it reports nothing.
    EXPECT_FALSE(lot.programmerGone().aborted);
    EXPECT_FALSE(lot.running());
    EXPECT_EQ(lot.state(), PmLotState::Complete);
    EXPECT_EQ(lot.resultFlag(), PmResultFlag::Failure);
    EXPECT_EQ(lot.counter(), 1);
}

TEST(PmLot, AStopOrTheProgrammersRemovalWaitsForTheWriteOnItsWay)
{
    // The write's result is recorded first; the run then ends as completed when
    // that driver completed the lot, else as aborted.
    struct Case {
        const char* name;
        bool programmerGone;
        int quantity;
        bool writeOk;
        ProductionResult row;
        bool completed;
        PmLotState state;
        PmResultFlag flag;
    };
    const Case cases[] = {
        {"stop, the write completes the lot", false, 1, true, ProductionResult::Pass, true, PmLotState::Complete,
         PmResultFlag::Neutral},
        {"stop, the lot goes on", false, 2, true, ProductionResult::Pass, false, PmLotState::Success,
         PmResultFlag::Success},
        {"stop, the write fails", false, 1, false, ProductionResult::Error, false, PmLotState::Failure,
         PmResultFlag::Failure},
        {"programmer gone, the write completes the lot", true, 1, true, ProductionResult::Pass, true,
         PmLotState::Complete, PmResultFlag::Neutral},
        {"programmer gone, the write fails", true, 2, false, ProductionResult::Error, false, PmLotState::Complete,
         PmResultFlag::Failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmLot lot;
        lot.start(LotBlock(), c.quantity);
        const DriverParamBlock d = Driver(5, false);
        lot.step(true, true, d);
        ASSERT_TRUE(lot.step(true, true, d).write);
        // The stop is asked for either by stop() or by a step without the programmer, while the
        // write is still pending.
        const PmLotActions asked = c.programmerGone ? lot.step(false, false, DriverParamBlock{}) : lot.stop();
        EXPECT_FALSE(asked.ended || asked.aborted || asked.completed);
        EXPECT_TRUE(lot.running());
        EXPECT_TRUE(lot.stopPending());
        EXPECT_FALSE(lot.stop().ended);  // pressed again: still waiting
        // Another step without a driver changes nothing while the write is pending.
        EXPECT_FALSE(lot.step(!c.programmerGone, false, DriverParamBlock{}).ended);

        // The write's row is recorded first, and then the run ends. A failed write after a stop
        // leaves the Failure state, while a failed write after the programmer's removal leaves
        // Complete.
        const PmLotActions a = lot.writeFinished(c.writeOk);
        ASSERT_TRUE(a.record);
        EXPECT_EQ(*a.record, c.row);
        EXPECT_TRUE(a.ended);
        EXPECT_EQ(a.completed, c.completed);
        EXPECT_EQ(a.aborted, !c.completed);
        EXPECT_FALSE(lot.running());
        EXPECT_FALSE(lot.stopPending());
        EXPECT_EQ(lot.state(), c.state);
        EXPECT_EQ(lot.resultFlag(), c.flag);
        EXPECT_EQ(lot.counter(), c.writeOk ? 1 : 0);
        EXPECT_FALSE(lot.step(true, true, d).completed);  // ended once
    }
}

TEST(PmLot, ADriverLeavesTheDoneStatesAfterTwoPollsWithoutADriver)
{
    // One lost reply must not make the driver still plugged in a new one (a duplicate row).
    const DriverParamBlock none;
    // The configured driver as it reads back after a successful write.
    const DriverParamBlock programmed = [] {
        DriverParamBlock b = Driver(6, true);
        return b;
    }();
    struct Case {
        const char* name;
        DriverParamBlock driver;  // the driver that brings the lot into its state
        bool writeFails;
        PmLotState state;
    };
    const Case cases[] = {
        {"programmed", Driver(6, false), false, PmLotState::Success},
        {"failed", Driver(6, false), true, PmLotState::Failure},
        {"another model", Driver(6, false, 9), false, PmLotState::ModelMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PmLot lot;
        lot.start(LotBlock(), 5);
        // Starts with an answered poll, so that each later missing reply counts from a known
        // state.
        lot.pollAnswered(true);
        lot.step(true, true, c.driver);
        if (lot.state() == PmLotState::Programming) {
            lot.step(true, true, c.driver);
            lot.writeFinished(!c.writeFails);
        }
        ASSERT_EQ(lot.state(), c.state);
        // The block the driver shows when read again: the lot's settings after a successful write,
        // otherwise the block it had before.
        const DriverParamBlock still = c.writeFails || c.state == PmLotState::ModelMismatch ? c.driver : programmed;

        lot.pollAnswered(false);  // a lost reply
        EXPECT_TRUE(lot.step(true, false, none).poll);
        EXPECT_EQ(lot.state(), c.state);
        lot.pollAnswered(true);  // there it is again
        EXPECT_TRUE(lot.step(true, true, still).poll);
        EXPECT_EQ(lot.state(), c.state);
        lot.pollAnswered(false);
        EXPECT_TRUE(lot.step(true, false, none).poll);
        lot.pollAnswered(false);  // the second in a row: removed
        lot.step(true, false, none);
        EXPECT_EQ(lot.state(), PmLotState::WaitDriver);
        // Only the programmed case adds to the count.
        EXPECT_EQ(lot.counter(), c.state == PmLotState::Success ? 1 : 0);
    }

    // A driver of an unlisted model answering in its place has replaced it.
    PmLot lot;
    lot.start(LotBlock(), 5);
    lot.step(true, true, programmed);
    ASSERT_EQ(lot.state(), PmLotState::Success);
    lot.pollAnswered(true);
    lot.step(true, false, none);
    EXPECT_EQ(lot.state(), PmLotState::WaitDriver);
}

TEST(PmLot, TextsAndQuantity)
{
    EXPECT_EQ(PmStatusText(PmLotState::Complete, QStringLiteral("L1"), 3, QStringLiteral("/x/a.csv")),
              QStringLiteral("Programming Of lot - L1 of quantity - 3  is complete!! See log(/x/a.csv)"));
    EXPECT_EQ(PmStatusText(PmLotState::Success, {}, 1, {}),
              QStringLiteral("Programming Success\r\n Please Remove The Driver And Connect New Driver."));
    EXPECT_EQ(PmCounterText(2, 10), QStringLiteral("2/10"));
    EXPECT_EQ(PmAbortedLine(QStringLiteral("A"), QStringLiteral("L"), 2, 5),
              QStringLiteral("Lot configuration(A) for Lot - L of 2/5 drivers Aborted!!"));

    // Reads the leading number the way atoi does, with an optional sign and leading blanks. Any
    // result below 1, or text with no number, becomes 1, and an overflow saturates at 2147483647.
    const struct {
        const char* text;
        int quantity;
    } cases[] = {{"0", 1},      {"abc", 1}, {"", 1},
                 {"-5", 1},     {"12", 12}, {" 7", 7},
                 {"12abc", 12}, {"+3", 3},  {"99999999999999", 2147483647}};
    for (const auto& c : cases)
        EXPECT_EQ(ParsePmQuantity(QString::fromLatin1(c.text)), c.quantity) << c.text;
}

TEST(PmFiles, ExportCarriesTheEntryWithItsTimeAndDescription)
{
    DatabaseEntry e;
    e.PowerID = 1;
    e.ModelName = QStringLiteral("KV-040W-4W");
    e.Description = QStringLiteral("Warehouse A");
    e.GenTime = QStringLiteral("2026-3-07 08:01:02");
    e.OutputCurrent = {700, 700};
    e.CurveSel = 1;
    e.MaxDimmerThreshold = 870;
    e.MinDimmerThreshold = 120;
    e.MinOutputPercent = 10;
    e.DimtoOFF = 1;
    e.DriverOnThreshold = 80;
    e.DriverOffThreshold = 70;
    // The keys come out sorted with tab indentation, and the unit is part of each key name.
    const QByteArray expected =
        "{\n"
        "\t\"CurveSel\" : 1,\n"
        "\t\"Description\" : \"Warehouse A\",\n"
        "\t\"DimtoOFF\" : 1,\n"
        "\t\"DriverOffThreshold_x10mV\" : 70,\n"
        "\t\"DriverOnThreshold_x10mV\" : 80,\n"
        "\t\"GenTime\" : \"2026-3-07 08:01:02\",\n"
        "\t\"MaxDimmerThreshold_x10mV\" : 870,\n"
        "\t\"MinDimmerThreshold_x10mV\" : 120,\n"
        "\t\"MinOutputPercent\" : 10,\n"
        "\t\"ModelName\" : \"KV-040W-4W\",\n"
        "\t\"OutputCurrent_x1mA[0]\" : 700,\n"
        "\t\"OutputCurrent_x1mA[1]\" : 700,\n"
        "\t\"PowerID\" : 1\n"
        "}\n";
    EXPECT_EQ(PmExportBytes(e), expected);

    // Only the year, month and day are set, since the file name uses nothing else. The month is
    // written without padding and the day with two digits, followed by the model name and the
    // description in parentheses.
    LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 7;
    EXPECT_EQ(PmExportFileName(e, e.ModelName, t), QStringLiteral("2026-3-07 KV-040W-4W(Warehouse A)"));
    // A description with path separators must not put '/' into the file name.
    e.Description = QStringLiteral("../A/B");
    EXPECT_FALSE(PmExportFileName(e, e.ModelName, t).contains(QLatin1Char('/')));
}

TEST(PmFiles, CsvFolderIsTheStoredOneOrConfiguratorData)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A stored folder that exists is used as it is, and it needs no storing.
    PmCsvFolder f = PreparePmCsvFolder(dir.path(), dir.filePath(QStringLiteral("root")));
    EXPECT_EQ(f.folder, dir.path());
    EXPECT_FALSE(f.storeIt);

    // A stored folder that no longer exists falls back to ConfiguratorData under the data root.
    // That folder is created and is to be stored.
    f = PreparePmCsvFolder(dir.filePath(QStringLiteral("gone")), dir.path());
    EXPECT_EQ(f.folder, dir.path() + QStringLiteral("/ConfiguratorData"));
    EXPECT_TRUE(f.storeIt);
    EXPECT_TRUE(QDir(f.folder).exists());

    // A data root under a file cannot hold the folder.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // An empty stored folder falls back the same way. Here the creation fails, so the folder is
    // empty and the error text names the path.
    f = PreparePmCsvFolder(QString(), dir.filePath(QStringLiteral("file")));
    EXPECT_TRUE(f.folder.isEmpty());
    EXPECT_TRUE(f.error.startsWith(QStringLiteral("Failed to create log directory: ")
                                   + dir.filePath(QStringLiteral("file"))
                                   + QStringLiteral("/ConfiguratorData (Error: ")))
        << f.error.toStdString();

    EXPECT_TRUE(ProbeFolderWritable(dir.path()));
    // The single file left is the blocker, and the ConfiguratorData folder is not counted as a
    // file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // the probe is gone again
    // The probe fails on a folder the process cannot write to.
    EXPECT_FALSE(ProbeFolderWritable(QStringLiteral("/proc")));
}
