// Makes "jtag-chain" a kind of wiring that a bench file can hang on the low byte of an FT2232H port.
#include "Simulator/Ftdi/PortWiringTypes.h"
#include "Simulator/Jtag/JtagBenchTypes.h"

namespace
{
const bool registered = Simulator::registerPortWiringType(
    "jtag-chain", [](const nlohmann::json& description) { return Simulator::makeJtagChain(description); });
} // namespace
