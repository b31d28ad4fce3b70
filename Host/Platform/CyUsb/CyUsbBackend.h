#pragma once
// Below the kit: what it needs of the USB devices attached to the PC. The simulated bench provides one
// backend; the one over libusb-1.0 (LibUsbBackend.h) reaches real boards. The kit chooses its backend once
// per process: an installed one, else the bench named by KIV_BENCH (through Os::loadBenchFromEnvironment),
// else the libusb one (no devices when libusb cannot start).

#include <cstdint>
#include <memory>
#include <vector>

#include "CyUsb/UsbDescriptors.h"
#include "Os/Os.h"

KIV_COMPONENT_API_BEGIN
namespace CyUsb
{
// The outcome of a control transfer.
struct ControlResult_t
{
    bool succeeded;
    std::uint32_t bytesTransferred;
    std::uint32_t usbdStatus; // CYUSB_USBD_STATUS_*
};

// The state of a bulk transfer that was submitted.
struct BulkStatus_t
{
    bool pending;                   // still on the bus; the rest is meaningless then
    bool succeeded;                 // when not pending
    std::uint32_t usbdStatus;       // CYUSB_USBD_STATUS_*
    std::uint32_t ntStatus;         // CYUSB_STATUS_*
    std::vector<std::uint8_t> data; // an IN transfer's bytes (its size is the byte count)
    std::uint32_t bytesTransferred; // an OUT transfer's byte count
    // While pending: the time (Os::now) at which polling again may show a change, or zero when unknown.
    Os::Duration nextChangeAt;
};

// One device on the bus, as long as it stays enumerated. A device that re-enumerates (port cycle, new
// firmware) becomes a new IUsbDevice; the old one reports itself detached and fails every transfer.
class IUsbDevice
{
public:
    virtual ~IUsbDevice() = default;

    virtual UsbDeviceIdentity_t identity() = 0;
    virtual bool attached() = 0;

    // Opening can fail (a device that refuses); open and close are counted, one close per open.
    virtual bool open() = 0;
    virtual void close() = 0;

    // data holds setup.wLength bytes: what is sent (OUT) or room for what comes back (IN).
    virtual ControlResult_t controlTransfer(const UsbSetupPacket_t& setup, std::uint8_t* data,
                                            std::uint32_t timeoutMilliseconds) = 0;

    // Bulk transfers: submit returns a transfer number (never 0); poll reports its state and, once it is no
    // longer pending, forgets it; cancel ends it as cancelled.
    virtual std::uint64_t submitBulk(std::uint8_t endpointAddress, const std::uint8_t* outData,
                                     std::uint32_t length) = 0;
    virtual BulkStatus_t pollBulk(std::uint64_t transfer) = 0;
    virtual void cancelBulk(std::uint64_t transfer) = 0;

    // Pipe and port control: abort cancels the pipe's pending transfers; reset clears a halt (stall);
    // cycle port makes the device re-enumerate.
    virtual bool abortPipe(std::uint8_t endpointAddress) = 0;
    virtual bool resetPipe(std::uint8_t endpointAddress) = 0;
    virtual bool cyclePort() = 0;
};

class IUsbBackend
{
public:
    virtual ~IUsbBackend() = default;
    // Every device attached now, in a stable order.
    virtual std::vector<std::shared_ptr<IUsbDevice>> devices() = 0;
};

// Makes the backend the one the kit uses (null removes it). The simulator's bench installer calls it.
void installBackend(std::shared_ptr<IUsbBackend> backend);
// The backend in use: the installed one, else the bench of KIV_BENCH, else the libusb one (null when libusb
// cannot start).
std::shared_ptr<IUsbBackend> currentBackend();
} // namespace CyUsb
KIV_COMPONENT_API_END
