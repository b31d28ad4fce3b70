#pragma once
// What hangs on eight lines of an MPSSE port (the low byte ADBUS0-7, or the high byte of GPIO lines).
// The port's engine tells every attached wiring what it drives whenever that changes, and reads the lines
// back as the wired-AND of what every wiring pulls: a wiring answers 1 for each line it leaves alone.

#include <cstdint>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class IPortWiring
{
public:
    virtual ~IPortWiring() = default;

    // The levels the port drives and which lines are outputs (bit set = output). Lines that are inputs are
    // released: the wiring sees them high unless something pulls them low.
    virtual void drive(std::uint8_t levels, std::uint8_t outputs) = 0;

    // What this wiring pulls on each line now: 0 for a line it holds low, 1 otherwise.
    virtual std::uint8_t sense() = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
