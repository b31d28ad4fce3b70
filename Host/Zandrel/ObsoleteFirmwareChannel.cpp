/*
 * Drives the older FX3 firmware through one command endpoint and one response endpoint, mainly to
 * erase the boot flash. Send, Read, CheckAck and EraseFx3Flash each call Open first, which does
 * its work once and then returns at once, so callers need not open the channel themselves. An
 * erase runs as select, acknowledgement, erase, acknowledgement, and CheckAck is built on Read.
 * Transfers are retried after a pipe reset and a pause, and a final failure writes a dump before
 * the error is returned.
 */
#include "Zandrel/ObsoleteFirmwareChannel.h"

#include <chrono>

#include "CyUsb/CyUsbDevice.h"
#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3CommandProtocol.h"
#include "Zandrel/Fx3EndpointIo.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace Zandrel
{
namespace Protocol = Fx3CommandProtocol;

namespace
{
// A transfer that fails every time spends 5 x 1 s = 5 s in pauses, besides the time the attempts
// themselves take.
constexpr int kTransferAttempts = 5;
constexpr auto kRetryPause = std::chrono::seconds(1);
} // namespace

CObsoleteFirmwareChannel::CObsoleteFirmwareChannel(const Fx3DeviceRecord& record,
                                                   std::shared_ptr<CCyUSBDevice> device)
    : m_record(record), m_device(std::move(device)), m_logPrefix(channelLogPrefix(record.deviceIndex))
{
}

std::string CObsoleteFirmwareChannel::CommandName(std::uint32_t code)
{
    return code == kEraseFlashCommand ? "Erase SPI flash" : "Unknown command";
}

ZANDREL_RESULT CObsoleteFirmwareChannel::Open()
{
    if (m_open)
        return ZANDREL_SUCCESS;
    if (ZANDREL_RESULT opened = openChannelDevice(m_device.get(), m_record.deviceIndex, m_logPrefix);
        opened != ZANDREL_SUCCESS)
        return opened;
    // The endpoints are picked by position, so the layout is verified first: with a count of 5,
    // indexes 3 and 4 are the last two.
    if (!m_device->IsOpen() || m_device->EndPointCount() != 5 || !m_device->EndPoints(3) ||
        !m_device->EndPoints(4))
        return ZANDREL_ERROR_ENDPOINT_LAYOUT;
    m_responseIn = m_device->EndPoints(4);
    m_commandOut = m_device->EndPoints(3);
    resetChannelEndpoints(m_logPrefix, {m_responseIn, m_commandOut});
    // Set last, so that an Open that failed part way is tried again in full by the next call.
    m_open = true;
    return ZANDREL_SUCCESS;
}

ZANDREL_RESULT CObsoleteFirmwareChannel::Send(const std::vector<std::uint32_t>& words)
{
    if (ZANDREL_RESULT opened = Open(); opened != ZANDREL_SUCCESS)
        return opened;
    // The first word is the command code and the rest are its parameters: {2, 0, 32} becomes code
    // 2 with {0, 32}. An empty list is sent as code 0 without parameters.
    const std::uint32_t code = words.empty() ? 0 : words.front();
    const std::string name = CommandName(code);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Sending control command ", name);
    std::vector<std::uint8_t> packet = Protocol::commandWords(
        code, std::vector<std::uint32_t>(words.begin() + (words.empty() ? 0 : 1), words.end()));
    Protocol::padToPacket(packet, m_commandOut->MaxPktSize());
    long transferred = 0;
    for (int attempt = 1; attempt <= kTransferAttempts; ++attempt)
    {
        // Set again for each attempt, so that a retry asks for the whole packet whatever the
        // failed one left here.
        transferred = static_cast<long>(packet.size());
        if (transferOnce(*m_commandOut, packet.data(), transferred))
            return ZANDREL_SUCCESS;
        ZANDREL_CHANNEL_LOG(Common::LogDebug, "Sending command ", name, ", attempt ", attempt);
        resetPipe(*m_device, *m_commandOut);
        Os::sleepFor(kRetryPause);
    }
    ZANDREL_CHANNEL_LOG(Common::LogError, "Failed to transfer command ", name);
    writeTransferDump(m_logPrefix, *m_device, *m_commandOut, transferred);
    return ZANDREL_ERROR_TRANSFER_TO_DEVICE;
}

ZANDREL_RESULT CObsoleteFirmwareChannel::Read(std::uint32_t code, std::vector<std::uint8_t>& buffer)
{
    if (ZANDREL_RESULT opened = Open(); opened != ZANDREL_SUCCESS)
        return opened;
    const std::string name = CommandName(code);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Reading control command response ", name);
    long transferred = 0;
    for (int attempt = 1; attempt <= kTransferAttempts; ++attempt)
    {
        // Refilled before each attempt so nothing from a failed one remains. Bytes the device does
        // not send stay 0xFF; a reply of just 4 bytes would leave the status word in CheckAck at
        // 0xFFFFFFFF, which is not 0.
        buffer.assign(m_responseIn->MaxPktSize(), 0xFF);
        transferred = static_cast<long>(buffer.size());
        if (transferOnce(*m_responseIn, buffer.data(), transferred))
            return ZANDREL_SUCCESS;
        resetPipe(*m_device, *m_responseIn);
        ZANDREL_CHANNEL_LOG(Common::LogDebug, "Reading command response for ", name, ", attempt ", attempt);
        Os::sleepFor(kRetryPause);
    }
    ZANDREL_CHANNEL_LOG(Common::LogError, "Failed to read command response for", name);
    writeTransferDump(m_logPrefix, *m_device, *m_responseIn, transferred);
    return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
}

ZANDREL_RESULT CObsoleteFirmwareChannel::CheckAck(std::uint32_t code, std::uint32_t timeoutMilliseconds)
{
    if (ZANDREL_RESULT opened = Open(); opened != ZANDREL_SUCCESS)
        return opened;
    // The timeout applies to each attempt in Read, so the whole wait can be several times this
    // value. It is put back to the default below on success and failure alike, since later reads
    // share the endpoint.
    m_responseIn->SetTimeOut(timeoutMilliseconds);
    std::vector<std::uint8_t> buffer;
    ZANDREL_RESULT result = Read(code, buffer);
    if (result == ZANDREL_SUCCESS)
    {
        const std::uint32_t echo = Protocol::wordAt(buffer, 0);
        const std::uint32_t status = Protocol::wordAt(buffer, 4);
        if (echo != code || status != 0)
            ZANDREL_CHANNEL_LOG(Common::LogError,
                                "Command not acknowledged: sent command = ", CommandName(code),
                                ", ACK = ", CommandName(echo), ", status = ", Protocol::statusText(status));
    }
    m_responseIn->SetTimeOut(kDefaultTimeoutMilliseconds);
    return result;
}

ZANDREL_RESULT CObsoleteFirmwareChannel::EraseFx3Flash()
{
    if (ZANDREL_RESULT opened = Open(); opened != ZANDREL_SUCCESS)
        return opened;
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Erasing FX3 flash");
    if (ZANDREL_RESULT sent = Send({kSelectFlashCommand, 2}); sent != ZANDREL_SUCCESS)
        return sent;
    if (ZANDREL_RESULT ack = CheckAck(kSelectFlashCommand, kDefaultTimeoutMilliseconds);
        ack != ZANDREL_SUCCESS)
        return ack;
    if (ZANDREL_RESULT sent = Send({kEraseFlashCommand, 0, 32}); sent != ZANDREL_SUCCESS)
        return sent;
    // The erase gets the longest wait in place of the default one used for the selection.
    return CheckAck(kEraseFlashCommand, kLongestWaitMilliseconds);
}
} // namespace Zandrel
