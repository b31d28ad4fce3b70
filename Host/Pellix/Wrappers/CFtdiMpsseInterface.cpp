/*
 * Gives access to SPI, I2C, JTAG and GPIO through the MPSSE libraries, turning library statuses
 * into PELLIX_RESULT codes. A channel is used in a fixed order: count or inspect the channels,
 * open one by index, initialise it, transfer, then close it with the same protocol's method. The
 * transfer methods check the caller's vectors, call the library and hand the status and moved
 * count to checkedTransfer, which treats a partial transfer as a failure. The other methods have
 * no count to compare and use CheckedStatus. No state is kept between calls, so the caller must
 * hold on to the handle.
 */
#include "Pellix/Wrappers/CFtdiMpsseInterface.h"

#include "Common/DiagnosticLogging.h"
#include "Mpsse/MpsseI2c.h"
#include "Mpsse/MpsseJtag.h"
#include "Pellix/Wrappers/FtdiStatusText.h"

namespace Pellix
{
namespace
{
// Computed in 64 bits so that an offset near the top of the range cannot wrap round and pass.
bool holds(const Common::ByteVector& buffer, std::uint32_t offset, std::uint64_t size)
{
    // An exact fit passes: 8 bytes are enough for offset 4 and size 4. Offset 0xFFFFFFFF with size
    // 2 adds up to 0x100000001 and fails for a small buffer, where a 32-bit sum would be 1.
    return buffer.size() >= static_cast<std::uint64_t>(offset) + size;
}

// Makes the library count SPI transfers in bytes rather than bits, which is why the sizes can be
// checked against the vectors and against the transferred count without conversion.
constexpr std::uint32_t kSpiSizeInBytes = SPI_TRANSFER_OPTIONS_SIZE_IN_BYTES;
constexpr std::uint32_t kSpiChipSelectAtStart = SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE;
constexpr std::uint32_t kSpiChipSelectReleaseAtEnd = SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE;
// Kept out of spiTransferOptions because only Spi_Write offers it.
constexpr std::uint32_t kSpiHoldFrame = SPI_TRANSFER_OPTIONS_HOLD_FRAME;

// The two flags are independent, so one chip select period can span several calls: true and false
// on the first call selects the device and leaves it selected, then false and true on the last one
// continues and releases it.
std::uint32_t spiTransferOptions(bool chipSelectAtStart, bool chipSelectReleaseAtEnd)
{
    return kSpiSizeInBytes | (chipSelectAtStart ? kSpiChipSelectAtStart : 0u) |
           (chipSelectReleaseAtEnd ? kSpiChipSelectReleaseAtEnd : 0u);
}

// A transfer succeeds only when the call succeeded and moved every unit asked for.
PELLIX_RESULT checkedTransfer(FT_STATUS status, std::uint32_t requested, std::uint32_t transferred,
                              PELLIX_RESULT code, const char* failureText, const char* shortPrefix,
                              const char* shortMiddle, const char* unit)
{
    // The status is tested first, since the count says nothing useful once the call itself has
    // failed.
    if (status != FT_OK)
    {
        KIV_LOG(Common::LogError, failureText, FtdiStatusText(status));
        return code;
    }
    // Both kinds of failure return the same code, and only the log tells them apart. A read of 10
    // bytes that moved 7 is logged as "SPI read failed - 10 bytes should have been read, but only
    // 7 bytes were transferred".
    if (transferred != requested)
    {
        KIV_LOG(Common::LogError, shortPrefix, requested, shortMiddle, ", but only ", transferred, unit,
                " were transferred");
        return code;
    }
    return PELLIX_SUCCESS;
}

constexpr std::uint32_t kI2cStartBit = I2C_TRANSFER_OPTIONS_START_BIT;
constexpr std::uint32_t kI2cStopBit = I2C_TRANSFER_OPTIONS_STOP_BIT;
// Used for writes only, where the device acknowledges the bytes. The next option is for reads
// only, where the acknowledging is done by this side.
constexpr std::uint32_t kI2cBreakOnNack = I2C_TRANSFER_OPTIONS_BREAK_ON_NACK;
constexpr std::uint32_t kI2cNackLastByte = I2C_TRANSFER_OPTIONS_NACK_LAST_BYTE;
constexpr std::uint32_t kI2cNoAddress = I2C_TRANSFER_OPTIONS_NO_ADDRESS;
} // namespace

// Each bit stands for one pin, and a set direction bit makes the pin an output. Direction 0x03
// with level 0x01 drives pin 0 high and pin 1 low and leaves the other six as inputs.
PELLIX_RESULT CFtdiMpsseInterface::WriteGpio(FT_HANDLE handle, std::uint8_t direction, std::uint8_t level)
{
    return CheckedStatus(FT_WriteGPIO(handle, direction, level), PELLIX_ERROR_GPIO_WRITE,
                         "Failed to write GPIO pins, libMPSSE error: ");
}

// Returns all eight pins in one byte, using the same bit positions as WriteGpio.
PELLIX_RESULT CFtdiMpsseInterface::ReadGpio(FT_HANDLE handle, std::uint8_t& levels)
{
    return CheckedStatus(FT_ReadGPIO(handle, &levels), PELLIX_ERROR_GPIO_READ,
                         "Failed to read GPIO pins, libMPSSE error: ");
}

// Indices for Spi_GetChannelInfo and Spi_OpenChannel run from 0 to count - 1.
PELLIX_RESULT CFtdiMpsseInterface::Spi_GetNumChannels(std::uint32_t& count)
{
    return CheckedStatus(SPI_GetNumChannels(&count), PELLIX_ERROR_SPI_CHANNEL_COUNT,
                         "Failed to get SPI channel count, libMPSSE error: ");
}

PELLIX_RESULT CFtdiMpsseInterface::Spi_GetChannelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE& info)
{
    return CheckedStatus(SPI_GetChannelInfo(index, &info), PELLIX_ERROR_SPI_CHANNEL_INFO,
                         "Failed to get SPI channel info, libMPSSE error: ");
}

// Opening only yields the handle. Spi_InitChannel must follow before the channel can transfer
// data.
PELLIX_RESULT CFtdiMpsseInterface::Spi_OpenChannel(std::uint32_t index, FT_HANDLE& handle)
{
    return CheckedStatus(SPI_OpenChannel(index, &handle), PELLIX_ERROR_SPI_OPEN,
                         "Failed to open SPI channel, libMPSSE error: ");
}

// Applies the clock rate, latency and pin options in config to an open channel; config must point
// to a filled structure.
PELLIX_RESULT CFtdiMpsseInterface::Spi_InitChannel(FT_HANDLE handle, ChannelConfig* config)
{
    return CheckedStatus(SPI_InitChannel(handle, config), PELLIX_ERROR_SPI_INIT,
                         "Failed to initialise SPI channel, libMPSSE error: ");
}

PELLIX_RESULT CFtdiMpsseInterface::Spi_CloseChannel(FT_HANDLE handle)
{
    return CheckedStatus(SPI_CloseChannel(handle), PELLIX_ERROR_SPI_CLOSE,
                         "Failed to close SPI channel, libMPSSE error: ");
}

// Fills part of a vector that the caller has already sized, unlike I2c_DeviceRead, which resizes
// its own. Offset 4 with size 4 needs at least 8 bytes and writes elements 4 to 7, so a long read
// can be collected in pieces.
PELLIX_RESULT CFtdiMpsseInterface::Spi_Read(FT_HANDLE handle, Common::ByteVector& buffer,
                                            std::uint32_t offset, std::uint32_t size, bool chipSelectAtStart,
                                            bool chipSelectReleaseAtEnd)
{
    // Must come before the pointer arithmetic below, because the library sees only a raw pointer
    // and a size and cannot detect an overrun.
    if (!holds(buffer, offset, size))
    {
        KIV_LOG(Common::LogError, "Invalid buffer size in call to CFtdiMpsseInterface::Spi_Read");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    // Starting at 0 means that a call which reports success without setting the count is treated
    // as a short transfer.
    std::uint32_t transferred = 0;
    FT_STATUS status = SPI_Read(handle, buffer.data() + offset, size, &transferred,
                                spiTransferOptions(chipSelectAtStart, chipSelectReleaseAtEnd));
    return checkedTransfer(status, size, transferred, PELLIX_ERROR_SPI_READ,
                           "SPI read failed, libMPSSE error: ", "SPI read failed - ",
                           " bytes should have been read", " bytes");
}

// Sends size bytes starting at offset, so a large vector can go out in several calls without being
// copied.
PELLIX_RESULT CFtdiMpsseInterface::Spi_Write(FT_HANDLE handle, const Common::ByteVector& buffer,
                                             std::uint32_t offset, std::uint32_t size, bool chipSelectAtStart,
                                             bool chipSelectReleaseAtEnd, ESpiFrameDispatch dispatch)
{
    if (!holds(buffer, offset, size))
    {
        KIV_LOG(Common::LogError, "Invalid buffer size in call to CFtdiMpsseInterface::Spi_Write");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    std::uint32_t transferred = 0;
    // Other dispatch values add no bit. A held write must still report the full size as
    // transferred, because checkedTransfer applies the same test to it.
    const std::uint32_t hold = dispatch == ESpiFrameDispatch::HoldForNextTransfer ? kSpiHoldFrame : 0u;
    FT_STATUS status = SPI_Write(handle, buffer.data() + offset, size, &transferred,
                                 spiTransferOptions(chipSelectAtStart, chipSelectReleaseAtEnd) | hold);
    return checkedTransfer(status, size, transferred, PELLIX_ERROR_SPI_WRITE,
                           "SPI write failed, libMPSSE error: ", "SPI write failed - ",
                           " bytes should have been written", " bytes");
}

// Sends and receives at the same time, one byte in for each byte out. The one offset applies to
// both vectors, so the reply to sent[n] lands in received[n], and both must be large enough
// beforehand.
PELLIX_RESULT CFtdiMpsseInterface::Spi_ReadWrite(FT_HANDLE handle, const Common::ByteVector& sent,
                                                 Common::ByteVector& received, std::uint32_t offset,
                                                 std::uint32_t size, bool chipSelectAtStart,
                                                 bool chipSelectReleaseAtEnd)
{
    if (!holds(sent, offset, size) || !holds(received, offset, size))
    {
        KIV_LOG(Common::LogError, "Invalid buffer size in call to CFtdiMpsseInterface::Spi_ReadWrite");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    std::uint32_t transferred = 0;
    // The library takes the receive buffer before the send buffer, the opposite of this method's
    // own order.
    FT_STATUS status =
        SPI_ReadWrite(handle, received.data() + offset, sent.data() + offset, size, &transferred,
                      spiTransferOptions(chipSelectAtStart, chipSelectReleaseAtEnd));
    // Failures carry the same error code and opening words as those of Spi_Write.
    return checkedTransfer(status, size, transferred, PELLIX_ERROR_SPI_WRITE,
                           "SPI write failed, libMPSSE error: ", "SPI write failed - ",
                           " bytes should have been transferred", " bytes");
}

// Samples the MISO line without clocking the bus, for devices that use that line to show that they
// are still working on a command.
PELLIX_RESULT CFtdiMpsseInterface::Spi_IsBusy(FT_HANDLE handle, bool& busy)
{
    return CheckedStatus(SPI_IsBusy(handle, &busy), PELLIX_ERROR_SPI_BUSY_STATE,
                         "Error getting SPI busy status, libMPSSE error: ");
}

// Moves an initialised channel to another chip select line or polarity without a new
// Spi_InitChannel. The value has the format of the options member in the channel configuration.
PELLIX_RESULT CFtdiMpsseInterface::Spi_ChangeCs(FT_HANDLE handle, std::uint32_t configOptions)
{
    return CheckedStatus(SPI_ChangeCS(handle, configOptions), PELLIX_ERROR_SPI_CHIP_SELECT,
                         "Failed to set SPI chip select line, libMPSSE error: ");
}

PELLIX_RESULT CFtdiMpsseInterface::I2c_GetNumChannels(std::uint32_t& count)
{
    return CheckedStatus(I2C_GetNumChannels(&count), PELLIX_ERROR_I2C_CHANNEL_COUNT,
                         "Failed to get number of I2C channels, libMPSSE error: ");
}

PELLIX_RESULT CFtdiMpsseInterface::I2c_GetChannelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE& info)
{
    return CheckedStatus(I2C_GetChannelInfo(index, &info), PELLIX_ERROR_I2C_CHANNEL_INFO,
                         "Failed to get I2C channel info, libMPSSE error: ");
}

PELLIX_RESULT CFtdiMpsseInterface::I2c_OpenChannel(std::uint32_t index, FT_HANDLE& handle)
{
    return CheckedStatus(I2C_OpenChannel(index, &handle), PELLIX_ERROR_I2C_OPEN,
                         "Failed to open I2C channel, libMPSSE error: ");
}

// Needed between I2c_OpenChannel and the first transfer, as it sets up the bus clock.
PELLIX_RESULT CFtdiMpsseInterface::I2c_InitChannel(FT_HANDLE handle, ChannelConfig* config)
{
    return CheckedStatus(I2C_InitChannel(handle, config), PELLIX_ERROR_I2C_INIT,
                         "Failed to initialise I2C channel, libMPSSE error: ");
}

PELLIX_RESULT CFtdiMpsseInterface::I2c_CloseChannel(FT_HANDLE handle)
{
    return CheckedStatus(I2C_CloseChannel(handle), PELLIX_ERROR_I2C_CLOSE,
                         "Failed to close I2C channel, libMPSSE error: ");
}

// The address is the plain 7-bit one, as the library adds the read/write bit itself. Data is
// placed from element 0.
PELLIX_RESULT CFtdiMpsseInterface::I2c_DeviceRead(FT_HANDLE handle, std::uint8_t deviceAddress,
                                                  std::uint32_t size, Common::ByteVector& buffer, bool start,
                                                  bool stop, bool nackLastByte, bool noAddress)
{
    // Makes the vector exactly size long, so the library has room to write: one of 10 bytes is cut
    // to 4 for a 4-byte read. It keeps this length even if the transfer fails.
    buffer.resize(size, 0);
    // Leaving out the stop bit keeps the bus claimed, so the next start becomes a repeated start.
    // Refusing the last byte is the usual I2C way to tell the device to stop sending.
    std::uint32_t options = (start ? kI2cStartBit : 0u) | (stop ? kI2cStopBit : 0u) |
                            (nackLastByte ? kI2cNackLastByte : 0u) | (noAddress ? kI2cNoAddress : 0u);
    std::uint32_t transferred = 0;
    FT_STATUS status = I2C_DeviceRead(handle, deviceAddress, size, buffer.data(), &transferred, options);
    return checkedTransfer(status, size, transferred, PELLIX_ERROR_I2C_READ,
                           "I2C read failed, libMPSSE error: ", "I2C read failed - ",
                           " bytes should have been read", " bytes");
}

PELLIX_RESULT CFtdiMpsseInterface::I2c_DeviceWrite(FT_HANDLE handle, std::uint8_t deviceAddress,
                                                   std::uint32_t size, const Common::ByteVector& buffer,
                                                   bool start, bool stop, bool breakOnNack, bool noAddress)
{
    // The vector may be longer than size, in which case only the first size bytes are sent. A
    // shorter one is rejected without a log entry.
    if (buffer.size() < size)
        return PELLIX_ERROR_INVALID_ARGUMENT;
    // With breakOnNack the write ends at the first byte the device refuses, and a count below size
    // then makes checkedTransfer report failure. To read a register, write its number with start
    // but no stop, then call I2c_DeviceRead with start and stop.
    std::uint32_t options = (start ? kI2cStartBit : 0u) | (stop ? kI2cStopBit : 0u) |
                            (breakOnNack ? kI2cBreakOnNack : 0u) | (noAddress ? kI2cNoAddress : 0u);
    std::uint32_t transferred = 0;
    FT_STATUS status = I2C_DeviceWrite(handle, deviceAddress, size, buffer.data(), &transferred, options);
    return checkedTransfer(status, size, transferred, PELLIX_ERROR_I2C_WRITE,
                           "I2C write failed, libMPSSE error: ", "I2C write failed - ",
                           " bytes should have been written", " bytes");
}

PELLIX_RESULT CFtdiMpsseInterface::Jtag_GetNumChannels(std::uint32_t& count)
{
    return CheckedStatus(JTAG_GetNumChannels(&count), PELLIX_ERROR_JTAG_CHANNEL_COUNT,
                         "Failed to get JTAG channel count, libMPSSE error: ");
}

PELLIX_RESULT CFtdiMpsseInterface::Jtag_GetChannelInfo(std::uint32_t index, FT_DEVICE_LIST_INFO_NODE& info)
{
    return CheckedStatus(JTAG_GetChannelInfo(index, &info), PELLIX_ERROR_JTAG_CHANNEL_INFO,
                         "Failed to get JTAG channel info, libMPSSE error: ");
}

// The handle returned here is for the Jtag_ methods and is given back through Jtag_CloseChannel.
PELLIX_RESULT CFtdiMpsseInterface::Jtag_OpenChannel(std::uint32_t index, FT_HANDLE& handle)
{
    return CheckedStatus(JTAG_OpenChannel(index, &handle), PELLIX_ERROR_JTAG_OPEN,
                         "Failed to open JTAG channel, libMPSSE error: ");
}

PELLIX_RESULT CFtdiMpsseInterface::Jtag_InitChannel(FT_HANDLE handle, ChannelConfig* config)
{
    return CheckedStatus(JTAG_InitChannel(handle, config), PELLIX_ERROR_JTAG_INIT,
                         "Failed to initialise JTAG channel, libMPSSE error: ");
}

PELLIX_RESULT CFtdiMpsseInterface::Jtag_CloseChannel(FT_HANDLE handle)
{
    return CheckedStatus(JTAG_CloseChannel(handle), PELLIX_ERROR_JTAG_CLOSE,
                         "Failed to close JTAG channel, libMPSSE error: ");
}

// Shifts bitCount bits out of tms and tdi while storing the incoming bits in tdo. The offset
// counts bytes but the length counts bits, so each call starts on a byte boundary.
PELLIX_RESULT CFtdiMpsseInterface::Jtag_ReadWrite(FT_HANDLE handle, const Common::ByteVector& tms,
                                                  const Common::ByteVector& tdi, Common::ByteVector& tdo,
                                                  std::uint32_t byteOffset, std::uint32_t bitCount)
{
    // Rounds up to whole bytes: 8 bits need 1 byte, 10 bits need 2, and 0 bits need none. Widening
    // before the addition matters, since 0xFFFFFFFF + 7 would wrap to 6 in 32 bits and give 0
    // bytes, letting even empty vectors pass.
    std::uint64_t bytes = (static_cast<std::uint64_t>(bitCount) + 7) / 8;
    // The three vectors are tested one at a time so that the log names the one that is too small.
    if (!holds(tms, byteOffset, bytes))
    {
        KIV_LOG(Common::LogError, "Invalid TMS size in call to CFtdiMpsseInterface::Jtag_ReadWrite");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    if (!holds(tdi, byteOffset, bytes))
    {
        KIV_LOG(Common::LogError, "Invalid TDI size in call to CFtdiMpsseInterface::Jtag_ReadWrite");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    // The output vector is not resized here, so the caller must size it before the call.
    if (!holds(tdo, byteOffset, bytes))
    {
        KIV_LOG(Common::LogError, "Invalid TDO size in call to CFtdiMpsseInterface::Jtag_ReadWrite");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    std::uint32_t transferred = 0;
    FT_STATUS status = JTAG_ReadWrite(handle, bitCount, tms.data() + byteOffset, tdi.data() + byteOffset,
                                      tdo.data() + byteOffset, &transferred);
    // The count is compared with bitCount rather than with the byte total, so it is in bits: a
    // 10-bit shift succeeds only if 10 is reported, not 2.
    return checkedTransfer(status, bitCount, transferred, PELLIX_ERROR_JTAG_WRITE_READ,
                           "JTAG write/read failed, libMPSSE error: ", "JTAG write/read failed - ",
                           " bits should have been transferred", " bits");
}
} // namespace Pellix
