// A process that installs no backend itself finds the bench named by KIV_BENCH. This program links only the
// kit: the simulator comes in through the environment, as it does for the GUI program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/DriverGuids.h"

TEST(CyUsbBenchFile, DevicesOfTheBenchNamedByTheEnvironmentAreListed)
{
    ASSERT_EQ(::setenv("KIV_BENCH", KIV_CYUSB_FIXTURES "/fx3-bench.json", 1), 0);
    CCyUSBDevice application(CyUsb::kApplicationGuid);
    CCyUSBDevice loader(CyUsb::kCypressDefaultGuid);
    EXPECT_EQ(application.DeviceCount(), 1); // booted the image in its boot flash
    EXPECT_EQ(loader.DeviceCount(), 1);      // an erased boot flash leaves the boot loader running
    ASSERT_TRUE(application.Open(0));
    EXPECT_EQ(application.SerialNumber(), u"SIM-FX3-0001");
    ASSERT_TRUE(loader.Open(0));
    EXPECT_TRUE(loader.IsBootLoaderRunning());
}
