/* The public header must stand on its own in a C program. */
#include "Pellix.h"

int pellixHeaderIsC(void)
{
    FtdiDeviceInfo_t info;
    PellixChannelHandle channel = 0;
    EFtdiDeviceMode mode = FtdiDeviceModeStandard;
    (void)info;
    (void)channel;
    return (int)sizeof(FtdiDeviceInfo_t) + (int)mode;
}
