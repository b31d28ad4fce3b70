// Makes "jtag-chain" a kind of wiring that a bench file can hang on the low byte of a port.
#include "Simulator/Bench/PortWiringTypes.h"
#include "Simulator/Jtag/JtagBenchTypes.h"

namespace Simulator
{
void registerJtagBench()
{
    registerPortWiringType("jtag-chain",
                           [](const nlohmann::json& description) { return makeJtagChain(description); });
}
} // namespace Simulator
