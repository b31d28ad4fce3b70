// The kit over its libusb backend, with a stand-in of libusb that answers from the simulated FX3: what the
// kit's callers see must be what they see over the bench's own backend.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/CyUsbSystem.h"
#include "CyUsb/DriverGuids.h"
#include "CyUsb/LibUsbBackend.h"
#include "Os/Os.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/LibUsbStandIn.h"

using namespace std::chrono_literals;
using TestSupport::CBenchFixture;
using TestSupport::EFx3Start;

namespace
{
// These are indexes for EndPoints(), not USB addresses. Position 0 is the control endpoint, and
// positions 1 to 4 stand for addresses 0x01, 0x81, 0x02 and 0x82, the order that the listing test
// checks.
constexpr std::uint8_t kDataOut = 1, kDataIn = 2, kCommandOut = 3, kResponseIn = 4; // endpoint positions
constexpr std::uint32_t kGetVersionCommand = 1;

// Builds a 1024-byte command packet whose first four bytes hold the command, lowest byte first;
// the rest stays 0xFF. Command 1 gives 01 00 00 00 FF FF and so on.
std::vector<std::uint8_t> commandPacket(std::uint32_t command)
{
    std::vector<std::uint8_t> bytes(1024, 0xFF);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(command >> (8 * i));
    return bytes;
}

// Starts from the program's folder, so the result does not depend on the working directory. The
// firmware image must lie under target/CypressFx3 there, or the download test fails.
std::string imagePath()
{
    return Os::programFolder() + "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img";
}

// Counts overlapping matches too, because each search resumes one character after the last hit:
// "aa" occurs twice in "aaa". An empty part still ends the loop and gives the text's length plus
// one.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class LibUsbBackendTest : public ::testing::Test
{
protected:
    // The bench installs its own backend; the libusb one, over the stand-in, takes its place.
    void SetUp() override
    {
        m_standIn = std::make_unique<TestSupport::CLibUsbStandIn>(CyUsb::currentBackend());
        m_backend = CyUsb::CLibUsbBackend::create(m_standIn->api());
        // A fatal failure here makes gtest skip the test body, so no test runs against the bench's
        // own backend by mistake. TearDown still runs.
        ASSERT_NE(m_backend, nullptr);
        CyUsb::installBackend(m_backend);
    }

    void TearDown() override
    {
        CyUsb::installBackend(nullptr);
        m_backend.reset();
    }

    // Puts a simulated board on the bench and settles before returning, so that a test can list
    // devices at once. The returned board is the test's handle for injecting faults, unplugging
    // and reading the simulator's own counters.
    TestSupport::Fx3Board_t addFx3(EFx3Start start, const std::string& serial = "SIM-FX3-0001")
    {
        TestSupport::Fx3Options_t options;
        options.start = start;
        options.device.serialNumber = serial;
        auto board = m_bench.addFx3(options);
        CBenchFixture::settle();
        return board;
    }

    // Asks the firmware for its version through the command and response endpoints.
    static bool versionExchange(CCyUSBDevice& device, std::vector<std::uint8_t>& version)
    {
        // One command brings two packets back: the reply, whose first four bytes are the version,
        // and then the acknowledgement. The first failed transfer ends the exchange with false. If
        // only the acknowledgement fails, version has already been filled.
        auto request = commandPacket(kGetVersionCommand);
        std::int32_t length = 1024;
        if (!device.EndPoints(kCommandOut)->XferData(request.data(), length))
            return false;
        std::vector<std::uint8_t> reply(1024);
        // The length goes in as the size asked for and comes back as the size moved, so it is set
        // again before each transfer.
        length = 1024;
        if (!device.EndPoints(kResponseIn)->XferData(reply.data(), length))
            return false;
        version.assign(reply.begin(), reply.begin() + 4);
        length = 1024;
        // The second packet has to be read even though its content is ignored; left queued, it
        // would be taken for the reply to the next command.
        return device.EndPoints(kResponseIn)->XferData(reply.data(), length); // the acknowledgement
    }

    CBenchFixture m_bench;
    std::unique_ptr<TestSupport::CLibUsbStandIn> m_standIn;
    std::shared_ptr<CyUsb::CLibUsbBackend> m_backend;
};

// Two boards in different states share the bus, so a count of one under each GUID shows that the
// listing filters by GUID and does not return everything it finds.
TEST_F(LibUsbBackendTest, ListsDevicesByGuidWithTheirDescriptorsStringsAndEndpoints)
{
    addFx3(EFx3Start::Firmware, "SIM-FX3-0042");
    addFx3(EFx3Start::BootLoader, "SIM-FX3-0043");
    CCyUSBDevice application(CyUsb::kApplicationGuid);
    CCyUSBDevice cypressDefault(CyUsb::kCypressDefaultGuid);
    EXPECT_EQ(application.DeviceCount(), 1);
    EXPECT_EQ(cypressDefault.DeviceCount(), 1);

    ASSERT_TRUE(application.Open(0));
    EXPECT_EQ(application.VendorID(), CyUsb::kSlaveFifoFirmwareId.vendorId);
    EXPECT_EQ(application.ProductID(), CyUsb::kSlaveFifoFirmwareId.productId);
    EXPECT_EQ(application.BcdUSB(), 0x0300);
    EXPECT_EQ(application.MaxPacketSize(), 512);
    EXPECT_EQ(application.SerialNumber(), u"SIM-FX3-0042");
    EXPECT_EQ(application.Product(), u"FX3 slave FIFO firmware (simulated)");
    EXPECT_EQ(application.Manufacturer(), u"Velmorant (simulated bench)");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The device number after the bus is left open.
    EXPECT_EQ(application.DeviceName().rfind("/dev/bus/usb/001/", 0), 0u) << application.DeviceName();
    EXPECT_EQ(application.FriendlyName(), "FX3 slave-FIFO firmware (USB 1-1)");
    EXPECT_EQ(application.DriverVersion(), 0x0100001Au);
    // The control endpoint counts as one of the five, ahead of the two OUT and IN pairs.
    ASSERT_EQ(application.EndPointCount(), 5);
    const std::uint8_t addresses[] = {0x00, 0x01, 0x81, 0x02, 0x82};
    for (std::uint8_t position = 0; position < 5; ++position)
        EXPECT_EQ(application.EndPoints(position)->Address(), addresses[position]);
    EXPECT_EQ(application.EndPoints(kDataIn)->MaxPktSize(), 1024);

    ASSERT_TRUE(cypressDefault.Open(0));
    EXPECT_EQ(cypressDefault.ProductID(), CyUsb::kBootLoaderId.productId);
    EXPECT_EQ(cypressDefault.SerialNumber(), u"SIM-FX3-0043");
    // The boot loader offers the control endpoint alone, so the bulk positions used by the other
    // tests do not exist on it.
    EXPECT_EQ(cypressDefault.EndPointCount(), 1);
    EXPECT_TRUE(cypressDefault.IsBootLoaderRunning());

    // Only the firmware's interface is claimed; everything taken is given back on close.
    application.Close();
    cypressDefault.Close();
    const auto counters = m_standIn->counters();
    EXPECT_EQ(counters.claims, 1u);
    EXPECT_EQ(counters.releases, 1u);
    EXPECT_EQ(counters.opens, 2u);
    EXPECT_EQ(counters.closes, 2u);
    EXPECT_EQ(counters.configsAllocated, 0);
}

// Follows one board through a change of identity: opened as a boot loader, loaded with an image,
// gone from the old handle, then found, opened and questioned as the application firmware.
TEST_F(LibUsbBackendTest, RamDownloadThroughTheBootLoaderComesBackAsTheApplicationFirmware)
{
    auto board = addFx3(EFx3Start::BootLoader);
    CCyUSBDevice loader(CyUsb::kCypressDefaultGuid);
    ASSERT_TRUE(loader.Open(0));
    ASSERT_TRUE(loader.IsBootLoaderRunning());
    EXPECT_EQ(loader.DownloadFw(imagePath().c_str(), FX3_MEDIA_RAM), FX3_FWDWNLOAD_SUCCESS);
    EXPECT_EQ(board.fx3->running(), Simulator::EFx3Running::SlaveFifoFirmware);
    // Equality checks both directions: no control transfer was longer than 4096 bytes, and at
    // least one was that long.
    EXPECT_EQ(m_standIn->counters().largestControlLength, 4096);

    // The loader left the bus: its handle fails, and the firmware is listed under the application GUID.
    EXPECT_FALSE(loader.IsBootLoaderRunning());
    // The error belongs to the boot loader query just before it, so no other control transfer may
    // come between the two.
    EXPECT_EQ(loader.ControlEndPt()->LastError(), CYUSB_ERROR_DEVICE_NOT_CONNECTED);
    CBenchFixture::settle();
    // The same object now finds nothing under its own GUID, because the board has come back under
    // another.
    EXPECT_EQ(loader.DeviceCount(), 0);
    CCyUSBDevice application(CyUsb::kApplicationGuid);
    ASSERT_EQ(application.DeviceCount(), 1);
    ASSERT_TRUE(application.Open(0));
    std::vector<std::uint8_t> version;
    ASSERT_TRUE(versionExchange(application, version));
    EXPECT_EQ(version, (std::vector<std::uint8_t>{2, 1, 0, 1}));
}

TEST_F(LibUsbBackendTest, BulkAndOverlappedTransfersWithTimeOutAndAbort)
{
    auto board = addFx3(EFx3Start::Firmware);
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    std::vector<std::uint8_t> version;
    ASSERT_TRUE(versionExchange(device, version));
    EXPECT_EQ(version, (std::vector<std::uint8_t>{2, 1, 0, 1}));
    auto* dataIn = device.EndPoints(kDataIn);
    auto* dataOut = device.EndPoints(kDataOut);

    // Nothing to read: the wait times out in its time, and the abort cancels the transfer.
    std::vector<std::uint8_t> received(256, 0);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CyUsb::createEvent(false, false);
    // The buffer and the OVERLAPPED must stay alive until the transfer is finished. The returned
    // context identifies the transfer and has to be handed to FinishDataXfer with them.
    std::uint8_t* context = dataIn->BeginDataXfer(received.data(), 256, &overlapped);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(dataIn->LastError(), CYUSB_ERROR_IO_PENDING);
    const Os::Duration start = Os::now();
    // A timed-out wait does not end the transfer. It stays pending until Abort cancels it, and
    // FinishDataXfer then collects the outcome: failure, zero bytes and the aborted error.
    EXPECT_FALSE(dataIn->WaitForXfer(&overlapped, 100));
    EXPECT_GE(Os::now() - start, 100ms);
    EXPECT_LT(Os::now() - start, 500ms);
    EXPECT_TRUE(dataIn->Abort());
    std::int32_t length = 256;
    EXPECT_FALSE(dataIn->FinishDataXfer(received.data(), length, &overlapped, context));
    EXPECT_EQ(dataIn->LastError(), CYUSB_ERROR_OPERATION_ABORTED);
    EXPECT_EQ(length, 0);
    EXPECT_GE(m_standIn->counters().cancels, 1u);

    // The FPGA's FIFO loops the data endpoint back: an overlapped read completes once data are sent.
    context = dataIn->BeginDataXfer(received.data(), 256, &overlapped);
    std::vector<std::uint8_t> sent(256);
    // Multiplying by 7 modulo 256 gives each byte value exactly once (index 37 gives 259, stored
    // as 3), so shifted or repeated data would show in the comparison.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 7);
    length = 256;
    ASSERT_TRUE(dataOut->XferData(sent.data(), length));
    EXPECT_EQ(length, 256);
    EXPECT_TRUE(dataIn->WaitForXfer(&overlapped, 1000));
    length = 256;
    EXPECT_TRUE(dataIn->FinishDataXfer(received.data(), length, &overlapped, context));
    EXPECT_EQ(length, 256);
    EXPECT_EQ(received, sent);
    // As on Windows, the OVERLAPPED itself carries the result: InternalHigh the bytes moved and
    // Internal the status.
    EXPECT_EQ(overlapped.InternalHigh, 256u);
    EXPECT_EQ(overlapped.Internal, CYUSB_STATUS_SUCCESS);
    CyUsb::closeEvent(overlapped.hEvent);

    // A synchronous read that gets no answer ends at the endpoint's time-out.
    board.fx3->injectTransferFault({0x82, Simulator::EFx3TransferFault::NoAnswer, 1});
    auto* response = device.EndPoints(kResponseIn);
    response->SetTimeOut(200);
    std::vector<std::uint8_t> reply(1024);
    length = 1024;
    const Os::Duration before = Os::now();
    EXPECT_FALSE(response->XferData(reply.data(), length));
    EXPECT_EQ(response->LastError(), CYUSB_ERROR_SEM_TIMEOUT);
    EXPECT_GE(Os::now() - before, 200ms);

    // A read left pending is cancelled by the close, and every transfer record is given back.
    context = dataIn->BeginDataXfer(received.data(), 256, &overlapped);
    ASSERT_NE(context, nullptr);
    device.Close();
    EXPECT_EQ(m_standIn->counters().transfersAllocated, 0);
}

TEST_F(LibUsbBackendTest, StallIsClearedByPipeReset)
{
    auto board = addFx3(EFx3Start::Firmware);
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    auto* command = device.EndPoints(kCommandOut);
    auto request = commandPacket(kGetVersionCommand);
    std::int32_t length = 1024;

    // Address 0x02 is the command endpoint at position 3. The fault is injected for one transfer
    // only, so the second failure below comes from the halt that the first one left.
    board.fx3->injectTransferFault({0x02, Simulator::EFx3TransferFault::Stall, 1});
    EXPECT_FALSE(command->XferData(request.data(), length));
    EXPECT_EQ(command->UsbdStatus(), CYUSB_USBD_STATUS_STALL_PID);
    length = 1024;
    EXPECT_FALSE(command->XferData(request.data(), length)) << "the pipe stays halted";

    const std::uint8_t address = command->Address();
    std::uint32_t returned = 0;
    EXPECT_TRUE(CyUsb::deviceIoControl(device.DeviceHandle(), CYUSB_IOCTL_RESET_PIPE, &address, 1, nullptr, 0,
                                       &returned));
    EXPECT_EQ(m_standIn->counters().clearHalts, 1u);
    length = 1024;
    EXPECT_TRUE(command->XferData(request.data(), length));
    EXPECT_EQ(length, 1024);
    // This pipe was never stalled, yet its reset still reaches libusb, which brings the count to
    // 2.
    EXPECT_TRUE(device.EndPoints(kResponseIn)->Reset());
    EXPECT_EQ(m_standIn->counters().clearHalts, 2u);
}

TEST_F(LibUsbBackendTest, AnswerQueuedBehindAStalledPipeComesAfterTheHaltIsCleared)
{
    auto board = addFx3(EFx3Start::Firmware);
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    auto request = commandPacket(kGetVersionCommand);
    std::int32_t length = 1024;
    // The command goes out before the stall is injected, so both of its answers are already
    // waiting when the response pipe halts.
    ASSERT_TRUE(device.EndPoints(kCommandOut)->XferData(request.data(), length));

    board.fx3->injectTransferFault({0x82, Simulator::EFx3TransferFault::Stall, 1});
    auto* response = device.EndPoints(kResponseIn);
    std::vector<std::uint8_t> packet(1024);
    // With one injected fault and three failing reads, the later failures show that reading
    // neither clears the halt nor uses up a waiting answer.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        length = 1024;
        EXPECT_FALSE(response->XferData(packet.data(), length)) << "the pipe stays halted";
        EXPECT_EQ(response->UsbdStatus(), CYUSB_USBD_STATUS_STALL_PID);
    }

    // The reply and the acknowledgement wait behind the halt, in their order.
    ASSERT_TRUE(response->Reset());
    EXPECT_EQ(m_standIn->counters().clearHalts, 1u);
    length = 1024;
    ASSERT_TRUE(response->XferData(packet.data(), length));
    EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 4),
              (std::vector<std::uint8_t>{2, 1, 0, 1}));
    length = 1024;
    ASSERT_TRUE(response->XferData(packet.data(), length));
    // The acknowledgement repeats the command code in its first byte, which tells it apart from
    // the version reply that starts with 2.
    EXPECT_EQ(packet[0], kGetVersionCommand);
    EXPECT_EQ(packet[4], 0);
}

TEST_F(LibUsbBackendTest, PortCycleBringsTheDeviceBackAsANewOne)
{
    auto board = addFx3(EFx3Start::BootFlash);
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    std::uint32_t returned = 0;
    EXPECT_TRUE(CyUsb::deviceIoControl(device.DeviceHandle(), CYUSB_IOCTL_CYCLE_PORT, nullptr, 0, nullptr, 0,
                                       &returned));
    EXPECT_EQ(m_standIn->counters().resets, 1u);
    EXPECT_EQ(board.fx3->counters().portCycles, 1u);
    std::vector<std::uint8_t> version;
    // The old handle stays dead although the board itself returns. A caller has to list the
    // devices and open again, as the lines below do.
    EXPECT_FALSE(versionExchange(device, version));

    CBenchFixture::settle();
    ASSERT_EQ(device.DeviceCount(), 1);
    ASSERT_TRUE(device.Open(0));
    EXPECT_TRUE(versionExchange(device, version));
}

TEST_F(LibUsbBackendTest, DeviceThatDisappearsGivesErrorsNeverAHang)
{
    auto board = addFx3(EFx3Start::Firmware);
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ASSERT_TRUE(device.Open(0));
    auto* dataIn = device.EndPoints(kDataIn);
    std::vector<std::uint8_t> received(256);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CyUsb::createEvent(false, false);
    std::uint8_t* context = dataIn->BeginDataXfer(received.data(), 256, &overlapped);
    ASSERT_NE(context, nullptr);

    board.fx3->unplug();
    const Os::Duration start = Os::now();
    // True means that the transfer has completed, not that it succeeded. Unplugging completes the
    // pending read with an error, which ends even an infinite wait; FinishDataXfer then reports
    // what went wrong.
    EXPECT_TRUE(dataIn->WaitForXfer(&overlapped, CYUSB_INFINITE));
    EXPECT_LT(Os::now() - start, 1s);
    std::int32_t length = 256;
    EXPECT_FALSE(dataIn->FinishDataXfer(received.data(), length, &overlapped, context));
    EXPECT_EQ(dataIn->LastError(), CYUSB_ERROR_DEVICE_NOT_CONNECTED);
    CyUsb::closeEvent(overlapped.hEvent);

    auto request = commandPacket(kGetVersionCommand);
    length = 1024;
    EXPECT_FALSE(device.EndPoints(kCommandOut)->XferData(request.data(), length));
    EXPECT_EQ(device.EndPoints(kCommandOut)->LastError(), CYUSB_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(device.IsBootLoaderRunning());
    const std::uint8_t address = 0x02;
    std::uint32_t returned = 0;
    EXPECT_FALSE(CyUsb::deviceIoControl(device.DeviceHandle(), CYUSB_IOCTL_RESET_PIPE, &address, 1, nullptr,
                                        0, &returned));
    // A direct deviceIoControl call reports through getLastError(), while transfers made through
    // an endpoint report through that endpoint's LastError().
    EXPECT_EQ(CyUsb::getLastError(), CYUSB_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(device.DeviceCount(), 0);
    device.Close();
    EXPECT_EQ(m_standIn->counters().transfersAllocated, 0);
}

TEST_F(LibUsbBackendTest, DeviceWithoutPermissionIsReportedOnceWithTheRemedy)
{
    auto board = addFx3(EFx3Start::Firmware);
    // Two opens are refused and the third goes through, so the test sees two failures but expects
    // a single message.
    board.fx3->refuseOpens(2);
    CCyUSBDevice device(CyUsb::kApplicationGuid);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(device.Open(0));
    EXPECT_FALSE(device.Open(0));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(said, "permission denied"), 1u) << said;
    EXPECT_NE(said.find("/dev/bus/usb/001/"), std::string::npos) << said;
    // The message names the device by vendor and product number in hexadecimal, next to its bus
    // path and the rules file that grants access.
    EXPECT_NE(said.find("04B4:00F8"), std::string::npos) << said;
    EXPECT_NE(said.find("packaging/udev/60-kiv.rules"), std::string::npos) << said;
    EXPECT_TRUE(device.Open(0));
}

TEST_F(LibUsbBackendTest, WithoutUsbThereAreNoDevices)
{
    addFx3(EFx3Start::Firmware);
    // A failed device list reads as an empty bus, both through the device class and from the
    // backend directly.
    m_standIn->failDeviceList(LIBUSB_ERROR_NO_MEM);
    EXPECT_EQ(CCyUSBDevice(CyUsb::kApplicationGuid).DeviceCount(), 0);
    EXPECT_TRUE(m_backend->listing().empty());
    m_standIn->failInit(LIBUSB_ERROR_OTHER);
    // A failed libusb start gives a null backend, which is why SetUp checks the pointer before
    // installing it.
    EXPECT_EQ(CyUsb::CLibUsbBackend::create(m_standIn->api()), nullptr);
}
} // namespace
