// The public headers, then the platform's: the shared records are defined once, by the first.
#include "Zandrel.h"

#include "Pellix.h"

#include "CyUsb/CyUsbTypes.h"

#include "Ftd2xx/Ftd2xx.h"

#include <type_traits>

extern "C" size_t publicHeadersEepromRecordSizeBeforePlatform()
{
    static_assert(
        std::is_same<decltype(&FT_EE_Program), FT_STATUS (*)(FT_HANDLE, const FT_PROGRAM_DATA*)>::value,
        "the driver's own call takes the record that the library's header defined");
    return sizeof(FT_PROGRAM_DATA) + sizeof(GUID) + sizeof(OVERLAPPED);
}
