// Enumerations while another thread of the same process is in the middle of an operation on one of the
// devices through a channel. The thread-sanitizer build runs this program too.

#include <algorithm>
#include <thread>

#include "EnumeratorFixture.h"
#include "OperationHeldMidway.h"

namespace ZandrelEnumeratorTest
{
namespace
{
using Zandrel::CCypressFx3DeviceEnumerator;
using ZandrelTestSupport::COperationHeldMidway;

std::vector<std::string> sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

class EnumerationBesideChannel : public EnumeratorFixture
{
};

TEST_F(EnumerationBesideChannel, DeviceInUseByAChannelIsListedAndLeftToIt)
{
    addRunningBoard("SIM-FX3-FIRST", {2, 1, 0, 1});
    Board second = addRunningBoard("SIM-FX3-SECOND", {2, 1, 0, 1});
    installBench();
    Bytes contents(6000);
    for (std::size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<std::uint8_t>(i * 13 + 1);
    second.moduleFlash->load(0, contents);

    CCypressFx3DeviceEnumerator first;
    ASSERT_EQ(first.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, ""), ZANDREL_SUCCESS);
    const auto serials = recordedSerials(first);
    const auto at = std::find(serials.begin(), serials.end(), "SIM-FX3-SECOND");
    ASSERT_NE(at, serials.end());
    std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> channel;
    ASSERT_EQ(first.CreateChannel(static_cast<std::uint8_t>(at - serials.begin()), channel), ZANDREL_SUCCESS);

    // A read of several packets, held after its command: the firmware has its data and acknowledgement
    // queued on the response endpoint.
    COperationHeldMidway held;
    channel->SetProgressCallback(ZandrelProgressFlashRead, &COperationHeldMidway::report, &held);
    Bytes readBack;
    ZANDREL_RESULT readResult = ZANDREL_SUCCESS;
    std::thread reader([&] {
        readResult = channel->ReadFlash(ZandrelFlashTargetModule, 0,
                                        static_cast<std::uint32_t>(contents.size()), readBack);
    });
    ASSERT_TRUE(held.waitUntilReached());
    second.fx3->clearTrace();

    const std::vector<std::string> everyDevice{"SIM-FX3-FIRST", "SIM-FX3-SECOND"};
    CCypressFx3DeviceEnumerator automatic;
    EXPECT_EQ(automatic.EnumerateDevices(ZANDREL_APPLICATION_GUID, true, imagePath), ZANDREL_SUCCESS);
    EXPECT_EQ(sorted(recordedSerials(automatic)), everyDevice);
    CCypressFx3DeviceEnumerator implicit;
    EXPECT_EQ(implicit.EnsureEnumerated(), ZANDREL_SUCCESS);
    EXPECT_EQ(sorted(recordedSerials(implicit)), everyDevice);
    // Neither enumeration said a word to the device while the read was under way.
    EXPECT_EQ(commands(second), std::vector<std::string>{});
    EXPECT_TRUE(logged("in use by a channel of this process - listed as it is"));

    held.release();
    reader.join();
    EXPECT_EQ(readResult, ZANDREL_SUCCESS);
    EXPECT_EQ(readBack, contents);

    // Once the channel is closed, the device is asked again.
    channel->Close();
    CCypressFx3DeviceEnumerator after;
    EXPECT_EQ(after.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, ""), ZANDREL_SUCCESS);
    EXPECT_EQ(sorted(recordedSerials(after)), everyDevice);
    const auto sent = commands(second);
    EXPECT_NE(std::find_if(sent.begin(), sent.end(),
                           [](const std::string& line) { return line.rfind("command 1 ", 0) == 0; }),
              sent.end());
}
} // namespace
} // namespace ZandrelEnumeratorTest
