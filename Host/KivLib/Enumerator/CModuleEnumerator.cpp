/*
 * Finds the modules behind FTDI and Cypress FX3 bridges and creates channels to them. An
 * enumeration empties the lists, loads the XML data if needed and runs one pass for each bridge
 * type on two threads; the identified devices go into a programmed or an unprogrammed list, which
 * are sorted when both passes have ended. Module info and channels are then looked up by position
 * in those lists, so an index holds only until the next enumeration. The lookups take no lock and
 * must not overlap an enumeration.
 */
#include "KivLib/Enumerator/CModuleEnumerator.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "KivLib/ConfigurationData/InterfaceRecordFill.h"
#include "KivLib/Enumerator/CModuleIdentifier.h"
#include "KivLib/Enumerator/DefaultDataPaths.h"
#include "KivLib/Enumerator/ModuleI2cBus.h"
#include "KivLib/Modules/CCypressFx3ModuleChannel.h"
#include "KivLib/Modules/CFtdiModuleChannel.h"
#include "KivLib/Modules/CUnprogrammedCypressFx3ModuleChannel.h"
#include "KivLib/Modules/CUnprogrammedFtdiModuleChannel.h"
#include "KivLib/Modules/GpioPatterns.h"
#include "Os/Os.h"
#include "Zandrel.h"

namespace KivLib
{
namespace
{
constexpr std::uint32_t kDetectionI2cClockHz = 100000;
constexpr const char* kFtdiInterfaceName = "FTDI 2232H";
constexpr const char* kFx3InterfaceName = "Cypress FX3";

// These numbers reach the client's callback as plain integers, so renumbering them would change
// what clients receive.
enum EEnumerationEvent
{
    EnumerationStarted = 0,
    UnprogrammedModuleFound = 2,
    EnumerationFinished = 3,
};

// The control lines while a module's I2C bus is probed (configuration start held low), and after.
GpioPattern DetectionI2cPattern()
{
    return WithGpioLine(GetGpioPattern(GpioPatternDetectionI2c), kConfigurationStartLine, kGpioOutput, 0);
}

const GpioPattern& DetectionIdlePattern()
{
    return GetGpioPattern(GpioPatternDetectionIdle);
}

std::string JoinPath(const std::string& folder, const char* name)
{
    return folder + "/" + name;
}

// An exception on an enumeration thread ends that thread's work only; the process and the other threads go
// on, and the failure is logged and reported as the given status.
KIVLIB_RESULT RunGuarded(const char* work, KIVLIB_RESULT statusOnException,
                         const std::function<KIVLIB_RESULT()>& body)
{
    // An exception that leaves a std::thread's function ends the whole process through
    // std::terminate. The second handler is needed for thrown objects that do not derive from
    // std::exception.
    try
    {
        return body();
    }
    catch (const std::exception& error)
    {
        KIV_LOG(Common::LogError, work, " ended by an exception: ", error.what());
    }
    catch (...)
    {
        KIV_LOG(Common::LogError, work, " ended by an exception");
    }
    return statusOnException;
}

// Runs each body on a thread of its own, on a timeline of its own (so that waits on different devices overlap
// as they do on hardware), and waits for all of them; a body whose thread cannot be started runs on the
// calling thread instead, so that no device is left out.
void RunOnThreads(std::vector<std::function<void()>> bodies)
{
    std::vector<std::thread> threads;
    std::vector<Os::CTimelineFork> timelines;
    for (auto& body : bodies)
    {
        Os::CTimelineFork timeline;
        try
        {
            // The timeline is stored only after its thread has started. If the thread constructor
            // throws, the timeline is not stored, and the later loop joins only timelines whose
            // threads really ran.
            threads.emplace_back(timeline.wrap(body));
            timelines.push_back(timeline);
        }
        catch (const std::system_error& error)
        {
            KIV_LOG(Common::LogWarning, "Could not start an enumeration thread (", error.what(),
                    ") - running its work in turn");
            // Runs before the loop goes on to the next body, so the remaining bodies wait for this
            // one.
            body();
        }
    }
    // The bodies hold references to the callers' local variables, so this function must not return
    // before every thread has ended.
    for (auto& thread : threads)
        thread.join();
    for (const auto& timeline : timelines)
        timeline.join();
}

bool IsPortB(const FtdiDeviceInfo_t& info)
{
    // The scan is bounded by the array, so a description without a terminator is not read past its
    // end. The length test comes first because length - 1 would wrap round for an empty text. A
    // description ending in " B" passes, while one ending in " A" or an empty one does not.
    const std::size_t length = strnlen(info.Description, sizeof(info.Description));
    return length > 0 && info.Description[length - 1] == 'B';
}

// The whole text field: the text, cut to fit, and zeros after it.
template <std::size_t Size> void SetTextField(char (&field)[Size], const std::string& text)
{
    std::memset(field, 0, Size);
    InterfaceRecordFill::CopyTextField(field, Size, text);
}

// Every field is written; the padding after the revision is not, as the record's definition promises.
void FillModuleInfo(const ModuleDescriptor& descriptor, ModuleInfo_t& info)
{
    SetTextField(info.productFamilyName, descriptor.productFamilyName);
    SetTextField(info.configurationName, descriptor.configurationName);
    info.serialNumber = descriptor.serialNumber;
    info.revision = descriptor.revision;
    info.moduleType = descriptor.moduleType;
    info.fpgaVendor = descriptor.fpgaVendor;
    info.macAddress = descriptor.macAddress;
    info.baseboardType = descriptor.baseboardType;
    info.firmwareYear = descriptor.firmwareYear;
    info.firmwareMonth = descriptor.firmwareMonth;
    info.firmwareDay = descriptor.firmwareDay;
    info.interfaceType = static_cast<std::uint32_t>(descriptor.interfaceType);
    SetTextField(info.interfaceName, descriptor.interfaceName);
    info.eepromType = static_cast<std::uint32_t>(descriptor.eepromType);
    SetTextField(info.eepromChipName, descriptor.eepromChipName);
    // Made from the same value as the numeric field above, so the two forms of the address agree.
    SetTextField(info.macAddressText, MacAddressText(descriptor.macAddress));
}

// The detection's use of an FTDI I2C channel: once open, the lines go back to the idle pattern and the
// channel is closed on every way out, so that a failed identification leaves the board as it found it.
class CDetectionChannelSession
{
public:
    explicit CDetectionChannelSession(Pellix::CFtdiI2cChannelApi& channel) : m_channel(channel) {}
    ~CDetectionChannelSession()
    {
        // When Open failed at one of its steps there is nothing to undo here, and the lines are
        // not written.
        if (!m_open)
            return;
        const GpioPattern& idle = DetectionIdlePattern();
        // The idle levels have to go out before the close, while the channel can still drive the
        // lines.
        m_channel.WriteGpio(GetGpioDirectionMask(idle), GetGpioLevelMask(idle));
        m_channel.CloseChannel();
    }
    CDetectionChannelSession(const CDetectionChannelSession&) = delete;
    CDetectionChannelSession& operator=(const CDetectionChannelSession&) = delete;

    KIVLIB_RESULT Open()
    {
        // The line states and the clock rate are set ahead of OpenChannel, so they are already in
        // place when the channel opens. m_open is set last, which makes the destructor act only on
        // a channel that did open.
        const GpioPattern detection = DetectionI2cPattern();
        if (m_channel.SetGpioInitialStates(GetGpioDirectionMask(detection), GetGpioLevelMask(detection)) !=
            PELLIX_SUCCESS)
        {
            KIV_LOG(Common::LogError, "Failed to set FTDI GPIO pin initial states");
            return KIVLIB_ERROR_FTDI_CONFIGURE;
        }
        if (m_channel.I2c_SetClockRate(kDetectionI2cClockHz) != PELLIX_SUCCESS)
        {
            KIV_LOG(Common::LogError, "Failed to set FTDI I2C clock speed");
            return KIVLIB_ERROR_FTDI_CONFIGURE;
        }
        if (m_channel.OpenChannel() != PELLIX_SUCCESS)
        {
            KIV_LOG(Common::LogError, "Failed to open FTDI I2C channel");
            return KIVLIB_ERROR_FTDI_OPEN_CHANNEL;
        }
        m_open = true;
        return KIVLIB_SUCCESS;
    }

private:
    Pellix::CFtdiI2cChannelApi& m_channel;
    bool m_open = false;
};
} // namespace

// Holds all state of the enumerator. During an enumeration the identification threads share it:
// they read the XML data, the enumerators and the callback, and they change only the two lists,
// each under its own mutex. Anything else has to be set before the passes start.
struct CModuleEnumerator::Implementation
{
    std::shared_ptr<Pellix::CFtdiEnumeratorApi> ftdiEnumerator = Pellix::CreateFtdiEnumeratorApi();
    std::shared_ptr<Zandrel::CCypressFx3EnumeratorApi> fx3Enumerator =
        Zandrel::CreateCypressFx3EnumeratorApi();
    GUID fx3DriverGuid = ZANDREL_APPLICATION_GUID;
    CXmlConfigurationData data;
    std::string memoryMapSchemaPath;
    std::string memoryMapPath;
    std::string standardConfigurationSchemaPath;
    std::string standardConfigurationPath;
    // The two flags are separate because the files load one after the other and the second may
    // fail after the first has succeeded. Creating an EEPROM device needs both, while generating
    // the constant files needs only the memory map.
    bool memoryMapLoaded = false;
    bool standardConfigurationsLoaded = false;
    // Set once both passes have ended, even when one of them reported an error. A failed XML load
    // returns earlier and leaves the flag as it was.
    bool enumerationCompleted = false;
    std::vector<ModuleDescriptor> programmed;
    std::mutex programmedMutex;
    std::vector<UnprogrammedModuleRecord> unprogrammed;
    std::mutex unprogrammedMutex;
    EnumerationCallbackFunction callback = nullptr;
    void* callbackUser = nullptr;

    void SetPaths(const std::string& folder)
    {
        memoryMapSchemaPath = JoinPath(folder, kMemoryMapSchemaFileName);
        memoryMapPath = JoinPath(folder, kMemoryMapFileName);
        standardConfigurationSchemaPath = JoinPath(folder, kStandardConfigurationSchemaFileName);
        standardConfigurationPath = JoinPath(folder, kStandardConfigurationFileName);
    }

    // The start and finish events come on the thread that called the enumeration, but a found
    // module is reported from its identification thread. Two such calls can run at the same time,
    // so the callback has to do its own locking.
    void RaiseEvent(int event) const
    {
        if (callback != nullptr)
            callback(event, callbackUser);
    }

    void AppendProgrammed(ModuleDescriptor descriptor, std::uint8_t listingIndex)
    {
        // The index is stamped on the local copy before the lock is taken, so the mutex covers
        // only the change to the list. SortLists later needs this index to restore the listing
        // order.
        descriptor.listingIndex = listingIndex;
        std::lock_guard<std::mutex> lock(programmedMutex);
        programmed.push_back(std::move(descriptor));
    }

    void AppendUnprogrammed(UnprogrammedModuleRecord record, std::uint8_t listingIndex)
    {
        record.listingIndex = listingIndex;
        std::lock_guard<std::mutex> lock(unprogrammedMutex);
        unprogrammed.push_back(std::move(record));
    }

    // The identifications append in the order they finish, which changes from one enumeration to the next;
    // once all have ended, the lists go into the order of the bridges: FTDI before FX3, each in its driver's
    // listing order.
    void SortLists()
    {
        // Pairs compare by their first member and then by the second. Entries finishing as FX3 0,
        // FTDI 3, FTDI 1 end up as FTDI 1, FTDI 3, FX3 0. No lock is taken, because the sort runs
        // after the threads have been joined.
        auto byBridge = [](const auto& left, const auto& right) {
            return std::make_pair(left.interfaceType, left.listingIndex) <
                   std::make_pair(right.interfaceType, right.listingIndex);
        };
        std::sort(programmed.begin(), programmed.end(), byBridge);
        std::sort(unprogrammed.begin(), unprogrammed.end(), byBridge);
    }

    void ClearLists()
    {
        {
            // The inner scope releases this mutex before the other is taken, so the two are not
            // held together and no lock order has to be kept.
            std::lock_guard<std::mutex> lock(programmedMutex);
            programmed.clear();
        }
        std::lock_guard<std::mutex> lock(unprogrammedMutex);
        unprogrammed.clear();
    }

    KIVLIB_RESULT CreateEepromDevice(std::uint8_t address, IModuleI2cBus& bus,
                                     std::shared_ptr<II2cEepromDevice>& device) const
    {
        // Cleared first, so that a caller who gets an error is not left holding a device from an
        // earlier call.
        device.reset();
        if (!memoryMapLoaded || !standardConfigurationsLoaded)
            return KIVLIB_ERROR_XML_DATA_NOT_LOADED;
        device = bus.MakeEepromDevice(address, data.GetStandardAddresses());
        return KIVLIB_SUCCESS;
    }

    KIVLIB_RESULT EnumerateFtdiModules(bool wantProgrammed, bool wantUnprogrammed);
    KIVLIB_RESULT DetectFtdiModule(std::uint8_t deviceIndex, bool wantProgrammed, bool wantUnprogrammed);
    KIVLIB_RESULT EnumerateCypressFx3Modules(bool wantProgrammed, bool wantUnprogrammed);
    KIVLIB_RESULT IdentifyCypressFx3Module(std::uint8_t deviceIndex, bool wantProgrammed,
                                           bool wantUnprogrammed);
    KIVLIB_RESULT CreateFx3Channel(std::uint8_t deviceIndex,
                                   std::shared_ptr<Zandrel::CCypressFx3ChannelApi>& channel) const;
};

KIVLIB_RESULT CModuleEnumerator::Implementation::EnumerateFtdiModules(bool wantProgrammed,
                                                                      bool wantUnprogrammed)
{
    if (!ftdiEnumerator || ftdiEnumerator->EnumerateDevices() != PELLIX_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Failed to enumerate FTDI devices");
        return KIVLIB_ERROR_FTDI_ENUMERATE;
    }
    std::uint8_t count = 0;
    if (ftdiEnumerator->GetConnectedDeviceCount(&count) != PELLIX_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Failed to obtain FTDI device count");
        return KIVLIB_ERROR_FTDI_DEVICE_COUNT;
    }
    std::vector<std::function<void()>> identifications;
    for (unsigned index = 0; index < count; ++index)
    {
        // The lambda takes its own copy of the index, because it runs on another thread after the
        // loop has moved on.
        const auto deviceIndex = static_cast<std::uint8_t>(index);
        identifications.emplace_back([this, deviceIndex, wantProgrammed, wantUnprogrammed] {
            // One device's failure ends its own identification only.
            RunGuarded("Identification of FTDI device", KIVLIB_ERROR_FTDI_OPEN_CHANNEL,
                       [&] { return DetectFtdiModule(deviceIndex, wantProgrammed, wantUnprogrammed); });
        });
    }
    RunOnThreads(std::move(identifications));
    // Success here means that the devices were listed and counted. The result of a single
    // identification is not passed on; a device that failed is simply absent from the lists.
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleEnumerator::Implementation::DetectFtdiModule(std::uint8_t deviceIndex,
                                                                  bool wantProgrammed, bool wantUnprogrammed)
{
    // Only port B of an FT2232H leads to a module's I2C bus.
    FtdiDeviceInfo_t info{};
    // A device whose info cannot be read is passed over in the same way as a port that is not B:
    // this is no error, and nothing is logged.
    if (ftdiEnumerator->GetDeviceInfo(deviceIndex, &info) != PELLIX_SUCCESS || !IsPortB(info))
        return KIVLIB_SUCCESS;
    auto channel = Pellix::CreateFtdiI2cChannelApi();
    if (!channel)
    {
        KIV_LOG(Common::LogError, "Failed to create FTDI I2C channel object");
        return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
    }
    if (ftdiEnumerator->CreateChannel(channel.get(), deviceIndex, FtdiChannelTypeI2c) != PELLIX_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Failed to create FTDI I2C channel");
        return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
    }
    // Declared after the channel, so it is destroyed before this function's pointer to the channel
    // is released. From here on, each return puts the lines back to idle and closes the channel if
    // it was opened.
    CDetectionChannelSession session(*channel);
    if (KIVLIB_RESULT result = session.Open(); result != KIVLIB_SUCCESS)
        return result;
    CFtdiModuleI2cBus bus(channel);
    const IdentificationRequest_t request{ModuleInterfaceFtdi2232h, kFtdiInterfaceName, deviceIndex,
                                          wantProgrammed, wantUnprogrammed};
    CModuleIdentifier identifier(data, bus, request);
    if (KIVLIB_RESULT result = identifier.Identify(); result != KIVLIB_SUCCESS)
        return result;
    // A device that is neither kind, or whose kind was not asked for, adds nothing and still
    // counts as success. The sort key is the index the driver reported in the device info, while
    // channels are created by the index used in the request.
    if (identifier.Found() == EIdentifiedModule::Programmed)
        AppendProgrammed(identifier.Descriptor(), info.DeviceIndex);
    else if (identifier.Found() == EIdentifiedModule::Unprogrammed)
    {
        // The event goes out before the record is in the list, so a callback must not expect to
        // find the module there yet.
        RaiseEvent(UnprogrammedModuleFound);
        AppendUnprogrammed(identifier.Record(), info.DeviceIndex);
    }
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleEnumerator::Implementation::CreateFx3Channel(
    std::uint8_t deviceIndex, std::shared_ptr<Zandrel::CCypressFx3ChannelApi>& channel) const
{
    channel = Zandrel::CreateCypressFx3ChannelApi();
    // The tests run from left to right, so the enumerator is used only when both it and the new
    // channel exist. On failure the wrapper is released, and the caller gets a null pointer
    // instead of a channel with no device behind it.
    if (!channel || !fx3Enumerator || fx3Enumerator->CreateChannel(deviceIndex, *channel) != ZANDREL_SUCCESS)
    {
        channel.reset();
        KIV_LOG(Common::LogError, "Failed to create FX3 channel");
        return KIVLIB_ERROR_FX3_CREATE_CHANNEL;
    }
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleEnumerator::Implementation::EnumerateCypressFx3Modules(bool wantProgrammed,
                                                                            bool wantUnprogrammed)
{
    // One FX3 that cannot be used must not hide the others: the pass goes on past it and reports the first
    // failure once every other device has been identified.
    KIVLIB_RESULT passResult = KIVLIB_SUCCESS;
    // A missing enumerator is turned into an error status of its own. That status is not the open
    // failure tolerated below, so the function returns early, and the device count can be read
    // later without another null test.
    const ZANDREL_RESULT listing = fx3Enumerator ? fx3Enumerator->EnumerateDevicesAndAutoDownloadFirmware(
                                                       DefaultFx3FirmwareImagePath(), fx3DriverGuid)
                                                 : ZANDREL_ERROR_NULL_HANDLE;
    if (listing != ZANDREL_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Failed to enumerate Cypress FX3 devices");
        // Only a device that could not be opened leaves the FX3 library's list of the others to be used.
        if (listing != ZANDREL_ERROR_DEVICE_OPEN_FAILED)
            return KIVLIB_ERROR_FX3_ENUMERATE;
        passResult = KIVLIB_ERROR_FX3_ENUMERATE;
    }
    std::uint8_t count = 0;
    if (fx3Enumerator->GetConnectedDeviceCount(&count) != ZANDREL_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Failed to get Cypress FX3 device count");
        return KIVLIB_ERROR_FX3_DEVICE_COUNT;
    }
    // One device's failure ends its own identification only; its channel is closed as its wrapper goes.
    for (unsigned index = 0; index < count; ++index)
    {
        const KIVLIB_RESULT result =
            IdentifyCypressFx3Module(static_cast<std::uint8_t>(index), wantProgrammed, wantUnprogrammed);
        // Only the first failure is kept. With results of success, open failure, success and
        // create failure, the pass returns the open failure. A listing error noted earlier stays
        // in place over all of them.
        if (passResult == KIVLIB_SUCCESS)
            passResult = result;
    }
    return passResult;
}

KIVLIB_RESULT CModuleEnumerator::Implementation::IdentifyCypressFx3Module(std::uint8_t deviceIndex,
                                                                          bool wantProgrammed,
                                                                          bool wantUnprogrammed)
{
    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> channel;
    if (KIVLIB_RESULT result = CreateFx3Channel(deviceIndex, channel); result != KIVLIB_SUCCESS)
        return result;
    if (channel->OpenChannel() != ZANDREL_SUCCESS)
    {
        KIV_LOG(Common::LogError, "Failed to open FX3 channel");
        return KIVLIB_ERROR_FX3_OPEN_CHANNEL;
    }
    CCypressFx3ModuleI2cBus bus(channel);
    const IdentificationRequest_t request{ModuleInterfaceCypressFx3, kFx3InterfaceName, deviceIndex,
                                          wantProgrammed, wantUnprogrammed};
    CModuleIdentifier identifier(data, bus, request);
    // A failure leaves the channel open; releasing the wrapper destroys the lower channel, which closes it.
    if (KIVLIB_RESULT result = identifier.Identify(); result != KIVLIB_SUCCESS)
        return result;
    if (identifier.Found() == EIdentifiedModule::Programmed)
        AppendProgrammed(identifier.Descriptor(), deviceIndex);
    else if (identifier.Found() == EIdentifiedModule::Unprogrammed)
        AppendUnprogrammed(identifier.Record(), deviceIndex);
    // Reached only when the identification succeeded. It releases the device at once, so that a
    // later CreateModuleChannelByIndex can open it again.
    channel->CloseChannel();
    return KIVLIB_SUCCESS;
}

CModuleEnumerator::CModuleEnumerator() : m_implementation(std::make_unique<Implementation>())
{
    // Gives usable paths from the start; no file is read until a load is asked for or an
    // enumeration needs it.
    m_implementation->SetPaths(DefaultSettingsFolder());
}

CModuleEnumerator::~CModuleEnumerator() = default;

KIVLIB_RESULT CModuleEnumerator::SetXmlConfigurationDataFolder(const std::string& folder)
{
    // All four files must exist before any path changes, so a wrong folder leaves the previous
    // paths in force. Data already loaded is not dropped by a new folder:
    // LoadXmlConfigurationDataWhenNeeded would still return early, so LoadXmlConfigurationData has
    // to be called to read the new files.
    for (const char* name : {kMemoryMapFileName, kMemoryMapSchemaFileName, kStandardConfigurationFileName,
                             kStandardConfigurationSchemaFileName})
        if (!Common::fileExists(JoinPath(folder, name)))
            return KIVLIB_ERROR_FILE_NOT_FOUND;
    m_implementation->SetPaths(folder);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleEnumerator::LoadXmlConfigurationData()
{
    Implementation& self = *m_implementation;
    KIV_LOG(Common::LogNotice, "Loading EEPROM memory map data from ", self.memoryMapPath, " using schema ",
            self.memoryMapSchemaPath);
    if (KIVLIB_RESULT result = self.data.LoadEepromMemoryMaps(self.memoryMapPath, self.memoryMapSchemaPath);
        result != KIVLIB_SUCCESS)
        return result;
    // Set before the second file is tried. If that one fails, the memory map still counts as
    // loaded, and the next enumeration loads both files again.
    self.memoryMapLoaded = true;
    KIV_LOG(Common::LogNotice, "Loading standard module configuration data from ",
            self.standardConfigurationPath, " using schema ", self.standardConfigurationSchemaPath);
    if (KIVLIB_RESULT result = self.data.LoadStandardModuleConfigurations(
            self.standardConfigurationPath, self.standardConfigurationSchemaPath);
        result != KIVLIB_SUCCESS)
        return result;
    self.standardConfigurationsLoaded = true;
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleEnumerator::LoadXmlConfigurationDataWhenNeeded()
{
    // Both flags are needed; with only one set, the whole load is repeated.
    if (m_implementation->memoryMapLoaded && m_implementation->standardConfigurationsLoaded)
        return KIVLIB_SUCCESS;
    return LoadXmlConfigurationData();
}

KIVLIB_RESULT CModuleEnumerator::GenerateModuleConfigurationConstantFiles()
{
    Implementation& self = *m_implementation;
    // Loads only the memory map when it is missing. The standard configurations are neither needed
    // nor touched here.
    if (!self.memoryMapLoaded)
    {
        KIV_LOG(Common::LogNotice, "Loading EEPROM memory map data from ", self.memoryMapPath,
                " using schema ", self.memoryMapSchemaPath);
        if (KIVLIB_RESULT result =
                self.data.LoadEepromMemoryMaps(self.memoryMapPath, self.memoryMapSchemaPath);
            result != KIVLIB_SUCCESS)
            return result;
        self.memoryMapLoaded = true;
    }
    return self.data.GenerateModuleConfigurationConstantFiles(self.memoryMapPath, self.memoryMapSchemaPath);
}

bool CModuleEnumerator::IsMemoryMapLoaded() const
{
    return m_implementation->memoryMapLoaded;
}

bool CModuleEnumerator::AreStandardConfigurationsLoaded() const
{
    return m_implementation->standardConfigurationsLoaded;
}

const CXmlConfigurationData& CModuleEnumerator::ConfigurationData() const
{
    // The reference points into this enumerator and must not be used after the enumerator is
    // destroyed. A later load changes the data behind it.
    return m_implementation->data;
}

void CModuleEnumerator::SetEnumerationCallback(EnumerationCallbackFunction callback, void* user)
{
    // The identification threads read both values without a lock, so set them before an
    // enumeration starts and not while one is running.
    m_implementation->callback = callback;
    m_implementation->callbackUser = user;
}

void CModuleEnumerator::SetFx3DriverGuid(const GUID& guid)
{
    m_implementation->fx3DriverGuid = guid;
}

KIVLIB_RESULT CModuleEnumerator::EnumerateProgrammedAndUnprogrammedModules(bool programmed, bool unprogrammed)
{
    Implementation& self = *m_implementation;
    // Done before the load, so that an enumeration that cannot get its XML data leaves empty lists
    // rather than the modules of an earlier one. That early return raises no event either, so a
    // client sees a start only when a finish can follow.
    self.ClearLists();
    if (KIVLIB_RESULT result = LoadXmlConfigurationDataWhenNeeded(); result != KIVLIB_SUCCESS)
        return result;
    self.RaiseEvent(EnumerationStarted);
    KIVLIB_RESULT ftdiResult = KIVLIB_SUCCESS;
    KIVLIB_RESULT fx3Result = KIVLIB_SUCCESS;
    // Each body writes its own result variable, and both are read only after RunOnThreads has
    // joined the threads, so they need no lock. The status given to RunGuarded stands in for the
    // result when a pass ends by an exception.
    RunOnThreads({[&] {
                      ftdiResult = RunGuarded("FTDI module enumeration", KIVLIB_ERROR_FTDI_ENUMERATE, [&] {
                          return self.EnumerateFtdiModules(programmed, unprogrammed);
                      });
                  },
                  [&] {
                      fx3Result =
                          RunGuarded("Cypress FX3 module enumeration", KIVLIB_ERROR_FX3_ENUMERATE, [&] {
                              return self.EnumerateCypressFx3Modules(programmed, unprogrammed);
                          });
                  }});
    self.SortLists();
    self.RaiseEvent(EnumerationFinished);
    self.enumerationCompleted = true;
    // The lists keep what the pass that ran found; the caller learns that the other could not run whole.
    return ftdiResult != KIVLIB_SUCCESS ? ftdiResult : fx3Result;
}

bool CModuleEnumerator::IsEnumerationCompleted() const
{
    return m_implementation->enumerationCompleted;
}

std::size_t CModuleEnumerator::GetModuleCount() const
{
    return m_implementation->programmed.size();
}

KIVLIB_RESULT CModuleEnumerator::GetModuleInfo(std::uint8_t index, ModuleInfo_t& info) const
{
    const auto& modules = m_implementation->programmed;
    // On a bad index the caller's record is left unwritten. With an empty list, index 0 is already
    // out of range.
    if (index >= modules.size())
    {
        KIV_LOG(Common::LogDebug,
                "Error retrieving module info - invalid module index (index = ", static_cast<unsigned>(index),
                ", module count = ", modules.size());
        return KIVLIB_ERROR_INVALID_MODULE_INDEX;
    }
    FillModuleInfo(modules[index], info);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleEnumerator::CreateModuleChannelByIndex(std::uint8_t index,
                                                            std::unique_ptr<CModuleChannel>& channel)
{
    Implementation& self = *m_implementation;
    KIV_LOG(Common::LogNotice, "Creating module channel, module index = ", static_cast<unsigned>(index));
    if (index >= self.programmed.size())
    {
        KIV_LOG(Common::LogDebug, "Error creating module channel - invalid module index (index = ",
                static_cast<unsigned>(index), ", module count = ", self.programmed.size());
        return KIVLIB_ERROR_INVALID_MODULE_INDEX;
    }
    // A local copy, so what follows does not depend on the entry staying in the list.
    const ModuleDescriptor descriptor = self.programmed[index];
    std::shared_ptr<II2cEepromDevice> eeprom;
    if (descriptor.interfaceType == ModuleInterfaceFtdi2232h)
    {
        FtdiChannelSet_t channels;
        if (!self.ftdiEnumerator)
            return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
        // The FTDI device index stored at enumeration is used again here, so it has to match the
        // enumerator's present device list.
        if (KIVLIB_RESULT result = CreateFtdiChannels(*self.ftdiEnumerator, descriptor.deviceIndex, channels);
            result != KIVLIB_SUCCESS)
            return result;
        CFtdiModuleI2cBus bus(channels.i2c);
        if (KIVLIB_RESULT result = self.CreateEepromDevice(descriptor.eepromI2cAddress, bus, eeprom);
            result != KIVLIB_SUCCESS)
            return result;
        // The caller's pointer is assigned only when every step has succeeded; after an error it
        // still holds what it held before.
        channel = std::make_unique<CFtdiModuleChannel>(channels, descriptor, eeprom);
        return KIVLIB_SUCCESS;
    }
    // Any interface type other than FTDI is handled as an FX3.
    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> fx3;
    if (KIVLIB_RESULT result = self.CreateFx3Channel(descriptor.deviceIndex, fx3); result != KIVLIB_SUCCESS)
        return result;
    CCypressFx3ModuleI2cBus bus(fx3);
    if (KIVLIB_RESULT result = self.CreateEepromDevice(descriptor.eepromI2cAddress, bus, eeprom);
        result != KIVLIB_SUCCESS)
        return result;
    channel = std::make_unique<CCypressFx3ModuleChannel>(fx3, descriptor, eeprom);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleEnumerator::CreateModuleChannelBySerialNumber(std::uint32_t serialNumber,
                                                                   std::unique_ptr<CModuleChannel>& channel)
{
    KIV_LOG(Common::LogNotice, "Creating module channel, serial number = ", serialNumber);
    const auto& modules = m_implementation->programmed;
    // The first match in sorted order wins, so if two modules carry the same serial number the
    // FTDI one is chosen over the FX3 one. Unprogrammed modules are not searched.
    for (std::size_t index = 0; index < modules.size(); ++index)
        if (modules[index].serialNumber == serialNumber)
            return CreateModuleChannelByIndex(static_cast<std::uint8_t>(index), channel);
    return KIVLIB_ERROR_INVALID_SERIAL_NUMBER;
}

std::size_t CModuleEnumerator::GetUnprogrammedModuleCount() const
{
    return m_implementation->unprogrammed.size();
}

KIVLIB_RESULT CModuleEnumerator::GetUnprogrammedModuleInfo(std::uint8_t index,
                                                           UnprogrammedModuleInfo_t& info) const
{
    const auto& modules = m_implementation->unprogrammed;
    if (index >= modules.size())
    {
        KIV_LOG(Common::LogError, "Error retrieving module info - invalid module index ");
        return KIVLIB_ERROR_INVALID_MODULE_INDEX;
    }
    const UnprogrammedModuleRecord& record = modules[index];
    // Starts from a zeroed record, so that nothing of the caller's earlier content remains in a
    // field that is not set below.
    info = UnprogrammedModuleInfo_t();
    info.i2cAddress = record.eepromI2cAddress;
    InterfaceRecordFill::CopyTextField(info.text, sizeof(info.text), record.text);
    info.interfaceType = static_cast<std::uint32_t>(record.interfaceType);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleEnumerator::CreateUnprogrammedModuleChannel(
    std::uint8_t index, std::unique_ptr<CUnprogrammedModuleChannel>& channel)
{
    Implementation& self = *m_implementation;
    KIV_LOG(Common::LogNotice, "Creating module channel, module index = ", static_cast<unsigned>(index));
    if (index >= self.unprogrammed.size())
    {
        KIV_LOG(Common::LogNotice, "Module index ", static_cast<unsigned>(index),
                " out of range, cannot create channel");
        return KIVLIB_ERROR_INVALID_MODULE_INDEX;
    }
    const UnprogrammedModuleRecord record = self.unprogrammed[index];
    std::shared_ptr<II2cEepromDevice> eeprom;
    if (record.interfaceType == ModuleInterfaceFtdi2232h)
    {
        auto i2c = Pellix::CreateFtdiI2cChannelApi();
        if (!i2c)
        {
            KIV_LOG(Common::LogError, "Failed to create FTDI I2C channel API");
            return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
        }
        if (!self.ftdiEnumerator || self.ftdiEnumerator->CreateChannel(i2c.get(), record.deviceIndex,
                                                                       FtdiChannelTypeI2c) != PELLIX_SUCCESS)
        {
            KIV_LOG(Common::LogError, "Failed to create FTDI I2C channel");
            return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
        }
        CFtdiModuleI2cBus bus(i2c);
        // Made before the session opens, so missing XML data is reported without the control lines
        // being switched.
        if (KIVLIB_RESULT result = self.CreateEepromDevice(record.eepromI2cAddress, bus, eeprom);
            result != KIVLIB_SUCCESS)
            return result;
        {
            // Initialise talks to the chip and needs the channel open with the detection levels on
            // its lines. The inner scope ends the session before the channel object is built, so
            // that object receives a closed channel with idle lines. A failing Initialise takes
            // the same way out through the destructor.
            CDetectionChannelSession session(*i2c);
            if (KIVLIB_RESULT result = session.Open(); result != KIVLIB_SUCCESS)
                return result;
            if (KIVLIB_RESULT result = eeprom->Initialise(); result != KIVLIB_SUCCESS)
                return result;
        }
        channel = std::make_unique<CUnprogrammedFtdiModuleChannel>(i2c, record, eeprom);
        return KIVLIB_SUCCESS;
    }
    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> fx3;
    if (KIVLIB_RESULT result = self.CreateFx3Channel(record.deviceIndex, fx3); result != KIVLIB_SUCCESS)
        return result;
    CCypressFx3ModuleI2cBus bus(fx3);
    if (KIVLIB_RESULT result = self.CreateEepromDevice(record.eepromI2cAddress, bus, eeprom);
        result != KIVLIB_SUCCESS)
        return result;
    if (KIVLIB_RESULT result = eeprom->Initialise(); result != KIVLIB_SUCCESS)
        return result;
    channel = std::make_unique<CUnprogrammedCypressFx3ModuleChannel>(fx3, record, eeprom);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CModuleEnumerator::BuildEepromImage(const std::string& familyName,
                                                  const std::string& configurationName,
                                                  std::vector<std::uint8_t>& bytes) const
{
    const CXmlConfigurationData& data = m_implementation->data;
    // Tested first, so that an unknown family or configuration name gets its own error instead of
    // whatever the later steps would return.
    if (!data.HasStandardConfiguration(familyName, configurationName))
        return KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION;
    CXmlConfigurationData::PropertyRecords records;
    if (KIVLIB_RESULT result = data.ApplyStandardConfiguration(familyName, configurationName, records);
        result != KIVLIB_SUCCESS)
        return result;
    // The image comes from the XML data alone, without any module being connected. The caller's
    // bytes are handed only to this last step, so the earlier errors leave them as they were.
    return CXmlConfigurationData::EncodeConfigurationBytes(records, bytes);
}

KIVLIB_RESULT CModuleEnumerator::GetConfigurationStartAddress(const std::string& familyName,
                                                              std::uint8_t& address) const
{
    const CXmlConfigurationData& data = m_implementation->data;
    CXmlConfigurationData::PropertyRecords records;
    // The family is checked before its code is looked up, because the lookup is meant for known
    // names. Both an unknown family and a failure to get its properties are reported as an invalid
    // family name.
    if (!data.IsProductFamilyKnown(familyName) ||
        data.GetConfigurationProperties(data.GetProductFamilyCode(familyName), records) != KIVLIB_SUCCESS)
        return KIVLIB_ERROR_INVALID_FAMILY_NAME;
    // The first record's address stands for the start of the configuration. Only its low byte is
    // kept, to fit the one-byte result: 0x0140 would give 0x40.
    address = static_cast<std::uint8_t>(records.front().GetAddress() & 0xFF);
    return KIVLIB_SUCCESS;
}
} // namespace KivLib
