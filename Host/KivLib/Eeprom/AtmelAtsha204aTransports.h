#pragma once
// The ATSHA204A driver over the FTDI library's I2C channel and over the FX3 library's channel.

#include <memory>

#include "KivLib/Eeprom/AtmelAtsha204a.h"
#include "KivLib/Wrappers/PellixApi.h"
#include "KivLib/Wrappers/ZandrelApi.h"

class CAtmelAtsha204a_Ftdi : public CAtmelAtsha204a
{
public:
    CAtmelAtsha204a_Ftdi(std::uint8_t address, const StandardAddressRecord& addresses,
                         std::shared_ptr<Pellix::CFtdiI2cChannelApi> channel);

    KIVLIB_RESULT Open() override;
    KIVLIB_RESULT Close() override;

protected:
    // A write to address 0x00 holds SDA low through its address byte: long enough to wake the chip at
    // 100 kHz. Nobody acknowledges it, so its result says nothing.
    KIVLIB_RESULT Wake() override;
    KIVLIB_RESULT Write(std::uint8_t wordAddress, const Common::ByteVector& data, bool verify, bool start,
                        bool stop) override;
    KIVLIB_RESULT Read(int subAddressKind, std::uint8_t wordAddress, std::uint32_t length,
                       Common::ByteVector& data) override;

private:
    std::shared_ptr<Pellix::CFtdiI2cChannelApi> m_channel;
};

class CAtmelAtsha204a_CypressFx3 : public CAtmelAtsha204a
{
public:
    CAtmelAtsha204a_CypressFx3(std::uint8_t address, const StandardAddressRecord& addresses,
                               std::shared_ptr<Zandrel::ICypressFx3ChannelApi> channel);

    KIVLIB_RESULT Open() override { return KIVLIB_SUCCESS; }
    KIVLIB_RESULT Close() override { return KIVLIB_SUCCESS; }

protected:
    // The FX3 firmware holds SDA low for 1 ms.
    KIVLIB_RESULT Wake() override;
    // The firmware has no counterpart of the start and stop flags.
    KIVLIB_RESULT Write(std::uint8_t wordAddress, const Common::ByteVector& data, bool verify, bool start,
                        bool stop) override;
    KIVLIB_RESULT Read(int subAddressKind, std::uint8_t wordAddress, std::uint32_t length,
                       Common::ByteVector& data) override;

private:
    std::shared_ptr<Zandrel::ICypressFx3ChannelApi> m_channel;
};
