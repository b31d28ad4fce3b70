/*
 * Declares the concrete MPSSE operations that callers reach through the IFtdiMpsseInterface base.
 * The SPI, I2C and JTAG groups follow one path: count the channels, look one up by index, open it
 * to get a handle, initialise it, transfer, then close it. The caller owns the handle and passes
 * it to each later operation on that channel.
 */
#pragma once

#include "Pellix/Wrappers/IFtdiMpsseInterface.h"

namespace Pellix
{
// Calls the MPSSE library; holds no state.
class CFtdiMpsseInterface : public IFtdiMpsseInterface
{
public:
    // Direction and level are bit masks over the same pins, and a direction bit of 1 makes its pin
    // an output. Direction 0x03 with level 0x01 drives pin 0 high and pin 1 low.
    PELLIX_RESULT WriteGpio(FT_HANDLE handle, std::uint8_t direction, std::uint8_t level) override;
    PELLIX_RESULT ReadGpio(FT_HANDLE handle, std::uint8_t& levels) override;

    PELLIX_RESULT Spi_GetNumChannels(std::uint32_t& count) override;
    PELLIX_RESULT Spi_GetChannelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE& info) override;
    PELLIX_RESULT Spi_OpenChannel(std::uint32_t index, FT_HANDLE& handle) override;
    PELLIX_RESULT Spi_InitChannel(FT_HANDLE handle, ChannelConfig* config) override;
    PELLIX_RESULT Spi_CloseChannel(FT_HANDLE handle) override;
    // The caller sizes the buffer beforehand, unlike for I2c_DeviceRead: offset 4 with size 8
    // needs at least 12 bytes.
    PELLIX_RESULT Spi_Read(FT_HANDLE handle, Common::ByteVector& buffer, std::uint32_t offset,
                           std::uint32_t size, bool chipSelectAtStart, bool chipSelectReleaseAtEnd) override;
    PELLIX_RESULT Spi_Write(FT_HANDLE handle, const Common::ByteVector& buffer, std::uint32_t offset,
                            std::uint32_t size, bool chipSelectAtStart, bool chipSelectReleaseAtEnd,
                            ESpiFrameDispatch dispatch) override;
    // One offset serves both buffers, so received must already reach offset + size, just as sent
    // does.
    PELLIX_RESULT Spi_ReadWrite(FT_HANDLE handle, const Common::ByteVector& sent,
                                Common::ByteVector& received, std::uint32_t offset, std::uint32_t size,
                                bool chipSelectAtStart, bool chipSelectReleaseAtEnd) override;
    PELLIX_RESULT Spi_IsBusy(FT_HANDLE handle, bool& busy) override;
    PELLIX_RESULT Spi_ChangeCs(FT_HANDLE handle, std::uint32_t configOptions) override;

    PELLIX_RESULT I2c_GetNumChannels(std::uint32_t& count) override;
    PELLIX_RESULT I2c_GetChannelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE& info) override;
    PELLIX_RESULT I2c_OpenChannel(std::uint32_t index, FT_HANDLE& handle) override;
    PELLIX_RESULT I2c_InitChannel(FT_HANDLE handle, ChannelConfig* config) override;
    PELLIX_RESULT I2c_CloseChannel(FT_HANDLE handle) override;
    PELLIX_RESULT I2c_DeviceRead(FT_HANDLE handle, std::uint8_t deviceAddress, std::uint32_t size,
                                 Common::ByteVector& buffer, bool start, bool stop, bool nackLastByte,
                                 bool noAddress) override;
    PELLIX_RESULT I2c_DeviceWrite(FT_HANDLE handle, std::uint8_t deviceAddress, std::uint32_t size,
                                  const Common::ByteVector& buffer, bool start, bool stop, bool breakOnNack,
                                  bool noAddress) override;

    PELLIX_RESULT Jtag_GetNumChannels(std::uint32_t& count) override;
    PELLIX_RESULT Jtag_GetChannelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE& info) override;
    PELLIX_RESULT Jtag_OpenChannel(std::uint32_t index, FT_HANDLE& handle) override;
    PELLIX_RESULT Jtag_InitChannel(FT_HANDLE handle, ChannelConfig* config) override;
    PELLIX_RESULT Jtag_CloseChannel(FT_HANDLE handle) override;
    // The same byteOffset applies to tms, tdi and tdo. With byteOffset 2 and bitCount 10, ceil(10
    // / 8) is 2, so each needs at least 4 bytes before the call.
    PELLIX_RESULT Jtag_ReadWrite(FT_HANDLE handle, const Common::ByteVector& tms,
                                 const Common::ByteVector& tdi, Common::ByteVector& tdo,
                                 std::uint32_t byteOffset, std::uint32_t bitCount) override;
};
} // namespace Pellix
