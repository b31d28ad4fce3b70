// A host program that asks a new enumerator straight away while another FX3 on the machine may not be
// opened (a board without its udev rule, say): the count, record and channel exports enumerate on the first
// question and answer from the device that could be examined.

#include "ZandrelClientSupport.h"

namespace ZandrelClientTest
{
namespace
{
// The refusing device is listed first, so that an enumeration that gives up there never reaches the other.
const auto* const g_bench = ::testing::AddGlobalTestEnvironment(new ClientBenchEnvironment(R"({"fx3": [
    {"serial": "SIM-FX3-REFUSING", "running": "firmware", "firmwareVersion": "2.1.0.1",
     "bootFlash": {"part": "W25Q128JV"}, "faults": {"refuseOpens": 1000000}},
    {"serial": "SIM-FX3-WORKING", "running": "firmware", "firmwareVersion": "2.1.0.1",
     "bootFlash": {"part": "W25Q128JV"}}]})"));

TEST(ZandrelClientBesideARefusingDevice, ImplicitEnumerationAnswersFromTheFirstCallAndTheWorkingDeviceOpens)
{
    ZandrelDeviceEnumeratorHandle enumerator = nullptr;
    ASSERT_EQ(Zandrel_CreateDeviceEnumerator(&enumerator), ZANDREL_SUCCESS);
    for (int call = 1; call <= 2; ++call)
    {
        std::uint8_t count = 0;
        EXPECT_EQ(Zandrel_GetConnectedDeviceCount(enumerator, &count), ZANDREL_SUCCESS) << "call " << call;
        EXPECT_EQ(count, 1) << "call " << call;
        EXPECT_EQ(serialOf(enumerator, 0), "SIM-FX3-WORKING") << "call " << call;
    }

    ZandrelChannelHandle channel = nullptr;
    ASSERT_EQ(Zandrel_CreateChannel(enumerator, 0, &channel), ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_OpenChannel(channel), ZANDREL_SUCCESS);
    std::uint8_t version[4] = {};
    EXPECT_EQ(Zandrel_GetFirmwareVersion(channel, version), ZANDREL_SUCCESS);
    EXPECT_EQ(std::vector<int>(version, version + 4), (std::vector<int>{2, 1, 0, 1}));
    EXPECT_EQ(Zandrel_CloseChannel(channel), ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_DestroyChannel(&channel), ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_DestroyDeviceEnumerator(&enumerator), ZANDREL_SUCCESS);
}
} // namespace
} // namespace ZandrelClientTest
