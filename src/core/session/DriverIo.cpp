/*
 * Runs the blocking driver and programmer block exchanges over the HID link and turns their result
 * codes into small result structs. PollDriver makes one read and classifies it. The other three
 * functions loop over attempts until one succeeds, the attempt limit is reached or the stop token
 * fires. The stop token is checked only between attempts, so an attempt that has begun runs to its
 * end, and a stop requested before the first attempt returns ok false with no attempts.
 */
#include "core/session/DriverIo.h"

#include "core/app/LogCategories.h"
#include "core/link/Commands.h"
#include "core/link/PumpWait.h"
#include "core/link/Transaction.h"

#include <array>

PollResult PollDriver(CHidLink& link, ProgrammerFamily family)
{
    PollResult r;
    const int size = BlockSize(family);
    // Sized for the larger 3-wire block so either family's block fits; only the first size bytes
    // are decoded.
    std::array<uint8_t, DriverParamBlock::kSize3w> bytes{};
    // Holds the requested length going in and is compared with size afterwards, so a read that
    // reports fewer bytes lands in Retry rather than Block.
    uint8_t count = static_cast<uint8_t>(size);
    r.code = ReadDriverBlock(link, bytes.data(), 0, count);
    r.count = r.code == kDataOk ? count : 0;
    // Only kDataNoValidReply means no driver; every other failing code, like a short successful
    // read, falls through to Retry.
    if (r.code == kDataNoValidReply) {
        r.outcome = PollOutcome::NoDriver;
    } else if (r.code == kDataOk && count == size) {
        r.outcome = PollOutcome::Block;
        r.block = DriverParamBlock::fromBytes(bytes.data(), size);
    } else {
        r.outcome = PollOutcome::Retry;
    }
    return r;
}

QString SettingsWriteResult::describe() const
{
    return QStringLiteral("%1 bytes at %2: attempt %3 of %4, result %5, %6 taken")
        .arg(requested)
        .arg(DriverParamBlock::kSettingsOffset)
        .arg(attempts)
        .arg(kBlockWriteAttempts)
        .arg(lastCode)
        .arg(lastAccepted);
}

SettingsWriteResult WriteDriverSettings(CHidLink& link, const DriverParamBlock& block, ProgrammerFamily family,
                                        const std::stop_token& stop, const std::function<void(bool)>& attempted)
{
    SettingsWriteResult r;
    const QByteArray settings = SettingsBytes(block, family);
    r.requested = static_cast<int>(settings.size());
    // Attempts end at the first success, at kBlockWriteAttempts, or on a stop between attempts; a
    // stop before the first leaves attempts at 0 and ok false.
    while (r.attempts < kBlockWriteAttempts && !r.ok && !stop.stop_requested()) {
        ++r.attempts;
        uint8_t count = static_cast<uint8_t>(settings.size());
        r.lastCode = WriteDriverBlock(link, reinterpret_cast<const uint8_t*>(settings.constData()),
                                      DriverParamBlock::kSettingsOffset, count);
        r.lastAccepted = r.lastCode == kDataOk ? count : 0;
        r.ok = BlockWriteDone(r.lastCode == kDataOk, count, r.requested);
        if (!r.ok) {
            qCWarning(lcSession,
                      "driver settings: command 0x%02x (write block) attempt %d of %d at offset %d: code %d, "
                      "%d of %d bytes taken",
                      cmd::kWriteDriverBlock.code, r.attempts, kBlockWriteAttempts, DriverParamBlock::kSettingsOffset,
                      r.lastCode, r.lastAccepted, r.requested);
        }
        // Called for failed and successful attempts alike, after any warning, so the last call
        // reports the attempt that decided ok.
        if (attempted)
            attempted(r.ok);
    }
    return r;
}

ProgrammerConfigResult ReadProgrammerConfig(CHidLink& link, const std::stop_token& stop)
{
    ProgrammerConfigResult r;
    // The pause comes only between attempts: 5 attempts give at most 4 pauses of 50 ms.
    while (r.attempts < kProgrammerConfigAttempts && !stop.stop_requested()) {
        if (r.attempts > 0)
            PumpWait(kProgrammerConfigRetryMs);
        ++r.attempts;
        std::array<uint8_t, DriverParamBlock::kSize3w> bytes{};
        uint8_t count = DriverParamBlock::kSize3w;
        if (ReadProgrammerBlock(link, bytes.data(), 0, count, kProgrammerConfigBank) == kDataOk
            && count == DriverParamBlock::kSize3w) {
            r.ok = true;
            r.block = DriverParamBlock::fromBytes(bytes.data(), DriverParamBlock::kSize3w);
            break;
        }
        // Reached on every failed attempt, the last included, so a read that fails throughout logs
        // 5 warnings.
        qCWarning(lcSession, "programmer settings: command 0x%02x (read block) attempt %d of %d failed",
                  cmd::kReadProgrammerBlock.code, r.attempts, kProgrammerConfigAttempts);
    }
    return r;
}

ProgrammerConfigResult WriteProgrammerConfig(CHidLink& link, const DriverParamBlock& block, uint16_t value,
                                             const std::stop_token& stop)
{
    ProgrammerConfigResult r;
    const QByteArray bytes = block.toByteArray(DriverParamBlock::kSize3w);
    while (r.attempts < kProgrammerConfigAttempts && !stop.stop_requested()) {
        if (r.attempts > 0)
            PumpWait(kProgrammerConfigRetryMs);
        ++r.attempts;
        uint8_t count = DriverParamBlock::kSize3w;
        const int code = WriteProgrammerBlock(link, reinterpret_cast<const uint8_t*>(bytes.constData()), 0, count,
                                              kProgrammerConfigBank);
        // Both steps must succeed in one attempt; if the block write lands but the state command
        // fails, the next attempt writes the whole block again before retrying the state.
        if (BlockWriteDone(code == kDataOk, count, DriverParamBlock::kSize3w)
            && SetProgrammerState(link, value, 1) == kDataOk) {
            r.ok = true;
            // The result carries the block that was sent, not one read back from the programmer.
            r.block = block;
            break;
        }
    }
    return r;
}
