#pragma once
// A stand-in for the libusb calls that the kit's libusb backend makes. It answers from the devices of
// another backend of the kit (the simulated bench's), so that the real backend is tested against the same
// device models as everything else: the stand-in only translates (descriptors, string requests, transfer
// records and their statuses), the models decide. One stand-in per process at a time; it does not wait
// inside its event handling, since under virtual time the kit's own waits pass the time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CyUsb/CyUsbBackend.h"
#include "CyUsb/LibUsbApi.h"

namespace TestSupport
{
struct LibUsbStandInCounters_t
{
    unsigned opens = 0;
    unsigned closes = 0;
    unsigned claims = 0;
    unsigned releases = 0;
    unsigned controlTransfers = 0;
    unsigned submits = 0;
    unsigned cancels = 0;
    unsigned clearHalts = 0;
    unsigned resets = 0;
    int transfersAllocated = 0;             // allocated and not yet freed
    int configsAllocated = 0;               // configuration descriptors not yet freed
    std::uint16_t largestControlLength = 0; // of the vendor requests
};

class CLibUsbStandIn
{
public:
    explicit CLibUsbStandIn(std::shared_ptr<CyUsb::IUsbBackend> bus);
    ~CLibUsbStandIn();
    CLibUsbStandIn(const CLibUsbStandIn&) = delete;
    CLibUsbStandIn& operator=(const CLibUsbStandIn&) = delete;

    const CyUsb::LibUsbApi_t& api() const;

    // libusb_init answers with this error (0: it starts).
    void failInit(int error);
    // Listing the devices fails with this error (0: it works).
    void failDeviceList(int error);
    // What an open that the device refuses answers (by default: permission denied).
    void setRefusedOpenError(int error);

    LibUsbStandInCounters_t counters() const;
};
} // namespace TestSupport
