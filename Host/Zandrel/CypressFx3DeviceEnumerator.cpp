/*
 * Lists the FX3 devices on the bus, sorts out those whose firmware this library cannot work with,
 * and keeps a record of the usable ones for the later info and channel queries. A full enumeration
 * first loads firmware into devices found in the boot loader, then examines the listed devices in
 * parallel, one thread per device, and finally takes devices with unsupported firmware through the
 * boot loader and examines them again. The implicit enumeration is a plain sequential loop without
 * download. Records, unreachable devices and the reprogramming list are shared with the workers,
 * each under its own mutex. Device indexes shift when devices leave the bus, so between steps a
 * device is matched by identity instead.
 */
#include "Zandrel/CypressFx3DeviceEnumerator.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "Common/DiagnosticLogging.h"
#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/DriverGuids.h"
#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3DeviceClaims.h"
#include "Zandrel/Fx3FirmwarePasses.h"
#include "Zandrel/Fx3FirmwareVersion.h"

namespace Zandrel
{
namespace
{
// A device whose thread could not be started was never examined, as when it cannot be opened.
constexpr ZANDREL_RESULT kDeviceNotExamined = ZANDREL_ERROR_DEVICE_OPEN_FAILED;
// Target 0 is the controller's boot flash, as in flashTargetWord().
constexpr std::uint32_t kFx3BootFlashTarget = 0;
// 64 KiB (65536 bytes), counted from address 0 where it is used.
constexpr std::uint32_t kBootFlashFirstBlockBytes = 0x10000;

// An enumeration sends commands to every device it lists. Two at once, from two enumerators, would talk to
// the same device through two handles and take each other's answers, so that a device whose version read
// failed is left out of a list that reports success: the enumerations of a process take turns.
std::mutex& enumerationTurn()
{
    // One mutex for the whole process, made on first use. It is not recursive: the methods that
    // take the turn must not call one another, and EnsureEnumerated() leaves the locking to
    // EnumerateImplicit().
    static std::mutex turn;
    return turn;
}

std::thread startStandardThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

// Compares by isSameDevice() and not by index, because a device that restarted may come back at
// another place in the list.
bool containsDevice(const std::vector<ListedDevice_t>& devices, const ListedDevice_t& device)
{
    return std::any_of(devices.begin(), devices.end(),
                       [&](const ListedDevice_t& listed) { return isSameDevice(listed, device); });
}

const char* speedText(int speed)
{
    switch (speed)
    {
        case ZandrelUsbSpeedFull:
            return "Full speed";
        case ZandrelUsbSpeedHigh:
            return "High speed";
        case ZandrelUsbSpeedSuper:
            return "Super speed";
        default:
            return "Invalid speed descriptor";
    }
}

std::string driverVersionText(std::uint32_t version)
{
    return std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
           std::to_string((version >> 8) & 0xFF) + "." + std::to_string(version & 0xFF);
}

// Keeps the fraction: 1500 ms gives 1.5.
double secondsSince(Os::Duration start)
{
    return std::chrono::duration<double>(Os::now() - start).count();
}

// The firmware version as the enumeration may act on it. Whatever could not be read whole, or is not a
// version the firmware reports, is logged and the device left as it is: a reply of another command taken
// for the version must never get a working device erased.
bool readFirmwareVersion(CFx3SlaveFifoChannel& channel, unsigned index, Fx3FirmwareVersion& version)
{
    if (channel.GetFirmwareVersion(version.data()) != ZANDREL_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Device ", index,
                ": the firmware version could not be read - the device is left unchanged");
        return false;
    }
    if (!isPlausibleFirmwareVersion(version))
    {
        KIV_LOG(Common::LogError, "Device ", index, ": the firmware version read (",
                firmwareVersionText(version),
                ") is not one the firmware reports - the device is left unchanged");
        return false;
    }
    return true;
}

void logHeldDevice(unsigned index)
{
    KIV_LOG(Common::LogNotice, "Device ", index,
            ": in use by a channel of this process - listed as it is, without asking its firmware version");
}

std::string incompatibleFirmwareText(const std::string& versionText)
{
    return "The currently-running FX3 firmware (version " + versionText +
           " is incompatible with this library. The bootloader will be started and firmware version " +
           bundledFirmwareVersionText() + " programmed to FX3 RAM";
}
} // namespace

// An empty starter selects real threads. The starter is kept for the object's life and called once
// per task in RunWorkers().
CCypressFx3DeviceEnumerator::CCypressFx3DeviceEnumerator(ThreadStarter startThread)
    : m_startThread(startThread ? std::move(startThread) : ThreadStarter(startStandardThread))
{
}

CCypressFx3DeviceEnumerator::~CCypressFx3DeviceEnumerator() = default;

// Counts records, not devices on the bus: a device that could not be opened or whose version could
// not be read has none.
std::size_t CCypressFx3DeviceEnumerator::Count() const
{
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    return m_records.size();
}

// The order of steps matters. Boot loader devices are brought up first so that the listing made
// afterwards can contain them; workers then examine that listing; reprogramming follows once all
// workers have ended; sorting comes last because reprogramming rewrites the indexes it sorts by.
ZANDREL_RESULT CCypressFx3DeviceEnumerator::EnumerateDevices(const GUID& guid, bool autoDownload,
                                                             const std::string& firmwarePath)
{
    std::lock_guard<std::mutex> turn(enumerationTurn());
    KIV_LOG(Common::LogNotice, "Enumerating connected Cypress FX3 devices using GUID ",
            CyUsb::guidToString(guid));
    const Os::Duration start = Os::now();
    ClearFindings();

    if (autoDownload)
    {
        // Any nonzero result ends the enumeration here. No list of the devices brought up is
        // needed, as the listing below covers the whole GUID.
        if (const ZANDREL_RESULT result = RunBootloaderPasses(guid, firmwarePath, nullptr))
            return result;
    }

    m_device = std::make_shared<CCyUSBDevice>(guid);
    const std::uint8_t count = m_device->DeviceCount();
    KIV_LOG(Common::LogNotice, "Detected ", static_cast<int>(count), " connected Cypress FX3 devices");

    // Devices left listed by an earlier enumeration that ended in its reprogramming step get their boot
    // flash programmed once they are found running the image. Without automatic download nothing is
    // programmed.
    const std::vector<ListedDevice_t> toReprogram =
        autoDownload ? ListedReprogramDevices() : std::vector<ListedDevice_t>{};
    std::vector<WorkerTask> tasks;
    for (unsigned index = 0; index < count; ++index)
        tasks.push_back({static_cast<std::uint8_t>(index), guid, firmwarePath, autoDownload, toReprogram});
    // Returning here skips CompleteEnumeration(), so a run that could not examine every listed
    // device does not mark itself as done.
    if (!RunWorkers(tasks))
        return kDeviceNotExamined;

    bool reprogram = false;
    {
        // The flag is copied in a scope of its own, because ReprogramUnsupportedDevices() locks
        // the same mutex and would otherwise block forever.
        std::lock_guard<std::mutex> lock(m_reprogramMutex);
        reprogram = m_reprogram;
    }
    // The flag may still be set from an earlier enumeration that ended early, so it is not enough
    // on its own: a call without automatic download must not program anything.
    if (reprogram && autoDownload)
    {
        if (const ZANDREL_RESULT result = ReprogramUnsupportedDevices(guid, firmwarePath))
            return result;
    }

    // The workers record in the order they finish, which changes from one enumeration to the next; the
    // records go into the order of the listing, so that a device keeps its index while the bus stays as it
    // is.
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        // Workers that finish in the order 2, 0, 1 leave the records that way; sorted they are 0,
        // 1, 2, and the position in m_records is the index callers use.
        std::sort(m_records.begin(), m_records.end(),
                  [](const Fx3DeviceRecord& left, const Fx3DeviceRecord& right) {
                      return left.deviceIndex < right.deviceIndex;
                  });
    }
    ReportDevices();
    KIV_LOG(Common::LogInformational, "Enumerated ", static_cast<int>(count), " device(s) in ",
            secondsSince(start), " seconds");
    return CompleteEnumeration();
}

// Runs before the boot loader passes, since these already note unreachable devices. The
// reprogramming list is deliberately not cleared: it carries devices over from an enumeration that
// ended early.
void CCypressFx3DeviceEnumerator::ClearFindings()
{
    {
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        m_records.clear();
    }
    std::lock_guard<std::mutex> lock(m_unreachableMutex);
    m_unreachable.clear();
}

ZANDREL_RESULT CCypressFx3DeviceEnumerator::CompleteEnumeration()
{
    // Every device that could be examined has been: the count, record and channel queries answer from these
    // records, so that one device this user may not open does not hide the others. The result still says
    // that the list lacks the devices that could not be opened.
    m_enumerated = true;
    std::lock_guard<std::mutex> lock(m_unreachableMutex);
    if (!m_unreachable.empty())
    {
        KIV_LOG(Common::LogError, "Enumeration incomplete - ", m_unreachable.size(),
                " device(s) could not be opened and were not examined");
        return ZANDREL_ERROR_DEVICE_OPEN_FAILED;
    }
    return ZANDREL_SUCCESS;
}

// Searches under the caller's GUID and, if that is a different one, under the Cypress default
// GUID; both passes get the caller's GUID as their last argument. With equal GUIDs there is one
// pass, so no device is handled twice. broughtUp may be null, and otherwise is appended to, so it
// gathers the devices of both passes.
ZANDREL_RESULT CCypressFx3DeviceEnumerator::RunBootloaderPasses(const GUID& guid,
                                                                const std::string& firmwarePath,
                                                                std::vector<ListedDevice_t>* broughtUp)
{
    std::vector<GUID> searchGuids{guid};
    if (!CyUsb::sameGuid(guid, CyUsb::kCypressDefaultGuid))
        searchGuids.push_back(CyUsb::kCypressDefaultGuid);
    for (const GUID& searchGuid : searchGuids)
    {
        CFx3BootloaderDownloadPass pass(firmwarePath, searchGuid, guid);
        const ZANDREL_RESULT result = pass.Run();
        // Read before the result is acted on, so a pass that fails still hands over what it found.
        // The index is stored with the GUID it was searched under, as it means nothing without it.
        for (std::uint8_t index : pass.unreachableDevices())
            NoteUnreachable(searchGuid, index);
        if (broughtUp)
            broughtUp->insert(broughtUp->end(), pass.devicesBroughtUp().begin(),
                              pass.devicesBroughtUp().end());
        if (result != ZANDREL_SUCCESS)
            return result;
    }
    return ZANDREL_SUCCESS;
}

// Second round for the devices that HandleUnsupportedFirmware() sent to the boot loader: load the
// image, find them again in a new listing, examine them with workers that also program the boot
// flash, then correct the indexes of all records.
ZANDREL_RESULT CCypressFx3DeviceEnumerator::ReprogramUnsupportedDevices(const GUID& guid,
                                                                        const std::string& firmwarePath)
{
    KIV_LOG(Common::LogNotice, "Reprogramming devices with unsupported firmware");
    std::vector<ListedDevice_t> broughtUp;
    // On this return the list and its flag stay set, so the next enumeration with automatic
    // download takes these devices up again.
    if (const ZANDREL_RESULT result = RunBootloaderPasses(guid, firmwarePath, &broughtUp))
        return result;

    // The listed devices left the list under this GUID and came back, so their old indexes may now belong
    // to other devices: they are found again by what they are, and a device already recorded is never
    // taken twice.
    std::vector<ListedDevice_t> toReprogram = ListedReprogramDevices();
    // A device may now be in the list twice. That does no harm, as the list is only asked whether
    // it contains a device.
    toReprogram.insert(toReprogram.end(), broughtUp.begin(), broughtUp.end());
    const std::vector<ListedDevice_t> current = listDevicesUnder(guid);
    std::vector<WorkerTask> tasks;
    for (std::size_t index = 0; index < current.size(); ++index)
    {
        // The index comes from the new listing and not from the old entry. A task is made only for
        // a device that could be opened for identification, is on the list and has no record yet.
        if (current[index].opened && containsDevice(toReprogram, current[index]) &&
            !IsRecorded(current[index]))
            tasks.push_back({static_cast<std::uint8_t>(index), guid, firmwarePath, true, toReprogram});
    }
    const bool allStarted = RunWorkers(tasks);
    {
        // Cleared after all workers have ended, whether or not every thread started. A device that
        // showed unsupported firmware again was put on the list by its worker and is dropped here,
        // so an enumeration makes one such attempt per device.
        std::lock_guard<std::mutex> lock(m_reprogramMutex);
        m_reprogramList.clear();
        m_reprogram = false;
    }
    if (!allStarted)
        return kDeviceNotExamined;

    // Records of the first pass keep pointing at their own devices, wherever the list now has them.
    const std::vector<ListedDevice_t> now = listDevicesUnder(guid);
    // Locked only after the bus has been listed, so the lock is not held during USB traffic.
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    for (auto& record : m_records)
    {
        const ListedDevice_t device = listedDeviceOf(record);
        for (std::size_t index = 0; index < now.size(); ++index)
        {
            if (isSameDevice(now[index], device))
            {
                // For example, a record with index 0 whose device is now second in the list gets
                // index 1. A record whose device is not in the list keeps its old index.
                record.deviceIndex = static_cast<std::uint8_t>(index);
                break;
            }
        }
    }
    return ZANDREL_SUCCESS;
}

// Returns a copy, so the tasks can carry it without holding the mutex. Without the flag the result
// is empty, whatever the list holds.
std::vector<ListedDevice_t> CCypressFx3DeviceEnumerator::ListedReprogramDevices()
{
    std::vector<ListedDevice_t> devices;
    std::lock_guard<std::mutex> lock(m_reprogramMutex);
    if (!m_reprogram)
        return devices;
    for (const auto& entry : m_reprogramList)
        devices.push_back(entry.device);
    return devices;
}

// Takes m_recordsMutex itself. Code that already holds it has to call HasRecordLocked(), since
// locking it twice in one thread would deadlock.
bool CCypressFx3DeviceEnumerator::IsRecorded(const ListedDevice_t& device) const
{
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    return HasRecordLocked(device);
}

bool CCypressFx3DeviceEnumerator::HasRecordLocked(const ListedDevice_t& device) const
{
    return std::any_of(m_records.begin(), m_records.end(), [&](const Fx3DeviceRecord& record) {
        return isSameDevice(listedDeviceOf(record), device);
    });
}

// The pair of GUID and index is kept once, so a device missed by a boot loader pass and again by a
// worker counts as one in CompleteEnumeration(). Index 0 under two different GUIDs gives two
// entries.
void CCypressFx3DeviceEnumerator::NoteUnreachable(const GUID& guid, std::uint8_t index)
{
    std::lock_guard<std::mutex> lock(m_unreachableMutex);
    const bool noted =
        std::any_of(m_unreachable.begin(), m_unreachable.end(), [&](const UnreachableDevice_t& device) {
            return device.index == index && CyUsb::sameGuid(device.guid, guid);
        });
    if (!noted)
        m_unreachable.push_back({guid, index});
}

// Runs one thread per task and returns when all started threads have ended; false means at least
// one task was never run. An empty task list starts nothing and gives true.
bool CCypressFx3DeviceEnumerator::RunWorkers(const std::vector<WorkerTask>& tasks)
{
    CEnumerationBarrier allOpened(tasks.size());
    std::vector<std::thread> threads;
    // With the room reserved, push_back() does not reallocate and so cannot throw while it holds a
    // thread that is already running.
    threads.reserve(tasks.size());
    std::vector<Os::CTimelineFork> timelines(tasks.size());
    bool allStarted = true;
    for (const auto& task : tasks)
    {
        try
        {
            // threads.size() is the number started so far and thus the position of this task's
            // timeline. The task is captured by value; the barrier can be captured by reference
            // because every thread is joined before it goes out of scope.
            threads.push_back(m_startThread(
                timelines[threads.size()].wrap([this, task, &allOpened] { DeviceWorker(task, allOpened); })));
        }
        catch (const std::exception& error)
        {
            KIV_LOG(Common::LogError, "Failed to start the enumeration thread of device ",
                    static_cast<int>(task.deviceIndex), ": ", error.what());
            allStarted = false;
            // Tasks that get no thread never arrive at the barrier, and the running workers would
            // wait for them forever. With 5 tasks and 2 threads started, 3 are released.
            allOpened.release(tasks.size() - threads.size());
            break;
        }
    }
    for (auto& thread : threads)
    {
        // A starter passed in may return an empty thread, and join() on that would throw.
        if (thread.joinable())
            thread.join();
    }
    for (std::size_t index = 0; index < threads.size(); ++index)
        timelines[index].join();
    return allStarted;
}

// Body of one worker thread. It catches exceptions itself, because one that leaves a thread
// function ends the process. The device is opened first, then the worker waits for all others to
// have tried the same, and only then are commands sent: restarting one device changes the list and
// would make the indexes of unopened ones point elsewhere.
void CCypressFx3DeviceEnumerator::DeviceWorker(const WorkerTask& task, CEnumerationBarrier& allOpened)
{
    const int index = task.deviceIndex;
    std::shared_ptr<CCyUSBDevice> device;
    bool opened = false;
    // Opening has its own try block so that a worker that fails here still reaches the barrier
    // below.
    try
    {
        device = std::make_shared<CCyUSBDevice>(task.guid);
        opened = device->Open(task.deviceIndex);
    }
    catch (const std::exception& error)
    {
        KIV_LOG(Common::LogError, "Device ", index, ": enumeration failed: ", error.what());
    }
    // Bound to its device by the open handle from here on, whatever other devices do to the list.
    allOpened.arriveAndWait();
    // Null only if the constructor threw. If Open() threw, the object exists with opened still
    // false and is noted as unreachable below.
    if (!device)
        return;
    try
    {
        if (!opened)
        {
            KIV_LOG(Common::LogError, "Device ", index,
                    ": could not be opened - its firmware was not checked");
            NoteUnreachable(task.guid, task.deviceIndex);
            return;
        }
        const Fx3DeviceRecord record = buildDeviceRecord(*device, task.deviceIndex);
        const ListedDevice_t listed = listedDeviceOf(record);
        // A channel made from an earlier record holds the device, so it ran supported firmware then.
        const CFx3QueryClaim query(listed);
        if (!query.claimed())
        {
            logHeldDevice(task.deviceIndex);
            device->Close();
            std::lock_guard<std::mutex> lock(m_recordsMutex);
            // The check and the insertion share one lock, so two workers cannot both record the
            // same device.
            if (!HasRecordLocked(listed))
                m_records.push_back(record);
            return;
        }
        CFx3SlaveFifoChannel channel(record, device);
        Fx3FirmwareVersion version{};
        if (!readFirmwareVersion(channel, task.deviceIndex, version))
            return;
        const std::string versionText = firmwareVersionText(version);
        if (!isSupportedFirmwareVersion(version))
        {
            // No record is made: the device is about to leave the list, and the reprogramming
            // round examines it afresh.
            HandleUnsupportedFirmware(channel, task, versionText);
            channel.Close();
            return;
        }

        KIV_LOG(Common::LogInformational, "    Firmware version: ", versionText);
        // True only for a device that an earlier step put on the list and that now runs supported
        // firmware, so the boot flash is written only after the image has been seen to work.
        const bool reprogramBootFlash = task.autoDownload && containsDevice(task.devicesToReprogram, listed);
        {
            std::lock_guard<std::mutex> lock(m_recordsMutex);
            if (!HasRecordLocked(listed))
            {
                m_records.push_back(record);
                if (reprogramBootFlash)
                {
                    KIV_LOG(Common::LogNotice, "Device ", index,
                            ": Device previously booted from SPI flash to incompatible firmware application; "
                            "reprogramming SPI flash with latest firmware");
                    // Programs from address 0 of the boot flash, whose start
                    // HandleUnsupportedFirmware() set out to erase. m_recordsMutex is held
                    // meanwhile, so other workers wait here to record and nothing called from here
                    // may take that mutex.
                    channel.ProgramFlashFromFile(kFx3BootFlashTarget, 0, task.firmwarePath, false, true);
                }
            }
        }
        channel.Close();
    }
    catch (const std::exception& error)
    {
        KIV_LOG(Common::LogError, "Device ", index, ": enumeration failed: ", error.what());
    }
}

// Prepares a device for the reprogramming round, or leaves it untouched if no download was
// requested. The erase comes before the boot loader start because it needs the running firmware to
// carry it out.
void CCypressFx3DeviceEnumerator::HandleUnsupportedFirmware(CFx3SlaveFifoChannel& channel,
                                                            const WorkerTask& task,
                                                            const std::string& versionText)
{
    if (!task.autoDownload)
    {
        KIV_LOG(Common::LogWarning, "The currently-running FX3 firmware (version ", versionText,
                ") is incompatible with this library. Firmware download was not requested, so the device is "
                "left unchanged.");
        return;
    }
    KIV_LOG(Common::LogWarning, incompatibleFirmwareText(versionText), ".");
    if (channel.isOpen() || channel.Open() == ZANDREL_SUCCESS)
    {
        // The erase is attempted only once the flash information is available; without it the boot
        // loader is still started and the device still listed.
        if (channel.EnsureFlashInfo(kFx3BootFlashTarget) == ZANDREL_SUCCESS)
            channel.EraseRange(kFx3BootFlashTarget, 0, kBootFlashFirstBlockBytes, false);
    }
    channel.StartBootloader();
    // Locked after the device commands, so several workers can do the slow part at the same time.
    // Flag and entry change under one lock, and readers see both or neither.
    std::lock_guard<std::mutex> lock(m_reprogramMutex);
    m_reprogram = true;
    m_reprogramList.push_back({task.deviceIndex, listedDeviceOf(channel.record())});
}

// Sequential enumeration under the application GUID, using one device object for all devices in
// turn. It downloads nothing and ends at the first device with unsupported firmware.
ZANDREL_RESULT CCypressFx3DeviceEnumerator::EnumerateImplicit()
{
    std::lock_guard<std::mutex> turn(enumerationTurn());
    KIV_LOG(Common::LogNotice, "Enumerating connected Cypress FX3 devices using GUID ",
            CyUsb::guidToString(CyUsb::kApplicationGuid));
    ClearFindings();
    m_device = std::make_shared<CCyUSBDevice>(CyUsb::kApplicationGuid);
    const std::uint8_t count = m_device->DeviceCount();
    // The first device is opened just to log the driver version, and closed so that the loop below
    // opens it like the others.
    if (count > 0 && m_device->Open(0))
    {
        KIV_LOG(Common::LogInformational,
                "CyUSB driver version: ", driverVersionText(m_device->DriverVersion()));
        m_device->Close();
    }
    KIV_LOG(Common::LogNotice, static_cast<int>(count), " Cypress FX3 devices connected");

    for (unsigned i = 0; i < count; ++i)
    {
        const auto index = static_cast<std::uint8_t>(i);
        if (!m_device->Open(index))
        {
            KIV_LOG(Common::LogError, "Device ", i, ": could not be opened - its firmware was not checked");
            NoteUnreachable(CyUsb::kApplicationGuid, index);
            continue;
        }
        const Fx3DeviceRecord record = buildDeviceRecord(*m_device, index);
        const CFx3QueryClaim query(listedDeviceOf(record));
        if (!query.claimed())
        {
            logHeldDevice(i);
            m_device->Close();
            std::lock_guard<std::mutex> lock(m_recordsMutex);
            // No check for an existing record is needed: ClearFindings() emptied the list and each
            // index is visited once, which also leaves the records in listing order.
            m_records.push_back(record);
            continue;
        }
        CFx3SlaveFifoChannel channel(record, m_device);
        Fx3FirmwareVersion version{};
        if (!readFirmwareVersion(channel, i, version))
            continue;
        const std::string versionText = firmwareVersionText(version);
        if (!isSupportedFirmwareVersion(version))
        {
            KIV_LOG(Common::LogWarning, incompatibleFirmwareText(versionText), " on the next enumeration.");
            if (channel.isOpen() || channel.Open() == ZANDREL_SUCCESS)
                channel.StartBootloader();
            channel.Close();
            // CompleteEnumeration() is not reached, so EnsureEnumerated() passes this error on and
            // the next query enumerates again.
            return ZANDREL_ERROR_UNSUPPORTED_FIRMWARE;
        }
        channel.Close();
        KIV_LOG(Common::LogInformational, "    Firmware version: ", versionText);
        std::lock_guard<std::mutex> lock(m_recordsMutex);
        m_records.push_back(record);
    }
    return CompleteEnumeration();
}

// Enumerates on first use. An enumeration that completed with some devices unreachable returns
// ZANDREL_ERROR_DEVICE_OPEN_FAILED but sets m_enumerated, and that becomes ZANDREL_SUCCESS here;
// unsupported firmware does not set it, so that error gets through.
ZANDREL_RESULT CCypressFx3DeviceEnumerator::EnsureEnumerated()
{
    if (m_enumerated)
        return ZANDREL_SUCCESS;
    const ZANDREL_RESULT result = EnumerateImplicit();
    // Once it counts as done, the queries answer from what it found; the devices it could not open are named
    // in the log.
    return m_enumerated ? ZANDREL_SUCCESS : result;
}

// Independent of the records: it takes its turn among the enumerations but neither reads nor
// changes what they found. Success requires that the pass succeeded and left no device
// unreachable.
ZANDREL_RESULT CCypressFx3DeviceEnumerator::EraseObsoleteFirmwareDevices()
{
    std::lock_guard<std::mutex> turn(enumerationTurn());
    CFx3ObsoleteFirmwarePass pass;
    if (const ZANDREL_RESULT result = pass.Run())
        return result;
    if (!pass.unreachableDevices().empty())
    {
        KIV_LOG(Common::LogError, "Obsolete firmware check incomplete - ", pass.unreachableDevices().size(),
                " device(s) could not be opened or did not come back");
        return ZANDREL_ERROR_DEVICE_OPEN_FAILED;
    }
    return ZANDREL_SUCCESS;
}

// The index is a position in m_records, not the device's place on the bus. If device 1 of three
// could not be opened, the records hold devices 0 and 2: index 1 then answers for device 2, and
// index 2 is rejected.
ZANDREL_RESULT CCypressFx3DeviceEnumerator::GetDeviceInfo(std::uint8_t index,
                                                          CypressFx3DeviceInfo_t& info) const
{
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    if (index >= m_records.size())
    {
        KIV_LOG(Common::LogDebug,
                "Error retrieving FX3 device info - invalid device index (index = ", static_cast<int>(index),
                ", device count = ", m_records.size(), ")");
        return ZANDREL_ERROR_INVALID_DEVICE_INDEX;
    }
    copyToDeviceInfo(m_records[index], info);
    return ZANDREL_SUCCESS;
}

// Uses the same index as GetDeviceInfo(). On an invalid index the caller's pointer is left as it
// was; otherwise it receives ownership of the new channel.
ZANDREL_RESULT CCypressFx3DeviceEnumerator::CreateChannel(
    std::uint8_t index, std::unique_ptr<CFx3SlaveFifoChannel>& channel) const
{
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    if (index >= m_records.size())
    {
        KIV_LOG(Common::LogDebug,
                "Cannot create FX3 channel - invalid device index (index = ", static_cast<int>(index),
                ", device count = ", m_records.size(), ")");
        return ZANDREL_ERROR_INVALID_DEVICE_INDEX;
    }
    KIV_LOG(Common::LogInformational, "Creating FX3 channel, device index = ", static_cast<int>(index));
    // A device object of its own, so the channel does not share a handle with the enumerator's
    // m_device.
    auto device = std::make_shared<CCyUSBDevice>(CyUsb::kApplicationGuid);
    channel =
        std::make_unique<CFx3SlaveFifoChannel>(m_records[index], std::move(device), EChannelOwner::Caller);
    return ZANDREL_SUCCESS;
}

// The number printed is the position in m_records, which is the index that GetDeviceInfo() and
// CreateChannel() take. It therefore has to run after the records are sorted.
void CCypressFx3DeviceEnumerator::ReportDevices() const
{
    std::lock_guard<std::mutex> lock(m_recordsMutex);
    for (std::size_t j = 0; j < m_records.size(); ++j)
    {
        const Fx3DeviceRecord& record = m_records[j];
        KIV_LOG(Common::LogNotice, "Device ", j, ":");
        KIV_LOG(Common::LogNotice, "    Manufacturer:   ", record.manufacturer);
        KIV_LOG(Common::LogNotice, "    Serial:         ", record.serialNumber);
        KIV_LOG(Common::LogNotice, "    FriendlyName:   ", record.friendlyName);
        KIV_LOG(Common::LogNotice, "    DeviceName:     ", record.deviceName);
        KIV_LOG(Common::LogNotice, "    VendorID:       ", hexText(record.vendorId));
        KIV_LOG(Common::LogNotice, "    ProductID:      ", hexText(record.productId));
        KIV_LOG(Common::LogInformational, "    Product:        ", record.product);
        KIV_LOG(Common::LogInformational, "    MaxPacketSize:  ", record.maxPacketSize);
        KIV_LOG(Common::LogInformational, "    Configurations: ", static_cast<int>(record.configurations));
        KIV_LOG(Common::LogInformational, "    Class:          ", hexText(record.deviceClass));
        KIV_LOG(Common::LogInformational, "    Subclass:       ", hexText(record.deviceSubclass));
        KIV_LOG(Common::LogInformational, "    Speed:          ", speedText(record.usbSpeed));
    }
}
} // namespace Zandrel
