/*
 * Runs single transfers on an endpoint and prepares or diagnoses the pipes around them. A channel
 * first opens its device, then has its endpoints aborted, reset and given the default time-out,
 * which transferOnce reads back from the endpoint at each transfer. Failures stay in the last
 * error of the device or endpoint object, where the dump picks up its texts.
 */
#include "Zandrel/Fx3EndpointIo.h"

#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/CyUsbSystem.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace Zandrel
{
bool transferOnce(CCyUSBEndPoint& endpoint, std::uint8_t* buffer, long& length, bool* timedOut)
{
    // Cleared before anything can fail, so a transfer that never starts is not reported as timed
    // out.
    if (timedOut)
        *timedOut = false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CyUsb::createEvent(false, false);
    const auto requested = static_cast<std::int32_t>(length);
    std::uint8_t* context = endpoint.BeginDataXfer(buffer, requested, &overlapped);
    if (context == nullptr)
    {
        // Without a context there is nothing to wait for or finish, so this path closes the event
        // itself.
        CyUsb::closeEvent(overlapped.hEvent);
        length = 0;
        return false;
    }
    const bool waited = endpoint.WaitForXfer(&overlapped, endpoint.TimeOut());
    if (!waited)
        endpoint.Abort();
    if (timedOut)
        *timedOut = !waited;
    std::int32_t transferred = requested;
    // Also runs after an abort: the pending transfer still refers to the local overlapped
    // structure and its event, so it has to be finished before the event is closed and this
    // function returns.
    const bool finished = endpoint.FinishDataXfer(buffer, transferred, &overlapped, context);
    CyUsb::closeEvent(overlapped.hEvent);
    // After a time-out the length can still be above zero if finishing succeeds, while the result
    // is false. Callers must judge success by the result, not by the length.
    length = finished ? transferred : 0;
    return waited && finished;
}

void resetPipe(CCyUSBDevice& device, CCyUSBEndPoint& endpoint)
{
    // The control code takes the one-byte endpoint address as its whole input, which is why the
    // size passed is 1.
    std::uint8_t address = endpoint.Address();
    std::uint32_t returned = 0;
    if (!CyUsb::deviceIoControl(device.DeviceHandle(), CYUSB_IOCTL_RESET_PIPE, &address, 1, nullptr, 0,
                                &returned))
        endpoint.SetLastError(CyUsb::getLastError());
}

ZANDREL_RESULT openChannelDevice(CCyUSBDevice* device, std::uint8_t deviceIndex, const std::string& logPrefix)
{
    KIV_LOG(Common::LogInformational, logPrefix, "Opening channel");
    // A null device object is reported in the same way as a failed open.
    if (device && device->Open(deviceIndex))
        return ZANDREL_SUCCESS;
    KIV_LOG(Common::LogCritical, logPrefix, " Failed to open channel");
    return ZANDREL_ERROR_DEVICE_OPEN_FAILED;
}

void resetChannelEndpoints(const std::string& logPrefix, std::initializer_list<CCyUSBEndPoint*> endpoints)
{
    KIV_LOG(Common::LogDebug, logPrefix, "Resetting all endpoints");
    // The pointers are used unchecked, so the list must not contain null.
    for (CCyUSBEndPoint* endpoint : endpoints)
    {
        endpoint->Abort();
        endpoint->Reset();
    }
    KIV_LOG(Common::LogDebug, logPrefix, "Setting default timeout period to ", kDefaultTimeoutMilliseconds,
            " milliseconds for all endpoints");
    for (CCyUSBEndPoint* endpoint : endpoints)
        endpoint->SetTimeOut(kDefaultTimeoutMilliseconds);
}

void writeTransferDump(const std::string& logPrefix, CCyUSBDevice& device, CCyUSBEndPoint& endpoint,
                       long transferred)
{
    KIV_LOG(Common::LogError, logPrefix, "       Bytes to transfer = ", endpoint.MaxPktSize(),
            ", actual bytes transferred = ", transferred,
            "\n       UsbdStatus: ", CyUsb::usbdStatusText(endpoint.UsbdStatus()),
            "\n       NtStatus: ", CyUsb::systemMessageText(device.NtStatus()),
            "\n       LastError: ", CyUsb::systemMessageText(device.LastError()));
}
} // namespace Zandrel
