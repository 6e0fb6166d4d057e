/*
 * Runs request/reply exchanges with the device over CHidLink. Transact takes the command semaphore
 * through a CommandHold, then calls Exchange. Exchange numbers and writes one request, waits for
 * the first reply and judges it with frame::JudgeReply. Exchange takes no semaphore itself, so a
 * chunked transfer can hold one CommandHold across several Exchange calls. ToDataResult maps the
 * outcome onto the data family's codes.
 */
#include "core/link/Transaction.h"

#include "core/app/LogCategories.h"
#include "core/link/CHidLink.h"

namespace {
// Every request is one full report, written with this time-out.
constexpr int kWriteTimeoutMs = 500;
}  // namespace

int ToDataResult(TxResult result)
{
    switch (result) {
    case TxResult::Ok:
        return kDataOk;
    case TxResult::CouldNotStart:
        return kDataCouldNotStart;
    case TxResult::NoValidReply:
        return kDataNoValidReply;
    }
    // Reached only for a value outside the enumerators; it is treated as no valid reply.
    return kDataNoValidReply;
}

// m_held records whether the acquire succeeded, so the destructor releases only a semaphore that
// was actually obtained.
CommandHold::CommandHold(CHidLink& link, int timeoutMs) : m_link(link), m_held(link.AcquireCommand(timeoutMs)) {}

CommandHold::~CommandHold()
{
    if (m_held)
        m_link.ReleaseCommand();
}

TxResult Exchange(CHidLink& link, uint8_t code, std::span<const uint8_t> body, const frame::ReplyRule& rule,
                  int pollLimit, frame::Report& reply, frame::Verdict* verdict)
{
    const frame::Report request = frame::BuildFrame(link.TakeSequence(), code, body);
    // Emptying the queue before the write drops replies left over from earlier exchanges, so the
    // reply awaited below belongs to this request; its sequence is still checked.
    link.ReplyQueue().Reset();
    // A partial write counts as failure; only the full 65-byte report is accepted.
    if (link.WriteReport(request.data(), frame::kReportSize, kWriteTimeoutMs) != frame::kReportSize) {
        qCDebug(lcLink, "command 0x%02x: request not written", code);
        return TxResult::CouldNotStart;
    }

    ReportRecord record;
    // For example, pollLimit 10 waits up to 100 ms, while pollLimit 500 waits up to 500 ms.
    if (!link.WaitReply(record, ReplyWaitMs(pollLimit))) {
        // Frequent and expected while polling for a driver: debug output only.
        qCDebug(lcLink, "command 0x%02x: no reply within %d ms", code, ReplyWaitMs(pollLimit));
        return TxResult::NoValidReply;
    }
    // Only the first reply is judged; anything queued behind it waits for the
    // next transaction's reset.
    const frame::Verdict v = frame::JudgeReply(record.data.data(), record.length, request, rule);
    if (verdict)
        *verdict = v;
    if (v != frame::Verdict::Valid) {
        qCDebug(lcLink, "command 0x%02x: reply refused (verdict %d)", code, static_cast<int>(v));
        return TxResult::NoValidReply;
    }
    // reply is written only on success; after a failure the caller's buffer keeps its old
    // contents.
    reply = record.data;
    return TxResult::Ok;
}

TxResult Transact(CHidLink& link, uint8_t code, int semaphoreMs, int pollLimit, std::span<const uint8_t> body,
                  const frame::ReplyRule& rule, frame::Report& reply)
{
    // The semaphore is released when hold goes out of scope, on every return path.
    CommandHold hold(link, semaphoreMs);
    if (!hold.held()) {
        qCWarning(lcLink, "command 0x%02x: link busy for %d ms, not sent", code, semaphoreMs);
        return TxResult::CouldNotStart;
    }
    return Exchange(link, code, body, rule, pollLimit, reply);
}
