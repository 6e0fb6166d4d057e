/*
 * Holds the status texts of the two lot pages and the two state machines that run a lot. LotRun
 * programs settings: each present driver is checked against the configured block and moves the run
 * through WaitDriver, Programming and Done. A failed write is remembered, so a later poll showing
 * that block on the same driver still counts. FirmwareLot does the same for firmware images
 * through Transferring and an optional Verifying phase. Neither touches the link: each call
 * returns LotActions saying whether to write, transfer, poll, sound or count, and the page feeds
 * back polls, ticks and completions.
 */
#include "core/session/LotMachines.h"

namespace {

LotStatusTable MakeTable(std::initializer_list<std::pair<LotStatus, LotStatusStyle>> rows)
{
    // Value-initialised, so a status left out keeps a default style; the design table, for one,
    // lists no Transferring.
    LotStatusTable table{};
    for (const auto& [status, style] : rows)
        table[static_cast<size_t>(status)] = style;
    return table;
}

}  // namespace

LotStatusTable DesignLotStatusTable()
{
    return MakeTable({
        {LotStatus::WaitDriver, {QStringLiteral("Wait Driver Connect"), LotColour::Green}},
        {LotStatus::Programming, {QStringLiteral("Start Programming"), LotColour::Green}},
        {LotStatus::Success, {QStringLiteral("Program Success And Remove"), LotColour::Red}},
        {LotStatus::ModelMismatch, {QStringLiteral("Driver model mismatch!"), LotColour::Red}},
        {LotStatus::Duplicate, {QStringLiteral("Duplicate configuration!"), LotColour::Red}},
        {LotStatus::Failure, {QStringLiteral("Program Failure"), LotColour::Red}},
        {LotStatus::Stopped, {QStringLiteral("Batch Program Stopped"), LotColour::Red}},
    });
}

LotStatusTable FirmwareLotStatusTable4w()
{
    return MakeTable({
        {LotStatus::WaitDriver, {QStringLiteral("Wait Driver Connect"), LotColour::Green}},
        {LotStatus::Programming, {QStringLiteral("Start Programming"), LotColour::Green}},
        {LotStatus::Transferring, {QStringLiteral("ISP Programming..."), LotColour::Green}},
        {LotStatus::Success, {QStringLiteral("Firmware Update Success And Next!"), LotColour::Red}},
        {LotStatus::ModelMismatch, {QStringLiteral("Driver model mismatch!"), LotColour::Red}},
        {LotStatus::Duplicate, {QStringLiteral("Driver Firmware Hasbeen updated And Next!"), LotColour::Red}},
        {LotStatus::Failure, {QStringLiteral("Firmware Update Failure And ReLink!"), LotColour::Red}},
        {LotStatus::Stopped, {QStringLiteral("Batch ISP Stopped"), LotColour::Red}},
    });
}

bool SameDriver(const DriverParamBlock& a, const DriverParamBlock& b)
{
    // Identity is PowerID and UID only; settings and firmware version play no part.
    return a.PowerID == b.PowerID && a.UID == b.UID;
}

// ---------------------------------------------------------------- LotRun

LotActions LotRun::show(LotStatus status)
{
    m_status = status;
    LotActions a;
    a.statusChanged = true;
    return a;
}

LotActions LotRun::start()
{
    // A refused start returns no actions and leaves the run as it was.
    if (!canStart())
        return {};
    m_running = true;
    m_counter = 0;
    m_missedPolls = 0;
    m_state = State::WaitDriver;
    // A failed write of the run before is kept: a run started again after the
    // programmer went (the 3-wire page ends its run then) still counts its driver.
    return show(LotStatus::WaitDriver);
}

LotActions LotRun::stop()
{
    // The state is left as it is, so a write still pending finishes through writeFinished and is
    // counted.
    if (!m_running)
        return {};
    m_running = false;
    return show(LotStatus::Stopped);
}

bool LotRun::tookFailedWrite(const DriverParamBlock& driver, const DriverParamBlock& config) const
{
    // Nothing is matched while a new write is in flight, since that write's outcome replaces the
    // record.
    if (!m_failedWrite || m_writePending)
        return false;
    // Looked for while waiting, or while a failure waits for the driver's removal.
    const bool looking = m_state == State::WaitDriver || (m_state == State::Done && m_status == LotStatus::Failure);
    const FailedWrite& f = *m_failedWrite;
    // Counts as taken only when the same driver now holds the failed block's settings and the
    // page's config is still that block; a changed config drops the match.
    return looking && driver.PowerID == f.driver.PowerID && driver.UID == f.driver.UID
           && SameSettings(driver, f.block, m_family) && SameSettings(config, f.block, m_family);
}

LotActions LotRun::finishWith(const DriverParamBlock& driver, LotStatus status)
{
    m_state = State::Done;
    // Remembered so that a different driver polled later is recognised as new.
    m_doneDriver = driver;
    return show(status);
}

bool LotRun::takesAsNewDriver(const DriverParamBlock& driver) const
{
    return m_state == State::WaitDriver || (m_state == State::Done && !SameDriver(driver, m_doneDriver));
}

LotActions LotRun::driverPresent(const DriverParamBlock& driver, const DriverParamBlock& config)
{
    if (!m_running)
        return {};
    // Any sighting resets the removal count, so a removal needs consecutive missed polls.
    m_missedPolls = 0;
    // Another driver in place of the one the lot finished with (swapped within a
    // poll interval): it is a new driver, not the one shown as done.
    if (m_state == State::Done && !SameDriver(driver, m_doneDriver) && !m_writePending)
        m_state = State::WaitDriver;
    if (tookFailedWrite(driver, config)) {
        // The failed write took: the driver holds the block. Count and record it.
        LotActions a = finishWith(driver, LotStatus::Success);
        a.playSuccess = true;
        a.counted = true;
        ++m_counter;
        m_recordDriver = m_failedWrite->driver;
        m_recordBlock = m_failedWrite->block;
        m_failedWrite.reset();
        return a;
    }
    // In Programming, or in Done with the same driver, a poll changes nothing.
    if (m_state != State::WaitDriver)
        return {};
    LotActions a;
    // A config of another model finishes at once with an error sound, and no write is asked for.
    if (config.PowerID != driver.PowerID) {
        a = finishWith(driver, LotStatus::ModelMismatch);
        a.playError = true;
    } else if (SameSettings(driver, config, m_family)) {
        a = finishWith(driver, LotStatus::Duplicate);
        a.playError = true;
    } else {
        a = show(LotStatus::Programming);
        m_state = State::Programming;
        // With a write still pending, only the status changes; no second write is asked for, and
        // the pending write keeps its recorded driver and block.
        if (!m_writePending) {
            m_writePending = true;
            m_writingDriver = driver;
            m_writingBlock = config;
            a.write = true;
        }
    }
    return a;
}

LotActions LotRun::driverRemoved()
{
    if (!m_running)
        return {};
    // Counted in every state, but only Done returns to WaitDriver, after kLotPollsForRemoval
    // misses in a row.
    ++m_missedPolls;
    if (m_state != State::Done || m_missedPolls < kLotPollsForRemoval)
        return {};
    m_state = State::WaitDriver;
    return show(LotStatus::WaitDriver);
}

LotActions LotRun::tick(bool* poll)
{
    if (!m_running)
        return {};
    // *poll is only ever set to true, so the caller must start it false.
    if (m_state != State::Programming) {
        *poll = true;
        return {};
    }
    // The tick stays quiet while the write is pending.
    if (m_writePending)
        return {};
    // The write did not succeed within its attempts.
    m_state = State::WaitDriver;
    // Programming with no pending write means a failed write without failureWaitsForRemoval; the
    // run goes back to WaitDriver, where tookFailedWrite can still count the driver on its next
    // poll.
    return show(LotStatus::Failure);
}

LotActions LotRun::writeFinished(bool ok)
{
    // A report with no write pending is ignored.
    if (!m_writePending)
        return {};
    m_writePending = false;
    // Success clears any remembered failure; a failure is remembered only while the run is on.
    if (ok)
        m_failedWrite.reset();
    else if (m_running)
        m_failedWrite = FailedWrite{m_writingDriver, m_writingBlock};
    // With failureWaitsForRemoval, the failure is shown at once and the driver must go before the
    // next is taken; otherwise the state stays Programming for tick() to resolve.
    if (!ok && m_rules.failureWaitsForRemoval) {
        if (!m_running || m_state != State::Programming)
            return {};
        LotActions a = finishWith(m_writingDriver, LotStatus::Failure);
        a.playError = true;
        return a;
    }
    if (!ok)
        return {};  // still Programming: the next tick reports the failure
    LotActions a;
    a.playSuccess = true;
    a.counted = true;
    ++m_counter;
    m_recordDriver = m_writingDriver;
    m_recordBlock = m_writingBlock;
    if (!m_running)
        return a;  // stopped meanwhile: counted and recorded, the status stays
    // Only statusChanged is taken from finishWith; the sound and count flags were set above.
    const LotActions shown = finishWith(m_writingDriver, LotStatus::Success);
    a.statusChanged = shown.statusChanged;
    return a;
}

LotActions LotRun::programmerGone()
{
    // A vanished programmer is treated like a tick, so a write that has already failed turns into
    // Failure; the poll request is dropped.
    bool poll = false;
    return tick(&poll);
}

// ---------------------------------------------------------------- FirmwareLot

LotActions FirmwareLot::show(LotStatus status)
{
    m_status = status;
    LotActions a;
    a.statusChanged = true;
    return a;
}

LotActions FirmwareLot::start(uint16_t imagePowerId, uint16_t imageVersion)
{
    // Unlike LotRun there is no canStart check, and a remembered failed transfer is kept across
    // starts.
    m_running = true;
    m_stopPending = false;
    m_counter = 0;
    m_missedPolls = 0;
    m_imagePowerId = imagePowerId;
    m_imageVersion = imageVersion;
    m_state = State::WaitDriver;
    return show(LotStatus::WaitDriver);
}

LotActions FirmwareLot::stop()
{
    if (!m_running)
        return {};
    // With stopAfterResult, a stop during a transfer or its verification only marks the stop;
    // finish() ends the run once the result is in.
    if (m_rules.stopAfterResult && (m_state == State::Transferring || m_state == State::Verifying)) {
        m_stopPending = true;
        return {};
    }
    m_running = false;
    return show(LotStatus::Stopped);
}

bool FirmwareLot::takesAsNewDriver(const DriverParamBlock& driver) const
{
    return m_state == State::WaitDriver || (m_state == State::Done && !SameDriver(driver, m_doneDriver));
}

bool FirmwareLot::tookFailedTransfer(const DriverParamBlock& driver) const
{
    if (!m_failedTransfer)
        return false;
    const bool looking = m_state == State::WaitDriver || (m_state == State::Done && m_status == LotStatus::Failure);
    const FailedTransfer& f = *m_failedTransfer;
    // A failed transfer counts as done if the same driver now reports the image's version and the
    // image has not changed since.
    return looking && SameDriver(driver, f.driver) && f.imagePowerId == m_imagePowerId
           && f.imageVersion == m_imageVersion && driver.FirmwareVersion == m_imageVersion;
}

LotActions FirmwareLot::driverPresent(const DriverParamBlock& driver)
{
    // Verifying is handled first, so each poll counts as one verification read.
    if (m_running && m_state == State::Verifying)
        return verifyRead(&driver);
    if (!m_running)
        return {};
    m_missedPolls = 0;
    // Another driver in place of the one the lot finished with: a new driver.
    if (m_state == State::Done && !SameDriver(driver, m_doneDriver))
        m_state = State::WaitDriver;
    if (tookFailedTransfer(driver)) {
        // The failed transfer took: the same driver now runs the image's version.
        m_driver = m_failedTransfer->driver;
        m_failedTransfer.reset();
        return finish(true, driver);
    }
    if (m_state != State::WaitDriver)
        return {};
    LotActions a;
    // Recorded for every newly taken driver, including one about to be transferred, so a swap is
    // noticed whatever the outcome.
    m_doneDriver = driver;
    // Unlike LotRun, these outcomes carry no sound.
    if (m_imagePowerId != driver.PowerID) {
        a = show(LotStatus::ModelMismatch);
        m_state = State::Done;
    } else if (m_imageVersion == driver.FirmwareVersion) {
        a = show(LotStatus::Duplicate);
        m_state = State::Done;
    } else {
        a = show(LotStatus::Programming);
        m_state = State::Transferring;
        m_driver = driver;
        a.transfer = true;
    }
    return a;
}

LotActions FirmwareLot::driverRemoved()
{
    if (m_running && m_state == State::Verifying)
        return verifyRead(nullptr);
    if (!m_running)
        return {};
    ++m_missedPolls;
    if (m_state != State::Done || m_missedPolls < kLotPollsForRemoval)
        return {};
    m_state = State::WaitDriver;
    return show(LotStatus::WaitDriver);
}

LotActions FirmwareLot::tick(bool* poll)
{
    if (!m_running)
        return {};
    // During a transfer each tick shows Transferring again and asks for no poll.
    if (m_state == State::Transferring)
        return show(LotStatus::Transferring);
    *poll = true;  // waiting for a driver, for its removal, or for its new version
    return {};
}

LotActions FirmwareLot::transferFinished(bool ok)
{
    if (m_state != State::Transferring)
        return {};
    // With verifyReads set, success is held back until a poll shows the new version.
    if (ok && m_rules.verifyReads > 0) {
        m_state = State::Verifying;
        m_reads = 0;
        return {};
    }
    // Without verification, the updated block is the old one with the image's version filled in.
    DriverParamBlock after = m_driver;
    after.FirmwareVersion = m_imageVersion;
    return finish(ok, after);
}

LotActions FirmwareLot::verifyRead(const DriverParamBlock* driver)
{
    // Each poll, with or without a driver, is one read; a match on PowerID, UID and version
    // succeeds at once. With verifyReads 3, three polls without a match end in failure.
    if (driver && driver->PowerID == m_imagePowerId && driver->UID == m_driver.UID
        && driver->FirmwareVersion == m_imageVersion)
        return finish(true, *driver);
    if (++m_reads >= m_rules.verifyReads)
        return finish(false, driver ? *driver : m_driver);
    return {};
}

LotActions FirmwareLot::finish(bool ok, const DriverParamBlock& after)
{
    m_state = State::Done;
    // The pre-transfer block becomes the done driver, and its UID is what later polls are compared
    // against.
    m_doneDriver = m_driver;
    if (ok)
        m_failedTransfer.reset();
    else
        m_failedTransfer = FailedTransfer{m_driver, m_imagePowerId, m_imageVersion};
    // A stop asked for meanwhile ends the run now; the result is still shown, counted and recorded.
    LotActions a = show(ok ? LotStatus::Success : LotStatus::Failure);
    // Only a success is counted and updates m_updated.
    if (ok) {
        ++m_counter;
        m_updated = after;
        a.counted = true;
    }
    if (m_stopPending) {
        m_stopPending = false;
        m_running = false;
    }
    return a;
}
