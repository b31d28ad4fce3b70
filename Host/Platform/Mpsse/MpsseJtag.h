#pragma once
/*
 * JTAG master of the MPSSE library on ADBUS0 (TCK), ADBUS1 (TDI), ADBUS2 (TDO) and ADBUS3 (TMS). TMS and
 * TDI change on the falling TCK edge and TDO is sampled on the rising one; TCK idles low.
 *
 * Bit buffers: bit i of a transfer is bit (i % 8) of byte (i / 8), so a transfer of n bits uses
 * (n + 7) / 8 bytes of each buffer and the bits of the last byte above n are left alone.
 */

#include "Mpsse/Mpsse.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* The fastest TCK. */
    enum
    {
        JTAG_MAX_CLOCK_RATE_HZ = 30000000,
    };

    MPSSE_API FT_STATUS JTAG_GetNumChannels(uint32_t* numberOfChannels);
    MPSSE_API FT_STATUS JTAG_GetChannelInfo(uint32_t index, FT_DEVICE_LIST_INFO_NODE* channelInfo);
    MPSSE_API FT_STATUS JTAG_OpenChannel(uint32_t index, FT_HANDLE* handle);
    /* ClockRate 1 to JTAG_MAX_CLOCK_RATE_HZ and LatencyTimer 1 to 255, else FT_INVALID_PARAMETER;
     * ConfigOptions is not used. Leaves TMS high, TCK and TDI low. */
    MPSSE_API FT_STATUS JTAG_InitChannel(FT_HANDLE handle, ChannelConfig* config);
    MPSSE_API FT_STATUS JTAG_CloseChannel(FT_HANDLE handle);

    /*
     * Clocks bitCount bits: on clock i, TMS bit i and TDI bit i go out and TDO bit i comes back. The whole
     * transfer is one exchange with the port. bitsTransferred counts the TDO bits that came back, in order.
     */
    MPSSE_API FT_STATUS JTAG_ReadWrite(FT_HANDLE handle, uint32_t bitCount, const uint8_t* tms,
                                       const uint8_t* tdi, uint8_t* tdo, uint32_t* bitsTransferred);

#ifdef __cplusplus
}
#endif
