/*
 * Describes the USB calls as plain function pointers with libusb's own signatures, so the backend
 * can run on the library or on substitutes without a change. A substitute has to keep libusb's
 * pairing rules too, since the backend relies on them for the lifetime of devices, handles and
 * transfers.
 */
#pragma once
// The libusb-1.0 calls that the real backend makes, gathered in one table so that a test can put a stand-in
// of the USB stack under the backend. realLibUsbApi() holds the library's own functions.

#include <sys/time.h>

#include <cstdint>

#include <libusb.h>

KIV_COMPONENT_API_BEGIN
namespace CyUsb
{
// The initializer in realLibUsbApi() lists its values in this order, so a new member must be added
// at the same place in both.
struct LibUsbApi_t
{
    int (*init)(libusb_context** context);
    void (*exit)(libusb_context* context);
    const libusb_version* (*getVersion)();

    // A list obtained here goes back through freeDeviceList; with unrefDevices non-zero that also
    // drops the list's reference on each device, and a device kept longer needs its own refDevice.
    ssize_t (*getDeviceList)(libusb_context* context, libusb_device*** list);
    void (*freeDeviceList)(libusb_device** list, int unrefDevices);
    libusb_device* (*refDevice)(libusb_device* device);
    void (*unrefDevice)(libusb_device* device);
    int (*getDeviceDescriptor)(libusb_device* device, libusb_device_descriptor* descriptor);
    int (*getActiveConfigDescriptor)(libusb_device* device, libusb_config_descriptor** config);
    void (*freeConfigDescriptor)(libusb_config_descriptor* config);
    std::uint8_t (*getBusNumber)(libusb_device* device);
    int (*getPortNumbers)(libusb_device* device, std::uint8_t* numbers, int length);
    std::uint8_t (*getDeviceAddress)(libusb_device* device);
    int (*getDeviceSpeed)(libusb_device* device);

    int (*open)(libusb_device* device, libusb_device_handle** handle);
    void (*close)(libusb_device_handle* handle);
    int (*claimInterface)(libusb_device_handle* handle, int interfaceNumber);
    int (*releaseInterface)(libusb_device_handle* handle, int interfaceNumber);

    int (*controlTransfer)(libusb_device_handle* handle, std::uint8_t requestType, std::uint8_t request,
                           std::uint16_t value, std::uint16_t index, unsigned char* data,
                           std::uint16_t length, unsigned int timeoutMilliseconds);
    // A submitted transfer may be freed only after its callback has run. Cancelling merely asks
    // for that: the callback still comes later, from event handling.
    libusb_transfer* (*allocTransfer)(int isoPackets);
    void (*freeTransfer)(libusb_transfer* transfer);
    int (*submitTransfer)(libusb_transfer* transfer);
    int (*cancelTransfer)(libusb_transfer* transfer);
    int (*handleEventsTimeoutCompleted)(libusb_context* context, timeval* timeout, int* completed);

    int (*clearHalt)(libusb_device_handle* handle, unsigned char endpoint);
    int (*resetDevice)(libusb_device_handle* handle);
};

const LibUsbApi_t& realLibUsbApi();
} // namespace CyUsb
KIV_COMPONENT_API_END
