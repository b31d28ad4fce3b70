/* A host program of an installed Pellix: it lists the bench's FT2232H and switches a port's device mode. The
 * switch reads the EEPROM templates of the installation's data folder before it programs the EEPROM, which
 * the bench's chip lacks, so the switch fails on the EEPROM, not on a missing template, and never waits for
 * the port to come back. */
#include <stdio.h>
#include <string.h>

#include "Pellix.h"

static int failed(const char* what, PELLIX_RESULT result)
{
    fprintf(stderr, "PellixClient: %s: 0x%08X\n", what, (unsigned)result);
    return 1;
}

int main(void)
{
    PellixEnumeratorHandle enumerator = NULL;
    PELLIX_RESULT result = Pellix_CreateDeviceEnumerator(&enumerator);
    if (result != PELLIX_SUCCESS)
        return failed("create the enumerator", result);
    uint8_t count = 0;
    result = Pellix_GetConnectedDeviceCount(enumerator, &count);
    if (result != PELLIX_SUCCESS || count != 2)
        return failed("two ports listed", result != PELLIX_SUCCESS ? result : count);
    FtdiDeviceInfo_t info;
    memset(&info, 0, sizeof(info));
    result = Pellix_GetDeviceInfo(enumerator, 0, &info, sizeof(info));
    if (result != PELLIX_SUCCESS || strncmp(info.SerialNumber, "SIM00001", 8) != 0)
        return failed("the bench's serial number", result);

    PellixChannelHandle channel = NULL;
    result = Pellix_CreateChannel(enumerator, 0, FtdiChannelTypeBase, &channel);
    if (result != PELLIX_SUCCESS)
        return failed("create a channel", result);
    result = Pellix_SetDeviceMode(channel, FtdiDeviceModeStandard);
    if (result != PELLIX_ERROR_PROGRAM_EEPROM)
        return failed("device mode: the templates read, the EEPROM missing", result);

    if (Pellix_DestroyChannel(&channel) != PELLIX_SUCCESS ||
        Pellix_DestroyDeviceEnumerator(&enumerator) != PELLIX_SUCCESS)
        return failed("release", 0);
    printf("PellixClient: %s listed, templates found\n", info.SerialNumber);
    return 0;
}
