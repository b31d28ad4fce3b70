#pragma once
// The SPI NOR flash parts the bench can hold: identity, geometry and datasheet busy times, typical and
// maximum. A flash runs at the typical times unless its bench asks for the maximum or a spread.

#include "Os/Os.h"

#include <cstdint>
#include <string>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
// Where the part keeps its quad-enable bit.
enum class EQuadEnableBit
{
    StatusRegister2Bit1, // read with 0x35, written as the second byte of 0x01
    StatusRegister1Bit6,
};

struct SpiFlashTiming_t
{
    Os::Duration pageProgram;
    Os::Duration smallSectorErase; // 4 KiB
    Os::Duration blockErase32k;
    Os::Duration sectorErase; // 64 KiB (256 KiB on uniform-256 KiB parts)
    Os::Duration chipErase;
    Os::Duration statusWrite;
};

struct SpiFlashPart_t
{
    std::string name;
    std::vector<std::uint8_t> jedecId; // the bytes that 0x9F answers, three or more
    std::uint32_t size;                // bytes
    std::uint32_t pageSize;            // programming buffer: a page program wraps inside it
    std::uint32_t sectorSize;          // erased by 0xD8 / 0xDC
    bool hasSmallSectors;              // 0x20 / 0x21 erase 4 KiB, 0x52 / 0x5C 32 KiB
    EQuadEnableBit quadEnableBit;
    SpiFlashTiming_t timing;        // typical
    SpiFlashTiming_t maximumTiming; // what the datasheet guarantees at most

    std::uint32_t jedecIdWord() const { return (jedecId[0] << 16) | (jedecId[1] << 8) | jedecId[2]; }
};

// Throws std::invalid_argument for a name that is not in the table.
const SpiFlashPart_t& spiFlashPart(const std::string& name);
std::vector<std::string> spiFlashPartNames();
// The part a bench uses when it names none: a 16 MiB flash with 4 KiB sectors.
const std::string& defaultSpiFlashPartName();
} // namespace Simulator
KIV_COMPONENT_API_END
