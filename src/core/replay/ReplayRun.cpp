/*
 * Turns a saved communication log into a finished replay judgement. OpenReplay reads the log and
 * builds the replay script, returning a ReplayBackend or nullptr with an error that names the
 * file. JudgeReplay combines the backend's final status and any divergence with how the run ended,
 * giving an exit code and a one-line message; a stored divergence takes precedence over the end
 * reason.
 */
#include "core/replay/ReplayRun.h"

#include "core/replay/ComLogReader.h"

std::unique_ptr<ReplayBackend> OpenReplay(const QString& path, QString* error)
{
    const ComLogReadResult log = ReadComLogFile(path);
    // A read failure and a script failure both return nullptr; the message is written only when an
    // error pointer is given.
    if (!log.ok) {
        if (error)
            *error = QStringLiteral("cannot replay %1: %2").arg(path, log.error);
        return nullptr;
    }
    replay::ScriptResult script = replay::BuildScript(log.entries);
    if (!script.ok) {
        if (error)
            *error = QStringLiteral("cannot replay %1: %2").arg(path, script.error);
        return nullptr;
    }
    return std::make_unique<ReplayBackend>(std::move(script.script));
}

namespace {

QString Summary(const ReplayBackend::Status& st)
{
    return QStringLiteral("%1 of %2 recorded requests played (%3 polls passed over, %4 played again), %5 sent")
        .arg(st.played)
        .arg(st.total)
        .arg(st.skippedPolls)
        .arg(st.repeatedPolls)
        .arg(st.requests);
}

QString NotPlayed(const ReplayBackend::Status& st)
{
    // The count after the named request excludes it: total 120 and played 100 give that line and
    // 19 more.
    return QStringLiteral(
               "the recording was not played to its end: the tool never sent the request of line %1 (%2)"
               " and %3 more; ")
        .arg(st.nextLine)
        .arg(st.nextCommand)
        .arg(st.total - st.played - 1);
}

}  // namespace

ReplayVerdict JudgeReplay(const ReplayBackend& backend, ReplayEnd end, const QString& context)
{
    const ReplayBackend::Status st = backend.status();
    ReplayVerdict v;
    // Checked before the end reason, so any stored divergence gives the report and exit code 1,
    // whatever ended the run.
    if (const auto d = backend.divergence()) {
        v.report = replay::FormatDivergence(*d, context);
        v.message = QStringLiteral("diverged; ") + Summary(st);
        return v;
    }
    switch (end) {
    case ReplayEnd::Diverged:  // reported, but gone: cannot happen
    case ReplayEnd::Consumed:
        break;
    case ReplayEnd::WorkEnded:
        // Polls the tool had no time for at the end do not count against it.
        if (!st.consumedButPolls) {
            v.message = NotPlayed(st) + Summary(st);
            return v;
        }
        break;
    case ReplayEnd::Stalled:
        // A stall fails even when only polls remain; the seconds shown are kReplayStallMs / 1000,
        // which is 20.
        v.message =
            NotPlayed(st) + Summary(st)
            + QStringLiteral(" (nothing new for %1 s; the tool was: %2)").arg(kReplayStallMs / 1000).arg(context);
        return v;
    }
    // Only Consumed, Diverged with no stored divergence, and WorkEnded with nothing but polls left
    // reach this point, the one path that sets exit code 0.
    v.exitCode = 0;
    v.message = QStringLiteral("the whole recording was played; ") + Summary(st);
    return v;
}
