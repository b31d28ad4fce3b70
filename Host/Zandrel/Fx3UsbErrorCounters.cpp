/*
 * Reads two pairs of USB link counters from the device over the channel's command path. Both
 * public functions first test the recorded speed, then send a command, read its reply through
 * readCountPair, store the two values and finish by checking the acknowledgement. The order
 * matters: the acknowledgement follows the data reply, so it must be collected last. Below super
 * speed they return success with the caller's variables unchanged, so callers should initialise
 * them.
 */
#include "Zandrel/Fx3UsbErrorCounters.h"

#include <cstdio>
#include <string>
#include <vector>

#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3CommandProtocol.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace Zandrel
{
namespace Protocol = Fx3CommandProtocol;

namespace
{
bool runsAtSuperSpeed(const CFx3SlaveFifoChannel& channel)
{
    return channel.record().usbSpeed == ZandrelUsbSpeedSuper;
}

// Both replies carry two little-endian words side by side.
ZANDREL_RESULT readCountPair(CFx3SlaveFifoChannel& channel, std::uint32_t code, std::uint32_t& first,
                             std::uint32_t& second)
{
    // ZANDREL_SUCCESS is 0 and the error codes are non-zero, so the condition is true exactly on
    // failure.
    if (ZANDREL_RESULT sent = channel.SendCommand(Protocol::commandWords(code, {})))
        return sent;
    std::vector<std::uint8_t> reply;
    if (ZANDREL_RESULT read = channel.ReadResponse(code, reply))
        return read;
    // The offsets are in bytes: a reply starting 03 00 00 00 01 00 00 00 gives first = 3 and
    // second = 1.
    first = Protocol::wordAt(reply, 0);
    second = Protocol::wordAt(reply, 4);
    return ZANDREL_SUCCESS;
}
} // namespace

ZANDREL_RESULT readUsb3ErrorCounts(CFx3SlaveFifoChannel& channel, std::uint32_t& phy, std::uint32_t& link)
{
    if (!runsAtSuperSpeed(channel))
        return ZANDREL_SUCCESS;
    const std::string prefix = channelLogPrefix(channel.record().deviceIndex);
    KIV_LOG(Common::LogDebug, prefix, "Retrieving USB 3.0 error counts");
    std::uint32_t phyCount = 0;
    std::uint32_t linkCount = 0;
    if (ZANDREL_RESULT read = readCountPair(channel, Protocol::GetErrorCounts, phyCount, linkCount))
        return read;
    // The outputs are set before the acknowledgement is checked, so a failing CheckAck still
    // leaves the new counts with the caller.
    phy = phyCount;
    link = linkCount;
    if (Os::consoleAttached())
        std::fprintf(stderr, "PHY error count = %u, LINK error count = %u\n", phyCount, linkCount);
    KIV_LOG(Common::LogDebug, prefix, "PHY error count = ", phyCount, ", LINK error count = ", linkCount);
    return channel.CheckAck(Protocol::GetErrorCounts, kDefaultTimeoutMilliseconds);
}

ZANDREL_RESULT readSuperSpeedResetEventCounts(CFx3SlaveFifoChannel& channel, std::uint32_t& upstream,
                                              std::uint32_t& downstream)
{
    if (!runsAtSuperSpeed(channel))
        return ZANDREL_SUCCESS;
    const std::string prefix = channelLogPrefix(channel.record().deviceIndex);
    KIV_LOG(Common::LogDebug, prefix, "Retrieving USB 3.0 reset event counts");
    std::uint32_t upstreamCount = 0;
    std::uint32_t downstreamCount = 0;
    if (ZANDREL_RESULT read =
            readCountPair(channel, Protocol::GetSuperSpeedResetEventCounts, upstreamCount, downstreamCount))
        return read;
    upstream = upstreamCount;
    downstream = downstreamCount;
    KIV_LOG(Common::LogDebug, prefix, "Upstream SS reset event count = ", upstreamCount,
            ", downstream SS reset event count = ", downstreamCount);
    // This takes the acknowledgement that belongs to the same command code; returning earlier
    // would leave it unread.
    return channel.CheckAck(Protocol::GetSuperSpeedResetEventCounts, kDefaultTimeoutMilliseconds);
}
} // namespace Zandrel
