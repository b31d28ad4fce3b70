#pragma once
// The fast path of a port wiring: whole bytes at once instead of a drive() per clock edge. The MPSSE engine
// uses it for a byte shift only when every wiring on the low byte offers it and accepts the shift's shape;
// otherwise it clocks the bits one by one through IPortWiring.

#include <cstdint>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
struct ShiftShape_t
{
    bool clockIdlesHigh = false;
    bool writeOnFallingEdge = false;
    bool readOnFallingEdge = false;
    bool lsbFirst = false;
    bool writes = false; // otherwise the data line keeps its level
    bool reads = false;
};

class IByteShifter
{
public:
    virtual ~IByteShifter() = default;

    // Whether the wiring can take this shift as whole bytes, given the lines the port drives now.
    virtual bool acceptsBytes(const ShiftShape_t& shape, std::uint8_t levels, std::uint8_t outputs) = 0;

    // Shifts count bytes: out holds what the port sends on its data line (in wire order per the shape), in
    // receives what this wiring pulls on the data-in line, as the port would read it (0xFF when it pulls
    // nothing).
    virtual void shiftBytes(const ShiftShape_t& shape, const std::uint8_t* out, std::uint8_t* in,
                            std::uint32_t count) = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
