/*
 * Opens, configures and closes a port through the three member-function pointers of a protocol
 * family, so the same sequence serves each protocol. Settings collect in m_config and reach the
 * driver when OpenChannel hands a copy to the family's init call. The open state changes only
 * after the driver has succeeded, through MarkOpen and MarkClosed.
 */
#include "Pellix/Channels/CFtdiMpsseChannel.h"

#include "Common/DiagnosticLogging.h"

namespace Pellix
{
std::string HexWord(std::uint32_t value)
{
    return Common::toHexStringA(value);
}

// m_registration is the last member declared, so the channel enters the live set only after the
// other members of this class exist.
CFtdiMpsseChannel::CFtdiMpsseChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                                     const MpsseFamily_t& family, const ChannelConfig& defaults,
                                     std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                                     std::unique_ptr<IFtdiMpsseInterface> mpsse)
    : CFtdiBaseChannel(deviceIndex, listing, std::move(ftd2xx), std::move(mpsse)), m_config(defaults),
      m_family(family), m_registration(this)
{
}

CFtdiMpsseChannel::~CFtdiMpsseChannel()
{
    // The MPSSE close releases the port; only when it fails does the base destructor try the D2XX close.
    if (IsOpen())
        CloseMpsse();
}

PELLIX_RESULT CFtdiMpsseChannel::OpenChannel()
{
    if (IsOpen())
        return PELLIX_SUCCESS;
    // Must precede the log line, because OpenLineDetails may report a setting that PrepareOpen has
    // just changed.
    PrepareOpen();
    KIV_LOG(Common::LogInformational, LogPrefix(), "Opening ", m_family.name,
            " channel, clock rate = ", m_config.ClockRate,
            "Hz, latency timer = ", static_cast<unsigned>(m_config.LatencyTimer),
            "ms, config options = ", HexWord(m_config.ConfigOptions), OpenLineDetails());
    // Starts at 0 so that an open call that reports success without delivering a handle is caught
    // below.
    FT_HANDLE handle = 0;
    PELLIX_RESULT result = (Mpsse()->*m_family.open)(DeviceIndex(), handle);
    if (result != PELLIX_SUCCESS)
        return result;
    if (handle == 0)
    {
        KIV_LOG(Common::LogCritical, LogPrefix(), "Opening ", m_family.name,
                " channel failed, handle is NULL");
        return PELLIX_ERROR_NULL_DEVICE_HANDLE;
    }
    // The init call takes a non-const pointer; a copy keeps m_config as the caller set it for
    // later opens.
    ChannelConfig config = m_config;
    result = (Mpsse()->*m_family.init)(handle, &config);
    if (result != PELLIX_SUCCESS)
    {
        // The port is ours until it is closed again: leaving it open would block every later open.
        (Mpsse()->*m_family.close)(handle);
        return result;
    }
    // Marked only after init has succeeded, so a failed init leaves the channel closed and the
    // next open starts from the beginning.
    MarkOpen(handle);
    return Mpsse()->WriteGpio(Handle(), m_gpioInitialDirection, m_gpioInitialLevel);
}

PELLIX_RESULT CFtdiMpsseChannel::CloseChannel()
{
    if (!IsOpen())
        return PELLIX_SUCCESS;
    return CloseMpsse();
}

PELLIX_RESULT CFtdiMpsseChannel::CloseMpsse()
{
    KIV_LOG(Common::LogInformational, LogPrefix(), "Closing ", m_family.name, " channel");
    PELLIX_RESULT result = (Mpsse()->*m_family.close)(Handle());
    // After a failed close the channel still counts as open and keeps its handle, so the close can
    // be tried again.
    if (result == PELLIX_SUCCESS)
        MarkClosed();
    return result;
}

PELLIX_RESULT CFtdiMpsseChannel::SetLatencyTimer(std::uint8_t milliseconds)
{
    if (LatencyTimerRefusedWhileOpen() && RefusedWhileOpen())
        return PELLIX_ERROR_CHANNEL_OPEN;
    // Only the lower bound needs a test, since the 8-bit parameter can't exceed 255. A value of 1
    // passes on a high-speed port and is refused on a full-speed one.
    unsigned lowest = IsHighSpeed() ? 1 : 2;
    if (milliseconds < lowest)
    {
        KIV_LOG(Common::LogNotice, LogPrefix(), "Cannot set ", m_family.name, " latency timer to ",
                static_cast<unsigned>(milliseconds), "ms - the valid range is ", lowest, "ms to ", 255, "ms");
        return PELLIX_ERROR_LATENCY_TIMER_RANGE;
    }
    m_config.LatencyTimer = milliseconds;
    return PELLIX_SUCCESS;
}

// The pin word is left out here; the SPI channel compares it itself.
bool CFtdiMpsseChannel::SameSettings(const CFtdiMpsseChannel& other) const
{
    return m_config.ClockRate == other.m_config.ClockRate &&
           m_config.LatencyTimer == other.m_config.LatencyTimer &&
           m_config.ConfigOptions == other.m_config.ConfigOptions && CFtdiBaseChannel::operator==(other);
}
} // namespace Pellix
