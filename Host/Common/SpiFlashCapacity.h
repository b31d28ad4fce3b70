#pragma once
// The size of a serial NOR flash from its JEDEC ID: one capacity table for both bridges' libraries and the
// core library, so that all three agree on where a flash ends.

#include <cstdint>

namespace Common
{
// The capacity in Mbit of a JEDEC capacity code (the third ID byte); 0 for a code not in the table.
std::uint32_t spiFlashCapacityMegabits(std::uint8_t capacityCode);

// The size in bytes of the flash that answered the ID (capacity code in bits 7-0); 0 for a code not in the
// table.
std::uint64_t spiFlashCapacityBytes(std::uint32_t jedecId);
} // namespace Common
