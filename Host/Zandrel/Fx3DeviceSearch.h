#pragma once
// Looking for FX3 devices while they change firmware: opening an index with retries, telling devices apart
// across re-enumerations, and bounded waits for a device to leave or join a driver interface's list.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Os/Os.h"
#include "Zandrel/Fx3DeviceRecord.h"
#include "Zandrel.h"

class CCyUSBDevice;

namespace Zandrel
{
// One device as it is listed now. A device that re-enumerates with other firmware shows another
// descriptor, so it never compares equal to what it was before, even when the driver keeps its name.
struct ListedDevice_t
{
    std::string deviceName;
    std::array<std::uint8_t, 18> descriptor{};
    std::string serialNumber;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool opened = false;
};

bool operator==(const ListedDevice_t& left, const ListedDevice_t& right);

ListedDevice_t listedDeviceOf(const Fx3DeviceRecord& record);

// The same physical device, whatever firmware it runs now: the same driver name, or else the same serial
// number and USB IDs.
bool isSameDevice(const ListedDevice_t& left, const ListedDevice_t& right);

// Every device under the GUID now, by index; a device that cannot be opened is listed with opened clear.
std::vector<ListedDevice_t> listDevicesUnder(const GUID& guid);

// Opens the index on the device object: up to 10 tries, with a 1 s pause and an "   Attempt n" line (7)
// after each failed one.
bool openWithRetries(CCyUSBDevice& device, std::uint8_t index);

// Checks the condition every 100 ms until it holds or the bound has passed; true when it held.
bool pollUntil(const std::function<bool()>& condition, Os::Duration bound);

// Makes the open device re-enumerate; a failure only sets the object's last error.
void cyclePort(CCyUSBDevice& device);
} // namespace Zandrel
