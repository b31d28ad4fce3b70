// A process that installs no bench of its own gets the one that KIV_BENCH names.
#include "Ftd2xx/Ftd2xx.h"
#include "Mpsse/Mpsse.h"

#include "Os/Os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
TEST(Ftd2xxBenchFile, BenchNamedByTheEnvironmentIsListedAndAnswers)
{
    Os::setVirtualTime(true);
    const std::string path = ::testing::TempDir() + "ftd2xx-bench.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any call reads the file.
    std::ofstream(path) << R"({"ft2232h": [
        {"serialNumber": "FILE1", "ports": {"B": {"low": [{"type": "spi-flash", "part": "S25FL512S"}],
                                                  "high": [{"type": "pulls", "levels": "0xF0"}]}}},
        {"description": "Second board", "locationId": "0x3031", "comPorts": {"A": 4}}]})";
    // Has to be set before the first D2XX call looks for a bench.
    ASSERT_EQ(0, ::setenv("KIV_BENCH", path.c_str(), 1));

    uint32_t count = 0;
    ASSERT_EQ(FT_OK, FT_CreateDeviceInfoList(&count));
    ASSERT_EQ(4u, count);
    FT_DEVICE_LIST_INFO_NODE node{};
    // Index 3 is port B of the second chip, so its location is the file's 0x3031 plus one.
    ASSERT_EQ(FT_OK, FT_GetDeviceInfoDetail(3, &node.Flags, &node.Type, &node.ID, &node.LocId,
                                            node.SerialNumber, node.Description, &node.ftHandle));
    EXPECT_EQ(std::string("Second board (simulated) B"), node.Description);
    EXPECT_EQ(0x3032u, node.LocId);

    FT_HANDLE handle = 0;
    // Channel 1 is port B of the first chip, where the file puts the flash and the pulls.
    ASSERT_EQ(FT_OK, SPI_OpenChannel(1, &handle));
    ChannelConfig config{};
    config.ClockRate = 30000000;
    config.LatencyTimer = 1;
    config.ConfigOptions = SPI_CONFIG_OPTION_CS_ACTIVELOW;
    ASSERT_EQ(FT_OK, SPI_InitChannel(handle, &config));
    const uint8_t readId = 0x9F;
    uint8_t id[3] = {};
    uint32_t transferred = 0;
    // Chip select is asserted here and released only by the read, so the flash sees the command
    // and its three answer bytes as one transaction.
    ASSERT_EQ(FT_OK, SPI_Write(handle, &readId, 1, &transferred, SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE));
    ASSERT_EQ(FT_OK, SPI_Read(handle, id, 3, &transferred, SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE));
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02, 0x20}), std::vector<uint8_t>(id, id + 3));
    uint8_t levels = 0;
    ASSERT_EQ(FT_OK, FT_ReadGPIO(handle, &levels));
    EXPECT_EQ(0xF0, levels);
    EXPECT_EQ(FT_OK, SPI_CloseChannel(handle));
}
} // namespace
