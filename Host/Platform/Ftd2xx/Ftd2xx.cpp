// The D2XX calls: argument checks and handle lookup here, everything else in the backend's devices.
#include "Ftd2xx/Ftd2xx.h"

#include "Ftd2xx/Ftd2xxSession.h"

#include <cstring>

namespace
{
using Ftd2xx::CFtd2xxSession;
using Ftd2xx::IFtd2xxDevice;

// The version this stand-in reports when no backend says otherwise: 1.0.0.
constexpr uint32_t kOwnLibraryVersion = 0x00010000;

// Runs a call on the device behind a handle; an unknown handle is FT_INVALID_HANDLE, as with the driver.
template <typename Call> FT_STATUS onDevice(FT_HANDLE handle, Call call)
{
    // The local shared pointer keeps the device alive until the call returns, even if another
    // thread removes the handle meanwhile. Since the call runs before this function returns, the
    // lambdas below may capture their arguments by reference.
    std::shared_ptr<IFtd2xxDevice> device = CFtd2xxSession::instance().deviceOf(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    return call(*device);
}

// Copies at most capacity - 1 characters and always terminates the result: with a capacity of 16,
// a text of 20 characters is cut to 15 plus the NUL. The text itself needs no terminator within
// the capacity. The capacity must be at least 1, because 0 would wrap around in the subtraction.
void copyText(void* target, const char* text, std::size_t capacity)
{
    std::size_t length = ::strnlen(text, capacity - 1);
    std::memcpy(target, text, length);
    static_cast<char*>(target)[length] = '\0';
}
} // namespace

extern "C"
{
    FT_STATUS FT_CreateDeviceInfoList(uint32_t* deviceCount)
    {
        if (deviceCount == nullptr)
            return FT_INVALID_PARAMETER;
        // Counting into a local leaves the caller's variable untouched when building the list
        // fails.
        uint32_t count = 0;
        FT_STATUS status = CFtd2xxSession::instance().createDeviceList(count);
        if (status == FT_OK)
            *deviceCount = count;
        return status;
    }

    // Every output pointer is optional, and none is written unless the device's listing succeeds.
    // The index is looked up in the session's list, so it is the same index that FT_Open takes.
    FT_STATUS FT_GetDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                     uint32_t* locId, void* serialNumber, void* description,
                                     FT_HANDLE* handle)
    {
        auto& session = CFtd2xxSession::instance();
        std::shared_ptr<IFtd2xxDevice> device = session.listedDevice(index);
        if (!device)
            return FT_DEVICE_NOT_FOUND;
        FT_DEVICE_LIST_INFO_NODE node{};
        FT_STATUS status = device->listing(node);
        if (status != FT_OK)
            return status;
        // The handle comes from the session, not from the device's listing, because handles are
        // given out there; this overwrites whatever listing() put in the field.
        node.ftHandle = session.handleOf(device);
        if (flags != nullptr)
            *flags = node.Flags;
        if (type != nullptr)
            *type = node.Type;
        if (id != nullptr)
            *id = node.ID;
        if (locId != nullptr)
            *locId = node.LocId;
        // The caller's buffers arrive without a size, so the record's own array sizes, 16 and 64,
        // set the limits. A smaller buffer would be overrun by a long text.
        if (serialNumber != nullptr)
            copyText(serialNumber, node.SerialNumber, sizeof(node.SerialNumber));
        if (description != nullptr)
            copyText(description, node.Description, sizeof(node.Description));
        if (handle != nullptr)
            *handle = node.ftHandle;
        return FT_OK;
    }

    FT_STATUS FT_Open(int deviceIndex, FT_HANDLE* handle)
    {
        if (handle == nullptr)
            return FT_INVALID_PARAMETER;
        // Has to come before the cast to unsigned, which would turn -1 into index 4294967295.
        if (deviceIndex < 0)
            return FT_DEVICE_NOT_FOUND;
        auto& session = CFtd2xxSession::instance();
        std::shared_ptr<IFtd2xxDevice> device = session.listedDevice(static_cast<uint32_t>(deviceIndex));
        if (!device)
            return FT_DEVICE_NOT_FOUND;
        // The device is opened before it gets a handle, so a refused open registers nothing and
        // leaves the caller's handle variable as it was.
        FT_STATUS status = device->open();
        if (status != FT_OK)
            return status;
        *handle = session.addHandle(device);
        return FT_OK;
    }

    FT_STATUS FT_Close(FT_HANDLE handle)
    {
        FT_STATUS status = onDevice(handle, [](IFtd2xxDevice& device) { return device.close(); });
        // The handle goes only after a successful close: onDevice needs it to find the device, and
        // after a failed close the caller can still use it to try again.
        if (status == FT_OK)
            CFtd2xxSession::instance().removeHandle(handle);
        return status;
    }

    FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesReturned)
    {
        // A null buffer is accepted for a count of zero. These checks come before the handle
        // lookup, so a null count pointer with an unknown handle gives FT_INVALID_PARAMETER, not
        // FT_INVALID_HANDLE. The count is then zeroed first, so it reads 0 even when the handle is
        // unknown and no device runs.
        if (bytesReturned == nullptr || (buffer == nullptr && bytesToRead > 0))
            return FT_INVALID_PARAMETER;
        *bytesReturned = 0;
        return onDevice(handle, [&](IFtd2xxDevice& device) {
            return device.read(static_cast<uint8_t*>(buffer), bytesToRead, *bytesReturned);
        });
    }

    FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten)
    {
        // Same rules as in FT_Read: null data only with a count of zero, and a written count of 0
        // when the handle is unknown.
        if (bytesWritten == nullptr || (buffer == nullptr && bytesToWrite > 0))
            return FT_INVALID_PARAMETER;
        *bytesWritten = 0;
        return onDevice(handle, [&](IFtd2xxDevice& device) {
            return device.write(static_cast<const uint8_t*>(buffer), bytesToWrite, *bytesWritten);
        });
    }

    FT_STATUS FT_ResetDevice(FT_HANDLE handle)
    {
        return onDevice(handle, [](IFtd2xxDevice& device) { return device.resetDevice(); });
    }

    FT_STATUS FT_SetFlowControl(FT_HANDLE handle, uint16_t flowControl, uint8_t xon, uint8_t xoff)
    {
        return onDevice(handle,
                        [&](IFtd2xxDevice& device) { return device.setFlowControl(flowControl, xon, xoff); });
    }

    // The mask goes to the device as given; bits outside FT_PURGE_RX and FT_PURGE_TX are not
    // filtered here. The other driver settings are passed on unchecked in the same way.
    FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask)
    {
        return onDevice(handle, [&](IFtd2xxDevice& device) { return device.purge(mask); });
    }

    FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs)
    {
        return onDevice(
            handle, [&](IFtd2xxDevice& device) { return device.setTimeouts(readTimeoutMs, writeTimeoutMs); });
    }

    FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds)
    {
        return onDevice(handle, [&](IFtd2xxDevice& device) { return device.setLatencyTimer(milliseconds); });
    }

    FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode)
    {
        return onDevice(handle, [&](IFtd2xxDevice& device) { return device.setBitMode(mask, mode); });
    }

    FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, uint32_t inTransferSize, uint32_t outTransferSize)
    {
        return onDevice(handle, [&](IFtd2xxDevice& device) {
            return device.setUsbParameters(inTransferSize, outTransferSize);
        });
    }

    FT_STATUS FT_EraseEE(FT_HANDLE handle)
    {
        return onDevice(handle, [](IFtd2xxDevice& device) { return device.eraseEeprom(); });
    }

    FT_STATUS FT_EE_Program(FT_HANDLE handle, const FT_PROGRAM_DATA* data)
    {
        // The lambda dereferences the pointer to pass a reference, so null must be turned away
        // before it. The text pointers inside the record are not checked here.
        if (data == nullptr)
            return FT_INVALID_PARAMETER;
        return onDevice(handle, [&](IFtd2xxDevice& device) { return device.programEeprom(*data); });
    }

    FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data)
    {
        if (data == nullptr)
            return FT_INVALID_PARAMETER;
        return onDevice(handle, [&](IFtd2xxDevice& device) { return device.readEeprom(*data); });
    }

    // With an unknown handle the size variable keeps its old value, unlike the byte counts of the
    // read and write calls, which are zeroed beforehand.
    FT_STATUS FT_EE_UASize(FT_HANDLE handle, uint32_t* size)
    {
        if (size == nullptr)
            return FT_INVALID_PARAMETER;
        return onDevice(handle, [&](IFtd2xxDevice& device) { return device.userAreaSize(*size); });
    }

    FT_STATUS FT_EE_UARead(FT_HANDLE handle, uint8_t* data, uint32_t length, uint32_t* bytesRead)
    {
        if (bytesRead == nullptr || (data == nullptr && length > 0))
            return FT_INVALID_PARAMETER;
        *bytesRead = 0;
        return onDevice(handle,
                        [&](IFtd2xxDevice& device) { return device.readUserArea(data, length, *bytesRead); });
    }

    // There is no count of bytes written, so the status is all the caller learns about a write
    // that fell short.
    FT_STATUS FT_EE_UAWrite(FT_HANDLE handle, const uint8_t* data, uint32_t length)
    {
        if (data == nullptr && length > 0)
            return FT_INVALID_PARAMETER;
        return onDevice(handle, [&](IFtd2xxDevice& device) { return device.writeUserArea(data, length); });
    }

    // Unlike FT_Close, this leaves the handle registered in the session, whatever the device
    // returns.
    FT_STATUS FT_CyclePort(FT_HANDLE handle)
    {
        return onDevice(handle, [](IFtd2xxDevice& device) { return device.cyclePort(); });
    }

    FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, uint32_t* version)
    {
        if (version == nullptr)
            return FT_INVALID_PARAMETER;
        return onDevice(handle, [&](IFtd2xxDevice& device) { return device.driverVersion(*version); });
    }

    // Takes no handle, so it works before any device is opened or listed. Without a backend it
    // still succeeds, with the constant above; otherwise both version and status are the
    // backend's.
    FT_STATUS FT_GetLibraryVersion(uint32_t* version)
    {
        if (version == nullptr)
            return FT_INVALID_PARAMETER;
        auto backend = CFtd2xxSession::instance().backend();
        if (!backend)
        {
            *version = kOwnLibraryVersion;
            return FT_OK;
        }
        return backend->libraryVersion(*version);
    }

    // The number is signed and comes from the device alone; an unknown handle leaves the caller's
    // variable unchanged, so the status has to be checked before it is used.
    FT_STATUS FT_GetComPortNumber(FT_HANDLE handle, int32_t* comPortNumber)
    {
        if (comPortNumber == nullptr)
            return FT_INVALID_PARAMETER;
        return onDevice(handle, [&](IFtd2xxDevice& device) { return device.comPortNumber(*comPortNumber); });
    }
}
