#include "Mpsse/MpsseChannel.h"

#include <algorithm>

namespace Mpsse
{
namespace
{
// Long enough for the longest shift at the slowest clock to come back on a real board.
constexpr std::uint32_t kReadTimeoutMs = 5000;
constexpr std::uint32_t kWriteTimeoutMs = 5000;
constexpr std::uint32_t kTransferSize = 65536;
constexpr std::uint8_t kSyncOpcode = 0xAB;
// The bad opcodes of the tries to bring a channel back into step, the first the one of the open: each try's
// echo differs from the one before, so that an echo that arrives late is not taken for the next one's.
constexpr std::uint8_t kResyncOpcodes[] = {kSyncOpcode, 0xAA, 0xA9};

// Writes a batch straight to the port; the whole batch must go out.
FT_STATUS writeWhole(FT_HANDLE handle, const CMpsseCommands& commands)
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

// A bogus opcode must come back as the bad-command reply and the opcode; anything else means the engine is
// not ours, or not in step (FT_OTHER_ERROR, with `received` telling how much came back).
FT_STATUS probeEngine(FT_HANDLE handle, std::uint8_t opcode, std::uint32_t& received)
{
    received = 0;
    CMpsseCommands probe;
    probe.raw(opcode);
    probe.sendImmediate();
    FT_STATUS status = writeWhole(handle, probe);
    if (status != FT_OK)
        return status;
    const std::uint32_t replyLength = 2;
    std::vector<std::uint8_t> answer(replyLength);
    status = FT_Read(handle, answer.data(), replyLength, &received);
    if (status != FT_OK)
        return status;
    if (received != replyLength || answer[0] != OpBadCommandReply || answer[1] != opcode)
        return FT_OTHER_ERROR;
    return FT_OK;
}

// The clock and the idle lines of the channel's kind, recorded in the channel as they go out.
FT_STATUS writeSetUp(ChannelState_t& channel)
{
    const ChannelProfile_t& profile = *channel.profile;
    const bool threePhase = profile.threePhase(channel.config);
    const ClockSetting_t clock = profile.clock(channel.config, threePhase);
    CMpsseCommands commands;
    commands.loopback(false);
    commands.clock(clock.divideBy5, clock.divisor);
    commands.threePhaseClocking(threePhase);
    commands.adaptiveClocking(false);
    profile.idleLines(channel, commands);
    return writeWhole(channel.handle, commands);
}

FT_STATUS resynchronise(ChannelState_t& channel)
{
    FT_STATUS status = FT_OTHER_ERROR;
    for (std::uint8_t opcode : kResyncOpcodes)
    {
        status = FT_Purge(channel.handle, FT_PURGE_RX | FT_PURGE_TX);
        if (status != FT_OK)
            return status;
        std::uint32_t received = 0;
        status = probeEngine(channel.handle, opcode, received);
        // Bytes before the echo are an answer that arrived after the purge: another purge drops the rest of
        // it. An engine that answers nothing answers no later try either.
        if (status != FT_OTHER_ERROR || received == 0)
            break;
    }
    if (status != FT_OK)
        return status;
    return writeSetUp(channel);
}
} // namespace

CChannelRegistry& CChannelRegistry::instance()
{
    // Never destroyed: a thread still inside a channel call while the process exits keeps finding it.
    static CChannelRegistry* const registry = new CChannelRegistry();
    return *registry;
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
    std::shared_ptr<ChannelState_t> channel = find(handle);
    return channel && channel->kind == kind ? channel : nullptr;
}

std::shared_ptr<ChannelState_t> CChannelRegistry::find(FT_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& channel : m_channels)
        if (channel->handle == handle)
            return channel;
    return nullptr;
}

FT_STATUS initialisedChannel(FT_HANDLE handle, EChannelKind kind, std::shared_ptr<ChannelState_t>& channel)
{
    channel = CChannelRegistry::instance().find(handle, kind);
    if (!channel)
        return FT_INVALID_HANDLE;
    return bringIntoStep(*channel);
}

FT_STATUS bringIntoStep(ChannelState_t& channel)
{
    if (!channel.initialised)
        return FT_DEVICE_NOT_OPENED;
    const FT_STATUS status = bringIntoStepNow(channel);
    if (status != FT_OK)
        channel.initialised = false;
    return status;
}

FT_STATUS bringIntoStepNow(ChannelState_t& channel)
{
    if (!channel.initialised)
        return FT_DEVICE_NOT_OPENED;
    if (!channel.outOfStep)
        return FT_OK;
    const FT_STATUS status = resynchronise(channel);
    if (status == FT_OK)
        channel.outOfStep = false;
    return status;
}

FT_STATUS channelCount(std::uint32_t* numberOfChannels)
{
    if (numberOfChannels == nullptr)
        return FT_INVALID_PARAMETER;
    return FT_CreateDeviceInfoList(numberOfChannels);
}

FT_STATUS channelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE* channelInfo)
{
    if (channelInfo == nullptr)
        return FT_INVALID_PARAMETER;
    return FT_GetDeviceInfoDetail(index, &channelInfo->Flags, &channelInfo->Type, &channelInfo->ID,
                                  &channelInfo->LocId, channelInfo->SerialNumber, channelInfo->Description,
                                  &channelInfo->ftHandle);
}

FT_STATUS openChannel(std::uint32_t index, EChannelKind kind, FT_HANDLE* handle)
{
    if (handle == nullptr)
        return FT_INVALID_PARAMETER;
    return CChannelRegistry::instance().open(index, kind, *handle);
}

ClockSetting_t clockForRate(const ChannelConfig& config, bool threePhase)
{
    const std::uint64_t clockHz =
        threePhase ? static_cast<std::uint64_t>(config.ClockRate) * 3 / 2 : config.ClockRate;
    return clockSettingFor(static_cast<std::uint32_t>(clockHz));
}

FT_STATUS initialiseChannel(FT_HANDLE handle, const ChannelConfig* config, const ChannelProfile_t& profile)
{
    if (config == nullptr || config->ClockRate == 0 || config->ClockRate > profile.maxClockHz ||
        config->LatencyTimer == 0)
        return FT_INVALID_PARAMETER;
    auto channel = CChannelRegistry::instance().find(handle, profile.kind);
    if (!channel)
        return FT_INVALID_HANDLE;
    FT_STATUS status = enterMpsseMode(handle, config->LatencyTimer);
    if (status != FT_OK)
        return status;
    channel->config = *config;
    channel->profile = &profile;
    status = writeSetUp(*channel);
    if (status == FT_OK)
    {
        channel->initialised = true;
        channel->outOfStep = false;
    }
    return status;
}

FT_STATUS closeChannel(FT_HANDLE handle, const ChannelProfile_t& profile)
{
    auto channel = CChannelRegistry::instance().find(handle, profile.kind);
    if (!channel)
        return FT_INVALID_HANDLE;
    // The closing lines go out only on a channel in step: the engine would otherwise take them for the
    // rest of a command.
    if (bringIntoStep(*channel) == FT_OK)
    {
        CMpsseCommands commands;
        for (std::uint8_t byte : channel->heldCommands)
            commands.raw(byte);
        channel->heldCommands.clear();
        profile.closingLines(*channel, commands);
        (void)sendCommands(*channel, commands);
    }
    return CChannelRegistry::instance().close(handle);
}

FT_STATUS enterMpsseMode(FT_HANDLE handle, std::uint8_t latencyTimerMs)
{
    FT_STATUS status = FT_ResetDevice(handle);
    if (status == FT_OK)
        status = FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX);
    if (status == FT_OK)
        status = FT_SetUSBParameters(handle, kTransferSize, kTransferSize);
    if (status == FT_OK)
        status = FT_SetTimeouts(handle, kReadTimeoutMs, kWriteTimeoutMs);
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
    std::uint32_t received = 0;
    return probeEngine(handle, kSyncOpcode, received);
}

FT_STATUS writeCommands(ChannelState_t& channel, const CMpsseCommands& commands, std::uint32_t& written)
{
    written = 0;
    FT_STATUS status = FT_Write(channel.handle, commands.bytes().data(),
                                static_cast<uint32_t>(commands.bytes().size()), &written);
    if (status != FT_OK || written != commands.bytes().size())
        channel.outOfStep = true;
    return status;
}

FT_STATUS sendCommands(ChannelState_t& channel, const CMpsseCommands& commands)
{
    const FT_STATUS status = writeWhole(channel.handle, commands);
    if (status != FT_OK)
        channel.outOfStep = true;
    return status;
}

FT_STATUS exchangeCommands(ChannelState_t& channel, CMpsseCommands& commands,
                           std::vector<std::uint8_t>& answer)
{
    std::uint32_t expected = commands.answerLength();
    commands.sendImmediate();
    FT_STATUS status = sendCommands(channel, commands);
    answer.clear();
    if (status != FT_OK)
        return status;
    answer.resize(expected);
    std::uint32_t received = 0;
    status = FT_Read(channel.handle, answer.data(), expected, &received);
    answer.resize(received);
    if (status != FT_OK || received != expected)
        channel.outOfStep = true;
    return status;
}
} // namespace Mpsse
