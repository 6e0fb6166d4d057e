/*
 * Turns a parsed communication log into a replay Script and plays it back one request at a time.
 * BuildScript pairs each sent report with the received reports after it and records the time gaps.
 * It then cuts the exchanges into sessions at long pauses, or where the commands switch from one
 * programmer type to the other. Matcher walks that script with a cursor bounded by the current
 * session, comparing each request the tool writes with the recorded one after renumbering its
 * sequence byte. Recorded polls may be skipped or answered again, and the first mismatch is kept
 * as a Divergence that FormatDivergence renders as a byte table.
 */
#include "core/replay/ReplayScript.h"

#include "core/link/CHidLink.h"

#include <algorithm>

namespace replay {

namespace {

// A frame length that the checksum can be placed by.
int FrameLength(const uint8_t* report)
{
    // Byte 4 is read as the frame length; a value outside the frame limits yields 0, which callers
    // take as no checksum to locate.
    const int length = report[4];
    return length >= frame::kMinLength && length <= frame::kMaxLength ? length : 0;
}

// Which programmer a request tells: the 3-wire one's configuration memory and
// image store, or a driver memory beyond the 42 bytes of a 4-wire driver; the
// 4-wire pages' own poll (42 bytes at 0) and settings write (16 bytes at 26).
// 0 when either could have sent it.
int ProgrammerOf(const frame::Report& r)
{
    // Byte 5 is the command code; commands 0x32 to 0x38 count as the 3-wire programmer's alone.
    const uint8_t code = r[5];
    if (code >= 0x32 && code <= 0x38)
        return kProductKvProg3Wire;
    // For driver block reads and writes, r[7] and r[8] are taken as start and count: 30 bytes at
    // 20 end at 50, past 42, so 3-wire; a read of 42 at 0 or a write of 16 at 26 is 4-wire.
    if ((code == 0x30 || code == 0x31) && FrameLength(r.data()) >= 10) {
        if (r[7] + r[8] > 42)
            return kProductKvProg3Wire;
        if ((code == 0x30 && r[7] == 0 && r[8] == 42) || (code == 0x31 && r[7] == 26 && r[8] == 16))
            return kProductKvProg4Wire;
    }
    return 0;
}

frame::Report ToReport(const ReportRecord& record)
{
    // The report is zero-filled first, so bytes the record does not supply stay zero.
    frame::Report r{};
    std::copy(record.data.begin(), record.data.end(), r.begin());
    return r;
}

}  // namespace

frame::Report Resequence(const frame::Report& report, int delta)
{
    frame::Report out = report;
    // The sequence byte wraps modulo 256: 250 moved by 10 becomes 4. A delta that leaves it
    // unchanged returns the report untouched, checksum included.
    out[3] = static_cast<uint8_t>(report[3] + delta);
    if (out[3] == report[3])
        return out;
    if (const int length = FrameLength(report.data())) {
        const uint16_t stored = frame::GetU16(&report[static_cast<size_t>(length) - 1]);
        const uint16_t before = frame::FrameChecksum(report.data(), length);
        const uint16_t after = frame::FrameChecksum(out.data(), length);
        // The 16-bit checksum sits at length-1 and length. XOR-ing the stored value with the old
        // and new computed sums carries its error over: if stored equalled before, the result
        // equals after; if it was off by some bits, it stays off by the same bits.
        frame::PutU16(&out[static_cast<size_t>(length) - 1], static_cast<uint16_t>(stored ^ before ^ after));
    }
    return out;
}

QString CommandName(uint8_t code)
{
    const char* name = nullptr;
    switch (code) {
    case 0x01:
        name = "QueryFirmwareVersion";
        break;
    case 0x10:
        name = "IapBegin";
        break;
    case 0x11:
        name = "IapWriteBlock";
        break;
    case 0x12:
        name = "IapFinish";
        break;
    case 0x20:
        name = "DriverFirmwareBegin";
        break;
    case 0x21:
        name = "DriverFirmwareWriteBlock";
        break;
    case 0x22:
        name = "DriverFirmwareFinish";
        break;
    case 0x30:
        name = "ReadDriverBlock";
        break;
    case 0x31:
        name = "WriteDriverBlock";
        break;
    case 0x32:
        name = "ReadProgrammerBlock";
        break;
    case 0x33:
        name = "WriteProgrammerBlock";
        break;
    case 0x34:
        name = "SetProgrammerState";
        break;
    case 0x35:
        name = "ImageDownloadBegin";
        break;
    case 0x36:
        name = "ImageDownloadWriteBlock";
        break;
    case 0x37:
        name = "ImageDownloadFinish";
        break;
    case 0x38:
        name = "QueryStoredImage";
        break;
    default:
        break;
    }
    // The code is always printed as two upper-case hex digits, e.g. 0x0A, named or not.
    const QString hex = QStringLiteral("0x") + QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    if (name)
        return hex + QLatin1Char(' ') + QLatin1String(name);
    return hex + QStringLiteral(" (no command of the tool)");
}

ScriptResult BuildScript(const std::vector<ComLogEntry>& entries)
{
    ScriptResult result;
    Script& s = result.script;
    // Parallel to exchanges: gaps[i] is the time from the previous Tx or Rx line to request i, and
    // 0 for the first request.
    std::vector<int64_t> gaps;  // per request: the time since the line before it
    int64_t lastTime = 0;
    bool any = false;
    for (const ComLogEntry& entry : entries) {
        const ReportRecord& r = entry.record;
        if (r.direction == ReportRecord::kSent) {
            // A request of the wrong size aborts the whole build, naming the line and returning an
            // empty script, rather than being skipped.
            if (r.length != ReportRecord::kReportSize) {
                result.ok = false;
                result.error = QStringLiteral("line %1: a request of %2 bytes; the tool sends %3-byte reports")
                                   .arg(entry.line)
                                   .arg(r.length)
                                   .arg(ReportRecord::kReportSize);
                result.script = {};
                return result;
            }
            Exchange e;
            e.line = entry.line;
            e.request = ToReport(r);
            e.timeMs = entry.timeMs;
            e.poll = e.request[5] == kPollCommand;
            gaps.push_back(s.exchanges.empty() ? 0 : entry.timeMs - lastTime);
            s.exchanges.push_back(e);
        } else if (r.direction == ReportRecord::kReceived) {
            Reply reply;
            reply.line = entry.line;
            reply.record = r;
            if (s.exchanges.empty()) {
                // Replies logged before any request are kept apart as leading replies instead of
                // being attached to an exchange.
                s.leading.push_back(reply);
            } else {
                // The delay is measured from the request, not from the previous reply, and capped:
                // a reply logged 9000 ms after its request is played after 6000 ms.
                reply.delayMs = std::min(entry.timeMs - s.exchanges.back().timeMs, kMaxReplyDelayMs);
                s.exchanges.back().replies.push_back(reply);
            }
        } else {
            continue;  // "Unknow" lines carry nothing the programmer did
        }
        // Only Tx and Rx lines move lastTime, so skipped lines do not shorten the next gap.
        lastTime = entry.timeMs;
        any = true;
    }
    if (!any || s.exchanges.empty()) {
        result.ok = false;
        result.error = QStringLiteral("the log holds no request (no \"<-Tx\" line) to replay");
        result.script = {};
        return result;
    }
    // Sessions: a long pause, or requests only the other programmer takes (the
    // split then goes at the longest pause since the last request of the old one).
    std::vector<size_t> starts{0};
    int current = 0;
    size_t lastTold = 0;
    // current holds the programmer type last told in this session (0 until one is); a gap of at
    // least kRemovalGapMs starts a new session and forgets it.
    for (size_t i = 0; i < s.exchanges.size(); ++i) {
        if (i > 0 && gaps[i] >= kRemovalGapMs) {
            starts.push_back(i);
            current = 0;
        }
        const int told = ProgrammerOf(s.exchanges[i].request);
        if (told == 0)
            continue;
        // When a request tells the other programmer, the cut goes at the largest gap after the
        // last telling request and after the session start. For example, after a 3-wire request at
        // 10, gaps of 500, 1200 and 400 on requests 11 to 13, where 13 is 4-wire, start the new
        // session at 12.
        if (current != 0 && told != current) {
            size_t split = i;
            for (size_t k = std::max(lastTold + 1, starts.back() + 1); k <= i; ++k)
                if (gaps[k] > gaps[split])
                    split = k;
            starts.push_back(split);
        }
        current = told;
        lastTold = i;
    }
    for (size_t n = 0; n < starts.size(); ++n) {
        Session session;
        session.first = starts[n];
        session.end = n + 1 < starts.size() ? starts[n + 1] : s.exchanges.size();
        if (n > 0)
            session.reattachMs = std::clamp(gaps[session.first] / 2, kMinReattachMs, kMaxReattachMs);
        int kind = 0;
        for (size_t i = session.first; i < session.end && kind == 0; ++i)
            kind = ProgrammerOf(s.exchanges[i].request);
        // The first request in the session that tells a type decides it; a session where none does
        // defaults to the 4-wire programmer.
        session.productId = kind != 0 ? kind : kProductKvProg4Wire;
        s.sessions.push_back(session);
    }
    return result;
}

Matcher::Matcher(Script script) : m_script(std::move(script)) {}

Matcher::Key Matcher::KeyOf(const uint8_t* report)
{
    // Zeroing the sequence byte and both checksum bytes maps the same poll, sent with any sequence
    // number, to one key; report must hold kReportSize bytes.
    Key key{};
    std::copy_n(report, frame::kReportSize, key.begin());
    key[3] = 0;
    if (const int length = FrameLength(report)) {
        key[static_cast<size_t>(length) - 1] = 0;
        key[static_cast<size_t>(length)] = 0;
    }
    return key;
}

size_t Matcher::sessionEnd() const
{
    // Past the last session, the bound is the end of all exchanges.
    return m_session < m_script.sessions.size() ? m_script.sessions[m_session].end : m_script.exchanges.size();
}

const Exchange* Matcher::nextExchange() const
{
    return m_next < m_script.exchanges.size() ? &m_script.exchanges[m_next] : nullptr;
}

bool Matcher::consumedButPolls() const
{
    // Also true when everything was consumed, since the remaining range is then empty.
    return std::all_of(m_script.exchanges.begin() + static_cast<std::ptrdiff_t>(m_next), m_script.exchanges.end(),
                       [](const Exchange& e) { return e.poll; });
}

bool Matcher::startNextSession()
{
    // There is no session after the last; the cursor stays where it is.
    if (m_session + 1 >= m_script.sessions.size())
        return false;
    // Polls of the old session the tool did not send are passed over.
    m_skipped += m_script.sessions[m_session + 1].first - std::min(m_next, m_script.sessions[m_session + 1].first);
    // What the old session still had counts as skipped: cursor 40 and next session first 45 add 5
    // and move the cursor to 45; the min keeps the count from going negative.
    m_next = std::max(m_next, m_script.sessions[m_session + 1].first);
    ++m_session;
    // Remembered polls belong to the old programmer, so repeats in the new session cannot answer
    // from them.
    m_lastPoll.clear();
    return true;
}

bool Matcher::matches(const Exchange& e, const uint8_t* sent) const
{
    // The recorded request is renumbered to the tool's sequence byte, with its checksum redone,
    // then compared from offset 1. Byte 0 is ignored, and only the sequence and checksum may
    // differ from the recording.
    const frame::Report expected = Resequence(e.request, sent[3] - e.request[3]);
    return std::equal(expected.begin() + 1, expected.end(), sent + 1);
}

std::vector<Reply> Matcher::answerOf(const Exchange& e, uint8_t sentSequence) const
{
    // The delta is the plain difference of the two sequence bytes and may be negative; Resequence
    // wraps it. A recorded 0x10 and a sent 0x14 move every reply's sequence byte up by 4.
    const int delta = sentSequence - e.request[3];
    std::vector<Reply> replies = e.replies;
    for (Reply& reply : replies) {
        const frame::Report moved = Resequence(ToReport(reply.record), delta);
        std::copy(moved.begin(), moved.end(), reply.record.data.begin());
    }
    return replies;
}

Matcher::Answer Matcher::consume(size_t index, const uint8_t* sent)
{
    Answer answer;
    // Each poll passed on the way, and the matched one if it is a poll, becomes the latest answer
    // for its key; later indexes overwrite earlier ones.
    for (size_t i = m_next; i <= index; ++i)
        if (m_script.exchanges[i].poll)
            m_lastPoll[KeyOf(m_script.exchanges[i].request.data())] = i;
    answer.skipped = index - m_next;
    m_skipped += answer.skipped;
    m_next = index + 1;
    const Exchange& e = m_script.exchanges[index];
    answer.replies = answerOf(e, sent[3]);
    answer.line = e.line;
    // Tells the caller that the last request of the current session has just been consumed.
    answer.sessionDone = m_next == sessionEnd();
    return answer;
}

Matcher::Answer Matcher::diverge(const uint8_t* sent, size_t length, const Exchange* recorded, const QString& reason)
{
    Divergence d;
    d.request = m_requests;
    // The stored report is cut to, or zero-padded to, a full report.
    std::copy_n(sent, std::min(length, sizeof d.sent), d.sent.begin());
    if (recorded) {
        d.recordedLine = recorded->line;
        // Renumbered to the tool's sequence, so the table marks no difference in the sequence
        // byte, nor in the checksum where the recorded one was right.
        d.recorded = Resequence(recorded->request, d.sent[3] - recorded->request[3]);
    }
    d.reason = reason;
    m_divergence = d;
    Answer answer;
    answer.diverged = true;
    return answer;
}

Matcher::Answer Matcher::request(const uint8_t* data, size_t length)
{
    if (m_divergence)
        return Answer{true, {}, false, 0, false, 0};
    // Reached only before any divergence; once one is stored, every later call returns a diverged
    // Answer at once and is not counted.
    ++m_requests;
    const Exchange* next = nextExchange();
    const size_t end = sessionEnd();
    // A report of the wrong size, or a null one, is zero-padded to full size so the divergence and
    // its table hold a complete report.
    if (length != static_cast<size_t>(frame::kReportSize) || data == nullptr) {
        frame::Report padded{};
        if (data)
            std::copy_n(data, std::min(length, padded.size()), padded.begin());
        return diverge(padded.data(), padded.size(), m_next < end ? next : nullptr,
                       QStringLiteral("the tool wrote a report of %1 bytes").arg(length));
    }
    // The common case: the next recorded request in this session matches and is consumed with
    // nothing skipped.
    if (m_next < end && matches(*next, data))
        return consume(m_next, data);

    const bool poll = data[5] == kPollCommand;
    // A poll where a recorded poll has other bytes is neither repeated nor skipped over; it
    // diverges.
    if (poll && m_next < end && next->poll)
        return diverge(data, length, next, QStringLiteral("a poll the recording does not have here"));
    if (poll) {
        // The tool polled once more than it did when the log was made: the
        // programmer answers as it did to that poll last time.
        // A poll before any such poll of the session (the tool polled before a
        // click that the recording has first) is answered as the next one was.
        const Key key = KeyOf(data);
        std::optional<size_t> from;
        if (const auto last = m_lastPoll.find(key); last != m_lastPoll.end())
            from = last->second;
        // Looks ahead only within the current session, and only when no earlier poll with this key
        // was remembered.
        for (size_t j = m_next; !from && j < end; ++j)
            if (m_script.exchanges[j].poll && KeyOf(m_script.exchanges[j].request.data()) == key)
                from = j;
        // A repeated poll leaves the cursor and the remembered polls unchanged.
        if (from) {
            Answer answer;
            const Exchange& e = m_script.exchanges[*from];
            answer.replies = answerOf(e, data[3]);
            answer.line = e.line;
            answer.repeated = true;
            ++m_repeated;
            return answer;
        }
        return diverge(data, length, m_next < end ? next : nullptr,
                       m_next < end ? QStringLiteral("a poll the recording does not have here")
                                    : QStringLiteral("a poll after the recorded session ended"));
    }

    // Another request: the tool may have polled less often than when the log was
    // made; recorded polls before the matching request are passed over.
    size_t j = m_next;
    // Only polls are passed over; the first recorded non-poll in the session must match, or the
    // request diverges.
    while (j < end && m_script.exchanges[j].poll)
        ++j;
    if (j < end && matches(m_script.exchanges[j], data))
        return consume(j, data);
    // The divergence names the first recorded non-poll, else the next recorded poll, or nothing
    // when the session has no requests left.
    const Exchange* recorded = j < end ? &m_script.exchanges[j] : (m_next < end ? next : nullptr);
    // With nothing left, the reason depends on whether another session follows; otherwise a
    // different byte 5 means another command, and the same code means other bytes differ.
    QString reason;
    if (!recorded)
        reason = m_session + 1 < m_script.sessions.size()
                     ? QStringLiteral("the recording has no further request before the programmer was pulled out")
                     : QStringLiteral("the recording has ended");
    else if (recorded->request[5] != data[5])
        reason = QStringLiteral("another command");
    else
        reason = QStringLiteral("other bytes");
    return diverge(data, length, recorded, reason);
}

QString FormatDivergence(const Divergence& d, const QString& context)
{
    const uint8_t sentCode = d.sent[5];
    QString text = QStringLiteral("replay diverged at the tool's request %1 (%2): %3\n")
                       .arg(d.request)
                       .arg(CommandName(sentCode), d.reason);
    // Each row prints 16 bytes as 3-character hex cells, 48 characters in all, which is why the
    // left heading is left-aligned to width 48.
    auto row = [](const frame::Report& r, int first) {
        QString hex;
        for (int i = first; i < first + 16; ++i)
            hex += QStringLiteral("%1 ").arg(r[static_cast<size_t>(i)], 2, 16, QLatin1Char('0')).toUpper();
        return hex;
    };
    if (d.recordedLine > 0) {
        text += QStringLiteral("  recorded: line %1, %2 (numbered as the tool numbered its request)\n")
                    .arg(d.recordedLine)
                    .arg(CommandName(d.recorded[5]));
        const QString left = QStringLiteral("recorded (line %1)").arg(d.recordedLine);
        text += QStringLiteral("  offset  %1 %2\n").arg(left, -48).arg(QStringLiteral("sent"));
        std::vector<int> differing;
        // Offsets start at 1; byte 0 is never compared when matching.
        for (int i = 1; i < frame::kReportSize; ++i)
            if (d.recorded[static_cast<size_t>(i)] != d.sent[static_cast<size_t>(i)])
                differing.push_back(i);
        for (int first = 1; first < frame::kReportSize; first += 16) {
            QString marks;
            for (int i = first; i < first + 16; ++i)
                marks += d.recorded[static_cast<size_t>(i)] != d.sent[static_cast<size_t>(i)] ? QStringLiteral("^^ ")
                                                                                              : QStringLiteral("   ");
            text += QStringLiteral("  %1-%2   %3 %4\n")
                        .arg(first, 2, 10, QLatin1Char('0'))
                        .arg(first + 15, 2, 10, QLatin1Char('0'))
                        .arg(row(d.recorded, first), row(d.sent, first));
            // The marker line is added only under rows with a difference, once under each column.
            if (marks.trimmed().size() > 0)
                text += QStringLiteral("          %1 %1\n").arg(marks);
        }
        QStringList offsets;
        for (int i : differing)
            offsets << QString::number(i);
        text += QStringLiteral("  differing offsets: %1\n")
                    .arg(offsets.isEmpty() ? QStringLiteral("none") : offsets.join(QStringLiteral(", ")));
    } else {
        // With no recorded request, only the sent report is printed, row by row.
        text += QStringLiteral("  recorded: nothing\n");
        for (int first = 1; first < frame::kReportSize; first += 16)
            text += QStringLiteral("  %1-%2   sent %3\n")
                        .arg(first, 2, 10, QLatin1Char('0'))
                        .arg(first + 15, 2, 10, QLatin1Char('0'))
                        .arg(row(d.sent, first));
    }
    if (!context.isEmpty())
        text += QStringLiteral("  the tool was: %1\n").arg(context);
    return text;
}

}  // namespace replay
