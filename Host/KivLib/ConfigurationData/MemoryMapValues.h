#pragma once
// Values taken out of the memory-map object tree: hexBinary numbers and texts, vendor and module-type
// names, property records and the standard addresses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KivLib/ConfigurationData/ConfigurationPropertyRecord.h"
#include "KivLib/ConfigurationData/ProductFamilyRecords.h"
#include "EepromMemoryMaps.hxx"

namespace MemoryMapValues
{
// The value's bytes as upper-case hexadecimal, two digits per byte ("002A").
std::string HexBinaryText(const xml_schema::hex_binary& value);
// The number those digits spell; throws Common::BadConversionA for no bytes or a number of 2^32 or more.
std::uint32_t HexBinaryNumber(const xml_schema::hex_binary& value);

// "Xilinx" / "Altera" and "FPGA" / "SoC", compared exactly; nothing for any other text.
std::optional<EFpgaVendor> FpgaVendorFromText(const std::string& text);
std::optional<EModuleType> ModuleTypeFromText(const std::string& text);

// Throws Common::BadConversionA when the Address is no 32-bit number.
ConfigurationPropertyRecord MakePropertyRecord(const EepromMemoryMapsXml::ConfigurationProperty& property);
// The records of one ModuleConfiguration in ascending address order, equal addresses in document order.
std::vector<ConfigurationPropertyRecord> MakeSortedPropertyRecords(
    const EepromMemoryMapsXml::ModuleConfiguration& configuration);

StandardAddressRecord MakeStandardAddresses(const EepromMemoryMapsXml::StandardAddresses& addresses);
} // namespace MemoryMapValues
