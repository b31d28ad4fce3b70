#ifndef KIVLIB_H
#define KIVLIB_H
/*
 * KivLib: the core library's flat C interface. It finds the modules attached over an FT2232H or an FX3,
 * identifies each from its information EEPROM and runs module operations on them.
 *
 * Every function returns a KIVLIB_RESULT (0 on success, 0x80000000 plus a small number on failure) except
 * KivLib_GetErrorString, which gives the text of a code. Records are plain memory of fixed layout; their
 * texts are NUL-terminated and cut to fit their field.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(KIVLIB_BUILDING_LIBRARY)
#define KIVLIB_API __attribute__((visibility("default")))
#else
#define KIVLIB_API
#endif

/* ---- Status codes ------------------------------------------------------------------------------------ */

typedef int32_t KIVLIB_RESULT;

#define KIVLIB_SUCCESS ((KIVLIB_RESULT)0)
#define KIVLIB_ERROR_FILE_NOT_FOUND ((KIVLIB_RESULT)0x80000000u)
#define KIVLIB_ERROR_INVALID_ARGUMENT ((KIVLIB_RESULT)0x80000001u) /* a record size or buffer length */
#define KIVLIB_ERROR_NULL_POINTER ((KIVLIB_RESULT)0x80000002u)
#define KIVLIB_ERROR_NOT_SUPPORTED ((KIVLIB_RESULT)0x80000003u) /* not offered on this interface */
#define KIVLIB_ERROR_INVALID_MODULE_HANDLE ((KIVLIB_RESULT)0x80000004u)
#define KIVLIB_ERROR_INVALID_MODULE_INDEX ((KIVLIB_RESULT)0x80000005u)
#define KIVLIB_ERROR_INVALID_PROPERTY_INDEX ((KIVLIB_RESULT)0x80000006u)
#define KIVLIB_ERROR_UNSUPPORTED_FPGA_VENDOR ((KIVLIB_RESULT)0x80000007u)
#define KIVLIB_ERROR_INVALID_FILE_EXTENSION ((KIVLIB_RESULT)0x80000008u)
#define KIVLIB_ERROR_READ_MODULE_EEPROM ((KIVLIB_RESULT)0x80000009u)
#define KIVLIB_ERROR_SET_FLASH_DATA_WIDTH ((KIVLIB_RESULT)0x8000000Au)
#define KIVLIB_ERROR_PROGRAM_FLASH ((KIVLIB_RESULT)0x8000000Bu)
#define KIVLIB_ERROR_READ_FLASH ((KIVLIB_RESULT)0x8000000Cu)
#define KIVLIB_ERROR_ERASE_FLASH ((KIVLIB_RESULT)0x8000000Du)
#define KIVLIB_ERROR_INVALID_SERIAL_NUMBER ((KIVLIB_RESULT)0x8000000Eu)
#define KIVLIB_ERROR_OBJECT_NOT_NULL ((KIVLIB_RESULT)0x8000000Fu)
#define KIVLIB_ERROR_ILLEGAL_TYPECAST ((KIVLIB_RESULT)0x80000010u)
#define KIVLIB_ERROR_INVALID_ENUMERATOR_HANDLE ((KIVLIB_RESULT)0x80000011u)
#define KIVLIB_ERROR_PROGRESS_CALLBACK ((KIVLIB_RESULT)0x80000012u)
#define KIVLIB_ERROR_FILE_WRITE ((KIVLIB_RESULT)0x80000013u)
#define KIVLIB_ERROR_I2C_READ ((KIVLIB_RESULT)0x80000014u)
#define KIVLIB_ERROR_I2C_WRITE ((KIVLIB_RESULT)0x80000015u)
#define KIVLIB_ERROR_JTAG_SCAN ((KIVLIB_RESULT)0x80000016u)
#define KIVLIB_ERROR_PROGRAM_FPGA ((KIVLIB_RESULT)0x80000017u)
#define KIVLIB_ERROR_BOOT_FPGA ((KIVLIB_RESULT)0x80000018u)
#define KIVLIB_ERROR_BOOT_FROM_FLASH_TIMEOUT ((KIVLIB_RESULT)0x80000019u)
#define KIVLIB_ERROR_FX3_CREATE_CHANNEL ((KIVLIB_RESULT)0x8000001Au)
#define KIVLIB_ERROR_FX3_OPEN_CHANNEL ((KIVLIB_RESULT)0x8000001Bu)
#define KIVLIB_ERROR_FX3_ENUMERATE ((KIVLIB_RESULT)0x8000001Cu)
#define KIVLIB_ERROR_FX3_DEVICE_COUNT ((KIVLIB_RESULT)0x8000001Du)
#define KIVLIB_ERROR_FX3_CONFIGURE ((KIVLIB_RESULT)0x8000001Eu)
#define KIVLIB_ERROR_FX3_CLOSE_CHANNEL ((KIVLIB_RESULT)0x8000001Fu)
#define KIVLIB_ERROR_FX3_PROGRAM_FLASH ((KIVLIB_RESULT)0x80000020u) /* the FX3 controller's own flash */
#define KIVLIB_ERROR_FX3_ERASE_FLASH ((KIVLIB_RESULT)0x80000021u)   /* the FX3 controller's own flash */
#define KIVLIB_ERROR_FTDI_CREATE_CHANNEL ((KIVLIB_RESULT)0x80000022u)
#define KIVLIB_ERROR_FTDI_OPEN_CHANNEL ((KIVLIB_RESULT)0x80000023u)
#define KIVLIB_ERROR_EEPROM_TRANSPORT ((KIVLIB_RESULT)0x80000024u)
#define KIVLIB_ERROR_FTDI_ENUMERATE ((KIVLIB_RESULT)0x80000025u)
#define KIVLIB_ERROR_FTDI_DEVICE_COUNT ((KIVLIB_RESULT)0x80000026u)
#define KIVLIB_ERROR_FTDI_COM_PORT ((KIVLIB_RESULT)0x80000027u)
#define KIVLIB_ERROR_FTDI_CONFIGURE ((KIVLIB_RESULT)0x80000028u)
#define KIVLIB_ERROR_FTDI_CLOSE_CHANNEL ((KIVLIB_RESULT)0x80000029u)
#define KIVLIB_ERROR_JTAG_OPEN_STATE ((KIVLIB_RESULT)0x8000002Au)
#define KIVLIB_ERROR_FTDI_SET_GPIO ((KIVLIB_RESULT)0x8000002Bu)
#define KIVLIB_ERROR_FTDI_SET_DEVICE_MODE ((KIVLIB_RESULT)0x8000002Cu)
#define KIVLIB_ERROR_FTDI_READ_GPIO ((KIVLIB_RESULT)0x8000002Du)
#define KIVLIB_ERROR_I2C_CLOCK_RATE ((KIVLIB_RESULT)0x8000002Eu)
#define KIVLIB_ERROR_JTAG_CLOCK_RATE ((KIVLIB_RESULT)0x8000002Fu)
#define KIVLIB_ERROR_NO_SYSTEM_CONTROLLER ((KIVLIB_RESULT)0x80000030u)
#define KIVLIB_ERROR_FTDI_CYCLE_PORT ((KIVLIB_RESULT)0x80000031u)
/* The file given as FX3 firmware is not an FX3 firmware image; nothing was written. */
#define KIVLIB_ERROR_NOT_FX3_FIRMWARE_IMAGE ((KIVLIB_RESULT)0x80000032u)
#define KIVLIB_ERROR_NOT_FX3_CHANNEL ((KIVLIB_RESULT)0x80000033u)
#define KIVLIB_ERROR_NOT_FTDI_CHANNEL ((KIVLIB_RESULT)0x80000034u)
#define KIVLIB_ERROR_DS28CN01_OPERATION ((KIVLIB_RESULT)0x80000035u)
/* The module's secure EEPROM had its configuration locked by another system, with settings this library does
 * not provision; nothing was written. */
#define KIVLIB_ERROR_EEPROM_FOREIGN_CONFIGURATION ((KIVLIB_RESULT)0x80000036u)
#define KIVLIB_ERROR_DS28CN01_WRITE_VERIFY ((KIVLIB_RESULT)0x80000037u)
#define KIVLIB_ERROR_XML_DATA_NOT_LOADED ((KIVLIB_RESULT)0x80000038u)
#define KIVLIB_ERROR_XML_PARSE ((KIVLIB_RESULT)0x80000039u)
#define KIVLIB_ERROR_INVALID_FAMILY_INDEX ((KIVLIB_RESULT)0x8000003Au)
#define KIVLIB_ERROR_INVALID_FAMILY_NAME ((KIVLIB_RESULT)0x8000003Bu)
#define KIVLIB_ERROR_INVALID_FAMILY_CODE ((KIVLIB_RESULT)0x8000003Cu)
#define KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION ((KIVLIB_RESULT)0x8000003Du)
#define KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION_INDEX ((KIVLIB_RESULT)0x8000003Eu)
#define KIVLIB_ERROR_CONFIGURATION_MISMATCH ((KIVLIB_RESULT)0x8000003Fu)
#define KIVLIB_ERROR_EEPROM_TYPE_NOT_SET ((KIVLIB_RESULT)0x80000040u)
#define KIVLIB_ERROR_EEPROM_TYPE_WITHOUT_DRIVER ((KIVLIB_RESULT)0x80000041u)
#define KIVLIB_ERROR_SHA1_INITIALISE ((KIVLIB_RESULT)0x80000042u)
/* The ATSHA204A driver and its transports. */
#define KIVLIB_ERROR_ATSHA204A_NOT_INITIALISED ((KIVLIB_RESULT)0x80000043u)
#define KIVLIB_ERROR_ATSHA204A_WAKE ((KIVLIB_RESULT)0x80000044u)
#define KIVLIB_ERROR_ATSHA204A_I2C_TRANSFER ((KIVLIB_RESULT)0x80000045u)
#define KIVLIB_ERROR_ATSHA204A_ADDRESS ((KIVLIB_RESULT)0x80000046u)
#define KIVLIB_ERROR_ATSHA204A_CRC ((KIVLIB_RESULT)0x80000047u)
#define KIVLIB_ERROR_ATSHA204A_EXECUTION ((KIVLIB_RESULT)0x80000049u)
#define KIVLIB_ERROR_ATSHA204A_FIRST_COMMAND_AFTER_WAKE ((KIVLIB_RESULT)0x8000004Au)
#define KIVLIB_ERROR_ATSHA204A_MAC_MISCOMPARE ((KIVLIB_RESULT)0x8000004Bu)
#define KIVLIB_ERROR_ATSHA204A_STATUS ((KIVLIB_RESULT)0x8000004Cu)
#define KIVLIB_ERROR_ATSHA204A_PARSE ((KIVLIB_RESULT)0x8000004Du)
#define KIVLIB_ERROR_ATSHA204A_CLEAR_NOT_SUPPORTED ((KIVLIB_RESULT)0x8000004Fu)
#define KIVLIB_ERROR_ATSHA204A_WAKE_ANSWER ((KIVLIB_RESULT)0x80000050u)
#define KIVLIB_ERROR_ATSHA204A_WRITE_VERIFY ((KIVLIB_RESULT)0x80000051u)
#define KIVLIB_ERROR_ATSHA204A_SLOT_NUMBER ((KIVLIB_RESULT)0x80000052u)

/* ---- Enumerations: 32-bit integers with named values ------------------------------------------------- */

typedef int32_t EModuleInterfaceType;
enum
{
    ModuleInterfaceFtdi2232h = 1, /* "FTDI 2232H" */
    ModuleInterfaceCypressFx3 = 2 /* "Cypress FX3" */
};

typedef int32_t EModuleType;
enum
{
    ModuleTypeFpga = 1,
    ModuleTypeSoc = 2
};

typedef int32_t EFpgaVendor;
enum
{
    FpgaVendorXilinx = 1,
    FpgaVendorAltera = 2
};

typedef int32_t EEepromType;
enum
{
    EepromTypeMaximDs28cn01 = 1, /* "Maxim DS28CN01" */
    EepromTypeAtmelAtsha204a = 2 /* "Atmel ATSHA204A" */
};

/* The type ID that the base board's system controller reports (0 to 31); 0 when none answered. */
typedef uint32_t EBaseboardType;
enum
{
    BaseboardTypeNone = 0,
    BaseboardTypeBrennaWn1R1 = 15,
    BaseboardTypeBrennaPlusWn1R4 = 27,
    BaseboardTypeBrennaWn1R3 = 28,
    BaseboardTypeTolvaKt1R2 = 29,
    BaseboardTypeBrennaWn1R2 = 30,
    BaseboardTypeTolvaKt1R1 = 31
};

typedef int32_t EProgressOperation;
enum
{
    ProgressOperationFpgaProgramming = 0,
    ProgressOperationSpiFlashErase = 1,
    ProgressOperationSpiFlashProgramming = 2,
    ProgressOperationSpiFlashRead = 3,
    ProgressOperationI2cWrite = 4,
    ProgressOperationI2cRead = 5
};

typedef int32_t EEnumerationEvent;
enum
{
    EnumerationEventStarted = 0,
    EnumerationEventUnprogrammedModuleFound = 2,
    EnumerationEventFinished = 3
};

typedef int32_t ETestPattern;
enum
{
    TestPatternRandom = 0,
    TestPatternIncrementing = 1,
    TestPatternAllZeros = 2,
    TestPatternAllOnes = 3
};

/* Shared with the FTDI and FX3 libraries with the same names, type and values; whichever header comes first
 * defines them. */
#ifndef KIV_ESPIFLASHDATAWIDTH_DEFINED
#define KIV_ESPIFLASHDATAWIDTH_DEFINED
typedef int32_t ESpiFlashDataWidth;
enum
{
    SpiFlashDataWidthX1 = 0,
    SpiFlashDataWidthX4 = 1
};
#endif

#ifndef KIV_EI2CSUBADDRESSTYPE_DEFINED
#define KIV_EI2CSUBADDRESSTYPE_DEFINED
typedef int32_t EI2cSubaddressType;
enum
{
    I2cSubaddressNone = 0,
    I2cSubaddressOneByte = 1,
    I2cSubaddressTwoBytes = 2 /* sent high byte first */
};
#endif

/* Shared with the FTDI library. */
#ifndef KIV_EFTDIDEVICEMODE_DEFINED
#define KIV_EFTDIDEVICEMODE_DEFINED
typedef int32_t EFtdiDeviceMode;
enum
{
    FtdiDeviceModeXilinxJtag = 0,
    FtdiDeviceModeStandard = 1,
};
#endif

/* The driver interface GUID, laid out as on Windows (16 bytes); shared with the FX3 library. */
#ifndef KIV_GUID_DEFINED
#define KIV_GUID_DEFINED
typedef struct _GUID
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
#endif

/* ---- Records ----------------------------------------------------------------------------------------- */

/* One identified (programmed) module. 320 bytes. */
typedef struct ModuleInfo_t
{
    char productFamilyName[64];
    char configurationName[64]; /* the standard configuration the EEPROM holds, or "Custom" */
    uint8_t revision;
    uint32_t serialNumber;
    uint64_t macAddress;     /* 48 bits in the low bits */
    char macAddressText[20]; /* "00:0A:35:01:02:03" */
    uint32_t interfaceType;  /* EModuleInterfaceType */
    char interfaceName[64];  /* "FTDI 2232H" or "Cypress FX3" */
    int32_t moduleType;      /* EModuleType */
    int32_t fpgaVendor;      /* EFpgaVendor */
    uint32_t baseboardType;  /* EBaseboardType */
    uint16_t firmwareYear;   /* of the system controller; year, month and day are 0 when none answered */
    uint8_t firmwareMonth;
    uint8_t firmwareDay;
    uint32_t eepromType;     /* EEepromType */
    char eepromChipName[68]; /* "Maxim DS28CN01" or "Atmel ATSHA204A" */
} ModuleInfo_t;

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

/* One standard configuration of a family. 129 bytes, byte-aligned. */
#pragma pack(push, 1)
typedef struct StandardConfigInfo_t
{
    char name[128];
    uint8_t propertyCount;
} StandardConfigInfo_t;
#pragma pack(pop)

/* One module whose EEPROM carries no product family. 72 bytes. */
typedef struct UnprogrammedModuleInfo_t
{
    uint8_t i2cAddress;     /* at which its EEPROM answered */
    char text[67];          /* always "Undefined" */
    uint32_t interfaceType; /* EModuleInterfaceType */
} UnprogrammedModuleInfo_t;

#ifdef __cplusplus
#define KIVLIB_STATIC_ASSERT static_assert
#else
#define KIVLIB_STATIC_ASSERT _Static_assert
#endif

KIVLIB_STATIC_ASSERT(sizeof(ModuleInfo_t) == 320, "ModuleInfo_t is 320 bytes");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, configurationName) == 64, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, revision) == 128, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, serialNumber) == 132, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, macAddress) == 136, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, macAddressText) == 144, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, interfaceType) == 164, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, interfaceName) == 168, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, moduleType) == 232, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, fpgaVendor) == 236, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, baseboardType) == 240, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, firmwareYear) == 244, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, firmwareMonth) == 246, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, firmwareDay) == 247, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, eepromType) == 248, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ModuleInfo_t, eepromChipName) == 252, "ModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(sizeof(ModuleConfigProperty_t) == 128, "ModuleConfigProperty_t is 128 bytes");
KIVLIB_STATIC_ASSERT(offsetof(ModuleConfigProperty_t, value) == 64, "ModuleConfigProperty_t layout");
KIVLIB_STATIC_ASSERT(sizeof(ProductFamilyInfo_t) == 76, "ProductFamilyInfo_t is 76 bytes");
KIVLIB_STATIC_ASSERT(offsetof(ProductFamilyInfo_t, standardConfigurationCount) == 64,
                     "ProductFamilyInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ProductFamilyInfo_t, fpgaVendor) == 68, "ProductFamilyInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(ProductFamilyInfo_t, moduleType) == 72, "ProductFamilyInfo_t layout");
KIVLIB_STATIC_ASSERT(sizeof(StandardConfigInfo_t) == 129, "StandardConfigInfo_t is 129 bytes");
KIVLIB_STATIC_ASSERT(offsetof(StandardConfigInfo_t, propertyCount) == 128, "StandardConfigInfo_t layout");
KIVLIB_STATIC_ASSERT(sizeof(UnprogrammedModuleInfo_t) == 72, "UnprogrammedModuleInfo_t is 72 bytes");
KIVLIB_STATIC_ASSERT(offsetof(UnprogrammedModuleInfo_t, text) == 1, "UnprogrammedModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(offsetof(UnprogrammedModuleInfo_t, interfaceType) == 68,
                     "UnprogrammedModuleInfo_t layout");
KIVLIB_STATIC_ASSERT(sizeof(GUID) == 16, "GUID is passed by value as 16 bytes");
KIVLIB_STATIC_ASSERT(sizeof(EModuleInterfaceType) == 4 && sizeof(EProgressOperation) == 4,
                     "enumerations are 32-bit");
KIVLIB_STATIC_ASSERT(sizeof(EFtdiDeviceMode) == 4 && sizeof(ESpiFlashDataWidth) == 4,
                     "enumerations are 32-bit");

#undef KIVLIB_STATIC_ASSERT

/* ---- Callbacks --------------------------------------------------------------------------------------- */

/* operation: EProgressOperation; state 0 started, 1 running, 2 finished; value a percentage, or -1 where the
 * step has none. Runs on the thread that called the module operation, inside that call. */
typedef void (*ProgressCallbackFunction)(int operation, int state, int value, void* user);

/* event: EEnumerationEvent. Events 0 and 3 run on the thread that called the enumeration, event 2 on one of
 * the enumerator's identification threads. */
typedef void (*EnumerationCallbackFunction)(int event, void* user);

/* ---- Handles ----------------------------------------------------------------------------------------- */

/* Opaque: the caller owns each handle it creates and gives it back with the matching Destroy function. */
typedef struct KivLibModuleEnumerator* KivLibEnumeratorHandle;
typedef struct KivLibModuleChannel* KivLibChannelHandle;
typedef struct KivLibUnprogrammedModuleChannel* KivLibUnprogrammedChannelHandle;

/* ---- Functions --------------------------------------------------------------------------------------- */

#ifdef __cplusplus
extern "C"
{
#endif

    /* Enumerator and configuration data. */
    KIVLIB_API KIVLIB_RESULT KivLib_CreateModuleEnumerator(KivLibEnumeratorHandle* out);
    KIVLIB_API KIVLIB_RESULT KivLib_DestroyModuleEnumerator(KivLibEnumeratorHandle* inout);
    KIVLIB_API KIVLIB_RESULT KivLib_SetXmlConfigurationDataFolderPath(KivLibEnumeratorHandle enumerator,
                                                                      const char* folderPath);
    KIVLIB_API KIVLIB_RESULT KivLib_LoadXmlConfigurationData(KivLibEnumeratorHandle enumerator);
    KIVLIB_API KIVLIB_RESULT KivLib_GenerateModuleConfigurationConstantFiles(KivLibEnumeratorHandle enumerator);
    KIVLIB_API KIVLIB_RESULT KivLib_SetEnumerationCallbackFunction(KivLibEnumeratorHandle enumerator,
                                                                   EnumerationCallbackFunction callback,
                                                                   void* user);
    KIVLIB_API KIVLIB_RESULT KivLib_SetFx3DriverGuid(KivLibEnumeratorHandle enumerator, GUID guid);

    /* Enumeration and programmed modules. */
    KIVLIB_API KIVLIB_RESULT KivLib_EnumerateModules(KivLibEnumeratorHandle enumerator);
    KIVLIB_API KIVLIB_RESULT KivLib_EnumerateProgrammedAndUnprogrammedModules(KivLibEnumeratorHandle enumerator,
                                                                              bool programmed, bool unprogrammed);
    KIVLIB_API KIVLIB_RESULT KivLib_GetConnectedModuleCount(KivLibEnumeratorHandle enumerator, uint8_t* count);
    KIVLIB_API KIVLIB_RESULT KivLib_GetModuleInfo(KivLibEnumeratorHandle enumerator, uint8_t index,
                                                  ModuleInfo_t* info, int size);
    KIVLIB_API KIVLIB_RESULT KivLib_CreateModuleChannelByIndex(KivLibEnumeratorHandle enumerator, uint8_t index,
                                                               KivLibChannelHandle* channel);
    KIVLIB_API KIVLIB_RESULT KivLib_CreateModuleChannelBySerialNumber(KivLibEnumeratorHandle enumerator,
                                                                      uint32_t serialNumber,
                                                                      KivLibChannelHandle* channel);
    KIVLIB_API KIVLIB_RESULT KivLib_DestroyModuleChannel(KivLibChannelHandle* inout);
    KIVLIB_API KIVLIB_RESULT KivLib_GetConfigurationPropertyCount(KivLibChannelHandle channel, uint8_t* count);
    KIVLIB_API KIVLIB_RESULT KivLib_GetConfigurationProperty(KivLibChannelHandle channel, uint8_t index,
                                                             ModuleConfigProperty_t* property, int size);

    /* Product families and standard configurations. */
    KIVLIB_API KIVLIB_RESULT KivLib_GetProductFamilyCount(KivLibEnumeratorHandle enumerator, uint8_t* count);
    KIVLIB_API KIVLIB_RESULT KivLib_GetProductFamilyInfo(KivLibEnumeratorHandle enumerator, uint8_t index,
                                                         ProductFamilyInfo_t* info, int size);
    KIVLIB_API KIVLIB_RESULT KivLib_GetStandardConfigInfo(KivLibEnumeratorHandle enumerator, const char* familyName,
                                                          uint8_t index, StandardConfigInfo_t* info, int size);
    KIVLIB_API KIVLIB_RESULT KivLib_GetConfigPropertyInfo(KivLibEnumeratorHandle enumerator, const char* familyName,
                                                          const char* configurationName, uint8_t index,
                                                          ModuleConfigProperty_t* property, int size);

    /* Module operations. dataWidth: ESpiFlashDataWidth; pattern: ETestPattern; operation: EProgressOperation;
     * subAddressKind: EI2cSubaddressType. */
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramSpiFlash(KivLibChannelHandle channel, uint32_t startAddress,
                                                    uint32_t length, const uint8_t* data, int dataWidth,
                                                    bool preserveBoundaryData, bool verify,
                                                    bool bootAfterProgramming, uint32_t bootTimeoutMs);
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramSpiFlashFromFile(KivLibChannelHandle channel, uint32_t startAddress,
                                                            const char* path, int dataWidth,
                                                            bool preserveBoundaryData, bool verify,
                                                            bool bootAfterProgramming, uint32_t bootTimeoutMs);
    KIVLIB_API KIVLIB_RESULT KivLib_ReadSpiFlash(KivLibChannelHandle channel, uint32_t startAddress,
                                                 uint32_t length, uint8_t* out);
    KIVLIB_API KIVLIB_RESULT KivLib_ReadSpiFlashToFile(KivLibChannelHandle channel, uint32_t startAddress,
                                                       uint32_t length, const char* path);
    KIVLIB_API KIVLIB_RESULT KivLib_ReadSpiFlashChipToFile(KivLibChannelHandle channel, const char* path);
    KIVLIB_API KIVLIB_RESULT KivLib_EraseSpiFlashChip(KivLibChannelHandle channel);
    KIVLIB_API KIVLIB_RESULT KivLib_EraseSpiFlashPartial(KivLibChannelHandle channel, uint32_t startAddress,
                                                         uint32_t length, bool preserveBoundaryData);
    KIVLIB_API KIVLIB_RESULT KivLib_TestSpiFlash(KivLibChannelHandle channel, uint32_t startAddress,
                                                 uint32_t length, bool preserveBoundaryData, int pattern);
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramFpga(KivLibChannelHandle channel, const uint8_t* data, uint32_t length);
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramFpgaFromFile(KivLibChannelHandle channel, const char* path);
    KIVLIB_API KIVLIB_RESULT KivLib_BootFpgaFromSpiFlash(KivLibChannelHandle channel, uint32_t bootTimeoutMs);
    KIVLIB_API KIVLIB_RESULT KivLib_SetProgressCallbackFunction(KivLibChannelHandle channel, int operation,
                                                                ProgressCallbackFunction callback, void* user);
    KIVLIB_API KIVLIB_RESULT KivLib_OpenI2cAccess(KivLibChannelHandle channel, uint32_t clockRateHz);
    KIVLIB_API KIVLIB_RESULT KivLib_CloseI2cAccess(KivLibChannelHandle channel);
    KIVLIB_API KIVLIB_RESULT KivLib_I2cRead(KivLibChannelHandle channel, uint8_t deviceAddress, uint32_t subAddress,
                                            int subAddressKind, uint8_t* out, uint32_t length);
    KIVLIB_API KIVLIB_RESULT KivLib_I2cWrite(KivLibChannelHandle channel, uint8_t deviceAddress,
                                             uint32_t subAddress, int subAddressKind, const uint8_t* data,
                                             uint32_t length);
    KIVLIB_API KIVLIB_RESULT KivLib_ClearEeprom(KivLibChannelHandle channel);

    /* JTAG and base board (FT2232H modules only), the FX3 controller's own flash (FX3 modules only). */
    KIVLIB_API KIVLIB_RESULT KivLib_Jtag_ReadWrite(KivLibChannelHandle channel, const uint8_t* tmsBits,
                                                   const uint8_t* tdiBits, uint8_t* tdoBits, uint32_t bitCount);
    KIVLIB_API KIVLIB_RESULT KivLib_OpenJtagAccess(KivLibChannelHandle channel, uint32_t clockRateHz);
    KIVLIB_API KIVLIB_RESULT KivLib_JtagIsOpen(KivLibChannelHandle channel, bool* isOpen);
    KIVLIB_API KIVLIB_RESULT KivLib_CloseJtagAccess(KivLibChannelHandle channel);
    KIVLIB_API KIVLIB_RESULT KivLib_JtagSetClockRate(KivLibChannelHandle channel, uint32_t clockRateHz);
    KIVLIB_API KIVLIB_RESULT KivLib_GetFtdiDeviceComPortNumber(KivLibChannelHandle channel, uint8_t* comPort);
    KIVLIB_API KIVLIB_RESULT KivLib_SetBaseboardFtdiDeviceMode(KivLibChannelHandle channel, int mode);
    KIVLIB_API KIVLIB_RESULT KivLib_CycleFtdiDevicePort(KivLibChannelHandle channel, bool reopen);
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramCypressFx3SpiFlash(KivLibChannelHandle channel, const char* imagePath);
    KIVLIB_API KIVLIB_RESULT KivLib_EraseCypressFx3SpiFlash(KivLibChannelHandle channel);

    /* Modules whose EEPROM carries no product data, and programming that EEPROM. */
    KIVLIB_API KIVLIB_RESULT KivLib_GetConnectedUnprogrammedModuleCount(KivLibEnumeratorHandle enumerator,
                                                                        uint8_t* count);
    KIVLIB_API KIVLIB_RESULT KivLib_GetUnprogrammedModuleInfo(KivLibEnumeratorHandle enumerator, uint8_t index,
                                                              UnprogrammedModuleInfo_t* info, int size);
    KIVLIB_API KIVLIB_RESULT KivLib_CreateUnprogrammedModuleChannel(KivLibEnumeratorHandle enumerator,
                                                                    uint8_t index,
                                                                    KivLibUnprogrammedChannelHandle* channel);
    KIVLIB_API KIVLIB_RESULT KivLib_DestroyUnprogrammedModuleChannel(KivLibUnprogrammedChannelHandle* inout);
    KIVLIB_API KIVLIB_RESULT KivLib_SetUnprogrammedModuleProgressCallbackFunction(
        KivLibUnprogrammedChannelHandle channel, int operation, ProgressCallbackFunction callback, void* user);
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramModuleEeprom(KivLibEnumeratorHandle enumerator,
                                                        KivLibUnprogrammedChannelHandle channel,
                                                        const char* familyName, const char* configurationName,
                                                        uint32_t serialNumber, uint8_t revision,
                                                        uint64_t macAddress);

    /* Diagnostics: the lines of this library and of the two device libraries go under one path. */
    KIVLIB_API KIVLIB_RESULT KivLib_EnableDiagnosticLogging(int severity);
    KIVLIB_API KIVLIB_RESULT KivLib_EnableDiagnosticLoggingCustomFilePath(int severity, const char* path);
    KIVLIB_API KIVLIB_RESULT KivLib_SetDiagnosticsLoggingSeverityThreshold(int severity);

    /* The text of a status code; "Unrecognised error code" for a code without one. The text lives as long as
     * the library is loaded. Valid at any time, from any thread. */
    KIVLIB_API const char* KivLib_GetErrorString(KIVLIB_RESULT code);

#ifdef __cplusplus
}
#endif

#endif /* KIVLIB_H */
