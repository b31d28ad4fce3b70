/*
 * Turns a JSON description of a port wiring into an object by looking up its "type" in a table of
 * factories. The table is filled by registerPortWiringType, first for the two built-in types while
 * this unit's constants are initialised. One mutex guards the table for both registering and
 * looking up.
 */
#include "Simulator/Ftdi/PortWiringTypes.h"

#include "Simulator/Ftdi/PortLines.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"
#include "Simulator/Spi/SpiFlashBench.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Simulator
{
namespace
{
struct WiringTypes
{
    std::mutex mutex;
    std::map<std::string, PortWiringFactory> factories;
};

WiringTypes& wiringTypes()
{
    // A function-local static exists from its first use, so a registration made during static
    // initialisation finds a constructed table whatever the order of the units.
    static WiringTypes instance;
    return instance;
}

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
    if (description.contains("levels"))
        pulls->setLevels(static_cast<std::uint8_t>(benchUnsigned(description.at("levels"), "levels", 0xFF)));
    return pulls;
}

const bool builtInTypes =
    registerPortWiringType("spi-flash", makeSpiFlashWiring) && registerPortWiringType("pulls", makePulls);
} // namespace

bool registerPortWiringType(const std::string& type, PortWiringFactory factory)
{
    std::lock_guard<std::mutex> lock(wiringTypes().mutex);
    // Registering a name again replaces its earlier factory.
    wiringTypes().factories[type] = std::move(factory);
    return true;
}

std::shared_ptr<IPortWiring> makePortWiring(const nlohmann::json& description)
{
    (void)builtInTypes;
    if (!description.is_object() || !description.contains("type") || !description.at("type").is_string())
        throw std::runtime_error("a port wiring is a JSON object with a \"type\" text");
    const auto type = description.at("type").get<std::string>();
    // The factory is copied out so that it runs without the lock and may itself use this registry.
    PortWiringFactory factory;
    {
        std::lock_guard<std::mutex> lock(wiringTypes().mutex);
        auto found = wiringTypes().factories.find(type);
        if (found != wiringTypes().factories.end())
            factory = found->second;
    }
    if (!factory)
        throw std::runtime_error("unknown port wiring type \"" + type + "\"");
    try
    {
        return factory(description);
    }
    catch (const nlohmann::json::exception& error)
    {
        // Library errors gain the type name; a std::runtime_error from the factory passes through
        // unchanged.
        throw std::runtime_error("port wiring \"" + type + "\": " + error.what());
    }
    catch (const std::invalid_argument& error)
    {
        throw std::runtime_error("port wiring \"" + type + "\": " + error.what());
    }
}
} // namespace Simulator
