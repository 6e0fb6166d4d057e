#pragma once

#include "core/link/CHidLink.h"
#include "core/sim/SimBackend.h"
#include "support/FixedClock.h"
#include "support/RecordingEventLog.h"
#include "support/RecordingPrompts.h"

#include <QCoreApplication>
#include <QDateTime>

#include <chrono>
#include <functional>

// A link opened on the simulated desk with a programmer of the given kind,
// recording doubles around it; no widgets. The tests that use it run a
// QCoreApplication (see RunEventsUntil).
struct SimLinkFixture {
    explicit SimLinkFixture(SimProgrammerKind kind = SimProgrammerKind::FourWire)
    {
        sim.setReplyLatency(std::chrono::microseconds(200));
        sim.attach(kind);
        link.Init();
        link.Open();
    }

    SimBackend sim;
    FixedClock clock{QDateTime(QDate(2026, 3, 7), QTime(8, 1, 2, 30))};
    RecordingPrompts prompts;
    RecordingEventLog events;
    CHidLink link{sim, &clock, &prompts, &events};
};

// A QCoreApplication for one test (events, timers and queued calls need one).
struct CoreApp {
    int argc = 1;
    char name[8] = "test";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};
};

// Runs the event loop of the current thread until done() holds; false when the time is up.
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = 20000);
