#pragma once
// Linux has no driver interface GUIDs: this table says which USB IDs each GUID stands for, so that a
// device list under a GUID is the attached devices with one of its IDs.

#include <cstdint>
#include <string>
#include <vector>

#include "CyUsb/CyUsbTypes.h"

KIV_COMPONENT_API_BEGIN
namespace CyUsb
{
struct UsbId_t
{
    std::uint16_t vendorId;
    std::uint16_t productId;
};

// The GUID of an FX3 that runs the system's slave-FIFO firmware: {4C0400CE-E5A4-43B2-AC8D-D046A6161216}.
extern const GUID kApplicationGuid;
// The GUID of the driver's default binding: {AE18AA60-7F6A-11D4-97DD-00010229B959}.
extern const GUID kCypressDefaultGuid;

// The USB IDs: the slave-FIFO firmware's own ID, the FX3 ROM boot loader and the older firmware.
constexpr UsbId_t kSlaveFifoFirmwareId{0x04B4, 0x00F8};
constexpr UsbId_t kBootLoaderId{0x04B4, 0x00F3};
constexpr UsbId_t kObsoleteFirmwareId{0x04B4, 0x00F1};

// The IDs a GUID stands for; empty for a GUID the table does not know.
std::vector<UsbId_t> usbIdsForGuid(const GUID& guid);
bool guidCoversDevice(const GUID& guid, std::uint16_t vendorId, std::uint16_t productId);

bool sameGuid(const GUID& left, const GUID& right);
// Registry format with braces and upper-case digits: "{4C0400CE-E5A4-43B2-AC8D-D046A6161216}".
std::string guidToString(const GUID& guid);
} // namespace CyUsb
KIV_COMPONENT_API_END
