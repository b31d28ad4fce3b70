#pragma once
// The FX3 half of the device lister: what the libusb backend sees of the FX3 boards attached to this PC.

#include <memory>
#include <ostream>

namespace CyUsb
{
class CLibUsbBackend;
}

// Prints each FX3 device (port path and device node, description, serial number, USB speed and what it
// runs), or that there is none. A machine without USB, or where libusb cannot start, has none: that is not
// an error.
void ListFx3Devices(std::ostream& out);
// The same over a given backend; null stands for a machine where libusb cannot start.
void ListFx3Devices(std::ostream& out, const std::shared_ptr<CyUsb::CLibUsbBackend>& backend);
