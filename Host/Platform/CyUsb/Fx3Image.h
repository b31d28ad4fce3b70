#pragma once
// The FX3 firmware image file (".img"): "CY", a control byte, the image type 0xB0, sections of 32-bit
// words with their load addresses, a zero-length section whose address is the entry point, and the sum of
// all section words. All multi-byte fields are little-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace CyUsb
{
// No image is larger than the FX3's RAM, which the boot loader loads it into.
constexpr std::size_t kFx3ImageMaximumSize = 512 * 1024;

struct Fx3ImageSection_t
{
    std::uint32_t address;
    std::vector<std::uint8_t> data; // a whole number of 32-bit words
};

struct Fx3Image_t
{
    std::uint8_t control = 0x1C; // executable, boot speed and I2C size bits
    std::uint8_t type = 0xB0;
    std::vector<Fx3ImageSection_t> sections;
    std::uint32_t entryAddress = 0;
};

enum class EFx3ImageError
{
    None,
    BadSignature, // not "CY", a data-only image, or not the plain firmware type 0xB0
    BadLength,    // truncated, a section running past the end, or bytes after the checksum
    BadChecksum
};

struct Fx3ImageParse_t
{
    EFx3ImageError error = EFx3ImageError::None;
    Fx3Image_t image;
};

// A file must end right after its checksum; an image read from a flash may be followed by anything.
Fx3ImageParse_t parseFx3Image(const std::vector<std::uint8_t>& bytes, bool allowTrailingBytes = false);
std::vector<std::uint8_t> buildFx3Image(const Fx3Image_t& image);
// The checksum field: the sum, modulo 2^32, of every section word.
std::uint32_t fx3ImageChecksum(const Fx3Image_t& image);
} // namespace CyUsb
KIV_COMPONENT_API_END
