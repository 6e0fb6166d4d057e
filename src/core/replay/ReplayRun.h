#pragma once

#include "core/replay/ReplayBackend.h"

#include <QString>

#include <memory>

// A replay run from start to verdict, the same for the window (velantis-tool
// --replay) and the command line: open the log, let the tool work against the
// backend, and judge how it ended.

// Reads a saved communication log and makes the backend that plays it; nullptr
// with the error ("cannot replay FILE: line N: ...") when the log cannot be read.
std::unique_ptr<ReplayBackend> OpenReplay(const QString& path, QString* error);

// How long a replay with nothing else to end it waits for the tool to send the
// next recorded request before it gives up.
inline constexpr int kReplayStallMs = 20000;

enum class ReplayEnd {
    Diverged,   // the backend reported a divergence
    Consumed,   // the backend reported every recorded request played
    WorkEnded,  // what drove the tool (a scenario, a command) came to its end
    Stalled,    // nothing moved the replay on for kReplayStallMs
};

struct ReplayVerdict {
    int exitCode = 1;  // 0: the whole recording was played without a divergence
    QString message;   // one line: what happened and how much was played
    QString report;    // the divergence report (several lines), or empty
};

// `context` says what the tool was doing (page, step, last events), for the report.
ReplayVerdict JudgeReplay(const ReplayBackend& backend, ReplayEnd end, const QString& context);
