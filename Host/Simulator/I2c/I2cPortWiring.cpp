// Makes "i2c-bus" a kind of wiring that a bench file can hang on the low byte of an FT2232H port.
#include "Simulator/Ftdi/PortWiringTypes.h"
#include "Simulator/I2c/I2cBenchTypes.h"

namespace
{
const bool registered = Simulator::registerPortWiringType(
    "i2c-bus", [](const nlohmann::json& description) { return Simulator::makeI2cBus(description); });
} // namespace
