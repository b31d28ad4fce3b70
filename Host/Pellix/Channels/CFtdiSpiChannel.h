#pragma once
// An SPI master on an FT2232H port: the settings of the next open, and reads and writes in pieces of at
// most 64 KiB, each piece one MPSSE call with the caller's chip-select flags.

#include "Pellix/Channels/CFtdiMpsseChannel.h"

namespace Pellix
{
class CFtdiSpiChannel : public CFtdiMpsseChannel
{
public:
    CFtdiSpiChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing);
    // For tests that need a driver failure the bench cannot make.
    CFtdiSpiChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                    std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx, std::unique_ptr<IFtdiMpsseInterface> mpsse);

    EFtdiChannelType GetChannelType() const override { return FtdiChannelTypeSpi; }

    static constexpr std::uint32_t kMaximumClockRate = 30000000;
    PELLIX_RESULT SetClockRate(std::uint32_t hz);
    // Modes 0 to 3; lines 0 to 4 stand for DBUS3 to DBUS7.
    PELLIX_RESULT SetSpiMode(int mode);
    PELLIX_RESULT SetChipSelectLine(int line);
    PELLIX_RESULT SetChipSelectActiveLow(bool activeLow);
    PELLIX_RESULT SetChannelConfigPins(std::uint32_t pins);
    PELLIX_RESULT IsBusy(bool& busy);

    // Progress operation 1 for reads, 0 for writes, reported in this channel's own table.
    virtual PELLIX_RESULT Read(Common::ByteVector& buffer, std::uint32_t length, bool chipSelectAtStart,
                               bool chipSelectReleaseAtEnd);
    virtual PELLIX_RESULT Write(const Common::ByteVector& data, std::uint32_t length, bool chipSelectAtStart,
                                bool chipSelectReleaseAtEnd);
    virtual PELLIX_RESULT ReadWrite(const Common::ByteVector& data, Common::ByteVector& received,
                                    std::uint32_t length, bool chipSelectAtStart,
                                    bool chipSelectReleaseAtEnd);

    bool operator==(const CFtdiSpiChannel& other) const;

    static constexpr int kProgressWrite = 0;
    static constexpr int kProgressRead = 1;

protected:
    // A write whose frame may wait for the next transfer and go out with it in one USB write; only for a
    // frame that is followed at once by another transfer on this channel.
    PELLIX_RESULT WriteHeldFrame(const Common::ByteVector& data, std::uint32_t length, bool chipSelectAtStart,
                                 bool chipSelectReleaseAtEnd);

    void PrepareOpen() override;
    std::string OpenLineDetails() const override;
    bool LatencyTimerRefusedWhileOpen() const override { return true; }

private:
    PELLIX_RESULT WriteFrames(const Common::ByteVector& data, std::uint32_t length, bool chipSelectAtStart,
                              bool chipSelectReleaseAtEnd, ESpiFrameDispatch dispatch);
};
} // namespace Pellix
