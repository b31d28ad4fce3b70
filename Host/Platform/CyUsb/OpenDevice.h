#pragma once
// Inside the kit: one open handle on a backend device, shared by the device object and its endpoints, and
// the transfer state that events wait on.

#include <cstdint>
#include <memory>
#include <mutex>

#include "CyUsb/CyUsbBackend.h"
#include "CyUsb/CyUsbTypes.h"

KIV_COMPONENT_API_BEGIN
namespace CyUsb
{
struct OpenDevice
{
    std::shared_ptr<IUsbDevice> device;
    UsbDeviceIdentity_t identity;
    CYUSB_HANDLE handle = 0;

    ~OpenDevice();
};

// Opens the backend device and gives it a handle token; null when it refuses.
std::shared_ptr<OpenDevice> openDevice(std::shared_ptr<IUsbDevice> device);

// One bulk transfer in flight. Driving it polls the backend once; when it ends, the result is kept, the
// OVERLAPPED (when still given) is filled in and the event is signalled.
struct TransferState
{
    std::mutex mutex;
    std::shared_ptr<IUsbDevice> device;
    std::uint64_t id = 0;
    bool done = false;
    BulkStatus_t result{};
    CYUSB_HANDLE event = 0;
    OVERLAPPED* overlapped = nullptr;

    // Returns true when the transfer has ended; nextChangeAt gets the backend's hint while it runs.
    bool drive(Os::Duration& nextChangeAt);
    void cancel();
};

// Ties a transfer to its event, so that a wait on the event drives it.
void bindTransferToEvent(CYUSB_HANDLE event, const std::shared_ptr<TransferState>& transfer);
} // namespace CyUsb
KIV_COMPONENT_API_END
