#pragma once
// The MPSSE engine of one FT2232H port: decodes the command bytes the host writes, drives the low-byte and
// high-byte lines, clocks data through the wirings and queues the answer bytes. Commands split across
// writes wait for their remaining bytes; an unknown opcode answers 0xFA and the opcode. Shifting costs
// modelled time at the programmed clock, charged edge by edge when the bits are clocked one by one, so that
// a wiring sees each line change at its modelled time. Every command costs the chip's command time before
// it acts, which is also what holds a line state between two pin-setting commands.

#include "Simulator/Ftdi/ByteShifter.h"
#include "Simulator/Ftdi/PortLines.h"

#include "Os/Os.h"

#include <cstdint>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
struct MpsseCommand_t
{
    std::uint8_t opcode = 0;
    std::vector<std::uint8_t> arguments; // the bytes after the opcode, data included
};

struct MpsseCounters_t
{
    std::uint64_t commands = 0;
    std::uint64_t badCommands = 0;
    // Shifts whose bits are not a documented combination (a read-only shift with the write-edge bit set, a
    // write-only one with the read-edge bit set, both edges alike, odd TMS forms): the chip runs them by
    // their bits, but what they do is not promised.
    std::uint64_t undocumentedCommands = 0;
    std::uint64_t bytesShifted = 0; // whole bytes of the data-shifting and clock-bytes commands
    std::uint64_t bitsShifted = 0;  // bits of the bit and TMS commands
    std::uint64_t fastPathBytes = 0;
    Os::Duration wireTime{0};    // the clocks of the shifts
    Os::Duration commandTime{0}; // the chip's own time per command
};

// What the chip takes for each command besides its clocks, unless a bench says otherwise. It is also what
// holds a line state between two pin-setting commands in a row.
constexpr Os::Duration kDefaultCommandTime{150};

class CMpsseEngine
{
public:
    CMpsseEngine(CPortLines& low, CPortLines& high);

    // Back to the state after entering MPSSE mode (12 MHz base, divisor 0, loopback and 3-phase off).
    void reset();
    // Executes what can be executed of the bytes written so far; answers are appended to reply.
    void process(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& reply);
    // Runs what a wait command held back (a line it waits for may have changed).
    void resume(std::vector<std::uint8_t>& reply);
    void discardPending();

    // True once a send-immediate ran since the last call.
    bool takeFlushRequest();

    std::uint32_t clockHz() const;
    MpsseCounters_t counters() const { return m_counters; }
    void setTracing(bool on) { m_tracing = on; }
    const std::vector<MpsseCommand_t>& trace() const { return m_trace; }
    void clearTrace() { m_trace.clear(); }
    void setCommandTime(Os::Duration time) { m_commandTime = time; }

private:
    // Length of the command at the front of the pending bytes, or 0 when more bytes are needed.
    std::size_t commandLength(std::size_t offset) const;
    bool isBadOpcode(std::uint8_t opcode) const;
    static bool isDocumentedShift(std::uint8_t opcode);
    // Returns false when the command must wait (a wait command whose condition does not hold).
    bool execute(const std::uint8_t* command, std::size_t length, std::vector<std::uint8_t>& reply);
    void run(std::vector<std::uint8_t>& reply);

    void shiftData(std::uint8_t opcode, const std::uint8_t* data, std::uint32_t count, bool bitMode,
                   std::uint8_t bitCount, std::vector<std::uint8_t>& reply);
    void shiftTms(std::uint8_t opcode, std::uint8_t bitCount, std::uint8_t data,
                  std::vector<std::uint8_t>& reply);
    void clockBytes(std::uint32_t count);
    bool tryFastPath(const ShiftShape_t& shape, const std::uint8_t* out, std::uint8_t* in,
                     std::uint32_t count);
    // One clock period with data out, optional TMS, and the data-in sample on the read edge.
    bool clockBit(const ShiftShape_t& shape, bool dataOut, int tms);
    // Moves the modelled clock on by half clock periods within a command; charge() then adds the rest.
    void elapseHalfPeriods(unsigned count);
    void charge(std::uint64_t bits);

    CPortLines& m_low;
    CPortLines& m_high;
    std::vector<std::uint8_t> m_pending;
    std::size_t m_pendingStart = 0;

    bool m_divideBy5 = true;
    std::uint16_t m_divisor = 0;
    bool m_threePhase = false;
    bool m_loopback = false;
    bool m_adaptive = false;
    bool m_flushRequested = false;
    Os::Duration m_commandTime = kDefaultCommandTime;
    std::uint64_t m_halfPeriodsElapsed = 0;
    Os::Duration m_elapsedInCommand{0};

    MpsseCounters_t m_counters;
    bool m_tracing = false;
    std::vector<MpsseCommand_t> m_trace;
};
} // namespace Simulator
KIV_COMPONENT_API_END
