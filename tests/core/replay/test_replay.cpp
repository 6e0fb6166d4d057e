// Replay of a saved communication log: the recorded programmer answers the
// tool's requests with the recorded bytes, numbered as the tool numbers its own,
// and anything the recording does not have ends the replay with a report.

#include "core/link/ComLogFormat.h"
#include "core/link/Commands.h"
#include "core/link/Transaction.h"
#include "core/replay/ComLogReader.h"
#include "core/replay/ReplayBackend.h"
#include "core/replay/ReplayRun.h"
#include "core/replay/ReplayScript.h"
#include "support/SimLinkFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using replay::Matcher;

// Builds a log line by line, the way the "Com" tab writes it.
struct LogBuilder {
    // Holds the log text built so far, one formatted line per call.
    QByteArray text;
    int64_t ms = 36000000;  // 10:00:00.000

    // ms is the running time of day. Each line first adds its delay, then splits ms into hour,
    // minute, second and milliseconds. The length can be set apart from the report, whose bytes
    // are copied whole.
    void line(uint8_t direction, const frame::Report& r, int64_t afterMs = 0, uint32_t length = 65)
    {
        ms += afterMs;
        ReportRecord record;
        record.direction = direction;
        record.length = length;
        std::copy(r.begin(), r.end(), record.data.begin());
        record.time.hour = static_cast<uint16_t>(ms / 3600000);
        record.time.minute = static_cast<uint16_t>(ms / 60000 % 60);
        record.time.second = static_cast<uint16_t>(ms / 1000 % 60);
        record.time.milliseconds = static_cast<uint16_t>(ms % 1000);
        text += FormatComLogLine(record).toLatin1();
    }
    // A request defaults to half a second after the line before it and a reply to 1 ms, so a log
    // stays one session unless a test passes a longer pause.
    void tx(const frame::Report& r, int64_t afterMs = 500) { line(ReportRecord::kSent, r, afterMs); }
    void rx(const frame::Report& r, int64_t afterMs = 1) { line(ReportRecord::kReceived, r, afterMs); }

    // Runs the text through the same reader and script builder a replay uses. Both are checked
    // with EXPECT only, so the script is returned even when either step fails.
    replay::Script script() const
    {
        const ComLogReadResult log = ParseComLog(text);
        EXPECT_TRUE(log.ok) << log.error.toStdString();
        replay::ScriptResult built = replay::BuildScript(log.entries);
        EXPECT_TRUE(built.ok) << built.error.toStdString();
        return built.script;
    }
};

// A poll has command 0x30, which the replay report names ReadDriverBlock. The reply to a poll
// carries 42 bytes of 0x11 only when a driver is present.
frame::Report Poll(uint8_t seq) { return frame::BuildFrame(seq, 0x30, std::vector<uint8_t>{0, 0, 42}); }
// A write has command 0x31 (WriteDriverBlock) and 16 bytes of value after its three-byte header,
// so writes with different values differ only in those bytes and the checksum.
frame::Report Write(uint8_t seq, uint8_t value)
{
    std::vector<uint8_t> body{0, 26, 16};
    body.resize(3 + 16, value);
    return frame::BuildFrame(seq, 0x31, body);
}
frame::Report PollReply(uint8_t seq, bool driver)
{
    std::vector<uint8_t> body{static_cast<uint8_t>(driver ? 1 : 0), 0, static_cast<uint8_t>(driver ? 42 : 0)};
    if (driver)
        body.resize(3 + 42, 0x11);
    return frame::BuildFrame(seq, 0xB0, body);
}
frame::Report WriteReply(uint8_t seq) { return frame::BuildFrame(seq, 0xB1, std::vector<uint8_t>{1, 26, 16}); }

// Two polls, a write, a poll: the recorded lot step of one driver.
LogBuilder OneDriver()
{
    LogBuilder log;
    log.tx(Poll(10));
    log.rx(PollReply(10, false));
    log.tx(Poll(11));
    log.rx(PollReply(11, true));
    // This write follows the poll reply after 5 ms rather than the default 500.
    log.tx(Write(12, 0x22), 5);
    log.rx(WriteReply(12));
    log.tx(Poll(13));
    log.rx(PollReply(13, true));
    return log;
}

}  // namespace

TEST(Replay, ResequenceKeepsTheChecksumAsRightOrAsWrongAsItWas)
{
    const frame::Report good = PollReply(10, true);
    // Resequence adds the offset to the sequence byte at index 3, so 10 + 90 = 100. It then
    // rewrites the checksum so a good frame stays good. The bytes from the length byte at index 4
    // up to the checksum are kept as they were.
    frame::Report moved = replay::Resequence(good, 90);
    EXPECT_EQ(moved[3], 100);
    EXPECT_TRUE(frame::ChecksumMatches(moved.data(), moved[4]));
    EXPECT_TRUE(std::equal(good.begin() + 4, good.begin() + moved[4] - 1, moved.begin() + 4));

    frame::Report bad = good;
    bad[good[4] - 1] ^= 0x5A;              // as the bad-checksum fault leaves it
    moved = replay::Resequence(bad, -11);  // wraps to 255
    EXPECT_EQ(moved[3], 255);
    EXPECT_FALSE(frame::ChecksumMatches(moved.data(), moved[4]));
    // A wrong checksum stays wrong by the same XOR: the difference between the stored and the
    // computed checksum carries over to the moved frame.
    EXPECT_EQ(frame::GetU16(&moved[moved[4] - 1]) ^ frame::FrameChecksum(moved.data(), moved[4]),
              frame::GetU16(&bad[bad[4] - 1]) ^ frame::FrameChecksum(bad.data(), bad[4]));

    // Where the number stays, not a byte changes (a recorded wrong checksum included).
    EXPECT_EQ(replay::Resequence(bad, 0), bad);
    // A length byte out of range leaves the checksum bytes alone.
    frame::Report odd = good;
    odd[4] = 70;
    moved = replay::Resequence(odd, 1);
    // Only the sequence byte differs, 10 + 1 = 11.
    odd[3] = 11;
    EXPECT_EQ(moved, odd);
}

TEST(Replay, RequestsAreAnsweredWithTheRecordedRepliesNumberedAsTheTool)
{
    // The tool numbers its requests from 200 while the recording used 10, so every reply is
    // renumbered by 190. a.line is the recorded line of the matched request: 1, 3, 5 and 7.
    Matcher m(OneDriver().script());
    const std::vector<frame::Report> sent{Poll(200), Poll(201), Write(202, 0x22), Poll(203)};
    const std::vector<frame::Report> recorded{PollReply(10, false), PollReply(11, true), WriteReply(12),
                                              PollReply(13, true)};
    for (size_t i = 0; i < sent.size(); ++i) {
        const Matcher::Answer a = m.request(sent[i].data(), sent[i].size());
        ASSERT_FALSE(a.diverged) << i;
        ASSERT_EQ(a.replies.size(), 1u);
        EXPECT_EQ(a.replies[0].record.data, replay::Resequence(recorded[i], 190)) << i;
        EXPECT_TRUE(frame::ChecksumMatches(a.replies[0].record.data.data(), a.replies[0].record.data[4]));
        EXPECT_EQ(a.line, static_cast<int>(2 * i + 1));
    }
    // Every recorded request was asked for once and in order, so neither the repeat counter nor
    // the skip counter moved.
    EXPECT_TRUE(m.consumed());
    EXPECT_EQ(m.repeatedPolls(), 0u);
    EXPECT_EQ(m.skippedPolls(), 0u);
}

TEST(Replay, PollsMayComeMoreOrLessOftenThanRecorded)
{
    {
        // One poll more before the write: answered as the last poll was.
        Matcher m(OneDriver().script());
        for (const frame::Report& r : {Poll(0), Poll(1), Poll(2), Write(3, 0x22), Poll(4)}) {
            const Matcher::Answer a = m.request(r.data(), r.size());
            ASSERT_FALSE(a.diverged);
            ASSERT_EQ(a.replies.size(), 1u);
            // The request numbered 2 is the extra poll. It gets the last recorded poll reply,
            // renumbered by 2 − 11 = −9.
            if (r[3] == 2) {
                EXPECT_TRUE(a.repeated);
                EXPECT_EQ(a.replies[0].record.data, replay::Resequence(PollReply(11, true), 2 - 11));
            }
        }
        EXPECT_TRUE(m.consumed());
        EXPECT_EQ(m.repeatedPolls(), 1u);
    }
    {
        // One poll fewer: the recorded poll before the write is passed over, and
        // the polls the tool had no time for at the end are not asked for.
        Matcher m(OneDriver().script());
        for (const frame::Report& r : {Poll(0), Write(1, 0x22)}) {
            const Matcher::Answer a = m.request(r.data(), r.size());
            ASSERT_FALSE(a.diverged);
            EXPECT_EQ(a.skipped, r[5] == 0x31 ? 1u : 0u);
        }
        EXPECT_FALSE(m.consumed());
        // The final recorded poll and its reply were never played. The matcher tells this state,
        // where only polls are left, apart from being fully consumed.
        EXPECT_TRUE(m.consumedButPolls());
    }
    {
        // A poll before the first recorded one (the tool polled before a click the
        // recording has first) is answered as the next recorded poll was.
        LogBuilder log;
        log.tx(Write(0, 0x22));
        log.rx(WriteReply(0));
        log.tx(Poll(1));
        log.rx(PollReply(1, true));
        Matcher m(log.script());
        for (const frame::Report& r : {Poll(5), Write(6, 0x22), Poll(7)}) {
            const Matcher::Answer a = m.request(r.data(), r.size());
            ASSERT_FALSE(a.diverged) << int(r[3]);
            ASSERT_EQ(a.replies.size(), 1u);
            EXPECT_EQ(a.repeated, r[3] == 5);
        }
        EXPECT_TRUE(m.consumed());
    }
}

TEST(Replay, ARequestTheRecordingDoesNotHaveEndsTheReplay)
{
    struct Case {
        const char* what;
        std::vector<frame::Report> sent;  // the last one diverges
        int recordedLine;                 // 0: nothing recorded to compare with
        const char* reason;
    };
    const frame::Report query = frame::BuildFrame(1, 0x01, std::vector<uint8_t>(7, 0));
    const frame::Report poll40 = frame::BuildFrame(1, 0x30, std::vector<uint8_t>{0, 0, 40});
    const Case cases[] = {
        {"a write of other data", {Poll(0), Poll(1), Write(2, 0x23)}, 5, "other bytes"},
        {"another command", {Poll(0), query}, 5, "another command"},
        {"a poll of other bytes", {Poll(0), poll40}, 3, "a poll the recording does not have here"},
        {"a write after the end",
         {Poll(0), Poll(1), Write(2, 0x22), Poll(3), Write(4, 0x22)},
         0,
         "the recording has ended"},
    };
    for (const Case& c : cases) {
        Matcher m(OneDriver().script());
        for (size_t i = 0; i + 1 < c.sent.size(); ++i)
            ASSERT_FALSE(m.request(c.sent[i].data(), c.sent[i].size()).diverged) << c.what;
        const frame::Report& last = c.sent.back();
        const Matcher::Answer a = m.request(last.data(), last.size());
        EXPECT_TRUE(a.diverged) << c.what;
        EXPECT_TRUE(a.replies.empty()) << c.what;
        ASSERT_TRUE(m.divergence().has_value()) << c.what;
        const replay::Divergence& d = *m.divergence();
        EXPECT_EQ(d.recordedLine, c.recordedLine) << c.what;
        EXPECT_EQ(d.reason, QLatin1String(c.reason)) << c.what;
        EXPECT_EQ(d.sent, last) << c.what;
        // request counts from 1, so it equals the number of requests sent, the diverging one
        // included.
        EXPECT_EQ(d.request, c.sent.size()) << c.what;
        // Nothing is answered any more.
        EXPECT_TRUE(m.request(Poll(9).data(), 65).diverged) << c.what;
    }

    Matcher m(OneDriver().script());
    m.request(Poll(0).data(), 65);
    m.request(Poll(1).data(), 65);
    m.request(Write(2, 0x23).data(), 65);
    // The text passed here is placed in the report as the tool's state.
    const QString report = replay::FormatDivergence(*m.divergence(), QStringLiteral("page 319 (KvProg_4Wire)"));
    EXPECT_TRUE(report.contains(QLatin1String("request 3 (0x31 WriteDriverBlock): other bytes")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QLatin1String("recorded (line 5)")));
    // Recorded and sent side by side: the data bytes (offsets 9 to 24) and the checksum differ.
    EXPECT_TRUE(
        report.contains(QLatin1String("FB FF 02 1A 31 00 1A 10 22 22 22 22 22 22 22 22  "
                                      "FB FF 02 1A 31 00 1A 10 23 23 23 23 23 23 23 23")))
        << report.toStdString();
    EXPECT_TRUE(
        report.contains(QLatin1String("differing offsets: 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
                                      "21, 22, 23, 24, 25, 26")));
    EXPECT_TRUE(report.contains(QLatin1String("the tool was: page 319 (KvProg_4Wire)")));
}

TEST(Replay, SessionsAreSplitWhereTheProgrammerWasPulledOut)
{
    LogBuilder log;
    log.tx(Poll(0));
    log.rx(PollReply(0, false));
    log.tx(Poll(1));
    log.rx(PollReply(1, false));
    // Five seconds without a request: pulled out.
    log.tx(Poll(2), 5000);
    log.rx(PollReply(2, false));
    // A 3-wire programmer 1.2 s later: its firmware query, then its configuration.
    log.tx(frame::BuildFrame(3, 0x01, std::vector<uint8_t>(7, 0)), 1200);
    log.rx(frame::BuildFrame(3, 0x81, std::vector<uint8_t>(7, 0)));
    log.tx(frame::BuildFrame(4, 0x32, std::vector<uint8_t>{2, 0, 54}), 20);
    const replay::Script s = log.script();
    // first and end index the requests from 0, with end one past the last. Sessions 0 and 1 are
    // both 4-wire; the split between them only marks the pause.
    ASSERT_EQ(s.sessions.size(), 3u);
    EXPECT_EQ(s.sessions[0].productId, kProductKvProg4Wire);
    EXPECT_EQ(s.sessions[0].end, 2u);
    EXPECT_EQ(s.sessions[1].first, 2u);
    // The programmer is shown again after half of the 5000 ms pause, that is 2500 ms.
    EXPECT_EQ(s.sessions[1].reattachMs, 2500);
    EXPECT_EQ(s.sessions[1].productId, kProductKvProg4Wire);
    EXPECT_EQ(s.sessions[2].first, 3u);  // at the pause before the firmware query
    EXPECT_EQ(s.sessions[2].productId, kProductKvProg3Wire);
    EXPECT_EQ(s.sessions[2].reattachMs, 600);  // half the pause

    // Logs that hold nothing to replay.
    LogBuilder replies;
    replies.rx(PollReply(0, false));
    const ComLogReadResult onlyReplies = ParseComLog(replies.text);
    ASSERT_TRUE(onlyReplies.ok);
    // A log that holds only replies has no request to replay and is refused.
    EXPECT_FALSE(replay::BuildScript(onlyReplies.entries).ok);
    LogBuilder shortTx;
    shortTx.tx(Poll(0));
    shortTx.line(ReportRecord::kSent, Poll(1), 500, 33);
    const replay::ScriptResult r = replay::BuildScript(ParseComLog(shortTx.text).entries);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(QLatin1String("line 2: a request of 33 bytes"))) << r.error.toStdString();
}

// A session recorded from the simulator through the link, as the output pane
// logs it, then replayed through a second link whose numbers run elsewhere.
TEST(Replay, ARecordedSimulatorSessionReplaysThroughTheLink)
{
    CoreApp app;
    QByteArray text;
    std::vector<uint8_t> readBack;
    const std::vector<uint8_t> settings(16, 0x44);
    {
        SimLinkFixture rec;
        ASSERT_TRUE(rec.sim.plugDefaultDriver());
        ASSERT_TRUE(rec.link.IsConnected());
        uint8_t block[42] = {};
        uint8_t count = 42;
        ASSERT_EQ(ReadDriverBlock(rec.link, block, 0, count), kDataOk);
        count = 16;
        ASSERT_EQ(WriteDriverBlock(rec.link, settings.data(), 26, count), kDataOk);
        rec.sim.injectFault(SimFaultKind::BadChecksum);
        count = 42;
        EXPECT_EQ(ReadDriverBlock(rec.link, block, 0, count), kDataNoValidReply);
        rec.sim.injectFault(SimFaultKind::NoReply);
        count = 42;
        EXPECT_EQ(ReadDriverBlock(rec.link, block, 0, count), kDataNoValidReply);
        count = 42;
        ASSERT_EQ(ReadDriverBlock(rec.link, block, 0, count), kDataOk);
        readBack.assign(block, block + 42);
        ReportRecord r;
        // The log records arrive while events run, so events are pumped until four replies are
        // logged. The read that got no reply adds no "->Rx" line, while the read with the bad
        // checksum does.
        ASSERT_TRUE(RunEventsUntil([&] {
            while (rec.link.PopLogRecord(r))
                text += FormatComLogLine(r).toLatin1();
            return text.count("->Rx") == 4;
        }));
    }

    const ComLogReadResult log = ParseComLog(text);
    ASSERT_TRUE(log.ok) << log.error.toStdString();
    replay::ScriptResult built = replay::BuildScript(log.entries);
    ASSERT_TRUE(built.ok) << built.error.toStdString();

    auto replayWith = [&](const std::vector<uint8_t>& written, std::vector<int>& results, ReplayBackend& backend) {
        FixedClock clock{QDateTime(QDate(2026, 3, 7), QTime(9, 0))};
        RecordingPrompts prompts;
        RecordingEventLog events;
        CHidLink link(backend, &clock, &prompts, &events);
        link.Init();
        // Drawing 77 sequence numbers first makes the replaying link number its requests away from
        // the recorded ones, so every reply has to be renumbered.
        for (int i = 0; i < 77; ++i)
            link.TakeSequence();
        backend.start();
        link.Open();
        ASSERT_TRUE(link.IsConnected());
        EXPECT_EQ(link.ProductId(), kProductKvProg4Wire);
        uint8_t block[42] = {};
        uint8_t count = 42;
        results.push_back(ReadDriverBlock(link, block, 0, count));
        count = 16;
        results.push_back(WriteDriverBlock(link, written.data(), 26, count));
        for (int i = 0; i < 3; ++i) {
            count = 42;
            results.push_back(ReadDriverBlock(link, block, 0, count));
        }
        // The block can only be compared with what was read while recording when the last read
        // succeeded.
        if (results.back() == kDataOk) {
            EXPECT_EQ(std::vector<uint8_t>(block, block + 42), readBack);
        }
    };

    {
        ReplayBackend backend(built.script);
        std::vector<int> results;
        replayWith(settings, results, backend);
        // The recorded wrong checksum and the missing reply fail as they did.
        EXPECT_EQ(results, (std::vector<int>{kDataOk, kDataOk, kDataNoValidReply, kDataNoValidReply, kDataOk}));
        EXPECT_FALSE(backend.divergence().has_value());
        const ReplayBackend::Status st = backend.status();
        EXPECT_TRUE(st.consumed);
        // The read that got no reply still counts as one of the 5 requests sent.
        EXPECT_EQ(st.requests, 5u);
    }
    {
        ReplayBackend backend(built.script);
        std::vector<int> results;
        replayWith(std::vector<uint8_t>(16, 0x45), results, backend);
        EXPECT_EQ(results[1], kDataNoValidReply);
        ASSERT_TRUE(backend.divergence().has_value());
        EXPECT_EQ(backend.divergence()->request, 2u);
        EXPECT_EQ(backend.divergence()->recordedLine, 3);
        EXPECT_TRUE(backend.status().diverged);
    }
}

TEST(Replay, TheBackendPullsTheProgrammerOutWhereTheLogShowsIt)
{
    CoreApp app;
    LogBuilder log;
    log.tx(Poll(0));
    log.rx(PollReply(0, true));
    // The 4000 ms pause before this request starts a second session. The backend plays it as a
    // removal followed by a new arrival.
    log.tx(frame::BuildFrame(1, 0x32, std::vector<uint8_t>{2, 0, 10}), 4000);
    std::vector<uint8_t> config{1, 0, 10};
    config.resize(3 + 10, 0x5A);
    log.rx(frame::BuildFrame(1, 0xB2, config));

    ReplayBackend backend(log.script());
    std::vector<HotplugEvent> hotplug;
    backend.setCallback([&](HotplugEvent e) { hotplug.push_back(e); });
    std::vector<ReplayBackend::Event> events;
    backend.setListener([&](ReplayBackend::Event e) { events.push_back(e); });
    FixedClock clock{QDateTime(QDate(2026, 3, 7), QTime(9, 0))};
    RecordingPrompts prompts;
    CHidLink link(backend, &clock, &prompts, nullptr);
    link.Init();
    backend.start();
    link.Open();
    ASSERT_EQ(link.ProductId(), kProductKvProg4Wire);
    uint8_t block[42] = {};
    uint8_t count = 42;
    ASSERT_EQ(ReadDriverBlock(link, block, 0, count), kDataOk);
    // The removal and the new arrival come while events run, so the test waits up to 10000 for the
    // three hotplug events.
    ASSERT_TRUE(RunEventsUntil([&] { return hotplug.size() == 3; }, 10000));
    EXPECT_EQ(hotplug, (std::vector{HotplugEvent::Arrival, HotplugEvent::Removal, HotplugEvent::Arrival}));
    // Opened again after the new arrival, the link reports the product of the second session.
    link.Open();
    ASSERT_TRUE(link.IsConnected());
    EXPECT_EQ(link.ProductId(), kProductKvProg3Wire);
    count = 10;
    ASSERT_EQ(ReadProgrammerBlock(link, block, 0, count, 2), kDataOk);
    EXPECT_EQ(block[9], 0x5A);
    // Consumed comes last, after the reply to the final recorded request has been taken.
    ASSERT_TRUE(RunEventsUntil([&] { return !events.empty() && events.back() == ReplayBackend::Event::Consumed; }));
    EXPECT_EQ(events, (std::vector{ReplayBackend::Event::Attached, ReplayBackend::Event::Removed,
                                   ReplayBackend::Event::Attached, ReplayBackend::Event::Consumed}));
}

TEST(Replay, TheVerdictCountsWhatWasPlayed)
{
    CoreApp app;
    ReplayBackend backend(OneDriver().script());
    backend.start();
    const std::vector<HidDeviceInfo> bus = backend.enumerate();
    ASSERT_EQ(bus.size(), 1u);
    EXPECT_EQ(bus[0].productId, kProductKvProg4Wire);
    std::unique_ptr<HidDevice> device = backend.open(bus[0].path, HidBackend::OpenMode::Write);
    ASSERT_TRUE(device);

    // Each write of a 65-byte report to the device plays one request.
    ASSERT_EQ(device->write(Poll(0).data(), 65, 500), 65);
    ReplayVerdict v = JudgeReplay(backend, ReplayEnd::WorkEnded, QString());
    EXPECT_EQ(v.exitCode, 1);
    EXPECT_TRUE(
        v.message.startsWith(QLatin1String("the recording was not played to its end: the tool never sent the "
                                           "request of line 3 (0x30 ReadDriverBlock) and 2 more")))
        << v.message.toStdString();

    ASSERT_EQ(device->write(Poll(1).data(), 65, 500), 65);
    ASSERT_EQ(device->write(Write(2, 0x22).data(), 65, 500), 65);
    // The last recorded poll need not come when the work has ended, but a replay
    // that waits for it stalls.
    v = JudgeReplay(backend, ReplayEnd::WorkEnded, QString());
    // Only the final poll is left unplayed, so the work ending here gives exit code 0.
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.message, QLatin1String("the whole recording was played; 3 of 4 recorded requests played "
                                       "(0 polls passed over, 0 played again), 3 sent"));
    EXPECT_EQ(JudgeReplay(backend, ReplayEnd::Stalled, QStringLiteral("page 319")).exitCode, 1);

    ASSERT_EQ(device->write(Write(3, 0x23).data(), 65, 500), 65);  // taken, never answered
    v = JudgeReplay(backend, ReplayEnd::WorkEnded, QStringLiteral("page 319"));
    EXPECT_EQ(v.exitCode, 1);
    EXPECT_TRUE(v.message.startsWith(QLatin1String("diverged; ")));
    // The divergence report carries the state text that was passed to JudgeReplay.
    EXPECT_TRUE(v.report.contains(QLatin1String("the tool was: page 319")));

    // A log that cannot be replayed names its line.
    QString error;
    // OpenReplay returns null for a missing file. The reader's error is prefixed with "cannot
    // replay" and the path.
    EXPECT_EQ(OpenReplay(QStringLiteral("/nonexistent/ComLog.txt"), &error), nullptr);
    EXPECT_EQ(error, QLatin1String("cannot replay /nonexistent/ComLog.txt: /nonexistent/ComLog.txt: no such file"));
}
