#include "ModuleConfigConstants.h"

//-------------------------------------------------------------------------------------------------
// Alpha 2
//-------------------------------------------------------------------------------------------------

#if TARGET_MODULE == ALPHA_2
 const ModulePropertyValueKey_t ALPHA_2_BOOT_MODE_PRIMARY_VALUE_KEY[2] = {
{0, "Flash\0" }, 
{1, "JTAG\0" }
 };
#endif

