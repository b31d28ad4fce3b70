/*
 * Registers two named builders that turn a JSON description into a wiring: a SPI flash behind a
 * bus decoder, or a set of line pulls.
 */
#include "Simulator/Ftdi/FtdiPortWirings.h"

#include "Simulator/Bench/BenchNumbers.h"
#include "Simulator/Bench/PortWiringTypes.h"
#include "Simulator/Ftdi/PortLines.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"
#include "Simulator/Spi/SpiFlashBench.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Simulator
{
namespace
{
std::shared_ptr<IPortWiring> makeSpiFlashWiring(const nlohmann::json& description)
{
    unsigned chipSelect = 3;
    if (description.contains("chipSelect"))
        chipSelect = static_cast<unsigned>(benchUnsigned(description.at("chipSelect"), "chipSelect", 7));
    if (chipSelect < 3)
        throw std::runtime_error("\"chipSelect\" is one of the lines 3 to 7");
    return std::make_shared<CSpiBusDecoder>(makeSpiFlash(description), chipSelect);
}

std::shared_ptr<IPortWiring> makePulls(const nlohmann::json& description)
{
    auto pulls = std::make_shared<CLinePulls>();
    // Without "levels" the pulls keep the state they were constructed with.
    if (description.contains("levels"))
        pulls->setLevels(static_cast<std::uint8_t>(benchUnsigned(description.at("levels"), "levels", 0xFF)));
    return pulls;
}
} // namespace

void registerFtdiPortWirings()
{
    registerPortWiringType("spi-flash", makeSpiFlashWiring);
    registerPortWiringType("pulls", makePulls);
}
} // namespace Simulator
