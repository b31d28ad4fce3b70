/*
 * Takes snapshots of the devices under a driver GUID and supplies the retries and bounded waits
 * needed while devices come and go. Each listing opens an index, reduces its record to the fields
 * used for comparison and closes it again, so later comparisons need no open device. Equality asks
 * whether a listing is unchanged, while isSameDevice asks whether the same hardware is behind two
 * listings.
 */
#include "Zandrel/Fx3DeviceSearch.h"

#include <chrono>
#include <cstring>

#include "Common/DiagnosticLogging.h"
#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/CyUsbSystem.h"

namespace Zandrel
{
namespace
{
constexpr int kOpenTries = 10;
constexpr auto kOpenRetryPause = std::chrono::milliseconds(1000);
constexpr auto kPollInterval = std::chrono::milliseconds(100);
} // namespace

bool operator==(const ListedDevice_t& left, const ListedDevice_t& right)
{
    // The USB IDs need no comparison of their own, because the device descriptor contains them.
    // Two entries that could not be opened compare equal, as both hold only defaults.
    return left.opened == right.opened && left.deviceName == right.deviceName &&
           left.descriptor == right.descriptor && left.serialNumber == right.serialNumber;
}

ListedDevice_t listedDeviceOf(const Fx3DeviceRecord& record)
{
    ListedDevice_t listed;
    listed.deviceName = record.deviceName;
    listed.descriptor = record.descriptor;
    listed.serialNumber = record.serialNumber;
    listed.vendorId = record.vendorId;
    listed.productId = record.productId;
    listed.opened = true;
    return listed;
}

bool isSameDevice(const ListedDevice_t& left, const ListedDevice_t& right)
{
    if (!left.opened || !right.opened)
        return false;
    // As soon as one side has a name, names alone decide: a named and an unnamed entry differ even
    // with equal serial numbers. Two empty serial numbers never count as a match.
    if (!left.deviceName.empty() || !right.deviceName.empty())
        return left.deviceName == right.deviceName;
    return !left.serialNumber.empty() && left.serialNumber == right.serialNumber &&
           left.vendorId == right.vendorId && left.productId == right.productId;
}

std::vector<ListedDevice_t> listDevicesUnder(const GUID& guid)
{
    CCyUSBDevice device(guid);
    const std::uint8_t count = device.DeviceCount();
    // Sized up front so that position equals device index; a device that fails to open keeps its
    // default entry instead of shifting the later ones.
    std::vector<ListedDevice_t> devices(count);
    for (std::uint8_t index = 0; index < count; ++index)
    {
        if (!device.Open(index))
            continue;
        devices[index] = listedDeviceOf(buildDeviceRecord(device, index));
        device.Close();
    }
    return devices;
}

bool openWithRetries(CCyUSBDevice& device, std::uint8_t index)
{
    for (int attempt = 1; attempt <= kOpenTries; ++attempt)
    {
        if (device.Open(index))
            return true;
        // The pause follows the last try too, so a complete failure spends 10 s in pauses alone.
        Os::sleepFor(kOpenRetryPause);
        KIV_LOG(Common::LogDebug, "   Attempt ", attempt);
    }
    return false;
}

bool pollUntil(const std::function<bool()>& condition, Os::Duration bound)
{
    const Os::Duration end = Os::now() + bound;
    // The condition is tested before the clock, so it runs at least once even with a zero bound,
    // and once more after the last sleep. With a bound of 250 ms and an instant condition, the
    // checks fall at about 0, 100, 200 and 300 ms. A slow condition can overrun the bound, since
    // nothing interrupts it.
    while (!condition())
    {
        if (Os::now() >= end)
            return false;
        Os::sleepFor(kPollInterval);
    }
    return true;
}

void cyclePort(CCyUSBDevice& device)
{
    std::uint32_t returned = 0;
    if (!CyUsb::deviceIoControl(device.DeviceHandle(), CYUSB_IOCTL_CYCLE_PORT, nullptr, 0, nullptr, 0,
                                &returned))
        device.SetLastError(CyUsb::getLastError());
}
} // namespace Zandrel
