#pragma once

#include "core/link/Frame.h"

#include <cstdint>
#include <span>

class CHidLink;

// The outcome of a request/reply exchange, before it is mapped onto a command
// family's result code.
enum class TxResult {
    Ok,
    CouldNotStart,  // command semaphore not obtained, or the request not written completely
    NoValidReply,   // no reply within the poll limit, or the first reply failed a check
};

// Result codes of the driver and programmer data family (commands 0x20-0x22, 0x30-0x38).
enum DataResult : int { kDataOk = 0, kDataCouldNotStart = 1, kDataNoValidReply = 2 };
int ToDataResult(TxResult result);
// The device firmware family (0x01, 0x10-0x12) returns true (1) on success, false (0) otherwise.
inline bool ToDeviceResult(TxResult result) { return result == TxResult::Ok; }

// Holds the link's command semaphore for one transaction or one chunked transfer.
class CommandHold {
public:
    CommandHold(CHidLink& link, int timeoutMs);
    ~CommandHold();
    CommandHold(const CommandHold&) = delete;
    CommandHold& operator=(const CommandHold&) = delete;
    bool held() const { return m_held; }

private:
    CHidLink& m_link;
    bool m_held;
};

// A command's poll limit counts 1 ms waits. Each such wait costs more than a
// millisecond on a real host (timer granularity, load), so the limit is no
// exact time: taken as milliseconds, the 10 waits of the version query would
// give up on a programmer that answers in 11 ms. The wall-clock wait for a
// reply is therefore never shorter than kMinReplyWaitMs; it still ends as soon
// as the reply is in.
inline constexpr int kMinReplyWaitMs = 100;
constexpr int ReplyWaitMs(int pollLimit) { return pollLimit < kMinReplyWaitMs ? kMinReplyWaitMs : pollLimit; }

// One request/reply exchange under a held command semaphore: number and build
// the request, empty the reply queue, write the report, wait up to
// ReplyWaitMs(pollLimit) for the first reply and judge it. On success `reply` holds the reply report.
// `verdict` (optional) receives why the reply was refused.
TxResult Exchange(CHidLink& link, uint8_t code, std::span<const uint8_t> body, const frame::ReplyRule& rule,
                  int pollLimit, frame::Report& reply, frame::Verdict* verdict = nullptr);

// A whole single-frame transaction: take the semaphore, exchange, release.
TxResult Transact(CHidLink& link, uint8_t code, int semaphoreMs, int pollLimit, std::span<const uint8_t> body,
                  const frame::ReplyRule& rule, frame::Report& reply);
