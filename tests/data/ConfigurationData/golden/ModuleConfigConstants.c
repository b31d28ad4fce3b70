/*
 * Defines the module name and the property table for an Alpha 2 build, and nothing for another
 * target.
 */
#include "ModuleConfigConstants.h"



//-------------------------------------------------------------------------------------------------
// Alpha 2
//-------------------------------------------------------------------------------------------------

#if TARGET_MODULE == ALPHA_2

char ALPHA_2_MODULE_NAME[MAX_MODULE_NAME_LENGTH_CHARACTERS] = "Alpha 2+";
ModuleConfigProperty_t ALPHA_2_CONFIG_PROPERTIES[ALPHA_2_PROPERTY_COUNT] = {
{ "Boot Mode (primary)\0", 0x21, 1, 0, 0, 0, 1, 0, 2, (ModulePropertyValueKey_t*)&ALPHA_2_BOOT_MODE_PRIMARY_VALUE_KEY, 0, 0 }, 
{ "Speed Grade\0", 0x20, 2, 0, 1, 1, 3, 1, 0, NULL, 0, 0 } };
// The cast turns a pointer to the whole array into one to its first element, so code can index
// properties without naming the module.
ModuleConfigProperty_t* g_pConfigProperties = (ModuleConfigProperty_t*)&ALPHA_2_CONFIG_PROPERTIES;
#endif
