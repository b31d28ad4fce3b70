// The real entries of the libftdi1 table, and the few things libftdi1 leaves to libusb.
#include "Ftd2xx/LibFtdiCalls.h"

#include <libusb.h>

#include <cstdio>
#include <unistd.h>

namespace Ftd2xx
{
namespace
{
std::uint8_t busNumber(libusb_device* device)
{
    return libusb_get_bus_number(device);
}

int portNumbers(libusb_device* device, std::uint8_t* ports, int capacity)
{
    // USB allows at most seven ports in a path, so the eight bytes that the backend passes
    // suffice; a smaller array can make libusb return an overflow error.
    return libusb_get_port_numbers(device, ports, capacity);
}

bool mayOpen(libusb_device* device)
{
    char path[64];
    // The numbers are padded to three digits as in the device tree: bus 1, address 12 gives
    // /dev/bus/usb/001/012.
    std::snprintf(path, sizeof(path), "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    // Without the node (no udev, a container) the open itself says what is wrong.
    if (::access(path, F_OK) != 0)
        return true;
    return ::access(path, R_OK | W_OK) == 0;
}

int deviceRelease(libusb_device* device)
{
    libusb_device_descriptor descriptor{};
    int result = libusb_get_device_descriptor(device, &descriptor);
    // A release is 16 bits wide and never negative, so callers can tell it from a libusb error by
    // its sign.
    return result < 0 ? result : descriptor.bcdDevice;
}

void setUsbTimeouts(ftdi_context* context, int readMs, int writeMs)
{
    // Both are in milliseconds and stored straight in the context, so they apply to the transfers
    // started afterwards.
    context->usb_read_timeout = readMs;
    context->usb_write_timeout = writeMs;
}

int resetUsbPort(ftdi_context* context)
{
    // Needs an open device; without one it fails before libusb is called.
    if (context->usb_dev == nullptr)
        return -1;
    int result = libusb_reset_device(context->usb_dev);
    // A chip whose descriptors changed comes back as a new device: that is the cycle done.
    return result == LIBUSB_ERROR_NOT_FOUND ? 0 : result;
}

int setEepromStrings(ftdi_context* context, const char* manufacturer, const char* description,
                     const char* serial)
{
    return ftdi_eeprom_set_strings(context, manufacturer, description, serial);
}

std::uint32_t version()
{
    ftdi_version_info info = ftdi_get_library_version();
    // One byte per part, so version 1.5.2 gives 0x010502.
    return (static_cast<std::uint32_t>(info.major & 0xFF) << 16) |
           (static_cast<std::uint32_t>(info.minor & 0xFF) << 8) |
           static_cast<std::uint32_t>(info.micro & 0xFF);
}

// The entries are matched to the fields of LibFtdiCalls_t by position, so both must change
// together. The compiler catches a swap only where the signatures differ: ftdi_tciflush and
// ftdi_tcoflush, for example, could change places unnoticed and purge the wrong direction.
const LibFtdiCalls_t kCalls = {
    ftdi_new,
    ftdi_free,
    ftdi_set_interface,
    ftdi_get_error_string,
    ftdi_usb_find_all,
    ftdi_list_free,
    busNumber,
    portNumbers,
    mayOpen,
    deviceRelease,
    ftdi_usb_get_strings,
    ftdi_usb_open_dev,
    ftdi_usb_close,
    setUsbTimeouts,
    ftdi_read_data,
    ftdi_write_data,
    ftdi_set_bitmode,
    ftdi_set_latency_timer,
    ftdi_read_data_set_chunksize,
    ftdi_write_data_set_chunksize,
    ftdi_setflowctrl,
    ftdi_tciflush,
    ftdi_tcoflush,
    ftdi_usb_reset,
    resetUsbPort,
    ftdi_read_eeprom,
    ftdi_eeprom_decode,
    ftdi_get_eeprom_value,
    ftdi_set_eeprom_value,
    ftdi_eeprom_get_strings,
    setEepromStrings,
    ftdi_eeprom_build,
    ftdi_get_eeprom_buf,
    ftdi_set_eeprom_buf,
    ftdi_write_eeprom,
    ftdi_erase_eeprom,
    version,
};
} // namespace

const LibFtdiCalls_t& libFtdiCalls()
{
    // The table has static storage, so the reference that a backend keeps stays valid.
    return kCalls;
}
} // namespace Ftd2xx
