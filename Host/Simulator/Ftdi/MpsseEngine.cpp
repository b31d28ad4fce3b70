/*
 * Turns the command bytes of one MPSSE port into line changes, answers and modelled time. New
 * bytes join m_pending, and a loop takes whole commands from its front until one is incomplete or
 * waits for a line level; resume() enters the same loop without new bytes. A byte shift is first
 * offered to the wirings as a block and is clocked bit by bit on the low lines if one of them
 * declines. Both paths end in charge(), so the engine accounts the same time for either.
 */
#include "Simulator/Ftdi/MpsseEngine.h"

#include "Simulator/Ftdi/MpsseCommands.h"

#include <algorithm>

namespace Simulator
{
namespace
{
// Masks within the low byte; the high lines take no part in clocking or waiting.
constexpr std::uint8_t kClockLine = 0x01;
constexpr std::uint8_t kDataOutLine = 0x02;
constexpr std::uint8_t kDataInLine = 0x04;
constexpr std::uint8_t kTmsLine = 0x08;
constexpr std::uint8_t kGpiol1Line = 0x20;

using namespace MpsseCommandSet;

// The commands with bit 7 set that the FT2232H knows, with their lengths.
std::size_t highOpcodeLength(std::uint8_t opcode)
{
    switch (opcode)
    {
        case SetDataBitsLowByte:
        case SetDataBitsHighByte:
        case SetClockDivisor:
        case ClockBytesNoData:
        case ClockBytesOrUntilIoHigh:
        case ClockBytesOrUntilIoLow:
            return 3;
        case ClockBitsNoData:
            return 2;
        case ReadDataBitsLowByte:
        case ReadDataBitsHighByte:
        case LoopbackStart:
        case LoopbackEnd:
        case SendImmediate:
        case WaitOnIoHigh:
        case WaitOnIoLow:
        case DisableClockDivideBy5:
        case EnableClockDivideBy5:
        case EnableThreePhaseClocking:
        case DisableThreePhaseClocking:
        case ClockUntilIoHigh:
        case ClockUntilIoLow:
        case EnableAdaptiveClocking:
        case DisableAdaptiveClocking:
            return 1;
        // Zero marks an unknown opcode. isBadOpcode() relies on it, so a new command needs its
        // length here before execute() can reach its case.
        default:
            return 0;
    }
}
} // namespace

CMpsseEngine::CMpsseEngine(CPortLines& low, CPortLines& high) : m_low(low), m_high(high) {}

// Restores the clock and mode settings and drops unexecuted bytes. The counters, the trace and the
// command time are kept, so they run on across a mode change.
void CMpsseEngine::reset()
{
    discardPending();
    m_divideBy5 = true;
    m_divisor = 0;
    m_threePhase = false;
    m_loopback = false;
    m_adaptive = false;
    m_flushRequested = false;
}

void CMpsseEngine::discardPending()
{
    m_pending.clear();
    m_pendingStart = 0;
}

// Reading the request clears it, so several send-immediates executed before one call count as a
// single flush.
bool CMpsseEngine::takeFlushRequest()
{
    bool requested = m_flushRequested;
    m_flushRequested = false;
    return requested;
}

// One clock period takes two ticks of the divided base. Divisor 0 gives 12 MHz / 2 = 6 MHz, or 30
// MHz with the divide-by-5 off; divisor 2 at the 12 MHz base gives 2 MHz. Even divisor 65535
// leaves 91 Hz, so the divisions by this value never meet zero.
std::uint32_t CMpsseEngine::clockHz() const
{
    std::uint32_t base = m_divideBy5 ? 12000000 : 60000000;
    return base / ((1u + m_divisor) * 2u);
}

void CMpsseEngine::elapseHalfPeriods(unsigned count)
{
    m_halfPeriodsElapsed += count;
    // The time due is worked out from the total since the command began, not added up per step, so
    // rounding does not build up. At 6 MHz the half periods end at 83, 166 and 250 ns, where steps
    // of 83 would reach only 249.
    const auto due =
        Os::Duration(static_cast<Os::Duration::rep>(m_halfPeriodsElapsed * 500000000ull / clockHz()));
    Os::chargeModelledTime(due - m_elapsedInCommand);
    m_elapsedInCommand = due;
}

void CMpsseEngine::charge(std::uint64_t bits)
{
    // wireTime receives the whole duration, but the modelled clock only what elapseHalfPeriods()
    // has not yet added. Eight bits at 6 MHz are 16 half periods, or 1333 ns: all of it is charged
    // here after a block transfer, nothing after bitwise clocking. The two running values must
    // return to zero, or the next shift would be charged too little.
    std::uint32_t hz = clockHz();
    std::uint64_t periods = m_threePhase ? bits * 3 : bits * 2; // in half periods
    auto time = Os::Duration(static_cast<Os::Duration::rep>(periods * 500000000ull / hz));
    m_counters.wireTime += time;
    Os::chargeModelledTime(time - m_elapsedInCommand);
    m_halfPeriodsElapsed = 0;
    m_elapsedInCommand = Os::Duration(0);
}

bool CMpsseEngine::isBadOpcode(std::uint8_t opcode) const
{
    if (opcode & kNotAShift)
        return highOpcodeLength(opcode) == 0;
    if (opcode < kFirstDataShift)
        return true;
    // A TMS shift exists only in bit mode and from 0x4A up: 0x4C lacks the bit-mode flag and 0x42
    // lies too low, so both are refused. 0x62 passes here and is merely counted as undocumented
    // later.
    if (opcode & kWriteTms)
        return (opcode & kBitMode) == 0 || opcode < kFirstTmsShift;
    return false;
}

// Expects an opcode that isBadOpcode() has let through, so a shift without TMS has at least one of
// the write and read bits. A two-way shift needs opposite edges: 0x31 and 0x34 qualify, 0x30 and
// 0x35 do not.
bool CMpsseEngine::isDocumentedShift(std::uint8_t opcode)
{
    constexpr std::uint8_t kTmsOut = 0x4A;
    constexpr std::uint8_t kTmsOutReadRising = 0x6A;
    constexpr std::uint8_t kTmsOutReadFalling = 0x6E;
    if (opcode & kWriteTms)
    {
        const auto form = static_cast<std::uint8_t>(opcode & ~kWriteOnFallingEdge);
        return form == kTmsOut || form == kTmsOutReadRising || form == kTmsOutReadFalling;
    }
    const bool writes = (opcode & kWriteData) != 0;
    const bool reads = (opcode & kReadData) != 0;
    const bool writeFalling = (opcode & kWriteOnFallingEdge) != 0;
    const bool readFalling = (opcode & kReadOnFallingEdge) != 0;
    if (writes && reads)
        return writeFalling != readFalling;
    if (writes)
        return !readFalling;
    return !writeFalling;
}

std::size_t CMpsseEngine::commandLength(std::size_t offset) const
{
    std::size_t available = m_pending.size() - offset;
    if (available == 0)
        return 0;
    std::uint8_t opcode = m_pending[offset];
    std::size_t length = 1;
    // A bad opcode is taken as one byte, so decoding goes on with the byte right after it.
    if (isBadOpcode(opcode))
        length = 1;
    else if (opcode & kNotAShift)
        length = highOpcodeLength(opcode);
    else if (opcode & kWriteTms)
        length = 3;
    else if (opcode & kBitMode)
        length = (opcode & kWriteData) ? 3 : 2;
    else
    {
        // The length field must be complete before the size is known. It holds the count minus
        // one: 11 02 00 announces three data bytes, so the command is 3 + 3 = 6 bytes long. A
        // read-only shift ends after its length field.
        if (available < 3)
            return 0;
        std::size_t count = (m_pending[offset + 1] | (m_pending[offset + 2] << 8)) + 1u;
        length = 3 + ((opcode & kWriteData) ? count : 0);
    }
    return available >= length ? length : 0;
}

void CMpsseEngine::process(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& reply)
{
    m_pending.insert(m_pending.end(), data, data + length);
    run(reply);
}

void CMpsseEngine::resume(std::vector<std::uint8_t>& reply)
{
    run(reply);
}

void CMpsseEngine::run(std::vector<std::uint8_t>& reply)
{
    while (m_pendingStart < m_pending.size())
    {
        std::size_t length = commandLength(m_pendingStart);
        if (length == 0)
            break;
        // The command is passed as a pointer into m_pending, so nothing that runs inside execute()
        // may append to or clear that buffer. A refused wait leaves m_pendingStart where it is and
        // is tried again on the next run.
        if (!execute(m_pending.data() + m_pendingStart, length, reply))
            break;
        m_pendingStart += length;
    }
    if (m_pendingStart == m_pending.size())
        discardPending();
    else if (m_pendingStart > 65536)
    {
        // Executed bytes stay in front until more than 64 KiB have gathered, which spares moving
        // the rest after each run.
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingStart));
        m_pendingStart = 0;
    }
}

bool CMpsseEngine::execute(const std::uint8_t* command, std::size_t length, std::vector<std::uint8_t>& reply)
{
    std::uint8_t opcode = command[0];
    auto gpiol1High = [this] { return (m_low.read() & kGpiol1Line) != 0; };
    // A wait holds every later command back until its line changes.
    if ((opcode == WaitOnIoHigh || opcode == ClockUntilIoHigh) && !gpiol1High())
        return false;
    if ((opcode == WaitOnIoLow || opcode == ClockUntilIoLow) && gpiol1High())
        return false;

    // Counting, tracing and charging come after the wait checks, so a wait that is retried many
    // times is recorded and charged once, when it finally passes.
    ++m_counters.commands;
    if (m_tracing)
        m_trace.push_back({opcode, std::vector<std::uint8_t>(command + 1, command + length)});
    m_counters.commandTime += m_commandTime;
    Os::chargeModelledTime(m_commandTime);
    if (isBadOpcode(opcode))
    {
        ++m_counters.badCommands;
        reply.push_back(kBadCommandReply);
        reply.push_back(opcode);
        return true;
    }
    if (!(opcode & kNotAShift))
    {
        if (!isDocumentedShift(opcode))
            ++m_counters.undocumentedCommands;
        // TMS has to be tested before bit mode because TMS opcodes carry the bit-mode flag too.
        // commandLength() uses the same order; if the two differed, a shift would read arguments
        // that were not checked to be there.
        if (opcode & kWriteTms)
            shiftTms(opcode, static_cast<std::uint8_t>(command[1] + 1), command[2], reply);
        else if (opcode & kBitMode)
            shiftData(opcode, (opcode & kWriteData) ? command + 2 : nullptr, 1, true,
                      static_cast<std::uint8_t>((command[1] & kBitLengthMask) + 1), reply);
        else
            shiftData(opcode, (opcode & kWriteData) ? command + 3 : nullptr,
                      static_cast<std::uint32_t>((command[1] | (command[2] << 8)) + 1), false, 8, reply);
        return true;
    }
    switch (opcode)
    {
        case SetDataBitsLowByte:
            m_low.drive(command[1], command[2]);
            break;
        case SetDataBitsHighByte:
            // The high byte carries a board's control lines: a board sees every pattern written, even a
            // repeated one.
            m_high.drive(command[1], command[2], true);
            break;
        case ReadDataBitsLowByte:
            reply.push_back(m_low.read());
            break;
        case ReadDataBitsHighByte:
            reply.push_back(m_high.read());
            break;
        case LoopbackStart:
        case LoopbackEnd:
            m_loopback = opcode == LoopbackStart;
            break;
        case SetClockDivisor:
            m_divisor = static_cast<std::uint16_t>(command[1] | (command[2] << 8));
            break;
        case SendImmediate:
            m_flushRequested = true;
            break;
        case DisableClockDivideBy5:
        case EnableClockDivideBy5:
            m_divideBy5 = opcode == EnableClockDivideBy5;
            break;
        case EnableThreePhaseClocking:
        case DisableThreePhaseClocking:
            m_threePhase = opcode == EnableThreePhaseClocking;
            break;
        // Both data out and TMS (the -1) keep their levels. The length byte holds bits - 1, so 8E
        // 04 gives five clocks.
        case ClockBitsNoData: {
            ShiftShape_t shape;
            shape.clockIdlesHigh = (m_low.levels() & kClockLine) != 0;
            bool dataOut = (m_low.levels() & kDataOutLine) != 0;
            for (int bit = 0; bit <= (command[1] & kBitLengthMask); ++bit)
                clockBit(shape, dataOut, -1);
            m_counters.bitsShifted += (command[1] & kBitLengthMask) + 1u;
            charge((command[1] & kBitLengthMask) + 1u);
            break;
        }
        case ClockBytesNoData:
            clockBytes(static_cast<std::uint32_t>((command[1] | (command[2] << 8)) + 1));
            break;
        case ClockBytesOrUntilIoHigh:
        case ClockBytesOrUntilIoLow: {
            bool reached = opcode == ClockBytesOrUntilIoHigh ? gpiol1High() : !gpiol1High();
            if (!reached)
                clockBytes(static_cast<std::uint32_t>((command[1] | (command[2] << 8)) + 1));
            break;
        }
        case EnableAdaptiveClocking:
        case DisableAdaptiveClocking:
            m_adaptive = opcode == EnableAdaptiveClocking;
            break;
        default:
            // The waits and clock-until commands whose condition holds: nothing more to do.
            break;
    }
    return true;
}

// Needs the clock's idle level in the shape, taken before the shift from the line itself. Data and
// TMS are set while the clock is idle and stay put for half a period before the first edge; a
// negative tms leaves that line alone. The output mask is passed on unchanged.
bool CMpsseEngine::clockBit(const ShiftShape_t& shape, bool dataOut, int tms)
{
    std::uint8_t levels = m_low.levels();
    std::uint8_t outputs = m_low.outputs();
    levels = static_cast<std::uint8_t>(dataOut ? levels | kDataOutLine : levels & ~kDataOutLine);
    if (tms >= 0)
        levels = static_cast<std::uint8_t>(tms ? levels | kTmsLine : levels & ~kTmsLine);
    std::uint8_t idle = shape.clockIdlesHigh ? kClockLine : 0;
    levels = static_cast<std::uint8_t>((levels & ~kClockLine) | idle);
    m_low.drive(levels, outputs);
    elapseHalfPeriods(1);

    bool sampled = true;
    // First edge leaves the idle level, the second returns to it; data in is sampled on the read edge.
    // Three-phase clocking holds the data for a further half period after the second edge.
    bool firstEdgeRising = !shape.clockIdlesHigh;
    // With the clock idling low the first edge rises: a rising-edge read samples here, a
    // falling-edge read after the return to idle. Idling high swaps the two. Exactly one of the
    // two conditions holds, so the initial value of sampled is never returned.
    m_low.drive(static_cast<std::uint8_t>(levels ^ kClockLine), outputs);
    if (firstEdgeRising != shape.readOnFallingEdge)
        sampled = m_loopback ? dataOut : (m_low.read() & kDataInLine) != 0;
    elapseHalfPeriods(1);
    m_low.drive(levels, outputs);
    if (firstEdgeRising == shape.readOnFallingEdge)
        sampled = m_loopback ? dataOut : (m_low.read() & kDataInLine) != 0;
    if (m_threePhase)
        elapseHalfPeriods(1);
    return sampled;
}

// Transfers the bytes as a block only if every wiring can take them. All are asked before the
// first one receives data, so after a false return no wiring has been given a byte and the caller
// can clock the same data bit by bit. A port without wirings succeeds and reads 0xFF.
bool CMpsseEngine::tryFastPath(const ShiftShape_t& shape, const std::uint8_t* out, std::uint8_t* in,
                               std::uint32_t count)
{
    auto wirings = m_low.wirings();
    std::vector<IByteShifter*> shifters;
    for (const auto& wiring : wirings)
    {
        auto* shifter = dynamic_cast<IByteShifter*>(wiring.get());
        if (shifter == nullptr || !shifter->acceptsBytes(shape, m_low.levels(), m_low.outputs()))
            return false;
        shifters.push_back(shifter);
    }
    std::fill(in, in + count, 0xFF);
    std::vector<std::uint8_t> pulled(count);
    for (auto* shifter : shifters)
    {
        shifter->shiftBytes(shape, out, pulled.data(), count);
        // Wirings share the data-in line and a low level wins: 0xF0 from one and 0x3C from another
        // read as 0x30.
        for (std::uint32_t i = 0; i < count; ++i)
            in[i] &= pulled[i];
    }
    // Loopback replaces only what is read back; the wirings have still received the bytes.
    if (m_loopback)
        std::copy(out, out + count, in);
    m_counters.fastPathBytes += count;
    return true;
}

void CMpsseEngine::shiftData(std::uint8_t opcode, const std::uint8_t* data, std::uint32_t count, bool bitMode,
                             std::uint8_t bitCount, std::vector<std::uint8_t>& reply)
{
    ShiftShape_t shape;
    shape.clockIdlesHigh = (m_low.levels() & kClockLine) != 0;
    shape.writeOnFallingEdge = (opcode & kWriteOnFallingEdge) != 0;
    shape.readOnFallingEdge = (opcode & kReadOnFallingEdge) != 0;
    shape.lsbFirst = (opcode & kLsbFirst) != 0;
    shape.writes = (opcode & kWriteData) != 0;
    shape.reads = (opcode & kReadData) != 0;

    // Without data the data line keeps its level.
    std::vector<std::uint8_t> out;
    if (data != nullptr)
        out.assign(data, data + count);
    else
        out.assign(count, (m_low.levels() & kDataOutLine) ? 0xFF : 0x00);
    std::vector<std::uint8_t> in(count, 0xFF);

    // Bit-mode shifts go through clockBit() without asking the wirings, since a block transfer
    // works in whole bytes.
    bool fast = !bitMode && tryFastPath(shape, out.data(), in.data(), count);
    if (!fast)
    {
        for (std::uint32_t index = 0; index < count; ++index)
        {
            std::uint8_t value = 0;
            for (std::uint8_t bit = 0; bit < bitCount; ++bit)
            {
                bool outBit = shape.lsbFirst ? ((out[index] >> bit) & 1) : ((out[index] >> (7 - bit)) & 1);
                bool inBit = clockBit(shape, outBit, -1);
                // MSB-first reads shift in at bit 0, LSB-first reads at bit 7.
                if (shape.lsbFirst)
                    value = static_cast<std::uint8_t>((value >> 1) | (inBit ? 0x80 : 0));
                else
                    value = static_cast<std::uint8_t>((value << 1) | (inBit ? 1 : 0));
            }
            in[index] = value;
        }
    }
    if (bitMode)
        m_counters.bitsShifted += bitCount;
    else
        m_counters.bytesShifted += count;
    // Must follow the clocking on both paths, as it also settles the time already elapsed bit by
    // bit.
    charge(bitMode ? bitCount : std::uint64_t(count) * 8);
    // A bit-mode read answers one whole byte. Three bits 1, 0, 1 end up as 0x05 when MSB comes
    // first and as 0xA0 when LSB does.
    if (shape.reads)
        reply.insert(reply.end(), in.begin(), in.end());
}

void CMpsseEngine::shiftTms(std::uint8_t opcode, std::uint8_t bitCount, std::uint8_t data,
                            std::vector<std::uint8_t>& reply)
{
    ShiftShape_t shape;
    shape.clockIdlesHigh = (m_low.levels() & kClockLine) != 0;
    shape.writeOnFallingEdge = (opcode & kWriteOnFallingEdge) != 0;
    shape.readOnFallingEdge = (opcode & kReadOnFallingEdge) != 0;
    shape.lsbFirst = true;
    bool tdi = (data & kTmsHeldTdiBit) != 0;
    std::uint8_t value = 0;
    // Only bits 0 to 6 of the data byte are TMS levels, so a length byte of 7, which asks for
    // eight bits, is cut to seven clocks. Bit 7 is the TDI level held throughout.
    bitCount = std::min<std::uint8_t>(bitCount, 7);
    for (std::uint8_t bit = 0; bit < bitCount; ++bit)
    {
        bool inBit = clockBit(shape, tdi, (data >> bit) & 1);
        value = static_cast<std::uint8_t>((value >> 1) | (inBit ? 0x80 : 0));
    }
    m_counters.bitsShifted += bitCount;
    charge(bitCount);
    if (opcode & kReadData)
        reply.push_back(value);
}

// Clocks whole bytes with data out held at its present level, which the block path needs spelled
// out as bytes of 0xFF or 0x00. What comes in is dropped, as these commands have no answer.
void CMpsseEngine::clockBytes(std::uint32_t count)
{
    ShiftShape_t shape;
    shape.clockIdlesHigh = (m_low.levels() & kClockLine) != 0;
    std::vector<std::uint8_t> out(count, (m_low.levels() & kDataOutLine) ? 0xFF : 0x00);
    std::vector<std::uint8_t> in(count);
    if (!tryFastPath(shape, out.data(), in.data(), count))
    {
        bool dataOut = (m_low.levels() & kDataOutLine) != 0;
        for (std::uint64_t bit = 0; bit < std::uint64_t(count) * 8; ++bit)
            clockBit(shape, dataOut, -1);
    }
    m_counters.bytesShifted += count;
    charge(std::uint64_t(count) * 8);
}
} // namespace Simulator
