/*
 * Builds simulated I2C buses and devices from JSON descriptions. makeI2cBus() passes each entry of
 * "devices" to makeI2cDevice(), which looks up a factory by the entry's "type" in a process-wide
 * table and lets it build the device. A type other than the built-in one must be registered before
 * a description that names it is loaded. Invalid-argument errors raised on the way are rethrown as
 * runtime errors.
 */
#include "Simulator/I2c/I2cBenchTypes.h"

#include "Simulator/Bench/BenchNumbers.h"
#include "Simulator/I2c/I2cRegisterDevice.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace Simulator
{
namespace
{
std::shared_ptr<II2cDevice> makeRegisterDevice(const nlohmann::json& description)
{
    const auto address = static_cast<std::uint8_t>(benchUnsignedField(description, "address", 0x7F));
    // The defaults fit together: one subaddress byte reaches exactly 256 registers.
    const unsigned subaddressBytes =
        description.contains("subaddressBytes") ? benchUnsignedField(description, "subaddressBytes", 2) : 1;
    const std::size_t size =
        description.contains("size") ? benchUnsignedField(description, "size", 0x10000) : 256;
    if (size == 0)
        throw std::runtime_error("an I2C register device needs at least one register");
    auto device = std::make_shared<CI2cRegisterDevice>(address, subaddressBytes, size);
    // The fill covers the whole register file and so must come before the contents, which then
    // overwrite their part of it.
    if (description.contains("fill"))
        device->loadRegisters(0, std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(benchUnsignedField(
                                                                     description, "fill", 0xFF))));
    if (description.contains("contents"))
    {
        std::vector<std::uint8_t> contents;
        for (const auto& value : description.at("contents"))
        {
            // Read as a wide signed number so that -1 or 256 is refused here; a direct conversion
            // to a byte would turn them into 255 and 0.
            const auto byte = value.get<long>();
            if (byte < 0 || byte > 0xFF)
                throw std::runtime_error("I2C register contents are bytes (0 to 255)");
            contents.push_back(static_cast<std::uint8_t>(byte));
        }
        const std::size_t offset = description.contains("contentsOffset")
                                       ? benchUnsignedField(description, "contentsOffset", size)
                                       : 0;
        // With size 256 and offset 250, six bytes fit and a seventh is refused. The subtraction is
        // unsigned, so the test relies on the offset being at most the size.
        if (contents.size() > size - offset)
            throw std::runtime_error("I2C register contents run past the end of the register file");
        device->loadRegisters(offset, contents);
    }
    return device;
}

struct DeviceTypes
{
    std::mutex mutex;
    // The plain register device is built in; other kinds are registered.
    std::map<std::string, I2cDeviceFactory> factories{{"register", makeRegisterDevice}};
};

// Initialisation of a local static is thread-safe, so threads that arrive together at the first
// call share one table.
DeviceTypes& deviceTypes()
{
    // Never destroyed: a bench may still be loaded on another thread while the process exits.
    static DeviceTypes* const instance = new DeviceTypes();
    return *instance;
}
} // namespace

// Registering a name again replaces its factory, the built-in "register" included.
void registerI2cDeviceType(const std::string& type, I2cDeviceFactory factory)
{
    std::lock_guard<std::mutex> lock(deviceTypes().mutex);
    deviceTypes().factories[type] = std::move(factory);
}

std::shared_ptr<II2cDevice> makeI2cDevice(const nlohmann::json& description)
{
    if (!description.is_object() || !description.contains("type") || !description.at("type").is_string())
        throw std::runtime_error("an I2C device is a JSON object with a \"type\"");
    const auto type = description.at("type").get<std::string>();
    I2cDeviceFactory factory;
    {
        // The factory is copied out and called after the lock is released, so it may itself
        // register types or build other devices; doing that under this non-recursive mutex would
        // deadlock.
        std::lock_guard<std::mutex> lock(deviceTypes().mutex);
        auto found = deviceTypes().factories.find(type);
        if (found != deviceTypes().factories.end())
            factory = found->second;
    }
    if (!factory)
        throw std::runtime_error("unknown I2C device type \"" + type + "\"");
    // std::invalid_argument does not derive from std::runtime_error, so a caller catching the
    // latter would miss it. The new message also names the device type.
    try
    {
        return factory(description);
    }
    catch (const std::invalid_argument& error)
    {
        throw std::runtime_error("I2C device \"" + type + "\": " + error.what());
    }
}

std::shared_ptr<CI2cBus> makeI2cBus(const nlohmann::json& description)
{
    if (!description.is_object())
        throw std::runtime_error("an I2C bus is a JSON object");
    auto bus = std::make_shared<CI2cBus>();
    // A description without "devices" gives an empty bus, not an error.
    if (!description.contains("devices"))
        return bus;
    if (!description.at("devices").is_array())
        throw std::runtime_error("the \"devices\" of an I2C bus are a JSON array");
    for (const auto& device : description.at("devices"))
    {
        // makeI2cDevice() already converts what its factory throws, and those runtime errors pass
        // through here unchanged; this catch does the same for attach().
        try
        {
            bus->attach(makeI2cDevice(device));
        }
        catch (const std::invalid_argument& error)
        {
            throw std::runtime_error(error.what());
        }
    }
    return bus;
}

} // namespace Simulator
