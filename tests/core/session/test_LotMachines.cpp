#include "core/session/LotMachines.h"

#include <gtest/gtest.h>

namespace {

DriverParamBlock Config()
{
    DriverParamBlock b;
    b.PowerID = 1;
    b.OutputCurrent = {700, 700};
    b.CurveSel = 1;
    return b;
}

DriverParamBlock Driver(uint16_t powerId = 1, uint8_t uid = 1)
{
    DriverParamBlock b;
    b.PowerID = powerId;
    b.UID[7] = uid;
    b.OutputCurrent = {350, 350};
    b.FirmwareVersion = 0x0100;
    return b;
}

TEST(LotRun, DriversAreWrittenCountedAndMustBeRemoved)
{
    LotRun lot(ProgrammerFamily::FourWire);
    EXPECT_TRUE(lot.start().statusChanged);
    EXPECT_EQ(lot.status(), LotStatus::WaitDriver);
    bool poll = false;
    lot.tick(&poll);
    EXPECT_TRUE(poll);

    LotActions a = lot.driverPresent(Driver(), Config());
    EXPECT_TRUE(a.write);
    EXPECT_EQ(lot.state(), LotRun::State::Programming);
    EXPECT_EQ(lot.status(), LotStatus::Programming);
    EXPECT_FALSE(lot.canStart());
    poll = false;
    lot.tick(&poll);  // the write is on its way: no poll, no failure
    EXPECT_FALSE(poll);
    EXPECT_EQ(lot.status(), LotStatus::Programming);

    a = lot.writeFinished(true);
    EXPECT_TRUE(a.counted && a.playSuccess && a.statusChanged);
    EXPECT_EQ(lot.counter(), 1);
    EXPECT_EQ(lot.status(), LotStatus::Success);
    EXPECT_EQ(lot.state(), LotRun::State::Done);
    EXPECT_EQ(lot.recordDriver().UID, Driver().UID);
    EXPECT_TRUE(SameSettings4w(lot.recordBlock(), Config()));

    // Still plugged in: nothing happens until it is removed. One poll without a
    // reply is no removal; the second in a row is.
    EXPECT_FALSE(lot.driverPresent(Driver(), Config()).statusChanged);
    EXPECT_FALSE(lot.driverRemoved().statusChanged);
    EXPECT_FALSE(lot.driverPresent(Driver(), Config()).statusChanged);
    EXPECT_FALSE(lot.driverRemoved().statusChanged);
    EXPECT_TRUE(lot.driverRemoved().statusChanged);
    EXPECT_EQ(lot.status(), LotStatus::WaitDriver);
}

TEST(LotRun, RefusedDriversAndFailedWrites)
{
    struct Case {
        const char* name;
        DriverParamBlock driver;
        LotStatus status;
    };
    DriverParamBlock sameSettings = Config();
    sameSettings.UID[7] = 9;
    const Case cases[] = {
        {"another model", Driver(5), LotStatus::ModelMismatch},
        {"already configured", sameSettings, LotStatus::Duplicate},
    };
    for (const Case& c : cases) {
        LotRun lot(ProgrammerFamily::FourWire);
        lot.start();
        const LotActions a = lot.driverPresent(c.driver, Config());
        EXPECT_TRUE(a.playError) << c.name;
        EXPECT_FALSE(a.write) << c.name;
        EXPECT_EQ(lot.status(), c.status) << c.name;
        EXPECT_EQ(lot.state(), LotRun::State::Done) << c.name;
        EXPECT_EQ(lot.counter(), 0) << c.name;
    }

    // A failed write is reported at the next tick, and the same driver is tried again.
    LotRun lot(ProgrammerFamily::FourWire);
    lot.start();
    lot.driverPresent(Driver(), Config());
    EXPECT_FALSE(lot.writeFinished(false).statusChanged);
    bool poll = false;
    EXPECT_TRUE(lot.tick(&poll).statusChanged);
    EXPECT_EQ(lot.status(), LotStatus::Failure);
    EXPECT_EQ(lot.state(), LotRun::State::WaitDriver);
    EXPECT_TRUE(lot.driverPresent(Driver(), Config()).write);
}

TEST(LotRun, AFailureCanWaitForTheDriversRemoval)
{
    LotRun lot(ProgrammerFamily::ThreeWire, LotRun::Rules{true});
    lot.start();
    ASSERT_TRUE(lot.driverPresent(Driver(), Config()).write);
    const LotActions a = lot.writeFinished(false);
    EXPECT_TRUE(a.statusChanged && a.playError);
    EXPECT_FALSE(a.counted);
    EXPECT_EQ(lot.status(), LotStatus::Failure);
    EXPECT_EQ(lot.state(), LotRun::State::Done);
    bool poll = false;
    EXPECT_FALSE(lot.tick(&poll).statusChanged);  // shown once, polled for its removal
    EXPECT_TRUE(poll);
    EXPECT_FALSE(lot.driverPresent(Driver(), Config()).write);  // the same driver is not tried again
    EXPECT_EQ(lot.status(), LotStatus::Failure);
    lot.driverRemoved();
    EXPECT_TRUE(lot.driverPresent(Driver(2, 2), Config()).statusChanged);

    // A failed write of a stopped run changes nothing.
    LotRun stopped(ProgrammerFamily::ThreeWire, LotRun::Rules{true});
    stopped.start();
    stopped.driverPresent(Driver(), Config());
    stopped.stop();
    EXPECT_FALSE(stopped.writeFinished(false).statusChanged);
    EXPECT_EQ(stopped.status(), LotStatus::Stopped);
    EXPECT_TRUE(stopped.canStart());
}

TEST(LotRun, AWriteThatEndsAfterStopIsCountedWithoutChangingTheStatus)
{
    LotRun lot(ProgrammerFamily::FourWire);
    lot.start();
    lot.driverPresent(Driver(), Config());
    lot.stop();
    EXPECT_EQ(lot.status(), LotStatus::Stopped);
    EXPECT_FALSE(lot.canStart());  // the write of the stopped run is still on its way
    EXPECT_FALSE(lot.start().statusChanged);

    const LotActions a = lot.writeFinished(true);
    EXPECT_TRUE(a.counted);
    EXPECT_FALSE(a.statusChanged);
    EXPECT_EQ(lot.status(), LotStatus::Stopped);
    EXPECT_EQ(lot.counter(), 1);
    EXPECT_TRUE(SameSettings4w(lot.recordBlock(), Config()));  // the block written, not a later edit
    EXPECT_TRUE(lot.canStart());
    lot.start();
    EXPECT_EQ(lot.counter(), 0);
}

TEST(LotRun, AFailedWriteThatTookIsCountedWhenItsDriverShowsTheBlock)
{
    // The write's reply was lost (or the driver was pulled out during the attempts
    // after it): the driver holds the configuration although the write failed.
    DriverParamBlock programmed = Config();
    programmed.UID = Driver().UID;
    DriverParamBlock stranger = programmed;
    stranger.UID[7] = 7;
    const auto failOnce = [](LotRun& lot) {
        lot.start();
        ASSERT_TRUE(lot.driverPresent(Driver(), Config()).write);
        lot.writeFinished(false);
        bool poll = false;
        lot.tick(&poll);
        ASSERT_EQ(lot.status(), LotStatus::Failure);
    };
    for (const bool waitsForRemoval : {false, true}) {
        SCOPED_TRACE(waitsForRemoval ? "failure waits for removal" : "failure shown at the next tick");
        LotRun lot(ProgrammerFamily::FourWire, LotRun::Rules{waitsForRemoval});
        failOnce(lot);
        // Still without the block: tried again, or left alone until it is removed.
        EXPECT_EQ(lot.driverPresent(Driver(), Config()).write, !waitsForRemoval);
        if (!waitsForRemoval) {
            bool poll = false;
            lot.writeFinished(false);
            lot.tick(&poll);
        }
        const LotActions a = lot.driverPresent(programmed, Config());
        EXPECT_TRUE(a.counted && a.playSuccess && a.statusChanged);
        EXPECT_EQ(lot.status(), LotStatus::Success);
        EXPECT_EQ(lot.state(), LotRun::State::Done);
        EXPECT_EQ(lot.counter(), 1);
        EXPECT_EQ(lot.recordDriver().OutputCurrent[0], 350);  // as read before the write
        EXPECT_TRUE(SameSettings4w(lot.recordBlock(), Config()));
        // Counted once: plugged back later, it is a duplicate.
        EXPECT_FALSE(lot.driverPresent(programmed, Config()).counted);
        lot.driverRemoved();
        lot.driverRemoved();
        EXPECT_FALSE(lot.driverPresent(programmed, Config()).counted);
        EXPECT_EQ(lot.status(), LotStatus::Duplicate);
    }

    // Another driver that holds the block is a duplicate as ever.
    LotRun lot(ProgrammerFamily::FourWire);
    failOnce(lot);
    EXPECT_FALSE(lot.driverPresent(stranger, Config()).counted);
    EXPECT_EQ(lot.status(), LotStatus::Duplicate);

    // The run ends (the programmer went) and starts again with the same configuration:
    // the driver of the failed write still counts.
    LotRun again(ProgrammerFamily::ThreeWire, LotRun::Rules{true});
    failOnce(again);
    again.stop();
    again.start();
    EXPECT_TRUE(again.driverPresent(programmed, Config()).counted);
    EXPECT_EQ(again.counter(), 1);

    // Nor one whose configuration has since changed: the driver is written again.
    LotRun edited(ProgrammerFamily::FourWire);
    failOnce(edited);
    DriverParamBlock other = Config();
    other.OutputCurrent = {900, 900};
    const LotActions a = edited.driverPresent(programmed, other);
    EXPECT_FALSE(a.counted);
    EXPECT_TRUE(a.write);
}

TEST(LotRun, ThreeWireBlocksCompareTheirNinetyFourSettingsBytes)
{
    DriverParamBlock driver = Config();
    DriverParamBlock config = Config();
    config.LS_HysteresisTime = 4;  // beyond the 4-wire settings
    LotRun four(ProgrammerFamily::FourWire);
    four.start();
    four.driverPresent(driver, config);
    EXPECT_EQ(four.status(), LotStatus::Duplicate);
    LotRun three(ProgrammerFamily::ThreeWire);
    three.start();
    EXPECT_TRUE(three.driverPresent(driver, config).write);
}

TEST(FirmwareLot, UpdatesDriversOfTheImageModelWithAnotherVersion)
{
    FirmwareLot lot;
    lot.start(1, 0x0102);
    bool poll = false;
    lot.tick(&poll);
    EXPECT_TRUE(poll);

    LotActions a = lot.driverPresent(Driver());
    EXPECT_TRUE(a.transfer);
    EXPECT_EQ(lot.state(), FirmwareLot::State::Transferring);
    poll = false;
    EXPECT_TRUE(lot.tick(&poll).statusChanged);
    EXPECT_FALSE(poll);
    EXPECT_EQ(lot.status(), LotStatus::Transferring);

    a = lot.transferFinished(true);
    EXPECT_TRUE(a.counted);
    EXPECT_EQ(lot.counter(), 1);
    EXPECT_EQ(lot.status(), LotStatus::Success);
    EXPECT_EQ(lot.driver().FirmwareVersion, 0x0100);  // as read before the update
    lot.driverRemoved();
    EXPECT_EQ(lot.status(), LotStatus::Success);  // one lost reply
    lot.driverRemoved();
    EXPECT_EQ(lot.status(), LotStatus::WaitDriver);

    DriverParamBlock current = Driver();
    current.FirmwareVersion = 0x0102;
    EXPECT_FALSE(lot.driverPresent(current).transfer);
    EXPECT_EQ(lot.status(), LotStatus::Duplicate);
    lot.driverRemoved();
    EXPECT_FALSE(lot.driverPresent(Driver(2)).transfer);
    EXPECT_EQ(lot.status(), LotStatus::ModelMismatch);
    lot.driverRemoved();

    // A failure ends in Done; stopping during a transfer still takes its result.
    lot.driverPresent(Driver());
    lot.stop();
    EXPECT_EQ(lot.status(), LotStatus::Stopped);
    a = lot.transferFinished(false);
    EXPECT_FALSE(a.counted);
    EXPECT_EQ(lot.status(), LotStatus::Failure);
    EXPECT_EQ(lot.counter(), 1);
}

TEST(FirmwareLot, AnUpdateCanCountOnlyOnceTheDriverReportsTheNewVersion)
{
    FirmwareLot lot(FirmwareLot::Rules{10, true});
    lot.start(1, 0x0102);
    ASSERT_TRUE(lot.driverPresent(Driver()).transfer);
    EXPECT_FALSE(lot.transferFinished(true).counted);  // not yet: the driver is read again
    EXPECT_EQ(lot.state(), FirmwareLot::State::Verifying);
    bool poll = false;
    lot.tick(&poll);
    EXPECT_TRUE(poll);
    EXPECT_FALSE(lot.driverPresent(Driver()).statusChanged);  // still the old version (it restarts)
    lot.driverRemoved();                                      // or not there for a moment
    DriverParamBlock updated = Driver();
    updated.FirmwareVersion = 0x0102;
    LotActions a = lot.driverPresent(updated);
    EXPECT_TRUE(a.counted && a.statusChanged);
    EXPECT_EQ(lot.status(), LotStatus::Success);
    EXPECT_EQ(lot.driver().FirmwareVersion, 0x0100);
    EXPECT_EQ(lot.updatedDriver().FirmwareVersion, 0x0102);

    // Ten reads without the new version: a failure, not counted.
    lot.driverRemoved();
    DriverParamBlock other = Driver(1, 2);
    ASSERT_TRUE(lot.driverPresent(other).transfer);
    lot.transferFinished(true);
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(lot.driverPresent(other).statusChanged) << i;
    a = lot.driverPresent(other);
    EXPECT_TRUE(a.statusChanged);
    EXPECT_FALSE(a.counted);
    EXPECT_EQ(lot.status(), LotStatus::Failure);
    EXPECT_EQ(lot.counter(), 1);

    // Stop during a transfer waits for its result: the updated driver is still counted.
    lot.driverRemoved();
    DriverParamBlock third = Driver(1, 3);
    ASSERT_TRUE(lot.driverPresent(third).transfer);
    EXPECT_FALSE(lot.stop().statusChanged);
    EXPECT_TRUE(lot.stopPending());
    EXPECT_TRUE(lot.running());
    lot.transferFinished(true);
    third.FirmwareVersion = 0x0102;
    a = lot.driverPresent(third);
    EXPECT_TRUE(a.counted);
    EXPECT_EQ(lot.status(), LotStatus::Success);
    EXPECT_FALSE(lot.running());
    EXPECT_FALSE(lot.stopPending());
    EXPECT_EQ(lot.counter(), 2);
}

TEST(LotRun, ADriverSwappedWithinAPollIntervalIsANewDriver)
{
    // Whatever the lot finished with, another driver (another UID) in its place
    // is looked at at once; the same driver left in place changes nothing.
    DriverParamBlock configured = Config();
    configured.UID[7] = 1;
    struct Case {
        const char* name;
        DriverParamBlock first;
        bool writeFails;
        LotStatus done;
    };
    const Case cases[] = {
        {"written", Driver(), false, LotStatus::Success},
        {"already configured", configured, false, LotStatus::Duplicate},
        {"another model", Driver(5), false, LotStatus::ModelMismatch},
        {"failed, waiting for removal", Driver(), true, LotStatus::Failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LotRun lot(ProgrammerFamily::FourWire, LotRun::Rules{true});
        lot.start();
        if (lot.driverPresent(c.first, Config()).write)
            lot.writeFinished(!c.writeFails);
        ASSERT_EQ(lot.state(), LotRun::State::Done);
        ASSERT_EQ(lot.status(), c.done);
        const int counted = lot.counter();
        EXPECT_FALSE(lot.takesAsNewDriver(c.first));
        EXPECT_FALSE(lot.driverPresent(c.first, Config()).statusChanged);

        const DriverParamBlock next = Driver(1, 2);
        EXPECT_TRUE(lot.takesAsNewDriver(next));
        const LotActions a = lot.driverPresent(next, Config());
        EXPECT_TRUE(a.write);
        EXPECT_EQ(lot.status(), LotStatus::Programming);
        lot.writeFinished(true);
        EXPECT_EQ(lot.counter(), counted + 1);
        EXPECT_EQ(lot.recordDriver().UID, next.UID);
    }
}

TEST(FirmwareLot, ADriverSwappedWithinAPollIntervalIsANewDriver)
{
    DriverParamBlock current = Driver();
    current.FirmwareVersion = 0x0102;
    struct Case {
        const char* name;
        DriverParamBlock first;
        bool transferFails;
        LotStatus done;
    };
    const Case cases[] = {
        {"updated", Driver(), false, LotStatus::Success},
        {"already at the version", current, false, LotStatus::Duplicate},
        {"another model", Driver(5), false, LotStatus::ModelMismatch},
        {"failed", Driver(), true, LotStatus::Failure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareLot lot;
        lot.start(1, 0x0102);
        if (lot.driverPresent(c.first).transfer)
            lot.transferFinished(!c.transferFails);
        ASSERT_EQ(lot.status(), c.done);
        EXPECT_FALSE(lot.takesAsNewDriver(c.first));
        EXPECT_FALSE(lot.driverPresent(c.first).statusChanged);
        lot.driverRemoved();  // one lost reply in between changes nothing
        EXPECT_FALSE(lot.driverPresent(c.first).statusChanged);

        const DriverParamBlock next = Driver(1, 2);
        EXPECT_TRUE(lot.takesAsNewDriver(next));
        EXPECT_TRUE(lot.driverPresent(next).transfer);
        EXPECT_EQ(lot.driver().UID, next.UID);
    }
}

TEST(FirmwareLot, AFailedTransferThatTookIsCountedWhenItsDriverReportsTheNewVersion)
{
    // The Finish reply was lost: the driver restarts into the image all the same.
    DriverParamBlock updated = Driver();
    updated.FirmwareVersion = 0x0102;
    DriverParamBlock stranger = updated;
    stranger.UID[7] = 7;
    const auto failOnce = [](FirmwareLot& lot) {
        lot.start(1, 0x0102);
        ASSERT_TRUE(lot.driverPresent(Driver()).transfer);
        ASSERT_FALSE(lot.transferFinished(false).counted);
        ASSERT_EQ(lot.status(), LotStatus::Failure);
    };
    for (const bool replugged : {false, true}) {
        SCOPED_TRACE(replugged ? "plugged back" : "still plugged in");
        FirmwareLot lot;
        failOnce(lot);
        // Still at the old version: the failure stands (the driver must be re-linked).
        EXPECT_FALSE(lot.driverPresent(Driver()).statusChanged);
        if (replugged) {
            lot.driverRemoved();
            lot.driverRemoved();
            ASSERT_EQ(lot.status(), LotStatus::WaitDriver);
        }
        const LotActions a = lot.driverPresent(updated);
        EXPECT_TRUE(a.counted && a.statusChanged);
        EXPECT_FALSE(a.transfer);
        EXPECT_EQ(lot.status(), LotStatus::Success);
        EXPECT_EQ(lot.counter(), 1);
        EXPECT_EQ(lot.driver().FirmwareVersion, 0x0100);  // the version before the update, for the record
        EXPECT_EQ(lot.updatedDriver().FirmwareVersion, 0x0102);
        // Counted once.
        EXPECT_FALSE(lot.driverPresent(updated).counted);
        lot.driverRemoved();
        lot.driverRemoved();
        EXPECT_FALSE(lot.driverPresent(updated).counted);
        EXPECT_EQ(lot.status(), LotStatus::Duplicate);
    }

    // Another driver at the new version proves nothing.
    FirmwareLot lot;
    failOnce(lot);
    EXPECT_FALSE(lot.driverPresent(stranger).counted);
    EXPECT_EQ(lot.status(), LotStatus::Duplicate);

    // Nor does the driver under a run with another image.
    FirmwareLot other;
    failOnce(other);
    other.start(1, 0x0103);
    DriverParamBlock atOther = Driver();
    atOther.FirmwareVersion = 0x0103;
    EXPECT_FALSE(other.driverPresent(atOther).counted);
}

TEST(LotStatusTables, EveryStatusTheMachinesShowHasAText)
{
    for (const LotStatusTable& table : {DesignLotStatusTable(), FirmwareLotStatusTable4w()}) {
        for (LotStatus s : {LotStatus::WaitDriver, LotStatus::Programming, LotStatus::Success, LotStatus::ModelMismatch,
                            LotStatus::Duplicate, LotStatus::Failure, LotStatus::Stopped})
            EXPECT_FALSE(table[static_cast<size_t>(s)].text.isEmpty());
    }
    EXPECT_EQ(DesignLotStatusTable()[static_cast<size_t>(LotStatus::Success)].text,
              QStringLiteral("Program Success And Remove"));
}

}  // namespace
