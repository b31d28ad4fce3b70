/*
 * Maps a driver interface GUID to the USB IDs it stands for, and compares and prints GUIDs. Both
 * lookups rest on usbIdsForGuid, so an ID added there also reaches guidCoversDevice; an unknown
 * GUID gives an empty list and therefore covers no device.
 */
#include "CyUsb/DriverGuids.h"

#include <cstdio>
#include <cstring>

namespace CyUsb
{
const GUID kApplicationGuid = {0x4C0400CE, 0xE5A4, 0x43B2, {0xAC, 0x8D, 0xD0, 0x46, 0xA6, 0x16, 0x12, 0x16}};
const GUID kCypressDefaultGuid = {
    0xAE18AA60, 0x7F6A, 0x11D4, {0x97, 0xDD, 0x00, 0x01, 0x02, 0x29, 0xB9, 0x59}};

std::vector<UsbId_t> usbIdsForGuid(const GUID& guid)
{
    if (sameGuid(guid, kApplicationGuid))
        return {kSlaveFifoFirmwareId};
    if (sameGuid(guid, kCypressDefaultGuid))
        return {kBootLoaderId, kObsoleteFirmwareId};
    return {};
}

bool guidCoversDevice(const GUID& guid, std::uint16_t vendorId, std::uint16_t productId)
{
    for (const auto& id : usbIdsForGuid(guid))
        if (id.vendorId == vendorId && id.productId == productId)
            return true;
    return false;
}

bool sameGuid(const GUID& left, const GUID& right)
{
    return left.Data1 == right.Data1 && left.Data2 == right.Data2 && left.Data3 == right.Data3 &&
           std::memcmp(left.Data4, right.Data4, sizeof(left.Data4)) == 0;
}

std::string guidToString(const GUID& guid)
{
    // The text takes 38 characters (32 hex digits, 4 dashes, 2 braces) and a terminator, 39 bytes
    // in all, so 40 is enough.
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}
} // namespace CyUsb
