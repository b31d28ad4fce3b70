// The module base board: routing by the control-line patterns, its FPGA's image rule and boot, and the
// "module-board" wiring of bench files.
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Module/ModuleBaseBoard.h"
#include "Simulator/Module/ModuleFpga.h"
#include "Simulator/Simulator.h"

#include "Os/Os.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>

namespace
{
using Simulator::EModuleBoardRoute;

TEST(ModuleBoard, RoutesTheBusesByTheDrivenPattern)
{
    // The rows show which bits decide. Level bit 3 is free within the pairs, so 0x51 and 0x59
    // route alike. Direction matters as much as level: level 0x21 means I2c under direction 0x69
    // but Boot under 0x79, where bit 4 is driven as well.
    struct Case_t
    {
        std::uint8_t direction;
        std::uint8_t level;
        EModuleBoardRoute route;
    } cases[] = {
        {0x79, 0x51, EModuleBoardRoute::FpgaConfiguration},
        {0x79, 0x59, EModuleBoardRoute::FpgaConfiguration},
        {0x7D, 0x49, EModuleBoardRoute::Flash},
        {0x7D, 0x41, EModuleBoardRoute::Flash},
        {0x69, 0x68, EModuleBoardRoute::None},
        {0x69, 0x29, EModuleBoardRoute::I2c},
        {0x69, 0x21, EModuleBoardRoute::I2c},
        {0x79, 0x21, EModuleBoardRoute::Boot},
        {0x79, 0x29, EModuleBoardRoute::Boot},
        {0x79, 0x41, EModuleBoardRoute::None},
        {0x00, 0x00, EModuleBoardRoute::None},
    };
    // The casts to int make a failure print numbers; a std::uint8_t would be streamed as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(c.route, Simulator::moduleBoardRouteFor(c.direction, c.level))
            << std::hex << int(c.direction) << "/" << int(c.level);
}

TEST(ModuleBoard, FpgaTakesOnlyAFramedImageAndBootsFromAFlashHoldingOne)
{
    // The delays below are waited out on this clock. Only EXPECT checks follow, so a failed one
    // still reaches the switch back at the end of the test; an ASSERT would return before it.
    Os::setVirtualTime(true);
    for (auto family : {Simulator::EModuleFpgaFamily::XilinxLike, Simulator::EModuleFpgaFamily::AlteraLike})
    {
        Simulator::ModuleFpgaConfig_t config;
        config.family = family;
        Simulator::CModuleFpga fpga(config);
        // A low and then high program line starts a configuration. INIT must stay low until the
        // init delay has passed after the rise.
        fpga.setProgramLine(false);
        EXPECT_FALSE(fpga.initN());
        fpga.setProgramLine(true);
        EXPECT_FALSE(fpga.initN());
        Os::sleepFor(config.initDelay);
        EXPECT_TRUE(fpga.initN());

        auto image = Simulator::makeModuleFpgaImage(family, std::vector<std::uint8_t>(10, 0x11), 5);
        // Turns an image byte into the bit order in which the part takes it: unchanged for
        // XilinxLike, mirrored for the other family, so 0x11 becomes 0x88.
        auto wire = [&](std::uint8_t byte) {
            if (family == Simulator::EModuleFpgaFamily::XilinxLike)
                return byte;
            std::uint8_t reversed = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (byte & (1 << bit))
                    reversed = static_cast<std::uint8_t>(reversed | (0x80 >> bit));
            return reversed;
        };
        for (auto byte : image)
            fpga.exchange(wire(byte));
        EXPECT_FALSE(fpga.done()) << "DONE before the start-up clocks";
        // One more byte supplies the start-up clocks. 0xFF reads the same in both bit orders, so
        // it needs no conversion.
        fpga.exchange(0xFF);
        EXPECT_TRUE(fpga.done());

        // Boot: a flash image is stored as the part reads it.
        std::vector<std::uint8_t> stored;
        for (auto byte : image)
            stored.push_back(wire(byte));
        // The pulse drops the configuration loaded above; otherwise DONE would still be high and
        // prove nothing about the boot.
        fpga.setProgramLine(false);
        fpga.setProgramLine(true);
        // Stands in for the flash: a read starting past the end returns nothing, and one crossing
        // the end returns only the bytes left, which keeps the iterators inside the vector.
        fpga.bootFrom([&](std::uint32_t address, std::uint32_t length) {
            if (address >= stored.size())
                return std::vector<std::uint8_t>();
            return std::vector<std::uint8_t>(stored.begin() + address,
                                             stored.begin() +
                                                 std::min<std::size_t>(stored.size(), address + length));
        });
        EXPECT_FALSE(fpga.done());
        Os::sleepFor(config.bootDelay);
        EXPECT_TRUE(fpga.done());

        // An erased flash holds nothing to boot.
        fpga.setProgramLine(false);
        fpga.setProgramLine(true);
        fpga.bootFrom(
            [](std::uint32_t, std::uint32_t length) { return std::vector<std::uint8_t>(length, 0xFF); });
        // A boot that was merely slow would have to show up within these ten seconds.
        Os::sleepFor(std::chrono::seconds(10));
        EXPECT_FALSE(fpga.done());
    }
    Os::setVirtualTime(false);
}

TEST(ModuleBoard, BenchFileHangsTheBoardOnBothBytesOfPortB)
{
    auto bench = Simulator::loadBenchJson(nlohmann::json::parse(R"({"ft2232h": [{"ports": {"B": {"low": [
        {"type": "module-board", "fpga": "altera", "baseboardType": 27, "faults": ["init-never-rises"],
         "i2cDevices": [{"type": "register", "address": "0x64"}]}]}}}]})"));
    // The file names the board under "low" only, yet both bytes of port B must show one wiring
    // more than port A.
    auto chip = bench->devicesOf<Simulator::CFt2232h>().at(0);
    // Port A, without a board, shows what every port has.
    EXPECT_EQ(chip->portA().highLines().wirings().size() + 1, chip->portB().highLines().wirings().size());
    EXPECT_EQ(chip->portA().lowLines().wirings().size() + 1, chip->portB().lowLines().wirings().size());
    // The board read from the file is the one a test looks at: its settings came with it.
    EXPECT_EQ(Simulator::moduleBoardOn(chip->portA()), nullptr);
    auto board = Simulator::moduleBoardOn(chip->portB());
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(Simulator::EModuleFpgaFamily::AlteraLike, board->fpga()->config().family);
    EXPECT_TRUE(board->fpga()->config().initNeverRises);

    // An unknown fault name must fail the load instead of being ignored.
    EXPECT_THROW(Simulator::loadBenchJson(nlohmann::json::parse(R"({"ft2232h": [{"ports": {"B": {"low": [
        {"type": "module-board", "faults": ["smoke"]}]}}}]})")),
                 std::runtime_error);
}
} // namespace
