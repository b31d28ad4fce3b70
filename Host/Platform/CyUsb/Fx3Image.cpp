/*
 * Reads a firmware image from bytes into sections, writes such an image back to bytes, and sums
 * its words. Parsing walks the bytes once with an offset that each length check keeps within the
 * data, and stops at the first error. The parser and the builder both take the checksum from
 * fx3ImageChecksum, so a built image agrees with what the parser expects.
 */
#include "CyUsb/Fx3Image.h"

namespace CyUsb
{
namespace
{
std::uint32_t readWord(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    // Each byte is widened before its shift, so that a top byte of 0x80 or more does not run into
    // the sign bit of an int.
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

std::uint32_t sumOfWords(const std::vector<std::uint8_t>& data)
{
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset + 4 <= data.size(); offset += 4)
        sum += readWord(data, offset);
    return sum;
}
} // namespace

Fx3ImageParse_t parseFx3Image(const std::vector<std::uint8_t>& bytes, bool allowTrailingBytes)
{
    Fx3ImageParse_t result;
    if (bytes.size() < 4 || bytes[0] != 'C' || bytes[1] != 'Y')
    {
        result.error = EFx3ImageError::BadSignature;
        return result;
    }
    result.image.control = bytes[2];
    result.image.type = bytes[3];
    // Bit 0 of the control byte marks a data-only image, which has no code to start.
    if ((bytes[2] & 0x01) != 0 || bytes[3] != 0xB0)
    {
        result.error = EFx3ImageError::BadSignature;
        return result;
    }
    std::size_t offset = 4;
    for (;;)
    {
        if (bytes.size() - offset < 8)
        {
            result.error = EFx3ImageError::BadLength;
            return result;
        }
        // The count is held in 64 bits so that the multiplication below cannot wrap: 0x40000000
        // words would be 0 bytes in 32 bits and would pass the length check.
        std::uint64_t words = readWord(bytes, offset);
        std::uint32_t address = readWord(bytes, offset + 4);
        offset += 8;
        if (words == 0)
        {
            result.image.entryAddress = address;
            break;
        }
        if (words * 4 > bytes.size() - offset)
        {
            result.error = EFx3ImageError::BadLength;
            return result;
        }
        Fx3ImageSection_t section;
        section.address = address;
        section.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(offset + words * 4));
        offset += static_cast<std::size_t>(words * 4);
        result.image.sections.push_back(std::move(section));
    }
    if (bytes.size() - offset < 4 || (!allowTrailingBytes && bytes.size() - offset != 4))
    {
        result.error = EFx3ImageError::BadLength;
        return result;
    }
    // On a mismatch the parsed image stays in the result beside the error, so callers must look at
    // the error first.
    if (readWord(bytes, offset) != fx3ImageChecksum(result.image))
        result.error = EFx3ImageError::BadChecksum;
    return result;
}

std::vector<std::uint8_t> buildFx3Image(const Fx3Image_t& image)
{
    std::vector<std::uint8_t> bytes{'C', 'Y', image.control, image.type};
    for (const auto& section : image.sections)
    {
        // The count and the copied bytes are rounded down alike: 10 bytes of data give a count of
        // 2 and 8 bytes.
        appendWord(bytes, static_cast<std::uint32_t>(section.data.size() / 4));
        appendWord(bytes, section.address);
        bytes.insert(bytes.end(), section.data.begin(), section.data.begin() + (section.data.size() / 4) * 4);
    }
    appendWord(bytes, 0);
    appendWord(bytes, image.entryAddress);
    appendWord(bytes, fx3ImageChecksum(image));
    return bytes;
}

std::uint32_t fx3ImageChecksum(const Fx3Image_t& image)
{
    std::uint32_t sum = 0;
    for (const auto& section : image.sections)
        sum += sumOfWords(section.data);
    return sum;
}
} // namespace CyUsb
