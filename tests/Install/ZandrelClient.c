/* A host program of an installed Zandrel: it lists the bench's FX3 and reads the ID of its module's flash. */
#include <stdio.h>
#include <string.h>

#include "Zandrel.h"

/* Returns 1 so that main can report a step and end with its failure status in one statement. */
static int failed(const char* what, ZANDREL_RESULT result)
{
    fprintf(stderr, "ZandrelClient: %s: 0x%08X\n", what, (unsigned)result);
    return 1;
}

int main(void)
{
    ZandrelDeviceEnumeratorHandle enumerator = NULL;
    ZANDREL_RESULT result = Zandrel_CreateDeviceEnumerator(&enumerator);
    if (result != ZANDREL_SUCCESS)
        return failed("create the enumerator", result);
    uint8_t count = 0;
    result = Zandrel_GetConnectedDeviceCount(enumerator, &count);
    /* When the call succeeds but the count is wrong, the count is printed in place of the result:
       two devices show as 0x00000002. */
    if (result != ZANDREL_SUCCESS || count != 1)
        return failed("one FX3 listed", result != ZANDREL_SUCCESS ? result : count);
    /* Static storage starts zeroed and keeps the structure off the stack. */
    static CypressFx3DeviceInfo_t info;
    result = Zandrel_GetDeviceInfo(enumerator, 0, &info, sizeof(info));
    if (result != ZANDREL_SUCCESS || strcmp(info.SerialNumber, "SIM-FX3-INSTALL") != 0)
        return failed("the bench's serial number", result);

    ZandrelChannelHandle channel = NULL;
    result = Zandrel_CreateChannel(enumerator, 0, &channel);
    if (result != ZANDREL_SUCCESS)
        return failed("create a channel", result);
    /* Zero stands for "nothing read": a call that succeeds but leaves the ID at 0 still fails the
       check. */
    uint32_t id = 0;
    result = Zandrel_ReadModuleSpiFlashId(channel, &id);
    if (result != ZANDREL_SUCCESS || id == 0)
        return failed("the module flash's ID", result);

    /* The channel was made from the enumerator and is released before it; || keeps that order and
       stops at the first failure. */
    if (Zandrel_DestroyChannel(&channel) != ZANDREL_SUCCESS ||
        Zandrel_DestroyDeviceEnumerator(&enumerator) != ZANDREL_SUCCESS)
        return failed("release", 0);
    printf("ZandrelClient: %s listed, module flash 0x%06X\n", info.SerialNumber, (unsigned)id);
    return 0;
}
