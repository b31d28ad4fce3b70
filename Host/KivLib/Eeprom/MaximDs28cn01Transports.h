/*
 * Gives the abstract bus access of CMaximDs28cn01 two concrete forms, one for each bridge library.
 * The base class does the protocol work and calls down into the protected Write and Read; the
 * classes here add no state but the channel they talk through.
 */
#pragma once
// The DS28CN01 driver over the FTDI library's I2C channel and over the FX3 library's channel.

#include <memory>

#include "KivLib/Eeprom/MaximDs28cn01.h"
#include "KivLib/Wrappers/PellixApi.h"
#include "KivLib/Wrappers/ZandrelApi.h"

class CMaximDs28cn01_Ftdi : public CMaximDs28cn01
{
public:
    CMaximDs28cn01_Ftdi(std::uint8_t address, const StandardAddressRecord& addresses,
                        std::shared_ptr<Pellix::CFtdiI2cChannelApi> channel);

protected:
    KIVLIB_RESULT Write(std::uint8_t registerAddress, const Common::ByteVector& data, bool verify, bool start,
                        bool stop) override;
    KIVLIB_RESULT Read(std::uint8_t registerAddress, std::uint32_t length, Common::ByteVector& data) override;

private:
    // Shared ownership keeps the channel alive while this device exists. It must not be null,
    // because Write and Read use it directly.
    std::shared_ptr<Pellix::CFtdiI2cChannelApi> m_channel;
};

class CMaximDs28cn01_CypressFx3 : public CMaximDs28cn01
{
public:
    CMaximDs28cn01_CypressFx3(std::uint8_t address, const StandardAddressRecord& addresses,
                              std::shared_ptr<Zandrel::ICypressFx3ChannelApi> channel);

protected:
    KIVLIB_RESULT Write(std::uint8_t registerAddress, const Common::ByteVector& data, bool verify, bool start,
                        bool stop) override;
    KIVLIB_RESULT Read(std::uint8_t registerAddress, std::uint32_t length, Common::ByteVector& data) override;

private:
    // Held through the interface, not the concrete channel class, so another implementation of it
    // can stand behind the driver.
    std::shared_ptr<Zandrel::ICypressFx3ChannelApi> m_channel;
};
