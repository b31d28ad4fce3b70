#pragma once
// Holds an operation's thread in its first running progress report, after its command went out and before
// its answers were taken, until the test lets it go on, so that another thread can act while the operation
// is under way. Every wait is bounded, so that a test whose other thread cannot get on fails instead of
// hanging.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Zandrel.h"

namespace ZandrelTestSupport
{
class COperationHeldMidway
{
public:
    // A ZandrelProgressCallback; the user pointer is the object.
    static void report(int, int state, int, void* user)
    {
        auto* self = static_cast<COperationHeldMidway*>(user);
        std::unique_lock<std::mutex> lock(self->m_mutex);
        if (state != ZandrelProgressRunning || self->m_reached)
            return;
        self->m_reached = true;
        self->m_changed.notify_all();
        self->m_changed.wait_for(lock, kBound, [self] { return self->m_released; });
    }

    // False when the operation did not get there within the bound.
    bool waitUntilReached()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kBound, [this] { return m_reached; });
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    static constexpr std::chrono::seconds kBound{30};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_released = false;
};
} // namespace ZandrelTestSupport
