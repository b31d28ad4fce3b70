/* The platform's headers, then the public ones: the shared records are defined once, by the first. */
#include "CyUsb/CyUsbTypes.h"
#include "Ftd2xx/Ftd2xx.h"

#include "Pellix.h"
#include "Zandrel.h"

size_t publicHeadersEepromRecordSizeAfterPlatform(void)
{
    return sizeof(FT_PROGRAM_DATA) + sizeof(GUID) + sizeof(OVERLAPPED);
}
