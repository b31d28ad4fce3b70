#pragma once
// USB records as they travel on the wire, and the backend-neutral view of one attached device.

#include <cstdint>
#include <string>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace CyUsb
{
// The 18-byte standard device descriptor, field for field (little-endian words as on the wire).
struct UsbDeviceDescriptor_t
{
    std::uint8_t bLength;
    std::uint8_t bDescriptorType;
    std::uint16_t bcdUSB;
    std::uint8_t bDeviceClass;
    std::uint8_t bDeviceSubClass;
    std::uint8_t bDeviceProtocol;
    std::uint8_t bMaxPacketSize0;
    std::uint16_t idVendor;
    std::uint16_t idProduct;
    std::uint16_t bcdDevice;
    std::uint8_t iManufacturer;
    std::uint8_t iProduct;
    std::uint8_t iSerialNumber;
    std::uint8_t bNumConfigurations;
};
static_assert(sizeof(UsbDeviceDescriptor_t) == 18, "the device descriptor is 18 bytes");

bool operator==(const UsbDeviceDescriptor_t& left, const UsbDeviceDescriptor_t& right);
bool operator!=(const UsbDeviceDescriptor_t& left, const UsbDeviceDescriptor_t& right);

// Transfer types in an endpoint's attributes (bits 1:0).
enum class EEndpointType : std::uint8_t
{
    Control = 0,
    Isochronous = 1,
    Bulk = 2,
    Interrupt = 3
};

// One endpoint of the current interface; bit 7 of the address set means IN (device to host).
struct UsbEndpointDescriptor_t
{
    std::uint8_t address;
    std::uint8_t attributes;
    std::uint16_t maxPacketSize;
};

// What the kit reads of a device when it opens it. Texts are what the driver reports; string descriptors
// are UTF-16 and never longer than 255 code units.
struct UsbDeviceIdentity_t
{
    UsbDeviceDescriptor_t descriptor;
    std::string deviceName;
    std::string friendlyName;
    std::u16string manufacturer;
    std::u16string product;
    std::u16string serialNumber;
    std::uint32_t driverVersion;
    // The endpoints of the current interface of the current configuration, control endpoint excluded.
    std::vector<UsbEndpointDescriptor_t> endpoints;
};

// The eight bytes that start a control transfer.
struct UsbSetupPacket_t
{
    std::uint8_t bmRequestType; // bit 7: 1 device to host
    std::uint8_t bRequest;
    std::uint16_t wValue;
    std::uint16_t wIndex;
    std::uint16_t wLength;
};
} // namespace CyUsb
KIV_COMPONENT_API_END
