/*
 * Turns a scan of the USB buses into a stable list of port objects. A listing first copies what it
 * needs about each chip into plain records, with no lock held, and releases the library's list and
 * context. It then sorts the records by location and merges them into the map of known chips under
 * the backend's mutex. The port objects in that map are reused, so a device handed out earlier is
 * the same object in a later listing.
 */
#include "Ftd2xx/LibFtdiBackend.h"

#include <algorithm>
#include <tuple>

namespace Ftd2xx
{
namespace
{
// The release numbers (bcdDevice) of the chips with these IDs.
constexpr int kFt2232hRelease = 0x0700;
constexpr int kFt2232cRelease = 0x0500;

struct FoundChip_t
{
    UsbId_t id;
    LibFtdiLocation_t location;
    std::uint32_t type;
    bool mayOpen;
    std::string description;
    std::string serialNumber;
};

// A failed descriptor read arrives here as a negative number, matches neither release and so gives
// the unknown type; the chip is still listed.
std::uint32_t chipType(int release)
{
    if (release == kFt2232hRelease)
        return FT_DEVICE_2232H;
    if (release == kFt2232cRelease)
        return FT_DEVICE_2232C;
    return FT_DEVICE_UNKNOWN;
}
} // namespace

const std::vector<UsbId_t>& listedUsbIds()
{
    // Never destroyed, like the session that lists with it.
    static const std::vector<UsbId_t>* const ids = new std::vector<UsbId_t>{{0x0403, 0x6010}};
    return *ids;
}

CLibFtdiBackend::CLibFtdiBackend(const LibFtdiCalls_t& calls) : m_calls(calls) {}

FT_STATUS CLibFtdiBackend::listDevices(std::vector<std::shared_ptr<IFtd2xxDevice>>& devices)
{
    devices.clear();
    std::vector<FoundChip_t> found;
    ftdi_context* context = m_calls.newContext();
    // No USB at all (no /dev/bus/usb in a container, libusb not starting) is a bus without devices.
    if (context == nullptr)
        return FT_OK;
    for (const UsbId_t& id : listedUsbIds())
    {
        ftdi_device_list* list = nullptr;
        // A failed search for one ID pair skips that pair only; chips found under other pairs are
        // kept.
        if (m_calls.findAll(context, &list, id.vendorId, id.productId) < 0)
            continue;
        for (ftdi_device_list* entry = list; entry != nullptr; entry = entry->next)
        {
            std::uint8_t ports[8] = {};
            int depth = m_calls.portNumbers(entry->dev, ports, sizeof(ports));
            // Failure to get the hub ports gives a negative depth, which is clamped to 0 so that
            // the range stays valid; the location is then the bus with no ports.
            FoundChip_t chip{
                id,
                {m_calls.busNumber(entry->dev), std::vector<std::uint8_t>(ports, ports + std::max(depth, 0))},
                chipType(m_calls.deviceRelease(entry->dev)),
                m_calls.mayOpen(entry->dev),
                {},
                {}};
            char manufacturer[128] = {};
            char description[128] = {};
            char serial[128] = {};
            // Reading the texts means opening the device, so this is not tried without access. On
            // failure both texts stay empty, which the merge below relies on.
            if (chip.mayOpen &&
                m_calls.usbStrings(context, entry->dev, manufacturer, sizeof(manufacturer), description,
                                   sizeof(description), serial, sizeof(serial)) >= 0)
            {
                chip.description = description;
                chip.serialNumber = serial;
            }
            found.push_back(std::move(chip));
        }
        // The USB devices belong to this list, so it is freed only after the last entry has been
        // copied.
        m_calls.freeList(&list);
    }
    m_calls.freeContext(context);

    std::sort(found.begin(), found.end(), [](const FoundChip_t& left, const FoundChip_t& right) {
        // Ports compare element by element: on bus 1, {2} comes before {2, 1}, which comes before
        // {3}; bus 2 follows all of them.
        return std::tie(left.location.bus, left.location.ports) <
               std::tie(right.location.bus, right.location.ports);
    });
    std::lock_guard<std::mutex> lock(m_mutex);
    for (FoundChip_t& chip : found)
    {
        auto key = std::make_pair(chip.location.bus, chip.location.ports);
        // Creates an empty entry for a new location; its null chip is what the next test looks
        // for.
        ChipPorts_t& known = m_chips[key];
        if (!known.chip)
        {
            known.chip = std::make_shared<LibFtdiChip_t>();
            known.portA = std::make_shared<CLibFtdiPort>(m_calls, known.chip, 'A');
            known.portB = std::make_shared<CLibFtdiPort>(m_calls, known.chip, 'B');
        }
        {
            // Taken while the backend's mutex is held. Code that needs both must keep this order,
            // or two threads can deadlock.
            std::lock_guard<std::mutex> chipLock(known.chip->mutex);
            known.chip->vendorId = chip.id.vendorId;
            known.chip->productId = chip.id.productId;
            known.chip->type = chip.type;
            known.chip->location = chip.location;
            known.chip->mayOpen = chip.mayOpen;
            // A chip of this process that is open keeps the texts it was listed with.
            if (chip.mayOpen && (!chip.description.empty() || !chip.serialNumber.empty()))
            {
                known.chip->description = chip.description;
                known.chip->serialNumber = chip.serialNumber;
            }
            else if (!chip.mayOpen)
            {
                known.chip->description.clear();
                known.chip->serialNumber.clear();
            }
        }
        // Two entries per chip, so the chip at sorted position 2 has the indexes 4 and 5.
        devices.push_back(known.portA);
        devices.push_back(known.portB);
    }
    return FT_OK;
}

FT_STATUS CLibFtdiBackend::libraryVersion(std::uint32_t& version)
{
    version = m_calls.version();
    return FT_OK;
}
} // namespace Ftd2xx
