/*
 * Declares the I2C channel as a thin layer over the MPSSE channel base, adding sub-address
 * handling and write verification. Read and Write choose the variant from the sub-address type;
 * the variants are public too and open the channel themselves when called directly. Clock and
 * options are kept in the configuration and have to be set before opening.
 */
#pragma once
// An I2C master on an FT2232H port: 7-bit device addresses, transfers with no, one or two sub-address bytes
// (two are sent high byte first), optional read-back verification of writes.

#include "Pellix/Channels/CFtdiMpsseChannel.h"

namespace Pellix
{
class CFtdiI2cChannel : public CFtdiMpsseChannel
{
public:
    CFtdiI2cChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing);
    // Lets the caller supply both driver interfaces, whose ownership moves to the channel.
    CFtdiI2cChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                    std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx, std::unique_ptr<IFtdiMpsseInterface> mpsse);

    EFtdiChannelType GetChannelType() const override { return FtdiChannelTypeI2c; }

    // Taken as given for the next open.
    void SetClockRate(std::uint32_t hz) { m_config.ClockRate = hz; }
    // Fails with PELLIX_ERROR_CHANNEL_OPEN while the channel is open, as does EnableDriveOnlyZero.
    PELLIX_RESULT EnableThreePhaseClocking(bool enable);
    PELLIX_RESULT EnableDriveOnlyZero(bool enable);

    virtual PELLIX_RESULT Read(std::uint8_t deviceAddress, std::uint16_t subaddress, EI2cSubaddressType type,
                               Common::ByteVector& buffer, std::uint32_t length);
    // The data must hold at least length bytes. Verification covers exactly those bytes and adds a
    // read transfer after the write.
    virtual PELLIX_RESULT Write(std::uint8_t deviceAddress, std::uint16_t subaddress, EI2cSubaddressType type,
                                const Common::ByteVector& data, std::uint32_t length, bool verify,
                                bool startBit, bool stopBit);
    // An override of this also affects the sub-address phase of reads, which is sent through it.
    virtual PELLIX_RESULT WriteRaw(std::uint8_t deviceAddress, const Common::ByteVector& data,
                                   std::uint32_t length, bool startBit, bool stopBit);
    virtual PELLIX_RESULT ReadSubaddress8(std::uint8_t deviceAddress, std::uint8_t subaddress,
                                          Common::ByteVector& buffer, std::uint32_t length);
    virtual PELLIX_RESULT WriteSubaddress8(std::uint8_t deviceAddress, std::uint8_t subaddress,
                                           const Common::ByteVector& data, std::uint32_t length,
                                           bool startBit, bool stopBit);
    virtual PELLIX_RESULT ReadSubaddress16(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                           Common::ByteVector& buffer, std::uint32_t length);
    virtual PELLIX_RESULT WriteSubaddress16(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                            const Common::ByteVector& data, std::uint32_t length,
                                            bool startBit, bool stopBit);

    // An overload for two I2C channels, not an override of the base operator, which takes a
    // CFtdiBaseChannel.
    bool operator==(const CFtdiI2cChannel& other) const { return SameSettings(other); }

private:
    PELLIX_RESULT ReadWithoutSubaddress(std::uint8_t deviceAddress, Common::ByteVector& buffer,
                                        std::uint32_t length);
    PELLIX_RESULT ReadAfterSubaddress(std::uint8_t deviceAddress, const Common::ByteVector& subaddressBytes,
                                      Common::ByteVector& buffer, std::uint32_t length);
    // The frame is passed by value because the data is appended to it.
    PELLIX_RESULT WriteAfterSubaddress(std::uint8_t deviceAddress, Common::ByteVector frame,
                                       const Common::ByteVector& data, std::uint32_t length, bool startBit,
                                       bool stopBit);
    bool WriteBufferHolds(const Common::ByteVector& data, std::uint32_t length) const;
    bool KnownSubaddressType(EI2cSubaddressType type, const char* transfer) const;
};
} // namespace Pellix
