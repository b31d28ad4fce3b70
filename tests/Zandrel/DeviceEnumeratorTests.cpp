/*
 * Runs the device enumerator against simulated FX3 boards and checks both what it reports, as
 * result code, records and log lines, and what it does to the boards' firmware and boot flash. A
 * test normally adds its boards, installs the bench and then enumerates, either explicitly with a
 * GUID and image path or implicitly through EnsureEnumerated(). A power cycle shows whether
 * firmware sits in flash or only in RAM. Where the order of the parallel device checks matters,
 * wrappers around the bench's USB devices hold one check back until another device is closed.
 */
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "CyUsb/CyUsbBackend.h"
#include "EnumeratorFixture.h"

namespace ZandrelEnumeratorTest
{
namespace
{
using Zandrel::CCypressFx3DeviceEnumerator;

// Works on its own copy. It is for tests in which re-enumeration or threads may change the order
// of the records; where the order itself is under test the records are compared unsorted.
std::vector<std::string> sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// rfind with position 0 matches only at the start of a line. Callers end the prefix with a space,
// so that "command 3 " does not also match a command 30.
bool anyCommand(const std::vector<std::string>& commands, const std::string& prefix)
{
    return std::any_of(commands.begin(), commands.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

class DeviceEnumeratorTest : public EnumeratorFixture
{
};

// Opened once by a device that is closed, waited for by another.
class CClosedSignal
{
public:
    // The flag is not reset, so the signal stays open: later waits return at once and setting it
    // again changes nothing.
    void Set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers a Set() that came before the wait as well as spurious wakeups.
        m_changed.wait(lock, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

// A bench device as the USB kit sees it, which may hold its bulk transfers until another device has been
// closed, or tell when it is closed itself.
class CHeldUsbDevice : public CyUsb::IUsbDevice
{
public:
    // Either signal may be null: without waitFor bulk transfers pass straight through, and without
    // setOnClose closing tells nobody.
    CHeldUsbDevice(std::shared_ptr<CyUsb::IUsbDevice> device, std::shared_ptr<CClosedSignal> waitFor,
                   std::shared_ptr<CClosedSignal> setOnClose)
        : m_device(std::move(device)), m_waitFor(std::move(waitFor)), m_setOnClose(std::move(setOnClose))
    {
    }

    CyUsb::UsbDeviceIdentity_t identity() override { return m_device->identity(); }
    bool attached() override { return m_device->attached(); }
    bool open() override { return m_device->open(); }
    void close() override
    {
        // The wrapped device is closed before the signal is set, so whoever waits continues only
        // when the close has finished.
        m_device->close();
        if (m_setOnClose)
            m_setOnClose->Set();
    }
    CyUsb::ControlResult_t controlTransfer(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data,
                                           std::uint32_t timeoutMilliseconds) override
    {
        return m_device->controlTransfer(setup, data, timeoutMilliseconds);
    }
    std::uint64_t submitBulk(std::uint8_t endpointAddress, const std::uint8_t* outData,
                             std::uint32_t length) override
    {
        // Only bulk transfers are held, so the device can still be opened and identified while it
        // waits. The wait has no timeout: an enumerator that checked the devices one after another
        // in list order would hang here, because the second device would not get its turn to
        // close.
        if (m_waitFor)
            m_waitFor->Wait();
        return m_device->submitBulk(endpointAddress, outData, length);
    }
    CyUsb::BulkStatus_t pollBulk(std::uint64_t transfer) override { return m_device->pollBulk(transfer); }
    void cancelBulk(std::uint64_t transfer) override { m_device->cancelBulk(transfer); }
    bool abortPipe(std::uint8_t endpointAddress) override { return m_device->abortPipe(endpointAddress); }
    bool resetPipe(std::uint8_t endpointAddress) override { return m_device->resetPipe(endpointAddress); }
    bool cyclePort() override { return m_device->cyclePort(); }

private:
    std::shared_ptr<CyUsb::IUsbDevice> m_device;
    std::shared_ptr<CClosedSignal> m_waitFor;
    std::shared_ptr<CClosedSignal> m_setOnClose;
};

// The bench's two devices, the first of which is checked only once the second has been checked and closed.
class CFirstCheckedLast : public CyUsb::IUsbBackend
{
public:
    explicit CFirstCheckedLast(const std::shared_ptr<CyUsb::IUsbBackend>& bench)
    {
        const auto devices = bench->devices();
        // Both wrappers share this one signal: device 0 waits for it and device 1 sets it on
        // closing. The wrappers are built once, so repeated calls of devices() hand out the same
        // objects. A bench with fewer than two devices makes at() throw.
        auto secondClosed = std::make_shared<CClosedSignal>();
        m_devices = {std::make_shared<CHeldUsbDevice>(devices.at(0), secondClosed, nullptr),
                     std::make_shared<CHeldUsbDevice>(devices.at(1), nullptr, secondClosed)};
    }
    std::vector<std::shared_ptr<CyUsb::IUsbDevice>> devices() override { return m_devices; }

private:
    std::vector<std::shared_ptr<CyUsb::IUsbDevice>> m_devices;
};

TEST_F(DeviceEnumeratorTest, AutomaticDownloadBringsEveryDeviceToSupportedFirmware)
{
    Board loaderA = addBootLoaderBoard("SIM-FX3-LOADER-A");
    Board newer = addRunningBoard("SIM-FX3-NEWER", {3, 0, 0, 0});
    Board old = addFlashBootedBoard("SIM-FX3-OLD", {2, 0, 9, 9});
    Board loaderB = addBootLoaderBoard("SIM-FX3-LOADER-B");
    installBench();

    CCypressFx3DeviceEnumerator enumerator;
    ASSERT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, true, imagePath), ZANDREL_SUCCESS);
    EXPECT_TRUE(enumerator.enumerated());

    // Every device once, the one that came back in the second pass included.
    EXPECT_EQ(
        sorted(recordedSerials(enumerator)),
        (std::vector<std::string>{"SIM-FX3-LOADER-A", "SIM-FX3-LOADER-B", "SIM-FX3-NEWER", "SIM-FX3-OLD"}));

    // Both boot-loader devices got the image in RAM; their boot flash stays as it was.
    for (const Board* board : {&loaderA, &loaderB})
    {
        EXPECT_EQ(board->fx3->running(), EFx3Running::SlaveFifoFirmware);
        EXPECT_EQ(board->fx3->firmwareVersion(), (Version{2, 1, 0, 1}));
        EXPECT_TRUE(erased(bootBlock(*board)));
    }
    // A newer major version is supported as it is.
    EXPECT_EQ(newer.fx3->running(), EFx3Running::SlaveFifoFirmware);
    EXPECT_EQ(newer.fx3->firmwareVersion(), (Version{3, 0, 0, 0}));
    // Command 3 starts the boot loader, so its absence shows that the newer device was not sent
    // there for a download.
    EXPECT_FALSE(anyCommand(commands(newer), "command 3 "));
    EXPECT_FALSE(anyCommand(commands(newer), "command 4 "));

    // The unsupported one runs the image now and boots it from its flash after a power cycle.
    EXPECT_EQ(old.fx3->firmwareVersion(), (Version{2, 1, 0, 1}));
    // The power cycle discards what was loaded into RAM. The version seen afterwards can therefore
    // only come from the boot flash, which proves that it was reprogrammed and not just the
    // running firmware replaced.
    old.fx3->powerOn();
    settle();
    EXPECT_EQ(old.fx3->running(), EFx3Running::SlaveFifoFirmware);
    EXPECT_EQ(old.fx3->firmwareVersion(), (Version{2, 1, 0, 1}));
    EXPECT_TRUE(logged("reprogramming SPI flash with latest firmware"));

    // Each record names its own device, although the list changed order while devices re-enumerated.
    for (std::uint8_t i = 0; i < enumerator.Count(); ++i)
    {
        std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> channel;
        ASSERT_EQ(enumerator.CreateChannel(i, channel), ZANDREL_SUCCESS);
        // The serial number is looked up again through the device index stored in the record. An
        // index kept from before the devices re-enumerated could point to a different device.
        EXPECT_EQ(serialAtIndex(channel->record().deviceIndex), channel->record().serialNumber);
    }
    EXPECT_TRUE(logged("    Speed:          Super speed"));
}

TEST_F(DeviceEnumeratorTest, DeviceLeftInTheBootLoaderGetsItsFlashProgrammedByTheNextEnumeration)
{
    Board old = addFlashBootedBoard("SIM-FX3-OLD", {2, 0, 9, 9});
    Board current = addRunningBoard("SIM-FX3-CURRENT", {2, 1, 0, 1});
    installBench();

    // The image is missing: the device is sent to the boot loader, and the reprogramming step then fails.
    CCypressFx3DeviceEnumerator enumerator;
    // The call fails only after the old device has been sent to the boot loader, so an error
    // result does not mean that the devices are unchanged.
    EXPECT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, true, folder + "/missing.img"),
              ZANDREL_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(old.fx3->running(), EFx3Running::BootLoader);

    // The next enumeration downloads the image first, and the listed device then gets its boot flash.
    ASSERT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, true, imagePath), ZANDREL_SUCCESS);
    EXPECT_EQ(sorted(recordedSerials(enumerator)),
              (std::vector<std::string>{"SIM-FX3-CURRENT", "SIM-FX3-OLD"}));
    EXPECT_TRUE(logged("reprogramming SPI flash with latest firmware"));
    old.fx3->powerOn();
    settle();
    EXPECT_EQ(old.fx3->running(), EFx3Running::SlaveFifoFirmware);
    EXPECT_EQ(old.fx3->firmwareVersion(), (Version{2, 1, 0, 1}));
    // The current board was started without anything in its boot flash. That the block is still
    // erased shows that only the old device was programmed, not every listed one.
    EXPECT_TRUE(erased(bootBlock(current)));
}

TEST_F(DeviceEnumeratorTest, WithoutDownloadNoDeviceIsErasedOrProgrammed)
{
    Board loader = addBootLoaderBoard("SIM-FX3-LOADER");
    Board current = addRunningBoard("SIM-FX3-CURRENT", {2, 1, 0, 5});
    Board old = addFlashBootedBoard("SIM-FX3-OLD", {2, 0, 9, 9});
    installBench();
    // The boot block is copied and the trace cleared after the bench is installed and before the
    // enumeration, so the checks below see only what the enumeration itself did.
    const Bytes oldBootBlock = bootBlock(old);
    old.fx3->clearTrace();

    CCypressFx3DeviceEnumerator enumerator;
    ASSERT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, ""), ZANDREL_SUCCESS);

    EXPECT_EQ(recordedSerials(enumerator), std::vector<std::string>{"SIM-FX3-CURRENT"});
    EXPECT_EQ(loader.fx3->running(), EFx3Running::BootLoader);
    EXPECT_EQ(old.fx3->running(), EFx3Running::SlaveFifoFirmware);
    EXPECT_EQ(old.fx3->firmwareVersion(), (Version{2, 0, 9, 9}));
    EXPECT_EQ(bootBlock(old), oldBootBlock);
    const auto oldCommands = commands(old);
    EXPECT_FALSE(anyCommand(oldCommands, "command 3 ")) << "boot loader started";
    EXPECT_FALSE(anyCommand(oldCommands, "command 6 ")) << "boot flash erased";
    EXPECT_TRUE(logged("Firmware download was not requested, so the device is left unchanged"));
}

TEST_F(DeviceEnumeratorTest, DeviceThatDoesNotTellItsVersionIsLeftAlone)
{
    Board mute = addFlashBootedBoard("SIM-FX3-MUTE", {2, 0, 9, 9});
    Board current = addRunningBoard("SIM-FX3-CURRENT", {2, 1, 0, 1});
    installBench();
    mute.fx3->setCommandUnsupported(1, true);
    const Bytes bootBefore = bootBlock(mute);

    CCypressFx3DeviceEnumerator enumerator;
    // A device that opens but does not tell its version is left out of the records without an
    // error code, unlike one that cannot be opened, which gives ZANDREL_ERROR_DEVICE_OPEN_FAILED.
    EXPECT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, true, imagePath), ZANDREL_SUCCESS);

    EXPECT_EQ(recordedSerials(enumerator), std::vector<std::string>{"SIM-FX3-CURRENT"});
    EXPECT_EQ(mute.fx3->running(), EFx3Running::SlaveFifoFirmware);
    EXPECT_EQ(mute.fx3->firmwareVersion(), (Version{2, 0, 9, 9}));
    EXPECT_EQ(bootBlock(mute), bootBefore);
    EXPECT_TRUE(logged("the firmware version could not be read - the device is left unchanged"));
}

// Which of two devices with current firmware this user may not open.
class DeviceEnumeratorWithADeviceThatCannotBeOpened : public DeviceEnumeratorTest,
                                                      public ::testing::WithParamInterface<int>
{
protected:
    // Two devices with current firmware on the bench, the parameter's one refusing every open; the serial
    // number of the other.
    std::string installWithOneRefusing()
    {
        const std::vector<std::string> serials{"SIM-FX3-FIRST", "SIM-FX3-SECOND"};
        const Board boards[] = {addRunningBoard(serials[0], {2, 1, 0, 1}),
                                addRunningBoard(serials[1], {2, 1, 0, 1})};
        installBench();
        // The count is far above the number of attempts a test makes, so retries do not use up the
        // refusals.
        boards[refused()].fx3->refuseOpens(1000000);
        // With the parameter being 0 or 1, one minus it gives the other board. It is kept in a
        // member because the local array ends with this method while the test still looks at the
        // board.
        m_working = boards[1 - refused()];
        return serials[1 - refused()];
    }
    int refused() const { return GetParam(); }
    const Board& working() const { return m_working; }

private:
    Board m_working;
};

TEST_P(DeviceEnumeratorWithADeviceThatCannotBeOpened, NamesItAndListsTheOther)
{
    const std::string workingSerial = installWithOneRefusing();

    CCypressFx3DeviceEnumerator enumerator;
    // The error code tells that the list is incomplete, but the record of the device that did open
    // is kept and used by the queries below.
    EXPECT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, true, imagePath),
              ZANDREL_ERROR_DEVICE_OPEN_FAILED);
    EXPECT_TRUE(logged("Device " + std::to_string(refused()) +
                       ": could not be opened - its firmware was not checked"));
    EXPECT_TRUE(logged("Enumeration incomplete - 1 device(s) could not be opened"));

    // The queries that the exports answer, as often as they are asked, come from this enumeration's records.
    for (int call = 1; call <= 2; ++call)
    {
        EXPECT_EQ(enumerator.EnsureEnumerated(), ZANDREL_SUCCESS) << "call " << call;
        EXPECT_EQ(recordedSerials(enumerator), std::vector<std::string>{workingSerial}) << "call " << call;
    }
    std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> channel;
    // Record indexes count only the listed devices. When device 0 refuses, the working one is
    // device 1 on the bus but still record 0.
    ASSERT_EQ(enumerator.CreateChannel(0, channel), ZANDREL_SUCCESS);
    Version version{};
    EXPECT_EQ(channel->GetFirmwareVersion(version.data()), ZANDREL_SUCCESS);
    EXPECT_EQ(version, (Version{2, 1, 0, 1}));
    EXPECT_EQ(working().fx3->running(), EFx3Running::SlaveFifoFirmware);
}

// What a host program meets that asks a new enumerator straight away, as the count, record and channel
// exports do.
TEST_P(DeviceEnumeratorWithADeviceThatCannotBeOpened, ImplicitEnumerationAnswersFromTheFirstQuestion)
{
    const std::string workingSerial = installWithOneRefusing();

    CCypressFx3DeviceEnumerator enumerator;
    for (int call = 1; call <= 2; ++call)
    {
        // Here the first call starts the enumeration itself. It answers with success although a
        // device was left out, so a host program can use the other one; the omission appears only
        // in the log.
        EXPECT_EQ(enumerator.EnsureEnumerated(), ZANDREL_SUCCESS) << "call " << call;
        EXPECT_EQ(recordedSerials(enumerator), std::vector<std::string>{workingSerial}) << "call " << call;
    }
    EXPECT_TRUE(logged("Device " + std::to_string(refused()) +
                       ": could not be opened - its firmware was not checked"));
    EXPECT_TRUE(logged("Enumeration incomplete - 1 device(s) could not be opened"));

    std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> channel;
    ASSERT_EQ(enumerator.CreateChannel(0, channel), ZANDREL_SUCCESS);
    EXPECT_EQ(channel->Open(), ZANDREL_SUCCESS);
    Version version{};
    EXPECT_EQ(channel->GetFirmwareVersion(version.data()), ZANDREL_SUCCESS);
    EXPECT_EQ(version, (Version{2, 1, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(WhicheverDevice, DeviceEnumeratorWithADeviceThatCannotBeOpened,
                         ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& info) {
                             // gtest puts this text into the test name, so it has to be unique for
                             // each parameter and made of letters, digits or underscores.
                             return info.param == 0 ? std::string("First") : std::string("Second");
                         });

TEST_F(DeviceEnumeratorTest, ConcurrentEnumerationsListEveryDeviceOrSayThatDevicesWereLeftOut)
{
    addRunningBoard("SIM-FX3-FIRST", {2, 1, 0, 1});
    addRunningBoard("SIM-FX3-SECOND", {2, 1, 0, 1});
    installBench();
    const std::vector<std::string> everyDevice{"SIM-FX3-FIRST", "SIM-FX3-SECOND"};

    // Two enumerations meet on the same device only now and then, so the race needs rounds to show.
    for (int round = 0; round < 20; ++round)
    {
        CCypressFx3DeviceEnumerator first;
        CCypressFx3DeviceEnumerator second;
        ZANDREL_RESULT firstResult = ZANDREL_SUCCESS;
        ZANDREL_RESULT secondResult = ZANDREL_SUCCESS;
        // Each thread writes only its own result variable, and both are read after the join, so
        // they need no lock.
        std::thread other(
            [&] { secondResult = second.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, ""); });
        firstResult = first.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, "");
        other.join();

        for (const auto* enumerator : {&first, &second})
        {
            const ZANDREL_RESULT result = enumerator == &first ? firstResult : secondResult;
            // Either outcome of the race is accepted, but success must come with the full list. A
            // short list reported as success is what the test catches.
            if (result == ZANDREL_SUCCESS)
                EXPECT_EQ(sorted(recordedSerials(*enumerator)), everyDevice) << "round " << round;
            else
                EXPECT_EQ(result, ZANDREL_ERROR_DEVICE_OPEN_FAILED) << "round " << round;
        }
        // EXPECT_EQ does not end the test, so the loop stops here after the first round that
        // failed instead of repeating the messages.
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST_F(DeviceEnumeratorTest, RecordsFollowTheListingWhicheverDeviceIsCheckedLast)
{
    addRunningBoard("SIM-FX3-FIRST", {2, 1, 0, 1});
    addRunningBoard("SIM-FX3-SECOND", {2, 1, 0, 1});
    installBench();
    // This has to follow installBench(), because it wraps the backend that is current at this
    // moment.
    CyUsb::installBackend(std::make_shared<CFirstCheckedLast>(CyUsb::currentBackend()));

    CCypressFx3DeviceEnumerator enumerator;
    EXPECT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, ""), ZANDREL_SUCCESS);
    // Compared without sorting on purpose: the first device finishes last here, so records added
    // in order of completion would come out reversed.
    EXPECT_EQ(recordedSerials(enumerator), (std::vector<std::string>{"SIM-FX3-FIRST", "SIM-FX3-SECOND"}));
}

TEST_F(DeviceEnumeratorTest, ThreadThatCannotStartGivesAnErrorCodeAfterTheStartedOnesEnded)
{
    addRunningBoard("SIM-FX3-FIRST", {2, 1, 0, 1});
    addRunningBoard("SIM-FX3-SECOND", {2, 1, 0, 1});
    installBench();
    int started = 0;
    // The enumerator starts its threads through this function. The counter is 0 for the first
    // start and 1 for the second, which throws as std::thread does when the system has no thread
    // left. The counter is declared before the enumerator because the function holds a reference
    // to it.
    CCypressFx3DeviceEnumerator enumerator([&started](std::function<void()> body) -> std::thread {
        if (started++ == 1)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });

    EXPECT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, ""),
              ZANDREL_ERROR_DEVICE_OPEN_FAILED);
    // The enumeration does not count as completed, yet the record made by the thread that did
    // start is kept. That thread has to be joined first, since destroying a joinable std::thread
    // ends the process.
    EXPECT_FALSE(enumerator.enumerated());
    EXPECT_EQ(recordedSerials(enumerator), std::vector<std::string>{"SIM-FX3-FIRST"});
    EXPECT_TRUE(logged("Failed to start the enumeration thread of device 1"));
}

TEST_F(DeviceEnumeratorTest, ImplicitEnumerationStopsAtUnsupportedFirmwareAndRunsAgainNextTime)
{
    Board old = addRunningBoard("SIM-FX3-OLD", {2, 0, 0, 0});
    installBench();

    CCypressFx3DeviceEnumerator enumerator;
    EXPECT_EQ(enumerator.EnsureEnumerated(), ZANDREL_ERROR_UNSUPPORTED_FIRMWARE);
    EXPECT_FALSE(enumerator.enumerated());
    EXPECT_TRUE(logged("programmed to FX3 RAM on the next enumeration."));
    // The device drops off the bus on its way to the boot loader, so the test gives it time to
    // come back.
    settle();
    EXPECT_EQ(old.fx3->running(), EFx3Running::BootLoader);

    // The device left the application's list for the boot loader: the next request enumerates again.
    EXPECT_EQ(enumerator.EnsureEnumerated(), ZANDREL_SUCCESS);
    EXPECT_TRUE(enumerator.enumerated());
    // The only board is now in the boot loader and so not on the application's list. An empty list
    // is a valid, completed enumeration.
    EXPECT_EQ(enumerator.Count(), 0u);
}

TEST_F(DeviceEnumeratorTest, ImageExtensionIsCheckedOnlyWhenABootLoaderDeviceIsFound)
{
    const std::string upperCasePath = folder + "/VelmorantFx3SlaveFifoApplication.IMG";
    // The file exists under the new name, so the later error can only be about its extension. The
    // comparison is case-sensitive: .IMG is refused where .img is accepted.
    std::rename(imagePath.c_str(), upperCasePath.c_str());
    Board current = addRunningBoard("SIM-FX3-CURRENT", {2, 1, 0, 1});
    installBench();

    CCypressFx3DeviceEnumerator enumerator;
    // With no device in the boot loader the image is not needed, and the wrong extension goes
    // unnoticed.
    EXPECT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, true, upperCasePath), ZANDREL_SUCCESS);

    Board loader = addBootLoaderBoard("SIM-FX3-LOADER");
    // This board joins a bench that is already installed, so it needs time to appear on the bus.
    settle();
    EXPECT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, true, upperCasePath),
              ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG);
    EXPECT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, true, folder + "/missing.img"),
              ZANDREL_ERROR_FILE_NOT_FOUND);
    // An enumeration that ends early clears the records, but the enumerated state stays as the last
    // completed one left it: a count request does not start the implicit enumeration.
    EXPECT_TRUE(enumerator.enumerated());
    EXPECT_EQ(enumerator.Count(), 0u);
    EXPECT_EQ(enumerator.EnsureEnumerated(), ZANDREL_SUCCESS);
    // The missing log line shows that EnsureEnumerated() returned success from the stored state
    // without enumerating again.
    EXPECT_FALSE(logged("Cypress FX3 devices connected"));
    EXPECT_EQ(loader.fx3->running(), EFx3Running::BootLoader);
}

TEST_F(DeviceEnumeratorTest, RecordsAndChannelsRefuseIndexesBeyondTheCount)
{
    addRunningBoard("SIM-FX3-CURRENT", {2, 1, 0, 1});
    installBench();
    CCypressFx3DeviceEnumerator enumerator;
    // The running board is listed under the application's GUID and not under the default one, so
    // this enumeration succeeds with no devices. The next one replaces its empty result.
    ASSERT_EQ(enumerator.EnumerateDevices(ZANDREL_CYPRESS_DEFAULT_GUID, false, ""), ZANDREL_SUCCESS);
    EXPECT_EQ(enumerator.Count(), 0u);
    ASSERT_EQ(enumerator.EnumerateDevices(ZANDREL_APPLICATION_GUID, false, ""), ZANDREL_SUCCESS);

    CypressFx3DeviceInfo_t info{};
    // With one device listed, index 1 is the first one out of range.
    EXPECT_EQ(enumerator.GetDeviceInfo(1, info), ZANDREL_ERROR_INVALID_DEVICE_INDEX);
    std::unique_ptr<Zandrel::CFx3SlaveFifoChannel> channel;
    EXPECT_EQ(enumerator.CreateChannel(1, channel), ZANDREL_ERROR_INVALID_DEVICE_INDEX);
    EXPECT_EQ(channel, nullptr);
    EXPECT_TRUE(logged("Cannot create FX3 channel - invalid device index (index = 1, device count = 1)"));

    ASSERT_EQ(enumerator.CreateChannel(0, channel), ZANDREL_SUCCESS);
    // Creating a channel only binds it to the record; opening the device is a separate step for
    // the caller.
    EXPECT_FALSE(channel->isOpen());
    EXPECT_EQ(channel->record().usbSpeed, ZandrelUsbSpeedSuper);
}
} // namespace
} // namespace ZandrelEnumeratorTest
