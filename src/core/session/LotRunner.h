#pragma once

#include "core/app/LocalTime.h"
#include "core/data/ConfigDatabase.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/data/LotRecord.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/prog4w/PmLot.h"
#include "core/session/LotMachines.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class Clock;
class DriverSession;
class HistoryLotLink;
enum class HistoryResult;
class EventLog;
class Prompts;
class SoundPlayer;
struct FirmwareTransferResult;
struct SettingsWriteResult;

// Where a lot's carry-out goes: event-log lines, sounds, record files (whose
// failures are told through prompts) and the clock of the record rows. Any
// of them may be null; a null prompts or clock writes no record.
struct LotSinks {
    EventLog* eventLog = nullptr;
    SoundPlayer* sounds = nullptr;
    Prompts* prompts = nullptr;
    const Clock* clock = nullptr;
};

// What happened to a driver or to the lot, for whoever watches a runner (a
// page, the command line's JSON lines).
enum class LotEventKind {
    ProgrammerAttached,
    ProgrammerGone,
    DriverDetected,  // a driver of a listed model was plugged in
    DriverRemoved,
    Written,    // settings written (or the driver already held them) and counted
    Verified,   // firmware updated and counted
    Duplicate,  // refused: already holds the configuration / the image's version / was counted in this lot
    Mismatch,   // refused: a driver of another model
    Failure,    // the write or the update failed
    LotDone,    // the lot reached its quantity
    Aborted,    // the lot ended before its quantity (Stop, or the programmer went)
};
// "programmer-attached", "driver-detected", "written", ... (the command line's event names).
const char* LotEventName(LotEventKind kind);

struct LotEvent {
    LotEventKind kind = LotEventKind::DriverDetected;
    QString programmer;  // the programmer's interface path
    QString model;       // the model name the lot records
    QString uid;         // FormatUid of the driver; empty for programmer and lot events
    uint16_t powerId = 0;
    uint16_t hardware = 0;          // HardwareVersion
    uint16_t firmware = 0;          // FirmwareVersion (after the update for Verified)
    uint16_t previousFirmware = 0;  // Verified: the version before the update
    int counter = 0;                // drivers counted in the lot so far
    int quantity = 0;               // 0: the lot has no quantity
    LocalTime time;
    QString text;  // the status text shown, or the closing line of the lot
};

// How a lot ended.
enum class LotEnd {
    Completed,       // the quantity was reached
    Stopped,         // stop() (the Stop button, Ctrl-C)
    ProgrammerGone,  // the programmer went while the lot ran
};

// One lot shared by the runners of several programmers: its count and
// quantity, its duplicate check and its one record file. All runners of a
// share live on one thread, so their record lines never interleave.
class LotShare final : public QObject {
    Q_OBJECT
public:
    explicit LotShare(int quantity = 0, QObject* parent = nullptr) : QObject(parent), m_quantity(quantity) {}

    int quantity() const { return m_quantity; }
    int counter() const { return m_counter; }
    bool full() const { return m_quantity > 0 && m_counter + m_inFlight >= m_quantity; }
    bool reached() const { return m_quantity > 0 && m_counter >= m_quantity; }
    bool finished() const { return m_finished; }
    bool counted(const PmLot::Identity& id) const { return m_programmed.count(id) != 0; }
    int runners() const { return m_runners; }

    // The production record of the lot (one file for every programmer).
    ProductionRecorder* recorder() const { return m_recorder.get(); }

Q_SIGNALS:
    // The lot is over for every runner of the share (its quantity was reached).
    void lotFinished(LotEnd end);

private:
    friend class LotRunner;
    int m_quantity = 0;
    int m_counter = 0;
    int m_inFlight = 0;  // writes or transfers on their way that may still count
    int m_runners = 0;
    bool m_finished = false;
    bool m_started = false;
    std::set<PmLot::Identity> m_programmed;
    std::unique_ptr<ProductionRecorder> m_recorder;
};

// Carries out a lot on one programmer: binds the programmer's DriverSession,
// the lot machine of the page whose rules it follows (LotRun, FirmwareLot or
// PmLot) and the sinks, feeds the machine what the session reports and does
// what each step decides: the poll, the write or transfer, the sounds, the
// counter, the record rows and the event lines. Watchers get typed events;
// the machine's rules stay the machine's.
//
// Three lots:
// - programming (startProgramming): the design page's lot on a 4-wire
//   programmer, the Main tab's on a 3-wire one; no quantity unless the share
//   has one;
// - production (startProduction): the production page's lot from a database
//   entry, with its lot text, quantity and record file;
// - firmware (startFirmware): the design page's firmware lot update on
//   4-wire, the ISP tab's on 3-wire.
class LotRunner final : public QObject {
    Q_OBJECT
public:
    enum class Kind { None, Programming, Production, Firmware };

    // `catalogue` is the session's, of the programmer's family (not owned).
    LotRunner(DriverSession& session, const DriverCatalogue& catalogue, LotSinks sinks, QObject* parent = nullptr);
    ~LotRunner() override;

    // Runners of several programmers that share one lot; set before a start.
    // Without one the runner makes its own (of the quantity given at the start).
    void setShare(LotShare* share);
    LotShare* share() const { return m_share; }
    // The lot's line to the lot history (not owned; set before a start, null
    // for none). Every driver's verdict is committed there before it is shown
    // (sound, status, record row, event); in a shared lot a production driver
    // is claimed there before it is written, and one another station has
    // claimed is refused as a duplicate ("Warning, Duplicate UID", no write,
    // no count). The history lost: historyLost(message), and the lot stops as
    // Stop stops it. The runner's end ends the lot in the history ("Completed",
    // "Stopped"; "Lost" when the history was lost).
    void setHistory(HistoryLotLink* history);
    HistoryLotLink* history() const { return m_history; }
    // Names the programmer in the events (its interface path).
    void setProgrammerName(const QString& name) { m_programmerName = name; }

    // The starts write the record's header first (the session held meanwhile) and start no
    // lot when it cannot be written; false then, as when a lot runs already.
    // Programming lot: `model` names the record folder and rows; `config` holds the settings written.
    bool startProgramming(const DriverModel& model, const DriverParamBlock& config);
    // Production lot (4-wire): the record goes to a new file in csvFolder.
    bool startProduction(const DatabaseEntry& entry, const QString& modelName, const QString& lotText, int quantity,
                         const QString& csvFolder);
    // Firmware lot: `modelText` names the record folder (the design page's model field, the ISP tab's model).
    bool startFirmware(const QByteArray& image, const FirmwareImageHeader& header, const QString& modelText);
    // The Stop button: a write on its way is recorded first (production), a
    // transfer on its way ends first (3-wire); never in the middle of a write.
    void stop();

    Kind kind() const { return m_kind; }
    bool running() const;
    // A verdict's row or a claim is on its way to the history: the verdict (record row,
    // count, event line) is carried out when the history answers.
    bool historyWaiting() const { return m_historyWait > 0; }
    int counter() const;
    LotStatusStyle status() const { return m_status; }
    QString recordFile() const;  // production: the record file
    std::optional<LotEnd> end() const { return m_end; }

    const LotRun& programmingLot() const { return m_run; }
    // The settings a programming lot writes: on 3-wire the configuration with the identity of
    // the driver taken last (its UID and firmware build time stay the driver's).
    const DriverParamBlock& programmingConfig() const { return m_config; }
    const FirmwareLot& firmwareLot() const { return m_firmware; }
    const PmLot& productionLot() const { return m_pm; }

Q_SIGNALS:
    void statusChanged(const LotStatusStyle& style);
    void counterChanged(int counter);
    void progress(int percent);
    void lotEvent(const LotEvent& event);
    void ended(LotEnd end);
    void historyLost(const QString& message);

private:
    // session events
    void onAttachedChanged(bool attached);
    void onTicked();
    void onDriverSeen(const DriverParamBlock& block, const DriverModel& model, bool newlyConnected);
    void onDriverGone(bool wasConnected);
    void onUnknownPowerId(uint16_t powerId, bool wasConnected);
    void onSettingsWritten(const SettingsWriteResult& result);
    void onTransferDone(const FirmwareTransferResult& result);

    // carry-out
    void carryOut(const LotActions& a);
    void carryOut(const PmLotActions& a);
    void showStatus(const LotStatusStyle& style);
    void showProductionStatus();
    void startWrite(const DriverParamBlock& block);
    void startTransfer();
    void programmingDriverSeen(const DriverParamBlock& driver);
    void firmwareDriverSeen(const DriverParamBlock& driver);
    void countShared(const DriverParamBlock& driver);
    // The history: a verdict's row committed before it is carried out, a claim before a write.
    bool recordFirst(const DriverParamBlock& driver, uint16_t firmwareAfter, HistoryResult result,
                     std::function<void()> carryOut);
    bool claimFirst();
    void refuseSharedDuplicate(const DriverParamBlock& driver);
    void settleAfterHistory();
    void loseHistory(const QString& message);
    void finishShared(LotEnd end);
    void endHistory();  // the lot's end, posted once no write or transfer of the lot is on its way
    void renewOwnShare(int quantity);
    void releasePlace();  // a production write's place in the lot, once its verdict is counted
    void finish(LotEnd end, const QString& closingLine);
    void emitEvent(LotEventKind kind, const DriverParamBlock* driver, const QString& text = QString());
    void logEvent(const QString& text);
    bool startRecord(LotRecorder recorder, const QString& model, const QString& header);
    bool writeRecords() const { return m_sinks.prompts && m_sinks.clock; }
    bool threeWire() const;
    QString recordModel() const;

    DriverSession& m_session;
    const DriverCatalogue& m_catalogue;
    LotSinks m_sinks;
    HistoryLotLink* m_history = nullptr;
    QPointer<HistoryLotLink> m_endLink;  // the lot's link and end, until its last write or transfer has posted its row
    QString m_endState;
    int m_historyWait = 0;                               // claims and verdicts' rows on their way to the history
    bool m_stopAfterHistory = false;                     // Stop came while the history had not answered yet
    bool m_historyAnswered = false;                      // carrying out a verdict the history has committed
    std::optional<std::array<uint8_t, 8>> m_claimedUid;  // the driver this lot last won a claim for
    QString m_programmerName;
    QPointer<LotShare> m_share;
    std::unique_ptr<LotShare> m_ownShare;

    Kind m_kind = Kind::None;
    std::optional<LotEnd> m_end;
    LotStatusStyle m_status;
    LotStatusTable m_texts{};

    // programming
    LotRun m_run{ProgrammerFamily::FourWire};
    DriverModel m_model;
    DriverParamBlock m_config;
    std::array<uint8_t, 8> m_lotUid{};  // 3-wire: the driver the lot looked at last
    bool m_deferredWrite = false;       // a write waits for a free place in a shared lot

    // production
    PmLot m_pm;
    DatabaseEntry m_entry;
    QString m_lotText;
    QString m_csvFolder;
    DriverParamBlock m_readBlock;
    std::optional<LotEnd> m_pmEnd;       // how the production lot was asked to end (Stop, the programmer's removal)
    std::optional<LotEnd> m_pendingEnd;  // the shared lot ended while this runner's write was on its way
    std::optional<PmLot::Identity> m_sharedDuplicate;  // counted on another programmer, still plugged in
    bool m_placeHeld = false;  // a write's place in the lot, held until its verdict is carried out

    // firmware
    FirmwareLot m_firmware;
    QByteArray m_image;
    FirmwareImageHeader m_header;
    QString m_modelText;
    bool m_transferOwned = false;  // the session's transfer is this lot's
};
