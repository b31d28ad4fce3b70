/*
 * Turns nodes of the parsed memory map into the plain records that the loader keeps. Hexadecimal
 * values take one path, from bytes to text to number, so a malformed code or address surfaces as
 * the same exception everywhere. Vendor and module type come back as optionals, which leaves the
 * reaction to an unknown name to the caller. The functions share no state.
 */
#include "KivLib/ConfigurationData/MemoryMapValues.h"

#include <algorithm>

#include "Common/ByteText.h"

namespace MemoryMapValues
{
std::string HexBinaryText(const xml_schema::hex_binary& value)
{
    std::string text;
    // The cast makes the element an unsigned byte, so 0xF0 is not sign-extended where char is
    // signed.
    for (std::size_t i = 0; i < value.size(); ++i)
        text += Common::toHexStringA(static_cast<std::uint8_t>(value.data()[i]));
    return text;
}

std::uint32_t HexBinaryNumber(const xml_schema::hex_binary& value)
{
    // The first byte is the most significant: bytes 00 2A give 42, while 2A 00 give 10752.
    return Common::fromHexStringA(HexBinaryText(value));
}

std::optional<EFpgaVendor> FpgaVendorFromText(const std::string& text)
{
    if (text == "Xilinx")
        return FpgaVendorXilinx;
    if (text == "Altera")
        return FpgaVendorAltera;
    return std::nullopt;
}

std::optional<EModuleType> ModuleTypeFromText(const std::string& text)
{
    if (text == "FPGA")
        return ModuleTypeFpga;
    if (text == "SoC")
        return ModuleTypeSoc;
    return std::nullopt;
}

ConfigurationPropertyRecord MakePropertyRecord(const EepromMemoryMapsXml::ConfigurationProperty& property)
{
    ConfigurationPropertyRecord::Layout_t layout;
    layout.address = HexBinaryNumber(property.Address());
    layout.lengthBits = static_cast<std::uint32_t>(property.LengthBits());
    layout.startBit = static_cast<std::uint32_t>(property.StartBit());
    layout.endBit = static_cast<std::uint32_t>(property.EndBit());
    layout.minimum = static_cast<std::uint32_t>(property.MinValue());
    layout.maximum = static_cast<std::uint32_t>(property.MaxValue());
    // Resolution is optional in the document; 0 in the layout stands for its absence.
    layout.resolution =
        property.Resolution().present() ? static_cast<std::uint32_t>(property.Resolution().get()) : 0;

    // The table stays empty for a property without a value key.
    ConfigurationPropertyRecord::ValueKeys keys;
    if (property.ValueKey().present())
    {
        // A value listed twice keeps its later meaning.
        for (const auto& description : property.ValueKey()->ValueDescription())
            keys[static_cast<std::uint32_t>(description.NumericalValue())] = description.Meaning();
    }
    return ConfigurationPropertyRecord(property.Description(), layout, std::move(keys));
}

std::vector<ConfigurationPropertyRecord> MakeSortedPropertyRecords(
    const EepromMemoryMapsXml::ModuleConfiguration& configuration)
{
    std::vector<ConfigurationPropertyRecord> records;
    for (const auto& property : configuration.ConfigurationProperty())
        records.push_back(MakePropertyRecord(property));
    // Stability matters for properties that share an address: addresses 8, 4, 8 become 4, then the
    // first 8, then the second 8.
    std::stable_sort(records.begin(), records.end(),
                     [](const ConfigurationPropertyRecord& left, const ConfigurationPropertyRecord& right) {
                         return left.GetAddress() < right.GetAddress();
                     });
    return records;
}

StandardAddressRecord MakeStandardAddresses(const EepromMemoryMapsXml::StandardAddresses& addresses)
{
    StandardAddressRecord record;
    record.serialNumber = static_cast<std::uint8_t>(HexBinaryNumber(addresses.SerialNumber().Address()));
    record.productNumber = static_cast<std::uint8_t>(HexBinaryNumber(addresses.ProductNumber().Address()));
    record.ethernetMac0 = static_cast<std::uint8_t>(HexBinaryNumber(addresses.EthernetMAC0().Address()));
    record.checksum = static_cast<std::uint8_t>(HexBinaryNumber(addresses.Checksum().Address()));
    return record;
}
} // namespace MemoryMapValues
