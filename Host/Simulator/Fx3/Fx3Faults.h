#pragma once
// Named failure modes of the simulated FX3, each for a number of occurrences, so that a failing test fails
// the same way every time.

#include <cstdint>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
enum class EFx3TransferFault
{
    NoAnswer,   // the transfer stays pending until it is aborted or cancelled (the host's time-out)
    Stall,      // the transfer fails with a stall; the pipe stays halted until it is reset
    ShortPacket // an IN transfer delivers only the first `length` bytes of the packet
};

struct Fx3TransferFault_t
{
    std::uint8_t endpoint;
    EFx3TransferFault kind;
    unsigned count;
    std::uint32_t length = 0; // for ShortPacket
    unsigned skip = 0;        // transfers on the endpoint that go through unchanged before the fault applies
};

// Applies to the next acknowledgement or progress packet of the command.
enum class EFx3AckFault
{
    WrongEcho, // the echo word names command + 1
    Status     // the status word carries `value`
};

struct Fx3AckFault_t
{
    EFx3AckFault kind;
    std::uint32_t command; // 0: whatever command is answered next
    std::uint32_t value;
    unsigned count;
    unsigned skip = 0; // answers of the command that go out unchanged before the fault applies
};
} // namespace Simulator
KIV_COMPONENT_API_END
