#include "Zandrel/Fx3EndpointIo.h"

#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/CyUsbSystem.h"
#include "Zandrel/ChannelLog.h"

namespace Zandrel
{
bool transferOnce(CCyUSBEndPoint& endpoint, std::uint8_t* buffer, long& length)
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CyUsb::createEvent(false, false);
    const auto requested = static_cast<std::int32_t>(length);
    std::uint8_t* context = endpoint.BeginDataXfer(buffer, requested, &overlapped);
    if (context == nullptr)
    {
        CyUsb::closeEvent(overlapped.hEvent);
        length = 0;
        return false;
    }
    const bool waited = endpoint.WaitForXfer(&overlapped, endpoint.TimeOut());
    if (!waited)
        endpoint.Abort();
    std::int32_t transferred = requested;
    const bool finished = endpoint.FinishDataXfer(buffer, transferred, &overlapped, context);
    CyUsb::closeEvent(overlapped.hEvent);
    length = finished ? transferred : 0;
    return waited && finished;
}

void resetPipe(CCyUSBDevice& device, CCyUSBEndPoint& endpoint)
{
    std::uint8_t address = endpoint.Address();
    std::uint32_t returned = 0;
    if (!CyUsb::deviceIoControl(device.DeviceHandle(), CYUSB_IOCTL_RESET_PIPE, &address, 1, nullptr, 0,
                                &returned))
        endpoint.SetLastError(CyUsb::getLastError());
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
