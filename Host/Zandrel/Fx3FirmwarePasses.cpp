#include "Zandrel/Fx3FirmwarePasses.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/DriverGuids.h"
#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/CypressFx3BootloaderChannel.h"
#include "Zandrel/EnumerationBarrier.h"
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
// Opens the listed index; a device that cannot be opened is logged and noted, and the pass goes on.
bool openListedIndex(CCyUSBDevice& device, std::uint8_t index, std::vector<std::uint8_t>& unreachable)
{
    KIV_LOG(Common::LogDebug, "Opening device ", static_cast<int>(index));
    if (openWithRetries(device, index))
        return true;
    KIV_LOG(Common::LogError, "Unable to open device ", static_cast<int>(index), " timed out");
    unreachable.push_back(index);
    return false;
}

// Waits, within one bound, for the device to leave its list and then, when a GUID to join is given, for a
// device that was not listed there before to appear under it.
bool waitForReenumeration(const GUID& leftGuid, const ListedDevice_t& gone, const GUID* joinGuid,
                          const std::vector<ListedDevice_t>& listedBefore, ListedDevice_t& joined)
{
    const Os::Duration end = Os::now() + kReenumerationBound;
    if (!pollUntil([&] { return !isStillListed(leftGuid, gone); }, kReenumerationBound))
        return false;
    if (joinGuid == nullptr)
        return true;
    return pollUntil([&] { return findNewDevice(*joinGuid, listedBefore, joined); },
                     std::max(Os::now(), end) - Os::now());
}

// Walks the devices under a GUID while some of them re-enumerate. Indexes shift as devices leave the list
// for their new firmware, so the list is read again after each device that was handed over, and devices
// already offered are recognised rather than counted.
class CDeviceListWalk
{
public:
    CDeviceListWalk(const GUID& guid, std::vector<std::uint8_t>& unreachable)
        : m_guid(guid), m_unreachable(unreachable), m_device(std::make_shared<CCyUSBDevice>(guid)),
          m_count(m_device->DeviceCount())
    {
    }

    std::uint8_t deviceCount() const { return m_count; }
    const std::shared_ptr<CCyUSBDevice>& device() const { return m_device; }

    // Opens the next device not offered before and gives its record; false when the list is done.
    bool Next(Fx3DeviceRecord& record)
    {
        if (m_advance)
            ++m_index;
        m_advance = true;
        for (; m_index < m_count && m_handedOver < kMostDevicesActedOn; ++m_index)
        {
            if (!openListedIndex(*m_device, m_index, m_unreachable))
                continue;
            record = buildDeviceRecord(*m_device, m_index);
            const ListedDevice_t listed = listedDeviceOf(record);
            if (isListed(m_examined, listed))
                continue;
            m_examined.push_back(listed);
            return true;
        }
        return false;
    }

    // The device offered last has been told to re-enumerate: the device object lets go of it.
    void Release()
    {
        m_device->Close();
        m_device.reset();
        ++m_handedOver;
    }

    // Once it has gone, the list is read again; the next device may now stand at the same index.
    void Relist()
    {
        m_device = std::make_shared<CCyUSBDevice>(m_guid);
        m_count = m_device->DeviceCount();
        m_advance = false;
    }

private:
    GUID m_guid;
    std::vector<std::uint8_t>& m_unreachable;
    std::shared_ptr<CCyUSBDevice> m_device;
    std::uint8_t m_count = 0;
    std::uint8_t m_index = 0;
    bool m_advance = false;
    int m_handedOver = 0;
    std::vector<ListedDevice_t> m_examined;
};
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
    std::vector<Fx3DeviceRecord> bootLoaders;
    {
        CDeviceListWalk walk(m_searchGuid, m_unreachable);
        KIV_LOG(Common::LogNotice, "Detected ", static_cast<int>(walk.deviceCount()),
                " devices using driver GUID", searchText);
        Fx3DeviceRecord record;
        while (walk.Next(record))
        {
            CCypressFx3BootloaderChannel channel(record, walk.device());
            if (!channel.IsBootloaderRunning())
                continue;
            KIV_LOG(Common::LogNotice, "Cypress Bootloader detected on device ",
                    static_cast<int>(record.deviceIndex), " downloading firmware image: ", m_firmwarePath);
            if (bootLoaders.empty())
            {
                if (const ZANDREL_RESULT fileResult = CheckImageFile())
                    return fileResult;
            }
            bootLoaders.push_back(record);
        }
        walk.device()->Close();
    }
    if (bootLoaders.empty())
        return ZANDREL_SUCCESS;

    // What was listed under the re-open GUID before any device was restarted: each device that comes back
    // is one that was not there.
    const std::vector<ListedDevice_t> listedBefore = listDevicesUnder(m_reopenGuid);
    std::vector<ZANDREL_RESULT> results(bootLoaders.size(), ZANDREL_SUCCESS);
    CEnumerationBarrier allOpened(bootLoaders.size());
    std::vector<std::thread> threads;
    std::vector<Os::CTimelineFork> timelines(bootLoaders.size());
    for (std::size_t i = 0; i < bootLoaders.size(); ++i)
    {
        try
        {
            threads.emplace_back(
                timelines[i].wrap([this, i, &bootLoaders, &listedBefore, &results, &allOpened] {
                    results[i] = DownloadTo(bootLoaders[i], listedBefore, &allOpened);
                }));
        }
        catch (const std::exception& error)
        {
            // The devices left over are served one after another once the threads are done.
            KIV_LOG(Common::LogError, "Cannot start the download thread of device ",
                    static_cast<int>(bootLoaders[i].deviceIndex), ": ", error.what());
            allOpened.release(bootLoaders.size() - threads.size());
            break;
        }
    }
    for (auto& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < threads.size(); ++i)
        timelines[i].join();
    for (std::size_t i = threads.size(); i < bootLoaders.size(); ++i)
        results[i] = DownloadTo(bootLoaders[i], listedBefore, nullptr);
    for (const ZANDREL_RESULT result : results)
    {
        if (result != ZANDREL_SUCCESS)
            return result;
    }
    return ZANDREL_SUCCESS;
}

ZANDREL_RESULT CFx3BootloaderDownloadPass::DownloadTo(const Fx3DeviceRecord& record,
                                                      const std::vector<ListedDevice_t>& listedBefore,
                                                      CEnumerationBarrier* allOpened)
{
    const std::uint8_t index = record.deviceIndex;
    auto device = std::make_shared<CCyUSBDevice>(m_searchGuid);
    const bool opened = openWithRetries(*device, index);
    if (allOpened)
        allOpened->arriveAndWait();
    // The list may have changed since the device was found: only the same device gets the image.
    if (!opened || !isSameDevice(listedDeviceOf(buildDeviceRecord(*device, index)), listedDeviceOf(record)))
    {
        KIV_LOG(Common::LogError, "Unable to open device ", static_cast<int>(index), " timed out");
        NoteUnreachable(index);
        return ZANDREL_SUCCESS;
    }
    {
        CCypressFx3BootloaderChannel channel(record, device);
        if (const ZANDREL_RESULT result = channel.Download(m_firmwarePath, FX3_MEDIA_RAM))
            return result;
        cyclePort(*device);
    }
    device->Close();
    device.reset();
    WaitForReturn(index, listedDeviceOf(record), listedBefore);
    return ZANDREL_SUCCESS;
}

void CFx3BootloaderDownloadPass::NoteUnreachable(std::uint8_t index)
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    m_unreachable.push_back(index);
}

bool CFx3BootloaderDownloadPass::ClaimReturnedDevice(const std::vector<ListedDevice_t>& listedBefore,
                                                     ListedDevice_t& returned)
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    for (const auto& device : listDevicesUnder(m_reopenGuid))
    {
        if (device.opened && !isListed(listedBefore, device) && !isListed(m_broughtUp, device))
        {
            returned = device;
            m_broughtUp.push_back(device);
            return true;
        }
    }
    return false;
}

void CFx3BootloaderDownloadPass::WaitForReturn(std::uint8_t index, const ListedDevice_t& bootLoader,
                                               const std::vector<ListedDevice_t>& listedBefore)
{
    KIV_LOG(Common::LogDebug, "Re-opening device ", static_cast<int>(index));
    const Os::Duration end = Os::now() + kReenumerationBound;
    bool back = pollUntil([&] { return !isStillListed(m_searchGuid, bootLoader); }, kReenumerationBound);
    // Under the same GUID leaving the boot loader's listing is all there is to wait for.
    if (back && !CyUsb::sameGuid(m_searchGuid, m_reopenGuid))
    {
        ListedDevice_t returned;
        back = pollUntil([&] { return ClaimReturnedDevice(listedBefore, returned); },
                         std::max(Os::now(), end) - Os::now());
    }
    if (!back)
    {
        KIV_LOG(Common::LogError, "Unable to open device ", static_cast<int>(index), ", timed out");
        NoteUnreachable(index);
        return;
    }
    KIV_LOG(Common::LogInformational, "Device ", static_cast<int>(index), " re-opened with new firmware");
}

ZANDREL_RESULT CFx3ObsoleteFirmwarePass::Run()
{
    const GUID& defaultGuid = CyUsb::kCypressDefaultGuid;
    KIV_LOG(Common::LogNotice, "Checking for devices running obsolete firmware");
    CDeviceListWalk walk(defaultGuid, m_unreachable);
    KIV_LOG(Common::LogNotice, "Detected ", static_cast<int>(walk.deviceCount()),
            " devices using default Cypress driver");

    Fx3DeviceRecord record;
    while (walk.Next(record))
    {
        if (record.vendorId != kCypressVendorId || record.productId != kObsoleteFirmwareProductId)
            continue;
        const std::uint8_t index = record.deviceIndex;
        const std::vector<ListedDevice_t> listedBefore = listDevicesUnder(defaultGuid);
        {
            CObsoleteFirmwareChannel channel(record, walk.device());
            if (channel.Open() != ZANDREL_SUCCESS)
            {
                m_unreachable.push_back(index);
                continue;
            }
            KIV_LOG(Common::LogInformational, channelLogPrefix(index), "Erasing FX3 flash");
            if (!answersAsOlderFirmware(channel))
            {
                KIV_LOG(Common::LogWarning, channelLogPrefix(index),
                        "does not answer as the older firmware - the device is left unchanged");
                continue;
            }
            if (channel.Send({CObsoleteFirmwareChannel::kEraseFlashCommand, 0, 32}) == ZANDREL_SUCCESS)
                channel.CheckAck(CObsoleteFirmwareChannel::kEraseFlashCommand, kLongestWaitMilliseconds);
            KIV_LOG(Common::LogWarning, "Starting bootloader");
            if (channel.Send({CObsoleteFirmwareChannel::kStartBootloaderCommand}) == ZANDREL_SUCCESS)
                Os::sleepFor(kObsoleteHandOverPause);
            cyclePort(*walk.device());
        }
        walk.Release();

        KIV_LOG(Common::LogDebug, "Re-opening device ", static_cast<int>(index));
        // The device comes back under the same GUID, now as the boot loader.
        ListedDevice_t bootLoader;
        if (waitForReenumeration(defaultGuid, listedDeviceOf(record), &defaultGuid, listedBefore, bootLoader))
        {
            KIV_LOG(Common::LogInformational, "Device ", static_cast<int>(index),
                    " re-opened with bootloader running");
        }
        else
        {
            KIV_LOG(Common::LogError, "Unable to open device ", static_cast<int>(index), ", timed out");
            m_unreachable.push_back(index);
        }
        walk.Relist();
    }
    return ZANDREL_SUCCESS;
}
} // namespace Zandrel
