// The USB access kit against the simulated FX3, through the kit's public calls only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/CyUsbSystem.h"
#include "CyUsb/DriverGuids.h"
#include "CyUsb/Fx3Image.h"
#include "Os/Os.h"
#include "Simulator/Fx3/Fx3Device.h"
#include "Simulator/Simulator.h"
#include "Simulator/Spi/SpiFlash.h"

using namespace std::chrono_literals;
using Simulator::CFx3Device;
using Simulator::EFx3FirmwareKind;

namespace
{
// These index EndPoints(), where position 0 is the control endpoint. They are not USB addresses:
// position 3 is address 0x02 and position 4 is 0x82, the form that fault injection and pipe resets
// take.
constexpr std::uint8_t kDataOut = 1, kDataIn = 2, kCommandOut = 3, kResponseIn = 4; // endpoint positions

// Lays the words out low byte first and leaves the rest at 0xFF: packet({1}, 1024) starts 01 00 00
// 00 FF. The size must be at least four times the number of words, as the loop doesn't check it.
std::vector<std::uint8_t> packet(std::initializer_list<std::uint32_t> words, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size, 0xFF);
    std::size_t offset = 0;
    for (auto word : words)
        for (int i = 0; i < 4; ++i)
            bytes[offset++] = static_cast<std::uint8_t>(word >> (8 * i));
    return bytes;
}

// Reverse of packet(): the index counts words, not bytes, and the loop starts at the highest byte
// so that the lowest ends up in bits 0 to 7. Bytes 02 01 00 07 read as 0x07000102.
std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t index)
{
    std::uint32_t word = 0;
    for (int i = 3; i >= 0; --i)
        word = (word << 8) | bytes[index * 4 + static_cast<std::size_t>(i)];
    return word;
}

// Built from the program's folder, so the tests don't depend on the directory they are started in.
std::string placeholderImagePath()
{
    return Os::programFolder() + "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img";
}

// Gives each test a bench of its own. The bench and the virtual clock are process-wide settings,
// so the tests of one process must run one after another.
class CyUsbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Simulated waits then cost no real time, which is what makes the test with an hour-long
        // wait possible.
        Os::setVirtualTime(true);
        m_bench = std::make_shared<Simulator::CBench>();
        Simulator::installBench(m_bench);
    }

    void TearDown() override
    {
        // Takes the bench away from the kit, so that the next test doesn't find this one's
        // devices.
        Simulator::installBench(nullptr);
        for (const auto& path : m_files)
            std::remove(path.c_str());
    }

    // Starts the firmware directly, without a download, and returns once the device can be listed
    // and opened. The version 2, 1, 0, 7 is what the firmware later reports in its first response
    // packet.
    std::shared_ptr<CFx3Device> addFirmwareDevice(const std::string& serial = "SIM-FX3-0001")
    {
        auto device = addDevice(serial);
        device->runFirmware(EFx3FirmwareKind::SlaveFifo, {2, 1, 0, 7});
        // Enumeration takes simulated time; without this wait the device would not be in the list
        // yet.
        Os::sleepFor(1s);
        return device;
    }

    // Adds a controller with an erased boot flash and starts no firmware. Left alone for a second,
    // it shows up as a boot loader.
    std::shared_ptr<CFx3Device> addDevice(const std::string& serial)
    {
        Simulator::Fx3DeviceConfig_t config;
        config.serialNumber = serial;
        auto device = std::make_shared<CFx3Device>(config);
        device->attachBootFlash(std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart("W25Q128JV")));
        m_bench->addDevice(device);
        return device;
    }

    // Notes the path for TearDown to delete. The stream closes on return, so the bytes are in the
    // file before a caller hands the path to the kit.
    std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = ::testing::TempDir() + name;
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        m_files.push_back(path);
        return path;
    }

    std::shared_ptr<Simulator::CBench> m_bench;
    std::vector<std::string> m_files;
};

TEST_F(CyUsbTest, ListsDevicesByDriverGuid)
{
    addFirmwareDevice("A");
    auto loader = addDevice("B");
    loader->runBootLoader();
    auto older = addDevice("C");
    older->runFirmware(EFx3FirmwareKind::Obsolete, {1, 0, 0, 0});
    // One wait serves both devices started above.
    Os::sleepFor(1s);

    CCyUSBDevice application(CyUsb::kApplicationGuid);
    CCyUSBDevice cypressDefault(CyUsb::kCypressDefaultGuid);
    const GUID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    CCyUSBDevice other(unknown);
    EXPECT_EQ(application.DeviceCount(), 1);
    EXPECT_EQ(cypressDefault.DeviceCount(), 2);
    EXPECT_EQ(other.DeviceCount(), 0);
    EXPECT_FALSE(other.Open(0));

    // Positions count only the devices this GUID covers, in the order they were added: B is 0 and
    // C is 1, while A is not in this list.
    ASSERT_TRUE(cypressDefault.Open(1));
    EXPECT_EQ(cypressDefault.ProductID(), 0x00F1);
    ASSERT_TRUE(cypressDefault.Open(0)); // closes device 1 first
    EXPECT_EQ(cypressDefault.ProductID(), 0x00F3);
    // A failed Open also leaves the object closed: device 0 was open before this call and is not
    // afterwards.
    EXPECT_FALSE(cypressDefault.Open(2));
    EXPECT_FALSE(cypressDefault.IsOpen());

    // The count is taken anew on each call, so an existing object notices that the devices have
    // gone.
    Simulator::installBench(nullptr);
    EXPECT_EQ(application.DeviceCount(), 0);
}

TEST_F(CyUsbTest, OpenDeviceShowsDescriptorStringsAndEndpoints)
{
    addFirmwareDevice("SIM-FX3-0042");
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    // Before Open there are no endpoints, and asking for one gives null instead of failing.
    EXPECT_EQ(device.EndPoints(0), nullptr);
    ASSERT_TRUE(device.Open(0));

    CyUsb::UsbDeviceDescriptor_t descriptor{};
    ASSERT_TRUE(device.GetDeviceDescriptor(&descriptor));
    EXPECT_EQ(descriptor.bLength, 18);
    EXPECT_EQ(descriptor.idVendor, CyUsb::kSlaveFifoFirmwareId.vendorId);
    EXPECT_EQ(descriptor.idProduct, CyUsb::kSlaveFifoFirmwareId.productId);
    EXPECT_EQ(device.BcdUSB(), 0x0300);
    EXPECT_EQ(device.MaxPacketSize(), 512); // 2^9 in a SuperSpeed descriptor
    EXPECT_EQ(device.ConfigCount(), 1);
    EXPECT_EQ(device.SerialNumber(), u"SIM-FX3-0042");
    EXPECT_NE(device.Product().find(u"simulated"), std::u16string::npos);
    EXPECT_NE(device.FriendlyName(), "");
    EXPECT_NE(device.DeviceHandle(), 0u);
    EXPECT_EQ(device.DriverVersion(), 0x01020304u);

    // The control endpoint counts too: one plus four bulk endpoints. The test must stop here on a
    // mismatch, as the loop below dereferences each position.
    ASSERT_EQ(device.EndPointCount(), 5);
    EXPECT_EQ(device.EndPoints(0), device.ControlEndPt());
    // Bit 7 of an address marks the direction towards the host, so 0x01 and 0x81 are the two
    // halves of the data pair.
    const std::uint8_t addresses[] = {0x00, 0x01, 0x81, 0x02, 0x82};
    for (std::uint8_t i = 0; i < 5; ++i)
        EXPECT_EQ(device.EndPoints(i)->Address(), addresses[i]) << "position " << int(i);
    EXPECT_EQ(device.EndPoints(kCommandOut)->MaxPktSize(), 1024);
    EXPECT_EQ(device.EndPoints(kCommandOut)->Type(), CyUsb::EEndpointType::Bulk);
    EXPECT_EQ(device.EndPoints(5), nullptr);

    // Closing drops the endpoints and the descriptor values; the vendor ID reads 0 again.
    device.Close();
    EXPECT_EQ(device.EndPointCount(), 0);
    EXPECT_EQ(device.EndPoints(1), nullptr);
    EXPECT_EQ(device.VendorID(), 0);
}

TEST_F(CyUsbTest, BulkCommandExchangeWithTheFirmware)
{
    addFirmwareDevice();
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    auto* command = device.EndPoints(kCommandOut);
    auto* response = device.EndPoints(kResponseIn);

    auto request = packet({1}, 1024);
    // Goes in as the number of bytes wanted and comes back as the number moved, so it is set again
    // before each transfer.
    std::int32_t length = 1024;
    ASSERT_TRUE(command->XferData(request.data(), length));
    EXPECT_EQ(length, 1024);

    // The first packet on this endpoint is the version the firmware queued when it started. It
    // comes ahead of the answer to the command, so a caller has to read it first.
    std::vector<std::uint8_t> reply(1024, 0);
    length = 1024;
    ASSERT_TRUE(response->XferData(reply.data(), length));
    EXPECT_EQ(length, 1024);
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 4),
              (std::vector<std::uint8_t>{2, 1, 0, 7}));

    length = 1024;
    ASSERT_TRUE(response->XferData(reply.data(), length));
    EXPECT_EQ(wordAt(reply, 0), 1u); // echo
    EXPECT_EQ(wordAt(reply, 1), 0u); // status
}

TEST_F(CyUsbTest, OverlappedReceiveCompletesWhenDataArrive)
{
    addFirmwareDevice();
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    auto* dataIn = device.EndPoints(kDataIn);
    auto* dataOut = device.EndPoints(kDataOut);

    // The buffer, the OVERLAPPED and its event must stay alive until FinishDataXfer, because the
    // transfer refers to them while it is pending.
    std::vector<std::uint8_t> received(256, 0);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CyUsb::createEvent(false, false);
    // The returned context identifies this transfer and has to be handed to the matching
    // FinishDataXfer.
    std::uint8_t* context = dataIn->BeginDataXfer(received.data(), 256, &overlapped);
    ASSERT_NE(context, nullptr);
    // Nothing has been sent yet, so the receive can only be pending. A null context, not this
    // code, is the sign of a failed start.
    EXPECT_EQ(dataIn->LastError(), CYUSB_ERROR_IO_PENDING);

    std::vector<std::uint8_t> sent(256);
    // As 7 is odd, the 256 bytes all differ (index 37 gives 259, stored as 3), so a shifted or
    // swapped byte would show.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7);
    std::int32_t length = 256;
    ASSERT_TRUE(dataOut->XferData(sent.data(), length)); // the FPGA's FIFO loops it back

    EXPECT_TRUE(dataIn->WaitForXfer(&overlapped, 1000));
    length = 256;
    EXPECT_TRUE(dataIn->FinishDataXfer(received.data(), length, &overlapped, context));
    EXPECT_EQ(length, 256);
    EXPECT_EQ(received, sent);
    // The number of bytes moved is also left in the OVERLAPPED, as Windows does it.
    EXPECT_EQ(overlapped.InternalHigh, 256u);
    EXPECT_TRUE(CyUsb::closeEvent(overlapped.hEvent));
}

TEST_F(CyUsbTest, OverlappedTransferThatCompletedAtStartNeedsNoWait)
{
    addFirmwareDevice();
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    auto* dataOut = device.EndPoints(kDataOut);

    std::vector<std::uint8_t> sent(100, 0x5A);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CyUsb::createEvent(false, false);
    std::uint8_t* context = dataOut->BeginDataXfer(sent.data(), 100, &overlapped);
    // An OUT transfer the device takes at once reports success here, where the receive above
    // reported a pending one.
    EXPECT_EQ(dataOut->LastError(), CYUSB_ERROR_SUCCESS);
    const auto before = Os::now();
    // The event is already signalled, so the 5000 ms limit is not used up; the clock check below
    // proves it.
    EXPECT_EQ(CyUsb::waitForEvent(overlapped.hEvent, 5000), CYUSB_WAIT_OBJECT_0);
    EXPECT_LT(Os::now() - before, 1ms);
    std::int32_t length = 100;
    // Finishing is still needed without a wait: it delivers the length and ends the context.
    EXPECT_TRUE(dataOut->FinishDataXfer(sent.data(), length, &overlapped, context));
    EXPECT_EQ(length, 100);
    CyUsb::closeEvent(overlapped.hEvent);
}

TEST_F(CyUsbTest, OverlappedReceiveWithoutDataTimesOutAndIsAborted)
{
    addFirmwareDevice();
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    auto* dataIn = device.EndPoints(kDataIn);

    // A fill value that would reveal any byte written by the cancelled transfer.
    std::vector<std::uint8_t> received(64, 0xEE);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CyUsb::createEvent(false, false);
    std::uint8_t* context = dataIn->BeginDataXfer(received.data(), 64, &overlapped);
    const auto before = Os::now();
    // Running out of time does not end the transfer; it stays pending until Abort below.
    EXPECT_FALSE(dataIn->WaitForXfer(&overlapped, 250));
    EXPECT_GE(Os::now() - before, 250ms);
    EXPECT_LT(Os::now() - before, 300ms);

    EXPECT_TRUE(dataIn->Abort());
    std::int32_t length = 64;
    // The order is wait, abort, finish. Finishing a cancelled transfer fails with length 0, but it
    // is what releases the context.
    EXPECT_FALSE(dataIn->FinishDataXfer(received.data(), length, &overlapped, context));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(dataIn->UsbdStatus(), CYUSB_USBD_STATUS_CANCELED);
    EXPECT_EQ(received, std::vector<std::uint8_t>(64, 0xEE));
    // A context that was finished is gone.
    EXPECT_FALSE(dataIn->FinishDataXfer(received.data(), length, &overlapped, context));
    CyUsb::closeEvent(overlapped.hEvent);

    // The pipe works again for the next transfer.
    std::vector<std::uint8_t> sent(64, 1);
    length = 64;
    ASSERT_TRUE(device.EndPoints(kDataOut)->XferData(sent.data(), length));
    length = 64;
    // Gets the new 64 bytes, which shows that the aborted receive didn't stay in the queue and
    // take them.
    EXPECT_TRUE(dataIn->XferData(received.data(), length));
    EXPECT_EQ(received, sent);
}

TEST_F(CyUsbTest, EndlessWaitOnADeadEndpointEndsAfterAnHour)
{
    addFirmwareDevice();
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    auto* response = device.EndPoints(kResponseIn); // nothing was asked, so nothing comes
    // Even an infinite time-out is bounded by the kit: the transfer gives up after an hour with
    // the usual time-out error, so callers must expect a failure here too.
    response->SetTimeOut(CYUSB_INFINITE);
    std::vector<std::uint8_t> reply(1024);
    std::int32_t length = 1024;
    const auto before = Os::now();
    EXPECT_FALSE(response->XferData(reply.data(), length));
    EXPECT_GE(Os::now() - before, 1h);
    EXPECT_LT(Os::now() - before, 1h + 1s);
    EXPECT_EQ(response->LastError(), CYUSB_ERROR_SEM_TIMEOUT);
}

TEST_F(CyUsbTest, RamDownloadOfThePlaceholderImageBringsUpTheFirmware)
{
    auto fx3 = addDevice("SIM-FX3-0007");
    // Gives the controller time to find its boot flash erased and appear as a boot loader.
    Os::sleepFor(1s);
    CCyUSBDevice loader(CyUsb::kCypressDefaultGuid);
    ASSERT_EQ(loader.DeviceCount(), 1);
    ASSERT_TRUE(loader.Open(0));
    // Kept for comparison after the download: a changed descriptor is how a program can tell that
    // the firmware has taken over.
    CyUsb::UsbDeviceDescriptor_t before{};
    loader.GetDeviceDescriptor(&before);
    EXPECT_TRUE(loader.IsBootLoaderRunning());

    EXPECT_EQ(loader.DownloadFw(placeholderImagePath().c_str(), FX3_MEDIA_RAM), FX3_FWDWNLOAD_SUCCESS);
    EXPECT_GT(fx3->counters().controlTransfers, 3u); // the image takes several requests

    // The old handle is gone at once; the firmware appears after the re-enumeration.
    std::uint32_t returned = 0;
    // The download restarted the device, so even a port cycle through the old handle is refused.
    EXPECT_FALSE(CyUsb::deviceIoControl(loader.DeviceHandle(), CYUSB_IOCTL_CYCLE_PORT, nullptr, 0, nullptr, 0,
                                        &returned));
    EXPECT_EQ(CyUsb::getLastError(), CYUSB_ERROR_DEVICE_NOT_CONNECTED);
    CCyUSBDevice application(CyUsb::kApplicationGuid);
    // No time has passed since the download, so the new device is not listed yet. A program has to
    // wait or poll before it opens the firmware.
    EXPECT_EQ(application.DeviceCount(), 0);
    Os::sleepFor(1s);
    ASSERT_EQ(application.DeviceCount(), 1);
    EXPECT_EQ(loader.DeviceCount(), 0);
    ASSERT_TRUE(application.Open(0));
    CyUsb::UsbDeviceDescriptor_t after{};
    application.GetDeviceDescriptor(&after);
    EXPECT_NE(before, after);
    // The serial number is the one given to the simulated controller, so this is the same device
    // under its new identity.
    EXPECT_EQ(application.SerialNumber(), u"SIM-FX3-0007");
    // Ends in 1, not in the 7 that addFirmwareDevice() sets, so the version belongs to the
    // downloaded image.
    EXPECT_EQ(fx3->firmwareVersion(), (Simulator::Fx3FirmwareVersion{2, 1, 0, 1}));
}

TEST_F(CyUsbTest, DownloadRefusesBadImagesWithTheKitsCodes)
{
    addDevice("SIM-FX3-0008");
    Os::sleepFor(1s);
    std::ifstream file(placeholderImagePath(), std::ios::binary);
    const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
    // An image that could not be read would be empty; stopping here also keeps the index 100 below
    // within the file.
    ASSERT_GT(good.size(), 100u);

    auto corrupt = good;
    corrupt[100] ^= 0x01; // a data word: the checksum no longer matches
    auto unsigned_ = good;
    // Breaks the first of the two signature letters, C and Y.
    unsigned_[0] = 'X';
    auto dataOnly = good;
    // The low bit of the control byte marks an image that holds data and no code. The kit reports
    // it with the signature code, not with one of its own.
    dataOnly[2] |= 0x01;
    auto truncated = good;
    // Cuts off the 4-byte checksum and half of the entry address before it, so the parser runs out
    // of bytes.
    truncated.resize(good.size() - 6);
    auto trailing = good;
    trailing.push_back(0);

    // Each row owns its path as a string, which keeps c_str() valid during the call. The name is
    // only printed when a check fails.
    struct Case
    {
        const char* name;
        std::string path;
        FX3_FWDWNLOAD_MEDIA_TYPE medium;
        FX3_FWDWNLOAD_ERROR_CODE expected;
    } cases[] = {
        {"checksum", writeFile("corrupt.img", corrupt), FX3_MEDIA_RAM, FX3_FWDWNLOAD_CORRUPT_IMAGE_FILE},
        {"signature", writeFile("unsigned.img", unsigned_), FX3_MEDIA_RAM, FX3_FWDWNLOAD_INVALID_FWSIGNATURE},
        {"data only", writeFile("data.img", dataOnly), FX3_MEDIA_RAM, FX3_FWDWNLOAD_INVALID_FWSIGNATURE},
        {"truncated", writeFile("short.img", truncated), FX3_MEDIA_RAM, FX3_FWDWNLOAD_INCORRECT_IMAGE_LENGTH},
        {"trailing bytes", writeFile("long.img", trailing), FX3_MEDIA_RAM,
         FX3_FWDWNLOAD_INCORRECT_IMAGE_LENGTH},
        {"empty", writeFile("empty.img", {}), FX3_MEDIA_RAM, FX3_FWDWNLOAD_INVALID_FWSIGNATURE},
        {"missing", ::testing::TempDir() + "missing.img", FX3_MEDIA_RAM, FX3_FWDWNLOAD_INVALID_FILE},
        {"EEPROM", placeholderImagePath(), FX3_MEDIA_I2C_EEPROM, FX3_FWDWNLOAD_INVALID_MEDIA_TYPE},
    };
    // Not opened yet, so even the good image is refused, with a code about the device and not
    // about the file.
    CCyUSBDevice loader(CyUsb::kCypressDefaultGuid);
    EXPECT_EQ(loader.DownloadFw(placeholderImagePath().c_str(), FX3_MEDIA_RAM),
              FX3_FWDWNLOAD_DEVICE_CREATE_FAILED);
    ASSERT_TRUE(loader.Open(0));
    // One open device serves for all rows, because a refused image leaves the boot loader running.
    // If a row were accepted, the device would restart and the later rows would fail as well.
    for (const auto& item : cases)
        EXPECT_EQ(loader.DownloadFw(item.path.c_str(), item.medium), item.expected) << item.name;
    // Nothing was started: the boot loader still answers.
    EXPECT_TRUE(loader.IsBootLoaderRunning());
}

TEST_F(CyUsbTest, PortCycleRestartsTheControllerFromItsBootFlash)
{
    auto fx3 = addFirmwareDevice(); // running from RAM, boot flash erased
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    std::uint32_t returned = 0;
    EXPECT_TRUE(CyUsb::deviceIoControl(device.DeviceHandle(), CYUSB_IOCTL_CYCLE_PORT, nullptr, 0, nullptr, 0,
                                       &returned));
    EXPECT_EQ(fx3->counters().portCycles, 1u);

    // The open device is gone; transfers on it fail as on an unplugged device.
    std::vector<std::uint8_t> request = packet({1}, 1024);
    std::int32_t length = 1024;
    // The cycle itself succeeded through this handle, but it took the device away, so the object
    // has to be opened again after the restart.
    EXPECT_FALSE(device.EndPoints(kCommandOut)->XferData(request.data(), length));
    EXPECT_EQ(device.EndPoints(kCommandOut)->LastError(), CYUSB_ERROR_DEVICE_NOT_CONNECTED);

    Os::sleepFor(1s);
    CCyUSBDevice loader(CyUsb::kCypressDefaultGuid);
    // Firmware in RAM is lost in the restart and the boot flash is erased, so the device moves
    // from the application's list to the boot loader's.
    EXPECT_EQ(device.DeviceCount(), 0);
    ASSERT_EQ(loader.DeviceCount(), 1);
    ASSERT_TRUE(loader.Open(0));
    EXPECT_TRUE(loader.IsBootLoaderRunning());
}

TEST_F(CyUsbTest, InjectedTransferFaultsComeBackAsFailures)
{
    auto fx3 = addFirmwareDevice();
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    auto* command = device.EndPoints(kCommandOut);
    auto* response = device.EndPoints(kResponseIn);
    std::vector<std::uint8_t> request = packet({1}, 1024);
    std::vector<std::uint8_t> reply(1024);
    std::int32_t length = 1024;

    // A stall halts the pipe until it is reset, through the endpoint or the driver's control code.
    fx3->injectTransferFault({0x02, Simulator::EFx3TransferFault::Stall, 1});
    // The injected fault is meant for one transfer and is used up here. The next send fails as
    // well, but with the halted status, because the pipe has not been reset.
    EXPECT_FALSE(command->XferData(request.data(), length));
    EXPECT_EQ(command->UsbdStatus(), CYUSB_USBD_STATUS_STALL_PID);
    length = 1024;
    EXPECT_FALSE(command->XferData(request.data(), length));
    EXPECT_EQ(command->UsbdStatus(), CYUSB_USBD_STATUS_ENDPOINT_HALTED);
    // The control code takes the endpoint's address as its single input byte, here 0x02, not the
    // position 3.
    const std::uint8_t address = command->Address();
    std::uint32_t returned = 0;
    EXPECT_TRUE(CyUsb::deviceIoControl(device.DeviceHandle(), CYUSB_IOCTL_RESET_PIPE, &address, 1, nullptr, 0,
                                       &returned));
    length = 1024;
    // The first command that reaches the firmware. It queues one answer behind the version packet,
    // and the reads below depend on that order.
    EXPECT_TRUE(command->XferData(request.data(), length));

    // No answer: the transfer runs into the endpoint's time-out and is aborted; the packet stays for a retry.
    fx3->injectTransferFault({0x82, Simulator::EFx3TransferFault::NoAnswer, 1});
    // In milliseconds, and it stays in force for the later transfers on this endpoint.
    response->SetTimeOut(3000);
    const auto before = Os::now();
    length = 1024;
    EXPECT_FALSE(response->XferData(reply.data(), length));
    EXPECT_GE(Os::now() - before, 3000ms);
    EXPECT_EQ(response->LastError(), CYUSB_ERROR_SEM_TIMEOUT);
    // The length was changed by the failed transfer and must be set again before the retry.
    length = 1024;
    EXPECT_TRUE(response->XferData(reply.data(), length));
    EXPECT_EQ(reply[0], 2); // the version reply

    // A short packet delivers fewer bytes and still succeeds, as a short USB packet does.
    fx3->injectTransferFault({0x82, Simulator::EFx3TransferFault::ShortPacket, 1, 3});
    // Reads the answer to the command sent above. Only 3 of its bytes arrive, so a caller has to
    // check the length and not just the result.
    length = 1024;
    EXPECT_TRUE(response->XferData(reply.data(), length));
    EXPECT_EQ(length, 3);

    // Pulled cable: everything fails and the device leaves the list.
    fx3->unplug();
    length = 1024;
    EXPECT_FALSE(command->XferData(request.data(), length));
    EXPECT_EQ(command->NtStatus(), CYUSB_STATUS_DEVICE_NOT_CONNECTED);
    // A reset clears a halt but can't bring back a missing device.
    EXPECT_FALSE(command->Reset());
    EXPECT_EQ(device.DeviceCount(), 0);
}

TEST_F(CyUsbTest, RefusedOpenAndBadHandles)
{
    auto fx3 = addFirmwareDevice();
    // Just one attempt is refused, so the second Open on the same object succeeds; a failed Open
    // can simply be repeated.
    fx3->refuseOpens(1);
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    EXPECT_FALSE(device.Open(0));
    EXPECT_TRUE(device.Open(0));

    std::uint32_t returned = 0;
    const std::uint8_t address = 0x02;
    EXPECT_FALSE(CyUsb::deviceIoControl(0, CYUSB_IOCTL_RESET_PIPE, &address, 1, nullptr, 0, &returned));
    EXPECT_EQ(CyUsb::getLastError(), CYUSB_ERROR_INVALID_HANDLE);
    // The handle is good this time, but the endpoint address is missing, which gives a different
    // error from the bad handle above.
    EXPECT_FALSE(CyUsb::deviceIoControl(device.DeviceHandle(), CYUSB_IOCTL_RESET_PIPE, nullptr, 0, nullptr, 0,
                                        &returned));
    EXPECT_EQ(CyUsb::getLastError(), CYUSB_ERROR_INVALID_PARAMETER);
    // Copied before Close so that the stale value can be tried afterwards; it must not work any
    // more.
    const CYUSB_HANDLE handle = device.DeviceHandle();
    device.Close();
    EXPECT_FALSE(CyUsb::deviceIoControl(handle, CYUSB_IOCTL_RESET_PIPE, &address, 1, nullptr, 0, &returned));
    // An invalid event fails at once as an error and is not reported as a time-out.
    EXPECT_EQ(CyUsb::waitForEvent(0, 10), CYUSB_WAIT_FAILED);
}

// All numbers are little-endian. After the 4-byte header come the section's length in words, its
// address and its data; a length of 0 ends the sections, followed by the entry address and the
// checksum. The checksum is the sum of the data words: 0x11111111 + 0x22222222 = 0x33333333.
TEST(Fx3ImageFormat, BuildsAndParsesTheWorkedExample)
{
    // One 2-word section at 0x40003000, entry 0x40003000, checksum 0x33333333.
    const std::vector<std::uint8_t> bytes{0x43, 0x59, 0x1C, 0xB0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x30, 0x00,
                                          0x40, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x30, 0x00, 0x40, 0x33, 0x33, 0x33, 0x33};
    const auto parsed = CyUsb::parseFx3Image(bytes);
    ASSERT_EQ(parsed.error, CyUsb::EFx3ImageError::None);
    // Must stop the test on a mismatch, since the next check reads the first section.
    ASSERT_EQ(parsed.image.sections.size(), 1u);
    EXPECT_EQ(parsed.image.sections[0].address, 0x40003000u);
    EXPECT_EQ(parsed.image.entryAddress, 0x40003000u);
    // Building the parsed image again has to give the same bytes, so parser and builder agree on
    // each field.
    EXPECT_EQ(CyUsb::buildFx3Image(parsed.image), bytes);

    auto huge = bytes;
    // Byte 7 is the top byte of the length, which becomes 0x40000002 words. In bytes that is
    // 0x100000008, which 32-bit arithmetic would cut to 8, the true size, so the length check must
    // not wrap.
    huge[7] = 0x40; // a section length far beyond the file
    EXPECT_EQ(CyUsb::parseFx3Image(huge).error, CyUsb::EFx3ImageError::BadLength);
    auto trailing = bytes;
    // One extra byte is an error by default; the second argument of parseFx3Image allows bytes
    // after the checksum.
    trailing.push_back(0xFF);
    EXPECT_EQ(CyUsb::parseFx3Image(trailing).error, CyUsb::EFx3ImageError::BadLength);
    EXPECT_EQ(CyUsb::parseFx3Image(trailing, true).error, CyUsb::EFx3ImageError::None);
}

TEST(DriverGuids, TableAndText)
{
    // The text form has braces and capital hex digits, with leading zeros kept, as in
    // 00010229B959.
    EXPECT_EQ(CyUsb::guidToString(CyUsb::kApplicationGuid), "{4C0400CE-E5A4-43B2-AC8D-D046A6161216}");
    EXPECT_EQ(CyUsb::guidToString(CyUsb::kCypressDefaultGuid), "{AE18AA60-7F6A-11D4-97DD-00010229B959}");
    EXPECT_TRUE(CyUsb::guidCoversDevice(CyUsb::kCypressDefaultGuid, 0x04B4, 0x00F3));
    EXPECT_TRUE(CyUsb::guidCoversDevice(CyUsb::kCypressDefaultGuid, 0x04B4, 0x00F1));
    // Same vendor but another product: coverage depends on the pair, not on the vendor alone.
    EXPECT_FALSE(CyUsb::guidCoversDevice(CyUsb::kCypressDefaultGuid, 0x04B4, 0x00F0));
    // The boot loader belongs to the default GUID only, which is why a program has to look under
    // both GUIDs to find a device before and after a download.
    EXPECT_FALSE(CyUsb::guidCoversDevice(CyUsb::kApplicationGuid, 0x04B4, 0x00F3));
}
} // namespace
