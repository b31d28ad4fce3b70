/*
 * Gives the selected module's constants names without a module prefix, so code written against
 * these names needs no change per target; for another target none of them is defined.
 */
#include "ModuleConfigConstants.h"

//-------------------------------------------------------------------------------------------------
// Alpha 2
//-------------------------------------------------------------------------------------------------

#if TARGET_MODULE == ALPHA_2
#define CONFIG_PROPERTY_COUNT ALPHA_2_PROPERTY_COUNT
#define MODULE_NAME ALPHA_2_MODULE_NAME
#define MAX_CONFIG_PROPERTY_NAME_LENGTH_CHARACTERS ALPHA_2_MAX_CONFIG_PROPERTY_NAME_LENGTH_CHARACTERS
#define CONFIG_PROPERTIES_LENGTH_BYTES ALPHA_2_CONFIG_PROPERTIES_LENGTH_BYTES
#define CONFIG_PROPERTIES_START_ADDRESS ALPHA_2_CONFIG_PROPERTIES_START_ADDRESS
#endif

