#pragma once
// The FTDI EEPROM of an opened FT2232H port through libftdi1, as the D2XX calls see it: the programming
// record field by field, and the user area, which is the space between the last string descriptor and the
// checksum word (so it shrinks when longer texts are programmed).

#include "Ftd2xx/Ftd2xx.h"
#include "Ftd2xx/LibFtdiCalls.h"

#include <cstddef>
#include <cstdint>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Ftd2xx
{
// The bytes of the user area within an EEPROM image: [begin, end).
struct EepromUserAreaSpan_t
{
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Where the user area lies in an image whose string pointers (bytes 0x0E to 0x13) are set; empty when they
// point outside the image.
EepromUserAreaSpan_t eepromUserAreaSpan(const std::vector<std::uint8_t>& image);
// The chip's checksum over every word but the last, stored in the last.
void updateEepromChecksum(std::vector<std::uint8_t>& image);

class CLibFtdiEeprom
{
public:
    CLibFtdiEeprom(const LibFtdiCalls_t& calls, ftdi_context* context);

    FT_STATUS read(FT_PROGRAM_DATA& data);
    // Keeps what the record does not carry (release number, USB version) and the user area, as far as it
    // still fits behind the new texts.
    FT_STATUS program(const FT_PROGRAM_DATA& data);
    FT_STATUS erase();

    FT_STATUS userAreaSize(std::uint32_t& size);
    FT_STATUS readUserArea(std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesRead);
    FT_STATUS writeUserArea(const std::uint8_t* data, std::uint32_t length);

private:
    // Reads the chip's EEPROM into the context and returns its image.
    FT_STATUS load(std::vector<std::uint8_t>& image);
    FT_STATUS storeImage(std::vector<std::uint8_t>& image);
    FT_STATUS setValues(const FT_PROGRAM_DATA& data);
    FT_STATUS getValues(FT_PROGRAM_DATA& data);

    const LibFtdiCalls_t& m_calls;
    ftdi_context* m_context;
};
} // namespace Ftd2xx
KIV_COMPONENT_API_END
