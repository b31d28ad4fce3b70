// SPI master and the high-byte GPIO lines.
#include "Mpsse/Mpsse.h"

#include "Mpsse/MpsseChannel.h"

#include <algorithm>
#include <cstring>

namespace
{
using namespace Mpsse;

constexpr std::uint8_t kClockLine = 0x01;
constexpr std::uint8_t kDataOutLine = 0x02;
constexpr std::uint8_t kFreeLowLines = 0xF0;
constexpr std::uint32_t kKnownTransferOptions = SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE |
                                                SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE |
                                                SPI_TRANSFER_OPTIONS_HOLD_FRAME;
constexpr std::uint32_t kMaxSpiClockHz = 30000000;
// What the chip's 4 KiB buffer takes in one go.
constexpr std::size_t kHeldCommandsLimit = 4096;

std::uint8_t chipSelectLine(std::uint32_t options)
{
    std::uint32_t line = (options & SPI_CONFIG_OPTION_CS_MASK) >> 2;
    return static_cast<std::uint8_t>(1u << (3 + std::min<std::uint32_t>(line, 4)));
}

bool clockIdlesHigh(std::uint32_t options)
{
    std::uint32_t mode = options & SPI_CONFIG_OPTION_MODE_MASK;
    return mode == 2 || mode == 3;
}

// The shift opcodes of one SPI mode.
struct SpiShifts_t
{
    std::uint8_t write;
    std::uint8_t read;
    std::uint8_t readWrite;
};

// Modes 0 and 3 shift out on the falling edge and sample on the rising one; modes 1 and 2 the reverse.
SpiShifts_t shiftsFor(std::uint32_t options)
{
    std::uint32_t mode = options & SPI_CONFIG_OPTION_MODE_MASK;
    if (mode == 0 || mode == 3)
        return {OpBytesOutOnFallingEdge, OpBytesInOnRisingEdge, OpBytesOutFallingInRising};
    return {OpBytesOutOnRisingEdge, OpBytesInOnFallingEdge, OpBytesOutRisingInFalling};
}

// The low-byte lines with chip select asserted or released; the free lines keep what the pin word set.
void lowByteFor(const ChannelState_t& channel, bool selected, std::uint8_t& levels, std::uint8_t& directions)
{
    std::uint32_t options = channel.config.ConfigOptions;
    std::uint8_t select = chipSelectLine(options);
    bool activeLow = (options & SPI_CONFIG_OPTION_CS_ACTIVELOW) != 0;
    std::uint8_t pinDirections = static_cast<std::uint8_t>(channel.config.Pin & kFreeLowLines);
    std::uint8_t pinLevels = static_cast<std::uint8_t>((channel.config.Pin >> 8) & kFreeLowLines);
    directions = static_cast<std::uint8_t>(kClockLine | kDataOutLine | select | (pinDirections & ~select));
    levels = static_cast<std::uint8_t>(pinLevels & ~select);
    if (clockIdlesHigh(options))
        levels |= kClockLine;
    if (selected != activeLow)
        levels |= select;
}

// Held frames go first, so that the port sees the frames in the order they were asked for.
void takeHeldFrames(ChannelState_t& channel, CMpsseCommands& commands)
{
    for (std::uint8_t byte : channel.heldCommands)
        commands.raw(byte);
    channel.heldCommands.clear();
}

// The channel of a GPIO call, which works on a channel of any kind once it is initialised and in step; its
// held frames, which only an SPI channel has, go first.
FT_STATUS gpioChannel(FT_HANDLE handle, std::shared_ptr<ChannelState_t>& channel, CMpsseCommands& commands)
{
    channel = CChannelRegistry::instance().find(handle);
    if (!channel)
        return FT_INVALID_HANDLE;
    FT_STATUS status = bringIntoStep(*channel);
    if (status == FT_OK)
        takeHeldFrames(*channel, commands);
    return status;
}

void addChipSelect(ChannelState_t& channel, CMpsseCommands& commands, bool selected)
{
    std::uint8_t levels = 0;
    std::uint8_t directions = 0;
    lowByteFor(channel, selected, levels, directions);
    commands.setLowByte(levels, directions);
    channel.lowLevels = levels;
    channel.lowDirections = directions;
}

// How many payload bytes of a write batch reached the port when the write came back short.
std::uint32_t payloadWritten(std::uint32_t bytesWritten, std::uint32_t prefixLength, std::uint32_t size)
{
    std::uint32_t payload = 0;
    std::uint32_t position = prefixLength;
    for (std::uint32_t offset = 0; offset < size && position < bytesWritten; offset += kMaxShiftBytes)
    {
        std::uint32_t piece = std::min(kMaxShiftBytes, size - offset);
        position += 3;
        if (bytesWritten <= position)
            break;
        std::uint32_t arrived = std::min(piece, bytesWritten - position);
        payload += arrived;
        position += piece;
    }
    return payload;
}

enum class ETransfer
{
    Read,
    Write,
    ReadWrite,
};

FT_STATUS transfer(FT_HANDLE handle, ETransfer kind, std::uint8_t* in, const std::uint8_t* out,
                   std::uint32_t size, std::uint32_t* sizeTransferred, std::uint32_t options)
{
    if (sizeTransferred == nullptr || (size > 0 && kind != ETransfer::Write && in == nullptr) ||
        (size > 0 && kind != ETransfer::Read && out == nullptr) || (options & ~kKnownTransferOptions) != 0 ||
        (kind != ETransfer::Write && (options & SPI_TRANSFER_OPTIONS_HOLD_FRAME) != 0))
        return FT_INVALID_PARAMETER;
    *sizeTransferred = 0;
    std::shared_ptr<ChannelState_t> channel;
    FT_STATUS status = initialisedChannel(handle, EChannelKind::Spi, channel);
    if (status != FT_OK)
        return status;

    CMpsseCommands commands;
    takeHeldFrames(*channel, commands);
    if (options & SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE)
        addChipSelect(*channel, commands, true);
    std::uint32_t prefixLength = static_cast<std::uint32_t>(commands.bytes().size());
    const SpiShifts_t shifts = shiftsFor(channel->config.ConfigOptions);
    for (std::uint32_t offset = 0; offset < size; offset += kMaxShiftBytes)
    {
        std::uint32_t piece = std::min(kMaxShiftBytes, size - offset);
        if (kind == ETransfer::Read)
            commands.shiftBytesIn(shifts.read, piece);
        else if (kind == ETransfer::Write)
            commands.shiftBytesOut(shifts.write, out + offset, piece);
        else
            commands.shiftBytesInOut(shifts.readWrite, out + offset, piece);
    }
    if (options & SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE)
        addChipSelect(*channel, commands, false);

    // A frame the caller lets wait goes out with the next transfer, unless the frames held so far would no
    // longer fit the chip's buffer in one go.
    if (kind == ETransfer::Write && (options & SPI_TRANSFER_OPTIONS_HOLD_FRAME) != 0 &&
        commands.bytes().size() <= kHeldCommandsLimit)
    {
        channel->heldCommands = commands.bytes();
        *sizeTransferred = size;
        return FT_OK;
    }
    if (kind == ETransfer::Write)
    {
        uint32_t written = 0;
        status = writeCommands(*channel, commands, written);
        if (status == FT_OK)
            *sizeTransferred = payloadWritten(written, prefixLength, size);
        return status;
    }
    std::vector<std::uint8_t> answer;
    status = exchangeCommands(*channel, commands, answer);
    if (status != FT_OK)
        return status;
    std::memcpy(in, answer.data(), answer.size());
    *sizeTransferred = static_cast<std::uint32_t>(answer.size());
    return FT_OK;
}
const ChannelProfile_t SpiProfile = {
    EChannelKind::Spi,
    kMaxSpiClockHz,
    [](const ChannelConfig&) { return false; },
    clockForRate,
    [](ChannelState_t& channel, CMpsseCommands& commands) { addChipSelect(channel, commands, false); },
    // The free lines take their final state from the pin word; the SPI lines are released.
    [](const ChannelState_t& channel, CMpsseCommands& commands) {
        const auto directions = static_cast<std::uint8_t>((channel.config.Pin >> 16) & kFreeLowLines);
        const auto levels = static_cast<std::uint8_t>((channel.config.Pin >> 24) & kFreeLowLines);
        commands.setLowByte(levels, directions);
    },
};
} // namespace

extern "C"
{
    void Init_libMPSSE(void) {}

    void Cleanup_libMPSSE(void) {}

    FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint8_t direction, uint8_t value)
    {
        CMpsseCommands commands;
        std::shared_ptr<ChannelState_t> channel;
        FT_STATUS status = gpioChannel(handle, channel, commands);
        if (status != FT_OK)
            return status;
        commands.setHighByte(value, direction);
        return sendCommands(*channel, commands);
    }

    FT_STATUS FT_ReadGPIO(FT_HANDLE handle, uint8_t* value)
    {
        if (value == nullptr)
            return FT_INVALID_PARAMETER;
        CMpsseCommands commands;
        std::shared_ptr<ChannelState_t> channel;
        FT_STATUS status = gpioChannel(handle, channel, commands);
        if (status != FT_OK)
            return status;
        commands.readHighByte();
        std::vector<std::uint8_t> answer;
        status = exchangeCommands(*channel, commands, answer);
        if (status != FT_OK)
            return status;
        if (answer.size() != 1)
            return FT_IO_ERROR;
        *value = answer[0];
        return FT_OK;
    }

    FT_STATUS SPI_GetNumChannels(uint32_t* numberOfChannels)
    {
        return channelCount(numberOfChannels);
    }

    FT_STATUS SPI_GetChannelInfo(uint32_t index, FT_DEVICE_LIST_INFO_NODE* channelInfo)
    {
        return Mpsse::channelInfo(index, channelInfo);
    }

    FT_STATUS SPI_OpenChannel(uint32_t index, FT_HANDLE* handle)
    {
        return openChannel(index, EChannelKind::Spi, handle);
    }

    FT_STATUS SPI_InitChannel(FT_HANDLE handle, ChannelConfig* config)
    {
        return initialiseChannel(handle, config, SpiProfile);
    }

    FT_STATUS SPI_CloseChannel(FT_HANDLE handle)
    {
        return closeChannel(handle, SpiProfile);
    }

    FT_STATUS SPI_Read(FT_HANDLE handle, uint8_t* buffer, uint32_t sizeToTransfer, uint32_t* sizeTransferred,
                       uint32_t transferOptions)
    {
        return transfer(handle, ETransfer::Read, buffer, nullptr, sizeToTransfer, sizeTransferred,
                        transferOptions);
    }

    FT_STATUS SPI_Write(FT_HANDLE handle, const uint8_t* buffer, uint32_t sizeToTransfer,
                        uint32_t* sizeTransferred, uint32_t transferOptions)
    {
        return transfer(handle, ETransfer::Write, nullptr, buffer, sizeToTransfer, sizeTransferred,
                        transferOptions);
    }

    FT_STATUS SPI_ReadWrite(FT_HANDLE handle, uint8_t* inBuffer, const uint8_t* outBuffer,
                            uint32_t sizeToTransfer, uint32_t* sizeTransferred, uint32_t transferOptions)
    {
        return transfer(handle, ETransfer::ReadWrite, inBuffer, outBuffer, sizeToTransfer, sizeTransferred,
                        transferOptions);
    }

    FT_STATUS SPI_IsBusy(FT_HANDLE handle, bool* state)
    {
        if (state == nullptr)
            return FT_INVALID_PARAMETER;
        std::shared_ptr<ChannelState_t> channel;
        FT_STATUS status = initialisedChannel(handle, EChannelKind::Spi, channel);
        if (status != FT_OK)
            return status;
        CMpsseCommands commands;
        takeHeldFrames(*channel, commands);
        addChipSelect(*channel, commands, true);
        commands.readLowByte();
        addChipSelect(*channel, commands, false);
        std::vector<std::uint8_t> answer;
        status = exchangeCommands(*channel, commands, answer);
        if (status != FT_OK)
            return status;
        if (answer.size() != 1)
            return FT_IO_ERROR;
        constexpr std::uint8_t kDataInLine = 0x04;
        *state = (answer[0] & kDataInLine) == 0;
        return FT_OK;
    }

    FT_STATUS SPI_ChangeCS(FT_HANDLE handle, uint32_t configOptions)
    {
        std::shared_ptr<ChannelState_t> channel;
        FT_STATUS status = initialisedChannel(handle, EChannelKind::Spi, channel);
        if (status != FT_OK)
            return status;
        channel->config.ConfigOptions = configOptions;
        CMpsseCommands commands;
        takeHeldFrames(*channel, commands);
        addChipSelect(*channel, commands, false);
        return sendCommands(*channel, commands);
    }
}
