/*
 * Defines equality of two device descriptors over all fourteen fields, with inequality as its
 * negation, so the two operators cannot disagree.
 */
#include "CyUsb/UsbDescriptors.h"

namespace CyUsb
{
bool operator==(const UsbDeviceDescriptor_t& left, const UsbDeviceDescriptor_t& right)
{
    // The three string fields are only indexes, so two units with different serial number texts
    // can compare equal. A field added to the struct must be added here too.
    return left.bLength == right.bLength && left.bDescriptorType == right.bDescriptorType &&
           left.bcdUSB == right.bcdUSB && left.bDeviceClass == right.bDeviceClass &&
           left.bDeviceSubClass == right.bDeviceSubClass && left.bDeviceProtocol == right.bDeviceProtocol &&
           left.bMaxPacketSize0 == right.bMaxPacketSize0 && left.idVendor == right.idVendor &&
           left.idProduct == right.idProduct && left.bcdDevice == right.bcdDevice &&
           left.iManufacturer == right.iManufacturer && left.iProduct == right.iProduct &&
           left.iSerialNumber == right.iSerialNumber && left.bNumConfigurations == right.bNumConfigurations;
}

bool operator!=(const UsbDeviceDescriptor_t& left, const UsbDeviceDescriptor_t& right)
{
    return !(left == right);
}
} // namespace CyUsb
