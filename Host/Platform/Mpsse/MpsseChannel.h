#pragma once
// The bookkeeping of an open MPSSE channel and the port exchange that the SPI, I2C and JTAG calls share.
// A channel is keyed by its D2XX handle.

#include "Mpsse/Mpsse.h"
#include "Mpsse/MpsseCommands.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Mpsse
{
enum class EChannelKind
{
    Spi,
    I2c,
    Jtag,
};

struct ChannelProfile_t;

struct ChannelState_t
{
    FT_HANDLE handle = 0;
    EChannelKind kind = EChannelKind::Spi;
    // Cleared again when a channel that fell out of step cannot be brought back: it must then be opened
    // anew.
    bool initialised = false;
    // A transfer failed or fell short: the port may still hold, or yet receive, an answer that no one will
    // read, and the engine may still wait for the rest of a command. The channel's next call first brings
    // it back into step.
    bool outOfStep = false;
    // The kind's set-up, which bringing the channel back into step sends again.
    const ChannelProfile_t* profile = nullptr;
    ChannelConfig config{};
    // What the channel last drove on the low-byte lines (ADBUS0-7).
    std::uint8_t lowLevels = 0;
    std::uint8_t lowDirections = 0;
    // Commands of a frame that is still open (chip select left asserted, no answer wanted yet): they go out
    // with the channel's next write, so that a command and the read of its answer take one USB write.
    std::vector<std::uint8_t> heldCommands;
    // I2C: a device may hold SDA low, so the next transfer clears the bus first. Set when the channel is
    // initialised, when a transfer goes wrong inside a transaction and when a transfer finds the bus held;
    // kept while the bus stays held.
    bool busToClear = false;
};

// Open channels by handle. Each channel is used by one thread at a time; the registry itself is shared.
class CChannelRegistry
{
public:
    static CChannelRegistry& instance();

    // Opens the port of a D2XX device index and registers it as a channel of the kind.
    FT_STATUS open(std::uint32_t index, EChannelKind kind, FT_HANDLE& handle);
    // Closes the port and forgets the channel; a failing close keeps it.
    FT_STATUS close(FT_HANDLE handle);
    // The channel of a handle, or null (the caller answers FT_INVALID_HANDLE).
    std::shared_ptr<ChannelState_t> find(FT_HANDLE handle, EChannelKind kind);
    // The same for the calls that work on a channel of any kind.
    std::shared_ptr<ChannelState_t> find(FT_HANDLE handle);

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<ChannelState_t>> m_channels;
};

// The channel of a handle once it is initialised, brought back into step when its last transfer went
// wrong: FT_INVALID_HANDLE for an unknown handle or one of another kind, FT_DEVICE_NOT_OPENED before a
// successful initialisation, or the failure of bringing it back into step (see bringIntoStep).
FT_STATUS initialisedChannel(FT_HANDLE handle, EChannelKind kind, std::shared_ptr<ChannelState_t>& channel);

// Every call that sends a command starts here, before it builds its commands on what the channel last
// drove. A channel whose last transfer went wrong gets its receive queue and the engine's pending bytes
// purged, the engine's echo of a bad opcode read back as at open (tried again with another opcode while an
// answer that arrived late stands before the echo), and the set-up of its initialisation sent again. A
// channel that cannot be brought back is no longer initialised: this call fails with the status of the step
// that failed, and every later one with FT_DEVICE_NOT_OPENED until the channel is opened and initialised
// again. So no call takes another's answer.
FT_STATUS bringIntoStep(ChannelState_t& channel);

// The same at once, for a call that tidies up after its own failed transfer before it returns: where the
// channel cannot be brought back yet (the port does not answer now), it stays out of step, and initialised,
// for its next call to try again.
FT_STATUS bringIntoStepNow(ChannelState_t& channel);

// The channel listing and opening calls of the three kinds: the channel number is the D2XX device index.
FT_STATUS channelCount(std::uint32_t* numberOfChannels);
FT_STATUS channelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE* channelInfo);
FT_STATUS openChannel(std::uint32_t index, EChannelKind kind, FT_HANDLE* handle);

// What sets one kind of channel apart when it is initialised and closed.
struct ChannelProfile_t
{
    EChannelKind kind;
    std::uint32_t maxClockHz;
    // Three-phase clocking spends one and a half clock periods on each bit, so the engine's clock then runs
    // 1.5 times as fast as the bus.
    bool (*threePhase)(const ChannelConfig& config);
    // The engine clock for the configured rate.
    ClockSetting_t (*clock)(const ChannelConfig& config, bool threePhase);
    // The low-byte lines of the idle bus, recorded in the channel and added to the set-up commands.
    void (*idleLines)(ChannelState_t& channel, CMpsseCommands& commands);
    // The low-byte lines a close leaves behind.
    void (*closingLines)(const ChannelState_t& channel, CMpsseCommands& commands);
};

// The fastest engine clock that shifts bits no faster than the configured rate.
ClockSetting_t clockForRate(const ChannelConfig& config, bool threePhase);

// Checks the clock rate (0 is refused, never divided by) and the latency timer, puts the port into MPSSE
// mode and sends the clock set-up and the idle lines; the channel counts as initialised once all of it
// went out.
FT_STATUS initialiseChannel(FT_HANDLE handle, const ChannelConfig* config, const ChannelProfile_t& profile);

// Leaves the closing lines on an initialised channel, then closes the port. A port that no longer answers
// is closed all the same.
FT_STATUS closeChannel(FT_HANDLE handle, const ChannelProfile_t& profile);

// Puts the port into MPSSE mode and checks that the engine answers: reset, purge, transfer sizes,
// time-outs, latency timer, bit mode, then a bad opcode that must come back as 0xFA and the opcode.
FT_STATUS enterMpsseMode(FT_HANDLE handle, std::uint8_t latencyTimerMs);

// The transfers of a channel. A write that fails or falls short, and an exchange whose answer fails or falls
// short, leave the channel out of step for its next call.

// Writes a batch; `written` receives how many of its bytes went out.
FT_STATUS writeCommands(ChannelState_t& channel, const CMpsseCommands& commands, std::uint32_t& written);

// Writes a batch; the whole batch must go out.
FT_STATUS sendCommands(ChannelState_t& channel, const CMpsseCommands& commands);

// Writes a batch followed by send-immediate and reads its answer. The answer may be short when the port
// stops answering (the status is still FT_OK); the caller decides what a short answer means.
FT_STATUS exchangeCommands(ChannelState_t& channel, CMpsseCommands& commands,
                           std::vector<std::uint8_t>& answer);
} // namespace Mpsse
KIV_COMPONENT_API_END
