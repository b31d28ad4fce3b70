/*
 * Carries the ATSHA204A driver's wake, write and read steps over two USB bridge libraries and
 * turns their status codes into the driver's own results. Both classes hold a shared channel and
 * take the chip address for transfers from the base class. The FTDI variant opens and closes its
 * channel itself, so Open comes before any transfer, while the FX3 variant relies on a channel
 * that is already usable.
 */
#include "KivLib/Eeprom/AtmelAtsha204aTransports.h"

#include "KivLib/Eeprom/I2cSubaddressKind.h"

CAtmelAtsha204a_Ftdi::CAtmelAtsha204a_Ftdi(std::uint8_t address, const StandardAddressRecord& addresses,
                                           std::shared_ptr<Pellix::CFtdiI2cChannelApi> channel)
    : CAtmelAtsha204a(address, addresses), m_channel(std::move(channel))
{
}

KIVLIB_RESULT CAtmelAtsha204a_Ftdi::Open()
{
    // A channel that is already open is reused, so calling Open again is harmless. A failed state
    // query and a failed opening give different error codes.
    bool open = false;
    if (m_channel->IsChannelOpen(&open) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_EEPROM_TRANSPORT;
    if (!open && m_channel->OpenChannel() != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_OPEN_CHANNEL;
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CAtmelAtsha204a_Ftdi::Close()
{
    return m_channel->CloseChannel() == PELLIX_SUCCESS ? KIVLIB_SUCCESS : KIVLIB_ERROR_FTDI_CLOSE_CHANNEL;
}

KIVLIB_RESULT CAtmelAtsha204a_Ftdi::Wake()
{
    // The target is address 0x00, not GetAddress(). Its eight zero bits last 80 microseconds at
    // 100 kHz but only 20 at 400 kHz, so the pulse depends on the bus clock.
    m_channel->I2c_Write(0x00, 0x00, I2cSubaddressOneByte, Common::ByteVector{0x00}, 1, false, true, true);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CAtmelAtsha204a_Ftdi::Write(std::uint8_t wordAddress, const Common::ByteVector& data,
                                          bool verify, bool start, bool stop)
{
    return m_channel->I2c_Write(GetAddress(), wordAddress, I2cSubaddressOneByte, data,
                                static_cast<std::uint32_t>(data.size()), verify, start,
                                stop) == PELLIX_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_I2C_WRITE;
}

KIVLIB_RESULT CAtmelAtsha204a_Ftdi::Read(int subAddressKind, std::uint8_t wordAddress, std::uint32_t length,
                                         Common::ByteVector& data)
{
    // Kinds 0 and 1 pass through the mapping unchanged, so a read without a sub-address stays one.
    return m_channel->I2c_Read(GetAddress(), wordAddress, I2cSubaddressKindOf(subAddressKind), data,
                               length) == PELLIX_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_I2C_READ;
}

CAtmelAtsha204a_CypressFx3::CAtmelAtsha204a_CypressFx3(
    std::uint8_t address, const StandardAddressRecord& addresses,
    std::shared_ptr<Zandrel::ICypressFx3ChannelApi> channel)
    : CAtmelAtsha204a(address, addresses), m_channel(std::move(channel))
{
}

KIVLIB_RESULT CAtmelAtsha204a_CypressFx3::Wake()
{
    // Unlike the FTDI wake, this is a firmware request with a meaningful status, so a failure is
    // reported.
    return m_channel->DriveI2cSdaLow(1) == ZANDREL_SUCCESS ? KIVLIB_SUCCESS : KIVLIB_ERROR_ATSHA204A_WAKE;
}

KIVLIB_RESULT CAtmelAtsha204a_CypressFx3::Write(std::uint8_t wordAddress, const Common::ByteVector& data,
                                                bool /*verify*/, bool /*start*/, bool /*stop*/)
{
    // The verify flag is ignored too: the transfer is the same whatever the caller asks for.
    return m_channel->WriteI2c(GetAddress(), wordAddress, I2cSubaddressOneByte, data,
                               static_cast<std::uint32_t>(data.size()), false) == ZANDREL_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_ATSHA204A_I2C_TRANSFER;
}

KIVLIB_RESULT CAtmelAtsha204a_CypressFx3::Read(int subAddressKind, std::uint8_t wordAddress,
                                               std::uint32_t length, Common::ByteVector& data)
{
    return m_channel->ReadI2c(GetAddress(), wordAddress, I2cSubaddressKindOf(subAddressKind), data, length) ==
                   ZANDREL_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_ATSHA204A_I2C_TRANSFER;
}
