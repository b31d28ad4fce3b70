// The "module-board" wiring kind of bench files (ModuleBaseBoard.h).
#include "Simulator/Bench/BenchNumbers.h"
#include "Simulator/Bench/PortWiringTypes.h"
#include "Simulator/I2c/I2cBenchTypes.h"
#include "Simulator/Module/ModuleBaseBoard.h"

#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Simulator
{
namespace
{
// One hour in milliseconds, the upper limit handed to the parser for both the initDelayMs and the
// bootDelayMs field.
constexpr std::uint64_t kLongestDelayMs = 3600000;

// Builds the configuration by starting from the defaults of ModuleBoardConfig_t and overwriting
// only what the description names; systemController is the exception, set to true when its key is
// absent. A value of the wrong JSON type leaves as a json exception, which both callers turn into
// std::runtime_error.
ModuleBoardConfig_t configOf(const nlohmann::json& description)
{
    ModuleBoardConfig_t config;
    if (description.contains("fpga"))
    {
        auto family = description.at("fpga").get<std::string>();
        if (family == "xilinx")
            config.fpga.family = EModuleFpgaFamily::XilinxLike;
        else if (family == "altera")
            config.fpga.family = EModuleFpgaFamily::AlteraLike;
        else
            throw std::runtime_error("\"fpga\" is \"xilinx\" or \"altera\"");
    }
    if (description.contains("flashPart"))
        config.flashPart = description.at("flashPart").get<std::string>();
    if (description.contains("initDelayMs"))
        config.fpga.initDelay =
            std::chrono::milliseconds(benchUnsignedField(description, "initDelayMs", kLongestDelayMs));
    if (description.contains("bootDelayMs"))
        config.fpga.bootDelay =
            std::chrono::milliseconds(benchUnsignedField(description, "bootDelayMs", kLongestDelayMs));
    config.systemController = description.value("systemController", true);
    if (description.contains("baseboardType"))
        config.baseboardType =
            static_cast<std::uint8_t>(benchUnsignedField(description, "baseboardType", 0xFF));
    if (description.contains("firmwareDate"))
    {
        const auto& date = description.at("firmwareDate");
        // The size has to be checked before date[0] to date[2] are read, because indexing a const
        // JSON array past its end is undefined.
        if (!date.is_array() || date.size() != 3)
            throw std::runtime_error("\"firmwareDate\" is [year, month, day]");
        config.firmwareYear = static_cast<std::uint16_t>(benchUnsigned(date[0], "firmwareDate", 0xFFFF));
        config.firmwareMonth = static_cast<std::uint8_t>(benchUnsigned(date[1], "firmwareDate", 0xFF));
        config.firmwareDay = static_cast<std::uint8_t>(benchUnsigned(date[2], "firmwareDate", 0xFF));
    }
    if (description.contains("faults"))
    {
        // Faults add up: a list with two names sets two flags. An unknown name aborts the whole
        // description instead of being skipped.
        for (const auto& fault : description.at("faults"))
        {
            auto name = fault.get<std::string>();
            if (name == "init-never-rises")
                config.fpga.initNeverRises = true;
            else if (name == "done-never-rises")
                config.fpga.doneNeverRises = true;
            else if (name == "image-rejected")
                config.fpga.rejectsImages = true;
            else
                throw std::runtime_error("unknown module-board fault \"" + name + "\"");
        }
    }
    return config;
}

// JSON and invalid_argument errors come out as runtime_error with a "module-board: " prefix. The
// runtime_errors that configOf throws itself match neither handler and pass through without that
// prefix.
std::shared_ptr<IPortWiring> makeModuleBoard(const nlohmann::json& description)
{
    try
    {
        auto board = std::make_shared<CModuleBaseBoard>(configOf(description));
        // Devices go onto the bus in the order of the list. If one of them throws, the board is
        // released with its shared pointer and no half-built board is returned.
        if (description.contains("i2cDevices"))
            for (const auto& device : description.at("i2cDevices"))
                board->i2cBus()->attach(makeI2cDevice(device));
        return board;
    }
    catch (const nlohmann::json::exception& error)
    {
        throw std::runtime_error(std::string("module-board: ") + error.what());
    }
    catch (const std::invalid_argument& error)
    {
        throw std::runtime_error(std::string("module-board: ") + error.what());
    }
}
} // namespace

// Gives the parsed configuration without building a board. The message of a JSON error is kept as
// it is, with no wiring name in front.
ModuleBoardConfig_t moduleBoardConfigOf(const nlohmann::json& description)
{
    try
    {
        return configOf(description);
    }
    catch (const nlohmann::json::exception& error)
    {
        throw std::runtime_error(error.what());
    }
}

void registerModuleBench()
{
    registerPortWiringType("module-board", makeModuleBoard);
}
} // namespace Simulator
