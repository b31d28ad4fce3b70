/*
 * Maps the "type" text of a wiring description to the factory registered for it and lets that
 * factory build the wiring. The table is shared by the process and guarded by its own mutex, and a
 * kind must be registered before a description names it.
 */
#include "Simulator/Bench/PortWiringTypes.h"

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
    // Never destroyed: a bench may still be loaded on another thread while the process exits.
    static WiringTypes* const instance = new WiringTypes();
    return *instance;
}
} // namespace

void registerPortWiringType(const std::string& type, PortWiringFactory factory)
{
    std::lock_guard<std::mutex> lock(wiringTypes().mutex);
    wiringTypes().factories[type] = std::move(factory);
}

std::shared_ptr<IPortWiring> makePortWiring(const nlohmann::json& description)
{
    // The order matters: at("type") throws a JSON exception when the key is missing, so contains()
    // has to be asked first.
    if (!description.is_object() || !description.contains("type") || !description.at("type").is_string())
        throw std::runtime_error("a port wiring is a JSON object with a \"type\" text");
    const auto type = description.at("type").get<std::string>();
    // Copied out so that the factory runs unlocked and may itself call makePortWiring or register
    // a kind.
    PortWiringFactory factory;
    {
        std::lock_guard<std::mutex> lock(wiringTypes().mutex);
        auto found = wiringTypes().factories.find(type);
        if (found != wiringTypes().factories.end())
            factory = found->second;
    }
    if (!factory)
        throw std::runtime_error("unknown port wiring type \"" + type + "\"");
    // JSON errors and invalid arguments become a std::runtime_error that names the kind; other
    // exceptions of the factory pass through unchanged.
    try
    {
        return factory(description);
    }
    catch (const nlohmann::json::exception& error)
    {
        throw std::runtime_error("port wiring \"" + type + "\": " + error.what());
    }
    catch (const std::invalid_argument& error)
    {
        throw std::runtime_error("port wiring \"" + type + "\": " + error.what());
    }
}
} // namespace Simulator
