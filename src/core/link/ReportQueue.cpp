/*
 * Implements a fixed ring of 256 records that is guarded by one static mutex shared by every
 * queue. Each public call takes the lock and forwards to its Locked variant. Indices advance
 * modulo kCapacity. A push into a full ring, or any call before Init, returns a code instead of
 * overwriting data.
 */
#include "core/link/ReportQueue.h"

std::mutex& ReportQueue::lock()
{
    // A function-local static, so every queue shares one mutex.
    static std::mutex m;
    return m;
}

int ReportQueue::Init()
{
    std::lock_guard guard(lock());
    // Storage is allocated only on the first Init; later calls just rewind the indices.
    if (!m_storage)
        m_storage = std::make_unique<std::array<ReportRecord, kCapacity>>();
    m_write = m_read = m_count = 0;
    return Done;
}

int ReportQueue::Push(const ReportRecord& record)
{
    std::lock_guard guard(lock());
    return PushLocked(record);
}

int ReportQueue::PushLocked(const ReportRecord& record)
{
    if (!m_storage)
        return Missing;
    if (m_count >= kCapacity)
        return Full;
    (*m_storage)[static_cast<size_t>(m_write)] = record;
    // Wraps 255 back to 0.
    m_write = (m_write + 1) % kCapacity;
    ++m_count;
    return Done;
}

int ReportQueue::Pop(ReportRecord& record)
{
    std::lock_guard guard(lock());
    return PopLocked(record);
}

int ReportQueue::PopLocked(ReportRecord& record)
{
    if (!m_storage)
        return Missing;
    if (m_count == 0)
        return Empty;
    record = (*m_storage)[static_cast<size_t>(m_read)];
    m_read = (m_read + 1) % kCapacity;
    --m_count;
    return Done;
}

void ReportQueue::Reset()
{
    std::lock_guard guard(lock());
    // Storage is kept; old records stay in memory but are no longer reachable.
    m_write = m_read = m_count = 0;
}

int ReportQueue::Count() const
{
    std::lock_guard guard(lock());
    return m_count;
}
