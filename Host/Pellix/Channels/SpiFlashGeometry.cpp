#include "Pellix/Channels/SpiFlashGeometry.h"

#include "Common/FlashRangePlan.h"

namespace Pellix
{
namespace
{
constexpr std::uint32_t kLargeSectorPartId = 0x010220;
} // namespace

std::uint32_t CapacityCodeToMbit(std::uint8_t code)
{
    // Codes 0x14 to 0x19 and 0x20 to 0x25 double the capacity from 8 Mbit on; the gap 0x1A-0x1F is unused.
    if (code >= 0x14 && code <= 0x19)
        return 8u << (code - 0x14);
    if (code >= 0x20 && code <= 0x25)
        return 512u << (code - 0x20);
    return 0;
}

SpiFlashGeometry_t GeometryOfJedecId(std::uint32_t jedecId)
{
    SpiFlashGeometry_t geometry;
    geometry.jedecId = jedecId;
    geometry.megabits = CapacityCodeToMbit(static_cast<std::uint8_t>(jedecId & 0xFF));
    geometry.size = (geometry.megabits >> 3) << 20;
    if (jedecId == kLargeSectorPartId)
    {
        geometry.largeSectorPart = true;
        geometry.pageSize = 512;
        geometry.sectorSize = 262144;
    }
    geometry.smallSectorSize = Common::smallSectorSizeOfJedecId(jedecId);
    // Above 16 MiB three address bytes no longer reach the whole array: use the 4-byte opcodes instead of
    // switching the flash into a 4-byte address mode.
    if ((geometry.megabits >> 3) > 16)
    {
        geometry.fourByteAddressing = true;
        geometry.pageProgramOpcode = 0x12;
        geometry.sectorEraseOpcode = 0xDC;
        geometry.smallSectorEraseOpcode = 0x21;
        geometry.readOpcode = 0x0C;
    }
    return geometry;
}
} // namespace Pellix
