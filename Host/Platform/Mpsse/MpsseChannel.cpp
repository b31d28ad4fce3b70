#include "Mpsse/MpsseChannel.h"

#include <algorithm>

namespace Mpsse
{
namespace
{
// Long enough for the longest shift at the slowest clock to come back on a real board.
constexpr std::uint32_t ReadTimeoutMs = 5000;
constexpr std::uint32_t WriteTimeoutMs = 5000;
constexpr std::uint32_t TransferSize = 65536;
constexpr std::uint8_t SyncOpcode = 0xAB;
} // namespace

CChannelRegistry& CChannelRegistry::instance()
{
    static CChannelRegistry registry;
    return registry;
}

FT_STATUS CChannelRegistry::open(std::uint32_t index, EChannelKind kind, FT_HANDLE& handle)
{
    FT_HANDLE opened = 0;
    FT_STATUS status = FT_Open(static_cast<int>(index), &opened);
    if (status != FT_OK)
        return status;
    auto channel = std::make_shared<ChannelState_t>();
    channel->handle = opened;
    channel->kind = kind;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A handle the driver hands out again belongs to the new channel.
    m_channels.erase(std::remove_if(m_channels.begin(), m_channels.end(),
                                    [opened](const auto& known) { return known->handle == opened; }),
                     m_channels.end());
    m_channels.push_back(channel);
    handle = opened;
    return FT_OK;
}

FT_STATUS CChannelRegistry::close(FT_HANDLE handle)
{
    FT_STATUS status = FT_Close(handle);
    if (status != FT_OK && status != FT_INVALID_HANDLE)
        return status;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_channels.erase(std::remove_if(m_channels.begin(), m_channels.end(),
                                    [handle](const auto& known) { return known->handle == handle; }),
                     m_channels.end());
    return status;
}

std::shared_ptr<ChannelState_t> CChannelRegistry::find(FT_HANDLE handle, EChannelKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& channel : m_channels)
        if (channel->handle == handle && channel->kind == kind)
            return channel;
    return nullptr;
}

FT_STATUS enterMpsseMode(FT_HANDLE handle, std::uint8_t latencyTimerMs)
{
    FT_STATUS status = FT_ResetDevice(handle);
    if (status == FT_OK)
        status = FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
    if (status == FT_OK)
        status = FT_SetUSBParameters(handle, TransferSize, TransferSize);
    if (status == FT_OK)
        status = FT_SetTimeouts(handle, ReadTimeoutMs, WriteTimeoutMs);
    if (status == FT_OK)
        status = FT_SetLatencyTimer(handle, latencyTimerMs);
    if (status == FT_OK)
        status = FT_SetFlowControl(handle, FT_FLOW_RTS_CTS, 0, 0);
    if (status == FT_OK)
        status = FT_SetBitMode(handle, 0x00, FT_BITMODE_RESET);
    if (status == FT_OK)
        status = FT_SetBitMode(handle, 0x00, FT_BITMODE_MPSSE);
    if (status != FT_OK)
        return status;

    // A bogus opcode must come back as the bad-command reply; anything else means the engine is not ours.
    std::vector<std::uint8_t> answer;
    const std::uint32_t replyLength = 2;
    CMpsseCommands probe;
    probe.raw(SyncOpcode);
    probe.sendImmediate();
    uint32_t written = 0;
    status = FT_Write(handle, probe.bytes().data(), static_cast<uint32_t>(probe.bytes().size()), &written);
    if (status != FT_OK)
        return status;
    if (written != probe.bytes().size())
        return FT_IO_ERROR;
    answer.resize(replyLength);
    uint32_t received = 0;
    status = FT_Read(handle, answer.data(), replyLength, &received);
    if (status != FT_OK)
        return status;
    if (received != replyLength || answer[0] != OpBadCommandReply || answer[1] != SyncOpcode)
        return FT_OTHER_ERROR;
    return FT_OK;
}

FT_STATUS sendCommands(FT_HANDLE handle, const CMpsseCommands& commands)
{
    if (commands.empty())
        return FT_OK;
    uint32_t written = 0;
    FT_STATUS status =
        FT_Write(handle, commands.bytes().data(), static_cast<uint32_t>(commands.bytes().size()), &written);
    if (status != FT_OK)
        return status;
    return written == commands.bytes().size() ? FT_OK : FT_IO_ERROR;
}

FT_STATUS exchangeCommands(FT_HANDLE handle, CMpsseCommands& commands, std::vector<std::uint8_t>& answer)
{
    std::uint32_t expected = commands.answerLength();
    commands.sendImmediate();
    FT_STATUS status = sendCommands(handle, commands);
    answer.clear();
    if (status != FT_OK)
        return status;
    answer.resize(expected);
    std::uint32_t received = 0;
    status = FT_Read(handle, answer.data(), expected, &received);
    answer.resize(received);
    return status;
}
} // namespace Mpsse
