#pragma once
// Holds the enumeration threads until each has opened its device. Devices leave the driver's list while
// the threads work (a device sent to the boot loader re-enumerates), and the list's indexes shift with
// them; once every thread holds its device open, the index it was given no longer matters.

#include "Os/Os.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace Zandrel
{
class CEnumerationBarrier
{
public:
    explicit CEnumerationBarrier(std::size_t threads) : m_waiting(threads) {}

    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_lastArrival = std::max(m_lastArrival, Os::now());
        if (m_waiting > 0 && --m_waiting == 0)
            m_allArrived.notify_all();
        m_allArrived.wait(lock, [this] { return m_waiting == 0; });
        // Everyone leaves when the last one has come, on each thread's timeline too.
        Os::advanceTo(m_lastArrival);
    }

    // For threads that were never started.
    void release(std::size_t threads)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = threads >= m_waiting ? 0 : m_waiting - threads;
        if (m_waiting == 0)
            m_allArrived.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_allArrived;
    std::size_t m_waiting;
    Os::Duration m_lastArrival{0};
};
} // namespace Zandrel
