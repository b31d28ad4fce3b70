/*
 * Builds simulated benches from JSON text and checks them from the outside, through the same I2C
 * and JTAG calls a host program makes. The installed bench is process-wide state that those calls
 * look up by channel number, so it must be in place before a channel is opened and is removed
 * after both are closed. A faulty description throws while loading and never gets that far.
 */
#include "Mpsse/Mpsse.h"

#include "Os/Os.h"
#include "Simulator/Simulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

// A bench file hangs an I2C bus on port B and a JTAG chain on port A; both answer through the MPSSE calls.
TEST(MpsseBenchFile, I2cBusAndJtagChainFromTheFile)
{
    Os::setVirtualTime(true);
    Simulator::installBench(Simulator::loadBenchJson(nlohmann::json::parse(R"({"ft2232h": [{"ports": {
        "A": {"low": [{"type": "jtag-chain", "devices": [{"irLength": 6, "idcode": "0x13631093",
                                                           "idcodeInstruction": "0x09"}]}]},
        "B": {"low": [{"type": "i2c-bus", "devices": [{"type": "register", "address": "0x50",
                                                        "contents": [66]}]}]}}}]})")));
    std::uint32_t channels = 0;
    ASSERT_EQ(I2C_GetNumChannels(&channels), FT_OK);
    // One chip gives two channels: index 0 is port A with the JTAG chain, index 1 is port B with
    // the I2C bus.
    ASSERT_EQ(channels, 2u);

    FT_HANDLE i2c = 0;
    ASSERT_EQ(I2C_OpenChannel(1, &i2c), FT_OK);
    ChannelConfig i2cConfig{400000, 1, 0, 0, 0};
    ASSERT_EQ(I2C_InitChannel(i2c, &i2cConfig), FT_OK);
    std::uint8_t subaddress = 0;
    std::uint8_t value = 0;
    std::uint32_t transferred = 0;
    // Sends subaddress 0 without a stop, so the read below begins with a repeated start and
    // returns the first content byte, 66.
    EXPECT_EQ(I2C_DeviceWrite(i2c, 0x50, 1, &subaddress, &transferred, I2C_TRANSFER_OPTIONS_START_BIT),
              FT_OK);
    EXPECT_EQ(I2C_DeviceRead(i2c, 0x50, 1, &value, &transferred,
                             I2C_TRANSFER_OPTIONS_START_BIT | I2C_TRANSFER_OPTIONS_STOP_BIT |
                                 I2C_TRANSFER_OPTIONS_NACK_LAST_BYTE),
              FT_OK);
    EXPECT_EQ(value, 66);
    EXPECT_EQ(I2C_CloseChannel(i2c), FT_OK);

    FT_HANDLE jtag = 0;
    ASSERT_EQ(JTAG_OpenChannel(0, &jtag), FT_OK);
    ChannelConfig jtagConfig{6000000, 1, 0, 0, 0};
    ASSERT_EQ(JTAG_InitChannel(jtag, &jtagConfig), FT_OK);
    // Reset, Run-Test/Idle, Select-DR, Capture-DR, then 32 shifts, the last one leaving Shift-DR.
    const std::uint8_t tms[6] = {0x1F | 0x40, 0, 0, 0, 0, 0x01};
    // TDI can stay zero: the TAP reset selects the IDCODE register, so no instruction is shifted
    // in.
    const std::uint8_t tdi[6] = {};
    std::uint8_t tdo[6] = {};
    std::uint32_t bits = 0;
    ASSERT_EQ(JTAG_ReadWrite(jtag, 41, tms, tdi, tdo, &bits), FT_OK);
    EXPECT_EQ(bits, 41u);
    std::uint64_t all = 0;
    for (int byte = 5; byte >= 0; --byte)
        all = (all << 8) | tdo[byte];
    // TMS goes out lowest bit first. Bits 0 to 8 walk from reset into Shift-DR, so the ID code
    // fills bits 9 to 40, 41 clocks in all.
    EXPECT_EQ((all >> 9) & 0xFFFFFFFFu, 0x13631093u);
    EXPECT_EQ(JTAG_CloseChannel(jtag), FT_OK);
    Simulator::installBench(nullptr);
}

TEST(MpsseBenchFile, BadWiringIsRefusedWithItsReason)
{
    try
    {
        Simulator::loadBenchJson(nlohmann::json::parse(
            R"({"ft2232h": [{"ports": {"A": {"low": [{"type": "jtag-chain", "devices": [{"irLength": 1}]}]}}}]})"));
        FAIL() << "the bench file was accepted";
    }
    catch (const std::runtime_error& error)
    {
        // JTAG needs at least two instruction bits; the text check ties the refusal to that.
        EXPECT_NE(std::string(error.what()).find("instruction register"), std::string::npos) << error.what();
    }
}
