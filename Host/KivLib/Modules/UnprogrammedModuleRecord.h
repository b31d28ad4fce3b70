#pragma once
// What the module enumerator keeps of a module whose EEPROM carries no product family.

#include <cstdint>
#include <string>

#include "KivLib.h"

struct UnprogrammedModuleRecord
{
    std::uint8_t eepromI2cAddress = 0;
    std::string text = "Undefined";
    EModuleInterfaceType interfaceType = 0;
    std::uint8_t deviceIndex = 0;  // as in ModuleDescriptor
    std::uint8_t listingIndex = 0; // as in ModuleDescriptor
};
