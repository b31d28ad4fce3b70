// Uses the library as an outside host program does: only its public header and its exports. The bench is
// the one a user would give it, a bench file named in KIV_BENCH; its flashes are never busy, so nothing
// here waits in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Pellix.h"
#include "TestSupport/BenchFile.h"
#include "TestSupport/FileDestinations.h"

namespace
{
// Two boards: the first with a JTAG chain on port A and a flash on port B, the second with an I2C register
// device on port B.
const char* const kBenchFile = R"({
  "ft2232h": [
    {"ports": {
      "A": {"low": [{"type": "jtag-chain", "devices": [
        {"irLength": 6, "idcode": "0x13631093", "idcodeInstruction": "0x09"}]}]},
      "B": {"low": [{"type": "spi-flash", "part": "W25Q128JV", "timeScale": 0,
                     "stuckBits": [{"address": "0x7FF0", "mask": 1, "level": 1}]}]}}},
    {"ports": {
      "B": {"low": [{"type": "i2c-bus", "devices": [
        {"type": "register", "address": "0x50", "subaddressBytes": 2, "size": 4096}]}]}}}
  ]
})";

// The bench must be named before the library first lists devices, so this runs before any test.
const auto* const g_bench =
    ::testing::AddGlobalTestEnvironment(new TestSupport::CBenchFileEnvironment(kBenchFile));

// The bytes step by 13 modulo 256, so a run of 256 holds each value once. Seed 0x21 starts 0x21,
// 0x2E, 0x3B; different seeds keep overlapping images apart.
std::vector<uint8_t> pattern(std::size_t length, uint8_t seed)
{
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + seed);
    return bytes;
}

// Gives each test its own enumerator and owns the channels made through channel(). Tests use the
// handles but must not destroy them, since TearDown does.
class PellixClient : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(PELLIX_SUCCESS, Pellix_CreateDeviceEnumerator(&enumerator)); }
    void TearDown() override
    {
        // Channels are destroyed before the enumerator they came from. The loop takes references
        // because the call wants the address of the stored handle.
        for (PellixChannelHandle& channel : channels)
            EXPECT_EQ(PELLIX_SUCCESS, Pellix_DestroyChannel(&channel));
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_DestroyDeviceEnumerator(&enumerator));
        EXPECT_EQ(nullptr, enumerator);
    }

    // A channel on the port whose serial number and port letter are given, e.g. "SIM00001B".
    PellixChannelHandle channel(const std::string& port, EFtdiChannelType type)
    {
        uint8_t count = 0;
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_GetConnectedDeviceCount(enumerator, &count));
        for (uint8_t i = 0; i < count; ++i)
        {
            FtdiDeviceInfo_t info{};
            EXPECT_EQ(PELLIX_SUCCESS, Pellix_GetDeviceInfo(enumerator, i, &info, sizeof(info)));
            // Ports are found by serial number, which ends in the port letter, so no test depends
            // on the order in which the ports are listed.
            if (port == info.SerialNumber)
            {
                PellixChannelHandle handle = nullptr;
                EXPECT_EQ(PELLIX_SUCCESS, Pellix_CreateChannel(enumerator, i, type, &handle));
                // The handle is kept even if creation failed and left it null; destroying a null
                // handle counts as success.
                channels.push_back(handle);
                return handle;
            }
        }
        // This marks the test as failed but does not stop it, so the caller goes on with a null
        // handle.
        ADD_FAILURE() << "no port " << port;
        return nullptr;
    }

    PellixEnumeratorHandle enumerator = nullptr;
    std::vector<PellixChannelHandle> channels;
};
} // namespace

TEST_F(PellixClient, ListsBothPortsOfBothBoards)
{
    uint8_t count = 0;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_GetConnectedDeviceCount(enumerator, &count));
    // The second board's entry names port B only, yet both of its ports are listed: two boards of
    // two ports make four.
    ASSERT_EQ(4, count);
    std::vector<std::string> ports;
    for (uint8_t i = 0; i < count; ++i)
    {
        FtdiDeviceInfo_t info{};
        ASSERT_EQ(PELLIX_SUCCESS, Pellix_GetDeviceInfo(enumerator, i, &info, sizeof(info)));
        // Type 6 is the FTDI driver library's number for an FT2232H.
        EXPECT_EQ(6u, info.Type);
        EXPECT_EQ(0xFF, info.ComPortNumber);
        ports.push_back(info.SerialNumber);
    }
    // Sorted so that the comparison does not depend on listing order.
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ((std::vector<std::string>{"SIM00001A", "SIM00001B", "SIM00002A", "SIM00002B"}), ports);

    FtdiDeviceInfo_t info{};
    // Indices run from 0, so count itself is the first one out of range.
    EXPECT_EQ(PELLIX_ERROR_INVALID_DEVICE_INDEX,
              Pellix_GetDeviceInfo(enumerator, count, &info, sizeof(info)));
    // The record size passed must match; a single byte too many is refused.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, Pellix_GetDeviceInfo(enumerator, 0, &info, sizeof(info) + 1));
}

TEST_F(PellixClient, ProgramsReadsAndVerifiesAFlashImage)
{
    PellixChannelHandle flash = channel("SIM00001B", FtdiChannelTypeSpiFlash);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_Spi_SetChipSelectActiveLow(flash, true));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_Spi_SetClockRate(flash, 15000000));

    const std::vector<uint8_t> around = pattern(0x400, 0x21);
    // Fills 0x400 bytes with known data first, so that damage to the neighbours of the next write
    // can be seen.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Program(flash, 0x20000, around.data(), 0x400, false, true));
    const std::vector<uint8_t> image = pattern(0x123, 0x77);
    // The image covers 0x20145 to 0x20267, starting and ending inside a page, and all of it within
    // one 4 KiB sector. That sector also holds the bytes written before, which have to survive.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Program(flash, 0x20145, image.data(), 0x123, true, true));

    std::vector<uint8_t> back(0x400);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(flash, 0x20000, back.data(), 0x400));
    // What should be there is the first pattern with the image laid over it at offset 0x145.
    std::vector<uint8_t> expected = around;
    std::copy(image.begin(), image.end(), expected.begin() + 0x145);
    EXPECT_EQ(expected, back);

    // The bench file holds a bit stuck at 1 at 0x7FF0.
    const std::vector<uint8_t> zeros(0x20, 0x00);
    // The range 0x7FE0 to 0x7FFF takes in the stuck bit at offset 0x10. Zeros are written because
    // only data that need this bit clear can expose it.
    EXPECT_EQ(PELLIX_ERROR_FLASH_VERIFY,
              Pellix_SpiFlash_Program(flash, 0x7FE0, zeros.data(), 0x20, false, true));
}

TEST_F(PellixClient, AReadIntoAFileWritesWhereThePathLeads)
{
    PellixChannelHandle flash = channel("SIM00001B", FtdiChannelTypeSpiFlash);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_Spi_SetChipSelectActiveLow(flash, true));
    const uint32_t start = 0x100000;
    // 0x18000 bytes are 96 KiB, or 24 sectors of 4 KiB.
    const std::vector<uint8_t> image = pattern(0x18000, 0x3D);
    const auto length = static_cast<uint32_t>(image.size());
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Program(flash, start, image.data(), length, false, false));
    // The flash is programmed once, and the helper then calls the lambda with paths of its own and
    // compares against the image. The lambda returns the library's result so that the helper can
    // judge it.
    TestSupport::ExpectReadsGoWhereThePathLeads(
        [&](const std::string& path) {
            return Pellix_SpiFlash_ReadToFile(flash, start, length, path.c_str());
        },
        image);
}

TEST_F(PellixClient, ReadsAndWritesI2cRegistersAndScansJtag)
{
    PellixChannelHandle i2c = channel("SIM00002B", FtdiChannelTypeI2c);
    const std::vector<uint8_t> data = pattern(8, 0x05);
    ASSERT_EQ(PELLIX_SUCCESS,
              Pellix_I2c_Write(i2c, 0x50, 0x0123, I2cSubaddressTwoBytes, data.data(), 8, true, true, true));
    std::vector<uint8_t> back(8);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_I2c_Read(i2c, 0x50, 0x0123, I2cSubaddressTwoBytes, back.data(), 8));
    EXPECT_EQ(data, back);

    PellixChannelHandle jtag = channel("SIM00001A", FtdiChannelTypeJtag);
    // Reset, Run-Test/Idle, Select-DR, Capture-DR, Shift-DR, 32 bits out.
    uint8_t tms[6] = {0x5F, 0, 0, 0, 0, 0x01}, tdi[6] = {}, tdo[6] = {};
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_Jtag_WriteRead(jtag, tms, tdi, tdo, 41));
    uint32_t idcode = 0;
    // Skips the nine bits of the walk and gathers the code lowest bit first.
    for (unsigned i = 0; i < 32; ++i)
        if (tdo[(9 + i) / 8] & (1u << ((9 + i) % 8)))
            idcode |= 1u << i;
    EXPECT_EQ(0x13631093u, idcode);
}

TEST_F(PellixClient, RefusesWhatTheChannelKindDoesNotOffer)
{
    PellixChannelHandle flash = channel("SIM00001B", FtdiChannelTypeSpiFlash);
    uint8_t byte = 0;
    // A flash channel refuses raw SPI transfers but takes the SPI settings, as the accepted clock
    // rate below shows.
    EXPECT_EQ(PELLIX_ERROR_WRONG_CHANNEL_TYPE, Pellix_Spi_Write(flash, &byte, 1, true, true));
    EXPECT_EQ(PELLIX_ERROR_WRONG_CHANNEL_TYPE, Pellix_I2c_Read(flash, 0x50, 0, I2cSubaddressNone, &byte, 1));
    EXPECT_EQ(PELLIX_ERROR_WRONG_CHANNEL_TYPE, Pellix_Jtag_SetClockRate(flash, 1000000));
    EXPECT_EQ(PELLIX_SUCCESS, Pellix_Spi_SetClockRate(flash, 1000000));
    EXPECT_EQ(PELLIX_ERROR_INVALID_HANDLE, Pellix_SpiFlash_EraseChip(nullptr));

    // A copy of a live handle serves as the output argument, so a failed creation that cleared or
    // replaced it would be noticed. It owns nothing.
    PellixChannelHandle untouched = flash;
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT,
              Pellix_CreateChannel(enumerator, 0, static_cast<EFtdiChannelType>(5), &untouched));
    EXPECT_EQ(flash, untouched);
}
