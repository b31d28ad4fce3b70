#pragma once
// The USB 3 link counters that the slave-FIFO firmware keeps. They only exist while the device runs at
// super speed; at any other speed nothing is asked and nothing is written.

#include <cstdint>

#include "Zandrel/Zandrel.h"

namespace Zandrel
{
class CFx3SlaveFifoChannel;

ZANDREL_RESULT readUsb3ErrorCounts(CFx3SlaveFifoChannel& channel, std::uint32_t& phy, std::uint32_t& link);
ZANDREL_RESULT readSuperSpeedResetEventCounts(CFx3SlaveFifoChannel& channel, std::uint32_t& upstream,
                                              std::uint32_t& downstream);
} // namespace Zandrel
