#pragma once

#include "core/link/ReportRecord.h"

#include <array>
#include <memory>
#include <mutex>

// A fixed ring of 256 report records. Every operation on every queue takes the
// one process-wide lock (ReportQueue::lock()), so the link's log queue and reply
// queue are always seen in a consistent state by the read thread, the
// transactions and the output pane.
//
// Results: 0 done; 1 pop from an empty queue; 2 push into a full queue (the
// record is dropped); 3 the queue has no storage (not initialised).
class ReportQueue {
public:
    static constexpr int kCapacity = 256;
    enum Result { Done = 0, Empty = 1, Full = 2, Missing = 3 };

    ReportQueue() = default;
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    // Allocates the storage (once) and empties the queue.
    int Init();
    int Push(const ReportRecord& record);
    int Pop(ReportRecord& record);
    void Reset();
    int Count() const;

    // The lock shared by every queue of the process.
    static std::mutex& lock();
    // The same operations for a caller that already holds lock().
    int PushLocked(const ReportRecord& record);
    int PopLocked(ReportRecord& record);
    int CountLocked() const { return m_count; }

private:
    std::unique_ptr<std::array<ReportRecord, kCapacity>> m_storage;
    int m_write = 0;
    int m_read = 0;
    int m_count = 0;
};
