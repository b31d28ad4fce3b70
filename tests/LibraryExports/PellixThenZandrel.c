/* The two public headers in a C program, the FTDI library's first. */
#include "Pellix.h"

#include "Zandrel.h"

size_t publicHeadersEepromRecordSizeInC(void)
{
    return sizeof(FT_PROGRAM_DATA);
}

size_t publicHeadersRecordSizesInC(void)
{
    return sizeof(FtdiDeviceInfo_t) + sizeof(CypressFx3DeviceInfo_t);
}

int publicHeadersSharedValuesInC(void)
{
    return SpiFlashDataWidthX4 + I2cSubaddressTwoBytes;
}
