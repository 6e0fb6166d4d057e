/*
 * Provides helpers for the soak tests: settings from the environment, a watchdog, fault tallies, a
 * message-box double and a heap reading. HangWatch's thread starts in the constructor and sleeps
 * on the condition variable until arm() sets a deadline and wakes it; disarm() clears the flag
 * under the same mutex, and the destructor sets m_stop, wakes the thread and joins it. HeapInUse
 * asks the sanitizer runtime when one is built in and glibc's mallinfo2 otherwise, so one call
 * site serves both builds.
 */
#include "soak/SoakSupport.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

// Under a sanitizer the sanitizer's allocator keeps the count; otherwise glibc's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VT_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VT_SANITIZER_ALLOCATOR 1
#endif
#endif
#ifndef VT_SANITIZER_ALLOCATOR
#define VT_SANITIZER_ALLOCATOR 0
#endif

#if VT_SANITIZER_ALLOCATOR
// From the sanitizer runtime (GCC does not ship the header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// The seed of the soak when VT_SOAK_SEED is not set.
constexpr uint32_t kDefaultSeed = 20261213u;

}  // namespace

// Prints the values it settles on, so a failing run can be repeated by setting the same two
// variables.
SoakSettings ReadSoakSettings()
{
    SoakSettings settings;
    settings.seed = kDefaultSeed;
    if (const char* seed = std::getenv("VT_SOAK_SEED"); seed && *seed)
        settings.seed = static_cast<uint32_t>(std::strtoul(seed, nullptr, 0));
    if (const char* scale = std::getenv("VT_SOAK_SCALE"); scale && *scale)
        settings.scale = std::max(1, std::atoi(scale));
    std::printf("soak: seed=%u scale=%d (VT_SOAK_SEED and VT_SOAK_SCALE change them)\n", settings.seed, settings.scale);
    std::fflush(stdout);
    return settings;
}

HangWatch::HangWatch() : m_thread([this] { run(); }) {}

HangWatch::~HangWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void HangWatch::arm(std::string what, std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_mutex);
        m_what = std::move(what);
        m_deadline = std::chrono::steady_clock::now() + limit;
        m_armed = true;
    }
    m_cv.notify_all();
}

void HangWatch::disarm()
{
    std::lock_guard lock(m_mutex);
    m_armed = false;
}

void HangWatch::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_armed) {
            m_cv.wait(lock);
            continue;
        }
        const auto deadline = m_deadline;
        // A timeout aborts only if the watch is still armed with the same deadline: a disarm, or a
        // re-arm for a later step, during the wait sends the loop round again instead. A wake
        // without a timeout also goes round, which covers spurious wakeups.
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout && m_armed && m_deadline == deadline
            && !m_stop) {
            std::fprintf(stderr, "soak: HANG: %s did not end within its limit\n", m_what.c_str());
            std::fflush(stderr);
            std::abort();
        }
    }
}

uint64_t FaultCounts::total() const
{
    uint64_t sum = 0;
    for (uint64_t n : hits)
        sum += n;
    return sum;
}

std::string FaultCounts::line() const
{
    std::ostringstream out;
    for (SimFaultKind kind : AllSimFaultKinds()) {
        // Puts a space before every entry but the first, so the line has no leading space.
        if (out.tellp() > 0)
            out << ' ';
        out << SimFaultName(kind) << '=' << hits[static_cast<size_t>(kind)];
    }
    return out.str();
}

MsgResult CountingPrompts::message(const QString& text, const QString&, MsgIcon, MsgButtons)
{
    // The mutex lets message boxes raised from worker threads be counted while the test thread
    // reads count() or texts().
    std::lock_guard lock(m_mutex);
    m_texts << text;
    return MsgResult::Ok;
}

int CountingPrompts::count(const QString& text) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_texts.count(text));
}

QStringList CountingPrompts::texts() const
{
    std::lock_guard lock(m_mutex);
    return m_texts;
}

size_t HeapInUse()
{
#if VT_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // uordblks counts bytes in use in the arenas and hblkhd bytes in blocks mapped on their own;
    // large allocations land in the second.
    return info.uordblks + info.hblkhd;
#endif
}
