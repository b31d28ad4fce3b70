// A host program finding FX3 devices in every state: the boot loader, current firmware, unsupported
// firmware and the older firmware, with and without automatic download.

#include <algorithm>

#include "ZandrelClientSupport.h"

namespace ZandrelClientTest
{
namespace
{
const auto* const g_bench = ::testing::AddGlobalTestEnvironment(new ClientBenchEnvironment(R"({"fx3": [
    {"serial": "SIM-FX3-LOADER", "running": "bootLoader", "bootFlash": {"part": "W25Q128JV"}},
    {"serial": "SIM-FX3-CURRENT", "running": "firmware", "firmwareVersion": "2.1.0.1",
     "bootFlash": {"part": "W25Q128JV"}},
    {"serial": "SIM-FX3-OLD", "running": "firmware", "firmwareVersion": "2.0.9.9",
     "bootFlash": {"part": "W25Q128JV"}},
    {"serial": "SIM-FX3-OBSOLETE", "running": "bootFlash", "bootFlashImage": "olderFirmware",
     "bootFlash": {"part": "W25Q128JV"}}]})"));

std::vector<std::string> recordedSerials(ZandrelDeviceEnumeratorHandle enumerator)
{
    std::uint8_t count = 0;
    EXPECT_EQ(Zandrel_GetConnectedDeviceCount(enumerator, &count), ZANDREL_SUCCESS);
    std::vector<std::string> serials;
    for (std::uint8_t i = 0; i < count; ++i)
        serials.push_back(serialOf(enumerator, i));
    std::sort(serials.begin(), serials.end());
    return serials;
}

// The firmware version that the device with the serial number reports through its channel.
std::vector<int> versionOf(ZandrelDeviceEnumeratorHandle enumerator, const std::string& serial)
{
    ZandrelChannelHandle channel = channelFor(enumerator, serial);
    if (!channel)
        return {};
    std::uint8_t version[4] = {};
    const ZANDREL_RESULT result = Zandrel_GetFirmwareVersion(channel, version);
    Zandrel_DestroyChannel(&channel);
    return result == ZANDREL_SUCCESS ? std::vector<int>(version, version + 4) : std::vector<int>{};
}

TEST(ZandrelClientEnumeration, DevicesAreBroughtToSupportedFirmwareOnlyWhenAsked)
{
    ZandrelDeviceEnumeratorHandle enumerator = nullptr;
    ASSERT_EQ(Zandrel_CreateDeviceEnumerator(&enumerator), ZANDREL_SUCCESS);

    // Without download: only the device with current firmware, and nothing changes on the others.
    ASSERT_EQ(Zandrel_EnumerateDevices(enumerator, ZANDREL_APPLICATION_GUID), ZANDREL_SUCCESS);
    EXPECT_EQ(recordedSerials(enumerator), std::vector<std::string>{"SIM-FX3-CURRENT"});
    ASSERT_EQ(Zandrel_EnumerateDevices(enumerator, ZANDREL_APPLICATION_GUID), ZANDREL_SUCCESS);
    EXPECT_EQ(recordedSerials(enumerator), std::vector<std::string>{"SIM-FX3-CURRENT"});

    // With download: the boot-loader device and the one with unsupported firmware run the image.
    ASSERT_EQ(Zandrel_EnumerateDevicesAndAutoDownloadFirmware(enumerator, ZANDREL_APPLICATION_GUID,
                                                              imagePath().c_str()),
              ZANDREL_SUCCESS);
    EXPECT_EQ(recordedSerials(enumerator),
              (std::vector<std::string>{"SIM-FX3-CURRENT", "SIM-FX3-LOADER", "SIM-FX3-OLD"}));
    for (const char* serial : {"SIM-FX3-CURRENT", "SIM-FX3-LOADER", "SIM-FX3-OLD"})
        EXPECT_EQ(versionOf(enumerator, serial), (std::vector<int>{2, 1, 0, 1})) << serial;

    // The older firmware is erased and handed to the boot loader; the next download brings it up too.
    EXPECT_EQ(Zandrel_EraseFx3FlashOnDevicesRunningObsoleteFirmware(enumerator), ZANDREL_SUCCESS);
    settle();
    ASSERT_EQ(Zandrel_EnumerateDevicesAndAutoDownloadFirmware(enumerator, ZANDREL_APPLICATION_GUID,
                                                              imagePath().c_str()),
              ZANDREL_SUCCESS);
    EXPECT_EQ(recordedSerials(enumerator), (std::vector<std::string>{"SIM-FX3-CURRENT", "SIM-FX3-LOADER",
                                                                     "SIM-FX3-OBSOLETE", "SIM-FX3-OLD"}));
    EXPECT_EQ(versionOf(enumerator, "SIM-FX3-OBSOLETE"), (std::vector<int>{2, 1, 0, 1}));

    // A new enumerator enumerates on its first question, and a channel outlives its enumerator.
    ZandrelDeviceEnumeratorHandle fresh = nullptr;
    ASSERT_EQ(Zandrel_CreateDeviceEnumerator(&fresh), ZANDREL_SUCCESS);
    std::uint8_t count = 0;
    EXPECT_EQ(Zandrel_GetConnectedDeviceCount(fresh, &count), ZANDREL_SUCCESS);
    EXPECT_EQ(count, 4);
    ZandrelChannelHandle channel = channelFor(fresh, "SIM-FX3-OLD");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(Zandrel_DestroyDeviceEnumerator(&fresh), ZANDREL_SUCCESS);
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(Zandrel_OpenChannel(channel), ZANDREL_SUCCESS);
    std::uint8_t version[4] = {};
    EXPECT_EQ(Zandrel_GetFirmwareVersion(channel, version), ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_CloseChannel(channel), ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_DestroyChannel(&channel), ZANDREL_SUCCESS);
    EXPECT_EQ(channel, nullptr);

    // An enumeration under the default GUID finds no supported firmware there.
    ASSERT_EQ(Zandrel_EnumerateDevices(enumerator, ZANDREL_CYPRESS_DEFAULT_GUID), ZANDREL_SUCCESS);
    EXPECT_TRUE(recordedSerials(enumerator).empty());
    EXPECT_EQ(Zandrel_DestroyDeviceEnumerator(&enumerator), ZANDREL_SUCCESS);
}
} // namespace
} // namespace ZandrelClientTest
