#pragma once
// What the module enumerator found out about one programmed module; every module channel made for it holds
// a copy.

#include <cstdint>
#include <string>
#include <vector>

#include "KivLib.h"
#include "KivLib/ConfigurationData/ConfigurationPropertyRecord.h"

struct ModuleDescriptor
{
    std::string productFamilyName;
    std::string configurationName; // the standard configuration the EEPROM holds, or "Custom"
    std::uint16_t familyCode = 0;  // bits 0-15 of the product number
    std::uint32_t serialNumber = 0;
    std::uint8_t productNumberByte2 = 0; // bits 16-23 of the product number, kept though nothing shows it
    std::uint64_t macAddress = 0;
    std::uint8_t revision = 0; // bits 24-31 of the product number
    EModuleType moduleType = 0;
    EFpgaVendor fpgaVendor = 0;
    EBaseboardType baseboardType = BaseboardTypeNone;
    std::uint16_t firmwareYear = 0; // of the base board's system controller; 0 when none answered
    std::uint8_t firmwareMonth = 0;
    std::uint8_t firmwareDay = 0;
    EModuleInterfaceType interfaceType = 0;
    std::string interfaceName;
    // On FTDI the FTDI library's index of the FT2232H's port B, on FX3 the FX3 library's device index.
    std::uint8_t deviceIndex = 0;
    // Where the bridge stands in its driver's listing, which keeps the USB order from one enumeration to the
    // next (the FTDI library's index does not): the D2XX device index on FTDI, the device index on FX3. The
    // enumerator keeps its lists in this order, so that modules stay where the user saw them.
    std::uint8_t listingIndex = 0;
    EEepromType eepromType = 0;
    std::uint8_t eepromI2cAddress = 0;
    std::string eepromChipName;
    // The family's properties in ascending EEPROM address, with the values decoded from this module.
    std::vector<ConfigurationPropertyRecord> configurationProperties;
};
