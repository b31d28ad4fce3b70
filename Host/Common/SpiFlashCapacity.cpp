#include "Common/SpiFlashCapacity.h"

namespace Common
{
std::uint32_t spiFlashCapacityMegabits(std::uint8_t capacityCode)
{
    // Codes 0x14 to 0x19 and 0x20 to 0x25 double the capacity from 8 Mbit on; the gap 0x1A-0x1F is unused.
    if (capacityCode >= 0x14 && capacityCode <= 0x19)
        return 8u << (capacityCode - 0x14);
    if (capacityCode >= 0x20 && capacityCode <= 0x25)
        return 512u << (capacityCode - 0x20);
    return 0;
}

std::uint64_t spiFlashCapacityBytes(std::uint32_t jedecId)
{
    const std::uint32_t megabits = spiFlashCapacityMegabits(static_cast<std::uint8_t>(jedecId & 0xFF));
    return std::uint64_t{megabits / 8} << 20;
}
} // namespace Common
