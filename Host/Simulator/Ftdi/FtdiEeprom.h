#pragma once
// The FTDI EEPROM of a simulated FT2232H: the chip's configuration record with its four texts, and the user
// area behind it. The chip reads its USB descriptors from here when it starts and when its port is cycled.

#include "Ftd2xx/Ftd2xx.h"

#include <cstdint>
#include <string>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
struct FtdiEepromTexts_t
{
    std::string manufacturer;
    std::string manufacturerId;
    std::string description;
    std::string serialNumber;
};

class CFtdiEeprom
{
public:
    CFtdiEeprom(const FtdiEepromTexts_t& texts, std::uint32_t userAreaSize);

    // Checks the record as the driver does: signatures, version, texts present and within their fields.
    FT_STATUS program(const FT_PROGRAM_DATA& data);
    // Fills the record and copies the texts into the caller's buffers.
    FT_STATUS read(FT_PROGRAM_DATA& data) const;
    FT_STATUS erase();

    std::uint32_t userAreaSize() const { return static_cast<std::uint32_t>(m_userArea.size()); }
    // Reads up to length bytes from the start of the user area.
    std::uint32_t readUserArea(std::uint8_t* data, std::uint32_t length) const;
    FT_STATUS writeUserArea(const std::uint8_t* data, std::uint32_t length);
    const std::vector<std::uint8_t>& userArea() const { return m_userArea; }

    void setPresent(bool present) { m_present = present; }
    bool present() const { return m_present; }
    bool programmed() const { return m_programmed; }
    const FT_PROGRAM_DATA& record() const { return m_record; }
    const FtdiEepromTexts_t& texts() const { return m_texts; }

private:
    FT_PROGRAM_DATA m_record{};
    FtdiEepromTexts_t m_texts;
    std::vector<std::uint8_t> m_userArea;
    bool m_present = true;
    bool m_programmed = true;
};
} // namespace Simulator
KIV_COMPONENT_API_END
