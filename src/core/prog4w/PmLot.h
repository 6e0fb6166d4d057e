#pragma once

#include "core/data/DriverParamBlock.h"
#include "core/data/LotRecord.h"
#include "core/session/LotMachines.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <set>

// The lot run of the production page, without widgets or I/O: the page feeds
// it the programmer and driver state once per tick and carries out what each
// step asks for (poll, write, sound, record row, closing line).

enum class PmLotState {
    WaitDriver = 0,
    Programming = 1,
    Success = 2,
    ModelMismatch = 3,
    Duplicate = 4,
    Failure = 5,
    Complete = 6,
};

// Selects the colour of the status text.
enum class PmResultFlag { Neutral = 0, Failure = 1, Success = 2 };

// The status text of a state; the completion text names the lot, its quantity
// and the record file.
QString PmStatusText(PmLotState state, const QString& lotText, int quantity, const QString& csvFile);

// "%d/%d"
QString PmCounterText(int counter, int quantity);

// A quantity typed by the operator, read like C's atoi (leading blanks, a
// sign, the digits up to the first other character; too large a number ends
// at INT_MAX). Anything below 1 gives 1.
int ParsePmQuantity(const QString& text);

// The start and end lines of a production lot (record file and event log).
QString PmStartedLine(const QString& description, const QString& lotText, int quantity);
QString PmAbortedLine(const QString& description, const QString& lotText, int counter, int quantity);
QString PmCompletedLine(const QString& description, const QString& lotText, int quantity);

// What one step (or the end of a write) asks the page to do.
struct PmLotActions {
    bool poll = false;   // start a driver poll
    bool write = false;  // write the lot block's settings to the driver
    bool playSuccess = false;
    bool playError = false;
    std::optional<ProductionResult> record;  // a record row for the lot block, and its log line
    bool ended = false;                      // the run is over (enable rules)
    bool completed = false;                  // write the completion line
    bool aborted = false;                    // the programmer went: write the aborted line
};

class PmLot {
public:
    static constexpr int kIdentityBytes = 14;  // PowerID, UID, FirmwareVersion, HardwareVersion
    using Identity = std::array<uint8_t, kIdentityBytes>;

    // A new run: counter 0, state WaitDriver, neutral colour, nothing programmed yet.
    void start(const DriverParamBlock& lotBlock, int quantity);
    // Stop Lot Programming. While a settings write is on its way the stop waits
    // for its result (stopPending()): the driver is recorded first, and a write
    // that completes the lot ends it as completed, not aborted.
    PmLotActions stop();
    // The programmer went (or was unplugged and plugged back between two ticks):
    // the run ends at once in red with the aborted line, after a write on its
    // way has been recorded.
    PmLotActions programmerGone();

    // What each poll found, as the session reported it: a driver answered
    // (listed or not) or none did. A programmed driver counts as removed only
    // after kLotPollsForRemoval polls in a row without a driver, so one lost
    // reply never turns a driver still plugged in into a new (duplicate) one.
    void pollAnswered(bool driverAnswered);

    // One tick. driverConnected and readBlock are the page's view of the driver
    // after the latest poll result.
    PmLotActions step(bool programmerConnected, bool driverConnected, const DriverParamBlock& readBlock);
    // The settings write asked for by a step has finished.
    PmLotActions writeFinished(bool ok);

    bool running() const { return m_running; }
    PmLotState state() const { return m_state; }
    PmResultFlag resultFlag() const { return m_flag; }
    int counter() const { return m_counter; }
    int quantity() const { return m_quantity; }
    bool writePending() const { return m_writePending; }
    bool stopPending() const { return m_end != End::None; }
    // The configuration being written; bytes 0..13 are those of the driver last examined.
    const DriverParamBlock& lotBlock() const { return m_lotBlock; }
    // Drivers recorded as programmed in this run (their identity bytes only).
    size_t programmedCount() const { return m_programmed.size(); }

    static Identity IdentityOf(const DriverParamBlock& block);

private:
    enum class End { None, Stop, ProgrammerGone };

    PmLotActions recordProgrammed(const DriverParamBlock& driver);
    PmLotActions end(End how);
    bool driverLeft(bool driverConnected) const;

    End m_end = End::None;  // a stop waiting for the write on its way
    int m_missedPolls = 0;  // polls in a row that found no driver
    bool m_running = false;
    bool m_writePending = false;
    PmLotState m_state = PmLotState::WaitDriver;
    PmResultFlag m_flag = PmResultFlag::Neutral;
    int m_counter = 0;
    int m_quantity = 1;
    DriverParamBlock m_lotBlock;
    DriverParamBlock m_written;  // the driver whose write is pending
    // The driver of the last write that reported failure: still plugged in and
    // found holding the lot's settings, the write took after all (its reply was
    // lost) and the driver is recorded as programmed.
    std::optional<DriverParamBlock> m_failed;
    // Keyed by identity: a duplicate is found without a scan, and a lot of any
    // size keeps 14 bytes per programmed driver.
    std::set<Identity> m_programmed;
};
