#pragma once
// The MPSSE library calls as the channels use them: one call per operation, a failure or a short transfer
// turned into the library's own code and logged with the status text.

#include <cstdint>

#include "Common/ByteText.h"
#include "Mpsse/Mpsse.h"
#include "Pellix.h"

namespace Pellix
{
// When a written SPI frame goes out: at once, or with the channel's next transfer in the same USB write
// (for a frame that needs no answer and is followed straight away by one that does).
enum class ESpiFrameDispatch
{
    SendNow,
    HoldForNextTransfer,
};

class IFtdiMpsseInterface
{
public:
    virtual ~IFtdiMpsseInterface() = default;

    virtual PELLIX_RESULT WriteGpio(FT_HANDLE handle, std::uint8_t direction, std::uint8_t level) = 0;
    virtual PELLIX_RESULT ReadGpio(FT_HANDLE handle, std::uint8_t& levels) = 0;

    virtual PELLIX_RESULT Spi_GetNumChannels(std::uint32_t& count) = 0;
    virtual PELLIX_RESULT Spi_GetChannelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE& info) = 0;
    virtual PELLIX_RESULT Spi_OpenChannel(std::uint32_t index, FT_HANDLE& handle) = 0;
    virtual PELLIX_RESULT Spi_InitChannel(FT_HANDLE handle, ChannelConfig* config) = 0;
    virtual PELLIX_RESULT Spi_CloseChannel(FT_HANDLE handle) = 0;
    // The transfers use size bytes of the buffers from offset on; a buffer too short for that is refused.
    virtual PELLIX_RESULT Spi_Read(FT_HANDLE handle, Common::ByteVector& buffer, std::uint32_t offset,
                                   std::uint32_t size, bool chipSelectAtStart,
                                   bool chipSelectReleaseAtEnd) = 0;
    virtual PELLIX_RESULT Spi_Write(FT_HANDLE handle, const Common::ByteVector& buffer, std::uint32_t offset,
                                    std::uint32_t size, bool chipSelectAtStart, bool chipSelectReleaseAtEnd,
                                    ESpiFrameDispatch dispatch) = 0;
    virtual PELLIX_RESULT Spi_ReadWrite(FT_HANDLE handle, const Common::ByteVector& sent,
                                        Common::ByteVector& received, std::uint32_t offset,
                                        std::uint32_t size, bool chipSelectAtStart,
                                        bool chipSelectReleaseAtEnd) = 0;
    virtual PELLIX_RESULT Spi_IsBusy(FT_HANDLE handle, bool& busy) = 0;
    virtual PELLIX_RESULT Spi_ChangeCs(FT_HANDLE handle, std::uint32_t configOptions) = 0;

    virtual PELLIX_RESULT I2c_GetNumChannels(std::uint32_t& count) = 0;
    virtual PELLIX_RESULT I2c_GetChannelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE& info) = 0;
    virtual PELLIX_RESULT I2c_OpenChannel(std::uint32_t index, FT_HANDLE& handle) = 0;
    virtual PELLIX_RESULT I2c_InitChannel(FT_HANDLE handle, ChannelConfig* config) = 0;
    virtual PELLIX_RESULT I2c_CloseChannel(FT_HANDLE handle) = 0;
    // Sizes the buffer to size before reading.
    virtual PELLIX_RESULT I2c_DeviceRead(FT_HANDLE handle, std::uint8_t deviceAddress, std::uint32_t size,
                                         Common::ByteVector& buffer, bool start, bool stop, bool nackLastByte,
                                         bool noAddress) = 0;
    virtual PELLIX_RESULT I2c_DeviceWrite(FT_HANDLE handle, std::uint8_t deviceAddress, std::uint32_t size,
                                          const Common::ByteVector& buffer, bool start, bool stop,
                                          bool breakOnNack, bool noAddress) = 0;

    virtual PELLIX_RESULT Jtag_GetNumChannels(std::uint32_t& count) = 0;
    virtual PELLIX_RESULT Jtag_GetChannelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE& info) = 0;
    virtual PELLIX_RESULT Jtag_OpenChannel(std::uint32_t index, FT_HANDLE& handle) = 0;
    virtual PELLIX_RESULT Jtag_InitChannel(FT_HANDLE handle, ChannelConfig* config) = 0;
    virtual PELLIX_RESULT Jtag_CloseChannel(FT_HANDLE handle) = 0;
    // Each buffer holds at least byteOffset + ceil(bitCount / 8) bytes.
    virtual PELLIX_RESULT Jtag_ReadWrite(FT_HANDLE handle, const Common::ByteVector& tms,
                                         const Common::ByteVector& tdi, Common::ByteVector& tdo,
                                         std::uint32_t byteOffset, std::uint32_t bitCount) = 0;
};
} // namespace Pellix
