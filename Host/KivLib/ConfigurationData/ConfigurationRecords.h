#ifndef KIVLIB_CONFIGURATION_RECORDS_H
#define KIVLIB_CONFIGURATION_RECORDS_H
/* Records and enumerations of the product-family and configuration queries, in the fixed layouts that the
   core library's C interface copies into its callers' memory. Plain C, so that the public C header can
   include it unchanged. */

#include <stdint.h>

typedef int32_t KIVLIB_RESULT;

typedef enum EModuleType
{
    ModuleTypeFpga = 1,
    ModuleTypeSoc = 2
} EModuleType;

typedef enum EFpgaVendor
{
    FpgaVendorXilinx = 1,
    FpgaVendorAltera = 2
} EFpgaVendor;

/* One configuration property as text: its name and its display value. 128 bytes. */
typedef struct ModuleConfigProperty_t
{
    char description[64];
    char value[64];
} ModuleConfigProperty_t;

/* One product family. 76 bytes. */
typedef struct ProductFamilyInfo_t
{
    char name[64];
    uint8_t standardConfigurationCount;
    int32_t fpgaVendor; /* EFpgaVendor */
    int32_t moduleType; /* EModuleType */
} ProductFamilyInfo_t;

/* One standard configuration of a family. 129 bytes. */
typedef struct StandardConfigInfo_t
{
    char name[128];
    uint8_t propertyCount;
} StandardConfigInfo_t;

#ifdef __cplusplus
static_assert(sizeof(ModuleConfigProperty_t) == 128, "ModuleConfigProperty_t is 128 bytes");
static_assert(sizeof(ProductFamilyInfo_t) == 76, "ProductFamilyInfo_t is 76 bytes");
static_assert(sizeof(StandardConfigInfo_t) == 129, "StandardConfigInfo_t is 129 bytes");
#endif

#endif
