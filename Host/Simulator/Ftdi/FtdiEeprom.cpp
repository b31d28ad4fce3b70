/*
 * Keeps a simulated EEPROM in memory: the numeric record, its four texts and the user area. The
 * texts live apart from the record because the D2XX structure only carries the caller's pointers;
 * programming copies them in and reading copies them out. Separate flags for presence and for
 * being programmed decide which calls are refused.
 */
#include "Simulator/Ftdi/FtdiEeprom.h"

#include <algorithm>
#include <cstring>

namespace Simulator
{
namespace
{
constexpr std::uint32_t kRecordVersion = 5;

// The text must end within the capacity: with 16 bytes, 15 characters pass and 16 fail. A null
// pointer fails too.
bool fits(const char* text, std::size_t capacity)
{
    return text != nullptr && ::strnlen(text, capacity) < capacity;
}

// A null target means that text is skipped. Otherwise the caller's buffer must hold the text and
// its zero, at most capacity bytes.
void copyOut(char* target, const std::string& text, std::size_t capacity)
{
    if (target == nullptr)
        return;
    std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}
} // namespace

CFtdiEeprom::CFtdiEeprom(const FtdiEepromTexts_t& texts, std::uint32_t userAreaSize)
    : m_texts(texts), m_userArea(userAreaSize, 0xFF)
{
    // Signatures and version match what program() accepts, so a record that was read out passes
    // those checks when programmed back.
    m_record.Signature1 = 0x00000000;
    m_record.Signature2 = 0xFFFFFFFF;
    m_record.Version = kRecordVersion;
    m_record.VendorId = 0x0403;
    m_record.ProductId = 0x6010;
    m_record.MaxPower = 100;
    m_record.PnP = 1;
    m_record.SerNumEnable7 = 1;
    m_record.ALDriveCurrent = m_record.AHDriveCurrent = m_record.BLDriveCurrent = m_record.BHDriveCurrent = 4;
}

FT_STATUS CFtdiEeprom::program(const FT_PROGRAM_DATA& data)
{
    if (!m_present)
        return FT_EEPROM_NOT_PRESENT;
    if (data.Signature1 != 0x00000000 || data.Signature2 != 0xFFFFFFFF || data.Version > kRecordVersion)
        return FT_INVALID_PARAMETER;
    if (!fits(data.Manufacturer, FT_EE_MANUFACTURER_SIZE) ||
        !fits(data.ManufacturerId, FT_EE_MANUFACTURER_ID_SIZE) ||
        !fits(data.Description, FT_EE_DESCRIPTION_SIZE) || !fits(data.SerialNumber, FT_EE_SERIAL_NUMBER_SIZE))
        return FT_INVALID_PARAMETER;
    m_record = data;
    // fits() has ruled out null pointers, which std::string could not be built from.
    m_texts = {data.Manufacturer, data.ManufacturerId, data.Description, data.SerialNumber};
    // The assignment above also copied the caller's pointers; they are cleared because they may
    // dangle once the call returns.
    m_record.Manufacturer = m_record.ManufacturerId = m_record.Description = m_record.SerialNumber = nullptr;
    m_programmed = true;
    return FT_OK;
}

FT_STATUS CFtdiEeprom::read(FT_PROGRAM_DATA& data) const
{
    if (!m_present)
        return FT_EEPROM_NOT_PRESENT;
    if (!m_programmed)
        return FT_EEPROM_NOT_PROGRAMMED;
    // Saved first, because assigning the record overwrites the caller's buffer pointers with
    // nulls.
    char* manufacturer = data.Manufacturer;
    char* manufacturerId = data.ManufacturerId;
    char* description = data.Description;
    char* serialNumber = data.SerialNumber;
    data = m_record;
    data.Manufacturer = manufacturer;
    data.ManufacturerId = manufacturerId;
    data.Description = description;
    data.SerialNumber = serialNumber;
    copyOut(manufacturer, m_texts.manufacturer, FT_EE_MANUFACTURER_SIZE);
    copyOut(manufacturerId, m_texts.manufacturerId, FT_EE_MANUFACTURER_ID_SIZE);
    copyOut(description, m_texts.description, FT_EE_DESCRIPTION_SIZE);
    copyOut(serialNumber, m_texts.serialNumber, FT_EE_SERIAL_NUMBER_SIZE);
    return FT_OK;
}

FT_STATUS CFtdiEeprom::erase()
{
    if (!m_present)
        return FT_EEPROM_NOT_PRESENT;
    // The numeric record stays in memory, but read() refuses to return it until the next
    // program().
    m_programmed = false;
    m_texts = {};
    std::fill(m_userArea.begin(), m_userArea.end(), 0xFF);
    return FT_OK;
}

std::uint32_t CFtdiEeprom::readUserArea(std::uint8_t* data, std::uint32_t length) const
{
    // A request beyond the end is cut short: 100 bytes from a 64-byte area copy and return 64.
    // Presence is not checked here, unlike in writeUserArea().
    std::uint32_t count = std::min(length, userAreaSize());
    std::copy(m_userArea.begin(), m_userArea.begin() + count, data);
    return count;
}

FT_STATUS CFtdiEeprom::writeUserArea(const std::uint8_t* data, std::uint32_t length)
{
    if (!m_present)
        return FT_EEPROM_NOT_PRESENT;
    // Too long a write is refused whole, not cut. A shorter one starts at offset 0 and leaves the
    // bytes after it unchanged.
    if (length > userAreaSize())
        return FT_INVALID_PARAMETER;
    std::copy(data, data + length, m_userArea.begin());
    return FT_OK;
}
} // namespace Simulator
