/*
 * Reads an open device's descriptor, names and IDs into one record, and flattens such a record
 * into the fixed-size structure of the public interface. The descriptor strings turn from UTF-16
 * into UTF-8 on the way in, and each text is cut to its field on the way out. The record owns its
 * strings and bytes, so it stays usable after the device is closed.
 */
#include "Zandrel/Fx3DeviceRecord.h"

#include <algorithm>
#include <cstring>

#include "CyUsb/CyUsbDevice.h"

namespace Zandrel
{
namespace
{
// The string descriptors are UTF-16; on this platform texts are UTF-8.
std::string toNarrowText(const std::u16string& text)
{
    std::string narrow;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        std::uint32_t code = text[i];
        // The length test keeps text[i + 1] in range. D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, and ++i consumes the second unit so that it is not encoded again.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80)
        {
            narrow += static_cast<char>(code);
        }
        else if (code < 0x800)
        {
            narrow += static_cast<char>(0xC0 | (code >> 6));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            // U+20AC, for example, becomes E2 82 AC: four bits in the lead byte, then six in each
            // of the two that follow.
            narrow += static_cast<char>(0xE0 | (code >> 12));
            narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            narrow += static_cast<char>(0xF0 | (code >> 18));
            narrow += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return narrow;
}

void copyText(const std::string& text, char (&field)[256])
{
    // The array reference keeps sizeof at 256, where a plain pointer would give the pointer's
    // size. One byte is held back for the terminator, so a 300-byte text keeps its first 255.
    const std::size_t length = std::min<std::size_t>(text.size(), sizeof(field) - 1);
    // Clearing the whole field supplies the terminator and removes whatever the caller's structure
    // held behind a shorter text.
    std::memset(field, 0, sizeof(field));
    std::memcpy(field, text.data(), length);
}
} // namespace

Fx3DeviceRecord buildDeviceRecord(CCyUSBDevice& device, std::uint8_t deviceIndex)
{
    Fx3DeviceRecord record;
    CyUsb::UsbDeviceDescriptor_t descriptor{};
    device.GetDeviceDescriptor(&descriptor);
    std::memcpy(record.descriptor.data(), &descriptor, record.descriptor.size());
    record.configurations = device.ConfigCount();
    record.deviceIndex = deviceIndex;
    record.friendlyName = device.FriendlyName();
    record.deviceName = device.DeviceName();
    record.manufacturer = toNarrowText(device.Manufacturer());
    record.product = toNarrowText(device.Product());
    record.serialNumber = toNarrowText(device.SerialNumber());
    record.maxPacketSize = device.MaxPacketSize();
    record.vendorId = device.VendorID();
    record.productId = device.ProductID();
    record.deviceClass = device.DevClass();
    record.deviceSubclass = device.DevSubClass();
    // The release number is binary-coded decimal: 0x0310 gives 3 and 0x0200 gives 2.
    record.usbSpeed = device.BcdUSB() >> 8;
    return record;
}

// The raw descriptor, the device index and the USB speed have no counterpart here; a caller that
// needs them must keep the record.
void copyToDeviceInfo(const Fx3DeviceRecord& record, CypressFx3DeviceInfo_t& info)
{
    info.VendorID = record.vendorId;
    info.ProductID = record.productId;
    copyText(record.deviceName, info.DeviceName);
    copyText(record.friendlyName, info.FriendlyName);
    copyText(record.manufacturer, info.Manufacturer);
    copyText(record.product, info.Product);
    copyText(record.serialNumber, info.SerialNumber);
    info.MaxPacketSize = record.maxPacketSize;
    info.Configurations = record.configurations;
    info.Class = record.deviceClass;
    info.Subclass = record.deviceSubclass;
}
} // namespace Zandrel
