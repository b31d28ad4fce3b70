/*
 * Prints a plain-text list of the FX3 devices that a libusb backend reports, one block of lines
 * per device. The first overload creates a backend and passes it to the second, which does the
 * printing and also accepts a backend the caller already has.
 */
#include "ListDevices/Fx3Listing.h"

#include <cstdio>
#include <string>

#include "CyUsb/LibUsbBackend.h"

namespace
{
// Device texts are ASCII in practice; anything else shows as '?' rather than as broken bytes.
std::string printable(const std::u16string& text)
{
    // Works on UTF-16 units, so a character stored as a surrogate pair shows as two question
    // marks. Control characters are replaced as well, which keeps a line break in a device text
    // from splitting the listing.
    std::string result;
    for (char16_t unit : text)
        result += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    return result;
}

std::string speedText(int speed)
{
    switch (speed)
    {
        case LIBUSB_SPEED_LOW:
            return "Low speed";
        case LIBUSB_SPEED_FULL:
            return "Full speed";
        case LIBUSB_SPEED_HIGH:
            return "High speed";
        // Both super-speed values share one text, so the listing does not tell them apart.
        case LIBUSB_SPEED_SUPER:
        case LIBUSB_SPEED_SUPER_PLUS:
            return "Super speed";
        default:
            return "Unknown speed";
    }
}

std::string usbId(const CyUsb::UsbDeviceDescriptor_t& descriptor)
{
    // Two 16-bit ids take nine characters and a terminator, so 16 bytes are enough.
    char text[16];
    std::snprintf(text, sizeof(text), "%04X:%04X", descriptor.idVendor, descriptor.idProduct);
    return text;
}
} // namespace

void ListFx3Devices(std::ostream& out)
{
    ListFx3Devices(out, CyUsb::CLibUsbBackend::create());
}

void ListFx3Devices(std::ostream& out, const std::shared_ptr<CyUsb::CLibUsbBackend>& backend)
{
    // A null backend counts as an empty list and prints "none".
    const auto devices = backend ? backend->listing() : std::vector<CyUsb::LibUsbDeviceListing_t>{};
    if (devices.empty())
    {
        out << "FX3 devices: none\n";
        return;
    }
    out << "FX3 devices: " << devices.size() << "\n";
    for (std::size_t i = 0; i < devices.size(); ++i)
    {
        const auto& device = devices[i];
        out << "  FX3 device " << i << ": USB port " << device.portPath << " (" << device.deviceNode << ")\n";
        // The three texts are shown only for a device without an open problem; otherwise the
        // reason takes their place. Speed and firmware state follow in both cases.
        if (device.openProblem.empty())
        {
            out << "    description:   " << printable(device.product) << "\n";
            out << "    manufacturer:  " << printable(device.manufacturer) << "\n";
            out << "    serial number: " << printable(device.serialNumber) << "\n";
        }
        else
            out << "    cannot be opened: " << device.openProblem << "\n";
        out << "    speed:         " << speedText(device.speed) << "\n";
        out << "    firmware:      "
            << CyUsb::fx3FirmwareState(device.descriptor.idVendor, device.descriptor.idProduct) << " ("
            << usbId(device.descriptor) << ")\n";
    }
}
