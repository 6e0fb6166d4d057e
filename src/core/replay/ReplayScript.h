#pragma once

#include "core/link/Frame.h"
#include "core/replay/ComLogReader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// A saved communication log turned into what a programmer did: each request
// (Tx line) with the replies (Rx lines) that followed it, grouped into the
// sessions between which the programmer was pulled out.
namespace replay {

// Recorded gaps are kept, but no reply comes later than this after its request
// (the longest poll limit, an erase, is 5000 waits).
inline constexpr int64_t kMaxReplyDelayMs = 6000;
// No request for this long means the programmer was pulled out (its page polls
// every 500 ms while it is attached).
inline constexpr int64_t kRemovalGapMs = 3000;
// After a removal the next programmer arrives after half the recorded gap, within these bounds.
inline constexpr int64_t kMinReattachMs = 300;
inline constexpr int64_t kMaxReattachMs = 3000;
// The command a page polls with: recorded polls may be played once more or passed over.
inline constexpr uint8_t kPollCommand = 0x30;

struct Reply {
    int line = 0;
    ReportRecord record;
    int64_t delayMs = 0;  // after the request (or the attach, for replies before any request)
};

struct Exchange {
    int line = 0;
    frame::Report request{};
    int64_t timeMs = 0;
    std::vector<Reply> replies;
    bool poll = false;
};

// The requests between an arrival and a removal of the programmer.
struct Session {
    int productId = 0;  // kProductKvProg4Wire or kProductKvProg3Wire, told from the commands used
    size_t first = 0;   // exchanges [first, end)
    size_t end = 0;
    int64_t reattachMs = 0;  // for every session but the first: the pause before its programmer arrives
};

struct Script {
    std::vector<Reply> leading;  // replies logged before the first request
    std::vector<Exchange> exchanges;
    std::vector<Session> sessions;
};

struct ScriptResult {
    bool ok = true;
    QString error;  // names the line
    Script script;
};

ScriptResult BuildScript(const std::vector<ComLogEntry>& entries);

// The report with its sequence number moved by `delta` (offset 3). Where the
// number changed and the frame length is valid, the checksum is made again so
// that it is exactly as right or as wrong as it was.
frame::Report Resequence(const frame::Report& report, int delta);

// "0x31 WriteDriverBlock"
QString CommandName(uint8_t code);

// A request the tool sent that the recording does not have.
struct Divergence {
    size_t request = 0;        // how many requests the tool had sent (this one counted)
    int recordedLine = 0;      // 0 when the recording had no request left
    frame::Report recorded{};  // the recorded request, numbered as the tool numbered its own
    frame::Report sent{};
    QString reason;
};

// Side by side, 16 bytes a row, the differing bytes marked, with the context
// (what the window was doing) at the end.
QString FormatDivergence(const Divergence& divergence, const QString& context);

// Matches the tool's requests with the recording, one at a time; no threads,
// no clock. The backend carries out what it decides.
class Matcher {
public:
    explicit Matcher(Script script);

    struct Answer {
        bool diverged = false;
        std::vector<Reply> replies;  // numbered as the request; delays as recorded (capped)
        bool sessionDone = false;    // the request consumed the last one of its session
        int line = 0;                // the recorded request it was matched with
        bool repeated = false;       // a poll played once more
        size_t skipped = 0;          // recorded polls passed over
    };

    // A request of `length` bytes (report number first).
    Answer request(const uint8_t* data, size_t length);

    const Script& script() const { return m_script; }
    size_t session() const { return m_session; }
    // Moves on to the next session (the backend attached its programmer).
    bool startNextSession();
    bool diverged() const { return m_divergence.has_value(); }
    const std::optional<Divergence>& divergence() const { return m_divergence; }
    // Every recorded request was played (polls included).
    bool consumed() const { return m_next == m_script.exchanges.size(); }
    // Every recorded request but polls at the end of a session was played.
    bool consumedButPolls() const;
    size_t nextIndex() const { return m_next; }
    size_t requestsSeen() const { return m_requests; }
    size_t repeatedPolls() const { return m_repeated; }
    size_t skippedPolls() const { return m_skipped; }
    // The recorded request the tool has not sent yet (nullptr when none).
    const Exchange* nextExchange() const;

private:
    using Key = std::array<uint8_t, frame::kReportSize>;
    static Key KeyOf(const uint8_t* report);
    bool matches(const Exchange& e, const uint8_t* sent) const;
    Answer consume(size_t index, const uint8_t* sent);
    Answer diverge(const uint8_t* sent, size_t length, const Exchange* recorded, const QString& reason);
    std::vector<Reply> answerOf(const Exchange& e, uint8_t sentSequence) const;
    size_t sessionEnd() const;

    Script m_script;
    size_t m_next = 0;
    size_t m_session = 0;
    size_t m_requests = 0;
    size_t m_repeated = 0;
    size_t m_skipped = 0;
    std::map<Key, size_t> m_lastPoll;  // a poll's request (number and checksum cleared) -> its last recorded exchange
    std::optional<Divergence> m_divergence;
};

}  // namespace replay
