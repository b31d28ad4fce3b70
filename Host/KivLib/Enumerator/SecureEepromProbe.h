#pragma once
// Whether a secure EEPROM answers at one of the probe addresses of a module's I2C bus: an ATSHA204A at 0x64
// (woken, then its wake answer compared), a DS28CN01 at 0x5C or 0x50 (switched to I2C mode, then read).

#include <cstdint>

#include "KivLib/Enumerator/ModuleI2cBus.h"

namespace KivLib
{
constexpr std::uint8_t kEepromProbeAddresses[] = {0x64, 0x5C, 0x50};

bool DetectSecureEeprom(IModuleI2cBus& bus, std::uint8_t address);
} // namespace KivLib
