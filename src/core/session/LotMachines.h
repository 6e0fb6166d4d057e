#pragma once

#include "core/data/DriverParamBlock.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// Pure lot machines, without widgets or I/O. A page feeds them what its
// session reports (a driver seen or gone, a tick, a write or transfer done)
// and carries out what each step asks for (write, transfer, sound, record
// row, status text). The family decides which settings bytes are compared;
// the page's status table decides the texts and colours.

enum class LotColour { Green = 0, Red = 1, Blue = 2 };

// The status a lot shows; a page maps each to its own text and colour.
enum class LotStatus {
    None,           // nothing shown yet
    WaitDriver,     // "Wait Driver Connect"
    Programming,    // a write or transfer is starting
    Transferring,   // a firmware transfer runs (shown at each tick)
    Success,        // the driver was written / updated
    ModelMismatch,  // the driver is of another model
    Duplicate,      // the driver already holds the configuration / the image's version
    Failure,        // the write or transfer failed
    Stopped,        // the operator stopped the run
};
constexpr int kLotStatusCount = 9;

struct LotStatusStyle {
    QString text;
    LotColour colour = LotColour::Green;
};
using LotStatusTable = std::array<LotStatusStyle, kLotStatusCount>;

// The 4-wire design page's lot programming and firmware lot update.
LotStatusTable DesignLotStatusTable();
LotStatusTable FirmwareLotStatusTable4w();

// A driver counts as removed from a lot's done state only after this many
// polls in a row found no driver: one lost reply is not a removal.
constexpr int kLotPollsForRemoval = 2;

// Two blocks name the same driver: same PowerID and UID.
bool SameDriver(const DriverParamBlock& a, const DriverParamBlock& b);

// What one step asks the page to do.
struct LotActions {
    bool write = false;     // LotRun: write the configuration's settings to the driver
    bool transfer = false;  // FirmwareLot: start the firmware transfer
    bool playSuccess = false;
    bool playError = false;
    bool statusChanged = false;  // show status() again
    bool counted = false;        // the counter went up: show it and record the driver
};

// Lot programming driven by poll results (design page): a matching driver
// whose settings differ is written; then the run waits for it to be removed.
//
// WaitDriver -> (driver present, model matches, settings differ) -> Programming
// -> (write succeeded) -> Done; WaitDriver -> (mismatch or same settings) -> Done;
// Programming -> (tick with no write on its way) -> WaitDriver showing Failure;
// Done -> (driver removed) -> WaitDriver. Stop ends the run in any state; a
// write already on its way is still counted when it succeeds, without
// changing the status.
//
// Done is left when kLotPollsForRemoval polls in a row found no driver, or at
// once when another driver (another PowerID or UID) answers in place of the
// one the lot finished with: that driver is looked at as a new one.
//
// A write can take effect although it reports failure (its reply was lost, and
// the attempts after it met a driver pulled out). When the driver of the last
// failed write shows up again holding exactly that block, it is counted and
// recorded as programmed (-> Done showing Success) instead of being refused as
// a duplicate, so that no driver leaves the run programmed but unrecorded. This
// holds in the next run too, as long as it writes the same configuration.
class LotRun {
public:
    enum class State { WaitDriver, Programming, Done };

    // How a page's lot treats a failed write.
    struct Rules {
        // The failure is shown at once with the error sound and stays until
        // the driver is removed (3-wire page); otherwise the next tick shows
        // it and the driver is tried again.
        bool failureWaitsForRemoval = false;
    };

    explicit LotRun(ProgrammerFamily family) : m_family(family) {}
    LotRun(ProgrammerFamily family, Rules rules) : m_family(family), m_rules(rules) {}

    LotActions start();
    LotActions stop();
    // A poll found a driver of a listed model; `config` is the configuration to write.
    // Outside WaitDriver only the driver of a failed write is looked at (see above).
    LotActions driverPresent(const DriverParamBlock& driver, const DriverParamBlock& config);
    // A poll found no driver.
    LotActions driverRemoved();
    // driverPresent would look at this driver as a new one (waiting for a
    // driver, or another driver in place of the one the lot finished with).
    bool takesAsNewDriver(const DriverParamBlock& driver) const;
    // The 500 ms tick; true in `poll` when the page should poll the driver.
    LotActions tick(bool* poll);
    // The write asked for has ended. The driver and block it wrote are kept by
    // the machine for the record (recordDriver(), recordBlock()).
    LotActions writeFinished(bool ok);
    // The programmer has gone: a write that failed is reported at once.
    LotActions programmerGone();

    bool running() const { return m_running; }
    bool writePending() const { return m_writePending; }
    // A new run may start: none runs and no write of an earlier one is on its way.
    bool canStart() const { return !m_running && !m_writePending; }
    State state() const { return m_state; }
    LotStatus status() const { return m_status; }
    int counter() const { return m_counter; }
    // The driver and configuration of the write that counted last.
    const DriverParamBlock& recordDriver() const { return m_recordDriver; }
    const DriverParamBlock& recordBlock() const { return m_recordBlock; }

private:
    struct FailedWrite {
        DriverParamBlock driver;  // as read before the write
        DriverParamBlock block;   // what was written
    };

    LotActions show(LotStatus status);
    LotActions finishWith(const DriverParamBlock& driver, LotStatus status);
    bool tookFailedWrite(const DriverParamBlock& driver, const DriverParamBlock& config) const;

    ProgrammerFamily m_family;
    Rules m_rules;
    std::optional<FailedWrite> m_failedWrite;
    DriverParamBlock m_doneDriver;  // the driver the lot finished with (Done)
    int m_missedPolls = 0;          // polls in a row that found no driver
    bool m_running = false;
    bool m_writePending = false;
    State m_state = State::WaitDriver;
    LotStatus m_status = LotStatus::None;
    int m_counter = 0;
    DriverParamBlock m_writingDriver;
    DriverParamBlock m_writingBlock;
    DriverParamBlock m_recordDriver;
    DriverParamBlock m_recordBlock;
};

// Firmware lot update (design page): each driver of the image's model whose
// firmware version differs from the image's is updated and counted.
//
// WaitDriver -> (matching driver with another version) -> Transferring ->
// (transfer ended) -> Done -> (driver removed) -> WaitDriver; WaitDriver ->
// (mismatch or same version) -> Done. While Transferring no poll is asked for.
// Stop ends the run; a transfer already running is not interrupted and its
// result is still shown and counted. Done is left as LotRun leaves it (two
// polls without a driver, or another driver in place).
//
// A transfer can take although it reports failure (the reply to its last
// command was lost). When the driver of the last failed transfer shows up
// again (still plugged in or plugged back) reporting the image's version, the
// update took: it is counted and recorded (-> Done showing Success), never
// refused as already updated.
class FirmwareLot {
public:
    enum class State { WaitDriver, Transferring, Verifying, Done };

    // How a page's firmware lot judges a transfer and a stop.
    struct Rules {
        // After a finished transfer the driver is read again (one poll per
        // tick) until it reports the image's version; only then is it counted.
        // After this many reads without it the update is a failure. 0: a
        // finished transfer counts at once.
        int verifyReads = 0;
        // Stop during a transfer (or its check) takes effect when the result
        // is in, so an updated driver is always counted and recorded.
        bool stopAfterResult = false;
    };

    FirmwareLot() = default;
    explicit FirmwareLot(Rules rules) : m_rules(rules) {}

    LotActions start(uint16_t imagePowerId, uint16_t imageVersion);
    LotActions stop();
    LotActions driverPresent(const DriverParamBlock& driver);
    // A poll found no driver.
    LotActions driverRemoved();
    // driverPresent would look at this driver as a new one.
    bool takesAsNewDriver(const DriverParamBlock& driver) const;
    // The 500 ms tick; true in `poll` when the page should poll the driver.
    LotActions tick(bool* poll);
    LotActions transferFinished(bool ok);

    bool running() const { return m_running; }
    State state() const { return m_state; }
    LotStatus status() const { return m_status; }
    int counter() const { return m_counter; }
    // The driver being (or last) updated, as read before the transfer.
    const DriverParamBlock& driver() const { return m_driver; }
    // The driver last counted, as read after its update (the image's version when nothing was read again).
    const DriverParamBlock& updatedDriver() const { return m_updated; }
    uint16_t imageVersion() const { return m_imageVersion; }
    uint16_t imagePowerId() const { return m_imagePowerId; }
    // Stop was asked for while a transfer or its check ran.
    bool stopPending() const { return m_stopPending; }

private:
    struct FailedTransfer {
        DriverParamBlock driver;  // as read before the transfer
        uint16_t imagePowerId = 0;
        uint16_t imageVersion = 0;
    };

    LotActions show(LotStatus status);
    LotActions finish(bool ok, const DriverParamBlock& after);
    LotActions verifyRead(const DriverParamBlock* driver);
    bool tookFailedTransfer(const DriverParamBlock& driver) const;

    Rules m_rules;
    std::optional<FailedTransfer> m_failedTransfer;
    DriverParamBlock m_doneDriver;  // the driver the lot finished with (Done)
    int m_missedPolls = 0;          // polls in a row that found no driver
    bool m_running = false;
    bool m_stopPending = false;
    int m_reads = 0;
    State m_state = State::WaitDriver;
    LotStatus m_status = LotStatus::None;
    int m_counter = 0;
    uint16_t m_imagePowerId = 0;
    uint16_t m_imageVersion = 0;
    DriverParamBlock m_driver;
    DriverParamBlock m_updated;
};
