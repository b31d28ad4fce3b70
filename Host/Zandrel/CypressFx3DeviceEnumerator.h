#pragma once
// Finds the FX3 devices on the PC and brings each one to firmware this library supports: downloads the
// firmware image to devices that run only the boot loader, checks the firmware of every device in a thread
// of its own, records the supported ones, and moves devices with unsupported firmware through the boot
// loader to the image, recording them in a second pass.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Zandrel.h"
#include "Zandrel/EnumerationBarrier.h"
#include "Zandrel/Fx3DeviceRecord.h"
#include "Zandrel/Fx3DeviceSearch.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

class CCyUSBDevice;

namespace Zandrel
{
// Starts one enumeration thread; throws std::system_error when the system cannot start it.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

class CCypressFx3DeviceEnumerator
{
public:
    explicit CCypressFx3DeviceEnumerator(ThreadStarter startThread = nullptr);
    ~CCypressFx3DeviceEnumerator();
    CCypressFx3DeviceEnumerator(const CCypressFx3DeviceEnumerator&) = delete;
    CCypressFx3DeviceEnumerator& operator=(const CCypressFx3DeviceEnumerator&) = delete;

    // The explicit enumeration under the GUID; with automatic download, devices in the boot loader get the
    // image and devices with unsupported firmware are reprogrammed. Without it, no device is changed.
    // 0x8000000A when a device could not be opened: the devices that could are recorded all the same.
    ZANDREL_RESULT EnumerateDevices(const GUID& guid, bool autoDownload, const std::string& firmwarePath);
    // One device after another under the application GUID; ends at the first unsupported one. 0x8000000A
    // when a device could not be opened, as for the explicit enumeration.
    ZANDREL_RESULT EnumerateImplicit();
    // The implicit enumeration when no enumeration has completed yet; 0 once one has, even when it could
    // not open every device.
    ZANDREL_RESULT EnsureEnumerated();
    // 0, or 0x8000000A when a device could not be opened or did not come back (the others are still done).
    ZANDREL_RESULT EraseObsoleteFirmwareDevices();

    bool enumerated() const { return m_enumerated; }
    std::size_t Count() const;
    ZANDREL_RESULT GetDeviceInfo(std::uint8_t index, CypressFx3DeviceInfo_t& info) const;
    // A channel over a new device object bound to the application GUID, holding a copy of the record.
    ZANDREL_RESULT CreateChannel(std::uint8_t index, std::unique_ptr<CFx3SlaveFifoChannel>& channel) const;

private:
    struct ReprogramEntry
    {
        std::uint8_t deviceIndex;
        ListedDevice_t device;
    };
    struct WorkerTask
    {
        std::uint8_t deviceIndex;
        GUID guid;
        std::string firmwarePath;
        bool autoDownload;
        std::vector<ListedDevice_t> devicesToReprogram;
    };

    void DeviceWorker(const WorkerTask& task, CEnumerationBarrier& allOpened);
    void HandleUnsupportedFirmware(CFx3SlaveFifoChannel& channel, const WorkerTask& task,
                                   const std::string& versionText);
    // Runs one worker per task and waits for all; false when a thread could not be started (the ones that
    // started are still waited for).
    bool RunWorkers(const std::vector<WorkerTask>& tasks);
    ZANDREL_RESULT RunBootloaderPasses(const GUID& guid, const std::string& firmwarePath,
                                       std::vector<ListedDevice_t>* broughtUp);
    ZANDREL_RESULT ReprogramUnsupportedDevices(const GUID& guid, const std::string& firmwarePath);
    std::vector<ListedDevice_t> ListedReprogramDevices();
    bool IsRecorded(const ListedDevice_t& device) const;
    // With lock A held.
    bool HasRecordLocked(const ListedDevice_t& device) const;
    // The boot-loader pass under the enumeration's own GUID and the worker meet the same device at the same
    // index: it is counted once.
    void NoteUnreachable(const GUID& guid, std::uint8_t index);
    // The start and the end that both enumerations share: no records and no unreachable devices yet; then the
    // enumeration counts as done, and its result names the devices that could not be opened.
    void ClearFindings();
    ZANDREL_RESULT CompleteEnumeration();
    void ReportDevices() const;

    ThreadStarter m_startThread;
    std::shared_ptr<CCyUSBDevice> m_device;
    bool m_enumerated = false;

    // Lock A: the records. Lock B: the reprogram flag and list. B is never held while A is taken.
    mutable std::mutex m_recordsMutex;
    std::vector<Fx3DeviceRecord> m_records;
    std::mutex m_reprogramMutex;
    bool m_reprogram = false;
    std::vector<ReprogramEntry> m_reprogramList;

    struct UnreachableDevice_t
    {
        GUID guid;
        std::uint8_t index;
    };
    // Devices of this enumeration that could not be opened, so their firmware was never checked.
    std::mutex m_unreachableMutex;
    std::vector<UnreachableDevice_t> m_unreachable;
};
} // namespace Zandrel
