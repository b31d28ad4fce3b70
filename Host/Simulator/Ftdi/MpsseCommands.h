#pragma once
// The MPSSE command set as the FT2232H decodes it, named after the chip's command reference. The model
// keeps its own names rather than the host's, so that a wrong opcode on either side shows as a fault.

#include <cstdint>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
namespace MpsseCommandSet
{
// Bits of a data-shifting opcode (bit 7 clear).
constexpr std::uint8_t kWriteOnFallingEdge = 0x01; // clear: data out changes on the rising edge
constexpr std::uint8_t kBitMode = 0x02;            // a 1-byte length in bits; clear: a 2-byte length in bytes
constexpr std::uint8_t kReadOnFallingEdge = 0x04;  // clear: data in is sampled on the rising edge
constexpr std::uint8_t kLsbFirst = 0x08;
constexpr std::uint8_t kWriteData = 0x10; // on TDI/DO
constexpr std::uint8_t kReadData = 0x20;  // from TDO/DI
constexpr std::uint8_t kWriteTms = 0x40;  // on TMS/CS instead of TDI
// Bit 7 set: the commands below instead of a shift.
constexpr std::uint8_t kNotAShift = 0x80;

// The lowest opcodes of the documented shifts; the chip refuses the codes below them in their ranges.
constexpr std::uint8_t kFirstDataShift = 0x10;
constexpr std::uint8_t kFirstTmsShift = 0x4A;
// The length byte of the bit-mode and TMS shifts: bits - 1 in its low three bits.
constexpr std::uint8_t kBitLengthMask = 0x07;
// The data byte of a TMS shift: bits 0-6 the TMS sequence, bit 7 the level held on TDI meanwhile.
constexpr std::uint8_t kTmsHeldTdiBit = 0x80;

enum ECommand : std::uint8_t
{
    SetDataBitsLowByte = 0x80,  // value, direction (1 = output) of ADBUS0-7
    ReadDataBitsLowByte = 0x81, // answers the pin levels of ADBUS0-7
    SetDataBitsHighByte = 0x82, // value, direction of ACBUS0-7
    ReadDataBitsHighByte = 0x83,
    LoopbackStart = 0x84, // TDI wired to TDO inside the chip
    LoopbackEnd = 0x85,
    SetClockDivisor = 0x86, // ValL, ValH
    SendImmediate = 0x87,   // flush the queued answers to the host now
    WaitOnIoHigh = 0x88,    // stall until GPIOL1 is high
    WaitOnIoLow = 0x89,
    DisableClockDivideBy5 = 0x8A, // 60 MHz base clock
    EnableClockDivideBy5 = 0x8B,  // 12 MHz base clock
    EnableThreePhaseClocking = 0x8C,
    DisableThreePhaseClocking = 0x8D,
    ClockBitsNoData = 0x8E,  // Len (n - 1) bits
    ClockBytesNoData = 0x8F, // LenL, LenH: (n + 1) x 8 clocks
    ClockUntilIoHigh = 0x94, // clock continuously until GPIOL1 is high
    ClockUntilIoLow = 0x95,
    EnableAdaptiveClocking = 0x96,
    DisableAdaptiveClocking = 0x97,
    ClockBytesOrUntilIoHigh = 0x9C, // LenL, LenH
    ClockBytesOrUntilIoLow = 0x9D,
};

// The answer to an opcode the chip does not know, followed by the opcode.
constexpr std::uint8_t kBadCommandReply = 0xFA;
} // namespace MpsseCommandSet
} // namespace Simulator
KIV_COMPONENT_API_END
