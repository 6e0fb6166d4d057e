// Feeds arbitrary bytes to the communication log reader and the replay built on
// it: a log is a file sent in from the field, so any bytes must give reports or
// an error naming a line, never a crash; and a log that reads replays its own
// requests to the end without a divergence.
#include "core/replay/ComLogReader.h"
#include "core/replay/ReplayScript.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ComLogReadResult result =
        ParseComLog(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), 4096);
    if (result.ok != result.error.isEmpty())
        __builtin_trap();
    if (!result.ok) {
        if (result.errorLine <= 0 || !result.entries.empty())
            __builtin_trap();
        return 0;
    }
    int line = 0;
    int64_t time = 0;
    for (const ComLogEntry& e : result.entries) {
        if (e.line <= line || e.timeMs < time || e.record.length < 1 || e.record.length > 65 || e.record.data[0] != 0)
            __builtin_trap();
        line = e.line;
        time = e.timeMs;
    }

    const replay::ScriptResult built = replay::BuildScript(result.entries);
    if (!built.ok) {
        if (built.error.isEmpty())
            __builtin_trap();
        return 0;
    }
    const replay::Script& script = built.script;
    if (script.sessions.empty() || script.sessions.front().first != 0
        || script.sessions.back().end != script.exchanges.size())
        __builtin_trap();

    // The recording's own requests, numbered from 0 as a fresh tool would: every
    // one is answered with its own replies, and the whole recording is played.
    replay::Matcher matcher(script);
    uint8_t sequence = 0;
    for (const replay::Exchange& e : script.exchanges) {
        const frame::Report request = replay::Resequence(e.request, sequence - e.request[3]);
        const replay::Matcher::Answer answer = matcher.request(request.data(), request.size());
        if (answer.diverged || answer.line != e.line || answer.replies.size() != e.replies.size())
            __builtin_trap();
        for (const replay::Reply& reply : answer.replies)
            if (reply.delayMs < 0 || reply.delayMs > replay::kMaxReplyDelayMs)
                __builtin_trap();
        if (answer.sessionDone)
            matcher.startNextSession();
        ++sequence;
    }
    if (!matcher.consumed())
        __builtin_trap();
    return 0;
}
