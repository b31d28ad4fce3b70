// The FX3 half of the device lister, over the libusb backend with a stand-in of libusb that answers from
// the simulated FX3 boards; and on this machine's own USB, where no board is attached.
#include <gtest/gtest.h>

#include <sstream>

#include "CyUsb/CyUsbBackend.h"
#include "CyUsb/LibUsbBackend.h"
#include "ListDevices/Fx3Listing.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/LibUsbStandIn.h"

using TestSupport::EFx3Start;

namespace
{
class Fx3ListingTest : public ::testing::Test
{
protected:
    // Boards are numbered in the order they are added, which the expected device indexes and USB
    // ports rely on. Each is kept in m_boards so that a test can still change its behaviour
    // afterwards.
    void addFx3(EFx3Start start, const std::string& serial, Simulator::EFx3Speed speed)
    {
        TestSupport::Fx3Options_t options;
        options.start = start;
        options.device.serialNumber = serial;
        options.device.speed = speed;
        m_boards.push_back(m_bench.addFx3(options));
    }

    std::string listing()
    {
        TestSupport::CBenchFixture::settle();
        std::ostringstream out;
        ListFx3Devices(out, CyUsb::CLibUsbBackend::create(m_standIn.api()));
        return out.str();
    }

    TestSupport::CBenchFixture m_bench;
    TestSupport::CLibUsbStandIn m_standIn{CyUsb::currentBackend()};
    std::vector<TestSupport::Fx3Board_t> m_boards;
};

TEST_F(Fx3ListingTest, ShowsWhereEachDeviceIsWhatItIsAndWhatItRuns)
{
    addFx3(EFx3Start::Firmware, "SIM-FX3-0001", Simulator::EFx3Speed::Super);
    addFx3(EFx3Start::BootLoader, "SIM-FX3-0002", Simulator::EFx3Speed::High);
    addFx3(EFx3Start::Firmware, "SIM-FX3-0003", Simulator::EFx3Speed::Super);
    // Applies to the board added last, device 2 in the listing.
    m_boards.back().fx3->refuseOpens(1);
    const std::string text = listing();
    // rfind with position 0 can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(text.rfind("FX3 devices: 3\n", 0), 0u) << text;
    // The expected text stops after the bus directory because the device number that follows is
    // not fixed by the test.
    EXPECT_NE(text.find("  FX3 device 0: USB port 1-1 (/dev/bus/usb/001/"), std::string::npos) << text;
    EXPECT_NE(text.find("    description:   FX3 slave FIFO firmware (simulated)\n"
                        "    manufacturer:  Velmorant (simulated bench)\n"
                        "    serial number: SIM-FX3-0001\n"
                        "    speed:         Super speed\n"
                        "    firmware:      slave-FIFO firmware (04B4:00F8)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    serial number: SIM-FX3-0002\n"
                        "    speed:         High speed\n"
                        "    firmware:      boot loader (04B4:00F3)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  FX3 device 2: USB port 1-3 (/dev/bus/usb/001/"), std::string::npos) << text;
    // The speed follows the refusal directly: it is known without opening the device, while
    // description, manufacturer and serial number are left out.
    EXPECT_NE(text.find("    cannot be opened: permission denied (install the udev rules, see the README)\n"
                        "    speed:         Super speed\n"),
              std::string::npos)
        << text;
}

// Three causes give the same line: no board, a failing device list and a failing initialisation.
// The board is added before the failures, so their "none" cannot come from an empty bench.
TEST_F(Fx3ListingTest, NoUsbOrNoDeviceIsNoDevicesWithoutAnError)
{
    EXPECT_EQ(listing(), "FX3 devices: none\n");
    addFx3(EFx3Start::Firmware, "SIM-FX3-0001", Simulator::EFx3Speed::Super);
    m_standIn.failDeviceList(LIBUSB_ERROR_IO);
    EXPECT_EQ(listing(), "FX3 devices: none\n");
    m_standIn.failInit(LIBUSB_ERROR_OTHER);
    EXPECT_EQ(listing(), "FX3 devices: none\n");
}

// Runs without the fixture, on whatever USB the machine has, so only the heading's start can be
// checked and not the count.
TEST(Fx3ListingOnThisMachine, ListsWhatLibUsbSeesWithoutFailing)
{
    std::ostringstream out;
    ListFx3Devices(out);
    EXPECT_EQ(out.str().rfind("FX3 devices: ", 0), 0u) << out.str();
}
} // namespace
