/*
 * Shared scaffolding for the link tests: a polling helper, a report-to-bytes conversion, and a
 * fixture that wires a fake HID bus, a fake programmer, a fixed clock and recording prompt and
 * event sinks into one CHidLink. SetUp adds the device and its responder before Init and Open, so
 * the link finds the programmer and starts its read thread; a test may later swap the responder
 * with respond.
 */
#pragma once

#include "core/app/Clock.h"
#include "core/link/CHidLink.h"
#include "support/FakeHidBackend.h"
#include "support/FixedClock.h"
#include "support/RecordingEventLog.h"
#include "support/RecordingPrompts.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

// Polls a condition with a generous time-out (no fixed sleeps in the tests).
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // The deadline is checked only after the condition has failed, so a condition that is
        // already true returns true at once, even with a time-out of 0.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline FakeHidBackend::Bytes ToBytes(const frame::Report& report)
{
    return FakeHidBackend::Bytes(report.begin(), report.end());
}

// A link opened on one fake 4-wire programmer answered by a FakeProgrammer.
class LinkTest : public ::testing::Test {
protected:
    static constexpr const char* kPath = "/dev/hidraw-test0";

    void SetUp() override
    {
        device = bus.addDevice(ProgrammerInfo(kPath, kProductKvProg4Wire));
        device->setResponder(programmer.responder());
        link.Init();
        link.Open();
        ASSERT_TRUE(link.IsConnected());
        ASSERT_TRUE(link.IsReadThreadRunning());
    }

    // Replaces the programmer's answer to every request.
    void respond(std::function<std::vector<FakeHidBackend::Bytes>(const FakeHidBackend::Bytes&)> responder)
    {
        device->setResponder(std::move(responder));
    }

    FakeHidBackend bus;
    FakeProgrammer programmer;
    FixedClock clock{QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10))};
    RecordingPrompts prompts;
    RecordingEventLog events;
    // Declared after bus, clock, prompts and events, so those members are built before the link
    // that refers to them.
    CHidLink link{bus, &clock, &prompts, &events};
    std::shared_ptr<FakeHidBackend::Device> device;
};
