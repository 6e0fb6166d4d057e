#pragma once

#include "core/app/Worker.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/link/Commands.h"
#include "core/link/FirmwareTransfer.h"
#include "core/session/DriverIo.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CHidLink;
class QTimer;

// What a programmer page needs between the link and its widgets: it follows the
// programmer, keeps the 500 ms cadence, polls the driver, writes settings and
// moves firmware, each on its worker, and reports typed events on the
// user-interface thread. The page renders the events and routes clicks; it owns
// no thread.
//
// Every 500 ms (a tick) the session looks at the link: a change of the
// programmer's state is reported first (attachedChanged),
// then ticked(). The page answers a tick with poll() or a step of its lot
// machine. Each poll ends in exactly one of driverSeen, driverGone or
// unknownPowerId, or in nothing at all when the link was busy or the block came
// back short (the next tick tries again).
//
// Events are never delivered inside another: while a handler runs (and shows a
// message box, say) or a Hold is in force, events wait and ticks are skipped.
// A result for a session that has gone is dropped; the destructor stops and
// joins the worker.
class DriverSession final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 500;

    // The link may be null (no programmer support): then nothing is ever attached.
    DriverSession(CHidLink* link, ProgrammerFamily family, QObject* parent = nullptr);
    ~DriverSession() override;

    ProgrammerFamily family() const { return m_family; }
    CHidLink* link() const { return m_link; }
    // Models for judging a polled PowerID; not owned. Without one every driver is unknown.
    void setCatalogue(const DriverCatalogue* catalogue) { m_catalogue = catalogue; }

    // Starts the cadence (the first tick comes after one interval).
    void start();
    // The cadence: 500 ms on the pages; a production line may run faster.
    void setTickInterval(int ms);
    int tickInterval() const;
    // Tests drive the cadence themselves: no timer runs while manual.
    void setManualTicks(bool manual);
    void tick();

    // --- state as last reported ---
    bool programmerAttached() const { return m_attached; }
    bool driverConnected() const { return m_driverConnected; }
    const DriverParamBlock& driverBlock() const { return m_driverBlock; }  // last block seen
    const DriverModel& driverModel() const { return m_driverModel; }
    bool pollRunning() const { return m_pollRunning; }
    bool writeRunning() const { return m_writeRunning; }
    bool transferRunning() const { return m_transferRunning; }
    // A settings write, a firmware transfer or a programmer-memory job is on its
    // way (its result not yet delivered): the page must not go before it has ended.
    bool deviceWorkRunning() const { return m_writeRunning || m_transferRunning || m_configRunning; }
    // A poll, a settings write or a programmer-memory job is on its way (a lot waits for it).
    bool busy() const { return m_pollRunning || m_writeRunning || m_configRunning || m_commandRunning; }

    // --- work (each false when refused: no link, or the same kind of work still running) ---
    // Reads the driver's block. Refused while a poll or a settings write is on its way.
    bool poll();
    // Writes the settings part of `block` to the driver with its attempts; settingsWritten follows.
    bool writeSettings(const DriverParamBlock& block);
    // Sends a firmware image with the family made for the link; after a success
    // the session waits settleMs (the driver restarts into its new firmware)
    // before transferDone. Progress below 100 arrives as transferProgress.
    using FamilyMaker = std::function<FirmwareFamily(CHidLink& link)>;
    bool startTransfer(const QByteArray& image, FamilyMaker makeFamily, int settleMs = 0);
    // The running transfer ends before its next block (transferDone with FirmwareStage::Stopped).
    void stopTransfer();
    // The 3-wire programmer's configuration memory.
    bool readProgrammerConfig();
    bool writeProgrammerConfig(const DriverParamBlock& block, uint16_t value);
    // Single programmer commands (the programmer's firmware number, the image it stores, its
    // state), one at a time: busy() covers them and a Hold makes their results wait.
    bool queryProgrammerFirmware();
    bool queryStoredImage();
    bool setProgrammerState(uint16_t value, uint8_t state);

    // The programmer's own firmware, for the firmware update dialog. A page opens that dialog
    // under a Hold (or from inside an event handler), so these answer the caller's functions
    // directly, never as the session's events: the Hold keeps the page's events and ticks
    // back, not the dialog's replies. The query counts in busy() like the one above; the
    // update is a transfer (transferRunning(), deviceWorkRunning(), stopTransfer()).
    using FirmwareNumbersReply = std::function<void(bool ok, uint16_t firmware, uint16_t hardware)>;
    bool queryProgrammerFirmware(FirmwareNumbersReply reply);
    // Sends `image` (padded to a multiple of 4) as the programmer's new firmware. Progress
    // below 100 goes to `progress`; `done` gets the result.
    using TransferReply = std::function<void(const FirmwareTransferResult& result)>;
    bool updateProgrammerFirmware(const QByteArray& image, std::function<void(int percent)> progress,
                                  TransferReply done);

    // While a Hold lives, events wait and ticks are skipped (a dialog is open).
    class Hold {
    public:
        explicit Hold(DriverSession& session);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        DriverSession& m_session;
    };

Q_SIGNALS:
    // The programmer came or went; on leaving, the driver counts as gone too (no driverGone follows).
    // A programmer unplugged and plugged back between two ticks (its device
    // path changed) is reported as gone and back.
    void attachedChanged(bool attached);
    void ticked();
    // A driver of a listed model; newlyConnected when no driver was connected before.
    void driverSeen(const DriverParamBlock& block, const DriverModel& model, bool newlyConnected);
    // No driver answered; wasConnected when one was connected before (its block is driverBlock()).
    void driverGone(bool wasConnected);
    // A driver whose PowerID is not in the catalogue: it does not count as connected.
    void unknownPowerId(uint16_t powerId, bool wasConnected);
    // One attempt of a settings write ended (ok: it succeeded); settingsWritten follows the last.
    void settingsAttempted(bool ok);
    void settingsWritten(const SettingsWriteResult& result, const DriverParamBlock& written);
    void transferProgress(int percent);
    void transferDone(const FirmwareTransferResult& result);
    void programmerConfigRead(const ProgrammerConfigResult& result);
    void programmerConfigWritten(const ProgrammerConfigResult& result);
    // ok: a valid reply; then the programmer's firmware and hardware numbers.
    void programmerFirmwareRead(bool ok, uint16_t firmware, uint16_t hardware);
    // The command's result code and, for kDataOk, what the programmer stores.
    void storedImageRead(int result, const StoredImageInfo& info);
    // The command's result code (kDataOk for any valid reply) and the status byte it carried.
    void programmerStateSet(int result, uint8_t status);

private:
    void deliver(std::function<void()> event);
    void flushPending();
    void scheduleTick();
    void onPollResult(const PollResult& result);
    // How a result reaches the session's thread: as an event (deliver()), or straight to
    // the caller's function (the firmware update dialog's replies).
    enum class Reply { Event, Direct };
    void handOver(Reply reply, std::function<void()> result);
    // Runs one command on the worker; `report` gets its result (inside deliver() for events).
    template <typename Result>
    bool runCommand(std::function<Result(CHidLink&)> command, std::function<void(const Result&)> report,
                    Reply reply = Reply::Event);
    bool runTransfer(const QByteArray& image, FamilyMaker makeFamily, int settleMs, Reply reply,
                     std::function<void(int percent)> progress, TransferReply done);

    CHidLink* m_link;
    ProgrammerFamily m_family;
    const DriverCatalogue* m_catalogue = nullptr;
    QTimer* m_timer = nullptr;
    bool m_started = false;
    bool m_manualTicks = false;

    bool m_attached = false;
    std::string m_devicePath;  // of the programmer last seen attached
    bool m_driverConnected = false;
    DriverParamBlock m_driverBlock;
    DriverModel m_driverModel;
    bool m_pollRunning = false;
    bool m_writeRunning = false;
    bool m_transferRunning = false;
    bool m_configRunning = false;
    bool m_commandRunning = false;
    std::shared_ptr<std::atomic<bool>> m_transferStop;

    int m_holdDepth = 0;
    bool m_delivering = false;
    bool m_flushQueued = false;
    std::deque<std::function<void()>> m_pending;

    // Last member: destroyed first, so its threads are joined while the session is whole.
    Worker m_worker{this};
};
