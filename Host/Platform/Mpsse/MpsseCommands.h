#pragma once
// Builds a batch of MPSSE command bytes. A batch goes to the port in one write; the answers of its read
// commands come back together, in command order.

#include <cstdint>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Mpsse
{
// Data-shifting opcode bits.
enum EShiftBits : std::uint8_t
{
    ShiftWriteOnFallingEdge = 0x01,
    ShiftBitMode = 0x02,
    ShiftReadOnFallingEdge = 0x04,
    ShiftLsbFirst = 0x08,
    ShiftWriteData = 0x10,
    ShiftReadData = 0x20,
    ShiftWriteTms = 0x40,
};

// Other opcodes.
enum EMpsseOpcode : std::uint8_t
{
    OpSetLowByte = 0x80,
    OpReadLowByte = 0x81,
    OpSetHighByte = 0x82,
    OpReadHighByte = 0x83,
    OpLoopbackOn = 0x84,
    OpLoopbackOff = 0x85,
    OpClockDivisor = 0x86,
    OpSendImmediate = 0x87,
    OpDivideBy5Off = 0x8A,
    OpDivideBy5On = 0x8B,
    OpThreePhaseOn = 0x8C,
    OpThreePhaseOff = 0x8D,
    OpClockBits = 0x8E,
    OpClockBytes = 0x8F,
    OpAdaptiveClockOn = 0x96,
    OpAdaptiveClockOff = 0x97,
    OpBadCommandReply = 0xFA,
};

// The documented byte shifts of SPI, most significant bit first. Modes 0 and 3 change data on the falling
// edge and sample on the rising one; modes 1 and 2 the reverse. A read-only shift keeps the write-edge bit
// clear (and a write-only one the read-edge bit): the other combinations are not documented.
enum ESpiShiftOpcode : std::uint8_t
{
    OpBytesOutOnFallingEdge = 0x11,
    OpBytesOutOnRisingEdge = 0x10,
    OpBytesInOnRisingEdge = 0x20,
    OpBytesInOnFallingEdge = 0x24,
    OpBytesOutFallingInRising = 0x31,
    OpBytesOutRisingInFalling = 0x34,
};

// Longest byte-shift command: 65536 bytes.
constexpr std::uint32_t kMaxShiftBytes = 65536;

class CMpsseCommands
{
public:
    void setLowByte(std::uint8_t levels, std::uint8_t directions);
    void setHighByte(std::uint8_t levels, std::uint8_t directions);
    // Each read adds one answer byte.
    void readLowByte();
    void readHighByte();
    void loopback(bool on);
    // Base clock 60 MHz with divide-by-5 off, 12 MHz with it on; clock = base / ((1 + divisor) * 2).
    void clock(bool divideBy5, std::uint16_t divisor);
    void threePhaseClocking(bool on);
    void adaptiveClocking(bool on);
    void sendImmediate();

    // Byte shifts of 1 to 65536 bytes; opcode holds the EShiftBits of the transfer (ShiftBitMode clear).
    void shiftBytesOut(std::uint8_t opcode, const std::uint8_t* data, std::uint32_t length);
    void shiftBytesIn(std::uint8_t opcode, std::uint32_t length);
    void shiftBytesInOut(std::uint8_t opcode, const std::uint8_t* data, std::uint32_t length);
    // Bit shifts of 1 to 8 bits (ShiftBitMode is added); a read adds one answer byte.
    void shiftBits(std::uint8_t opcode, std::uint8_t bitCount, std::uint8_t data);
    // TMS shifts of 1 to 7 bits; bit 7 of data is the level held on TDI.
    void shiftTms(std::uint8_t opcode, std::uint8_t bitCount, std::uint8_t data);
    void raw(std::uint8_t byte);

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    std::uint32_t answerLength() const { return m_answerLength; }
    bool empty() const { return m_bytes.empty(); }
    void clear();

private:
    void length16(std::uint32_t length);

    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_answerLength = 0;
};

// The divisor and base for a wanted clock rate: the fastest clock not above the rate (the slowest there is
// for rates below it).
struct ClockSetting_t
{
    bool divideBy5;
    std::uint16_t divisor;
    std::uint32_t rateHz;
};
ClockSetting_t clockSettingFor(std::uint32_t wantedHz);
} // namespace Mpsse
KIV_COMPONENT_API_END
