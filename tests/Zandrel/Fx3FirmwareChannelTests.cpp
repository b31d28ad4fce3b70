// The boot-loader channel and the older-firmware channel against the simulated FX3.

#include <algorithm>

#include "Fx3ChannelFixture.h"
#include "Simulator/Fx3/Fx3FirmwareImage.h"
#include "Zandrel/CypressFx3BootloaderChannel.h"
#include "Zandrel/ObsoleteFirmwareChannel.h"

using namespace ZandrelTest;
using Zandrel::CCypressFx3BootloaderChannel;
using Zandrel::CObsoleteFirmwareChannel;

namespace
{
// The device at index 0 is opened just long enough to fill the record, then closed. The check is
// an EXPECT because ASSERT cannot be used in a function that returns a value.
Zandrel::Fx3DeviceRecord recordUnderDefaultGuid()
{
    CCyUSBDevice device(ZANDREL_CYPRESS_DEFAULT_GUID);
    EXPECT_TRUE(device.Open(0));
    auto record = Zandrel::buildDeviceRecord(device, 0);
    device.Close();
    return record;
}

} // namespace

// Starts the normal bench, then puts the simulated device into its boot loader and writes a valid
// image into the log's scratch folder. Tests build their own boot-loader channel from a record
// taken under the default GUID.
class Fx3BootLoaderChannel : public Fx3ChannelTest
{
protected:
    void SetUp() override
    {
        Fx3ChannelTest::SetUp();
        // The channel made by the base fixture is released before the device changes what it runs.
        channel.reset();
        fx3->runBootLoader();
        // The change has to settle before a test looks the device up under the default GUID.
        settle();
        imagePath = log.folder() + "/VelmorantFx3SlaveFifoApplication.img";
        TestSupport::WriteBytes(imagePath, Simulator::placeholderFirmwareImageBytes());
    }

    CLogCapture log;
    std::string imagePath;
};

TEST_F(Fx3BootLoaderChannel, DownloadsThePlaceholderImageIntoRam)
{
    CCypressFx3BootloaderChannel bootLoader(recordUnderDefaultGuid());
    EXPECT_TRUE(bootLoader.IsBootloaderRunning());
    EXPECT_EQ(bootLoader.Download(imagePath, FX3_MEDIA_RAM), ZANDREL_SUCCESS);
    EXPECT_TRUE(log.contains("Downloading firmware: File: " + imagePath + ", destination: RAM"));
    EXPECT_TRUE(log.contains("Firmware download successful."));
    // What runs is read only after settling, since a download into RAM replaces the boot loader
    // with the downloaded firmware.
    settle();
    EXPECT_EQ(fx3->running(), Simulator::EFx3Running::SlaveFifoFirmware);
    EXPECT_EQ(fx3->firmwareVersion(), Simulator::kPlaceholderFirmwareVersion);
}

TEST_F(Fx3BootLoaderChannel, StoresTheImageInTheBootFlash)
{
    CCypressFx3BootloaderChannel bootLoader(recordUnderDefaultGuid());
    EXPECT_EQ(bootLoader.Download(imagePath, FX3_MEDIA_SPI_FLASH), ZANDREL_SUCCESS);
    EXPECT_TRUE(log.contains(", destination: SPI flash"));
    const Bytes image = Simulator::placeholderFirmwareImageBytes();
    // The comparison starts at address 0 and covers exactly the image's length, so bytes behind
    // the image are not looked at.
    EXPECT_EQ(bootFlash->contents(0, static_cast<std::uint32_t>(image.size())), image);
}

TEST_F(Fx3BootLoaderChannel, RefusesMissingFilesBrokenImagesAndDevicesWithoutBootLoader)
{
    const Zandrel::Fx3DeviceRecord record = recordUnderDefaultGuid();
    CCypressFx3BootloaderChannel bootLoader(record);
    EXPECT_EQ(bootLoader.Download(log.folder() + "/missing.img", FX3_MEDIA_RAM),
              ZANDREL_ERROR_FILE_NOT_FOUND);

    // What is not firmware is refused before the device is asked anything, into RAM as into the flash.
    const Bytes bootBefore = bootFlash->contents(0, 0x10000);
    for (const auto& image : notFirmwareImages())
    {
        const std::string brokenPath = log.folder() + "/broken.img";
        TestSupport::WriteBytes(brokenPath, image.bytes);
        // Taken again for each image, after the channel was built, so the later comparison covers
        // just the two refused downloads of this image.
        const unsigned asked = fx3->counters().controlTransfers;
        for (auto medium : {FX3_MEDIA_RAM, FX3_MEDIA_SPI_FLASH})
            EXPECT_EQ(bootLoader.Download(brokenPath, medium), ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG)
                << image.name;
        EXPECT_EQ(fx3->counters().controlTransfers, asked) << image.name;
        EXPECT_TRUE(
            log.contains("Firmware download aborted: file " + brokenPath + " is not an FX3 firmware image: "))
            << image.name;
        EXPECT_TRUE(log.contains(image.problem)) << image.name;
    }
    EXPECT_EQ(bootFlash->contents(0, 0x10000), bootBefore);
    // The refused downloads must leave the boot loader running, not merely return an error.
    EXPECT_EQ(fx3->running(), Simulator::EFx3Running::BootLoader);

    // The same index under the default GUID has no device once the firmware runs.
    fx3->runFirmware(Simulator::EFx3FirmwareKind::SlaveFifo, {2, 1, 0, 1});
    settle();
    // Built from the old record on purpose. The image at imagePath is valid, so the failure below
    // comes from opening the device and not from the file check.
    CCypressFx3BootloaderChannel gone(record);
    EXPECT_FALSE(gone.IsBootloaderRunning());
    EXPECT_EQ(gone.Download(imagePath, FX3_MEDIA_RAM), ZANDREL_ERROR_DEVICE_OPEN_FAILED);
    EXPECT_TRUE(log.contains("Failed to open bootloader channel"));
}

TEST(Fx3BootLoaderTexts, UnknownCodesHaveTheirOwnText)
{
    EXPECT_STREQ(CCypressFx3BootloaderChannel::DownloadErrorText(8), "Corrupt Firmware image file");
    // Code 12 has no text of its own and gets the fallback, just as medium 4 becomes "Invalid"
    // below.
    EXPECT_STREQ(CCypressFx3BootloaderChannel::DownloadErrorText(12),
                 "Unknown FX3_FWDWNLOAD_ERROR_CODE code");
    EXPECT_STREQ(CCypressFx3BootloaderChannel::MediumText(2), "I2C EEPROM");
    EXPECT_STREQ(CCypressFx3BootloaderChannel::MediumText(4), "Invalid");
}

// Runs the obsolete firmware kind and drives it through its own channel class, not through the
// base fixture's channel, which SetUp releases first.
class Fx3ObsoleteFirmwareChannel : public Fx3ChannelTest
{
protected:
    void SetUp() override
    {
        Fx3ChannelTest::SetUp();
        channel.reset();
        // 0x210000 bytes are 64 KiB more than the 0x200000 that the erase covers, so a test can
        // see where the erase stops.
        bootFlash->load(0, pattern(0x210000, 0x5C));
        fx3->runFirmware(Simulator::EFx3FirmwareKind::Obsolete, {1, 0, 0, 0});
        settle();
        device = std::make_shared<CCyUSBDevice>(ZANDREL_CYPRESS_DEFAULT_GUID);
        // The record comes from a short-lived device object of its own, while the channel shares
        // ownership of the fixture's device.
        obsolete = std::make_unique<CObsoleteFirmwareChannel>(recordUnderDefaultGuid(), device);
        // Clearing last keeps the traffic of the set-up out of the commands that tests count.
        fx3->clearTrace();
    }

    // Filters the device trace by prefix and keeps the order of arrival, so tests can check the
    // sequence by index.
    std::vector<std::string> obsoleteCommands() const
    {
        std::vector<std::string> found;
        for (const auto& line : fx3->trace())
            if (line.rfind("obsolete command ", 0) == 0)
                found.push_back(line);
        return found;
    }

    std::shared_ptr<CCyUSBDevice> device;
    std::unique_ptr<CObsoleteFirmwareChannel> obsolete;
};

TEST_F(Fx3ObsoleteFirmwareChannel, ErasesTheBootFlashAndHandsOverToTheBootLoader)
{
    EXPECT_EQ(obsolete->EraseFx3Flash(), ZANDREL_SUCCESS);
    const auto seen = obsoleteCommands();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].rfind("obsolete command 6 2", 0), 0u) << seen[0];
    // From block 0, 32 blocks: 32 times 0x10000 is the 0x200000 bytes checked below. Only the
    // start of the line is compared.
    EXPECT_EQ(seen[1].rfind("obsolete command 2 0 32", 0), 0u) << seen[1];
    const Bytes erased = bootFlash->contents(0, 0x200000);
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](auto b) { return b == 0xFF; }));
    const Bytes before = pattern(0x210000, 0x5C);
    // The last 64 KiB of the loaded pattern lie behind the erased range and must be unchanged.
    EXPECT_EQ(bootFlash->contents(0x200000, 0x10000), Bytes(before.begin() + 0x200000, before.end()));

    EXPECT_EQ(obsolete->Send({CObsoleteFirmwareChannel::kStartBootloaderCommand}), ZANDREL_SUCCESS);
    settle();
    EXPECT_EQ(fx3->running(), Simulator::EFx3Running::BootLoader);
}

TEST_F(Fx3ObsoleteFirmwareChannel, WrongEchoIsLoggedAndTheEraseStillFollows)
{
    CLogCapture log;
    // The fault hits command 6 once, which is the first command of the erase sequence. Both
    // commands must still reach the device, and the mismatch shows up in the log only.
    fx3->injectAckFault({Simulator::EFx3AckFault::WrongEcho, 6, 0, 1});
    EXPECT_EQ(obsolete->EraseFx3Flash(), ZANDREL_SUCCESS);
    EXPECT_TRUE(log.contains("Command not acknowledged: sent command = Unknown command"));
    EXPECT_EQ(obsoleteCommands().size(), 2u);
}
