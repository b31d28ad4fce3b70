// The secure-EEPROM device kinds of bench files, on an I2C bus hung on an FT2232H port.
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/I2c/Atsha204a.h"
#include "Simulator/I2c/Ds28cn01.h"
#include "Simulator/I2c/I2cBus.h"
#include "Simulator/Simulator.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Finds the bus by its place in the bench. Returns null unless there is exactly one chip, with
// exactly one wiring on the low lines of port A, and that wiring is an I2C bus.
std::shared_ptr<Simulator::CI2cBus> busOnPortA(const std::shared_ptr<Simulator::CBench>& bench)
{
    const auto chips = bench->devicesOf<Simulator::CFt2232h>();
    if (chips.size() != 1)
        return nullptr;
    const auto wirings = chips[0]->portA().lowLines().wirings();
    return wirings.size() == 1 ? std::dynamic_pointer_cast<Simulator::CI2cBus>(wirings[0]) : nullptr;
}

TEST(SecureEepromBenchKinds, ChipsFromABenchFileHoldWhatItSays)
{
    TestSupport::CScratchFolder scratch;
    const std::string path = scratch.write("bench.json", R"({"ft2232h": [{"ports": {"A": {"low": [
        {"type": "i2c-bus", "devices": [
            {"type": "atsha204a", "address": "0x60", "otpZone": [1, 2, 3], "locked": true},
            {"type": "ds28cn01", "address": 93, "memory": [9, 8, 7]},
            {"type": "atsha204a"},
            {"type": "ds28cn01"}]}]}}}]})");
    // The bench is a temporary here; the shared pointer keeps the bus itself alive for the checks
    // below.
    const auto bus = busOnPortA(Simulator::loadBenchFile(path));
    ASSERT_TRUE(bus);
    const auto devices = bus->devices();
    // The checks index the devices in the order of the file, so a wrong count has to stop the
    // test.
    ASSERT_EQ(4u, devices.size());

    const auto provisionedAtsha = std::dynamic_pointer_cast<Simulator::CAtsha204a>(devices[0]);
    ASSERT_TRUE(provisionedAtsha);
    // Addresses may be given as a hex string, as here, or as a plain number like the 93 of the
    // second chip.
    EXPECT_EQ(0x60, provisionedAtsha->address());
    const Bytes otp = provisionedAtsha->otpZone();
    // The file gives three bytes; the fourth shows that the rest of the zone stays erased at 0xFF.
    EXPECT_EQ((Bytes{1, 2, 3, 0xFF}), Bytes(otp.begin(), otp.begin() + 4));
    // The single "locked" key sets both locks.
    EXPECT_TRUE(provisionedAtsha->configLocked());
    EXPECT_TRUE(provisionedAtsha->dataLocked());

    const auto provisionedDs28 = std::dynamic_pointer_cast<Simulator::CDs28cn01>(devices[1]);
    ASSERT_TRUE(provisionedDs28);
    EXPECT_EQ(93, provisionedDs28->address());
    const Bytes memory = provisionedDs28->memory();
    EXPECT_EQ((Bytes{9, 8, 7, 0xFF}), Bytes(memory.begin(), memory.begin() + 4));

    // Only the type given: the chips as they come from the reel, at their usual addresses.
    const auto freshAtsha = std::dynamic_pointer_cast<Simulator::CAtsha204a>(devices[2]);
    ASSERT_TRUE(freshAtsha);
    EXPECT_EQ(Simulator::CAtsha204a::kDefaultAddress, freshAtsha->address());
    EXPECT_FALSE(freshAtsha->configLocked());
    // An unprovisioned data zone reads as erased over its whole size.
    EXPECT_EQ(Bytes(Simulator::CAtsha204a::kDataZoneSize, 0xFF), freshAtsha->dataZone());
    const auto freshDs28 = std::dynamic_pointer_cast<Simulator::CDs28cn01>(devices[3]);
    ASSERT_TRUE(freshDs28);
    EXPECT_EQ(Simulator::CDs28cn01::kDefaultAddress, freshDs28->address());
    EXPECT_EQ(Bytes(Simulator::CDs28cn01::kMemorySize, 0xFF), freshDs28->memory());
    EXPECT_EQ(Simulator::CDs28cn01::Secret{}, freshDs28->secret());
}

TEST(SecureEepromBenchKinds, DescriptionsTheChipsCannotTakeAreRefusedWithAReason)
{
    struct Case
    {
        const char* device;
        // Text the error message must contain, here the name of the offending key, so that a user
        // can find the mistake in the file.
        const char* reason;
    };
    TestSupport::CScratchFolder scratch;
    // The rows cover a list of the wrong length, a string where bytes belong, a short identifier,
    // and 256, which does not fit a byte.
    for (const Case& c : {Case{R"({"type": "atsha204a", "dataZone": [1, 2]})", "dataZone"},
                          Case{R"({"type": "atsha204a", "otpZone": "erased"})", "otpZone"},
                          Case{R"({"type": "ds28cn01", "identifier": [1, 2, 3]})", "identifier"},
                          Case{R"({"type": "ds28cn01", "memory": [256]})", "memory"}})
    {
        // The device text is spliced into an otherwise valid file, so only the device can be the
        // cause of a refusal.
        const std::string path = scratch.write("bench.json", std::string(
                                                                 R"({"ft2232h": [{"ports": {"B": {"low": [
            {"type": "i2c-bus", "devices": [)") + c.device + "]}]}}}]}");
        try
        {
            Simulator::loadBenchFile(path);
            // Reached only if loading did not throw. ADD_FAILURE does not end the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted " << c.device;
        }
        catch (const std::runtime_error& error)
        {
            // Only std::runtime_error is caught; an exception of another type escapes the loop and
            // fails the test.
            EXPECT_NE(std::string::npos, std::string(error.what()).find(c.reason)) << error.what();
        }
    }
}
} // namespace
