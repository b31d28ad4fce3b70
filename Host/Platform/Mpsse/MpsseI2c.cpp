// I2C master: open-drain SDA emulated by switching ADBUS1 between output-low and input.
#include "Mpsse/MpsseI2c.h"

#include "Mpsse/MpsseChannel.h"

#include <algorithm>
#include <cstring>

namespace
{
using namespace Mpsse;

constexpr std::uint8_t kSclLine = 0x01;
constexpr std::uint8_t kSdaOutLine = 0x02;
constexpr std::uint8_t kSdaInLine = 0x04;

// A device that sends lets SDA go at the latest in the acknowledge slot of its byte, at most nine clocks on.
constexpr int kBusClearClocks = 9;

// The timing minimums of a bus speed (the I2C-bus characteristics of SDA and SCL), in nanoseconds.
struct I2cTiming_t
{
    std::uint32_t fastestHz;
    std::uint32_t holdStart;
    std::uint32_t sclLow;
    std::uint32_t sclHigh;
    std::uint32_t setUpStart;
    std::uint32_t setUpStop;
    std::uint32_t busFree;
};
constexpr I2cTiming_t kBusSpeeds[] = {
    {100000, 4000, 4700, 4000, 4700, 4000, 4700}, // standard mode
    {400000, 600, 1300, 600, 600, 600, 1300},     // fast mode
    {1000000, 260, 500, 260, 260, 260, 500},      // fast-mode plus
};

// The slowest speed whose rate the configured one does not exceed. Above 1 MHz the fast-mode plus minimums
// still hold: high-speed mode needs a master code and a current-source pull-up that this master lacks, so
// the devices it talks to are fast-mode plus ones at best.
const I2cTiming_t& timingFor(std::uint32_t rateHz)
{
    for (const auto& speed : kBusSpeeds)
        if (rateHz <= speed.fastestHz)
            return speed;
    return kBusSpeeds[2];
}

// The engine clock: no faster than the rate, and slow enough for the SCL high and low minimums. Each bit
// keeps SCL high for half a clock period; the low phase is a whole period with three-phase clocking (2/3 of
// the bit) and half a period without.
ClockSetting_t i2cClock(const ChannelConfig& config, bool threePhase)
{
    const I2cTiming_t& timing = timingFor(config.ClockRate);
    const std::uint32_t lowHalfPeriods = threePhase ? 2 : 1;
    const std::uint64_t halfPeriodNs =
        std::max<std::uint64_t>(timing.sclHigh, (timing.sclLow + lowHalfPeriods - 1) / lowHalfPeriods);
    const std::uint64_t timingLimitHz = 1000000000ull / (2 * halfPeriodNs);
    const std::uint64_t rateLimitHz =
        threePhase ? static_cast<std::uint64_t>(config.ClockRate) * 3 / 2 : config.ClockRate;
    return clockSettingFor(static_cast<std::uint32_t>(std::min(timingLimitHz, rateLimitHz)));
}

// A pin-setting command holds the lines until the next command runs, at the least about 150 ns on this
// chip: the vendor's I2C example holds a start for fast mode's 600 ns with four such commands. Measured
// times are several times longer, which only lengthens the holds, so start and stop states are held for
// as many commands as the shortest time needs.
constexpr std::uint32_t kPinCommandNs = 150;

int pinCommandsFor(std::uint32_t nanoseconds)
{
    return static_cast<int>(std::max<std::uint32_t>(1, (nanoseconds + kPinCommandNs - 1) / kPinCommandNs));
}
constexpr std::uint32_t kReadOptions = I2C_TRANSFER_OPTIONS_START_BIT | I2C_TRANSFER_OPTIONS_STOP_BIT |
                                       I2C_TRANSFER_OPTIONS_NACK_LAST_BYTE | I2C_TRANSFER_OPTIONS_NO_ADDRESS;
constexpr std::uint32_t kWriteOptions = I2C_TRANSFER_OPTIONS_START_BIT | I2C_TRANSFER_OPTIONS_STOP_BIT |
                                        I2C_TRANSFER_OPTIONS_BREAK_ON_NACK | I2C_TRANSFER_OPTIONS_NO_ADDRESS;
constexpr std::uint8_t kWriteBitsOpcode = ShiftWriteData | ShiftWriteOnFallingEdge; // SCL idles low
constexpr std::uint8_t kReadOpcode = ShiftReadData;                                 // sampled on rising SCL

// Builds the command bytes of one exchange, keeping the channel's record of what the lines do.
class CI2cBatch
{
public:
    explicit CI2cBatch(ChannelState_t& channel)
        : m_channel(channel), m_timing(timingFor(channel.config.ClockRate))
    {
    }

    CMpsseCommands& commands() { return m_commands; }

    // Each state lasts its minimum: the SCL low time before SCL rises, the start set-up before SDA falls,
    // the start hold before SCL falls. A device that holds SDA low hides the start, and every bit it is then
    // clocked for reads as a 0 or an acknowledge: so, in a batch that is answered anyway, the lines are read
    // right before SDA falls, where both must be high.
    void start(bool lookAtBusFirst)
    {
        // From anywhere inside a transaction (SCL low) this is a repeated start.
        if ((m_channel.lowLevels & kSclLine) == 0)
            hold(false, true, m_timing.sclLow);
        hold(true, true, m_timing.setUpStart);
        if (lookAtBusFirst)
            lookAtBus();
        hold(true, false, m_timing.holdStart);
        hold(false, false, m_timing.sclLow);
    }

    // The SCL low time, the stop set-up, then the bus free time before any next start.
    void stop()
    {
        hold(false, false, m_timing.sclLow);
        hold(true, false, m_timing.setUpStop);
        hold(true, true, m_timing.busFree);
    }

    // Most significant bit first; each run of equal bits is one shift, with SDA released for the ones.
    void writeByte(std::uint8_t value)
    {
        int bit = 7;
        while (bit >= 0)
        {
            const bool level = ((value >> bit) & 1) != 0;
            std::uint8_t run = 0;
            while (bit >= 0 && (((value >> bit) & 1) != 0) == level)
            {
                ++run;
                --bit;
            }
            lines(false, level);
            m_commands.shiftBits(kWriteBitsOpcode, run, level ? 0xFF : 0x00);
        }
        // The ninth clock with SDA released: bit 0 of the answer byte is 0 for an acknowledge.
        lines(false, true);
        m_commands.shiftBits(kReadOpcode, 1, 0);
    }

    void readByte(bool acknowledge)
    {
        lines(false, true);
        m_commands.shiftBytesIn(kReadOpcode, 1);
        lines(false, !acknowledge);
        m_commands.shiftBits(kWriteBitsOpcode, 1, acknowledge ? 0x00 : 0xFF);
        lines(false, true);
    }

    // One clock of a bus clear, from the idle bus. SCL falls with SDA released, and a device that sends puts
    // its next bit out; the master then pulls SDA low while SCL is low and lets it go once SCL is high again.
    // Where the device's bit is a 1, or it has let SDA go in the acknowledge slot of its byte, letting go is
    // the stop that ends its transaction; where it still holds SDA low, nothing happens but the clock. So
    // the clocks stop the device as soon as it lets go, without a round trip each, and those left over are
    // stops on a free bus, which no device minds.
    void clearingClock()
    {
        lines(false, true);
        hold(false, false, m_timing.sclLow);
        hold(true, false, m_timing.setUpStop);
        hold(true, true, m_timing.busFree);
    }

    // One answer byte: the low-byte lines, SCL and SDA among them. Where it lies in the answer is kept, for
    // exchangeLooking to take it out again.
    void lookAtBus()
    {
        m_looks.push_back(m_commands.answerLength());
        m_commands.readLowByte();
    }
    const std::vector<std::uint32_t>& looks() const { return m_looks; }

private:
    // SCL is driven both ways; SDA high means released (an input).
    void set(bool scl, bool sdaHigh)
    {
        const std::uint8_t levels =
            static_cast<std::uint8_t>((m_channel.lowLevels & 0xF0) | (scl ? kSclLine : 0));
        const std::uint8_t directions = static_cast<std::uint8_t>((m_channel.lowDirections & 0xF0) |
                                                                  kSclLine | (sdaHigh ? 0 : kSdaOutLine));
        m_commands.setLowByte(levels, directions);
        m_channel.lowLevels = levels;
        m_channel.lowDirections = directions;
    }
    void lines(bool scl, bool sdaHigh)
    {
        const bool sclNow = (m_channel.lowLevels & kSclLine) != 0;
        const bool sdaNow = (m_channel.lowDirections & kSdaOutLine) == 0;
        if (sclNow != scl || sdaNow != sdaHigh)
            set(scl, sdaHigh);
    }
    void hold(bool scl, bool sdaHigh, std::uint32_t nanoseconds)
    {
        for (int repeat = pinCommandsFor(nanoseconds); repeat > 0; --repeat)
            set(scl, sdaHigh);
    }

    ChannelState_t& m_channel;
    const I2cTiming_t& m_timing;
    CMpsseCommands m_commands;
    std::vector<std::uint32_t> m_looks;
};

// The bus is free when neither line is held low: a look on a bus that idles, or right before a start or
// right after a stop.
bool busFree(std::uint8_t lines)
{
    return (lines & (kSclLine | kSdaInLine)) == (kSclLine | kSdaInLine);
}

// Runs a batch and takes its looks at the bus out of the answer, which then holds what the transaction's
// bytes gave, as without them. A look that finds the bus held makes all of that worthless, since a held
// SDA reads as acknowledges and 0 bits that no device sent: the batch fails with FT_IO_ERROR and leaves the
// bus to be cleared. A short answer keeps the looks that came.
FT_STATUS exchangeLooking(ChannelState_t& channel, CI2cBatch& batch, std::vector<std::uint8_t>& answer)
{
    const FT_STATUS status = exchangeCommands(channel, batch.commands(), answer);
    if (status != FT_OK)
        return status;
    bool held = false;
    // The last first, so that the places of the others stay where they were.
    for (auto look = batch.looks().rbegin(); look != batch.looks().rend(); ++look)
        if (*look < answer.size())
        {
            held = held || !busFree(answer[*look]);
            answer.erase(answer.begin() + *look);
        }
    if (!held)
        return FT_OK;
    channel.busToClear = true;
    return FT_IO_ERROR;
}

bool acknowledged(std::uint8_t answer)
{
    return (answer & 1) == 0;
}

bool validTransfer(uint32_t deviceAddress, uint32_t size, const void* buffer, const uint32_t* sizeTransferred,
                   uint32_t options, uint32_t knownOptions)
{
    return sizeTransferred != nullptr && (size == 0 || buffer != nullptr) && deviceAddress <= 0x7F &&
           (options & ~knownOptions) == 0;
}

std::uint8_t addressByte(uint32_t deviceAddress, bool read)
{
    return static_cast<std::uint8_t>((deviceAddress << 1) | (read ? 1 : 0));
}

// A transfer without data bytes (a presence probe) has no count that could fall short, so an acknowledge
// that never came back must fail it: otherwise a silent port would report every address present.
FT_STATUS missingAcknowledge(std::uint32_t size)
{
    return size == 0 ? FT_IO_ERROR : FT_OK;
}

// Runs one batch whose answer starts with the address byte's acknowledge when there is an address, and
// leaves `position` where the answers of the data bytes begin. A refused address is FT_DEVICE_NOT_FOUND; a
// port that stops answering leaves the answer short, which the caller's count shows.
FT_STATUS exchangeAddressed(ChannelState_t& channel, CI2cBatch& batch, bool withAddress, std::uint32_t size,
                            std::vector<std::uint8_t>& answer, std::size_t& position)
{
    answer.clear();
    position = 0;
    if (batch.commands().answerLength() == 0)
        return sendCommands(channel, batch.commands());
    FT_STATUS status = exchangeLooking(channel, batch, answer);
    if (status != FT_OK || !withAddress)
        return status;
    if (answer.empty())
        return missingAcknowledge(size);
    if (!acknowledged(answer[0]))
        return FT_DEVICE_NOT_FOUND;
    position = 1;
    return FT_OK;
}

// What a look at the bus from a batch of its own finds.
enum class EBusState
{
    Free,
    Held,     // a device holds SDA (or SCL) low
    NoAnswer, // the port stopped answering
};

FT_STATUS sampleBus(ChannelState_t& channel, CI2cBatch& batch, EBusState& state)
{
    batch.lookAtBus();
    std::vector<std::uint8_t> answer;
    FT_STATUS status = exchangeCommands(channel, batch.commands(), answer);
    if (status != FT_OK)
        return status;
    if (answer.size() != 1)
        state = EBusState::NoAnswer;
    else
        state = busFree(answer[0]) ? EBusState::Free : EBusState::Held;
    return FT_OK;
}

// A device is sending a 0 that nobody clocks on: up to nine clocks, each ending in a stop once the device
// lets go, in one batch with one look. From any line state, the middle of a transaction included.
FT_STATUS clockBusFree(ChannelState_t& channel, EBusState& state)
{
    CI2cBatch clear(channel);
    for (int clock = 0; clock < kBusClearClocks; ++clock)
        clear.clearingClock();
    const FT_STATUS status = sampleBus(channel, clear, state);
    if (status == FT_OK && state == EBusState::Free)
        channel.busToClear = false;
    return status;
}

// The bus clear of the I2C bus standard, on a channel in step whose lines idle. A free bus needs none: the
// next start ends whatever a device was in the middle of. The bus stays to be cleared until it is found
// free.
FT_STATUS clearBus(ChannelState_t& channel, EBusState& state)
{
    CI2cBatch look(channel);
    FT_STATUS status = sampleBus(channel, look, state);
    if (status == FT_OK && state == EBusState::Held)
        return clockBusFree(channel, state);
    if (status == FT_OK && state == EBusState::Free)
        channel.busToClear = false;
    return status;
}

// Every transfer goes through here. A bus that a device may still hold is cleared first: a bus that stays
// held fails the transfer with FT_IO_ERROR before any byte goes over it, and a port that stops answering
// leaves it short, as it would the transfer itself. A transfer whose look finds the bus held fails with
// FT_IO_ERROR and nothing transferred, and the call clears the bus before it returns. A transfer that goes
// wrong leaves its transaction without its stop, with a device perhaps sending a bit that nobody clocks
// on: the call brings the channel back into step and clears the bus before it returns its own failure, or,
// where that cannot be done yet, leaves both to the channel's next call.
template <typename Transfer>
FT_STATUS runTransfer(FT_HANDLE handle, std::uint32_t size, uint32_t* sizeTransferred, Transfer transfer)
{
    *sizeTransferred = 0;
    std::shared_ptr<ChannelState_t> channel;
    FT_STATUS status = initialisedChannel(handle, EChannelKind::I2c, channel);
    if (status != FT_OK)
        return status;
    EBusState bus = EBusState::Free;
    if (channel->busToClear)
        status = clearBus(*channel, bus);
    if (status == FT_OK)
    {
        if (bus == EBusState::Free)
        {
            status = transfer(*channel);
            // Only a look sets it while the transfer runs: no count the held line gave stands.
            if (channel->busToClear)
            {
                *sizeTransferred = 0;
                if (!channel->outOfStep)
                    (void)clockBusFree(*channel, bus);
            }
        }
        else if (bus == EBusState::Held)
            status = FT_IO_ERROR;
        else
            status = missingAcknowledge(size);
    }
    if (channel->outOfStep)
    {
        channel->busToClear = true;
        if (bringIntoStepNow(*channel) == FT_OK)
            (void)clearBus(*channel, bus);
    }
    return status;
}

// Ends the transaction after a refusal; a failure here changes nothing for the caller, who learns of the
// refusal.
void sendStop(ChannelState_t& channel)
{
    CI2cBatch batch(channel);
    batch.stop();
    (void)sendCommands(channel, batch.commands());
}

FT_STATUS writeBreakingOnNack(ChannelState_t& channel, uint32_t deviceAddress, uint32_t size,
                              const uint8_t* buffer, uint32_t* sizeTransferred, uint32_t options)
{
    const bool withAddress = (options & I2C_TRANSFER_OPTIONS_NO_ADDRESS) == 0;
    const bool withStop = (options & I2C_TRANSFER_OPTIONS_STOP_BIT) != 0;
    // A start or a stop alone has no answer to carry a look; a later transaction's look finds a held bus.
    const bool answered = withAddress || size > 0;
    std::vector<std::uint8_t> answer;
    // Without an address the start goes out with the first byte, whose answer carries the start's look.
    CI2cBatch first(channel);
    if (options & I2C_TRANSFER_OPTIONS_START_BIT)
        first.start(answered);
    if (withAddress)
    {
        first.writeByte(addressByte(deviceAddress, false));
        if (size == 0 && withStop)
        {
            first.stop();
            first.lookAtBus();
        }
        FT_STATUS status = exchangeLooking(channel, first, answer);
        if (status != FT_OK)
            return status;
        if (answer.size() != 1)
            return missingAcknowledge(size);
        if (!acknowledged(answer[0]))
        {
            if (withStop && size > 0)
                sendStop(channel);
            return FT_DEVICE_NOT_FOUND;
        }
    }

    for (uint32_t index = 0; index < size; ++index)
    {
        CI2cBatch next(channel);
        CI2cBatch& batch = index == 0 && !withAddress ? first : next;
        batch.writeByte(buffer[index]);
        const bool last = index + 1 == size;
        if (last && withStop)
        {
            batch.stop();
            batch.lookAtBus();
        }
        FT_STATUS status = exchangeLooking(channel, batch, answer);
        if (status != FT_OK || answer.size() != 1)
            return status;
        if (!acknowledged(answer[0]))
        {
            if (!last && withStop)
                sendStop(channel);
            return FT_OK;
        }
        *sizeTransferred = index + 1;
    }
    if (withStop && !answered)
        first.stop();
    if (!answered && !first.commands().empty())
        return sendCommands(channel, first.commands());
    return FT_OK;
}

FT_STATUS writeInOneExchange(ChannelState_t& channel, uint32_t deviceAddress, uint32_t size,
                             const uint8_t* buffer, uint32_t* sizeTransferred, uint32_t options)
{
    const bool withAddress = (options & I2C_TRANSFER_OPTIONS_NO_ADDRESS) == 0;
    const bool answered = withAddress || size > 0;
    CI2cBatch batch(channel);
    if (options & I2C_TRANSFER_OPTIONS_START_BIT)
        batch.start(answered);
    if (withAddress)
        batch.writeByte(addressByte(deviceAddress, false));
    for (uint32_t index = 0; index < size; ++index)
        batch.writeByte(buffer[index]);
    if (options & I2C_TRANSFER_OPTIONS_STOP_BIT)
    {
        batch.stop();
        if (answered)
            batch.lookAtBus();
    }
    std::vector<std::uint8_t> answer;
    std::size_t position = 0;
    FT_STATUS status = exchangeAddressed(channel, batch, withAddress, size, answer, position);
    if (status != FT_OK || answer.empty())
        return status;
    // A refused byte ends what counts as written, even though the bytes after it went out too.
    while (position < answer.size() && acknowledged(answer[position]))
    {
        ++*sizeTransferred;
        ++position;
    }
    return FT_OK;
}

// I2C_DeviceRead on a channel in step.
FT_STATUS readInExchanges(ChannelState_t& channel, uint32_t deviceAddress, uint32_t sizeToTransfer,
                          uint8_t* buffer, uint32_t* sizeTransferred, uint32_t options)
{
    FT_STATUS status = FT_OK;
    const bool withAddress = (options & I2C_TRANSFER_OPTIONS_NO_ADDRESS) == 0;
    const bool withStop = (options & I2C_TRANSFER_OPTIONS_STOP_BIT) != 0;
    // After an address that nobody acknowledges only a stop may follow: so the address of a read with
    // data goes out in an exchange of its own, and the data bytes are clocked only once it was taken.
    const bool addressFirst = withAddress && sizeToTransfer > 0;
    const bool answered = withAddress || sizeToTransfer > 0;
    std::vector<std::uint8_t> answer;
    std::size_t position = 0;
    CI2cBatch head(channel);
    if (options & I2C_TRANSFER_OPTIONS_START_BIT)
        head.start(answered);
    if (withAddress)
        head.writeByte(addressByte(deviceAddress, true));
    if (addressFirst)
    {
        status = exchangeAddressed(channel, head, true, sizeToTransfer, answer, position);
        if (status == FT_DEVICE_NOT_FOUND && withStop)
            sendStop(channel);
        if (status != FT_OK || answer.empty())
            return status;
    }
    CI2cBatch body(channel);
    CI2cBatch& batch = addressFirst ? body : head;
    for (uint32_t index = 0; index < sizeToTransfer; ++index)
    {
        const bool last = index + 1 == sizeToTransfer;
        batch.readByte(!(last && (options & I2C_TRANSFER_OPTIONS_NACK_LAST_BYTE)));
    }
    if (withStop)
    {
        batch.stop();
        // A device that holds SDA from the middle of the read on is found here, since a stop cannot free
        // the line.
        if (answered)
            batch.lookAtBus();
    }
    status =
        exchangeAddressed(channel, batch, withAddress && !addressFirst, sizeToTransfer, answer, position);
    if (status != FT_OK || answer.empty())
        return status;
    const std::size_t received = answer.size() - position;
    if (received > 0)
        std::memcpy(buffer, answer.data() + position, received);
    *sizeTransferred = static_cast<uint32_t>(received);
    return FT_OK;
}

const ChannelProfile_t I2cProfile = {
    EChannelKind::I2c,
    I2C_MAX_CLOCK_RATE_HZ,
    [](const ChannelConfig& config) { return (config.ConfigOptions & I2C_DISABLE_3PHASE_CLOCKING) == 0; },
    i2cClock,
    // Idle bus: SCL driven high, SDA released; the free lines are inputs.
    [](ChannelState_t& channel, CMpsseCommands& commands) {
        channel.lowLevels = kSclLine;
        channel.lowDirections = kSclLine;
        commands.setLowByte(channel.lowLevels, channel.lowDirections);
    },
    // Both lines released to the pull-ups.
    [](const ChannelState_t&, CMpsseCommands& commands) { commands.setLowByte(0, 0); },
};
} // namespace

extern "C"
{
    FT_STATUS I2C_GetNumChannels(uint32_t* numberOfChannels)
    {
        return channelCount(numberOfChannels);
    }

    FT_STATUS I2C_GetChannelInfo(uint32_t index, FT_DEVICE_LIST_INFO_NODE* channelInfo)
    {
        return Mpsse::channelInfo(index, channelInfo);
    }

    FT_STATUS I2C_OpenChannel(uint32_t index, FT_HANDLE* handle)
    {
        return openChannel(index, EChannelKind::I2c, handle);
    }

    FT_STATUS I2C_InitChannel(FT_HANDLE handle, ChannelConfig* config)
    {
        const FT_STATUS status = initialiseChannel(handle, config, I2cProfile);
        // A device may still be sending for a transaction that was never finished: the first transfer
        // clears the bus. Not here: a board may connect the bus to the lines only with the GPIO state that
        // its user writes once the channel is initialised.
        if (status == FT_OK)
            CChannelRegistry::instance().find(handle, EChannelKind::I2c)->busToClear = true;
        return status;
    }

    FT_STATUS I2C_CloseChannel(FT_HANDLE handle)
    {
        return closeChannel(handle, I2cProfile);
    }

    FT_STATUS I2C_DeviceRead(FT_HANDLE handle, uint32_t deviceAddress, uint32_t sizeToTransfer,
                             uint8_t* buffer, uint32_t* sizeTransferred, uint32_t options)
    {
        if (!validTransfer(deviceAddress, sizeToTransfer, buffer, sizeTransferred, options, kReadOptions))
            return FT_INVALID_PARAMETER;
        return runTransfer(handle, sizeToTransfer, sizeTransferred, [&](ChannelState_t& channel) {
            return readInExchanges(channel, deviceAddress, sizeToTransfer, buffer, sizeTransferred, options);
        });
    }

    FT_STATUS I2C_DeviceWrite(FT_HANDLE handle, uint32_t deviceAddress, uint32_t sizeToTransfer,
                              const uint8_t* buffer, uint32_t* sizeTransferred, uint32_t options)
    {
        if (!validTransfer(deviceAddress, sizeToTransfer, buffer, sizeTransferred, options, kWriteOptions))
            return FT_INVALID_PARAMETER;
        return runTransfer(handle, sizeToTransfer, sizeTransferred, [&](ChannelState_t& channel) {
            if (options & I2C_TRANSFER_OPTIONS_BREAK_ON_NACK)
                return writeBreakingOnNack(channel, deviceAddress, sizeToTransfer, buffer, sizeTransferred,
                                           options);
            return writeInOneExchange(channel, deviceAddress, sizeToTransfer, buffer, sizeTransferred,
                                      options);
        });
    }
}
