// Raw data on the two data endpoints, for the caller's own use: synchronous bulk transfers and overlapped
// transfers that the caller starts, waits for and finishes.

#include "CyUsb/CyUsbDevice.h"
#include "CyUsb/CyUsbSystem.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace Zandrel
{
// Blocks until the transfer ends. The bytes are sent from a copy, because XferData takes a pointer
// to writable memory and the caller's data are const.
ZANDREL_RESULT CFx3SlaveFifoChannel::BulkSend(const std::uint8_t* data, std::uint32_t length)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    std::vector<std::uint8_t> buffer(data, data + length);
    // Goes in as the number of bytes to send and comes back as the number that moved, which the
    // error line reports.
    auto transferred = static_cast<std::int32_t>(length);
    if (!m_dataOut->XferData(buffer.data(), transferred))
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, "Error during bulk send transfer - sent ", transferred, " of ",
                            length, " bytes");
        WriteTransferDump(m_dataOut, transferred);
        // A halted pipe would fail every later transfer until the channel opens again.
        ResetPipe(m_dataOut);
        return ZANDREL_ERROR_TRANSFER_TO_DEVICE;
    }
    return ZANDREL_SUCCESS;
}

// Receives into a buffer of its own and copies to the caller only after success, so a failed
// transfer leaves the caller's memory unchanged.
ZANDREL_RESULT CFx3SlaveFifoChannel::BulkReceive(std::uint8_t* data, std::uint32_t length)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    // Zeroed first, since the copy at the end covers the full length and not just the bytes that
    // arrived.
    std::vector<std::uint8_t> buffer(length, 0);
    auto transferred = static_cast<std::int32_t>(length);
    if (!m_dataIn->XferData(buffer.data(), transferred))
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, "Error during bulk receive transfer - received ", transferred,
                            " of ", length, " bytes");
        WriteTransferDump(m_dataIn, transferred);
        // The data waiting behind a halt are the caller's, kept for the next receive.
        ResetPipe(m_dataIn);
        return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
    }
    std::copy(buffer.begin(), buffer.end(), data);
    return ZANDREL_SUCCESS;
}

// Returns as soon as the transfer is under way. The buffer and the OVERLAPPED are used in place,
// so both must stay valid and unmoved until OverlappedFinish, which also needs the context handed
// out here.
ZANDREL_RESULT CFx3SlaveFifoChannel::OverlappedStart(bool send, std::uint8_t* buffer, std::uint32_t length,
                                                     OVERLAPPED* overlapped, std::uint8_t** context)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    if (!send)
        ZANDREL_CHANNEL_LOG(Common::LogInformational, "Starting overlapped receive transfer");
    *context = DataEndpoint(send)->BeginDataXfer(buffer, static_cast<std::int32_t>(length), overlapped);
    // Filed under the address of the OVERLAPPED, so each running transfer needs one of its own;
    // starting another with the same one replaces the length.
    m_overlappedLengths[overlapped] = length;
    return ZANDREL_SUCCESS;
}

// Success means that the wait is over, not that the data arrived: OverlappedFinish tells that, and
// the byte count. A time-out cancels nothing here, and the noted length stays for a later finish.
ZANDREL_RESULT CFx3SlaveFifoChannel::OverlappedWait(bool send, OVERLAPPED* overlapped,
                                                    std::uint32_t milliseconds)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    CCyUSBEndPoint* endpoint = DataEndpoint(send);
    const std::uint32_t lastError = endpoint->LastError();
    // The start completed at once, so there is nothing to wait for.
    if (lastError == CYUSB_ERROR_SUCCESS)
        return ZANDREL_SUCCESS;
    // Any error other than a pending transfer means the start failed; it goes straight to the
    // failure return without using up the waiting time.
    if (lastError == CYUSB_ERROR_IO_PENDING &&
        CyUsb::waitForEvent(overlapped->hEvent, milliseconds) == CYUSB_WAIT_OBJECT_0)
        return ZANDREL_SUCCESS;
    // A failed wait on a send is reported by the result alone; the log lines below are for
    // receives.
    if (send)
        return ZANDREL_ERROR_TRANSFER_TO_DEVICE;
    ZANDREL_CHANNEL_LOG(Common::LogError, "Timeout during overlapped receive transfer (NT_STATUS = ",
                        hexText(endpoint->NtStatus()), ", USBD_STATUS = ", hexText(endpoint->UsbdStatus()),
                        ")");
    ZANDREL_CHANNEL_LOG(Common::LogError, "Transfer object: ");
    ZANDREL_CHANNEL_LOG(Common::LogError, "Internal     = ", overlapped->Internal);
    ZANDREL_CHANNEL_LOG(Common::LogError, "InternalHigh = ", overlapped->InternalHigh);
    ZANDREL_CHANNEL_LOG(Common::LogError, "Offset       = ", overlapped->Offset);
    ZANDREL_CHANNEL_LOG(Common::LogError, "OffsetHigh   = ", overlapped->OffsetHigh);
    return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
}

// Ends a transfer begun by OverlappedStart, with the same direction, buffer, OVERLAPPED and
// context.
ZANDREL_RESULT CFx3SlaveFifoChannel::OverlappedFinish(bool send, OVERLAPPED* overlapped, std::uint8_t* buffer,
                                                      std::uint8_t* context, int* transferred)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    CCyUSBEndPoint* endpoint = DataEndpoint(send);
    // The kit needs the room in the buffer, which the caller gave when it started the transfer.
    std::int32_t count = 0;
    // The note is removed before the outcome is known, so a failed transfer leaves no entry behind
    // either. An OVERLAPPED without a note goes on with a count of 0.
    if (auto started = m_overlappedLengths.find(overlapped); started != m_overlappedLengths.end())
    {
        count = static_cast<std::int32_t>(started->second);
        m_overlappedLengths.erase(started);
    }
    // The count goes in as the room in the buffer and comes back as the bytes transferred; the
    // caller's counter is written only on success.
    if (!endpoint->FinishDataXfer(buffer, count, overlapped, context))
    {
        ZANDREL_CHANNEL_LOG(Common::LogError,
                            send ? "Failed to finish overlapped send transfer (NT_STATUS = "
                                 : " Failed to finish overlapped receive transfer (NT_STATUS = ",
                            hexText(endpoint->NtStatus()),
                            ", USBD_STATUS = ", hexText(endpoint->UsbdStatus()), ")");
        return send ? ZANDREL_ERROR_TRANSFER_TO_DEVICE : ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
    }
    *transferred = count;
    return ZANDREL_SUCCESS;
}
} // namespace Zandrel
