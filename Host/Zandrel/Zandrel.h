#ifndef ZANDREL_H
#define ZANDREL_H
/*
 * Zandrel: access to FX3 USB controllers that run the slave-FIFO firmware, through a flat C interface.
 *
 * Every export returns a ZANDREL_RESULT: 0 on success, 0x80000000 plus a small number on failure. Handles
 * are opaque; the caller owns each handle it creates and releases it with the matching Destroy export.
 * A handle is used by one thread at a time. Progress callbacks run on the thread that called the operation.
 * Channels of one device may be used by threads of their own: their commands take turns on the device, a
 * call waiting while another channel's command runs. A call from a progress callback does not wait: on the
 * device of the operation it reports on, or on another device that is busy, it returns
 * ZANDREL_ERROR_DEVICE_OPEN_FAILED.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZANDREL_EXTERN_C extern "C"
#else
#define ZANDREL_EXTERN_C
#endif

#define ZANDREL_API ZANDREL_EXTERN_C __attribute__((visibility("default")))

/* ---- Status codes ------------------------------------------------------------------------------------ */

typedef int32_t ZANDREL_RESULT;

#define ZANDREL_SUCCESS ((ZANDREL_RESULT)0)
/* Zero length, record size other than 1292, unknown I2C sub-address type, data shorter than its pages. */
#define ZANDREL_ERROR_INVALID_ARGUMENT ((ZANDREL_RESULT)0x80000000)
#define ZANDREL_ERROR_FIRMWARE_DOWNLOAD_FAILED ((ZANDREL_RESULT)0x80000001)
#define ZANDREL_ERROR_FILE_NOT_FOUND ((ZANDREL_RESULT)0x80000003)
#define ZANDREL_ERROR_INVALID_DEVICE_INDEX ((ZANDREL_RESULT)0x80000004)
#define ZANDREL_ERROR_UNSUPPORTED_FIRMWARE ((ZANDREL_RESULT)0x80000006)
#define ZANDREL_ERROR_DEVICE_OPEN_FAILED ((ZANDREL_RESULT)0x8000000A)
#define ZANDREL_ERROR_DATA_LARGER_THAN_FLASH ((ZANDREL_RESULT)0x8000000B)
#define ZANDREL_ERROR_NULL_POINTER ((ZANDREL_RESULT)0x8000000C)
#define ZANDREL_ERROR_NULL_HANDLE ((ZANDREL_RESULT)0x8000000D)
#define ZANDREL_ERROR_BOOTLOADER_NOT_RUNNING ((ZANDREL_RESULT)0x8000000F)
#define ZANDREL_ERROR_FILE_WRITE_FAILED ((ZANDREL_RESULT)0x80000012)
#define ZANDREL_ERROR_I2C_VERIFY_FAILED ((ZANDREL_RESULT)0x80000013)
#define ZANDREL_ERROR_ENDPOINT_LAYOUT ((ZANDREL_RESULT)0x80000017)
#define ZANDREL_ERROR_TRANSFER_TO_DEVICE ((ZANDREL_RESULT)0x80000018)
#define ZANDREL_ERROR_TRANSFER_FROM_DEVICE ((ZANDREL_RESULT)0x80000019)
#define ZANDREL_ERROR_ACK_STATUS ((ZANDREL_RESULT)0x8000001A)
#define ZANDREL_ERROR_ACK_COMMAND_MISMATCH ((ZANDREL_RESULT)0x8000001B)
#define ZANDREL_ERROR_FLASH_VERIFY_FAILED ((ZANDREL_RESULT)0x8000001C)
#define ZANDREL_ERROR_INVALID_FLASH_ID ((ZANDREL_RESULT)0x8000001D)
/* Not an FX3 firmware image: a ".img" file expected under another extension, or a file or data for the FX3
 * (the firmware exports, the start of the FX3's boot flash) that the boot loader would not accept. */
#define ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG ((ZANDREL_RESULT)0x8000001E)
#define ZANDREL_ERROR_NOT_PAGE_ALIGNED ((ZANDREL_RESULT)0x8000001F)

/* ---- Platform records -------------------------------------------------------------------------------- */

/* The driver interface GUID, laid out as on Windows (16 bytes). */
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

/* An overlapped-transfer record as the 32-bit Windows one (20 bytes); hEvent is an event token of the USB
 * access layer, not an operating-system handle. */
#ifndef KIV_OVERLAPPED_DEFINED
#define KIV_OVERLAPPED_DEFINED
typedef struct _OVERLAPPED
{
    uint32_t Internal;
    uint32_t InternalHigh;
    uint32_t Offset;
    uint32_t OffsetHigh;
    uint32_t hEvent;
} OVERLAPPED;
#endif

/* ---- Records ----------------------------------------------------------------------------------------- */

/* One FX3 device as the enumeration found it; texts are NUL-terminated and at most 255 characters. */
typedef struct CypressFx3DeviceInfo_t
{
    uint16_t VendorID;
    uint16_t ProductID;
    char DeviceName[256];
    char FriendlyName[256];
    char Manufacturer[256];
    char Product[256];
    char SerialNumber[256];
    uint32_t MaxPacketSize; /* of the control endpoint */
    uint8_t Configurations;
    uint8_t Class;
    uint8_t Subclass;
} CypressFx3DeviceInfo_t;

#define ZANDREL_DEVICE_INFO_SIZE 1292u

#ifdef __cplusplus
static_assert(sizeof(CypressFx3DeviceInfo_t) == ZANDREL_DEVICE_INFO_SIZE,
              "record size is part of the interface");
static_assert(offsetof(CypressFx3DeviceInfo_t, DeviceName) == 4, "record layout");
static_assert(offsetof(CypressFx3DeviceInfo_t, FriendlyName) == 260, "record layout");
static_assert(offsetof(CypressFx3DeviceInfo_t, Manufacturer) == 516, "record layout");
static_assert(offsetof(CypressFx3DeviceInfo_t, Product) == 772, "record layout");
static_assert(offsetof(CypressFx3DeviceInfo_t, SerialNumber) == 1028, "record layout");
static_assert(offsetof(CypressFx3DeviceInfo_t, MaxPacketSize) == 1284, "record layout");
static_assert(offsetof(CypressFx3DeviceInfo_t, Configurations) == 1288, "record layout");
static_assert(offsetof(CypressFx3DeviceInfo_t, Class) == 1289, "record layout");
static_assert(offsetof(CypressFx3DeviceInfo_t, Subclass) == 1290, "record layout");
static_assert(sizeof(GUID) == 16, "GUID is passed by value as 16 bytes");
#else
_Static_assert(sizeof(CypressFx3DeviceInfo_t) == ZANDREL_DEVICE_INFO_SIZE,
               "record size is part of the interface");
_Static_assert(offsetof(CypressFx3DeviceInfo_t, MaxPacketSize) == 1284, "record layout");
#endif

/* ---- Enumerations of the arguments ------------------------------------------------------------------- */

/* The flash a flash export works on. */
typedef enum ZandrelFlashTarget
{
    ZandrelFlashTargetFx3 = 0,   /* the FX3 controller's own SPI boot flash */
    ZandrelFlashTargetModule = 1 /* the module's SPI flash */
} ZandrelFlashTarget;

/* The major digit of the device's USB release number. */
typedef enum ZandrelUsbSpeed
{
    ZandrelUsbSpeedFull = 1,
    ZandrelUsbSpeedHigh = 2,
    ZandrelUsbSpeedSuper = 3
} ZandrelUsbSpeed;

/* These two are shared with the FTDI library with the same names, type and values; whichever header comes
 * first defines them. */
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

typedef enum ZandrelSlaveFifoMode
{
    ZandrelSlaveFifo16Bit = 0,
    ZandrelSlaveFifo32Bit = 1
} ZandrelSlaveFifoMode;

/* Contents written by Zandrel_TestSpiFlash; any value other than these writes 0x00 bytes. */
typedef enum ZandrelTestPattern
{
    ZandrelTestPatternRandom = 0,    /* seeded from the current time */
    ZandrelTestPatternAscending = 1, /* byte i holds i modulo 256 */
    ZandrelTestPatternAllOnes = 3    /* 0xFF */
} ZandrelTestPattern;

/* ---- Progress ---------------------------------------------------------------------------------------- */

typedef enum ZandrelProgressOperation
{
    ZandrelProgressFpgaProgramming = 0,
    ZandrelProgressFlashErase = 1,
    ZandrelProgressFlashProgramming = 2,
    ZandrelProgressFlashRead = 3,
    ZandrelProgressI2cWrite = 4,
    ZandrelProgressI2cRead = 5
} ZandrelProgressOperation;

typedef enum ZandrelProgressState
{
    ZandrelProgressStarted = 0, /* value 0 */
    ZandrelProgressRunning = 1, /* value 0-99, or -1 when the step has no percentage */
    ZandrelProgressFinished = 2 /* value 100 */
} ZandrelProgressState;

typedef void (*ZandrelProgressCallback)(int operation, int state, int value, void* user);

/* ---- Driver interface GUIDs -------------------------------------------------------------------------- */

/* An FX3 that runs the system's slave-FIFO firmware: {4C0400CE-E5A4-43B2-AC8D-D046A6161216}. */
static const GUID ZANDREL_APPLICATION_GUID __attribute__((unused)) = {
    0x4C0400CEu, 0xE5A4u, 0x43B2u, {0xACu, 0x8Du, 0xD0u, 0x46u, 0xA6u, 0x16u, 0x12u, 0x16u}};

/* The driver's default binding, under which the boot loader and older firmware are listed:
 * {AE18AA60-7F6A-11D4-97DD-00010229B959}. */
static const GUID ZANDREL_CYPRESS_DEFAULT_GUID __attribute__((unused)) = {
    0xAE18AA60u, 0x7F6Au, 0x11D4u, {0x97u, 0xDDu, 0x00u, 0x01u, 0x02u, 0x29u, 0xB9u, 0x59u}};

/* ---- Handles ----------------------------------------------------------------------------------------- */

typedef struct ZandrelDeviceEnumerator_s* ZandrelDeviceEnumeratorHandle;
typedef struct ZandrelChannel_s* ZandrelChannelHandle;

/* ---- Enumerator and device information --------------------------------------------------------------- */

ZANDREL_API ZANDREL_RESULT Zandrel_CreateDeviceEnumerator(ZandrelDeviceEnumeratorHandle* enumerator);
ZANDREL_API ZANDREL_RESULT Zandrel_DestroyDeviceEnumerator(ZandrelDeviceEnumeratorHandle* enumerator);
ZANDREL_API ZANDREL_RESULT Zandrel_EnumerateDevices(ZandrelDeviceEnumeratorHandle enumerator,
                                                    GUID driverGuid);
ZANDREL_API ZANDREL_RESULT Zandrel_EnumerateDevicesAndAutoDownloadFirmware(
    ZandrelDeviceEnumeratorHandle enumerator, GUID driverGuid, const char* firmwareImagePath);
ZANDREL_API ZANDREL_RESULT Zandrel_GetConnectedDeviceCount(ZandrelDeviceEnumeratorHandle enumerator,
                                                           uint8_t* count);
ZANDREL_API ZANDREL_RESULT Zandrel_GetDeviceInfo(ZandrelDeviceEnumeratorHandle enumerator,
                                                 uint8_t deviceIndex, CypressFx3DeviceInfo_t* info,
                                                 uint32_t infoSize);
ZANDREL_API ZANDREL_RESULT Zandrel_CreateChannel(ZandrelDeviceEnumeratorHandle enumerator,
                                                 uint8_t deviceIndex, ZandrelChannelHandle* channel);
ZANDREL_API ZANDREL_RESULT
Zandrel_EraseFx3FlashOnDevicesRunningObsoleteFirmware(ZandrelDeviceEnumeratorHandle enumerator);

/* ---- Channel life ------------------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_OpenChannel(ZandrelChannelHandle channel);
ZANDREL_API ZANDREL_RESULT Zandrel_CloseChannel(ZandrelChannelHandle channel);
ZANDREL_API ZANDREL_RESULT Zandrel_DestroyChannel(ZandrelChannelHandle* channel);
ZANDREL_API ZANDREL_RESULT Zandrel_SetProgressCallbackFunction(ZandrelChannelHandle channel, int operation,
                                                               ZandrelProgressCallback callback, void* user);
ZANDREL_API ZANDREL_RESULT Zandrel_GetOperationalUsbSpeed(ZandrelChannelHandle channel, int* speed);

/* ---- FX3 firmware ------------------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFx3FirmwareToRam(ZandrelChannelHandle channel,
                                                           const char* imagePath);
ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFx3FirmwareToFlash(ZandrelChannelHandle channel,
                                                             const char* imagePath);
ZANDREL_API ZANDREL_RESULT Zandrel_GetFirmwareVersion(ZandrelChannelHandle channel, uint8_t version[4]);
ZANDREL_API ZANDREL_RESULT Zandrel_StartBootloader(ZandrelChannelHandle channel);
ZANDREL_API ZANDREL_RESULT Zandrel_InitialiseSlaveFifo(ZandrelChannelHandle channel, int mode);

/* ---- SPI flash (target: ZandrelFlashTarget; addresses and lengths in bytes) --------------------------- */

ZANDREL_API ZANDREL_RESULT Zandrel_ReadModuleSpiFlashId(ZandrelChannelHandle channel, uint32_t* id);
ZANDREL_API ZANDREL_RESULT Zandrel_SetModuleSpiFlashDataWidth(ZandrelChannelHandle channel, int width);
ZANDREL_API ZANDREL_RESULT Zandrel_ProgramSpiFlash(ZandrelChannelHandle channel, int target, uint32_t address,
                                                   uint32_t length, const uint8_t* data, bool preserve,
                                                   bool verify);
ZANDREL_API ZANDREL_RESULT Zandrel_ProgramSpiFlashFromFile(ZandrelChannelHandle channel, int target,
                                                           uint32_t address, const char* path, bool preserve,
                                                           bool verify);
ZANDREL_API ZANDREL_RESULT Zandrel_EraseSpiFlashChip(ZandrelChannelHandle channel, int target);
ZANDREL_API ZANDREL_RESULT Zandrel_EraseSpiFlashPartial(ZandrelChannelHandle channel, int target,
                                                        uint32_t address, uint32_t length, bool preserve);
ZANDREL_API ZANDREL_RESULT Zandrel_ReadSpiFlash(ZandrelChannelHandle channel, int target, uint32_t address,
                                                uint32_t length, uint8_t* data);
ZANDREL_API ZANDREL_RESULT Zandrel_ReadSpiFlashToFile(ZandrelChannelHandle channel, int target,
                                                      uint32_t address, uint32_t length, const char* path);
ZANDREL_API ZANDREL_RESULT Zandrel_ReadSpiFlashChipToFile(ZandrelChannelHandle channel, int target,
                                                          const char* path);
ZANDREL_API ZANDREL_RESULT Zandrel_TestSpiFlash(ZandrelChannelHandle channel, int target, uint32_t address,
                                                uint32_t size, bool preserve, int pattern);

/* ---- FPGA and I2C ------------------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFpga(ZandrelChannelHandle channel, uint32_t length,
                                               const uint8_t* bitstream);
ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFpgaFromFile(ZandrelChannelHandle channel, const char* path);
ZANDREL_API ZANDREL_RESULT Zandrel_BootFpgaFromFlash(ZandrelChannelHandle channel, uint32_t milliseconds);
ZANDREL_API ZANDREL_RESULT Zandrel_WriteI2c(ZandrelChannelHandle channel, uint8_t deviceAddress,
                                            uint16_t subaddress, int subaddressType, const uint8_t* data,
                                            uint32_t length, bool verify);
ZANDREL_API ZANDREL_RESULT Zandrel_ReadI2c(ZandrelChannelHandle channel, uint8_t deviceAddress,
                                           uint16_t subaddress, int subaddressType, uint8_t* data,
                                           uint32_t length);
ZANDREL_API ZANDREL_RESULT Zandrel_DriveI2cSdaLow(ZandrelChannelHandle channel, uint32_t milliseconds);

/* ---- Diagnostics and counters ------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_GetErrorCounts(ZandrelChannelHandle channel, uint32_t* phyErrors,
                                                  uint32_t* linkErrors);
ZANDREL_API ZANDREL_RESULT Zandrel_GetSuperSpeedResetEventCounts(ZandrelChannelHandle channel,
                                                                 uint32_t* upstream, uint32_t* downstream);
ZANDREL_API ZANDREL_RESULT Zandrel_EnableDiagnosticLogging(int severity);
ZANDREL_API ZANDREL_RESULT Zandrel_EnableDiagnosticLoggingCustomFilePath(int severity, const char* path);
ZANDREL_API ZANDREL_RESULT Zandrel_SetDiagnosticsLoggingSeverityThreshold(int severity);

/* ---- Bulk and overlapped transfers on the data endpoints --------------------------------------------- */

ZANDREL_API ZANDREL_RESULT Zandrel_BulkTransfer_Send(ZandrelChannelHandle channel, const uint8_t* data,
                                                     uint32_t length);
ZANDREL_API ZANDREL_RESULT Zandrel_BulkTransfer_Receive(ZandrelChannelHandle channel, uint8_t* data,
                                                        uint32_t length);
ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedSend_Start(ZandrelChannelHandle channel, uint8_t* buffer,
                                                        uint32_t length, OVERLAPPED* overlapped,
                                                        uint8_t** context);
ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedReceive_Start(ZandrelChannelHandle channel, uint8_t* buffer,
                                                           uint32_t length, OVERLAPPED* overlapped,
                                                           uint8_t** context);
ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedSend_WaitForCompletion(ZandrelChannelHandle channel,
                                                                    OVERLAPPED* overlapped,
                                                                    uint32_t milliseconds);
ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedReceive_WaitForCompletion(ZandrelChannelHandle channel,
                                                                       OVERLAPPED* overlapped,
                                                                       uint32_t milliseconds);
ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedSend_Finish(ZandrelChannelHandle channel, OVERLAPPED* overlapped,
                                                         uint8_t* buffer, uint8_t* context, int* transferred);
ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedReceive_Finish(ZandrelChannelHandle channel,
                                                            OVERLAPPED* overlapped, uint8_t* buffer,
                                                            uint8_t* context, int* transferred);

#endif /* ZANDREL_H */
