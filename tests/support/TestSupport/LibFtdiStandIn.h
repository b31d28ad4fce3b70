#pragma once
// A stand-in for the libftdi1 and libusb calls of the real backend, over the FT2232H models of a bench: the
// backend under test runs unchanged on top of it. Each chip sits at a USB location the test gives it, or else
// at the one its bench location ID names.

#include "Ftd2xx/LibFtdiCalls.h"
#include "Simulator/Bench/Bench.h"
#include "Simulator/Ftdi/Ft2232h.h"

#include <memory>
#include <vector>

namespace LibFtdiStandIn
{
void attach(Simulator::CBench& bench);
void placeChip(const Simulator::CFt2232h& chip, std::uint8_t bus, std::vector<std::uint8_t> ports);
void refusePermission(const Simulator::CFt2232h& chip);
const Ftd2xx::LibFtdiCalls_t& calls();
} // namespace LibFtdiStandIn
