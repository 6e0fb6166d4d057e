#pragma once

#include <QStringList>

#include <atomic>
#include <cstdio>

// velantis-cli: the lots, reads and programmer jobs of the pages, without a
// window, on the same core (DriverSession, LotRunner). Exit statuses:
enum CliStatus {
    kCliOk = 0,            // done; a lot reached its quantity or was stopped cleanly
    kCliFailed = 1,        // a failure ended the work (no programmer, the programmer went, a command failed)
    kCliBadInput = 2,      // bad arguments or input; nothing was written
    kCliInterrupted = 130  // SIGINT / SIGTERM: stopped as the Stop button stops a lot
};

// Where the command writes and what tells it to stop.
struct CliIo {
    FILE* out = stdout;
    FILE* err = stderr;
    // Set (by a signal handler, or a test) to stop as the Stop button does.
    const std::atomic<bool>* interrupt = nullptr;
    // A progress line that rewrites itself (stdout is a terminal).
    bool terminal = false;
};

// Runs one command line (arguments without the program name's handling:
// args[0] is the program). Needs a QCoreApplication.
int RunCli(const QStringList& args, const CliIo& io);
