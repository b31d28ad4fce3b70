#pragma once
// The command that marks the end of what a device still owes. The firmware acknowledges a command it does
// not know with the code echoed, after everything it had to send before. What it still sends (the rest of
// an abandoned flash read, an I2C reply) is data that can hold any bytes, answers of known commands
// included; a code drawn at random after that data was made cannot be foreseen by it.

#include <cstdint>

namespace Zandrel
{
// A code no command of the firmware has (its high bit is set) and that is not the first word of a filler
// packet (0xFFFFFFFF), drawn anew at each call.
std::uint32_t freshStepMarker();
} // namespace Zandrel
