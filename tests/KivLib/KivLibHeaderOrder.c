/* The public header alone, or with the two lower libraries' headers in the order KIV_HEADER_ORDER names;
 * compiled as C and as C++. Each build names its layout function through KIV_LAYOUT_FUNCTION. */
#include <stddef.h>

#if KIV_HEADER_ORDER == 0
#include "KivLib.h"
#elif KIV_HEADER_ORDER == 1
#include "KivLib.h"
#include "Pellix.h"
#include "Zandrel.h"
#elif KIV_HEADER_ORDER == 2
#include "KivLib.h"
#include "Pellix.h"
#include "Zandrel.h"
#elif KIV_HEADER_ORDER == 3
#include "KivLib.h"
#include "Pellix.h"
#include "Zandrel.h"
#elif KIV_HEADER_ORDER == 4
#include "KivLib.h"
#include "Pellix.h"
#include "Zandrel.h"
#elif KIV_HEADER_ORDER == 5
#include "KivLib.h"
#include "Pellix.h"
#include "Zandrel.h"
#else
#include "KivLib.h"
#include "Pellix.h"
#include "Zandrel.h"
#endif

#ifdef __cplusplus
/* In the C++ build this gives the function C linkage, so its name stays unmangled and a caller
   that declares it as a C function can link to either build. */
extern "C"
#endif
    size_t
    KIV_LAYOUT_FUNCTION(int field)
{
    static const GUID guid = {
        0x4C0400CEu, 0xE5A4u, 0x43B2u, {0xACu, 0x8Du, 0xD0u, 0x46u, 0xA6u, 0x16u, 0x12u, 0x16u}};
    /* Both callback types are named here so that a build in which the header does not declare them
       fails to compile; the casts to void keep the unused variables from raising warnings. */
    ProgressCallbackFunction progress = 0;
    EnumerationCallbackFunction enumeration = 0;
    (void)progress;
    (void)enumeration;
    switch (field)
    {
        case 0:
            return sizeof(ModuleInfo_t);
        case 1:
            return offsetof(ModuleInfo_t, serialNumber);
        case 2:
            return offsetof(ModuleInfo_t, macAddress);
        case 3:
            return offsetof(ModuleInfo_t, eepromChipName);
        case 4:
            return sizeof(ModuleConfigProperty_t);
        case 5:
            return sizeof(ProductFamilyInfo_t);
        case 6:
            return offsetof(ProductFamilyInfo_t, moduleType);
        case 7:
            return sizeof(StandardConfigInfo_t);
        case 8:
            return sizeof(StandardConfigInfo_t[2]);
        case 9:
            return sizeof(UnprogrammedModuleInfo_t);
        case 10:
            return offsetof(UnprogrammedModuleInfo_t, interfaceType);
        case 11:
            /* The last GUID byte, 0x12 or 18, is added to the size, so a 16-byte GUID gives 34 and
               a shifted member or a different size changes the result. */
            return sizeof(guid) + guid.Data4[7];
        case 12:
            /* The decimal weights keep four enumerators apart in one number while the first three
               stay below 10: values 1, 2, 3 and 4 would give 4321. */
            return (size_t)(FtdiDeviceModeStandard + 10 * SpiFlashDataWidthX4 + 100 * I2cSubaddressTwoBytes +
                            1000 * BaseboardTypeTolvaKt1R1);
        default:
            /* Any field outside 0 to 12 lands here, negative ones included. */
            return sizeof(KIVLIB_RESULT) + sizeof(EModuleType) + sizeof(EProgressOperation) +
                   sizeof(EFtdiDeviceMode);
    }
}
