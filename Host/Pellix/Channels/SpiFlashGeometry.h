#pragma once
// What a serial NOR flash's JEDEC ID tells about it: size, page and sector size, address width and the
// opcodes that go with that width.

#include <cstdint>

namespace Pellix
{
struct SpiFlashGeometry_t
{
    std::uint32_t jedecId = 0;
    std::uint32_t megabits = 0;
    std::uint32_t size = 0; // bytes; 0 for a capacity code outside the table
    std::uint32_t pageSize = 256;
    std::uint32_t sectorSize = 65536;
    std::uint32_t smallSectorSize = 0; // 4096 where every sector of the part can be erased in 4 KiB pieces
    bool fourByteAddressing = false;
    std::uint8_t pageProgramOpcode = 0x02;
    std::uint8_t sectorEraseOpcode = 0xD8;
    std::uint8_t smallSectorEraseOpcode = 0x20;
    std::uint8_t readOpcode = 0x0B;
    bool largeSectorPart = false; // the 0x010220 part: 512-byte pages, 256 KiB sectors
};

// The capacity in Mbit of a JEDEC capacity code (the third ID byte); 0 for a code not in the table.
std::uint32_t CapacityCodeToMbit(std::uint8_t code);

// The geometry of the flash that answered the ID.
SpiFlashGeometry_t GeometryOfJedecId(std::uint32_t jedecId);
} // namespace Pellix
