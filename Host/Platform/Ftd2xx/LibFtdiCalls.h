#pragma once
// Every libftdi1 and libusb call that the real backend makes, as one table, so that a test can put a stand-in
// below the backend. The backend treats the context and the USB device as opaque tokens: it never reads
// their fields itself, only through these entries.
//
// Return values are those of the library: 0 or a count on success, a negative number on failure, and the
// context's error string says what failed.

#include <ftdi.h>

#include <cstdint>

KIV_COMPONENT_API_BEGIN
namespace Ftd2xx
{
struct LibFtdiCalls_t
{
    ftdi_context* (*newContext)();
    void (*freeContext)(ftdi_context* context);
    int (*setInterface)(ftdi_context* context, ftdi_interface port);
    const char* (*errorString)(ftdi_context* context);

    // Listing: every device with the vendor and product ID, and where each sits on the bus.
    int (*findAll)(ftdi_context* context, ftdi_device_list** devices, int vendor, int product);
    void (*freeList)(ftdi_device_list** devices);
    std::uint8_t (*busNumber)(libusb_device* device);
    // The hub ports from the root down; returns how many, or a negative number.
    int (*portNumbers)(libusb_device* device, std::uint8_t* ports, int capacity);
    // Whether this process may open the device node at all (the udev rule gives the group access).
    bool (*mayOpen)(libusb_device* device);
    // The chip's release (bcdDevice): tells an FT2232H from its predecessor with the same IDs.
    int (*deviceRelease)(libusb_device* device);
    int (*usbStrings)(ftdi_context* context, libusb_device* device, char* manufacturer, int manufacturerSize,
                      char* description, int descriptionSize, char* serial, int serialSize);

    // One port of an opened chip.
    int (*openDevice)(ftdi_context* context, libusb_device* device);
    int (*closeDevice)(ftdi_context* context);
    // The USB time-outs of one bulk transfer.
    void (*setUsbTimeouts)(ftdi_context* context, int readMs, int writeMs);
    int (*readData)(ftdi_context* context, unsigned char* buffer, int size);
    int (*writeData)(ftdi_context* context, const unsigned char* data, int size);
    int (*setBitMode)(ftdi_context* context, unsigned char mask, unsigned char mode);
    int (*setLatencyTimer)(ftdi_context* context, unsigned char milliseconds);
    int (*setReadChunkSize)(ftdi_context* context, unsigned int size);
    int (*setWriteChunkSize)(ftdi_context* context, unsigned int size);
    int (*setFlowControl)(ftdi_context* context, int flowControl);
    int (*purgeReceive)(ftdi_context* context);
    int (*purgeTransmit)(ftdi_context* context);
    int (*resetChip)(ftdi_context* context);
    // A USB reset of the whole chip: it drops off the bus and comes back.
    int (*resetUsbPort)(ftdi_context* context);

    // The EEPROM: read into the context's image and decode, or set values and texts, build and write.
    int (*readEeprom)(ftdi_context* context);
    int (*decodeEeprom)(ftdi_context* context, int verbose);
    int (*eepromValue)(ftdi_context* context, ftdi_eeprom_value name, int* value);
    int (*setEepromValue)(ftdi_context* context, ftdi_eeprom_value name, int value);
    int (*eepromStrings)(ftdi_context* context, char* manufacturer, int manufacturerSize, char* description,
                         int descriptionSize, char* serial, int serialSize);
    int (*setEepromStrings)(ftdi_context* context, const char* manufacturer, const char* description,
                            const char* serial);
    int (*buildEeprom)(ftdi_context* context);
    int (*eepromImage)(ftdi_context* context, unsigned char* image, int size);
    int (*setEepromImage)(ftdi_context* context, const unsigned char* image, int size);
    int (*writeEeprom)(ftdi_context* context);
    int (*eraseEeprom)(ftdi_context* context);

    // major << 16 | minor << 8 | micro of the library below.
    std::uint32_t (*version)();
};

// The table over the installed libftdi1 and libusb-1.0.
const LibFtdiCalls_t& libFtdiCalls();
} // namespace Ftd2xx
KIV_COMPONENT_API_END
