#pragma once
// What the I2C, SPI and JTAG channels share: an MPSSE channel configuration applied at every open, the open
// and close through the MPSSE calls of one protocol family, the latency-timer setting and a progress table
// of the channel's own.

#include <cstdint>
#include <memory>
#include <string>

#include "Pellix/Channels/CFtdiBaseChannel.h"
#include "Pellix/Channels/CFtdiLiveChannels.h"
#include "Pellix/Channels/ProgressTable.h"

namespace Pellix
{
// The MPSSE calls and the name of one protocol family.
struct MpsseFamily_t
{
    const char* name; // "I2C", "SPI", "JTAG"
    PELLIX_RESULT (IFtdiMpsseInterface::*open)(std::uint32_t index, FT_HANDLE& handle);
    PELLIX_RESULT (IFtdiMpsseInterface::*init)(FT_HANDLE handle, ChannelConfig* config);
    PELLIX_RESULT (IFtdiMpsseInterface::*close)(FT_HANDLE handle);
};

class CFtdiMpsseChannel : public CFtdiBaseChannel
{
public:
    ~CFtdiMpsseChannel() override;

    PELLIX_RESULT OpenChannel() override;
    PELLIX_RESULT CloseChannel() override;

    // High-speed ports take 1 to 255 ms, full-speed ports 2 to 255 ms.
    PELLIX_RESULT SetLatencyTimer(std::uint8_t milliseconds);

    const ChannelConfig& Config() const { return m_config; }
    CProgressTable& ChannelProgress() { return m_progress; }
    const CProgressTable& ChannelProgress() const { return m_progress; }

protected:
    CFtdiMpsseChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                      const MpsseFamily_t& family, const ChannelConfig& defaults,
                      std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                      std::unique_ptr<IFtdiMpsseInterface> mpsse);

    // Refuses a setting while the channel is open, for the settings that only the next open applies.
    bool RefusedWhileOpen() const { return IsOpen(); }
    // The SPI channel changes its pin word before it opens and names it in the open line.
    virtual void PrepareOpen() {}
    virtual std::string OpenLineDetails() const { return std::string(); }
    // The SPI channel refuses a latency timer while open; I2C and JTAG take it for the next open.
    virtual bool LatencyTimerRefusedWhileOpen() const { return false; }
    bool SameSettings(const CFtdiMpsseChannel& other) const;

    ChannelConfig m_config;

private:
    PELLIX_RESULT CloseMpsse();

    MpsseFamily_t m_family;
    CProgressTable m_progress;
    CLiveChannelRegistration m_registration;
};

// "0x" followed by the value in eight hexadecimal digits.
std::string HexWord(std::uint32_t value);
} // namespace Pellix
