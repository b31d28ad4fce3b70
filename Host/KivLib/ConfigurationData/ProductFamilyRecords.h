#pragma once
// What the memory-map file says about each product family and where the standard module information lies
// in every module EEPROM.

#include <cstdint>
#include <string>

#include "KivLib/ConfigurationData/ConfigurationRecords.h"

struct ProductFamilyRecord
{
    std::string name;
    std::uint8_t standardConfigurationCount = 0;
    EFpgaVendor fpgaVendor = FpgaVendorXilinx;
    EModuleType moduleType = ModuleTypeFpga;
};

// EEPROM byte addresses of the standard module information; all 0 until a memory map is loaded.
struct StandardAddressRecord
{
    std::uint8_t serialNumber = 0;
    std::uint8_t productNumber = 0;
    std::uint8_t ethernetMac0 = 0;
    std::uint8_t checksum = 0;
};
