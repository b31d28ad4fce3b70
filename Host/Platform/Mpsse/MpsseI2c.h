#pragma once
/*
 * I2C master of the MPSSE library on ADBUS0 (SCL), ADBUS1 (SDA out) and ADBUS2 (SDA in); the board ties
 * ADBUS1 and ADBUS2 together and pulls both lines up. The FT2232H has no open-drain outputs, so SDA is
 * driven only low: a 1 bit, an acknowledge the device gives and every bit the device sends are made by
 * switching ADBUS1 to an input. SCL is driven both ways (no clock stretching).
 *
 * Addresses are 7-bit. Sizes are in bytes.
 */

#include "Mpsse/Mpsse.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* I2C_InitChannel option bits. */
    enum
    {
        I2C_DISABLE_3PHASE_CLOCKING = 0x01,
        /* Accepted for compatibility: on this chip SDA is always driven only low. */
        I2C_ENABLE_DRIVE_ONLY_ZERO = 0x02,
    };

    /* I2C_DeviceRead and I2C_DeviceWrite option bits. */
    enum
    {
        I2C_TRANSFER_OPTIONS_START_BIT = 0x01,
        I2C_TRANSFER_OPTIONS_STOP_BIT = 0x02,
        I2C_TRANSFER_OPTIONS_BREAK_ON_NACK = 0x04,  /* write only */
        I2C_TRANSFER_OPTIONS_NACK_LAST_BYTE = 0x08, /* read only */
        I2C_TRANSFER_OPTIONS_NO_ADDRESS = 0x40,
    };

    /* The fastest I2C clock (high-speed mode). */
    enum
    {
        I2C_MAX_CLOCK_RATE_HZ = 3400000,
    };

    MPSSE_API FT_STATUS I2C_GetNumChannels(uint32_t* numberOfChannels);
    MPSSE_API FT_STATUS I2C_GetChannelInfo(uint32_t index, FT_DEVICE_LIST_INFO_NODE* channelInfo);
    MPSSE_API FT_STATUS I2C_OpenChannel(uint32_t index, FT_HANDLE* handle);
    /*
     * ClockRate 1 to I2C_MAX_CLOCK_RATE_HZ and LatencyTimer 1 to 255, else FT_INVALID_PARAMETER. The bus runs
     * at the rate or below it: as slow as the SCL high and low minimums of the rate's bus speed need
     * (standard mode up to 100 kHz, fast mode up to 400 kHz, fast-mode plus above), and start and stop
     * conditions last their set-up, hold and bus-free minimums.
     *
     * A device may still hold SDA low for a transaction that was never finished, so the channel's first
     * transfer clears the bus first (after whatever GPIO state the caller writes in between, which may be
     * what connects the bus): clocks until the device lets SDA go, each ending in a stop, nine at most.
     * The same happens within a transfer that goes wrong, before it returns, or else in the next one. A
     * transfer over a bus that nine clocks do not free gives FT_IO_ERROR and sends nothing.
     *
     * A device may also take hold of SDA while the channel is open (a reset in the middle of a byte, noise),
     * and a held SDA reads as acknowledges and 0 bits that no device sent. So a transfer with an address or
     * data bytes reads SCL and SDA right before its start and right after its stop, within its own
     * exchanges: either line found low gives FT_IO_ERROR with nothing transferred, a read's data bytes are
     * not clocked once its address exchange found the bus held, and the bus is cleared as above before the
     * call returns.
     */
    MPSSE_API FT_STATUS I2C_InitChannel(FT_HANDLE handle, ChannelConfig* config);
    MPSSE_API FT_STATUS I2C_CloseChannel(FT_HANDLE handle);

    /*
     * Reads sizeToTransfer bytes: an optional start (or repeated start), the address byte with the read bit
     * unless NO_ADDRESS, the bytes (each acknowledged by the master, the last one not when NACK_LAST_BYTE)
     * and an optional stop. When an address byte is followed by data bytes it is an exchange with the port
     * of its own: an address byte that no device acknowledges is followed only by the stop (when asked for)
     * and gives FT_DEVICE_NOT_FOUND with nothing transferred. The data bytes and the stop are one exchange.
     * sizeTransferred counts the bytes that came back.
     */
    MPSSE_API FT_STATUS I2C_DeviceRead(FT_HANDLE handle, uint32_t deviceAddress, uint32_t sizeToTransfer,
                                       uint8_t* buffer, uint32_t* sizeTransferred, uint32_t options);

    /*
     * Writes sizeToTransfer bytes: an optional start, the address byte with the write bit unless NO_ADDRESS,
     * the bytes and an optional stop. An address byte that no device acknowledges gives FT_DEVICE_NOT_FOUND,
     * also for a write of no data bytes (a presence probe). sizeTransferred counts the data bytes
     * acknowledged before the first one that was not. With BREAK_ON_NACK each byte is its own exchange and
     * nothing follows a refused byte but the stop (when asked for); without it the whole transfer is one
     * exchange.
     */
    MPSSE_API FT_STATUS I2C_DeviceWrite(FT_HANDLE handle, uint32_t deviceAddress, uint32_t sizeToTransfer,
                                        const uint8_t* buffer, uint32_t* sizeTransferred, uint32_t options);

#ifdef __cplusplus
}
#endif
