/*
 * Stands in for operating system handles: numeric tokens name events and open devices in one
 * process-wide registry. No thread works in the background here, so a bulk transfer moves on only
 * when somebody drives it. waitForEvent does that for the transfers bound to its event; drive
 * polls the device, keeps the final status and signals the event, which the wait then sees. Locks
 * are taken in one order, a transfer's mutex before the registry's, so code holding the registry
 * mutex must not call drive or cancel.
 */
#include "CyUsb/CyUsbSystem.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CyUsb/OpenDevice.h"
#include "Os/Os.h"

namespace CyUsb
{
namespace
{
using namespace std::chrono_literals;

// An endless wait gives up after this long: no operation of a real device comes near it.
constexpr Os::Duration kEndlessWaitBound = std::chrono::hours(1);
// How often a wait looks again when nothing tells it when a transfer may move on. Under virtual time the
// pause doubles while nothing moves, so that a long wait on a silent device stays cheap.
constexpr Os::Duration kRealTimePollStep = 1ms;
constexpr Os::Duration kVirtualTimePollStep = 10ms;
constexpr Os::Duration kVirtualTimeLongestPollStep = 160ms;

// Transfers are held weakly: binding one to an event does not keep it alive.
struct Event
{
    bool manualReset = false;
    bool signalled = false;
    std::vector<std::weak_ptr<TransferState>> transfers;
};

// One mutex guards both maps and the token counter. It is not recursive, so no function that locks
// it may be called while it is held.
struct Registry
{
    std::mutex mutex;
    CYUSB_HANDLE nextToken = 1;
    std::map<CYUSB_HANDLE, Event> events;
    std::map<CYUSB_HANDLE, std::weak_ptr<OpenDevice>> devices;

    // The caller holds the mutex. Events and devices draw on the same counter, and 0 is skipped
    // when it wraps, so 0 is never handed out as a token.
    CYUSB_HANDLE newToken()
    {
        CYUSB_HANDLE token = nextToken++;
        if (nextToken == 0)
            nextToken = 1;
        return token;
    }
};

Registry& registry()
{
    // Never destroyed: a thread still inside a transfer while the process exits keeps finding its device.
    static Registry* const instance = new Registry();
    return *instance;
}

// Per thread, so a failure in one thread does not overwrite the code another is about to read.
thread_local std::uint32_t t_lastError = 0;

// Takes a signalled event's signal (clearing an auto-reset one); false when not signalled.
bool takeSignal(CYUSB_HANDLE token, bool& known)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto found = registry().events.find(token);
    known = found != registry().events.end();
    if (!known || !found->second.signalled)
        return false;
    // An auto-reset signal is used up here under the lock, so of several waiting threads just one
    // gets it. A manual-reset event stays signalled until resetEvent.
    if (!found->second.manualReset)
        found->second.signalled = false;
    return true;
}

// Returns strong references so that the caller can drive the transfers after the registry mutex is
// released; drive may call setEvent, which locks it again. Entries whose transfer has been
// destroyed are dropped on the way. An unknown token gives an empty list.
std::vector<std::shared_ptr<TransferState>> transfersOf(CYUSB_HANDLE token)
{
    std::vector<std::shared_ptr<TransferState>> transfers;
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto found = registry().events.find(token);
    if (found == registry().events.end())
        return transfers;
    auto& bound = found->second.transfers;
    for (auto it = bound.begin(); it != bound.end();)
    {
        if (auto transfer = it->lock())
        {
            transfers.push_back(transfer);
            ++it;
        }
        else
            it = bound.erase(it);
    }
    return transfers;
}
} // namespace

OpenDevice::~OpenDevice()
{
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().devices.erase(handle);
    }
    // The registry lock has ended by now, so a slow close does not hold up other devices and
    // events.
    device->close();
}

// Null when there is no device or it refuses to open. The OpenDevice is made only after a
// successful open, because its destructor closes the device. The registry keeps a weak pointer, so
// the token alone does not hold the device open.
std::shared_ptr<OpenDevice> openDevice(std::shared_ptr<IUsbDevice> device)
{
    if (!device || !device->open())
        return nullptr;
    auto open = std::make_shared<OpenDevice>();
    open->device = std::move(device);
    open->identity = open->device->identity();
    std::lock_guard<std::mutex> lock(registry().mutex);
    open->handle = registry().newToken();
    registry().devices[open->handle] = open;
    return open;
}

// True once the transfer has ended, and on every later call without polling again. nextChangeAt is
// written only when the result is false.
bool TransferState::drive(Os::Duration& nextChangeAt)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (done)
        return true;
    BulkStatus_t status = device->pollBulk(id);
    if (status.pending)
    {
        nextChangeAt = status.nextChangeAt;
        return false;
    }
    done = true;
    result = std::move(status);
    // The OVERLAPPED is filled in before the event is signalled, so a thread woken by the event
    // finds the result there. When data came back its size is the count, for example 512 for 512
    // bytes; otherwise bytesTransferred is used.
    if (overlapped != nullptr)
    {
        overlapped->Internal = result.ntStatus;
        overlapped->InternalHigh =
            static_cast<std::uint32_t>(result.data.empty() ? result.bytesTransferred : result.data.size());
    }
    setEvent(event);
    return true;
}

// Only asks the device to cancel. The transfer is not marked done here: a later drive must still
// collect its final status and signal the event.
void TransferState::cancel()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (done)
        return;
    device->cancelBulk(id);
}

// An unknown event is ignored without notice; the transfer then runs unbound, and no wait will
// drive it.
void bindTransferToEvent(CYUSB_HANDLE event, const std::shared_ptr<TransferState>& transfer)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto found = registry().events.find(event);
    if (found != registry().events.end())
        found->second.transfers.push_back(transfer);
}

CYUSB_HANDLE createEvent(bool manualReset, bool initiallySignalled)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    CYUSB_HANDLE token = registry().newToken();
    Event& event = registry().events[token];
    event.manualReset = manualReset;
    event.signalled = initiallySignalled;
    return token;
}

// Sets a flag and wakes nobody: a waiting thread notices at its next look. Setting it twice before
// a wait still counts as one signal.
bool setEvent(CYUSB_HANDLE event)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto found = registry().events.find(event);
    if (found == registry().events.end())
        return false;
    found->second.signalled = true;
    return true;
}

bool resetEvent(CYUSB_HANDLE event)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto found = registry().events.find(event);
    if (found == registry().events.end())
        return false;
    found->second.signalled = false;
    return true;
}

// A thread still waiting on the event gets CYUSB_WAIT_FAILED when it next finds the token gone.
bool closeEvent(CYUSB_HANDLE event)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().events.erase(event) == 1;
}

// A time-out of 0 still drives the bound transfers once before giving up, so it works as a poll.
std::uint32_t waitForEvent(CYUSB_HANDLE event, std::uint32_t milliseconds)
{
    const Os::Duration limit = milliseconds == CYUSB_INFINITE
                                   ? kEndlessWaitBound
                                   : Os::Duration(std::chrono::milliseconds(milliseconds));
    const Os::Duration deadline = Os::now() + limit;
    const bool virtualTime = Os::virtualTimeEnabled();
    Os::Duration step = virtualTime ? kVirtualTimePollStep : kRealTimePollStep;
    for (;;)
    {
        bool known = false;
        if (takeSignal(event, known))
            return CYUSB_WAIT_OBJECT_0;
        if (!known)
            return CYUSB_WAIT_FAILED;
        // Earliest time at which a transfer expects to change, on the Os::now() clock; zero means
        // no hint.
        Os::Duration nextChange = Os::Duration::zero();
        for (const auto& transfer : transfersOf(event))
        {
            Os::Duration hint = Os::Duration::zero();
            if (!transfer->drive(hint) && hint > Os::Duration::zero() &&
                (nextChange == Os::Duration::zero() || hint < nextChange))
                nextChange = hint;
        }
        // Looked at again before the deadline, so a transfer that ended in this very pass counts
        // as success even if time has run out.
        if (takeSignal(event, known))
            return CYUSB_WAIT_OBJECT_0;
        const Os::Duration now = Os::now();
        if (now >= deadline)
            return CYUSB_WAIT_TIMEOUT;
        // Under virtual time a hint is slept to in one go, even 500 ms ahead; in real time it can
        // only shorten the 1 ms step. Without hints virtual pauses run 10, 20, 40, 80, 160, 160
        // ms. The deadline caps each: with a limit of 100 ms the fourth pause is 30, not 80.
        Os::Duration pause = std::min(step, deadline - now);
        if (nextChange > now && virtualTime)
            pause = std::min(nextChange - now, deadline - now);
        else if (nextChange > now)
            pause = std::min(pause, nextChange - now);
        else if (virtualTime)
            step = std::min(step * 2, kVirtualTimeLongestPollStep);
        Os::sleepFor(pause);
    }
}

bool deviceIoControl(CYUSB_HANDLE device, std::uint32_t code, const void* input, std::uint32_t inputLength,
                     void* output, std::uint32_t outputLength, std::uint32_t* bytesReturned)
{
    (void)output;
    (void)outputLength;
    // Declared outside the locked block on purpose: if this becomes the last reference,
    // ~OpenDevice runs at return and locks the registry mutex itself. Until then it keeps the
    // device open during the request.
    std::shared_ptr<OpenDevice> open;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        auto found = registry().devices.find(device);
        if (found != registry().devices.end())
            open = found->second.lock();
    }
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    if (!open)
    {
        setLastError(CYUSB_ERROR_INVALID_HANDLE);
        return false;
    }
    bool succeeded = false;
    switch (code)
    {
        case CYUSB_IOCTL_RESET_PIPE:
        case CYUSB_IOCTL_ABORT_PIPE:
            if (input == nullptr || inputLength < 1)
            {
                setLastError(CYUSB_ERROR_INVALID_PARAMETER);
                return false;
            }
            {
                // The first input byte is the endpoint address, direction bit included.
                const std::uint8_t address = *static_cast<const std::uint8_t*>(input);
                succeeded = code == CYUSB_IOCTL_RESET_PIPE ? open->device->resetPipe(address)
                                                           : open->device->abortPipe(address);
            }
            break;
        case CYUSB_IOCTL_CYCLE_PORT:
            succeeded = open->device->cyclePort();
            break;
        default:
            setLastError(CYUSB_ERROR_INVALID_PARAMETER);
            return false;
    }
    if (!succeeded)
    {
        // Tells an unplugged device from one that is present but did not carry out the request.
        setLastError(open->device->attached() ? CYUSB_ERROR_GEN_FAILURE : CYUSB_ERROR_DEVICE_NOT_CONNECTED);
        return false;
    }
    setLastError(CYUSB_ERROR_SUCCESS);
    return true;
}

std::uint32_t getLastError()
{
    return t_lastError;
}

void setLastError(std::uint32_t error)
{
    t_lastError = error;
}

// Accepts both CYUSB_ERROR and CYUSB_STATUS codes; an unknown code is shown in decimal.
std::string systemMessageText(std::uint32_t code)
{
    switch (code)
    {
        case CYUSB_ERROR_SUCCESS:
            return "No error.";
        case CYUSB_ERROR_INVALID_HANDLE:
            return "The device handle is not valid.";
        case CYUSB_ERROR_GEN_FAILURE:
            return "The device did not carry out the request.";
        case CYUSB_ERROR_INVALID_PARAMETER:
            return "A parameter of the request is not valid.";
        case CYUSB_ERROR_SEM_TIMEOUT:
            return "The transfer did not end within its time-out.";
        case CYUSB_ERROR_OPERATION_ABORTED:
            return "The transfer was cancelled.";
        case CYUSB_ERROR_IO_INCOMPLETE:
            return "The transfer has not ended yet.";
        case CYUSB_ERROR_IO_PENDING:
            return "The transfer is in progress.";
        case CYUSB_ERROR_DEVICE_NOT_CONNECTED:
            return "The device is no longer connected.";
        case CYUSB_STATUS_PENDING:
            return "The request is still pending.";
        case CYUSB_STATUS_UNSUCCESSFUL:
            return "The request failed.";
        case CYUSB_STATUS_DEVICE_NOT_CONNECTED:
            return "The device is no longer connected.";
        case CYUSB_STATUS_IO_TIMEOUT:
            return "The request did not end within its time-out.";
        case CYUSB_STATUS_CANCELLED:
            return "The request was cancelled.";
        default:
            return "Unknown error code " + std::to_string(code) + ".";
    }
}

// Gives short phrases for use inside a longer message. The text for an unknown status leaves out
// its number, so a caller that needs it must add it.
std::string usbdStatusText(std::uint32_t usbdStatus)
{
    switch (usbdStatus)
    {
        case CYUSB_USBD_STATUS_SUCCESS:
            return "success";
        case CYUSB_USBD_STATUS_PENDING:
            return "pending";
        case CYUSB_USBD_STATUS_STALL_PID:
            return "stalled by the device";
        case CYUSB_USBD_STATUS_DEV_NOT_RESPONDING:
            return "device not responding";
        case CYUSB_USBD_STATUS_ENDPOINT_HALTED:
            return "endpoint halted";
        case CYUSB_USBD_STATUS_DEVICE_GONE:
            return "device gone";
        case CYUSB_USBD_STATUS_CANCELED:
            return "cancelled";
        case CYUSB_USBD_STATUS_TIMEOUT:
            return "timed out";
        default:
            return "unknown USBD status";
    }
}
} // namespace CyUsb
