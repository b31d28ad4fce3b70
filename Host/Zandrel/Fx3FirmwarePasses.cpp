#include "Zandrel/Fx3FirmwarePasses.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/DriverGuids.h"
#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/CypressFx3BootloaderChannel.h"
#include "Zandrel/Fx3CommandProtocol.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"
#include "Zandrel/ObsoleteFirmwareChannel.h"

namespace Zandrel
{
namespace
{
constexpr std::uint16_t kCypressVendorId = 0x04B4;
constexpr std::uint16_t kObsoleteFirmwareProductId = 0x00F1;
constexpr auto kObsoleteHandOverPause = std::chrono::milliseconds(2000);
// Every device examined is remembered, and each re-enumeration can add at most one device to a list, so
// a pass ends; this bounds it even against a bench that keeps adding devices.
constexpr int kMostDevicesActedOn = 255;

// The older firmware answers its flash-select command with its own echo and a clean status. Other firmware
// can carry the same USB IDs (they are the vendor's example IDs); a device that does not answer so is not
// erased.
bool answersAsOlderFirmware(CObsoleteFirmwareChannel& channel)
{
    const std::uint32_t select = CObsoleteFirmwareChannel::kSelectFlashCommand;
    if (channel.Send({select, 2}) != ZANDREL_SUCCESS)
        return false;
    std::vector<std::uint8_t> reply;
    if (channel.Read(select, reply) != ZANDREL_SUCCESS)
        return false;
    return Fx3CommandProtocol::wordAt(reply, 0) == select && Fx3CommandProtocol::wordAt(reply, 4) == 0;
}

bool isListed(const std::vector<ListedDevice_t>& devices, const ListedDevice_t& device)
{
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

bool isStillListed(const GUID& guid, const ListedDevice_t& device)
{
    return isListed(listDevicesUnder(guid), device);
}

// A device under the GUID that was not there before, as it is listed now; nothing when none is new.
bool findNewDevice(const GUID& guid, const std::vector<ListedDevice_t>& before, ListedDevice_t& found)
{
    for (const auto& device : listDevicesUnder(guid))
    {
        if (device.opened && !isListed(before, device))
        {
            found = device;
            return true;
        }
    }
    return false;
}
} // namespace

CFx3BootloaderDownloadPass::CFx3BootloaderDownloadPass(std::string firmwarePath, const GUID& searchGuid,
                                                       const GUID& reopenGuid)
    : m_firmwarePath(std::move(firmwarePath)), m_searchGuid(searchGuid), m_reopenGuid(reopenGuid)
{
}

ZANDREL_RESULT CFx3BootloaderDownloadPass::CheckImageFile() const
{
    if (!Common::fileExists(m_firmwarePath))
    {
        KIV_LOG(Common::LogNotice, "Firmware download aborted - file ", m_firmwarePath,
                " could not be found");
        return ZANDREL_ERROR_FILE_NOT_FOUND;
    }
    if (Common::getFileExtensionA(m_firmwarePath) != ".img")
    {
        KIV_LOG(Common::LogNotice, "Firmware download aborted - file ", m_firmwarePath,
                " is not a .img file");
        return ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG;
    }
    return ZANDREL_SUCCESS;
}

ZANDREL_RESULT CFx3BootloaderDownloadPass::Run()
{
    const std::string searchText = CyUsb::guidToString(m_searchGuid);
    KIV_LOG(Common::LogNotice, "Checking for devices running bootloader with driver GUID ", searchText);
    auto device = std::make_shared<CCyUSBDevice>(m_searchGuid);
    std::uint8_t count = device->DeviceCount();
    KIV_LOG(Common::LogNotice, "Detected ", static_cast<int>(count), " devices using driver GUID",
            searchText);

    // Indexes shift while devices leave this list for their new firmware, so the list is read again after
    // each download, and devices already examined are recognised rather than counted.
    std::vector<ListedDevice_t> examined;
    int actedOn = 0;
    std::uint8_t index = 0;
    while (index < count && actedOn < kMostDevicesActedOn)
    {
        KIV_LOG(Common::LogDebug, "Opening device ", static_cast<int>(index));
        if (!openWithRetries(*device, index))
        {
            KIV_LOG(Common::LogError, "Unable to open device ", static_cast<int>(index), " timed out");
            m_unreachable.push_back(index);
            ++index;
            continue;
        }
        const Fx3DeviceRecord record = buildDeviceRecord(*device, index);
        const ListedDevice_t bootLoader = listedDeviceOf(record);
        if (isListed(examined, bootLoader))
        {
            ++index;
            continue;
        }
        examined.push_back(bootLoader);

        std::vector<ListedDevice_t> listedBefore;
        {
            CCypressFx3BootloaderChannel channel(record, device);
            if (!channel.IsBootloaderRunning())
            {
                ++index;
                continue;
            }
            KIV_LOG(Common::LogNotice, "Cypress Bootloader detected on device ", static_cast<int>(index),
                    " downloading firmware image: ", m_firmwarePath);
            if (const ZANDREL_RESULT fileResult = CheckImageFile())
                return fileResult;
            listedBefore = listDevicesUnder(m_reopenGuid);
            if (const ZANDREL_RESULT result = channel.Download(m_firmwarePath, FX3_MEDIA_RAM))
                return result;
            cyclePort(*device);
        }
        device->Close();
        device.reset();
        ++actedOn;

        WaitForReturn(index, bootLoader, listedBefore);
        device = std::make_shared<CCyUSBDevice>(m_searchGuid);
        count = device->DeviceCount();
    }
    return ZANDREL_SUCCESS;
}

void CFx3BootloaderDownloadPass::WaitForReturn(std::uint8_t index, const ListedDevice_t& bootLoader,
                                               const std::vector<ListedDevice_t>& listedBefore)
{
    KIV_LOG(Common::LogDebug, "Re-opening device ", static_cast<int>(index));
    const Os::Duration end = Os::now() + kReenumerationBound;
    bool back = pollUntil([&] { return !isStillListed(m_searchGuid, bootLoader); }, kReenumerationBound);
    ListedDevice_t returned;
    if (back && !CyUsb::sameGuid(m_searchGuid, m_reopenGuid))
    {
        const Os::Duration left = std::max(Os::now(), end) - Os::now();
        back = pollUntil([&] { return findNewDevice(m_reopenGuid, listedBefore, returned); }, left);
    }
    if (!back)
    {
        KIV_LOG(Common::LogError, "Unable to open device ", static_cast<int>(index), ", timed out");
        m_unreachable.push_back(index);
        return;
    }
    KIV_LOG(Common::LogInformational, "Device ", static_cast<int>(index), " re-opened with new firmware");
    if (returned.opened)
        m_broughtUp.push_back(returned);
}

ZANDREL_RESULT CFx3ObsoleteFirmwarePass::Run()
{
    const GUID& defaultGuid = CyUsb::kCypressDefaultGuid;
    KIV_LOG(Common::LogNotice, "Checking for devices running obsolete firmware");
    auto device = std::make_shared<CCyUSBDevice>(defaultGuid);
    std::uint8_t count = device->DeviceCount();
    KIV_LOG(Common::LogNotice, "Detected ", static_cast<int>(count), " devices using default Cypress driver");

    std::vector<ListedDevice_t> examined;
    int actedOn = 0;
    std::uint8_t index = 0;
    while (index < count && actedOn < kMostDevicesActedOn)
    {
        KIV_LOG(Common::LogDebug, "Opening device ", static_cast<int>(index));
        if (!openWithRetries(*device, index))
        {
            KIV_LOG(Common::LogError, "Unable to open device ", static_cast<int>(index), " timed out");
            m_unreachable.push_back(index);
            ++index;
            continue;
        }
        if (device->VendorID() != kCypressVendorId || device->ProductID() != kObsoleteFirmwareProductId)
        {
            ++index;
            continue;
        }
        const Fx3DeviceRecord record = buildDeviceRecord(*device, index);
        const ListedDevice_t obsolete = listedDeviceOf(record);
        if (isListed(examined, obsolete))
        {
            ++index;
            continue;
        }
        examined.push_back(obsolete);
        const std::vector<ListedDevice_t> listedBefore = listDevicesUnder(defaultGuid);
        {
            CObsoleteFirmwareChannel channel(record, device);
            if (channel.Open() != ZANDREL_SUCCESS)
            {
                m_unreachable.push_back(index);
                ++index;
                continue;
            }
            KIV_LOG(Common::LogInformational, channelLogPrefix(index), "Erasing FX3 flash");
            if (!answersAsOlderFirmware(channel))
            {
                KIV_LOG(Common::LogWarning, channelLogPrefix(index),
                        "does not answer as the older firmware - the device is left unchanged");
                ++index;
                continue;
            }
            if (channel.Send({CObsoleteFirmwareChannel::kEraseFlashCommand, 0, 32}) == ZANDREL_SUCCESS)
                channel.CheckAck(CObsoleteFirmwareChannel::kEraseFlashCommand, kLongestWaitMilliseconds);
            KIV_LOG(Common::LogWarning, "Starting bootloader");
            if (channel.Send({CObsoleteFirmwareChannel::kStartBootloaderCommand}) == ZANDREL_SUCCESS)
                Os::sleepFor(kObsoleteHandOverPause);
            cyclePort(*device);
        }
        device->Close();
        device.reset();
        ++actedOn;

        KIV_LOG(Common::LogDebug, "Re-opening device ", static_cast<int>(index));
        // The device comes back under the same GUID, now as the boot loader.
        const Os::Duration end = Os::now() + kReenumerationBound;
        ListedDevice_t bootLoader;
        const bool back =
            pollUntil([&] { return !isStillListed(defaultGuid, obsolete); }, kReenumerationBound) &&
            pollUntil([&] { return findNewDevice(defaultGuid, listedBefore, bootLoader); },
                      std::max(Os::now(), end) - Os::now());
        if (back)
        {
            KIV_LOG(Common::LogInformational, "Device ", static_cast<int>(index),
                    " re-opened with bootloader running");
        }
        else
        {
            KIV_LOG(Common::LogError, "Unable to open device ", static_cast<int>(index), ", timed out");
            m_unreachable.push_back(index);
        }
        device = std::make_shared<CCyUSBDevice>(defaultGuid);
        count = device->DeviceCount();
    }
    return ZANDREL_SUCCESS;
}
} // namespace Zandrel
