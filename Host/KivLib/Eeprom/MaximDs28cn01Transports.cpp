/*
 * Carries the DS28CN01 driver's register reads and writes over one of two USB bridges. The
 * secured-write and MAC logic stays in the base class, which reaches the bus through the Write and
 * Read overrides. Each override adds the device address and a one-byte subaddress, makes a single
 * channel call and turns the library's status into a KIVLIB_RESULT.
 */
#include "KivLib/Eeprom/MaximDs28cn01Transports.h"

CMaximDs28cn01_Ftdi::CMaximDs28cn01_Ftdi(std::uint8_t address, const StandardAddressRecord& addresses,
                                         std::shared_ptr<Pellix::CFtdiI2cChannelApi> channel)
    : CMaximDs28cn01(address, addresses), m_channel(std::move(channel))
{
}

KIVLIB_RESULT CMaximDs28cn01_Ftdi::Write(std::uint8_t registerAddress, const Common::ByteVector& data,
                                         bool verify, bool start, bool stop)
{
    // The base class decides on verify, start and stop, and the channel gets them unchanged. Any
    // status but PELLIX_SUCCESS becomes KIVLIB_ERROR_I2C_WRITE, so the library's own code does not
    // reach the caller.
    return m_channel->I2c_Write(GetAddress(), registerAddress, I2cSubaddressOneByte, data,
                                static_cast<std::uint32_t>(data.size()), verify, start,
                                stop) == PELLIX_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_I2C_WRITE;
}

KIVLIB_RESULT CMaximDs28cn01_Ftdi::Read(std::uint8_t registerAddress, std::uint32_t length,
                                        Common::ByteVector& data)
{
    return m_channel->I2c_Read(GetAddress(), registerAddress, I2cSubaddressOneByte, data, length) ==
                   PELLIX_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_I2C_READ;
}

CMaximDs28cn01_CypressFx3::CMaximDs28cn01_CypressFx3(std::uint8_t address,
                                                     const StandardAddressRecord& addresses,
                                                     std::shared_ptr<Zandrel::ICypressFx3ChannelApi> channel)
    : CMaximDs28cn01(address, addresses), m_channel(std::move(channel))
{
}

KIVLIB_RESULT CMaximDs28cn01_CypressFx3::Write(std::uint8_t registerAddress, const Common::ByteVector& data,
                                               bool /*verify*/, bool /*start*/, bool /*stop*/)
{
    // The caller's verify, start and stop values have no effect on this transport: the call takes
    // no such arguments from here, and its last one is fixed at false.
    return m_channel->WriteI2c(GetAddress(), registerAddress, I2cSubaddressOneByte, data,
                               static_cast<std::uint32_t>(data.size()), false) == ZANDREL_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_I2C_WRITE;
}

KIVLIB_RESULT CMaximDs28cn01_CypressFx3::Read(std::uint8_t registerAddress, std::uint32_t length,
                                              Common::ByteVector& data)
{
    return m_channel->ReadI2c(GetAddress(), registerAddress, I2cSubaddressOneByte, data, length) ==
                   ZANDREL_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_I2C_READ;
}
