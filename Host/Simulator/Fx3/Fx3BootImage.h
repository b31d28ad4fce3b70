#pragma once
// The ".img" firmware format as the ROM boot loader model reads it from the boot flash, kept apart from the
// host's own reader so that a fault in either shows up as a disagreement on the bench.
//
// Layout, all fields little-endian: "CY"; bImageCTL (bit 0 set: data only, nothing to run); bImageType
// (0xB0: firmware with a checksum); sections of dLength (in 32-bit words), dAddress and the words; a
// section of length 0 whose address is the program entry; dCheckSum, the sum modulo 2^32 of every section
// word.

#include <cstddef>
#include <cstdint>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
struct Fx3BootImageSection_t
{
    std::uint32_t address;
    std::vector<std::uint8_t> data; // a whole number of 32-bit words
};

struct Fx3BootImage_t
{
    std::uint8_t control = 0x1C; // executable, 64 KB EEPROM size code, 400 kHz / 20 MHz boot speed
    std::vector<Fx3BootImageSection_t> sections;
    std::uint32_t entryAddress = 0;
};

enum class EFx3BootImageFault
{
    None,
    BadHeader, // no "CY", a data-only image, or a type other than 0xB0
    Truncated, // the bytes end before the termination section or the checksum
    BadChecksum
};

// Reads the image at the start of bytes; whatever follows the checksum is not looked at, as on a flash.
EFx3BootImageFault readFx3BootImage(const std::vector<std::uint8_t>& bytes, Fx3BootImage_t& image);
std::vector<std::uint8_t> writeFx3BootImage(const Fx3BootImage_t& image);
} // namespace Simulator
KIV_COMPONENT_API_END
