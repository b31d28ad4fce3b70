/*
 * Builds a simulated JTAG chain from parsed JSON. makeJtagChain checks the outer object, passes
 * each entry of "devices" to makeJtagDevice in list order, and gives the finished devices to the
 * chain. Range and IDCODE rules live in CJtagDevice, whose complaints are turned here into the
 * exception type the header promises.
 */
#include "Simulator/Jtag/JtagBenchTypes.h"

#include "Simulator/Bench/BenchNumbers.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Simulator
{
namespace
{
std::shared_ptr<CJtagDevice> makeJtagDevice(const nlohmann::json& description)
{
    if (!description.is_object())
        throw std::runtime_error("a JTAG device is a JSON object");
    const auto irLength = static_cast<unsigned>(benchUnsignedField(description, "irLength", 32));
    // Without the key the value is 0, which gives a device that resets to bypass instead of an
    // identification register.
    const auto idcode =
        description.contains("idcode")
            ? static_cast<std::uint32_t>(benchUnsignedField(description, "idcode", 0xFFFFFFFFul))
            : 0;
    const auto idcodeInstruction =
        description.contains("idcodeInstruction")
            ? static_cast<std::uint32_t>(benchUnsignedField(description, "idcodeInstruction", 0xFFFFFFFFul))
            : 1u;
    auto device = std::make_shared<CJtagDevice>(irLength, idcode, idcodeInstruction);
    if (description.contains("dataRegisters"))
    {
        if (!description.at("dataRegisters").is_array())
            throw std::runtime_error("the \"dataRegisters\" of a JTAG device are a JSON array");
        for (const auto& reg : description.at("dataRegisters"))
        {
            if (!reg.is_object())
                throw std::runtime_error("a JTAG data register is a JSON object");
            // The device has to exist first, because it checks the instruction against its own
            // register length. Listing an instruction twice keeps the later width.
            device->addDataRegister(
                static_cast<std::uint32_t>(benchUnsignedField(reg, "instruction", 0xFFFFFFFFul)),
                static_cast<unsigned>(benchUnsignedField(reg, "width", 4096)));
        }
    }
    return device;
}
} // namespace

std::shared_ptr<CJtagChain> makeJtagChain(const nlohmann::json& description)
{
    if (!description.is_object())
        throw std::runtime_error("a JTAG chain is a JSON object");
    std::vector<std::shared_ptr<CJtagDevice>> devices;
    if (description.contains("devices"))
    {
        if (!description.at("devices").is_array())
            throw std::runtime_error("the \"devices\" of a JTAG chain are a JSON array");
        for (const auto& device : description.at("devices"))
        {
            try
            {
                devices.push_back(makeJtagDevice(device));
            }
            catch (const std::invalid_argument& error)
            {
                // CJtagDevice throws std::invalid_argument; the std::runtime_error of the shape
                // checks above passes by this handler unchanged.
                throw std::runtime_error(std::string("JTAG device: ") + error.what());
            }
        }
    }
    // An absent or empty "devices" list still gives a chain, one whose TDO stays high.
    return std::make_shared<CJtagChain>(std::move(devices));
}
} // namespace Simulator
