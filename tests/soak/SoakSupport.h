#pragma once

#include "core/app/Prompts.h"
#include "core/sim/SimBackend.h"

#include <QStringList>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// The soak's size and seed. VT_SOAK_SCALE multiplies the size (default 1, the
// size run in CI); VT_SOAK_SEED replaces the fixed seed. Both are printed, so a
// failing run can be repeated with the same faults.
struct SoakSettings {
    uint32_t seed = 0;
    int scale = 1;
};
SoakSettings ReadSoakSettings();

// Aborts the process when a step has not ended within its limit: a hung
// transaction cannot be recovered, so the soak reports it and stops.
class HangWatch {
public:
    HangWatch();
    ~HangWatch();
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

    void arm(std::string what, std::chrono::milliseconds limit);
    void disarm();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_armed = false;
    std::string m_what;
    std::chrono::steady_clock::time_point m_deadline;
    std::thread m_thread;
};

// The time of a step, for the figures the soak prints.
class StepTimer {
public:
    StepTimer() : m_start(std::chrono::steady_clock::now()) {}
    double ms() const
    {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

// Counts of fault hits per kind, and their line in the summary.
struct FaultCounts {
    std::array<uint64_t, kSimFaultKindCount> hits{};
    void add(SimFaultKind kind) { ++hits[static_cast<size_t>(kind)]; }
    uint64_t total() const;
    std::string line() const;  // "no-reply=12 bad-checksum=9 ..."
};

// Message boxes answered OK and counted (any thread).
class CountingPrompts final : public Prompts {
public:
    MsgResult message(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) override;
    std::optional<QString> openFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> browseFolder(const QString&, const QString&) override { return std::nullopt; }
    int count(const QString& text) const;
    QStringList texts() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_texts;
};

// Bytes of heap memory in use (allocated and not freed) by the whole process:
// the allocator's own count, so it is exact and independent of timing.
size_t HeapInUse();
