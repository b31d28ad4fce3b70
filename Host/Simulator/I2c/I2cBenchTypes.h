#pragma once
// I2C devices and buses described in bench files. A device is a JSON object whose "type" names a registered
// kind:
//   "register"   a plain register device, built in:
//                {"type": "register", "address": 80, "subaddressBytes": 1, "size": 256, "fill": 255,
//                 "contents": [1, 2, 3], "contentsOffset": 0}
//                ("address" may also be written as a text such as "0x50"; only "type" and "address" are
//                required)
//   "atsha204a"  the ATSHA204A secure EEPROM, fresh or provisioned (SecureEepromBenchTypes.h)
//   "ds28cn01"   the DS28CN01 secure EEPROM, fresh or provisioned (SecureEepromBenchTypes.h)
// A bus is {"type": "i2c-bus", "devices": [ ... ]}; the module base board and the FX3 model build their
// devices with makeI2cDevice as well.
// Numbers are read as BenchNumbers.h says.

#include "Simulator/Bench/I2cDevice.h"
#include "Simulator/I2c/I2cBus.h"

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
using I2cDeviceFactory = std::function<std::shared_ptr<II2cDevice>(const nlohmann::json& description)>;

// A later registration of the same kind replaces the earlier.
void registerI2cDeviceType(const std::string& type, I2cDeviceFactory factory);

// Throw std::runtime_error with a readable message for a description they cannot use.
std::shared_ptr<II2cDevice> makeI2cDevice(const nlohmann::json& description);
std::shared_ptr<CI2cBus> makeI2cBus(const nlohmann::json& description);

// Makes "i2c-bus" a kind of wiring of a port's lines.
void registerI2cBench();
} // namespace Simulator
KIV_COMPONENT_API_END
