#pragma once
// What the library keeps of one FX3 device: its descriptor, names and IDs as the driver reported them when
// the device was open at a given index.

#include <array>
#include <cstdint>
#include <string>

#include "Zandrel.h"

class CCyUSBDevice;

namespace Zandrel
{
struct Fx3DeviceRecord
{
    std::array<std::uint8_t, 18> descriptor{};
    std::uint8_t configurations = 0;
    std::uint8_t deviceIndex = 0;
    std::string friendlyName;
    std::string deviceName;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    std::uint16_t maxPacketSize = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubclass = 0;
    // ZandrelUsbSpeed: the major digit of the descriptor's USB release number.
    int usbSpeed = 0;
};

// Reads the record of the device that is open on the device object at the index.
Fx3DeviceRecord buildDeviceRecord(CCyUSBDevice& device, std::uint8_t deviceIndex);

// Copies a record into the interface's fixed-size record, every text cut to 255 characters and terminated.
void copyToDeviceInfo(const Fx3DeviceRecord& record, CypressFx3DeviceInfo_t& info);
} // namespace Zandrel
