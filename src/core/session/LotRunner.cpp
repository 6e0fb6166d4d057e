#include "core/session/LotRunner.h"

#include "core/app/Clock.h"
#include "core/app/EventLog.h"
#include "core/app/SoundPlayer.h"
#include "core/history/HistoryLotLink.h"
#include "core/history/HistoryRecords.h"
#include "core/link/FirmwareTransfer.h"
#include "core/prog3w/Lots3w.h"
#include "core/prog3w/PageTexts3w.h"
#include "core/prog3w/WorkingConfig.h"
#include "core/session/DriverSession.h"

#include <QMetaObject>

namespace {

constexpr int kSettleAfterUpdate4wMs = 1000;  // the 4-wire driver restarts into its new firmware
constexpr int kVerifyReads3w = 10;            // the ISP tab reads the new version back up to 10 times

HistoryResult HistoryResultOf(ProductionResult r)
{
    switch (r) {
    case ProductionResult::Pass:
        return HistoryResult::Pass;
    case ProductionResult::DuplicateUid:
        return HistoryResult::Duplicate;
    case ProductionResult::Error:
        break;
    }
    return HistoryResult::Failure;
}

LotColour ProductionColour(PmResultFlag flag)
{
    switch (flag) {
    case PmResultFlag::Failure:
        return LotColour::Red;
    case PmResultFlag::Success:
        return LotColour::Blue;
    case PmResultFlag::Neutral:
        break;
    }
    return LotColour::Green;
}

}  // namespace

const char* LotEventName(LotEventKind kind)
{
    switch (kind) {
    case LotEventKind::ProgrammerAttached:
        return "programmer-attached";
    case LotEventKind::ProgrammerGone:
        return "programmer-gone";
    case LotEventKind::DriverDetected:
        return "driver-detected";
    case LotEventKind::DriverRemoved:
        return "driver-removed";
    case LotEventKind::Written:
        return "written";
    case LotEventKind::Verified:
        return "verified";
    case LotEventKind::Duplicate:
        return "duplicate";
    case LotEventKind::Mismatch:
        return "mismatch";
    case LotEventKind::Failure:
        return "failure";
    case LotEventKind::LotDone:
        return "lot-done";
    case LotEventKind::Aborted:
        return "aborted";
    }
    return "";
}

LotRunner::LotRunner(DriverSession& session, const DriverCatalogue& catalogue, LotSinks sinks, QObject* parent)
    : QObject(parent), m_session(session), m_catalogue(catalogue), m_sinks(sinks)
{
    if (threeWire()) {
        m_run = LotRun(ProgrammerFamily::ThreeWire, LotRun::Rules{true});
        m_firmware = FirmwareLot(FirmwareLot::Rules{kVerifyReads3w, true});
    }
    connect(&m_session, &DriverSession::attachedChanged, this, &LotRunner::onAttachedChanged);
    connect(&m_session, &DriverSession::ticked, this, &LotRunner::onTicked);
    connect(&m_session, &DriverSession::driverSeen, this, &LotRunner::onDriverSeen);
    connect(&m_session, &DriverSession::driverGone, this, &LotRunner::onDriverGone);
    connect(&m_session, &DriverSession::unknownPowerId, this, &LotRunner::onUnknownPowerId);
    connect(&m_session, &DriverSession::settingsWritten, this,
            [this](const SettingsWriteResult& r, const DriverParamBlock&) { onSettingsWritten(r); });
    connect(&m_session, &DriverSession::transferProgress, this, [this](int percent) {
        if (m_transferOwned)
            Q_EMIT progress(percent);
    });
    connect(&m_session, &DriverSession::transferDone, this, &LotRunner::onTransferDone);
    connect(&m_session, &DriverSession::settingsAttempted, this, [this](bool ok) {
        // The design page logs each attempt of its settings write as it ends.
        if (m_kind == Kind::Programming && !threeWire() && m_run.writePending())
            logEvent(ok ? QStringLiteral("Set SFR Success!") : QStringLiteral("Set SFR Failure!"));
    });
}

LotRunner::~LotRunner() = default;

bool LotRunner::threeWire() const { return m_session.family() == ProgrammerFamily::ThreeWire; }

void LotRunner::renewOwnShare(int quantity)
{
    // A share set from outside is the caller's; one of the runner's own lasts one lot.
    if (m_share && m_share != m_ownShare.get())
        return;
    auto own = std::make_unique<LotShare>(quantity);
    setShare(own.get());
    m_ownShare = std::move(own);
}

void LotRunner::setShare(LotShare* share)
{
    if (m_share)
        disconnect(m_share, nullptr, this, nullptr);
    if (m_share && m_share != share)
        --m_share->m_runners;
    m_share = share;
    if (!share)
        return;
    ++share->m_runners;
    connect(share, &LotShare::lotFinished, this, [this](LotEnd end) { finish(end, QString()); });
}

bool LotRunner::running() const
{
    switch (m_kind) {
    case Kind::Programming:
        return m_run.running();
    case Kind::Production:
        return m_pm.running();
    case Kind::Firmware:
        return m_firmware.running();
    case Kind::None:
        break;
    }
    return false;
}

int LotRunner::counter() const
{
    switch (m_kind) {
    case Kind::Programming:
        return m_run.counter();
    case Kind::Production:
        return m_pm.counter();
    case Kind::Firmware:
        return m_firmware.counter();
    case Kind::None:
        break;
    }
    return 0;
}

QString LotRunner::recordFile() const
{
    return m_share && m_share->recorder() ? m_share->recorder()->filePath() : QString();
}

QString LotRunner::recordModel() const
{
    switch (m_kind) {
    case Kind::Programming:
        return m_model.ModelName;
    case Kind::Production:
        return m_entry.ModelName;
    case Kind::Firmware:
        return m_modelText;
    case Kind::None:
        break;
    }
    return QString();
}

void LotRunner::logEvent(const QString& text)
{
    if (m_sinks.eventLog)
        m_sinks.eventLog->logEvent(text);
}

void LotRunner::emitEvent(LotEventKind kind, const DriverParamBlock* driver, const QString& text)
{
    LotEvent e;
    e.kind = kind;
    e.programmer = m_programmerName;
    e.model = recordModel();
    if (driver) {
        e.uid = FormatUid(driver->UID);
        e.powerId = driver->PowerID;
        e.hardware = driver->HardwareVersion;
        e.firmware = driver->FirmwareVersion;
        e.previousFirmware = driver->FirmwareVersion;
    }
    e.counter = m_share && m_share->runners() > 1 ? m_share->counter() : counter();
    e.quantity = m_share ? m_share->quantity() : 0;
    if (m_sinks.clock)
        e.time = m_sinks.clock->now();
    e.text = text.isEmpty() ? m_status.text : text;
    Q_EMIT lotEvent(e);
}

void LotRunner::showStatus(const LotStatusStyle& style)
{
    m_status = style;
    Q_EMIT statusChanged(style);
}

// ---------------------------------------------------------------- starting and stopping

bool LotRunner::startProgramming(const DriverModel& model, const DriverParamBlock& config)
{
    if (running() || !m_run.canStart())
        return false;
    if (!startRecord(LotRecorder::Programming, model.ModelName, LotProgrammingHeader()))
        return false;
    m_kind = Kind::Programming;
    m_end.reset();
    m_model = model;
    m_config = config;
    m_deferredWrite = false;
    m_texts = threeWire() ? LotProgrammingStatusTable3w() : DesignLotStatusTable();
    renewOwnShare(0);
    m_share->m_started = true;
    carryOut(m_run.start());
    Q_EMIT counterChanged(0);
    logEvent(model.ModelName + QStringLiteral(" Start Lot Programing!"));
    return true;
}

bool LotRunner::startProduction(const DatabaseEntry& entry, const QString& modelName, const QString& lotText,
                                int quantity, const QString& csvFolder)
{
    if (running() || threeWire())
        return false;
    DriverSession::Hold hold(m_session);
    renewOwnShare(std::max(1, quantity));
    const int lotQuantity = m_share->quantity() > 0 ? m_share->quantity() : std::max(1, quantity);
    const bool first = !m_share->m_started;
    if (first && writeRecords()) {
        // No driver is programmed without a record: one that cannot be made refuses the lot (its
        // message says why). A line lost later is reported and the lot goes on.
        auto recorder = std::make_unique<ProductionRecorder>(*m_sinks.prompts, *m_sinks.clock);
        if (!recorder->start(csvFolder, lotText, entry.Description, lotQuantity))
            return false;
        m_share->m_recorder = std::move(recorder);
    }
    m_kind = Kind::Production;
    m_end.reset();
    m_entry = entry;
    m_entry.ModelName = modelName;
    m_lotText = lotText;
    m_csvFolder = csvFolder;
    m_pmEnd.reset();
    m_pendingEnd.reset();
    m_deferredWrite = false;
    m_sharedDuplicate.reset();
    m_claimedUid.reset();
    m_placeHeld = false;
    m_pm.start(entry.applyTo(DriverParamBlock{}), lotQuantity);
    m_share->m_started = true;
    showProductionStatus();
    Q_EMIT counterChanged(0);
    if (first)
        logEvent(PmStartedLine(entry.Description, lotText, m_pm.quantity()));
    return true;
}

bool LotRunner::startFirmware(const QByteArray& image, const FirmwareImageHeader& header, const QString& modelText)
{
    // A stopped programming lot's write still on its way ends first: its result belongs to that lot.
    if (running() || m_session.transferRunning() || m_run.writePending())
        return false;
    if (!startRecord(LotRecorder::Isp, modelText, LotIspHeader()))
        return false;
    m_kind = Kind::Firmware;
    m_end.reset();
    m_image = image;
    m_header = header;
    m_modelText = modelText;
    m_deferredWrite = false;
    m_texts = threeWire() ? LotIspStatusTable3w() : FirmwareLotStatusTable4w();
    renewOwnShare(0);
    m_share->m_started = true;
    Q_EMIT counterChanged(0);
    carryOut(m_firmware.start(header.powerId, header.version));
    logEvent(modelText + (threeWire() ? QStringLiteral(" Start Lot ISP!") : QStringLiteral(" Start Lot Update!")));
    return true;
}

bool LotRunner::startRecord(LotRecorder recorder, const QString& model, const QString& header)
{
    if (!writeRecords())
        return true;
    // No driver is programmed or updated without a record: a record that cannot be made (the
    // message says why, with the lot held meanwhile) refuses the lot. A row lost later is
    // reported and the lot goes on.
    const DriverSession::Hold hold(m_session);
    return AppendLotRecord(m_session.family(), recorder, model, header, false, *m_sinks.prompts, *m_sinks.clock);
}

void LotRunner::stop()
{
    if (!running())
        return;
    if (m_historyWait > 0) {
        m_stopAfterHistory = true;  // the history's answer first: its verdict is shown, then the lot stops
        return;
    }
    switch (m_kind) {
    case Kind::Programming:
        if (threeWire()) {
            m_run.stop();  // the status shown stays as it is
            logEvent(m_model.ModelName + QStringLiteral(" Stop Lot Programing!"));
        } else {
            carryOut(m_run.stop());
            logEvent(QStringLiteral("Stop Lot Programing!"));
        }
        finish(LotEnd::Stopped, QString());
        return;
    case Kind::Production: {
        // With a settings write on its way the driver is recorded first; the run stops with its result.
        DriverSession::Hold hold(m_session);
        if (m_deferredWrite) {
            // The write waiting for room in a shared lot was never started: nothing is on its way.
            m_deferredWrite = false;
            m_pm.writeFinished(false);
        }
        m_pmEnd = LotEnd::Stopped;
        carryOut(m_pm.stop());
        return;
    }
    case Kind::Firmware:
        if (threeWire()) {
            m_firmware.stop();  // waits for a transfer's result; the status shown stays
            if (!m_firmware.running()) {
                logEvent(m_modelText + QStringLiteral(" Stop Lot ISP!"));
                finish(LotEnd::Stopped, QString());
            }
        } else {
            // A transfer already running goes on; its result is still handled.
            carryOut(m_firmware.stop());
            logEvent(QStringLiteral("Stop Lot Update!"));
            finish(LotEnd::Stopped, QString());
        }
        return;
    case Kind::None:
        return;
    }
}

void LotRunner::finish(LotEnd end, const QString& closingLine)
{
    if (m_end)
        return;
    if (m_kind == Kind::None)
        return;
    // Another runner of the share ended the lot: this one's machine stops without a line of its own.
    // A production write on its way is recorded first.
    if ((m_kind == Kind::Production && m_pm.running() && m_pm.writePending() && !m_deferredWrite)
        || m_historyWait > 0) {
        m_pendingEnd = end;
        return;
    }
    if (m_deferredWrite && running()) {
        // A write or transfer waiting for room in the shared lot is never started.
        m_deferredWrite = false;
        if (m_kind == Kind::Production)
            (void)m_pm.writeFinished(false);
    }
    if (running()) {
        switch (m_kind) {
        case Kind::Programming:
            m_run.stop();
            break;
        case Kind::Production:
            (void)m_pm.stop();  // the share wrote the lot's closing line
            break;
        case Kind::Firmware:
            m_firmware.stop();
            break;
        case Kind::None:
            break;
        }
        if (running())
            return;  // a 3-wire transfer ends first; its result ends the lot
    }
    m_end = end;
    // The lot's end in the history, after every row posted before it: a stopped lot's
    // write or transfer still on its way posts its row first.
    if (m_history) {
        m_endLink = m_history;
        m_endState = end == LotEnd::Completed ? QStringLiteral("Completed") : QStringLiteral("Stopped");
        endHistory();
    }
    emitEvent(end == LotEnd::Completed ? LotEventKind::LotDone : LotEventKind::Aborted, nullptr,
              closingLine.isEmpty() ? m_status.text : closingLine);
    Q_EMIT ended(end);
}

void LotRunner::setHistory(HistoryLotLink* history)
{
    // A stopped lot's end still waiting for its last row is posted before another lot's link comes.
    if (m_endLink && m_endLink != history) {
        m_endLink->end(m_endState);
        m_endLink.clear();
    }
    m_history = history;
}

void LotRunner::endHistory()
{
    if (!m_endLink)
        return;
    if (m_transferOwned || (m_kind == Kind::Programming && m_run.writePending()))
        return;
    m_endLink->end(m_endState);
    m_endLink.clear();
}

void LotRunner::finishShared(LotEnd end)
{
    if (!m_share || m_share->m_finished)
        return;
    m_share->m_finished = true;
    QString line;
    if (m_kind == Kind::Production) {
        line = m_share->recorder() ? m_share->recorder()->complete()
                                   : PmCompletedLine(m_entry.Description, m_lotText, m_share->quantity());
        logEvent(line);
    }
    finish(end, line);
    Q_EMIT m_share->lotFinished(end);
}

// ---------------------------------------------------------------- the history

bool LotRunner::claimFirst()
{
    const DriverParamBlock driver = m_readBlock;
    ++m_historyWait;
    m_history->claim(FormatUid(driver.UID), [this, driver](HistoryClaim claim, const QString& error) {
        --m_historyWait;
        if (claim == HistoryClaim::Failed) {
            loseHistory(error);
            return;
        }
        if (running() && claim == HistoryClaim::Won)
            m_claimedUid = driver.UID;
        else if (running())
            refuseSharedDuplicate(driver);  // another station has it
        settleAfterHistory();
    });
    return true;
}

void LotRunner::refuseSharedDuplicate(const DriverParamBlock& driver)
{
    if (recordFirst(driver, driver.FirmwareVersion, HistoryResult::Duplicate,
                    [this, driver] { refuseSharedDuplicate(driver); }))
        return;
    m_sharedDuplicate = PmLot::IdentityOf(driver);
    if (m_sinks.sounds)
        m_sinks.sounds->play(SoundKind::Error);
    if (m_share->recorder() && m_sinks.clock)
        m_share->recorder()->appendRow(
            ProductionRow(m_sinks.clock->now(), driver, m_entry.ModelName, driver, ProductionResult::DuplicateUid));
    logEvent(m_entry.ModelName + QStringLiteral("(UID:") + FormatUid(driver.UID) + QStringLiteral(") Is Duplicate!"));
    showStatus({PmStatusText(PmLotState::Duplicate, m_lotText, m_pm.quantity(), recordFile()), LotColour::Red});
    emitEvent(LotEventKind::Duplicate, &driver);
}

bool LotRunner::recordFirst(const DriverParamBlock& driver, uint16_t firmwareAfter, HistoryResult result,
                            std::function<void()> carryOut)
{
    if (!m_history || m_historyAnswered)
        return false;
    const QDateTime now = m_sinks.clock ? m_sinks.clock->now().toDateTime() : QDateTime::currentDateTime();
    if (result == HistoryResult::Failure)
        m_claimedUid.reset();  // the failure gives the claim back: the next try claims again
    ++m_historyWait;
    m_history->record(HistoryDriverRow(driver, firmwareAfter, result, now),
                      [this, carryOut = std::move(carryOut)](bool ok, int count, const QString& error) {
                          --m_historyWait;
                          // Shown now that it is kept. A verdict the history could not keep is
                          // never shown (no sound, status, record row or event): the lot stops
                          // and the message says why, so the record file and the history hold
                          // the same rows and every verdict shown is in both.
                          if (!ok) {
                              releasePlace();
                              loseHistory(error);
                              return;
                          }
                          m_historyAnswered = true;
                          carryOut();
                          m_historyAnswered = false;
                          // Every station's drivers count towards a shared lot's quantity.
                          if (m_kind == Kind::Production && m_history && m_history->shared() && running() && m_share
                              && m_share->quantity() > 0 && count >= m_share->quantity() && m_historyWait == 0)
                              finishShared(LotEnd::Completed);
                          settleAfterHistory();
                      });
    return true;
}

void LotRunner::settleAfterHistory()
{
    if (m_historyWait > 0)
        return;
    if (m_pendingEnd) {
        const LotEnd end = *m_pendingEnd;
        m_pendingEnd.reset();
        finish(end, QString());
    } else if (m_stopAfterHistory) {
        m_stopAfterHistory = false;
        stop();
    }
}

void LotRunner::loseHistory(const QString& message)
{
    // The lot goes on without the history no further than Stop takes it.
    if (m_history)
        m_history->end(QStringLiteral("Lost"));  // kept when the history comes back in time
    m_history = nullptr;
    logEvent(message);
    Q_EMIT historyLost(message);
    if (running())
        stop();
    settleAfterHistory();
}

void LotRunner::releasePlace()
{
    if (!m_placeHeld)
        return;
    m_placeHeld = false;
    if (m_share && m_share->m_inFlight > 0)
        --m_share->m_inFlight;
}

void LotRunner::countShared(const DriverParamBlock& driver)
{
    if (!m_share)
        return;
    ++m_share->m_counter;
    m_share->m_programmed.insert(PmLot::IdentityOf(driver));
}

// ---------------------------------------------------------------- session events

void LotRunner::onAttachedChanged(bool attached)
{
    emitEvent(attached ? LotEventKind::ProgrammerAttached : LotEventKind::ProgrammerGone, nullptr);
    if (attached || !running())
        return;
    switch (m_kind) {
    case Kind::Programming:
        if (threeWire()) {
            carryOut(m_run.stop());  // "Program Stop!"
            finish(LotEnd::ProgrammerGone, QString());
        } else {
            carryOut(m_run.programmerGone());  // a write that failed is reported now: no tick will
        }
        return;
    case Kind::Production:
        // Gone, even when it is plugged back before the next tick: the lot ends as at a removal.
        m_pmEnd = LotEnd::ProgrammerGone;
        carryOut(m_pm.programmerGone());
        return;
    case Kind::Firmware:
        if (threeWire()) {
            // The run ends now: "Program Stop!"; a transfer still on its way ends without a status of its own.
            m_session.stopTransfer();
            m_firmware.stop();
            m_firmware = FirmwareLot(FirmwareLot::Rules{kVerifyReads3w, true});
            m_transferOwned = false;
            Q_EMIT progress(0);
            showStatus({m_texts[static_cast<size_t>(LotStatus::Stopped)].text, LotColour::Red});
            finish(LotEnd::ProgrammerGone, QString());
        }
        return;
    case Kind::None:
        return;
    }
}

void LotRunner::onTicked()
{
    if (!running())
        return;
    // A claim or a verdict is on its way to the history: the lot waits for its answer.
    if (m_historyWait > 0)
        return;
    if (m_kind == Kind::Production) {
        if (m_session.programmerAttached()) {
            // While a poll or a write is on its way the next step waits for its result.
            if (m_session.busy())
                return;
            if (m_deferredWrite) {
                if (!m_share->full()) {
                    m_deferredWrite = false;
                    startWrite(m_pm.lotBlock());
                }
                return;
            }
            if (m_sharedDuplicate) {
                // Counted on another programmer: wait until it is pulled out.
                if (m_session.driverConnected() && PmLot::IdentityOf(m_readBlock) == *m_sharedDuplicate) {
                    m_session.poll();
                    return;
                }
                m_sharedDuplicate.reset();
                showProductionStatus();
            }
            if (m_share->runners() > 1 && m_pm.state() == PmLotState::WaitDriver && m_session.driverConnected()) {
                DriverParamBlock lot = m_pm.lotBlock();
                lot.UID = m_readBlock.UID;
                if (m_readBlock.PowerID == lot.PowerID && SameSettings4w(m_readBlock, lot)
                    && m_share->counted(PmLot::IdentityOf(m_readBlock))) {
                    refuseSharedDuplicate(m_readBlock);
                    return;
                }
            }
            // A driver that holds the lot's settings already is counted without a write, so it takes a
            // place as a write does: while writes on their way take every place left, it waits.
            if (m_share->full() && m_pm.state() == PmLotState::WaitDriver && m_session.driverConnected()
                && m_readBlock.PowerID == m_pm.lotBlock().PowerID
                && !m_share->counted(PmLot::IdentityOf(m_readBlock))) {
                DriverParamBlock lot = m_pm.lotBlock();
                lot.UID = m_readBlock.UID;
                if (SameSettings4w(m_readBlock, lot)) {
                    m_session.poll();
                    return;
                }
            }
            // A lot shared with other stations: the history decides who takes the driver.
            if (m_history && m_history->shared() && m_pm.state() == PmLotState::WaitDriver
                && m_session.driverConnected() && m_readBlock.PowerID == m_pm.lotBlock().PowerID
                && m_claimedUid != m_readBlock.UID && claimFirst())
                return;
            carryOut(m_pm.step(true, m_session.driverConnected(), m_readBlock));
        } else {
            carryOut(m_pm.step(false, false, m_readBlock));
        }
        return;
    }
    if (!m_session.programmerAttached())
        return;
    bool poll = false;
    if (m_kind == Kind::Programming) {
        if (m_deferredWrite) {
            if (!m_share->full()) {
                m_deferredWrite = false;
                startWrite(m_config);
            }
            return;
        }
        carryOut(m_run.tick(&poll));
    } else {
        if (m_deferredWrite) {
            if (!m_share->full()) {
                m_deferredWrite = false;
                startTransfer();
            }
            return;
        }
        carryOut(m_firmware.tick(&poll));
    }
    if (poll)
        m_session.poll();
}

void LotRunner::onDriverSeen(const DriverParamBlock& block, const DriverModel&, bool newlyConnected)
{
    if (m_kind == Kind::None)
        return;
    if (newlyConnected)
        emitEvent(LotEventKind::DriverDetected, &block);
    if (m_kind == Kind::Production) {
        m_pm.pollAnswered(true);
        m_readBlock = block;
        return;
    }
    if (!running())
        return;
    if (m_kind == Kind::Programming)
        programmingDriverSeen(block);
    else
        firmwareDriverSeen(block);
}

void LotRunner::programmingDriverSeen(const DriverParamBlock& driver)
{
    if (!threeWire()) {
        const LotStatus before = m_run.status();
        const LotActions a = m_run.driverPresent(driver, m_config);
        carryOut(a);
        if (a.statusChanged && m_run.status() != before) {
            if (m_run.status() == LotStatus::ModelMismatch)
                emitEvent(LotEventKind::Mismatch, &driver);
            else if (m_run.status() == LotStatus::Duplicate)
                emitEvent(LotEventKind::Duplicate, &driver);
        }
        return;
    }
    // Another driver in place of the one looked at is a new driver (the lot knows).
    if (!m_run.takesAsNewDriver(driver)) {
        // The driver still plugged in: after a failed write the lot counts it when the
        // write took after all (it holds the configuration).
        if (m_run.state() == LotRun::State::Done)
            carryOut(m_run.driverPresent(
                driver, driver.PowerID == m_config.PowerID ? LotRecordForDriver3w(m_config, driver) : m_config));
        return;
    }
    m_lotUid = driver.UID;
    const bool sameModel = driver.PowerID == m_config.PowerID;
    // The driver keeps its identity and firmware build time; the settings are the record's.
    const DriverParamBlock config = sameModel ? LotRecordForDriver3w(m_config, driver) : m_config;
    if (sameModel)
        m_config = config;
    const LotActions a = m_run.driverPresent(driver, config);
    carryOut(a);
    if (m_run.status() == LotStatus::ModelMismatch && a.statusChanged)
        emitEvent(LotEventKind::Mismatch, &driver);
    else if (m_run.status() == LotStatus::Duplicate && a.statusChanged)
        emitEvent(LotEventKind::Duplicate, &driver);
}

void LotRunner::firmwareDriverSeen(const DriverParamBlock& driver)
{
    const FirmwareLot::State before = m_firmware.state();
    const LotActions a = m_firmware.driverPresent(driver);
    carryOut(a);
    if (before == FirmwareLot::State::WaitDriver && a.statusChanged) {
        if (m_firmware.status() == LotStatus::ModelMismatch)
            emitEvent(LotEventKind::Mismatch, &driver);
        else if (m_firmware.status() == LotStatus::Duplicate)
            emitEvent(LotEventKind::Duplicate, &driver);
    }
    if (threeWire() && !m_firmware.running()) {
        logEvent(m_modelText + QStringLiteral(" Stop Lot ISP!"));
        finish(LotEnd::Stopped, QString());
    }
}

void LotRunner::onDriverGone(bool wasConnected)
{
    if (m_kind == Kind::None)
        return;
    if (wasConnected)
        emitEvent(LotEventKind::DriverRemoved, &m_session.driverBlock());
    if (m_kind == Kind::Production)
        m_pm.pollAnswered(false);
    if (!running() || m_kind == Kind::Production)
        return;
    if (m_kind == Kind::Programming) {
        carryOut(m_run.driverRemoved());
        return;
    }
    carryOut(m_firmware.driverRemoved());
    if (threeWire() && !m_firmware.running()) {
        logEvent(m_modelText + QStringLiteral(" Stop Lot ISP!"));
        finish(LotEnd::Stopped, QString());
    }
}

void LotRunner::onUnknownPowerId(uint16_t, bool wasConnected)
{
    if (m_kind == Kind::Production)
        m_pm.pollAnswered(true);
    if (m_kind == Kind::None || m_kind == Kind::Production || !threeWire())
        return;
    // A PowerID outside the catalogue is no driver to a 3-wire lot: the driver that was
    // there went, and the lot waits for one, as when the programmer is empty.
    if (wasConnected)
        onDriverGone(true);
    onDriverGone(false);
}

void LotRunner::onSettingsWritten(const SettingsWriteResult& r)
{
    if (m_kind == Kind::Production) {
        {
            DriverSession::Hold hold(m_session);
            const PmLotActions a = m_pm.writeFinished(r.ok);
            // The write's place in the lot stays taken until its verdict is counted (once the history has
            // kept it): no other programmer of a shared lot starts a write for that place meanwhile.
            m_placeHeld = true;
            if (!a.record)
                releasePlace();
            carryOut(a);
        }
        if (m_historyWait > 0)
            return;  // settled when the history has answered
        if (m_pendingEnd) {
            const LotEnd end = *m_pendingEnd;
            m_pendingEnd.reset();
            finish(end, QString());
        }
        return;
    }
    if (m_kind != Kind::Programming || !m_run.writePending())
        return;
    if (m_share && m_share->m_inFlight > 0)
        --m_share->m_inFlight;
    // Each attempt's line was logged as the attempt ended (settingsAttempted).
    carryOut(m_run.writeFinished(r.ok));
    if (!threeWire() && !r.ok && !m_session.programmerAttached())
        carryOut(m_run.programmerGone());
    endHistory();
}

void LotRunner::onTransferDone(const FirmwareTransferResult& result)
{
    if (!m_transferOwned)
        return;
    m_transferOwned = false;
    if (m_share && m_share->m_inFlight > 0)
        --m_share->m_inFlight;
    if (!threeWire()) {
        if (result.ok) {
            Q_EMIT progress(100);
            logEvent(QStringLiteral("Firmware Update Success"));
        } else {
            logEvent(QStringLiteral("Firmware Update Failure"));
        }
        carryOut(m_firmware.transferFinished(result.ok));
        Q_EMIT progress(0);
        endHistory();
        return;
    }
    Q_EMIT progress(0);
    carryOut(m_firmware.transferFinished(result.ok));
    if (!m_firmware.running() && !m_end) {
        logEvent(m_modelText + QStringLiteral(" Stop Lot ISP!"));
        finish(m_share && m_share->finished() ? LotEnd::Completed : LotEnd::Stopped, QString());
    }
}

// ---------------------------------------------------------------- carry-out

void LotRunner::startWrite(const DriverParamBlock& block)
{
    if (m_share && m_share->full()) {
        m_deferredWrite = true;  // a place in the lot may come free when a write on its way fails
        return;
    }
    if (m_share)
        ++m_share->m_inFlight;
    if (m_session.writeSettings(block))
        return;
    if (m_share)
        --m_share->m_inFlight;
    if (m_kind == Kind::Production) {
        // No link: the write fails as a driver that never answers.
        QMetaObject::invokeMethod(
            this,
            [this] {
                SettingsWriteResult failed;
                if (m_share)
                    ++m_share->m_inFlight;
                onSettingsWritten(failed);
            },
            Qt::QueuedConnection);
        return;
    }
    carryOut(m_run.writeFinished(false));  // still Programming: the next tick reports the failure
}

void LotRunner::startTransfer()
{
    if (m_share && m_share->full()) {
        m_deferredWrite = true;
        return;
    }
    const uint16_t kind = m_header.powerId;
    if (threeWire())
        logEvent(
            DriverEventLine3w(m_modelText, FormatUid(m_firmware.driver().UID), QStringLiteral(" ISP Start...\r\n")));
    else
        logEvent(QStringLiteral("Start Driver Firmware Update"));
    const bool started = m_session.startTransfer(
        m_image, [kind](CHidLink& link) { return DriverFirmwareFamily(link, kind); },
        threeWire() ? 0 : kSettleAfterUpdate4wMs);
    if (started) {
        m_transferOwned = true;
        if (m_share)
            ++m_share->m_inFlight;
        return;
    }
    carryOut(m_firmware.transferFinished(false));
}

void LotRunner::carryOut(const LotActions& a)
{
    const bool programming = m_kind == Kind::Programming;
    if (m_history && !m_historyAnswered) {
        const LotStatus shown = programming ? m_run.status() : m_firmware.status();
        if (a.counted) {
            const DriverParamBlock driver = programming ? m_run.recordDriver() : m_firmware.driver();
            const uint16_t after = programming   ? driver.FirmwareVersion
                                   : threeWire() ? m_firmware.updatedDriver().FirmwareVersion
                                                 : m_firmware.imageVersion();
            if (recordFirst(driver, after, programming ? HistoryResult::Pass : HistoryResult::Isp,
                            [this, a] { carryOut(a); }))
                return;
        } else if (a.statusChanged && shown == LotStatus::Failure) {
            const DriverParamBlock driver = programming ? m_session.driverBlock() : m_firmware.driver();
            if (recordFirst(driver, driver.FirmwareVersion, HistoryResult::Failure, [this, a] { carryOut(a); }))
                return;
        }
    }
    if (a.playError && m_sinks.sounds)
        m_sinks.sounds->play(SoundKind::Error);
    if (a.playSuccess && m_sinks.sounds)
        m_sinks.sounds->play(SoundKind::Success);
    const LotStatus status = programming ? m_run.status() : m_firmware.status();
    if (a.statusChanged)
        showStatus(m_texts[static_cast<size_t>(status)]);
    if (programming) {
        if (a.write)
            startWrite(m_config);
        if (a.counted) {
            const DriverParamBlock& driver = m_run.recordDriver();
            Q_EMIT counterChanged(m_run.counter());
            countShared(driver);
            if (threeWire()) {
                const QString name = m_model.ModelName;
                logEvent(LotEventLine3w(LotRecorder::Programming, name, driver.UID, true));
                if (writeRecords())
                    AppendLotRecord(ProgrammerFamily::ThreeWire, LotRecorder::Programming, name,
                                    LotProgrammingRow(m_run.counter(), name, driver, m_run.recordBlock()), true,
                                    *m_sinks.prompts, *m_sinks.clock);
            } else if (writeRecords()) {
                // The row names the model and the settings that were written, whatever is shown now.
                DriverModel written;
                FindModel(m_catalogue, m_run.recordBlock().PowerID, &written);
                AppendLotRecord(ProgrammerFamily::FourWire, LotRecorder::Programming, written.ModelName,
                                LotProgrammingRow(m_run.counter(), written.ModelName, driver, m_run.recordBlock()),
                                true, *m_sinks.prompts, *m_sinks.clock);
            }
            emitEvent(LotEventKind::Written, &driver);
        }
        if (a.statusChanged && status == LotStatus::Failure) {
            if (threeWire())
                logEvent(LotEventLine3w(LotRecorder::Programming, m_model.ModelName, m_lotUid, false));
            emitEvent(LotEventKind::Failure, &m_session.driverBlock());
        }
        if (a.counted && m_share && m_share->reached())
            finishShared(LotEnd::Completed);
        return;
    }
    // firmware
    if (a.counted) {
        const DriverParamBlock& driver = m_firmware.driver();
        Q_EMIT counterChanged(m_firmware.counter());
        countShared(driver);
        const uint16_t after = threeWire() ? m_firmware.updatedDriver().FirmwareVersion : m_firmware.imageVersion();
        if (threeWire())
            logEvent(LotEventLine3w(LotRecorder::Isp, m_modelText, driver.UID, true));
        if (writeRecords()) {
            // 4-wire rows name the model the driver shows; 3-wire rows the image's model.
            const QString rowModel = threeWire() ? m_modelText : m_session.driverModel().ModelName;
            AppendLotRecord(m_session.family(), LotRecorder::Isp, m_modelText,
                            LotIspRow(m_firmware.counter(), rowModel, driver, driver.FirmwareVersion, after), true,
                            *m_sinks.prompts, *m_sinks.clock);
        }
        DriverParamBlock updated = driver;
        updated.FirmwareVersion = after;
        emitEvent(LotEventKind::Verified, &updated);
    }
    if (a.statusChanged && status == LotStatus::Failure) {
        if (threeWire())
            logEvent(LotEventLine3w(LotRecorder::Isp, m_modelText, m_firmware.driver().UID, false));
        emitEvent(LotEventKind::Failure, &m_firmware.driver());
    }
    if (a.transfer)
        startTransfer();
    if (a.counted && m_share && m_share->reached())
        finishShared(LotEnd::Completed);
}

void LotRunner::showProductionStatus()
{
    showStatus(
        {PmStatusText(m_pm.state(), m_lotText, m_pm.quantity(), recordFile()), ProductionColour(m_pm.resultFlag())});
}

void LotRunner::carryOut(const PmLotActions& a)
{
    if (a.record
        && recordFirst(m_pm.lotBlock(), m_pm.lotBlock().FirmwareVersion, HistoryResultOf(*a.record),
                       [this, a] { carryOut(a); }))
        return;
    if (a.playSuccess && m_sinks.sounds)
        m_sinks.sounds->play(SoundKind::Success);
    if (a.playError && m_sinks.sounds)
        m_sinks.sounds->play(SoundKind::Error);
    if (a.poll)
        m_session.poll();
    if (a.write)
        startWrite(m_pm.lotBlock());
    showProductionStatus();
    if (m_pm.state() == PmLotState::ModelMismatch && a.playError)
        emitEvent(LotEventKind::Mismatch, &m_readBlock);
    if (a.record) {
        releasePlace();
        const DriverParamBlock& block = m_pm.lotBlock();
        if (m_share && m_share->recorder() && m_sinks.clock)
            m_share->recorder()->appendRow(
                ProductionRow(m_sinks.clock->now(), block, m_entry.ModelName, block, *a.record));
        const QString who = m_entry.ModelName + QStringLiteral("(UID:") + FormatUid(block.UID) + QStringLiteral(")");
        switch (*a.record) {
        case ProductionResult::Pass:
            logEvent(who + QStringLiteral(" Programming Success!"));
            Q_EMIT counterChanged(m_pm.counter());
            countShared(block);
            emitEvent(LotEventKind::Written, &block);
            break;
        case ProductionResult::DuplicateUid:
            logEvent(who + QStringLiteral(" Is Duplicate!"));
            emitEvent(LotEventKind::Duplicate, &block);
            break;
        case ProductionResult::Error:
            logEvent(who + QStringLiteral(" Programming Error!"));
            emitEvent(LotEventKind::Failure, &block);
            break;
        }
    }
    if (a.aborted) {
        const QString line = m_share && m_share->recorder()
                                 ? m_share->recorder()->abort(m_pm.counter())
                                 : PmAbortedLine(m_entry.Description, m_lotText, m_pm.counter(), m_pm.quantity());
        logEvent(line);
        // The programmer went (the lot ended in state 6, red): the status says the run was aborted, as the
        // record and the log do, rather than complete.
        if (m_pm.state() == PmLotState::Complete)
            showStatus({line, ProductionColour(m_pm.resultFlag())});
        finish(m_pmEnd.value_or(LotEnd::ProgrammerGone), line);
        return;
    }
    if (a.completed) {
        finishShared(LotEnd::Completed);
        return;
    }
    // Several programmers: the lot is complete when the share's count reaches it, whoever counted last.
    if (a.record == ProductionResult::Pass && m_share && m_share->reached() && m_pm.state() != PmLotState::Complete)
        finishShared(LotEnd::Completed);
}
