/*
 * Runs one production lot as a state machine, plus the status, counter and log texts of the
 * production page. start resets the run; step is called on each poll tick with the programmer and
 * driver state and the block just read, and returns PmLotActions (poll, write, sounds, result
 * record, end). A requested write reports back through writeFinished; stop and programmerGone end
 * the run at once, unless a write is pending, in which case the end is stored in m_end and applied
 * after writeFinished records the driver. m_programmed collects the identities already counted so
 * that a driver seen again is reported as a duplicate.
 */
#include "core/prog4w/PmLot.h"

#include <algorithm>
#include <climits>

QString PmStatusText(PmLotState state, const QString& lotText, int quantity, const QString& csvFile)
{
    // Only the Complete text uses the lot, quantity and record file arguments.
    switch (state) {
    case PmLotState::WaitDriver:
        return QStringLiteral("Wait Driver Connect");
    case PmLotState::Programming:
        return QStringLiteral("Start Programming");
    case PmLotState::Success:
        return QStringLiteral("Programming Success\r\n Please Remove The Driver And Connect New Driver.");
    case PmLotState::ModelMismatch:
        return QStringLiteral("Driver model mismatch");
    case PmLotState::Duplicate:
        return QStringLiteral(
            "Warning: Driver was programed, but a duplicate UID was found. Please remove the driver.");
    case PmLotState::Failure:
        return QStringLiteral("Program Failure!");
    case PmLotState::Complete:
        return QStringLiteral("Programming Of lot - %1 of quantity - %2  is complete!! See log(%3)")
            .arg(lotText, QString::number(quantity), csvFile);
    }
    return QString();
}

QString PmCounterText(int counter, int quantity) { return QStringLiteral("%1/%2").arg(counter).arg(quantity); }

// atoi-like parsing: leading blanks (space and codes 9..13), one optional sign, then digits up to
// the first non-digit, saturating at INT_MAX. Example: " 25abc" gives 25; "-3", "0" and "abc" give
// 1; "99999999999" gives INT_MAX.
int ParsePmQuantity(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || (text[i].unicode() >= 9 && text[i].unicode() <= 13)))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = std::min<long long>(value * 10 + (text[i].unicode() - '0'), INT_MAX);
    }
    if (negative || value < 1)
        return 1;
    return static_cast<int>(value);
}

QString PmStartedLine(const QString& description, const QString& lotText, int quantity)
{
    return QStringLiteral("Lot configuration(%1) for Lot - %2 of %3 drivers started.")
        .arg(description, lotText, QString::number(quantity));
}

QString PmAbortedLine(const QString& description, const QString& lotText, int counter, int quantity)
{
    return QStringLiteral("Lot configuration(%1) for Lot - %2 of %3/%4 drivers Aborted!!")
        .arg(description, lotText, QString::number(counter), QString::number(quantity));
}

QString PmCompletedLine(const QString& description, const QString& lotText, int quantity)
{
    return QStringLiteral("Lot configuration(%1) for Lot - %2 of %3 drivers Completed.")
        .arg(description, lotText, QString::number(quantity));
}

PmLot::Identity PmLot::IdentityOf(const DriverParamBlock& block)
{
    // The first kIdentityBytes of the serialized block identify a driver; these are the keys of
    // m_programmed.
    const auto bytes = block.toBytes();
    Identity id{};
    std::copy_n(bytes.begin(), kIdentityBytes, id.begin());
    return id;
}

void PmLot::start(const DriverParamBlock& lotBlock, int quantity)
{
    m_running = true;
    m_writePending = false;
    m_state = PmLotState::WaitDriver;
    m_flag = PmResultFlag::Neutral;
    m_counter = 0;
    // A quantity below 1 becomes 1, so a run always has at least one driver to program.
    m_quantity = std::max(1, quantity);
    m_lotBlock = lotBlock;
    m_programmed.clear();
    m_failed.reset();
    m_end = End::None;
    m_missedPolls = 0;
}

PmLotActions PmLot::end(End how)
{
    PmLotActions a;
    m_running = false;
    m_end = End::None;
    a.ended = true;
    // Completion wins over the way the run ended, so a stop after the last driver still reports
    // completed.
    if (m_state == PmLotState::Complete && m_counter >= m_quantity) {
        // The lot was complete already: it ends as completed, whatever ended it.
        a.completed = true;
        return a;
    }
    if (how == End::ProgrammerGone) {
        // The programmer's removal leaves the page in its Complete state with the Failure flag; a
        // plain stop only marks the run aborted.
        m_state = PmLotState::Complete;
        m_flag = PmResultFlag::Failure;
    }
    a.aborted = true;
    return a;
}

PmLotActions PmLot::stop()
{
    if (!m_running)
        return {};
    if (m_writePending) {
        // A stored end is kept, so a stop does not replace a pending programmer removal; the
        // removal below, however, replaces a pending stop.
        if (m_end == End::None)
            m_end = End::Stop;
        return {};
    }
    return end(End::Stop);
}

PmLotActions PmLot::programmerGone()
{
    if (!m_running)
        return {};
    if (m_writePending) {
        m_end = End::ProgrammerGone;
        return {};
    }
    return end(End::ProgrammerGone);
}

// Any answer resets the count; each missed poll adds one.
void PmLot::pollAnswered(bool driverAnswered) { m_missedPolls = driverAnswered ? 0 : m_missedPolls + 1; }

bool PmLot::driverLeft(bool driverConnected) const
{
    if (driverConnected)
        return false;
    // No listed driver: gone after enough polls without any answer; a driver of
    // an unlisted model answering in its place has replaced it.
    return m_missedPolls == 0 || m_missedPolls >= kLotPollsForRemoval;
}

PmLotActions PmLot::recordProgrammed(const DriverParamBlock& driver)
{
    PmLotActions a;
    a.playSuccess = true;
    m_programmed.insert(IdentityOf(driver));
    // Reaching the quantity sets Complete at once; the next step call then ends the run as
    // completed.
    ++m_counter;
    m_state = PmLotState::Success;
    m_flag = PmResultFlag::Success;
    a.record = ProductionResult::Pass;
    if (m_counter >= m_quantity) {
        m_flag = PmResultFlag::Neutral;
        m_state = PmLotState::Complete;
    }
    return a;
}

PmLotActions PmLot::step(bool programmerConnected, bool driverConnected, const DriverParamBlock& readBlock)
{
    PmLotActions a;
    if (!m_running)
        return a;
    if (!programmerConnected) {
        // The run ends at once, in red; its record is closed as a stopped run's is.
        return programmerGone();
    }
    auto waitAgain = [this] {
        m_state = PmLotState::WaitDriver;
        m_flag = PmResultFlag::Neutral;
    };
    switch (m_state) {
    case PmLotState::WaitDriver:
        if (!driverConnected) {
            a.poll = true;
            return a;
        }
        // A driver of a different model is never written; it must leave, or a driver of the lot's
        // model must answer, before the lot waits again.
        if (readBlock.PowerID != m_lotBlock.PowerID) {
            a.playError = true;
            m_state = PmLotState::ModelMismatch;
            m_flag = PmResultFlag::Failure;
            return a;
        }
        // The lot block takes this driver's identity fields, and its UID is later used to tell
        // whether the same driver is still connected.
        m_lotBlock.PowerID = readBlock.PowerID;
        m_lotBlock.UID = readBlock.UID;
        m_lotBlock.FirmwareVersion = readBlock.FirmwareVersion;
        m_lotBlock.HardwareVersion = readBlock.HardwareVersion;
        if (!SameSettings4w(readBlock, m_lotBlock)) {
            m_state = PmLotState::Programming;
            m_flag = PmResultFlag::Neutral;
            return a;
        }
        // A driver that already holds the settings is not written again: it counts as programmed
        // unless its identity was counted before, in which case it is a duplicate.
        if (m_programmed.count(IdentityOf(readBlock)) != 0) {
            a.playError = true;
            m_state = PmLotState::Duplicate;
            m_flag = PmResultFlag::Failure;
            a.record = ProductionResult::DuplicateUid;
            return a;
        }
        return recordProgrammed(readBlock);
    case PmLotState::Programming:
        if (m_writePending)
            return a;  // the write's result is on its way
        if (!driverConnected) {
            waitAgain();
            return a;
        }
        m_writePending = true;
        // The read block is kept so that writeFinished counts this driver, or remembers it as
        // failed.
        m_written = readBlock;
        a.write = true;
        return a;
    case PmLotState::Failure:
        // The same driver coming back with the lot's settings and not yet counted is counted now;
        // any other driver drops to the removal wait below.
        if (driverConnected && m_failed && readBlock.UID == m_failed->UID && readBlock.PowerID == m_failed->PowerID
            && SameSettings4w(readBlock, m_lotBlock) && m_programmed.count(IdentityOf(readBlock)) == 0) {
            m_failed.reset();
            return recordProgrammed(readBlock);
        }
        [[fallthrough]];
    case PmLotState::Success:
    case PmLotState::Duplicate:
        // The lot waits again when a driver with another UID answers or the current one has left;
        // otherwise it keeps polling.
        if ((driverConnected && readBlock.UID != m_lotBlock.UID) || driverLeft(driverConnected))
            waitAgain();
        else
            a.poll = true;
        return a;
    case PmLotState::ModelMismatch:
        if ((driverConnected && readBlock.PowerID == m_lotBlock.PowerID) || driverLeft(driverConnected))
            waitAgain();
        else
            a.poll = true;
        return a;
    case PmLotState::Complete:
        m_running = false;
        a.ended = true;
        a.completed = true;
        return a;
    }
    return a;
}

PmLotActions PmLot::writeFinished(bool ok)
{
    PmLotActions a;
    if (!m_writePending)
        return a;
    m_writePending = false;
    // A run that is no longer running ignores the result.
    if (!m_running)
        return a;
    if (ok) {
        m_failed.reset();
        a = recordProgrammed(m_written);
    } else {
        // The failed driver is kept so that the Failure branch of step can count it if it turns
        // out to hold the settings after all.
        m_failed = m_written;
        a.playError = true;
        m_state = PmLotState::Failure;
        m_flag = PmResultFlag::Failure;
        a.record = ProductionResult::Error;
    }
    if (m_end != End::None) {
        // The stop (or the programmer's removal) waited for this result: the driver is recorded, then the run ends.
        const PmLotActions ended = end(m_end);
        // The end flags are merged into the write's actions, so its sound and record are not lost
        // when the run ends.
        a.ended = ended.ended;
        a.completed = ended.completed;
        a.aborted = ended.aborted;
    }
    return a;
}
