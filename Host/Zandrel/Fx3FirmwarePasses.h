#pragma once
// The two passes that bring FX3 devices away from firmware this library cannot drive: the boot-loader pass
// downloads the firmware image into the RAM of every device that runs the Cypress boot loader, and the
// obsolete-firmware pass erases the boot flash of devices that run the system's older firmware and hands
// them over to the boot loader.

#include <cstdint>
#include <string>
#include <vector>

#include "Zandrel/Fx3DeviceSearch.h"
#include "Zandrel.h"

namespace Zandrel
{
// How long a device may take to leave the old firmware's listing and to show up with the new one.
constexpr auto kReenumerationBound = std::chrono::seconds(20);

class CFx3BootloaderDownloadPass
{
public:
    // Looks for boot-loader devices under the search GUID; the devices come back under the re-open GUID.
    CFx3BootloaderDownloadPass(std::string firmwarePath, const GUID& searchGuid, const GUID& reopenGuid);

    // 0, or the file, extension or download failure that ended the pass at once. A device that cannot be
    // opened or does not come back does not end the pass; it is listed in unreachableDevices().
    ZANDREL_RESULT Run();

    // Indexes (under the search GUID) of devices that could not be opened or did not come back in time.
    const std::vector<std::uint8_t>& unreachableDevices() const { return m_unreachable; }
    // The devices, as listed under the re-open GUID, that came back running the downloaded firmware.
    const std::vector<ListedDevice_t>& devicesBroughtUp() const { return m_broughtUp; }

private:
    ZANDREL_RESULT CheckImageFile() const;
    void WaitForReturn(std::uint8_t index, const ListedDevice_t& bootLoader,
                       const std::vector<ListedDevice_t>& listedBefore);

    std::string m_firmwarePath;
    GUID m_searchGuid;
    GUID m_reopenGuid;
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
