#pragma once
// The kinds of wiring a bench file can hang on the lines of a port. Each item that a port lists is a JSON
// object whose "type" names a kind registered by a model family:
//   {"type": "spi-flash", "chipSelect": 3, ...}  a SPI flash on ADBUS0-2 and ADBUS<chipSelect> (3 to 7);
//                                                 the other keys describe the flash (SpiFlashBench.h)
//   {"type": "pulls", "levels": "0xFE"}           lines pulled low where a bit of "levels" is clear
//   {"type": "i2c-bus", ...}                      an I2C bus (I2cBenchTypes.h)
//   {"type": "jtag-chain", ...}                   a JTAG chain (JtagBenchTypes.h)

#include "Simulator/Bench/PortWiring.h"

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
using PortWiringFactory = std::function<std::shared_ptr<IPortWiring>(const nlohmann::json& description)>;

// A later registration of the same kind replaces the earlier.
void registerPortWiringType(const std::string& type, PortWiringFactory factory);

// Throws std::runtime_error with a readable message for an unknown kind or a description it cannot use.
std::shared_ptr<IPortWiring> makePortWiring(const nlohmann::json& description);
} // namespace Simulator
KIV_COMPONENT_API_END
