/* The public header as a C program sees it: it must compile as C and give the same layout as in C++. */

#include "Zandrel.h"

size_t zandrelTestDeviceInfoSizeInC(void)
{
    return sizeof(CypressFx3DeviceInfo_t);
}

size_t zandrelTestDeviceInfoOffsetInC(int field)
{
    switch (field)
    {
        case 0:
            return offsetof(CypressFx3DeviceInfo_t, ProductID);
        case 1:
            return offsetof(CypressFx3DeviceInfo_t, SerialNumber);
        case 2:
            return offsetof(CypressFx3DeviceInfo_t, MaxPacketSize);
        default:
            return offsetof(CypressFx3DeviceInfo_t, Subclass);
    }
}

GUID zandrelTestApplicationGuidInC(void)
{
    return ZANDREL_APPLICATION_GUID;
}

size_t zandrelTestOverlappedSizeInC(void)
{
    return sizeof(OVERLAPPED);
}
