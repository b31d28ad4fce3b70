/*
 * Converts between the D2XX programming record and the EEPROM image that libftdi1 holds in its
 * context, and gives access to the free bytes between the texts and the checksum. Operations that
 * need the present content go through load(), which reads, checks and decodes the image. Changes
 * are made to the context or to a copy of the image first, and storeImage() then seals the copy
 * with a new checksum and writes it. The field tables drive both directions of the conversion, so
 * a row added there is read and programmed alike.
 */
#include "Ftd2xx/LibFtdiEeprom.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Ftd2xx
{
namespace
{
// The newest record layout that program() accepts; older ones pass as well.
constexpr std::uint32_t kRecordVersion = 5;
// libftdi1 keeps at most this much of an image; an FT2232H addresses no more.
constexpr int kImageCapacity = 256;
// The three string pointers: offset then length of manufacturer, description and serial number.
constexpr std::size_t kStringPointers[] = {0x0E, 0x10, 0x12};

// Flags of the record that are one EEPROM value each.
struct FlagField_t
{
    ftdi_eeprom_value name;
    std::uint8_t FT_PROGRAM_DATA::*field;
};
// Any non-zero value becomes 1 in either direction, so both sides see just 0 or 1.
constexpr FlagField_t kFlagFields[] = {
    {SUSPEND_PULL_DOWNS, &FT_PROGRAM_DATA::PullDownEnable7},
    {USE_SERIAL, &FT_PROGRAM_DATA::SerNumEnable7},
    {GROUP0_SLEW, &FT_PROGRAM_DATA::ALSlowSlew},
    {GROUP0_SCHMITT, &FT_PROGRAM_DATA::ALSchmittInput},
    {GROUP1_SLEW, &FT_PROGRAM_DATA::AHSlowSlew},
    {GROUP1_SCHMITT, &FT_PROGRAM_DATA::AHSchmittInput},
    {GROUP2_SLEW, &FT_PROGRAM_DATA::BLSlowSlew},
    {GROUP2_SCHMITT, &FT_PROGRAM_DATA::BLSchmittInput},
    {GROUP3_SLEW, &FT_PROGRAM_DATA::BHSlowSlew},
    {GROUP3_SCHMITT, &FT_PROGRAM_DATA::BHSchmittInput},
    {POWER_SAVE, &FT_PROGRAM_DATA::PowerSaveEnable},
};

// Drive currents: the record has milliamperes (4, 8, 12, 16), libftdi1 the steps 0 to 3.
struct DriveField_t
{
    ftdi_eeprom_value name;
    std::uint8_t FT_PROGRAM_DATA::*field;
};
constexpr DriveField_t kDriveFields[] = {
    {GROUP0_DRIVE, &FT_PROGRAM_DATA::ALDriveCurrent},
    {GROUP1_DRIVE, &FT_PROGRAM_DATA::AHDriveCurrent},
    {GROUP2_DRIVE, &FT_PROGRAM_DATA::BLDriveCurrent},
    {GROUP3_DRIVE, &FT_PROGRAM_DATA::BHDriveCurrent},
};

// Values that are copied unchanged, apart from being narrowed to 16 bits on reading.
struct WordField_t
{
    ftdi_eeprom_value name;
    std::uint16_t FT_PROGRAM_DATA::*field;
};
constexpr WordField_t kWordFields[] = {
    {VENDOR_ID, &FT_PROGRAM_DATA::VendorId},         {PRODUCT_ID, &FT_PROGRAM_DATA::ProductId},
    {MAX_POWER, &FT_PROGRAM_DATA::MaxPower},         {SELF_POWERED, &FT_PROGRAM_DATA::SelfPowered},
    {REMOTE_WAKEUP, &FT_PROGRAM_DATA::RemoteWakeup},
};

// The hardware kind and driver of one port.
struct ChannelFields_t
{
    ftdi_eeprom_value type;
    ftdi_eeprom_value driver;
    // At most one of the first three is set on reading; all three at 0 mean a UART.
    std::uint8_t FT_PROGRAM_DATA::*isFifo;
    std::uint8_t FT_PROGRAM_DATA::*isFifoTarget;
    std::uint8_t FT_PROGRAM_DATA::*isFastSerial;
    std::uint8_t FT_PROGRAM_DATA::*isVcp;
};
constexpr ChannelFields_t kChannels[] = {
    {CHANNEL_A_TYPE, CHANNEL_A_DRIVER, &FT_PROGRAM_DATA::IFAIsFifo7, &FT_PROGRAM_DATA::IFAIsFifoTar7,
     &FT_PROGRAM_DATA::IFAIsFastSer7, &FT_PROGRAM_DATA::AIsVCP7},
    {CHANNEL_B_TYPE, CHANNEL_B_DRIVER, &FT_PROGRAM_DATA::IFBIsFifo7, &FT_PROGRAM_DATA::IFBIsFifoTar7,
     &FT_PROGRAM_DATA::IFBIsFastSer7, &FT_PROGRAM_DATA::BIsVCP7},
};

// The terminator must fit too: with a capacity of 16, 15 characters pass and 16 do not. The search
// stops at the capacity, so an unterminated text is refused without reading past it. Null is
// refused as well.
bool fits(const char* text, std::size_t capacity)
{
    return text != nullptr && ::strnlen(text, capacity) < capacity;
}

// A null target means the caller does not want this text. Longer texts are cut to leave room for
// the terminator, so the capacity must be at least 1.
void copyOut(char* target, const char* text, std::size_t capacity)
{
    if (target == nullptr)
        return;
    std::size_t length = ::strnlen(text, capacity - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

// An erased EEPROM reads as 0xFF throughout. An empty image would count as blank too.
bool blank(const std::vector<std::uint8_t>& image)
{
    return std::all_of(image.begin(), image.end(), [](std::uint8_t byte) { return byte == 0xFF; });
}
} // namespace

// Finds the free bytes from the string pointers in the image itself, so the result moves with the
// texts. If the last text starts at 0x40 and is 0x1B bytes long, it ends at 0x5B; the area then
// runs from 0x5C up to, but not including, 254 in a 256-byte image, which is 162 bytes.
EepromUserAreaSpan_t eepromUserAreaSpan(const std::vector<std::uint8_t>& image)
{
    std::size_t size = image.size();
    // The size must be a power of two because size - 1 serves as an address mask below: 256 & 255
    // is 0, while 200 & 199 is 192 and is refused. The minimum keeps the pointers and the checksum
    // word apart.
    if (size < 0x16 || (size & (size - 1)) != 0)
        return {};
    // The first byte after the three pointers; the area never starts earlier, even if the texts
    // are said to end before it.
    std::size_t stringsEnd = 0x14;
    for (std::size_t pointer : kStringPointers)
    {
        // Only the address bits count: in a 128-byte image a stored offset of 0x9A means 0x1A.
        std::size_t offset = image[pointer] & (size - 1);
        std::size_t length = image[pointer + 1];
        // A text that reaches into the checksum word means that the pointers cannot be relied on,
        // so no area is derived from them.
        if (offset + length > size - 2)
            return {};
        stringsEnd = std::max(stringsEnd, offset + length);
    }
    // Rounds up to a whole 16-bit word. As size - 2 is even, this cannot pass the end of the area.
    stringsEnd += stringsEnd % 2;
    return {stringsEnd, size - 2};
}

// Folds every 16-bit word but the last into a running value by XOR and a rotation left by one bit,
// then stores it in the last word, low byte first. A first word of 0x0801 turns 0xAAAA into
// 0xA2AB, which rotates to 0x4557. The image needs an even size of at least two bytes.
void updateEepromChecksum(std::vector<std::uint8_t>& image)
{
    std::uint16_t checksum = 0xAAAA;
    std::size_t words = image.size() / 2;
    // In a 256-byte image this covers words 0 to 126; word 127 receives the result.
    for (std::size_t word = 0; word + 1 < words; ++word)
    {
        std::uint16_t value = static_cast<std::uint16_t>(image[2 * word] | (image[2 * word + 1] << 8));
        checksum = static_cast<std::uint16_t>(checksum ^ value);
        checksum = static_cast<std::uint16_t>((checksum << 1) | (checksum >> 15));
    }
    image[image.size() - 2] = static_cast<std::uint8_t>(checksum & 0xFF);
    image[image.size() - 1] = static_cast<std::uint8_t>(checksum >> 8);
}

CLibFtdiEeprom::CLibFtdiEeprom(const LibFtdiCalls_t& calls, ftdi_context* context)
    : m_calls(calls), m_context(context)
{
}

// Leaves the image empty when the chip cannot be read, but filled when only the decoding fails;
// program() uses that difference to choose a size. On success the context holds the decoded values
// that getValues() asks for.
FT_STATUS CLibFtdiEeprom::load(std::vector<std::uint8_t>& image)
{
    if (m_calls.readEeprom(m_context) < 0)
        return FT_EEPROM_READ_FAILED;
    int size = 0;
    // A size that is unavailable, not positive or above the capacity is replaced by 256, so the
    // buffer always has a usable length.
    if (m_calls.eepromValue(m_context, CHIP_SIZE, &size) < 0 || size <= 0 || size > kImageCapacity)
        size = kImageCapacity;
    image.assign(static_cast<std::size_t>(size), 0xFF);
    if (m_calls.eepromImage(m_context, image.data(), size) < 0)
        return FT_EEPROM_READ_FAILED;
    // Must come before the decode: an erased chip has no valid checksum and would otherwise be
    // reported as a read failure.
    if (blank(image))
        return FT_EEPROM_NOT_PROGRAMMED;
    // A failed decode (bad checksum) leaves values that describe nothing.
    if (m_calls.decodeEeprom(m_context, 0) < 0)
        return FT_EEPROM_READ_FAILED;
    return FT_OK;
}

// Any change to the image must be made before this call, since the checksum covers it. The
// caller's copy is updated as well.
FT_STATUS CLibFtdiEeprom::storeImage(std::vector<std::uint8_t>& image)
{
    updateEepromChecksum(image);
    if (m_calls.setEepromImage(m_context, image.data(), static_cast<int>(image.size())) < 0 ||
        m_calls.writeEeprom(m_context) < 0)
        return FT_EEPROM_WRITE_FAILED;
    return FT_OK;
}

// Needs a successful load() first, as it reads the context and not the chip. A failure part way
// leaves the record partly filled.
FT_STATUS CLibFtdiEeprom::getValues(FT_PROGRAM_DATA& data)
{
    int value = 0;
    auto get = [&](ftdi_eeprom_value name) { return m_calls.eepromValue(m_context, name, &value) >= 0; };
    for (const auto& word : kWordFields)
    {
        if (!get(word.name))
            return FT_EEPROM_READ_FAILED;
        data.*word.field = static_cast<std::uint16_t>(value);
    }
    if (!get(IS_NOT_PNP))
        return FT_EEPROM_READ_FAILED;
    // The EEPROM value says "not plug and play", so it is inverted here and again in setValues().
    data.PnP = value ? 0 : 1;
    for (const auto& flag : kFlagFields)
    {
        if (!get(flag.name))
            return FT_EEPROM_READ_FAILED;
        data.*flag.field = value ? 1 : 0;
    }
    for (const auto& drive : kDriveFields)
    {
        if (!get(drive.name))
            return FT_EEPROM_READ_FAILED;
        // Step 2 gives (2 + 1) * 4 = 12 mA; the mask keeps the result between 4 and 16.
        data.*drive.field = static_cast<std::uint8_t>(((value & 3) + 1) * 4);
    }
    for (const auto& channel : kChannels)
    {
        if (!get(channel.type))
            return FT_EEPROM_READ_FAILED;
        data.*channel.isFifo = value == CHANNEL_IS_FIFO ? 1 : 0;
        data.*channel.isFifoTarget = value == CHANNEL_IS_CPU ? 1 : 0;
        data.*channel.isFastSerial = value == CHANNEL_IS_OPTO ? 1 : 0;
        if (!get(channel.driver))
            return FT_EEPROM_READ_FAILED;
        data.*channel.isVcp = (value & DRIVER_VCP) ? 1 : 0;
    }
    return FT_OK;
}

// Changes the context only; nothing reaches the chip until storeImage().
FT_STATUS CLibFtdiEeprom::setValues(const FT_PROGRAM_DATA& data)
{
    bool ok = true;
    auto set = [&](ftdi_eeprom_value name, int value) {
        // The first failure sticks: later calls are skipped and the result is reported once, at
        // the end.
        ok = ok && m_calls.setEepromValue(m_context, name, value) >= 0;
    };
    for (const auto& word : kWordFields)
        set(word.name, data.*word.field);
    set(IS_NOT_PNP, data.PnP ? 0 : 1);
    for (const auto& flag : kFlagFields)
        set(flag.name, data.*flag.field ? 1 : 0);
    for (const auto& drive : kDriveFields)
    {
        std::uint8_t milliamperes = data.*drive.field;
        // Only 4, 8, 12 and 16 have a step: 12 becomes 12 / 4 - 1 = 2, while 0 and 10 are refused.
        if (milliamperes < 4 || milliamperes > 16 || milliamperes % 4 != 0)
            return FT_INVALID_PARAMETER;
        set(drive.name, milliamperes / 4 - 1);
    }
    for (const auto& channel : kChannels)
    {
        // If a record sets several kinds, the first match wins in the order below; none set leaves
        // a UART.
        int type = CHANNEL_IS_UART;
        if (data.*channel.isFifo)
            type = CHANNEL_IS_FIFO;
        else if (data.*channel.isFifoTarget)
            type = CHANNEL_IS_CPU;
        else if (data.*channel.isFastSerial)
            type = CHANNEL_IS_OPTO;
        set(channel.type, type);
        set(channel.driver, data.*channel.isVcp ? DRIVER_VCP : 0);
    }
    return ok ? FT_OK : FT_EEPROM_WRITE_FAILED;
}

FT_STATUS CLibFtdiEeprom::read(FT_PROGRAM_DATA& data)
{
    std::vector<std::uint8_t> image;
    FT_STATUS status = load(image);
    if (status != FT_OK)
        return status;
    status = getValues(data);
    if (status != FT_OK)
        return status;
    char manufacturer[FT_EE_MANUFACTURER_SIZE] = {};
    char description[FT_EE_DESCRIPTION_SIZE] = {};
    char serial[FT_EE_SERIAL_NUMBER_SIZE] = {};
    if (m_calls.eepromStrings(m_context, manufacturer, sizeof(manufacturer), description, sizeof(description),
                              serial, sizeof(serial)) < 0)
        return FT_EEPROM_READ_FAILED;
    copyOut(data.Manufacturer, manufacturer, FT_EE_MANUFACTURER_SIZE);
    copyOut(data.Description, description, FT_EE_DESCRIPTION_SIZE);
    copyOut(data.SerialNumber, serial, FT_EE_SERIAL_NUMBER_SIZE);
    // The chip keeps no manufacturer ID of its own: it is the prefix of the serial number.
    std::string prefix(serial, ::strnlen(serial, 2));
    // A serial number of "AB1234" gives "AB"; one of a single character gives just that character.
    copyOut(data.ManufacturerId, prefix.c_str(), FT_EE_MANUFACTURER_ID_SIZE);
    return FT_OK;
}

// Replaces configuration and texts but carries the user area over. The old area is saved first,
// the new image is built in the context, and the saved bytes are then laid into a copy of it
// before the single write.
FT_STATUS CLibFtdiEeprom::program(const FT_PROGRAM_DATA& data)
{
    // The two signatures mark a record that the caller has filled in; without them its pointers
    // are not looked at.
    if (data.Signature1 != 0x00000000 || data.Signature2 != 0xFFFFFFFF || data.Version > kRecordVersion)
        return FT_INVALID_PARAMETER;
    if (!fits(data.Manufacturer, FT_EE_MANUFACTURER_SIZE) ||
        !fits(data.ManufacturerId, FT_EE_MANUFACTURER_ID_SIZE) ||
        !fits(data.Description, FT_EE_DESCRIPTION_SIZE) || !fits(data.SerialNumber, FT_EE_SERIAL_NUMBER_SIZE))
        return FT_INVALID_PARAMETER;
    std::vector<std::uint8_t> image;
    FT_STATUS status = load(image);
    // A blank or unreadable EEPROM can still be programmed; there is just no user area to carry
    // over.
    if (status != FT_OK && status != FT_EEPROM_NOT_PROGRAMMED && status != FT_EEPROM_READ_FAILED)
        return status;
    std::vector<std::uint8_t> userArea;
    if (status == FT_OK)
    {
        EepromUserAreaSpan_t span = eepromUserAreaSpan(image);
        userArea.assign(image.begin() + static_cast<std::ptrdiff_t>(span.begin),
                        image.begin() + static_cast<std::ptrdiff_t>(span.end));
    }
    status = setValues(data);
    if (status != FT_OK)
        return status;
    if (m_calls.setEepromStrings(m_context, data.Manufacturer, data.Description, data.SerialNumber) < 0)
        return FT_INVALID_PARAMETER;
    // Texts that leave no room for the configuration fail here, before anything is written.
    if (m_calls.buildEeprom(m_context) < 0)
        return FT_INVALID_PARAMETER;
    // The image is empty when the chip could not be read, and the full capacity is used then.
    std::vector<std::uint8_t> built(image.empty() ? kImageCapacity : image.size(), 0);
    if (m_calls.eepromImage(m_context, built.data(), static_cast<int>(built.size())) < 0)
        return FT_EEPROM_WRITE_FAILED;
    // Located again because the new texts may move the start. If it goes from 0x5C to 0x68 in a
    // 256-byte image, 162 saved bytes meet 150 free ones and the last 12 are dropped.
    EepromUserAreaSpan_t span = eepromUserAreaSpan(built);
    std::size_t kept = std::min(userArea.size(), span.end - span.begin);
    std::copy(userArea.begin(), userArea.begin() + static_cast<std::ptrdiff_t>(kept),
              built.begin() + static_cast<std::ptrdiff_t>(span.begin));
    // The checksum made by the build no longer matches once user bytes are copied in, so the image
    // is sealed again.
    return storeImage(built);
}

FT_STATUS CLibFtdiEeprom::erase()
{
    return m_calls.eraseEeprom(m_context) < 0 ? FT_EEPROM_ERASE_FAILED : FT_OK;
}

// The size depends on the texts now programmed, so a caller should ask again after program().
FT_STATUS CLibFtdiEeprom::userAreaSize(std::uint32_t& size)
{
    std::vector<std::uint8_t> image;
    FT_STATUS status = load(image);
    if (status != FT_OK)
        return status;
    EepromUserAreaSpan_t span = eepromUserAreaSpan(image);
    size = static_cast<std::uint32_t>(span.end - span.begin);
    return FT_OK;
}

FT_STATUS CLibFtdiEeprom::readUserArea(std::uint8_t* data, std::uint32_t length, std::uint32_t& bytesRead)
{
    // Cleared first, so that a failed load reports no bytes.
    bytesRead = 0;
    std::vector<std::uint8_t> image;
    FT_STATUS status = load(image);
    if (status != FT_OK)
        return status;
    EepromUserAreaSpan_t span = eepromUserAreaSpan(image);
    // Asking for more than there is succeeds with a short count: 200 bytes from an area of 162
    // give 162.
    std::size_t count = std::min<std::size_t>(length, span.end - span.begin);
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(span.begin),
              image.begin() + static_cast<std::ptrdiff_t>(span.begin + count), data);
    bytesRead = static_cast<std::uint32_t>(count);
    return FT_OK;
}

FT_STATUS CLibFtdiEeprom::writeUserArea(const std::uint8_t* data, std::uint32_t length)
{
    std::vector<std::uint8_t> image;
    FT_STATUS status = load(image);
    if (status != FT_OK)
        return status;
    EepromUserAreaSpan_t span = eepromUserAreaSpan(image);
    // Unlike a read, a request that is too long is refused whole, before anything is written.
    if (length > span.end - span.begin)
        return FT_INVALID_PARAMETER;
    // A shorter write replaces only the start of the area. The rest goes back as it was loaded,
    // because the whole image is rewritten.
    std::copy(data, data + length, image.begin() + static_cast<std::ptrdiff_t>(span.begin));
    return storeImage(image);
}
} // namespace Ftd2xx
