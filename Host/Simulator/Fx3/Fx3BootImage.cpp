/*
 * Converts between the bytes of a boot image and its sections, entry address and control byte.
 * Reading checks the header, walks the sections up to the one of length 0 and compares the
 * checksum; writing produces the same layout in one pass. Both go through the same little-endian
 * word helpers.
 */
#include "Simulator/Fx3/Fx3BootImage.h"

namespace Simulator
{
namespace
{
constexpr std::uint8_t kSignature[2] = {'C', 'Y'};
constexpr std::uint8_t kDataOnlyBit = 0x01;
constexpr std::uint8_t kFirmwareWithChecksum = 0xB0;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kSectionHeaderSize = 8; // dLength, dAddress
constexpr std::size_t kWordSize = 4;

// Little-endian 32-bit fields, read through a cursor that refuses to run past the end.
class CWordReader
{
public:
    // Only a reference is kept, so the vector must outlive the reader and must not change
    // meanwhile.
    CWordReader(const std::vector<std::uint8_t>& bytes, std::size_t offset) : m_bytes(bytes), m_offset(offset)
    {
    }

    std::size_t remaining() const { return m_bytes.size() - m_offset; }

    // Needs four bytes left; callers test remaining() or count the words beforehand. The bytes 01
    // 02 00 00 give 0x00000201.
    std::uint32_t word()
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < kWordSize; ++i)
            value |= static_cast<std::uint32_t>(m_bytes[m_offset + i]) << (8 * i);
        m_offset += kWordSize;
        return value;
    }

private:
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_offset;
};

void putWord(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (std::size_t i = 0; i < kWordSize; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
} // namespace

EFx3BootImageFault readFx3BootImage(const std::vector<std::uint8_t>& bytes, Fx3BootImage_t& image)
{
    // The result is cleared first; after a later fault it holds what had been read up to there.
    image = Fx3BootImage_t{};
    if (bytes.size() < kHeaderSize || bytes[0] != kSignature[0] || bytes[1] != kSignature[1])
        return EFx3BootImageFault::BadHeader;
    image.control = bytes[2];
    if ((image.control & kDataOnlyBit) != 0 || bytes[3] != kFirmwareWithChecksum)
        return EFx3BootImageFault::BadHeader;

    CWordReader reader(bytes, kHeaderSize);
    std::uint32_t sum = 0;
    for (;;)
    {
        if (reader.remaining() < kSectionHeaderSize)
            return EFx3BootImageFault::Truncated;
        const std::uint32_t lengthInWords = reader.word();
        const std::uint32_t address = reader.word();
        if (lengthInWords == 0)
        {
            image.entryAddress = address;
            break;
        }
        // Dividing the remainder avoids an overflow: a length of 0x40000001 words times 4 would
        // wrap to 4 in 32 bits. The test also comes before reserve, so a false length cannot ask
        // for a huge block.
        if (reader.remaining() / kWordSize < lengthInWords)
            return EFx3BootImageFault::Truncated;
        Fx3BootImageSection_t section{address, {}};
        section.data.reserve(static_cast<std::size_t>(lengthInWords) * kWordSize);
        for (std::uint32_t i = 0; i < lengthInWords; ++i)
        {
            const std::uint32_t value = reader.word();
            // Unsigned addition wraps, which gives the modulo 2^32; lengths and addresses stay out
            // of the sum.
            sum += value;
            putWord(section.data, value);
        }
        image.sections.push_back(std::move(section));
    }
    if (reader.remaining() < kWordSize)
        return EFx3BootImageFault::Truncated;
    return reader.word() == sum ? EFx3BootImageFault::None : EFx3BootImageFault::BadChecksum;
}

std::vector<std::uint8_t> writeFx3BootImage(const Fx3BootImage_t& image)
{
    std::vector<std::uint8_t> bytes{kSignature[0], kSignature[1], image.control, kFirmwareWithChecksum};
    std::uint32_t sum = 0;
    for (const auto& section : image.sections)
    {
        // Each section needs at least one whole word, since a length of 0 ends the list for a
        // reader.
        const std::size_t words = section.data.size() / kWordSize;
        putWord(bytes, static_cast<std::uint32_t>(words));
        putWord(bytes, section.address);
        CWordReader reader(section.data, 0);
        for (std::size_t i = 0; i < words; ++i)
        {
            const std::uint32_t value = reader.word();
            sum += value;
            putWord(bytes, value);
        }
    }
    putWord(bytes, 0);
    putWord(bytes, image.entryAddress);
    putWord(bytes, sum);
    // One section of two words takes 4 + 8 + 8 + 8 + 4 = 32 bytes.
    return bytes;
}
} // namespace Simulator
