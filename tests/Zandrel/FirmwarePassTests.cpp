/*
 * Runs the pass that erases older firmware and the pass that downloads firmware to boot-loader
 * devices against simulated FX3 boards. Each test adds its boards, calls installBench, and only
 * then sets faults, clears traces or replaces the image file. It runs the pass and judges it by
 * the result code, by what each board is running afterwards and by the log. Device numbers in the
 * log and in unreachableDevices count from 0, so the board added first is device 0.
 */
#include "EnumeratorFixture.h"

#include <algorithm>

#include "Zandrel/Fx3FirmwarePasses.h"

namespace ZandrelEnumeratorTest
{
namespace
{
class FirmwarePassTest : public EnumeratorFixture
{
};

TEST_F(FirmwarePassTest, ObsoletePassErasesOlderFirmwareAndLeavesOtherDevicesAlone)
{
    // The two older devices stand on either side of one that needs nothing, so the pass has to go
    // on past the loader to reach the second.
    Board obsoleteA = addFlashBootedBoard("SIM-FX3-OBSOLETE-A", {1, 0, 0, 0}, EFx3FirmwareKind::Obsolete);
    Board loader = addBootLoaderBoard("SIM-FX3-LOADER");
    Board obsoleteB = addFlashBootedBoard("SIM-FX3-OBSOLETE-B", {1, 0, 0, 0}, EFx3FirmwareKind::Obsolete);
    Board current = addRunningBoard("SIM-FX3-CURRENT", {2, 1, 0, 1});
    installBench();
    // Checks the starting state, because a board already in its boot loader would meet the
    // BootLoader check below with nothing erased.
    ASSERT_EQ(obsoleteA.fx3->running(), EFx3Running::ObsoleteFirmware);
    loader.fx3->clearTrace();
    // Cleared after installBench, so that the commands counted below are those of the pass alone.
    current.fx3->clearTrace();

    Zandrel::CCypressFx3DeviceEnumerator enumerator;
    EXPECT_EQ(enumerator.EraseObsoleteFirmwareDevices(), ZANDREL_SUCCESS);
    // An erased device re-enumerates, so its state is read only once it has had time to come back.
    settle();

    for (const Board* board : {&obsoleteA, &obsoleteB})
    {
        EXPECT_EQ(board->fx3->running(), EFx3Running::BootLoader);
        EXPECT_TRUE(erased(bootBlock(*board)));
    }
    EXPECT_EQ(loader.fx3->running(), EFx3Running::BootLoader);
    // The current device must not receive a single firmware command, which is stricter than
    // finding its firmware still running.
    EXPECT_TRUE(commands(current).empty());
    EXPECT_TRUE(logged("Device 0 re-opened with bootloader running"));
}

TEST_F(FirmwarePassTest, ObsoletePassLeavesADeviceWithTheSameIdsThatDoesNotAnswerAsTheOlderFirmware)
{
    Board stranger = addFlashBootedBoard("SIM-FX3-STRANGER", {1, 0, 0, 0}, EFx3FirmwareKind::Obsolete);
    installBench();
    // One acknowledgement of command 6 names another command, which is enough for the pass to stop
    // treating the device as the older firmware.
    stranger.fx3->injectAckFault({Simulator::EFx3AckFault::WrongEcho, 6, 0, 1});
    const Bytes bootBefore = bootBlock(stranger);
    stranger.fx3->clearTrace();

    Zandrel::CCypressFx3DeviceEnumerator enumerator;
    EXPECT_EQ(enumerator.EraseObsoleteFirmwareDevices(), ZANDREL_SUCCESS);

    EXPECT_EQ(stranger.fx3->running(), EFx3Running::ObsoleteFirmware);
    EXPECT_EQ(bootBlock(stranger), bootBefore);
    // The space after the 2 keeps a longer code that begins with 2, such as 20, from matching.
    for (const auto& line : stranger.fx3->trace())
        EXPECT_EQ(line.find("obsolete command 2 "), std::string::npos) << line;
    EXPECT_TRUE(logged("does not answer as the older firmware - the device is left unchanged"));
}

TEST_F(FirmwarePassTest, ObsoletePassReportsADeviceThatCannotBeOpened)
{
    Board stuck = addFlashBootedBoard("SIM-FX3-STUCK", {1, 0, 0, 0}, EFx3FirmwareKind::Obsolete);
    Board obsolete = addFlashBootedBoard("SIM-FX3-OBSOLETE", {1, 0, 0, 0}, EFx3FirmwareKind::Obsolete);
    installBench();
    // The count is far above the number of attempts made, so the device stays closed for the whole
    // pass.
    stuck.fx3->refuseOpens(1000);

    Zandrel::CCypressFx3DeviceEnumerator enumerator;
    // The open failure decides the result although the second device was still erased, so an error
    // on one device must not end the loop.
    EXPECT_EQ(enumerator.EraseObsoleteFirmwareDevices(), ZANDREL_ERROR_DEVICE_OPEN_FAILED);
    settle();
    EXPECT_EQ(stuck.fx3->running(), EFx3Running::ObsoleteFirmware);
    EXPECT_EQ(obsolete.fx3->running(), EFx3Running::BootLoader);
    EXPECT_TRUE(logged("Unable to open device 0 timed out"));
}

TEST_F(FirmwarePassTest, BootLoaderPassNamesADeviceThatCannotBeOpenedAndGoesOn)
{
    Board stuck = addBootLoaderBoard("SIM-FX3-STUCK");
    Board loader = addBootLoaderBoard("SIM-FX3-LOADER");
    installBench();
    stuck.fx3->refuseOpens(1000);

    Zandrel::CFx3BootloaderDownloadPass pass(imagePath, ZANDREL_CYPRESS_DEFAULT_GUID,
                                             ZANDREL_APPLICATION_GUID);
    const Os::Duration start = Os::now();
    // Unlike the erase pass, this one returns success when a device cannot be opened and names it
    // in unreachableDevices instead.
    EXPECT_EQ(pass.Run(), ZANDREL_SUCCESS);

    // The braces make a list with the one element 0, the device number, and not an empty vector.
    EXPECT_EQ(pass.unreachableDevices(), std::vector<std::uint8_t>{0});
    EXPECT_EQ(loader.fx3->running(), EFx3Running::SlaveFifoFirmware);
    ASSERT_EQ(pass.devicesBroughtUp().size(), 1u);
    EXPECT_EQ(pass.devicesBroughtUp()[0].serialNumber, "SIM-FX3-LOADER");
    EXPECT_TRUE(logged("   Attempt 10"));
    EXPECT_TRUE(logged("Unable to open device 0 timed out"));
    // The attempts are spaced out: at least ten seconds pass on the Os clock before the device is
    // given up.
    EXPECT_GE(Os::now() - start, std::chrono::seconds(10));
}

TEST_F(FirmwarePassTest, BootLoaderDevicesAreBroughtUpTogetherEachAsItself)
{
    const std::vector<std::string> serials{"SIM-FX3-A", "SIM-FX3-B", "SIM-FX3-C"};
    std::vector<Board> boards;
    for (const auto& serial : serials)
        boards.push_back(addBootLoaderBoard(serial));
    installBench();

    Zandrel::CFx3BootloaderDownloadPass pass(imagePath, ZANDREL_CYPRESS_DEFAULT_GUID,
                                             ZANDREL_APPLICATION_GUID);
    const Os::Duration start = Os::now();
    EXPECT_EQ(pass.Run(), ZANDREL_SUCCESS);
    const Os::Duration took = Os::now() - start;

    EXPECT_TRUE(pass.unreachableDevices().empty());
    std::vector<std::string> broughtUp;
    for (const auto& device : pass.devicesBroughtUp())
        broughtUp.push_back(device.serialNumber);
    // The order in which devices come up is left open. Sorting makes the list comparable with
    // serials, which is written in ascending order.
    std::sort(broughtUp.begin(), broughtUp.end());
    EXPECT_EQ(broughtUp, serials); // each device claimed once, none twice
    for (const auto& board : boards)
        EXPECT_EQ(board.fx3->running(), EFx3Running::SlaveFifoFirmware);
    // The re-enumerations overlap: one after another they would take three times one device's.
    const auto oneDevice = boards[0].fx3->config().reenumerationDelay;
    // The lower bound shows that the pass waited for the devices to return, the upper one that it
    // did not wait for them in turn.
    EXPECT_GE(took, oneDevice);
    EXPECT_LT(took, oneDevice * 2);
}

TEST_F(FirmwarePassTest, DeviceThatNeverComesBackEndsItsWaitInTime)
{
    Board loader = addBootLoaderBoard("SIM-FX3-LOADER");
    installBench();
    // An image the model does not know leaves the device off the bus after the jump.
    Simulator::Fx3BootImage_t unknown =
        Simulator::modelFirmwareImage({EFx3FirmwareKind::SlaveFifo, {2, 1, 0, 1}});
    // Flipping all eight bits gives a different byte whatever the original was.
    unknown.sections[0].data[0] ^= 0xFF;
    writeFile(imagePath, Simulator::writeFx3BootImage(unknown));

    Zandrel::CFx3BootloaderDownloadPass pass(imagePath, ZANDREL_CYPRESS_DEFAULT_GUID,
                                             ZANDREL_APPLICATION_GUID);
    const Os::Duration start = Os::now();
    // A device lost after the download does not fail the pass either; it is listed as unreachable
    // and is missing from devicesBroughtUp.
    EXPECT_EQ(pass.Run(), ZANDREL_SUCCESS);

    EXPECT_EQ(pass.unreachableDevices(), std::vector<std::uint8_t>{0});
    EXPECT_TRUE(pass.devicesBroughtUp().empty());
    EXPECT_TRUE(logged("Unable to open device 0, timed out"));
    EXPECT_LE(Os::now() - start, std::chrono::seconds(60));
}
} // namespace
} // namespace ZandrelEnumeratorTest
