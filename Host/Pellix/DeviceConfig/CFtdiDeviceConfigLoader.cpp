/*
 * Fills an EEPROM configuration by first refusing whatever cannot be used and only then copying.
 * Load checks that both files exist, then both extensions, then parses and validates, then
 * compares the chip type, with its own result code for each kind of refusal. After that fillRecord
 * copies the typed XML tree into the record through small converters, which throw
 * Common::BadConversionA for a value that does not fit its field. Load catches that exception and
 * reports it as a parse failure.
 */
#include "Pellix/DeviceConfig/CFtdiDeviceConfigLoader.h"

#include <cmath>
#include <sstream>

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "Pellix/DeviceConfig/XmlTemplateParser.h"

namespace Pellix
{
namespace
{
const char* const kSupportedChip = "FT2232H";

// The value written as upper-case hexadecimal digits, two per byte, and read as one number.
std::uint16_t hexBinaryToUint16(const xml_schema::hex_binary& value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // The text serves only the empty check and the exception messages; the number below is built
    // from the raw bytes.
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        auto byte = static_cast<std::uint8_t>(value.data()[i]);
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    if (text.empty())
        throw Common::BadConversionA(text);
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        // The most significant byte comes first: 04 03 gives 0x04, then 0x0403. Checking after
        // every byte also keeps the 32-bit shift from losing bits: 01 00 00 stops at 0x10000,
        // while 00 04 03 passes because a leading zero adds nothing.
        number = (number << 8) | static_cast<std::uint8_t>(value.data()[i]);
        if (number > 0xFFFF)
            throw Common::BadConversionA(text);
    }
    return static_cast<std::uint16_t>(number);
}

// Drops the fraction and refuses what 16 bits cannot hold: 90.7 gives 90 and 65535.9 gives 65535,
// but 65536 and -1 throw.
std::uint16_t decimalToUint16(double value)
{
    double truncated = std::trunc(value);
    // The range is tested in negated form so that NaN, for which both comparisons are false, is
    // refused too. The test must come before the cast, since converting an out-of-range double to
    // an integer is undefined.
    if (!(truncated >= 0.0 && truncated <= 65535.0))
    {
        std::ostringstream text;
        text << value;
        throw Common::BadConversionA(text.str());
    }
    return static_cast<std::uint16_t>(truncated);
}

// "4mA" gives 4: the text without its unit, read as a decimal number.
std::uint8_t driveCurrent(const Xml::Drive& drive)
{
    const std::string& text = drive;
    if (text.size() < 2)
        throw Common::BadConversionA(text);
    // The unit is cut off by length, not by matching its letters: "16mA" has four characters and
    // leaves "16". The number stays 32 bits wide until it is known to fit a byte, so 260 is
    // refused instead of wrapping to 4.
    std::uint32_t milliamperes = Common::fromStringA(text.substr(0, text.size() - 2));
    if (milliamperes > 0xFF)
        throw Common::BadConversionA(text);
    return static_cast<std::uint8_t>(milliamperes);
}

std::uint8_t flag(bool value)
{
    return value ? 1 : 0;
}

template <typename Group>
void fillPinGroup(const Group& group, std::uint8_t& slowSlew, std::uint8_t& schmitt, std::uint8_t& drive)
{
    slowSlew = flag(group.SlowSlew());
    schmitt = flag(group.Schmitt());
    drive = driveCurrent(group.Drive());
}

// Fields not assigned here keep what the configuration already held, which is zero in a new one. A
// converter that throws midway leaves the earlier fields written.
void fillRecord(const Xml::FT_EEPROM& eeprom, FtdiEepromConfig_t& configuration)
{
    FT_PROGRAM_DATA& data = configuration.ProgramData;
    const auto& device = eeprom.USB_Device_Descriptor();
    const auto& config = eeprom.USB_Config_Descriptor();
    const auto& strings = eeprom.USB_String_Descriptors();
    const auto& hardware = eeprom.Hardware_Specific();

    // D2XX expects these two fixed signatures at the head of a programming record.
    data.Signature1 = 0x00000000;
    data.Signature2 = 0xFFFFFFFF;
    data.Version = 5;
    data.VendorId = hexBinaryToUint16(device.idVendor());
    data.ProductId = hexBinaryToUint16(device.idProduct());
    // The texts must go through setTexts, which sets the record's pointers again after the
    // assignment; a string that reallocates would otherwise leave its pointer on freed storage.
    configuration.setTexts(strings.Manufacturer(), strings.SerialNumberPrefix(),
                           strings.Product_Description(), strings.SerialNumber());
    data.MaxPower = decimalToUint16(config.MaxPower());
    data.PnP = 1;
    data.SelfPowered = flag(config.bmAttributes().SelfPowered());
    data.RemoteWakeup = flag(config.bmAttributes().RemoteWakeupEnabled());
    data.PullDownEnable7 = flag(config.IOpullDown());
    data.SerNumEnable7 = flag(strings.SerialNumber_Enabled());
    const auto& pins = hardware.IO_Pins();
    fillPinGroup(pins.Group_AL(), data.ALSlowSlew, data.ALSchmittInput, data.ALDriveCurrent);
    fillPinGroup(pins.Group_AH(), data.AHSlowSlew, data.AHSchmittInput, data.AHDriveCurrent);
    fillPinGroup(pins.Group_BL(), data.BLSlowSlew, data.BLSchmittInput, data.BLDriveCurrent);
    fillPinGroup(pins.Group_BH(), data.BHSlowSlew, data.BHSchmittInput, data.BHDriveCurrent);
    const auto& portA = hardware.Port_A();
    data.IFAIsFifo7 = flag(portA.Hardware()._245FIFO());
    data.IFAIsFifoTar7 = flag(portA.Hardware().CPUFIFO());
    data.IFAIsFastSer7 = flag(portA.Hardware().OPTO());
    data.AIsVCP7 = flag(portA.Driver().VCP());
    const auto& portB = hardware.Port_B();
    data.IFBIsFifo7 = flag(portB.Hardware()._245FIFO());
    data.IFBIsFifoTar7 = flag(portB.Hardware().CPUFIFO());
    data.IFBIsFastSer7 = flag(portB.Hardware().OPTO());
    data.BIsVCP7 = flag(portB.Driver().VCP());
    data.PowerSaveEnable = flag(hardware.Suspend_DBUS7());
}
} // namespace

CFtdiDeviceConfigLoader::CFtdiDeviceConfigLoader(std::string logPrefix) : m_logPrefix(std::move(logPrefix)) {}

PELLIX_RESULT CFtdiDeviceConfigLoader::Load(const std::string& configurationPath,
                                            const std::string& schemaPath,
                                            FtdiEepromConfig_t& configuration) const
{
    // Existence is tested for both files before either extension, so a missing file with a wrong
    // extension is reported as missing.
    for (const std::string* path : {&configurationPath, &schemaPath})
    {
        if (!Common::fileExists(*path))
        {
            KIV_LOG(Common::LogNotice, m_logPrefix, "Could not find file ", *path);
            return PELLIX_ERROR_FILE_NOT_FOUND;
        }
    }
    KIV_LOG(Common::LogInformational, m_logPrefix, "Parsing configuration file ", configurationPath,
            " and schema file ", schemaPath);
    if (Common::getFileExtensionA(configurationPath) != ".xml")
    {
        KIV_LOG(Common::LogNotice, m_logPrefix, "Configuration file ", configurationPath,
                " is not an XML file");
        return PELLIX_ERROR_CONFIG_FILE_TYPE;
    }
    if (Common::getFileExtensionA(schemaPath) != ".xsd")
    {
        KIV_LOG(Common::LogNotice, m_logPrefix, "Schema file ", schemaPath, " is not an XSD file");
        return PELLIX_ERROR_CONFIG_FILE_TYPE;
    }

    std::string errorText;
    std::unique_ptr<Xml::FT_EEPROM> eeprom =
        CXmlTemplateParser::Parse(configurationPath, schemaPath, errorText);
    if (!eeprom)
    {
        KIV_LOG(Common::LogError, m_logPrefix, errorText);
        return PELLIX_ERROR_CONFIG_PARSE;
    }

    // The reference points into the tree that eeprom owns. Comparing before fillRecord leaves the
    // configuration untouched when the template is for another chip.
    const std::string& chipType = eeprom->Chip_Details().Type();
    if (chipType != kSupportedChip)
    {
        KIV_LOG(Common::LogNotice, m_logPrefix, "Configuration file ", configurationPath, " is for a ",
                chipType, " device - only FT2232H devices are supported");
        return PELLIX_ERROR_CONFIG_CHIP_TYPE;
    }

    try
    {
        fillRecord(*eeprom, configuration);
    }
    catch (const Common::BadConversionA& failure)
    {
        KIV_LOG(Common::LogError, m_logPrefix, failure.what());
        return PELLIX_ERROR_CONFIG_PARSE;
    }
    return PELLIX_SUCCESS;
}
} // namespace Pellix
