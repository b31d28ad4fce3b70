// Makes "i2c-bus" a kind of wiring that a bench file can hang on the low byte of a port.
#include "Simulator/Bench/PortWiringTypes.h"
#include "Simulator/I2c/I2cBenchTypes.h"

namespace Simulator
{
void registerI2cBench()
{
    registerPortWiringType("i2c-bus",
                           [](const nlohmann::json& description) { return makeI2cBus(description); });
}
} // namespace Simulator
