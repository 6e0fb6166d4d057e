#pragma once

#include "core/dali/DaliValues.h"

#include <cstdint>
#include <optional>

// The parameter transfer cycle every DALI device page runs, as a state machine
// without timers, widgets or bus: the page tells it what happened (a transfer
// button, a timer tick, the periodic query box, the result of a bus step) and
// carries out what it answers. Each answer names at most one bus step to run
// next; the page runs it and hands its result to the matching *Done call.
//
//   button "读取设备参数"  -> pressTransfer(ReadDevice)   -> StartTransfer
//   button "保存设备参数"  -> pressTransfer(SaveDevice)   -> WriteRecord -> (100 ms) -> StartTransfer
//   timer tick             -> tick()  -> GetStatus [-> ReadRecord] | Query | nothing
//
// The page's 500 ms timer runs only while a transfer is busy or the periodic
// query box is checked.
namespace Dali {

enum class CycleStep {
    None,
    WriteRecord,    // WriteRecordBuffer with the shown record; then writeRecordDone
    WaitThenStart,  // wait 100 ms; then waitDone
    StartTransfer,  // StartTransfer with `kind`; then startDone
    GetStatus,      // GetTransferStatus; then statusDone
    ReadRecord,     // ReadRecordBuffer into the transfer buffer; then readRecordDone
    Query,          // the page's periodic queries (QUERY STATUS, ...); then queryDone
};

struct CycleEffects {
    CycleStep next = CycleStep::None;
    TransferKind kind = TransferKind::ReadDevice;  // for StartTransfer
    bool stopTimer = false;                        // stop the page's timer (before anything else)
    bool startTimer = false;                       // (re)start it, 500 ms
    // Enable (true) or disable (false) the transfer buttons and the page's command buttons.
    std::optional<bool> transferButtonsEnabled;
    std::optional<TransferStatus> showStatus;  // fill "地址", "命令", "状态", "结果"
    bool takeRecord = false;                   // the transfer buffer becomes the shown record; redraw the page
    bool refreshBoxes = false;
};

class TransferCycle {
public:
    static constexpr int kTimerMs = 500;
    static constexpr int kSaveStartDelayMs = 100;

    explicit TransferCycle(uint8_t target) : m_target(target) {}

    uint8_t target() const { return m_target; }
    bool timerRunning() const { return m_timerRunning; }
    bool transferBusy() const { return m_transferBusy; }
    bool periodicQuery() const { return m_periodic; }
    // A step chain started by a button is waiting for its next result.
    bool starting() const { return m_starting; }

    // A transfer button. Ignored while a transfer is busy or another one is being
    // started. The buttons are disabled from the press until the start fails or the transfer ends.
    CycleEffects pressTransfer(TransferKind kind);
    CycleEffects writeRecordDone(int result);
    CycleEffects waitDone();
    CycleEffects startDone(int result);

    // The page's timer fired.
    CycleEffects tick();
    // status: the two bytes GetTransferStatus filled (only read when result is 1).
    CycleEffects statusDone(int result, uint8_t status0, uint8_t status1);
    CycleEffects readRecordDone(int result);
    CycleEffects queryDone();

    // The periodic query box was clicked.
    CycleEffects setPeriodicQuery(bool checked);

private:
    CycleEffects startFailed();
    CycleEffects endTick(CycleEffects e);

    uint8_t m_target;
    bool m_timerRunning = false;
    bool m_transferBusy = false;
    bool m_periodic = false;
    bool m_starting = false;
    TransferKind m_kind = TransferKind::ReadDevice;
    // The status of a read transfer that ended well, waiting for its record.
    bool m_readPending = false;
};

}  // namespace Dali
