#pragma once
// A JTAG master on an FT2232H port: TMS and TDI bit streams clocked out, TDO clocked in.

#include "Pellix/Channels/CFtdiMpsseChannel.h"

namespace Pellix
{
class CFtdiJtagChannel : public CFtdiMpsseChannel
{
public:
    CFtdiJtagChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing);
    CFtdiJtagChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                     std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                     std::unique_ptr<IFtdiMpsseInterface> mpsse);

    EFtdiChannelType GetChannelType() const override { return FtdiChannelTypeJtag; }

    // Taken as given for the next open.
    void SetClockRate(std::uint32_t hz) { m_config.ClockRate = hz; }

    // Bit i of the streams is bit (i % 8) of byte i / 8; the TDO buffer must hold as many bytes as TMS.
    PELLIX_RESULT WriteRead(std::uint32_t bitCount, const Common::ByteVector& tms,
                            const Common::ByteVector& tdi, Common::ByteVector& tdo);

    bool operator==(const CFtdiJtagChannel& other) const { return SameSettings(other); }
};
} // namespace Pellix
