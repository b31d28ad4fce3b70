// The main of a client program whose scenarios run through the libftdi1 backend: whenever a bench is
// installed (by a test's fixture, or from the file that KIV_BENCH names), the libftdi1 backend, over a
// stand-in of libftdi1 that forwards to the bench's FT2232H models, takes the place of the bench's own
// backend. So the same scenarios that run on the simulated backend run through the real one.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Ftd2xx/LibFtdiBackend.h"
#include "Simulator/Simulator.h"
#include "TestSupport/LibFtdiStandIn.h"

namespace
{
// The stand-in only points at the bench, and the bench's own backend, which held it, is replaced: a bench
// loaded from KIV_BENCH has no other owner.
std::shared_ptr<Simulator::CBench> g_bench;

void installLibFtdiBackendOver(const std::shared_ptr<Simulator::CBench>& bench)
{
    g_bench = bench;
    if (!bench)
        return;
    LibFtdiStandIn::attach(*bench);
    Ftd2xx::installFtd2xxBackend(std::make_shared<Ftd2xx::CLibFtdiBackend>(LibFtdiStandIn::calls()));
}

// Scenarios that check what only the simulated backend gives. The simulated chip offers a user area of the
// whole 256 bytes whatever its texts take; through libftdi1 the user area is what the texts leave free of the
// EEPROM image, as on a real chip.
constexpr const char* kSimulatedOnly = "BaseExports.UserAreaReadsAtMostTheArea";

void excludeSimulatedOnlyScenarios()
{
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + kSimulatedOnly);
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    excludeSimulatedOnlyScenarios();
    // Reading a bench registers the model families, and with them the installer of the bench's own FT2232H
    // backend; the one registered here runs after it and replaces that backend. Nothing is installed here,
    // so that a bench named in KIV_BENCH is still loaded when the library first looks for devices.
    Simulator::loadBenchJson(nlohmann::json::object());
    Simulator::registerBenchInstaller(installLibFtdiBackendOver);
    return RUN_ALL_TESTS();
}
