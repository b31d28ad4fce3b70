/*
 * Draws random command codes under a lock, from one generator shared by all callers.
 */
#include "Zandrel/Fx3StepMarker.h"

#include <mutex>
#include <random>

namespace Zandrel
{
namespace
{
constexpr std::uint32_t kMarkerBit = 0x80000000u;
constexpr std::uint32_t kFillerWord = 0xFFFFFFFFu;
} // namespace

std::uint32_t freshStepMarker()
{
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    for (;;)
    {
        const std::uint32_t marker = static_cast<std::uint32_t>(generator()) | kMarkerBit;
        // A draw of 0x7FFFFFFF or 0xFFFFFFFF becomes the filler word and is drawn again.
        if (marker != kFillerWord)
            return marker;
    }
}
} // namespace Zandrel
