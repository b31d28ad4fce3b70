// The "ft2232h" section of a bench file.
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"
#include "Simulator/Simulator.h"
#include "Simulator/Spi/SpiFlash.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace
{
TEST(FtdiBenchSection, BuildsChipsWithTheirWirings)
{
    // Each chip leaves something out: the first has no serial number, the second no ports. The
    // checks below cover the default as well as the given values.
    auto bench = Simulator::loadBenchJson(nlohmann::json::parse(R"({"ft2232h": [
        {"userArea": [1, 2, 3], "ports": {"B": {"low": [{"type": "spi-flash", "part": "MT25QL512",
                                                         "chipSelect": 4, "contents": [7]}]}}},
        {"serialNumber": "X1", "eepromPresent": false}]})"));
    auto chips = bench->devicesOf<Simulator::CFt2232h>();
    ASSERT_EQ(2u, chips.size());
    auto wirings = chips[0]->portB().lowLines().wirings();
    ASSERT_EQ(1u, wirings.size());
    // A failed cast gives null, so each one is asserted before the next line dereferences it.
    auto decoder = std::dynamic_pointer_cast<Simulator::CSpiBusDecoder>(wirings[0]);
    ASSERT_TRUE(decoder);
    auto flash = std::dynamic_pointer_cast<Simulator::CSpiFlash>(decoder->device());
    ASSERT_TRUE(flash);
    EXPECT_EQ("MT25QL512", flash->part().name);
    EXPECT_EQ(7, flash->contents(0, 1)[0]);
    auto userArea = chips[0]->userArea();
    // Three bytes were given; the fourth shows that the rest of the area reads as 0xFF.
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 0xFF}),
              std::vector<uint8_t>(userArea.begin(), userArea.begin() + 4));
    EXPECT_EQ("SIM00001", chips[0]->eepromTexts().serialNumber);
    EXPECT_EQ("X1", chips[1]->eepromTexts().serialNumber);
}

TEST(FtdiBenchSection, RefusesWhatItCannotBuildWithAReadableReason)
{
    struct Case
    {
        const char* section;
        const char* reason;
    };
    // The last case passes an array, the others a single object, so both forms of the section
    // reach the loader.
    for (const Case& c :
         {Case{R"({"ports": {"C": {}}})", "ports \"A\" and \"B\""},
          Case{R"({"ports": {"A": {"low": [{"type": "relay"}]}}})", "unknown port wiring type"},
          Case{R"({"ports": {"A": {"low": [{"type": "spi-flash", "chipSelect": 2}]}}})", "chipSelect"},
          Case{R"({"serialNumber": "0123456789ABCDEF"})", "serialNumber"},
          Case{R"({"userAreaSize": 2, "userArea": [1, 2, 3]})", "userArea"},
          Case{R"({"locationId": "near"})", "locationId"}, Case{R"([{"highSpeed": "yes"}])", "ft2232h"}})
    {
        try
        {
            // The inner braces form a key and value pair, which makes the outer value an object
            // with the single key "ft2232h".
            Simulator::loadBenchJson(nlohmann::json{{"ft2232h", nlohmann::json::parse(c.section)}});
            ADD_FAILURE() << "accepted " << c.section;
        }
        catch (const std::runtime_error& error)
        {
            // The JSON library's own exceptions do not derive from std::runtime_error. One that
            // the loader let through, say for the text in "locationId", would miss this handler
            // and fail the test.
            EXPECT_NE(std::string::npos, std::string(error.what()).find(c.reason)) << error.what();
        }
    }
}
} // namespace
