#include "Pellix/Channels/SpiFlashGeometry.h"

#include "Common/FlashRangePlan.h"
#include "Common/SpiFlashCapacity.h"

namespace Pellix
{
namespace
{
constexpr std::uint32_t kLargeSectorPartId = 0x010220;
} // namespace

std::uint32_t CapacityCodeToMbit(std::uint8_t code)
{
    return Common::spiFlashCapacityMegabits(code);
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
