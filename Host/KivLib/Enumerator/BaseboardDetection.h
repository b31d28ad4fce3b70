#pragma once
// The base board under a module, as its system controller (I2C address 0x0D) tells it: the board type and
// the controller's firmware date. A board without a controller leaves type 0 and date 0.0.0.

#include <cstdint>
#include <string>

#include "KivLib/Enumerator/ModuleI2cBus.h"
#include "KivLib/Modules/ModuleDescriptor.h"

namespace KivLib
{
void DetectBaseboard(IModuleI2cBus& bus, ModuleDescriptor& descriptor);

// The board's name for the log; "Other (type ID = 0x000000NN)" for a type this library does not know.
std::string GetBaseboardName(std::uint32_t type);
} // namespace KivLib
