#pragma once
// The backend over libusb-1.0: the FX3 devices on the PC's USB buses, found by the IDs that the driver GUID
// table knows. Bulk transfers run on libusb's asynchronous interface without a thread of their own: polling
// a transfer handles libusb's events, so the kit's event waits are what completes them.
//
// Every libusb call goes through a LibUsbApi_t table; create() takes the library's own by default.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CyUsb/CyUsbBackend.h"
#include "CyUsb/LibUsbApi.h"
#include "CyUsb/UsbDescriptors.h"

KIV_COMPONENT_API_BEGIN
namespace CyUsb
{
// What the device lister shows of one device.
struct LibUsbDeviceListing_t
{
    std::string portPath;   // "<bus>-<port>.<port>...", as the kernel names the port
    std::string deviceNode; // "/dev/bus/usb/<bus>/<address>"
    UsbDeviceDescriptor_t descriptor;
    int speed; // a libusb_speed
    // Empty when the device could be opened and its strings read; else why not.
    std::string openProblem;
    std::u16string manufacturer;
    std::u16string product;
    std::u16string serialNumber;
};

class CLibUsbBus;
class CLibUsbDevice;

class KIV_COMPONENT_API CLibUsbBackend : public IUsbBackend
{
public:
    // Null when libusb cannot start (no USB support on this machine): then there is nothing to list.
    static std::shared_ptr<CLibUsbBackend> create(const LibUsbApi_t& api = realLibUsbApi());
    explicit CLibUsbBackend(std::shared_ptr<CLibUsbBus> bus);
    ~CLibUsbBackend() override;

    std::vector<std::shared_ptr<IUsbDevice>> devices() override;

    // The devices with what each shows when it is opened for a moment.
    std::vector<LibUsbDeviceListing_t> listing();

private:
    std::shared_ptr<CLibUsbBus> m_bus;
    // The devices made so far, by libusb device, so that one enumeration stays one object (its opens are
    // counted together) until it is gone.
    std::mutex m_knownMutex;
    std::map<libusb_device*, std::weak_ptr<CLibUsbDevice>> m_known;

    std::vector<std::shared_ptr<CLibUsbDevice>> fx3Devices();
};

// What an FX3 with that USB ID runs: "boot loader", "older firmware" or "slave-FIFO firmware"; empty for an
// ID of no FX3 state.
std::string fx3FirmwareState(std::uint16_t vendorId, std::uint16_t productId);
} // namespace CyUsb
KIV_COMPONENT_API_END
