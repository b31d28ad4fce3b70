// The stand-in library: see FakeKivLib.h.
#include "FakeKivLib.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#pragma GCC diagnostic ignored "-Wunused-parameter"

// Implements the C interface of KivLib without hardware, so tests can choose what the library
// answers and see how it was called. Apart from the error text lookup, an entry point starts with
// a CEntry, which logs the call, notices calls from two threads at once and fetches the result set
// for that function name. Operations on a module channel then pass through DeliverProgress, which
// can hold them and send prepared reports to the registered callbacks. Everything meets in one
// State_t behind one mutex, which the functions in FakeKivLib set and read from the test's side.
struct KivLibModuleEnumerator
{
    int unused = 0;
};

struct KivLibModuleChannel
{
    // The index is the operation number, 0 to 5; a null entry means no callback is registered.
    std::array<ProgressCallbackFunction, 6> callbacks{};
    // Passed back unchanged to the callback of the same index.
    std::array<void*, 6> users{};
};

namespace FakeKivLib
{
namespace
{
// Everything the tests and the library calls share. One object serves the whole process, so tests
// have to call Reset() to start afresh.
struct State_t
{
    // Guards all members except inside, which is atomic. It is not recursive, so a function that
    // holds it must not call another one that locks it.
    std::mutex mutex;
    // Keyed by the exported function name; a name that is missing means success.
    std::map<std::string, KIVLIB_RESULT> results;
    std::vector<ModuleInfo_t> modules;
    // Used up by the next module operation that gets past the hold, not kept for later ones.
    std::vector<ProgressReport_t> reports;
    // While held, EnumerateModules waits inside the library until released.
    bool enumerationsHeld = false;
    // The same for module operations, which wait in DeliverProgress.
    bool operationsHeld = false;
    // Shared by both kinds of hold. A woken thread tests its own flag again, so everyone has to be
    // notified.
    std::condition_variable released;
    // A call that is not held raises and lowers this under one lock, so other threads see it above
    // zero only while a call is really waiting.
    int enumerationsWaiting = 0;
    std::condition_variable waiting;
    std::vector<Call_t> calls;
    // Calls running now, nested ones included. Atomic because it is lowered without the mutex.
    std::atomic<int> inside{0};
    // The thread that entered last; it has a meaning only while inside is above zero.
    std::thread::id insideThread;
    int overlapping = 0;
    // Reset() leaves the two live counts alone, since handles made before it may still be
    // destroyed after it.
    int liveChannels = 0;
    int liveEnumerators = 0;
};

// A local static is built at first use, and the language makes that safe when several threads
// arrive together.
State_t& State()
{
    static State_t state;
    return state;
}

// Records one call for as long as it runs.
class CEntry
{
public:
    // Does all its work under the lock and lets go of it at the end, so the body of the call runs
    // unlocked and may lock, wait or call back. The result is fixed here: a SetResult made while
    // the call is held no longer changes it.
    explicit CEntry(const char* function) : m_function(function)
    {
        State_t& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        // A call made on the same thread, such as one from inside a callback, is nested and not
        // counted; one from another thread while any call runs is.
        if (state.inside.load() > 0 && state.insideThread != std::this_thread::get_id())
            ++state.overlapping;
        ++state.inside;
        state.insideThread = std::this_thread::get_id();
        // Logged on entry with empty arguments, so a call that is still blocked already shows up
        // in Calls().
        state.calls.push_back({function, std::this_thread::get_id(), {}, {}});
        const auto result = state.results.find(function);
        m_result = result == state.results.end() ? KIVLIB_SUCCESS : result->second;
    }
    // Runs on every way out of the entry point, early returns included, so the count cannot stay
    // raised.
    ~CEntry() { --State().inside; }
    // A copy would lower the count a second time when destroyed.
    CEntry(const CEntry&) = delete;
    CEntry& operator=(const CEntry&) = delete;

    KIVLIB_RESULT Result() const { return m_result; }
    // Adds the arguments to the log entry made by the constructor. A null text is stored as an
    // empty string.
    void Record(std::vector<long long> numbers, const char* text)
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // Searches from the newest entry because other threads may have logged calls since. If A
        // reads flash and B then enumerates, A's search passes over B's entry and stops at its
        // own. After a Reset() in between nothing matches and the arguments are dropped.
        for (auto call = State().calls.rbegin(); call != State().calls.rend(); ++call)
            if (call->function == m_function && call->thread == std::this_thread::get_id())
            {
                call->numbers = std::move(numbers);
                call->text = text != nullptr ? text : "";
                break;
            }
    }

private:
    std::string m_function;
    KIVLIB_RESULT m_result = KIVLIB_SUCCESS;
};

// Every module operation passes here once it has recorded its call.
void DeliverProgress(KivLibModuleChannel* channel)
{
    // Filled under the lock and used after it, so a callback can call the library or the test
    // functions without a deadlock.
    std::vector<ProgressReport_t> reports;
    {
        std::unique_lock<std::mutex> lock(State().mutex);
        // The wait gives up the mutex while it sleeps, so the test can still read the log or
        // release the hold.
        State().released.wait(lock, [] { return !State().operationsHeld; });
        // The swap leaves the shared list empty: with two operations in a row, the first gets all
        // reports and the second none.
        reports.swap(State().reports);
    }
    // Each report goes to every registered callback, as a library that mixed them up would: a callback
    // must pick its own operation.
    for (const ProgressReport_t& report : reports)
        for (std::size_t operation = 0; operation < channel->callbacks.size(); ++operation)
            if (channel->callbacks[operation] != nullptr)
                channel->callbacks[operation](report.operation, report.state, report.value,
                                              channel->users[operation]);
}
} // namespace

// Gives a module entry for SetModules() in which only the family name and serial number vary.
ModuleInfo_t MakeModule(const char* family, std::uint32_t serial)
{
    // The zeroed record ends the strings: strncpy adds no terminator when a name is too long, but
    // one byte less than the field size is copied, so the last byte stays zero.
    ModuleInfo_t module{};
    std::strncpy(module.productFamilyName, family, sizeof(module.productFamilyName) - 1);
    std::strncpy(module.configurationName, "Custom", sizeof(module.configurationName) - 1);
    std::strncpy(module.eepromChipName, "Atmel ATSHA204A", sizeof(module.eepromChipName) - 1);
    module.serialNumber = serial;
    module.revision = 2;
    return module;
}

// Clears answers, modules, reports and the log, and lifts both holds. Counts that belong to calls
// still running or handles still alive are left as they are.
void Reset()
{
    State_t& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.results.clear();
    state.modules.clear();
    state.reports.clear();
    state.enumerationsHeld = false;
    state.operationsHeld = false;
    // Wakes threads held by the last test, which find the flags cleared and go on.
    state.released.notify_all();
    state.calls.clear();
    state.overlapping = 0;
}

// Holds for every later call of that function until it is replaced or Reset() runs. The name must
// be the full exported one, such as KivLib_EnumerateModules; another spelling is stored but
// matches no call.
void SetResult(const std::string& function, KIVLIB_RESULT result)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().results[function] = result;
}

// Replaces the whole list. Index 0 in the library calls is the first element here.
void SetModules(const std::vector<ModuleInfo_t>& modules)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().modules = modules;
}

// Replaces reports that have not been delivered yet. Set them before the operation starts, or
// while operations are held.
void SetProgressReports(const std::vector<ProgressReport_t>& reports)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().reports = reports;
}

// Affects calls that reach the wait from now on, and lasts until ReleaseEnumerations() or Reset().
void HoldEnumerations()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().enumerationsHeld = true;
}

// Lets all waiting enumerations go on. Held operations wake too, find their own flag still set and
// sleep again.
void ReleaseEnumerations()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().enumerationsHeld = false;
    State().released.notify_all();
}

// Lets a test be sure that another thread is inside a held enumeration before it goes on, instead
// of guessing a delay. Returns true as soon as one waits, or at once if one already does, and
// false when boundMs has passed.
bool WaitForHeldEnumeration(int boundMs)
{
    std::unique_lock<std::mutex> lock(State().mutex);
    return State().waiting.wait_for(lock, std::chrono::milliseconds(boundMs),
                                    [] { return State().enumerationsWaiting > 0; });
}

// Reports set while an operation is held are still delivered by it, because the list is taken only
// after the wait.
void HoldOperations()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().operationsHeld = true;
}

// The first operation to get the mutex after this takes all the pending reports.
void ReleaseOperations()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    State().operationsHeld = false;
    State().released.notify_all();
}

// Returns a copy made under the lock, which the caller can walk through while other threads go on
// logging.
std::vector<Call_t> Calls()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().calls;
}

// Takes no lock itself: Calls() does, and locking around it would block this thread on its own
// mutex.
std::vector<std::string> CallNames()
{
    std::vector<std::string> names;
    for (const Call_t& call : Calls())
        names.push_back(call.function);
    return names;
}

// Gives the newest call of that name from whichever thread made it.
Call_t LastCall(const std::string& function)
{
    std::lock_guard<std::mutex> lock(State().mutex);
    for (auto call = State().calls.rbegin(); call != State().calls.rend(); ++call)
        if (call->function == function)
            return *call;
    // A function that was never called gives a default entry, whose name is empty unlike that of a
    // real one.
    return Call_t();
}

// Zero means that no thread entered the library while another thread was inside it, counted since
// the last Reset().
int OverlappingCalls()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().overlapping;
}

// Created minus destroyed; a test can compare it before and after to find a channel that was not
// given back.
int LiveChannels()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().liveChannels;
}

// The same balance for enumerators.
int LiveEnumerators()
{
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().liveEnumerators;
}
} // namespace FakeKivLib

using namespace FakeKivLib;

extern "C"
{
    // With a failure set, returns before writing the handle, so the caller's variable keeps its
    // old value and nothing is counted as live.
    KIVLIB_API KIVLIB_RESULT KivLib_CreateModuleEnumerator(KivLibEnumeratorHandle* out)
    {
        CEntry entry("KivLib_CreateModuleEnumerator");
        if (entry.Result() != KIVLIB_SUCCESS)
            return entry.Result();
        *out = new KivLibModuleEnumerator();
        // Possible only because the constructor of entry has already let go of the mutex.
        std::lock_guard<std::mutex> lock(State().mutex);
        ++State().liveEnumerators;
        return KIVLIB_SUCCESS;
    }

    // Takes the address of the handle so that it can clear it. A second call then finds null,
    // frees nothing and still succeeds. A result set for this function has no effect.
    KIVLIB_API KIVLIB_RESULT KivLib_DestroyModuleEnumerator(KivLibEnumeratorHandle* inout)
    {
        CEntry entry("KivLib_DestroyModuleEnumerator");
        if (inout == nullptr)
            return KIVLIB_ERROR_NULL_POINTER;
        if (*inout != nullptr)
        {
            delete *inout;
            *inout = nullptr;
            std::lock_guard<std::mutex> lock(State().mutex);
            --State().liveEnumerators;
        }
        return KIVLIB_SUCCESS;
    }

    // The place where enumerations are held. The call is logged before it blocks, and its result
    // was fetched before the wait.
    KIVLIB_API KIVLIB_RESULT KivLib_EnumerateModules(KivLibEnumeratorHandle enumerator)
    {
        CEntry entry("KivLib_EnumerateModules");
        {
            std::unique_lock<std::mutex> lock(State().mutex);
            ++State().enumerationsWaiting;
            // Notified with the mutex still held: WaitForHeldEnumeration() can look at the count
            // only once the wait below has given the mutex up.
            State().waiting.notify_all();
            State().released.wait(lock, [] { return !State().enumerationsHeld; });
            --State().enumerationsWaiting;
        }
        return entry.Result();
    }

    // The interface carries the count in one byte, so the list given to SetModules() has to stay
    // at 255 entries or fewer.
    KIVLIB_API KIVLIB_RESULT KivLib_GetConnectedModuleCount(KivLibEnumeratorHandle enumerator, uint8_t* count)
    {
        CEntry entry("KivLib_GetConnectedModuleCount");
        if (entry.Result() != KIVLIB_SUCCESS)
            return entry.Result();
        std::lock_guard<std::mutex> lock(State().mutex);
        *count = static_cast<uint8_t>(State().modules.size());
        return KIVLIB_SUCCESS;
    }

    // Valid indices run from 0 to one below the count, so an empty list refuses index 0 as well.
    // The size argument is not looked at.
    KIVLIB_API KIVLIB_RESULT KivLib_GetModuleInfo(KivLibEnumeratorHandle enumerator, uint8_t index,
                                                  ModuleInfo_t* info, int size)
    {
        CEntry entry("KivLib_GetModuleInfo");
        if (entry.Result() != KIVLIB_SUCCESS)
            return entry.Result();
        std::lock_guard<std::mutex> lock(State().mutex);
        if (index >= State().modules.size())
            return KIVLIB_ERROR_INVALID_MODULE_INDEX;
        *info = State().modules[index];
        return KIVLIB_SUCCESS;
    }

    // Shared by both ways of creating a channel. The entry belongs to the caller and comes by
    // reference, so the call is logged once and under the caller's name.
    static KIVLIB_RESULT CreateChannel(CEntry& entry, KivLibChannelHandle* channel)
    {
        if (entry.Result() != KIVLIB_SUCCESS)
            return entry.Result();
        *channel = new KivLibModuleChannel();
        std::lock_guard<std::mutex> lock(State().mutex);
        ++State().liveChannels;
        return KIVLIB_SUCCESS;
    }

    // The index is not compared with the module list: a channel is made for any number unless
    // SetResult asks for a failure.
    KIVLIB_API KIVLIB_RESULT KivLib_CreateModuleChannelByIndex(KivLibEnumeratorHandle enumerator,
                                                               uint8_t index, KivLibChannelHandle* channel)
    {
        CEntry entry("KivLib_CreateModuleChannelByIndex");
        return CreateChannel(entry, channel);
    }

    // The serial number is neither checked nor logged. To play an unknown module, a test sets
    // KIVLIB_ERROR_INVALID_SERIAL_NUMBER for this function.
    KIVLIB_API KIVLIB_RESULT KivLib_CreateModuleChannelBySerialNumber(KivLibEnumeratorHandle enumerator,
                                                                      uint32_t serialNumber,
                                                                      KivLibChannelHandle* channel)
    {
        CEntry entry("KivLib_CreateModuleChannelBySerialNumber");
        return CreateChannel(entry, channel);
    }

    // Works as for enumerators: the handle becomes null, and destroying it again changes nothing.
    // The registered callbacks go with the channel.
    KIVLIB_API KIVLIB_RESULT KivLib_DestroyModuleChannel(KivLibChannelHandle* inout)
    {
        CEntry entry("KivLib_DestroyModuleChannel");
        if (inout == nullptr)
            return KIVLIB_ERROR_NULL_POINTER;
        if (*inout != nullptr)
        {
            delete *inout;
            *inout = nullptr;
            std::lock_guard<std::mutex> lock(State().mutex);
            --State().liveChannels;
        }
        return KIVLIB_SUCCESS;
    }

    // The temporary entry lives to the end of the statement, so the call is logged and its result
    // read before it counts as finished. The handle is left as it was.
    KIVLIB_API KIVLIB_RESULT KivLib_DestroyUnprogrammedModuleChannel(KivLibUnprogrammedChannelHandle* inout)
    {
        return CEntry("KivLib_DestroyUnprogrammedModuleChannel").Result();
    }

    // A later registration for the same operation replaces the earlier one, and a null callback
    // removes it.
    KIVLIB_API KIVLIB_RESULT KivLib_SetProgressCallbackFunction(KivLibChannelHandle channel, int operation,
                                                                ProgressCallbackFunction callback, void* user)
    {
        CEntry entry("KivLib_SetProgressCallbackFunction");
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        if (entry.Result() != KIVLIB_SUCCESS)
            return entry.Result();
        // Six operations exist, 0 to 5. Another number still gives success but is stored nowhere.
        if (operation >= 0 && operation < static_cast<int>(channel->callbacks.size()))
        {
            channel->callbacks[static_cast<std::size_t>(operation)] = callback;
            channel->users[static_cast<std::size_t>(operation)] = user;
        }
        return KIVLIB_SUCCESS;
    }

    // Reports two properties for any channel; on a set failure the count stays unwritten.
    KIVLIB_API KIVLIB_RESULT KivLib_GetConfigurationPropertyCount(KivLibChannelHandle channel, uint8_t* count)
    {
        CEntry entry("KivLib_GetConfigurationPropertyCount");
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        if (entry.Result() == KIVLIB_SUCCESS)
            *count = 2;
        return entry.Result();
    }

    // Makes the texts from the index, so index 1 gives "Property 1" and "Value 1". The index is
    // not held against the count of two, and the record is filled even when a failure is set.
    KIVLIB_API KIVLIB_RESULT KivLib_GetConfigurationProperty(KivLibChannelHandle channel, uint8_t index,
                                                             ModuleConfigProperty_t* property, int size)
    {
        CEntry entry("KivLib_GetConfigurationProperty");
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        const std::string description = "Property " + std::to_string(index);
        const std::string value = "Value " + std::to_string(index);
        *property = ModuleConfigProperty_t{};
        // string::copy adds no terminator; the cleared record supplies it, as one byte of the
        // field is left free.
        description.copy(property->description, sizeof(property->description) - 1);
        value.copy(property->value, sizeof(property->value) - 1);
        return entry.Result();
    }

    // Makes no CEntry, so asking for a text neither appears in the log nor counts as an overlap.
    // The texts are string literals, which the caller must not free.
    KIVLIB_API const char* KivLib_GetErrorString(KIVLIB_RESULT code)
    {
        switch (code)
        {
            case KIVLIB_SUCCESS:
                return "The operation completed successfully";
            case KIVLIB_ERROR_INVALID_MODULE_HANDLE:
                return "Invalid module handle";
            case KIVLIB_ERROR_INVALID_ENUMERATOR_HANDLE:
                return "Invalid enumerator handle";
            case KIVLIB_ERROR_INVALID_SERIAL_NUMBER:
                return "Invalid module serial number";
            case KIVLIB_ERROR_PROGRAM_FLASH:
                return "Failed to program the SPI flash";
            case KIVLIB_ERROR_XML_DATA_NOT_LOADED:
                return "EEPROM memory map / standard configuration data not loaded";
            case KIVLIB_ERROR_FX3_ENUMERATE:
                return "Failed to enumerate Cypress FX3 devices";
            case KIVLIB_ERROR_FTDI_ENUMERATE:
                return "Failed to enumerate FTDI devices";
            default:
                return "Unrecognised error code";
        }
    }

    // The path ends up in the text of the logged call, where LastCall() finds it.
    KIVLIB_API KIVLIB_RESULT KivLib_SetXmlConfigurationDataFolderPath(KivLibEnumeratorHandle enumerator,
                                                                      const char* folderPath)
    {
        CEntry entry("KivLib_SetXmlConfigurationDataFolderPath");
        entry.Record({}, folderPath);
        return entry.Result();
    }

    // Loads nothing. Like the functions after it that take an enumerator, it does not look at the
    // handle.
    KIVLIB_API KIVLIB_RESULT KivLib_LoadXmlConfigurationData(KivLibEnumeratorHandle enumerator)
    {
        CEntry entry("KivLib_LoadXmlConfigurationData");
        entry.Record({}, nullptr);
        return entry.Result();
    }

    // Writes no files; a test sees only that it was called.
    KIVLIB_API KIVLIB_RESULT
    KivLib_GenerateModuleConfigurationConstantFiles(KivLibEnumeratorHandle enumerator)
    {
        CEntry entry("KivLib_GenerateModuleConfigurationConstantFiles");
        entry.Record({}, nullptr);
        return entry.Result();
    }

    // The callback is not kept, so this library never calls it.
    KIVLIB_API KIVLIB_RESULT KivLib_SetEnumerationCallbackFunction(KivLibEnumeratorHandle enumerator,
                                                                   EnumerationCallbackFunction callback,
                                                                   void* user)
    {
        CEntry entry("KivLib_SetEnumerationCallbackFunction");
        entry.Record({}, nullptr);
        return entry.Result();
    }

    // The GUID is not logged, so a test can see the call but not the value.
    KIVLIB_API KIVLIB_RESULT KivLib_SetFx3DriverGuid(KivLibEnumeratorHandle enumerator, GUID guid)
    {
        CEntry entry("KivLib_SetFx3DriverGuid");
        entry.Record({}, nullptr);
        return entry.Result();
    }

    // The two flags are logged as 0 or 1, programmed first. Unlike KivLib_EnumerateModules it does
    // not wait, so HoldEnumerations() has no effect here.
    KIVLIB_API KIVLIB_RESULT KivLib_EnumerateProgrammedAndUnprogrammedModules(
        KivLibEnumeratorHandle enumerator, bool programmed, bool unprogrammed)
    {
        CEntry entry("KivLib_EnumerateProgrammedAndUnprogrammedModules");
        entry.Record({static_cast<long long>(programmed), static_cast<long long>(unprogrammed)}, nullptr);
        return entry.Result();
    }

    // Success does not mean a count was written: the caller keeps the value it started with.
    KIVLIB_API KIVLIB_RESULT KivLib_GetProductFamilyCount(KivLibEnumeratorHandle enumerator, uint8_t* count)
    {
        CEntry entry("KivLib_GetProductFamilyCount");
        entry.Record({}, nullptr);
        return entry.Result();
    }

    // Logs index and size; the record stays as the caller prepared it.
    KIVLIB_API KIVLIB_RESULT KivLib_GetProductFamilyInfo(KivLibEnumeratorHandle enumerator, uint8_t index,
                                                         ProductFamilyInfo_t* info, int size)
    {
        CEntry entry("KivLib_GetProductFamilyInfo");
        entry.Record({static_cast<long long>(index), static_cast<long long>(size)}, nullptr);
        return entry.Result();
    }

    // Logs the family name as text, and index and size as numbers.
    KIVLIB_API KIVLIB_RESULT KivLib_GetStandardConfigInfo(KivLibEnumeratorHandle enumerator,
                                                          const char* familyName, uint8_t index,
                                                          StandardConfigInfo_t* info, int size)
    {
        CEntry entry("KivLib_GetStandardConfigInfo");
        entry.Record({static_cast<long long>(index), static_cast<long long>(size)}, familyName);
        return entry.Result();
    }

    // An entry has room for one text, and here it is the configuration name; the family name is
    // not logged.
    KIVLIB_API KIVLIB_RESULT KivLib_GetConfigPropertyInfo(KivLibEnumeratorHandle enumerator,
                                                          const char* familyName,
                                                          const char* configurationName, uint8_t index,
                                                          ModuleConfigProperty_t* property, int size)
    {
        CEntry entry("KivLib_GetConfigPropertyInfo");
        entry.Record({static_cast<long long>(index), static_cast<long long>(size)}, configurationName);
        return entry.Result();
    }

    // Sets the pattern for the module operations that follow: log the arguments, refuse a null
    // channel, deliver progress, return the set result. The numbers are address, length, width,
    // preserve, verify, boot and time-out, at 0 to 6. The data itself is not kept.
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramSpiFlash(KivLibChannelHandle channel, uint32_t startAddress,
                                                    uint32_t length, const uint8_t* data, int dataWidth,
                                                    bool preserveBoundaryData, bool verify,
                                                    bool bootAfterProgramming, uint32_t bootTimeoutMs)
    {
        CEntry entry("KivLib_ProgramSpiFlash");
        entry.Record({static_cast<long long>(startAddress), static_cast<long long>(length),
                      static_cast<long long>(dataWidth), static_cast<long long>(preserveBoundaryData),
                      static_cast<long long>(verify), static_cast<long long>(bootAfterProgramming),
                      static_cast<long long>(bootTimeoutMs)},
                     nullptr);
        // Checked after logging, so a refused call still shows its arguments, but before the
        // delivery, so it neither waits on a hold nor uses up the prepared reports.
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // There is no length here, so the numbers are shifted against the call above: the data width
    // is at 1 and not 2, and the boot time-out at 5. The path is logged but not opened.
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramSpiFlashFromFile(KivLibChannelHandle channel,
                                                            uint32_t startAddress, const char* path,
                                                            int dataWidth, bool preserveBoundaryData,
                                                            bool verify, bool bootAfterProgramming,
                                                            uint32_t bootTimeoutMs)
    {
        CEntry entry("KivLib_ProgramSpiFlashFromFile");
        entry.Record({static_cast<long long>(startAddress), static_cast<long long>(dataWidth),
                      static_cast<long long>(preserveBoundaryData), static_cast<long long>(verify),
                      static_cast<long long>(bootAfterProgramming), static_cast<long long>(bootTimeoutMs)},
                     path);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // The buffer is not filled even on success; the caller sees whatever it held before.
    KIVLIB_API KIVLIB_RESULT KivLib_ReadSpiFlash(KivLibChannelHandle channel, uint32_t startAddress,
                                                 uint32_t length, uint8_t* out)
    {
        CEntry entry("KivLib_ReadSpiFlash");
        entry.Record({static_cast<long long>(startAddress), static_cast<long long>(length)}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Creates no file, so a test can check the path and range but not any content.
    KIVLIB_API KIVLIB_RESULT KivLib_ReadSpiFlashToFile(KivLibChannelHandle channel, uint32_t startAddress,
                                                       uint32_t length, const char* path)
    {
        CEntry entry("KivLib_ReadSpiFlashToFile");
        entry.Record({static_cast<long long>(startAddress), static_cast<long long>(length)}, path);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Has no range to log, only the path.
    KIVLIB_API KIVLIB_RESULT KivLib_ReadSpiFlashChipToFile(KivLibChannelHandle channel, const char* path)
    {
        CEntry entry("KivLib_ReadSpiFlashChipToFile");
        entry.Record({}, path);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // With no arguments to keep, the entry shows only that the call was made and from which
    // thread.
    KIVLIB_API KIVLIB_RESULT KivLib_EraseSpiFlashChip(KivLibChannelHandle channel)
    {
        CEntry entry("KivLib_EraseSpiFlashChip");
        entry.Record({}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Numbers: address, length, and the preserve flag as 0 or 1.
    KIVLIB_API KIVLIB_RESULT KivLib_EraseSpiFlashPartial(KivLibChannelHandle channel, uint32_t startAddress,
                                                         uint32_t length, bool preserveBoundaryData)
    {
        CEntry entry("KivLib_EraseSpiFlashPartial");
        entry.Record({static_cast<long long>(startAddress), static_cast<long long>(length),
                      static_cast<long long>(preserveBoundaryData)},
                     nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Numbers: address, length, preserve flag and pattern. No flash is tested; a failed test is
    // played with SetResult.
    KIVLIB_API KIVLIB_RESULT KivLib_TestSpiFlash(KivLibChannelHandle channel, uint32_t startAddress,
                                                 uint32_t length, bool preserveBoundaryData, int pattern)
    {
        CEntry entry("KivLib_TestSpiFlash");
        entry.Record({static_cast<long long>(startAddress), static_cast<long long>(length),
                      static_cast<long long>(preserveBoundaryData), static_cast<long long>(pattern)},
                     nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Only the length is logged, so the data may be freed as soon as the call returns.
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramFpga(KivLibChannelHandle channel, const uint8_t* data,
                                                uint32_t length)
    {
        CEntry entry("KivLib_ProgramFpga");
        entry.Record({static_cast<long long>(length)}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // The path alone is logged. Whether the file exists plays no part, so a missing file has to be
    // set as a result.
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramFpgaFromFile(KivLibChannelHandle channel, const char* path)
    {
        CEntry entry("KivLib_ProgramFpgaFromFile");
        entry.Record({}, path);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // The time-out is logged but not waited for; only HoldOperations() can make the call last.
    KIVLIB_API KIVLIB_RESULT KivLib_BootFpgaFromSpiFlash(KivLibChannelHandle channel, uint32_t bootTimeoutMs)
    {
        CEntry entry("KivLib_BootFpgaFromSpiFlash");
        entry.Record({static_cast<long long>(bootTimeoutMs)}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Keeps no open state, so opening twice gives the same answer as opening once.
    KIVLIB_API KIVLIB_RESULT KivLib_OpenI2cAccess(KivLibChannelHandle channel, uint32_t clockRateHz)
    {
        CEntry entry("KivLib_OpenI2cAccess");
        entry.Record({static_cast<long long>(clockRateHz)}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Succeeds without an earlier open, as nothing remembers one.
    KIVLIB_API KIVLIB_RESULT KivLib_CloseI2cAccess(KivLibChannelHandle channel)
    {
        CEntry entry("KivLib_CloseI2cAccess");
        entry.Record({}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Numbers: device address, sub-address, its kind and length. The output buffer is left alone.
    KIVLIB_API KIVLIB_RESULT KivLib_I2cRead(KivLibChannelHandle channel, uint8_t deviceAddress,
                                            uint32_t subAddress, int subAddressKind, uint8_t* out,
                                            uint32_t length)
    {
        CEntry entry("KivLib_I2cRead");
        entry.Record({static_cast<long long>(deviceAddress), static_cast<long long>(subAddress),
                      static_cast<long long>(subAddressKind), static_cast<long long>(length)},
                     nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // The numbers stand in the same order as for a read; the bytes to write are not logged.
    KIVLIB_API KIVLIB_RESULT KivLib_I2cWrite(KivLibChannelHandle channel, uint8_t deviceAddress,
                                             uint32_t subAddress, int subAddressKind, const uint8_t* data,
                                             uint32_t length)
    {
        CEntry entry("KivLib_I2cWrite");
        entry.Record({static_cast<long long>(deviceAddress), static_cast<long long>(subAddress),
                      static_cast<long long>(subAddressKind), static_cast<long long>(length)},
                     nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // A long operation can be played here, as in the other module calls, with prepared reports and
    // a hold.
    KIVLIB_API KIVLIB_RESULT KivLib_ClearEeprom(KivLibChannelHandle channel)
    {
        CEntry entry("KivLib_ClearEeprom");
        entry.Record({}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Only the bit count is logged. The TMS and TDI bits are not looked at, and no TDO bits are
    // written.
    KIVLIB_API KIVLIB_RESULT KivLib_Jtag_ReadWrite(KivLibChannelHandle channel, const uint8_t* tmsBits,
                                                   const uint8_t* tdiBits, uint8_t* tdoBits,
                                                   uint32_t bitCount)
    {
        CEntry entry("KivLib_Jtag_ReadWrite");
        entry.Record({static_cast<long long>(bitCount)}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // The clock rate is logged as given, with no limit checked.
    KIVLIB_API KIVLIB_RESULT KivLib_OpenJtagAccess(KivLibChannelHandle channel, uint32_t clockRateHz)
    {
        CEntry entry("KivLib_OpenJtagAccess");
        entry.Record({static_cast<long long>(clockRateHz)}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Leaves isOpen unwritten, whatever was opened or closed before, so the caller's starting
    // value decides what it sees.
    KIVLIB_API KIVLIB_RESULT KivLib_JtagIsOpen(KivLibChannelHandle channel, bool* isOpen)
    {
        CEntry entry("KivLib_JtagIsOpen");
        entry.Record({}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Does not depend on an earlier open.
    KIVLIB_API KIVLIB_RESULT KivLib_CloseJtagAccess(KivLibChannelHandle channel)
    {
        CEntry entry("KivLib_CloseJtagAccess");
        entry.Record({}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Accepted whether or not JTAG access was opened before.
    KIVLIB_API KIVLIB_RESULT KivLib_JtagSetClockRate(KivLibChannelHandle channel, uint32_t clockRateHz)
    {
        CEntry entry("KivLib_JtagSetClockRate");
        entry.Record({static_cast<long long>(clockRateHz)}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // The port number is not written, even on success.
    KIVLIB_API KIVLIB_RESULT KivLib_GetFtdiDeviceComPortNumber(KivLibChannelHandle channel, uint8_t* comPort)
    {
        CEntry entry("KivLib_GetFtdiDeviceComPortNumber");
        entry.Record({}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // The mode is only logged; later calls behave the same in any mode.
    KIVLIB_API KIVLIB_RESULT KivLib_SetBaseboardFtdiDeviceMode(KivLibChannelHandle channel, int mode)
    {
        CEntry entry("KivLib_SetBaseboardFtdiDeviceMode");
        entry.Record({static_cast<long long>(mode)}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Logs reopen as 0 or 1. The channel handle stays valid and keeps its callbacks.
    KIVLIB_API KIVLIB_RESULT KivLib_CycleFtdiDevicePort(KivLibChannelHandle channel, bool reopen)
    {
        CEntry entry("KivLib_CycleFtdiDevicePort");
        entry.Record({static_cast<long long>(reopen)}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // Has no notion of the board type: it succeeds on any channel unless a failure such as a wrong
    // kind of channel is set.
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramCypressFx3SpiFlash(KivLibChannelHandle channel,
                                                              const char* imagePath)
    {
        CEntry entry("KivLib_ProgramCypressFx3SpiFlash");
        entry.Record({}, imagePath);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // The last of the calls that can be held and that deliver reports; those below return without
    // waiting.
    KIVLIB_API KIVLIB_RESULT KivLib_EraseCypressFx3SpiFlash(KivLibChannelHandle channel)
    {
        CEntry entry("KivLib_EraseCypressFx3SpiFlash");
        entry.Record({}, nullptr);
        if (channel == nullptr)
            return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
        DeliverProgress(channel);
        return entry.Result();
    }

    // SetModules() does not feed this: no count is written for modules without programming.
    KIVLIB_API KIVLIB_RESULT KivLib_GetConnectedUnprogrammedModuleCount(KivLibEnumeratorHandle enumerator,
                                                                        uint8_t* count)
    {
        CEntry entry("KivLib_GetConnectedUnprogrammedModuleCount");
        entry.Record({}, nullptr);
        return entry.Result();
    }

    // Accepts any index, and the record stays untouched.
    KIVLIB_API KIVLIB_RESULT KivLib_GetUnprogrammedModuleInfo(KivLibEnumeratorHandle enumerator,
                                                              uint8_t index, UnprogrammedModuleInfo_t* info,
                                                              int size)
    {
        CEntry entry("KivLib_GetUnprogrammedModuleInfo");
        entry.Record({static_cast<long long>(index), static_cast<long long>(size)}, nullptr);
        return entry.Result();
    }

    // Makes no channel and leaves the caller's handle as it was, also on success. The live count
    // of channels does not change.
    KIVLIB_API KIVLIB_RESULT KivLib_CreateUnprogrammedModuleChannel(KivLibEnumeratorHandle enumerator,
                                                                    uint8_t index,
                                                                    KivLibUnprogrammedChannelHandle* channel)
    {
        CEntry entry("KivLib_CreateUnprogrammedModuleChannel");
        entry.Record({static_cast<long long>(index)}, nullptr);
        return entry.Result();
    }

    // Logs the operation number only. The callback is not stored, so prepared reports reach module
    // channels alone.
    KIVLIB_API KIVLIB_RESULT KivLib_SetUnprogrammedModuleProgressCallbackFunction(
        KivLibUnprogrammedChannelHandle channel, int operation, ProgressCallbackFunction callback, void* user)
    {
        CEntry entry("KivLib_SetUnprogrammedModuleProgressCallbackFunction");
        entry.Record({static_cast<long long>(operation)}, nullptr);
        return entry.Result();
    }

    // Numbers: serial number, revision and MAC address. A MAC address has 48 bits and so fits a
    // long long without loss. The text is the configuration name; the family name is not logged.
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramModuleEeprom(KivLibEnumeratorHandle enumerator,
                                                        KivLibUnprogrammedChannelHandle channel,
                                                        const char* familyName, const char* configurationName,
                                                        uint32_t serialNumber, uint8_t revision,
                                                        uint64_t macAddress)
    {
        CEntry entry("KivLib_ProgramModuleEeprom");
        entry.Record({static_cast<long long>(serialNumber), static_cast<long long>(revision),
                      static_cast<long long>(macAddress)},
                     configurationName);
        return entry.Result();
    }

    // Starts no logging of its own; the severity can be read back from the recorded call.
    KIVLIB_API KIVLIB_RESULT KivLib_EnableDiagnosticLogging(int severity)
    {
        CEntry entry("KivLib_EnableDiagnosticLogging");
        entry.Record({static_cast<long long>(severity)}, nullptr);
        return entry.Result();
    }

    // The path goes to the recorded text, and no log file is created there.
    KIVLIB_API KIVLIB_RESULT KivLib_EnableDiagnosticLoggingCustomFilePath(int severity, const char* path)
    {
        CEntry entry("KivLib_EnableDiagnosticLoggingCustomFilePath");
        entry.Record({static_cast<long long>(severity)}, path);
        return entry.Result();
    }

    // Severity is logged unchecked, so a value out of range can be seen as the caller sent it.
    KIVLIB_API KIVLIB_RESULT KivLib_SetDiagnosticsLoggingSeverityThreshold(int severity)
    {
        CEntry entry("KivLib_SetDiagnosticsLoggingSeverityThreshold");
        entry.Record({static_cast<long long>(severity)}, nullptr);
        return entry.Result();
    }
}
