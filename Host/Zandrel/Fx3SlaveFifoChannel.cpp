// Channel life and the transport of the command protocol: endpoint set-up, command packets with retries,
// replies, acknowledgements and progress packets.

#include "Zandrel/Fx3SlaveFifoChannel.h"

#include <algorithm>
#include <chrono>

#include "CyUsb/CyUsbDevice.h"
#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3CommandProtocol.h"
#include "Zandrel/Fx3DeviceClaims.h"
#include "Zandrel/Fx3EndpointIo.h"
#include "Zandrel/Fx3StepMarker.h"

namespace Zandrel
{
namespace Protocol = Fx3CommandProtocol;

namespace
{
constexpr int kTransferAttempts = 5;
constexpr auto kRetryPause = std::chrono::seconds(1);
constexpr auto kSlaveFifoSettlePause = std::chrono::milliseconds(5000);
// More than the units of the largest flash, so a device that never falls quiet cannot hold the caller.
constexpr std::size_t kMostDiscardedPackets = 65536;
// How long a marker may draw nothing before the firmware is taken to count it as data. A firmware that is
// only slow (an erase that still runs) takes the fillers as unknown commands, so a short wait costs nothing
// but a few packets.
constexpr std::uint32_t kMarkerAnswerWaitMilliseconds = 100;
// The largest data phase a recovery fills: the largest FPGA image the library sends, more than the flash of
// any module (512 Mbit at the most). A larger one left by another program is filled by the next recoveries,
// each going on where the last stopped.
constexpr std::uint64_t kLargestDataPhaseBytes = kLargestFpgaImageBytes;
// Filler packets per transfer: whole packets at every speed, each transfer well inside its time-out.
constexpr std::size_t kFillerBytesPerTransfer = 64 * 1024;
} // namespace

CFx3SlaveFifoChannel::CFx3SlaveFifoChannel(const Fx3DeviceRecord& record,
                                           std::shared_ptr<CCyUSBDevice> device, EChannelOwner owner)
    : m_record(record), m_device(std::move(device)), m_owner(owner),
      m_logPrefix(channelLogPrefix(record.deviceIndex))
{
    if (m_device && m_device->IsOpen())
    {
        m_open = true;
        SetUpEndpoints();
    }
}

CFx3SlaveFifoChannel::~CFx3SlaveFifoChannel()
{
    Close();
}

ZANDREL_RESULT CFx3SlaveFifoChannel::Open()
{
    if (m_open)
        return ZANDREL_SUCCESS;
    // Held before the endpoint set-up, whose pipe resets and first command would already disturb a query.
    HoldDevice();
    if (ZANDREL_RESULT opened = openChannelDevice(m_device.get(), m_record.deviceIndex, m_logPrefix);
        opened != ZANDREL_SUCCESS)
    {
        ReleaseDevice();
        return opened;
    }
    m_open = true;
    const ZANDREL_RESULT setUp = SetUpEndpoints();
    if (!m_open)
        ReleaseDevice();
    return setUp;
}

void CFx3SlaveFifoChannel::Close()
{
    if (!m_open)
        return;
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Closing channel");
    m_responseIn = m_commandOut = m_dataIn = m_dataOut = nullptr;
    if (m_device)
        m_device->Close();
    m_open = false;
    ReleaseDevice();
}

void CFx3SlaveFifoChannel::HoldDevice()
{
    if (m_owner != EChannelOwner::Caller || m_holdsDevice)
        return;
    CFx3DeviceClaims::process().holdForChannel(listedDeviceOf(m_record));
    m_holdsDevice = true;
}

void CFx3SlaveFifoChannel::ReleaseDevice()
{
    if (!m_holdsDevice)
        return;
    CFx3DeviceClaims::process().releaseChannel(listedDeviceOf(m_record));
    m_holdsDevice = false;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::EnsureOpen()
{
    return m_open ? ZANDREL_SUCCESS : Open();
}

ZANDREL_RESULT CFx3SlaveFifoChannel::SetUpEndpoints()
{
    // The open flag is only kept when the layout is right, so that a later call tries again.
    m_open = false;
    m_responseIn = m_commandOut = m_dataIn = m_dataOut = nullptr;
    if (!m_device || !m_device->IsOpen() || m_device->EndPointCount() != 5)
        return ZANDREL_ERROR_ENDPOINT_LAYOUT;
    m_dataOut = m_device->EndPoints(1);
    m_dataIn = m_device->EndPoints(2);
    m_commandOut = m_device->EndPoints(3);
    m_responseIn = m_device->EndPoints(4);
    if (!m_dataOut || !m_dataIn || !m_commandOut || !m_responseIn)
        return ZANDREL_ERROR_ENDPOINT_LAYOUT;

    resetChannelEndpoints(m_logPrefix, {m_responseIn, m_commandOut, m_dataIn, m_dataOut});
    // Answers queued for an earlier handle are still there after the resets, and would be taken for the
    // answers of this channel's commands.
    std::size_t discarded = 0;
    const ZANDREL_RESULT inStep = BringIntoStep(discarded);
    if (discarded > 0)
        ZANDREL_CHANNEL_LOG(Common::LogDebug, "Discarded ", discarded, " response packets left from earlier");
    if (inStep != ZANDREL_SUCCESS)
    {
        m_responseIn = m_commandOut = m_dataIn = m_dataOut = nullptr;
        return inStep;
    }
    m_open = true;

    if (m_hardwareConfiguration == 4 && !m_hardwareConfigurationAttempted)
    {
        m_hardwareConfigurationAttempted = true;
        if (ReadHardwareConfiguration() != ZANDREL_SUCCESS)
            ZANDREL_CHANNEL_LOG(Common::LogError,
                                "Failed to get FX3 hardware configuration - FX3 firmware should be updated");
    }
    return ZANDREL_SUCCESS;
}

void CFx3SlaveFifoChannel::SetProgressCallback(int operation, ZandrelProgressCallback callback, void* user)
{
    m_progress[operation] = ProgressSink{callback, user};
}

void CFx3SlaveFifoChannel::ReportProgress(int operation, int state, int value)
{
    auto found = m_progress.find(operation);
    if (found != m_progress.end() && found->second.callback)
        found->second.callback(operation, state, value, found->second.user);
}

std::size_t CFx3SlaveFifoChannel::PacketSize(CCyUSBEndPoint* endpoint) const
{
    return endpoint ? endpoint->MaxPktSize() : 0;
}

void CFx3SlaveFifoChannel::SetTimeout(CCyUSBEndPoint* endpoint, std::uint32_t milliseconds)
{
    if (endpoint)
        endpoint->SetTimeOut(milliseconds);
}

bool CFx3SlaveFifoChannel::Transfer(CCyUSBEndPoint* endpoint, std::uint8_t* buffer, long& length,
                                    bool* timedOut)
{
    return transferOnce(*endpoint, buffer, length, timedOut);
}

void CFx3SlaveFifoChannel::ResetPipe(CCyUSBEndPoint* endpoint)
{
    resetPipe(*m_device, *endpoint);
}

void CFx3SlaveFifoChannel::WriteTransferDump(CCyUSBEndPoint* endpoint, long transferred)
{
    writeTransferDump(m_logPrefix, *m_device, *endpoint, transferred);
}

ZANDREL_RESULT CFx3SlaveFifoChannel::SendCommand(std::vector<std::uint8_t> packet)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    if (ZANDREL_RESULT inStep = EnsureInStep(); inStep != ZANDREL_SUCCESS)
        return inStep;
    const std::uint32_t code = Protocol::wordAt(packet, 0);
    const std::string name = Protocol::commandName(code);
    Protocol::padToPacket(packet, PacketSize(m_commandOut));
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Sending control command ", name);
    long transferred = 0;
    for (int attempt = 1; attempt <= kTransferAttempts; ++attempt)
    {
        transferred = static_cast<long>(packet.size());
        if (Transfer(m_commandOut, packet.data(), transferred))
            return ZANDREL_SUCCESS;
        ZANDREL_CHANNEL_LOG(Common::LogDebug, "Sending command ", name, ", attempt ", attempt);
        ResetPipe(m_commandOut);
        Os::sleepFor(kRetryPause);
    }
    ZANDREL_CHANNEL_LOG(Common::LogError, "Failed to transfer command ", name);
    WriteTransferDump(m_commandOut, transferred);
    // A command whose transfer timed out may still have reached the firmware.
    BringIntoStep();
    return ZANDREL_ERROR_TRANSFER_TO_DEVICE;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ReadWithRetries(std::uint32_t code, std::vector<std::uint8_t>& buffer,
                                                     const std::string& attemptText,
                                                     const char* attemptSuffix,
                                                     const std::string& failureText, std::size_t* delivered)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    const std::string name = Protocol::commandName(code);
    long transferred = 0;
    for (int attempt = 1; attempt <= kTransferAttempts; ++attempt)
    {
        buffer.assign(PacketSize(m_responseIn), 0xFF);
        transferred = static_cast<long>(buffer.size());
        if (Transfer(m_responseIn, buffer.data(), transferred))
        {
            if (delivered)
                *delivered = static_cast<std::size_t>(transferred);
            return ZANDREL_SUCCESS;
        }
        ResetPipe(m_responseIn);
        ZANDREL_CHANNEL_LOG(Common::LogDebug, attemptText, name, ", attempt ", attempt, attemptSuffix);
        Os::sleepFor(kRetryPause);
    }
    ZANDREL_CHANNEL_LOG(Common::LogError, failureText, name);
    WriteTransferDump(m_responseIn, transferred);
    BringIntoStep();
    return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ReadResponse(std::uint32_t code, std::vector<std::uint8_t>& buffer,
                                                  std::size_t* delivered)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Reading control command response for ",
                        Protocol::commandName(code), "...");
    return ReadWithRetries(code, buffer, "Reading command response for ", "...",
                           "Failed to read command response for", delivered);
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ReadProgressStatus(std::uint32_t code, std::vector<std::uint8_t>& buffer)
{
    return ReadWithRetries(code, buffer, "Reading progress status packet for ", "",
                           "Failed to read progress status packet for");
}

ZANDREL_RESULT CFx3SlaveFifoChannel::EnsureInStep()
{
    if (!m_outOfStep)
        return ZANDREL_SUCCESS;
    const ZANDREL_RESULT inStep = BringIntoStep();
    if (inStep != ZANDREL_SUCCESS)
        ZANDREL_CHANNEL_LOG(Common::LogError,
                            "Channel is out of step with the device - no command is sent until it is back in "
                            "step or opened again");
    return inStep;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::BringIntoStep()
{
    std::size_t discarded = 0;
    const ZANDREL_RESULT inStep = BringIntoStep(discarded);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Discarded ", discarded, " pending response packets");
    return inStep;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::BringIntoStep(std::size_t& discarded)
{
    discarded = 0;
    m_outOfStep = true;
    // A halted pipe holds back what the device still sends, and fails every transfer until it is cleared.
    ResetPipe(m_commandOut);
    ResetPipe(m_responseIn);
    SetTimeout(m_commandOut, kDefaultTimeoutMilliseconds);
    SetTimeout(m_responseIn, kDefaultTimeoutMilliseconds);

    std::vector<std::uint8_t> filler(PacketSize(m_commandOut), 0xFF);
    while (m_packetsOwed > 0)
    {
        if (!SendPacketPersistently(filler))
        {
            ZANDREL_CHANNEL_LOG(Common::LogError, "Could not complete the data of the abandoned command - ",
                                m_packetsOwed, " packets are still owed to the device");
            return ZANDREL_ERROR_TRANSFER_TO_DEVICE;
        }
        --m_packetsOwed;
    }

    std::uint32_t marker = 0;
    if (!SendStepMarker(marker))
        return ZANDREL_ERROR_TRANSFER_TO_DEVICE;
    const ZANDREL_RESULT dropped = DropAnswersBeforeMarker(marker, discarded);
    SetTimeout(m_responseIn, kDefaultTimeoutMilliseconds);
    if (dropped == ZANDREL_SUCCESS)
        m_outOfStep = false;
    return dropped;
}

bool CFx3SlaveFifoChannel::SendPacketPersistently(std::vector<std::uint8_t>& packet)
{
    for (int attempt = 1; attempt <= kTransferAttempts; ++attempt)
    {
        long transferred = static_cast<long>(packet.size());
        if (Transfer(m_commandOut, packet.data(), transferred))
            return true;
        ResetPipe(m_commandOut);
    }
    return false;
}

bool CFx3SlaveFifoChannel::SendStepMarker(std::uint32_t& marker)
{
    marker = freshStepMarker();
    std::vector<std::uint8_t> packet = Protocol::commandWords(marker, {});
    Protocol::padToPacket(packet, PacketSize(m_commandOut));
    if (SendPacketPersistently(packet))
        return true;
    ZANDREL_CHANNEL_LOG(Common::LogError,
                        "Could not send the command that brings the channel back in step with the device");
    return false;
}

bool CFx3SlaveFifoChannel::SendFillers(std::size_t count)
{
    const std::size_t packetSize = PacketSize(m_commandOut);
    const std::size_t perTransfer = std::max<std::size_t>(1, kFillerBytesPerTransfer / packetSize);
    std::vector<std::uint8_t> fillers;
    while (count > 0)
    {
        const std::size_t packets = std::min(count, perTransfer);
        fillers.assign(packets * packetSize, 0xFF);
        long transferred = static_cast<long>(fillers.size());
        if (!Transfer(m_commandOut, fillers.data(), transferred))
        {
            ResetPipe(m_commandOut);
            return false;
        }
        count -= packets;
    }
    return true;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::DropAnswersBeforeMarker(std::uint32_t& marker, std::size_t& discarded)
{
    const std::size_t packetSize = PacketSize(m_responseIn);
    const std::size_t packetsOfLargestDataPhase =
        static_cast<std::size_t>(kLargestDataPhaseBytes / PacketSize(m_commandOut));
    std::size_t fillersSent = 0;
    std::size_t nextFillers = 1;
    // Fillers go only to a firmware that takes them: one that does not is not waiting for data.
    bool mayFill = true;
    bool answeredSinceMarker = false;
    int failedInARow = 0;
    std::vector<std::uint8_t> packet;
    // Each filler and each marker beyond the data phase draws an acknowledgement of its own.
    std::size_t mostDiscarded = kMostDiscardedPackets;
    // One packet a transfer: a transfer that asked for more would wait out its time-out after the answer.
    while (discarded < mostDiscarded)
    {
        const bool probing = mayFill && fillersSent < packetsOfLargestDataPhase;
        SetTimeout(m_responseIn, probing && !answeredSinceMarker ? kMarkerAnswerWaitMilliseconds
                                                                 : kDefaultTimeoutMilliseconds);
        packet.assign(packetSize, 0xFF);
        long transferred = static_cast<long>(packet.size());
        bool timedOut = false;
        if (Transfer(m_responseIn, packet.data(), transferred, &timedOut))
        {
            failedInARow = 0;
            const std::uint32_t echo = Protocol::wordAt(packet, 0);
            if (static_cast<std::size_t>(transferred) >= 4 && echo == marker)
                return ZANDREL_SUCCESS;
            // The acknowledgement of a data phase may have been drawn by the marker itself, taken as the last
            // packet of data: then nothing more comes, as in a data phase.
            answeredSinceMarker = echo != Protocol::ProgramSpiFlash && echo != Protocol::ProgramFpga;
            ++discarded;
            continue;
        }
        // A failed read is not the end of what the device sends: the halt is cleared and the answer still
        // awaited. Only silence says that the marker may have gone as data; a stalled or broken pipe does
        // not.
        ResetPipe(m_responseIn);
        if (probing && timedOut)
        {
            const std::size_t count = std::min(nextFillers, packetsOfLargestDataPhase - fillersSent);
            mayFill = SendFillers(count);
            if (mayFill)
            {
                fillersSent += count;
                nextFillers *= 2;
                if (!SendStepMarker(marker))
                    return ZANDREL_ERROR_TRANSFER_TO_DEVICE;
                mostDiscarded += count + 1;
                answeredSinceMarker = false;
                continue;
            }
        }
        if (++failedInARow == kTransferAttempts)
        {
            ZANDREL_CHANNEL_LOG(Common::LogError,
                                "No answer from the device to the command that brings the channel back in "
                                "step, after ",
                                discarded, " discarded packets");
            WriteTransferDump(m_responseIn, transferred);
            return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
        }
    }
    ZANDREL_CHANNEL_LOG(Common::LogError, "Response endpoint did not fall quiet after ", discarded,
                        " discarded packets - the device's answers would belong to an earlier command");
    return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::CheckAck(std::uint32_t code, std::uint32_t timeoutMilliseconds)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    SetTimeout(m_responseIn, timeoutMilliseconds);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Checking ACK for ", Protocol::commandName(code), "...");
    std::vector<std::uint8_t> buffer;
    ZANDREL_RESULT result = ReadResponse(code, buffer);
    if (result == ZANDREL_SUCCESS)
    {
        const std::uint32_t echo = Protocol::wordAt(buffer, 0);
        const std::uint32_t status = Protocol::wordAt(buffer, 4);
        if (echo == code && status == 0)
        {
            ZANDREL_CHANNEL_LOG(Common::LogDebug, "Command completed successfully.");
        }
        else
        {
            ZANDREL_CHANNEL_LOG(Common::LogError, "Command not successfully acknowledged: sent command = ",
                                Protocol::commandName(code), ", ACK = ", Protocol::commandName(echo),
                                ", status = ", Protocol::statusText(status & 0xFF),
                                ", secondary status = ", hexText(status & ~0xFFu));
            result = echo != code ? ZANDREL_ERROR_ACK_COMMAND_MISMATCH : ZANDREL_ERROR_ACK_STATUS;
        }
    }
    // An answer of another command may be an earlier one's, with the rest of its answers and this command's
    // own still to come.
    if (result == ZANDREL_ERROR_ACK_COMMAND_MISMATCH)
        BringIntoStep();
    SetTimeout(m_responseIn, kDefaultTimeoutMilliseconds);
    if (result != ZANDREL_SUCCESS)
        return result;

    switch (code)
    {
        case Protocol::InitialiseSlaveFifo:
            Os::sleepFor(kSlaveFifoSettlePause);
            break;
        case Protocol::ProgramSpiFlash:
            ReportProgress(ZandrelProgressFlashProgramming, ZandrelProgressFinished, 100);
            break;
        case Protocol::EraseFlash4kSectors:
        case Protocol::EraseSpiFlash64kBlocks:
        case Protocol::EraseFlashChip:
        case Protocol::EraseSpiFlash256kBlocks:
            ReportProgress(ZandrelProgressFlashErase, ZandrelProgressFinished, 100);
            break;
        case Protocol::ReadSpiFlash:
            ReportProgress(ZandrelProgressFlashRead, ZandrelProgressFinished, 100);
            break;
        case Protocol::ProgramFpga:
            ReportProgress(ZandrelProgressFpgaProgramming, ZandrelProgressFinished, 100);
            break;
        default:
            break;
    }
    return ZANDREL_SUCCESS;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::CheckProgressStatus(std::uint32_t code)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    SetTimeout(m_responseIn, kDefaultTimeoutMilliseconds);
    std::vector<std::uint8_t> buffer;
    if (ZANDREL_RESULT read = ReadProgressStatus(code, buffer); read != ZANDREL_SUCCESS)
        return read;
    const std::uint32_t echo = Protocol::wordAt(buffer, 0);
    const std::uint32_t status = Protocol::wordAt(buffer, 4);
    if (echo != code)
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, "Command mismatch in progress status packet: sent command = ",
                            Protocol::commandName(code), ", status update = ", Protocol::commandName(echo),
                            ", status = ", Protocol::statusText(status));
        BringIntoStep();
        return ZANDREL_ERROR_ACK_COMMAND_MISMATCH;
    }
    // A unit that the firmware could not erase ends the operation, judged as an acknowledgement is: the
    // secondary status counts too.
    if (status != 0)
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, "Error reported in progress status packet: sent command = ",
                            Protocol::commandName(code), ", status = ", Protocol::statusText(status & 0xFF),
                            ", secondary status = ", hexText(status & ~0xFFu));
        return ZANDREL_ERROR_ACK_STATUS;
    }
    return ZANDREL_SUCCESS;
}
} // namespace Zandrel
