/*
 * Identifies the module behind one bridge by probing the candidate EEPROM addresses in order until
 * one yields a module. The low 16 bits of the product number decide the path: a known family is
 * read out in full into the descriptor, a blank number fills the short unprogrammed record, and
 * anything else is only logged. Both paths depend on what the request asks for. The found state is
 * set as the last step of either path, so after a failure it still reads None even though the
 * descriptor may be partly filled. Callers should therefore check it before using the descriptor
 * or the record.
 */
#include "KivLib/Enumerator/CModuleIdentifier.h"

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"
#include "KivLib/Enumerator/BaseboardDetection.h"
#include "KivLib/Enumerator/SecureEepromProbe.h"

namespace KivLib
{
namespace
{
// A chip straight from the reel reads its product number erased, one that was cleared reads family 0:
// either way the module carries no product data yet.
constexpr std::uint32_t kErasedProductNumber = 0xFFFFFFFF;

std::string Hex(std::uint8_t value)
{
    return "0x" + Common::toHexStringA(value);
}
} // namespace

std::string MacAddressText(std::uint64_t mac)
{
    // Shifting out the 48 address bits leaves nonzero only for values too large, such as
    // 0x1000000000000.
    if (mac >> 48 != 0)
        return "Invalid MAC address - outwith range";
    std::string text;
    // The counter must be signed, because the loop ends when it drops from 0 to -8. For
    // 0x000A35010203, shift 40 gives 00 and shift 32 gives 0x000A, which the cast cuts to 0A.
    for (int shift = 40; shift >= 0; shift -= 8)
    {
        if (!text.empty())
            text += ':';
        text += Common::toHexStringA(static_cast<std::uint8_t>(mac >> shift));
    }
    return text;
}

// The configuration data and the bus are held by reference and must outlive this object; the
// request is copied.
CModuleIdentifier::CModuleIdentifier(const CXmlConfigurationData& data, IModuleI2cBus& bus,
                                     const IdentificationRequest_t& request)
    : m_data(data), m_bus(bus), m_request(request)
{
}

KIVLIB_RESULT CModuleIdentifier::Identify()
{
    for (const std::uint8_t address : kEepromProbeAddresses)
    {
        // Tested before each probe, so the first address that yields a module wins and later ones
        // are not touched. An unrecognised device leaves the state at None and the search goes on.
        if (m_found != EIdentifiedModule::None)
            break;
        if (!DetectSecureEeprom(m_bus, address))
            continue;
        // A failure at one address ends the whole search; the remaining addresses are not tried.
        if (KIVLIB_RESULT result = IdentifyAt(address); result != KIVLIB_SUCCESS)
            return result;
    }
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleIdentifier::IdentifyAt(std::uint8_t address)
{
    auto device = m_bus.MakeEepromDevice(address, m_data.GetStandardAddresses());
    if (KIVLIB_RESULT result = device->Initialise(); result != KIVLIB_SUCCESS)
        return result;
    // A product number that could not be read says nothing about the module: taking it for family 0 would
    // offer a programmed module for provisioning.
    std::uint32_t productNumber = 0;
    if (KIVLIB_RESULT result = device->ReadProductNumber(productNumber); result != KIVLIB_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Failed to read the product number from the module EEPROM at I2C address ",
                Hex(address), " - module not identified");
        return result;
    }
    // The family is the low half of the product number: 0x02031234 gives family 0x1234.
    const auto familyCode = static_cast<std::uint16_t>(productNumber & 0xFFFF);
    const bool known = m_data.IsProductFamilyCodeKnown(familyCode);
    if (known && m_request.programmed)
        return TakeProgrammedModule(address, *device, productNumber);
    // Family 0 counts as blank whatever the upper bytes hold, so 0x01020000 is blank. The erased
    // case needs all 32 bits set: 0x0100FFFF is not blank, nor is an erased number if the
    // configuration data defines family 0xFFFF.
    const bool blank = familyCode == 0 || (productNumber == kErasedProductNumber && !known);
    if (blank && m_request.unprogrammed)
    {
        m_record = UnprogrammedModuleRecord();
        m_record.eepromI2cAddress = address;
        m_record.interfaceType = m_request.interfaceType;
        m_record.deviceIndex = m_request.deviceIndex;
        m_found = EIdentifiedModule::Unprogrammed;
        return KIVLIB_SUCCESS;
    }
    LogNotRecognised(address, familyCode);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleIdentifier::TakeProgrammedModule(std::uint8_t address, II2cEepromDevice& device,
                                                      std::uint32_t productNumber)
{
    m_descriptor = ModuleDescriptor();
    m_descriptor.interfaceType = m_request.interfaceType;
    m_descriptor.interfaceName = m_request.interfaceName;
    m_descriptor.deviceIndex = m_request.deviceIndex;
    m_descriptor.eepromI2cAddress = address;
    m_descriptor.eepromType = device.GetType();
    m_descriptor.eepromChipName = device.GetDeviceName();
    // Must come before the content is read, which looks up the properties by family code and the
    // configuration by family name.
    SetModuleProductInfo(productNumber);
    KIV_LOG(Common::LogNotice, "Detected module: ", m_descriptor.productFamilyName,
            ",  revision = ", static_cast<unsigned>(m_descriptor.revision));
    if (KIVLIB_RESULT result = ReadModuleEepromContent(device); result != KIVLIB_SUCCESS)
        return result;
    DetectBaseboard(m_bus, m_descriptor);
    // Set only after every required read has succeeded; this is what makes the module count as
    // found.
    m_found = EIdentifiedModule::Programmed;
    return KIVLIB_SUCCESS;
}

void CModuleIdentifier::SetModuleProductInfo(std::uint32_t productNumber)
{
    const auto familyCode = static_cast<std::uint16_t>(productNumber & 0xFFFF);
    m_descriptor.familyCode = familyCode;
    m_descriptor.productFamilyName = m_data.GetProductFamilyName(familyCode);
    // For 0x02031234 this byte is 0x03 and the revision below is 0x02.
    m_descriptor.productNumberByte2 = static_cast<std::uint8_t>(productNumber >> 16);
    m_descriptor.revision = static_cast<std::uint8_t>(productNumber >> 24);
    m_descriptor.moduleType = m_data.GetModuleType(familyCode);
    m_descriptor.fpgaVendor = m_data.GetFpgaVendor(familyCode);
}

KIVLIB_RESULT CModuleIdentifier::ReadModuleEepromContent(II2cEepromDevice& device)
{
    const std::string where = Hex(m_descriptor.eepromI2cAddress);
    // A module listed with serial number 0 or with another configuration than the one it holds would be
    // taken for what it is not; one that cannot be read whole is left out, and the log says why.
    if (KIVLIB_RESULT result = device.ReadSerialNumber(m_descriptor.serialNumber); result != KIVLIB_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Failed to read the serial number from the module EEPROM at I2C address ",
                where, " - module not listed");
        return result;
    }
    KIV_LOG(Common::LogNotice, "Serial number = ", m_descriptor.serialNumber);
    if (KIVLIB_RESULT result =
            m_data.GetConfigurationProperties(m_descriptor.familyCode, m_descriptor.configurationProperties);
        result != KIVLIB_SUCCESS)
        return result;
    // A reference, not a copy, so the lookup of the configuration name further down sees the
    // properties as they stand after the EEPROM read.
    const auto& properties = m_descriptor.configurationProperties;
    const std::uint8_t length = CXmlConfigurationData::GetConfigurationAreaLength(properties);
    // The read starts at the first property's address, cut to its low byte: 0x123 would become
    // 0x23.
    const auto startAddress = static_cast<std::uint8_t>(properties.front().GetAddress() & 0xFF);
    if (KIVLIB_RESULT result =
            device.ReadConfiguration(startAddress, length, m_descriptor.configurationProperties);
        result != KIVLIB_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Failed to read the configuration from the module EEPROM at I2C address ",
                where, " - module not listed");
        return result;
    }
    m_descriptor.configurationName =
        m_data.IdentifyStandardConfiguration(m_descriptor.productFamilyName, properties);
    KIV_LOG(Common::LogNotice, "Module configuration = ", m_descriptor.configurationName);
    // A failure here also drops the module, although its serial number and configuration have
    // already been read.
    if (KIVLIB_RESULT result = device.ReadMacAddress(m_descriptor.macAddress); result != KIVLIB_SUCCESS)
        return result;
    KIV_LOG(Common::LogNotice, "MAC address = ", MacAddressText(m_descriptor.macAddress), " (",
            m_descriptor.macAddress, ")");
    return KIVLIB_SUCCESS;
}

void CModuleIdentifier::LogNotRecognised(std::uint8_t address, std::uint16_t familyCode) const
{
    // Only this interface type logs the family code, high byte first, so 0x1234 appears as 12
    // followed by 34.
    if (m_request.interfaceType == ModuleInterfaceFtdi2232h)
        KIV_LOG(
            Common::LogNotice, "The device at I2C address ", Hex(address),
            " is not recognised as an Velmorant module EEPROM (read value from product family register = 0x",
            Common::toHexStringA(static_cast<std::uint8_t>(familyCode >> 8)),
            Common::toHexStringA(static_cast<std::uint8_t>(familyCode)), ")");
    else
        KIV_LOG(Common::LogNotice, "The device at I2C address ", Hex(address),
                " is not recognised as an Velmorant module EEPROM");
}
} // namespace KivLib
