#pragma once
// The two passes that bring FX3 devices away from firmware this library cannot drive: the boot-loader pass
// downloads the firmware image into the RAM of every device that runs the Cypress boot loader, and the
// obsolete-firmware pass erases the boot flash of devices that run the system's older firmware and hands
// them over to the boot loader.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Zandrel/Fx3DeviceSearch.h"
#include "Zandrel.h"

namespace Zandrel
{
class CEnumerationBarrier;

// How long a device may take to leave the old firmware's listing and to show up with the new one.
constexpr auto kReenumerationBound = std::chrono::seconds(20);

class CFx3BootloaderDownloadPass
{
public:
    // Looks for boot-loader devices under the search GUID; the devices come back under the re-open GUID.
    CFx3BootloaderDownloadPass(std::string firmwarePath, const GUID& searchGuid, const GUID& reopenGuid);

    // 0, or the file or extension failure that ended the pass at once, or the first download failure. A
    // device that cannot be opened or does not come back does not end the pass; it is listed in
    // unreachableDevices(). The boot-loader devices are found one after another; then each gets the image,
    // is restarted and is waited for on a thread of its own, so that their re-enumerations overlap.
    ZANDREL_RESULT Run();

    // Indexes (under the search GUID) of devices that could not be opened or did not come back in time.
    const std::vector<std::uint8_t>& unreachableDevices() const { return m_unreachable; }
    // The devices, as listed under the re-open GUID, that came back running the downloaded firmware.
    const std::vector<ListedDevice_t>& devicesBroughtUp() const { return m_broughtUp; }

private:
    ZANDREL_RESULT CheckImageFile() const;
    // Downloads to one device found under the search GUID. allOpened, when given, holds every device's
    // thread until each has opened its own index, before any device leaves the list and shifts the indexes.
    ZANDREL_RESULT DownloadTo(const Fx3DeviceRecord& record, const std::vector<ListedDevice_t>& listedBefore,
                              CEnumerationBarrier* allOpened);
    void WaitForReturn(std::uint8_t index, const ListedDevice_t& bootLoader,
                       const std::vector<ListedDevice_t>& listedBefore);
    // A device under the re-open GUID that was not listed before and that no other device claimed yet.
    bool ClaimReturnedDevice(const std::vector<ListedDevice_t>& listedBefore, ListedDevice_t& returned);
    void NoteUnreachable(std::uint8_t index);

    std::string m_firmwarePath;
    GUID m_searchGuid;
    GUID m_reopenGuid;
    std::mutex m_resultsMutex; // guards the two lists while the download threads run
    std::vector<std::uint8_t> m_unreachable;
    std::vector<ListedDevice_t> m_broughtUp;
};

class CFx3ObsoleteFirmwarePass
{
public:
    // 0: a device that cannot be opened or does not come back is logged and listed in unreachableDevices(),
    // and the pass goes on with the others.
    ZANDREL_RESULT Run();

    const std::vector<std::uint8_t>& unreachableDevices() const { return m_unreachable; }

private:
    std::vector<std::uint8_t> m_unreachable;
};
} // namespace Zandrel
