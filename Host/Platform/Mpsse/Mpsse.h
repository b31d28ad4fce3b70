#pragma once
/*
 * The MPSSE library: SPI, I2C, JTAG and GPIO transfers on an FT2232H port, turned into MPSSE command bytes
 * and sent through the D2XX calls. Statuses use the D2XX numbering (FT_STATUS).
 *
 * A channel number is the D2XX device index of the port; the handle of an opened channel is the port's D2XX
 * handle, so the D2XX calls work on it too. Writes go out without waiting for an answer; every call that
 * returns data from the port costs one USB round trip.
 */

#include "Ftd2xx/Ftd2xx.h"

#include <stdbool.h>
#include <stdint.h>

#if defined(__GNUC__)
#define MPSSE_API __attribute__((visibility("default")))
#else
#define MPSSE_API
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    /* The settings handed to SPI_InitChannel, I2C_InitChannel and JTAG_InitChannel. */
    typedef struct
    {
        uint32_t ClockRate;     /* Hz */
        uint8_t LatencyTimer;   /* milliseconds, 1 to 255 */
        uint32_t ConfigOptions; /* the SPI_CONFIG_OPTION_ or I2C_ENABLE_ bits; JTAG passes 0 */
        /*
         * SPI only: the levels of the four free low-byte lines (ADBUS4-7) while the channel is used and after
         * it is closed. Byte 0: initial directions, byte 1: initial levels, byte 2: final directions, byte 3:
         * final levels; only bits 4-7 of each byte matter, the SPI lines themselves are set by the channel.
         */
        uint32_t Pin;
        uint16_t Reserved;
    } ChannelConfig;

    /* SPI_InitChannel and SPI_ChangeCS option bits. */
    enum
    {
        SPI_CONFIG_OPTION_MODE_MASK = 0x03,
        SPI_CONFIG_OPTION_MODE0 = 0x00,
        SPI_CONFIG_OPTION_MODE1 = 0x01,
        SPI_CONFIG_OPTION_MODE2 = 0x02,
        SPI_CONFIG_OPTION_MODE3 = 0x03,
        SPI_CONFIG_OPTION_CS_MASK = 0x1C,
        SPI_CONFIG_OPTION_CS_DBUS3 = 0x00,
        SPI_CONFIG_OPTION_CS_DBUS4 = 0x04,
        SPI_CONFIG_OPTION_CS_DBUS5 = 0x08,
        SPI_CONFIG_OPTION_CS_DBUS6 = 0x0C,
        SPI_CONFIG_OPTION_CS_DBUS7 = 0x10,
        SPI_CONFIG_OPTION_CS_ACTIVELOW = 0x20,
    };

    /* SPI_Read, SPI_Write and SPI_ReadWrite option bits; sizes are in bytes. */
    enum
    {
        SPI_TRANSFER_OPTIONS_SIZE_IN_BYTES = 0x00,
        SPI_TRANSFER_OPTIONS_CHIPSELECT_ENABLE = 0x02,
        SPI_TRANSFER_OPTIONS_CHIPSELECT_DISABLE = 0x04,
        /*
         * SPI_Write only: the frame needs no answer and the caller sends another transfer straight after it,
         * so it may wait for that transfer and go out in the same USB write (each frame keeps its own
         * chip-select commands). A held frame goes out at the latest with the channel's next SPI transfer,
         * GPIO call, busy test, chip-select change or close; its failure is then reported by that call.
         * Writes without this bit go out at once.
         */
        SPI_TRANSFER_OPTIONS_HOLD_FRAME = 0x80,
    };

    /* Library start and end: the FTDI library calls them when it is loaded and unloaded. */
    MPSSE_API void Init_libMPSSE(void);
    MPSSE_API void Cleanup_libMPSSE(void);

    /* The eight high-byte GPIO lines (ACBUS0-7 or BCBUS0-7) of an open channel; direction bit set = output.
     */
    MPSSE_API FT_STATUS FT_WriteGPIO(FT_HANDLE handle, uint8_t direction, uint8_t value);
    MPSSE_API FT_STATUS FT_ReadGPIO(FT_HANDLE handle, uint8_t* value);

    /* SPI master on ADBUS0 clock, ADBUS1 data out, ADBUS2 data in and the chip-select line of the options. */
    MPSSE_API FT_STATUS SPI_GetNumChannels(uint32_t* numberOfChannels);
    MPSSE_API FT_STATUS SPI_GetChannelInfo(uint32_t index, FT_DEVICE_LIST_INFO_NODE* channelInfo);
    MPSSE_API FT_STATUS SPI_OpenChannel(uint32_t index, FT_HANDLE* handle);
    MPSSE_API FT_STATUS SPI_InitChannel(FT_HANDLE handle, ChannelConfig* config);
    MPSSE_API FT_STATUS SPI_CloseChannel(FT_HANDLE handle);
    MPSSE_API FT_STATUS SPI_Read(FT_HANDLE handle, uint8_t* buffer, uint32_t sizeToTransfer,
                                 uint32_t* sizeTransferred, uint32_t transferOptions);
    MPSSE_API FT_STATUS SPI_Write(FT_HANDLE handle, const uint8_t* buffer, uint32_t sizeToTransfer,
                                  uint32_t* sizeTransferred, uint32_t transferOptions);
    MPSSE_API FT_STATUS SPI_ReadWrite(FT_HANDLE handle, uint8_t* inBuffer, const uint8_t* outBuffer,
                                      uint32_t sizeToTransfer, uint32_t* sizeTransferred,
                                      uint32_t transferOptions);
    /* Busy when the data-in line reads low while the chip select is asserted. */
    MPSSE_API FT_STATUS SPI_IsBusy(FT_HANDLE handle, bool* state);
    /* Applies a new option word (mode, chip-select line and polarity) to an open channel. */
    MPSSE_API FT_STATUS SPI_ChangeCS(FT_HANDLE handle, uint32_t configOptions);

#ifdef __cplusplus
}
#endif

#include "Mpsse/MpsseI2c.h"
#include "Mpsse/MpsseJtag.h"

/* The I2C and JTAG calls of the same library. */
#include "Mpsse/MpsseI2c.h"
#include "Mpsse/MpsseJtag.h"
