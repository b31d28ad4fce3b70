/*
 * Ties the model families to the bench core and offers the ways to load and install a bench. The
 * entry points in the namespace first make sure the families are registered, then hand over to the
 * bench core, so callers need no set-up call. The C entry point chains loading and installing and
 * turns exceptions into a return code.
 */
#include "Simulator/Simulator.h"

#include "Simulator/Ftdi/FtdiBench.h"
#include "Simulator/Fx3/Fx3BenchFile.h"
#include "Simulator/I2c/I2cBenchTypes.h"
#include "Simulator/I2c/SecureEepromBenchTypes.h"
#include "Simulator/Jtag/JtagBenchTypes.h"
#include "Simulator/Module/ModuleBaseBoard.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace Simulator
{
namespace
{
// Every model family of the bench, each with the one function that registers what it brings.
constexpr void (*const kModelFamilies[])() = {
    registerFtdiBench,
    registerI2cBench,
    registerSecureEepromBench,
    registerJtagBench,
    registerFx3Bench,
    registerModuleBench,
};

void registerModelFamilies()
{
    static std::once_flag once;
    // Concurrent first callers wait here until registration has finished. If a family throws, the
    // flag stays unset and the next call runs the list again from the start.
    std::call_once(once, [] {
        for (const auto registerFamily : kModelFamilies)
            registerFamily();
    });
}
} // namespace

void installBench(std::shared_ptr<CBench> bench)
{
    registerModelFamilies();
    runBenchInstallers(bench);
}

std::shared_ptr<CBench> loadBenchFile(const std::string& path)
{
    registerModelFamilies();
    return readBenchFile(path);
}

std::shared_ptr<CBench> loadBenchJson(const nlohmann::json& document)
{
    registerModelFamilies();
    return readBenchJson(document);
}
} // namespace Simulator

extern "C" int KivSimulator_InstallBenchFromFile(const char* path)
{
    try
    {
        // Loading comes before installing, so a file that fails to load never reaches the
        // installers.
        Simulator::installBench(Simulator::loadBenchFile(path != nullptr ? path : ""));
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "Simulated bench not loaded: %s\n", error.what());
        return -1;
    }
}
