#include "core/dali/DaliTransferCycle.h"

#include "core/app/LogCategories.h"

namespace Dali {

CycleEffects TransferCycle::pressTransfer(TransferKind kind)
{
    CycleEffects e;
    if (m_transferBusy || m_starting)
        return e;
    e.stopTimer = true;
    m_kind = kind;
    m_starting = true;
    // From the press on the transfer counts as running: the buttons wait for its
    // start (a save's buffer write and delay included) and come back if it fails.
    e.transferButtonsEnabled = false;
    if (kind == TransferKind::SaveDevice) {
        e.next = CycleStep::WriteRecord;
    } else {
        e.next = CycleStep::StartTransfer;
        e.kind = kind;
    }
    return e;
}

CycleEffects TransferCycle::writeRecordDone(int result)
{
    if (!m_starting)
        return {};
    if (result != 1) {
        qCWarning(lcDali, "transfer: writing the record buffer for target %d failed with code %d", m_target, result);
        return startFailed();
    }
    CycleEffects e;
    e.next = CycleStep::WaitThenStart;
    return e;
}

CycleEffects TransferCycle::waitDone()
{
    CycleEffects e;
    if (!m_starting)
        return e;
    e.next = CycleStep::StartTransfer;
    e.kind = m_kind;
    return e;
}

CycleEffects TransferCycle::startDone(int result)
{
    if (!m_starting)
        return {};
    if (result != 1) {
        qCWarning(lcDali, "transfer: start of transfer kind %d for target %d failed with code %d",
                  static_cast<int>(m_kind), m_target, result);
        return startFailed();
    }
    m_starting = false;
    m_transferBusy = true;
    m_timerRunning = true;
    CycleEffects e;
    e.transferButtonsEnabled = false;
    e.refreshBoxes = true;
    e.startTimer = true;
    return e;
}

CycleEffects TransferCycle::startFailed()
{
    // Nothing on the page changes; the periodic query goes on.
    m_starting = false;
    CycleEffects e;
    e.startTimer = m_timerRunning;
    e.transferButtonsEnabled = true;
    return e;
}

CycleEffects TransferCycle::tick()
{
    CycleEffects e;
    e.stopTimer = true;
    // A button's steps are under way: they start the timer again when they end.
    if (m_starting)
        return e;
    m_timerRunning = false;
    if (m_transferBusy) {
        e.next = CycleStep::GetStatus;
        return e;
    }
    if (m_periodic) {
        e.next = CycleStep::Query;
        return e;
    }
    return endTick(e);
}

CycleEffects TransferCycle::statusDone(int result, uint8_t status0, uint8_t status1)
{
    CycleEffects e;
    if (!m_transferBusy)
        return endTick(e);
    if (result != 1)
        return endTick(e);  // nothing changes; polling goes on
    const TransferStatus status = DecodeTransferStatus(status0, status1);
    e.showStatus = status;
    if (status.busy)
        return endTick(e);
    // The transfer is over. Its record is taken only when the gateway says that
    // this device's read ended well; after a failure the buffer may hold a stale
    // or another device's record.
    m_transferBusy = false;
    e.transferButtonsEnabled = true;
    const bool read = m_kind == TransferKind::ReadDevice || m_kind == TransferKind::ReadBackup;
    if (read && !status.failed && status.kind == static_cast<int>(m_kind) && status.target == m_target) {
        m_readPending = true;
        e.next = CycleStep::ReadRecord;
        return e;
    }
    return endTick(e);
}

CycleEffects TransferCycle::readRecordDone(int result)
{
    CycleEffects e;
    if (!m_readPending)
        return e;
    m_readPending = false;
    e.takeRecord = result == 1;
    if (!e.takeRecord)
        qCWarning(lcDali, "transfer: reading the record buffer of target %d failed with code %d", m_target, result);
    return endTick(e);
}

CycleEffects TransferCycle::queryDone() { return endTick({}); }

CycleEffects TransferCycle::endTick(CycleEffects e)
{
    if (m_transferBusy || m_periodic) {
        m_timerRunning = true;
        e.startTimer = true;
    }
    e.refreshBoxes = true;
    return e;
}

CycleEffects TransferCycle::setPeriodicQuery(bool checked)
{
    CycleEffects e;
    m_periodic = checked;
    if (checked && !m_timerRunning) {
        m_timerRunning = true;
        e.startTimer = true;
    } else if (!checked && !m_transferBusy && m_timerRunning) {
        m_timerRunning = false;
        e.stopTimer = true;
    }
    return e;
}

}  // namespace Dali
