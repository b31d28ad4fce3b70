/*
 * Takes the device's turn in the constructor and gives it back in the destructor, so that an early
 * return or an exception between the two still ends the exchange.
 */
#include "Zandrel/Fx3CommandExchange.h"

#include "Zandrel/ChannelLog.h"

namespace Zandrel
{
// The initialiser of m_start reads m_device, so m_device has to stay declared first in the class.
CFx3CommandExchange::CFx3CommandExchange(const Fx3DeviceRecord& record)
    : m_device(listedDeviceOf(record)), m_start(CFx3DeviceClaims::process().beginExchange(m_device))
{
    using EStart = CFx3DeviceClaims::EExchangeStart;
    if (m_start == EStart::RefusedSameDevice)
        KIV_LOG(Common::LogError, channelLogPrefix(record.deviceIndex),
                "Command refused - this thread is in the middle of a command on the same device (called from "
                "a progress callback?)");
    else if (m_start == EStart::RefusedHoldingAnother)
        KIV_LOG(Common::LogError, channelLogPrefix(record.deviceIndex),
                "Command refused - another channel's command runs on the device, and this thread is in the "
                "middle of a command on another device (called from a progress callback?)");
}

CFx3CommandExchange::~CFx3CommandExchange()
{
    // After RefusedSameDevice an outer object on this thread still owns the exchange, and
    // endExchange would end that one.
    if (m_start == CFx3DeviceClaims::EExchangeStart::Begun)
        CFx3DeviceClaims::process().endExchange(m_device);
}
} // namespace Zandrel
