/*
 * Fills the call table with the libusb functions the program is linked with, once, on first use.
 */
#include "CyUsb/LibUsbApi.h"

namespace CyUsb
{
const LibUsbApi_t& realLibUsbApi()
{
    // The entries are matched to the members by position. Neighbours of the same type, such as the
    // submit and cancel calls, can be swapped without a compile error, so keep the order of the
    // struct.
    static const LibUsbApi_t api{
        libusb_init,
        libusb_exit,
        libusb_get_version,
        libusb_get_device_list,
        libusb_free_device_list,
        libusb_ref_device,
        libusb_unref_device,
        libusb_get_device_descriptor,
        libusb_get_active_config_descriptor,
        libusb_free_config_descriptor,
        libusb_get_bus_number,
        libusb_get_port_numbers,
        libusb_get_device_address,
        libusb_get_device_speed,
        libusb_open,
        libusb_close,
        libusb_claim_interface,
        libusb_release_interface,
        libusb_control_transfer,
        libusb_alloc_transfer,
        libusb_free_transfer,
        libusb_submit_transfer,
        libusb_cancel_transfer,
        libusb_handle_events_timeout_completed,
        libusb_clear_halt,
        libusb_reset_device,
    };
    return api;
}
} // namespace CyUsb
