#pragma once
/*
 * The D2XX calls that the FTDI library makes, with the driver's names, arguments and status numbers.
 * Below them sits a backend (Ftd2xxBackend.h): the simulated bench, or no devices at all.
 *
 * A handle is a 32-bit token (0 is no handle), so that the listing record keeps its 100-byte layout.
 * Texts are NUL-terminated; the listing's serial number and description buffers must hold 16 and 64
 * characters.
 */

#include <stdint.h>

#if defined(__GNUC__)
#define FTD2XX_API __attribute__((visibility("default")))
#else
#define FTD2XX_API
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    typedef uint32_t FT_STATUS;
    typedef uint32_t FT_HANDLE;

    enum
    {
        FT_OK = 0,
        FT_INVALID_HANDLE = 1,
        FT_DEVICE_NOT_FOUND = 2,
        FT_DEVICE_NOT_OPENED = 3,
        FT_IO_ERROR = 4,
        FT_INSUFFICIENT_RESOURCES = 5,
        FT_INVALID_PARAMETER = 6,
        FT_INVALID_BAUD_RATE = 7,
        FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
        FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
        FT_FAILED_TO_WRITE_DEVICE = 10,
        FT_EEPROM_READ_FAILED = 11,
        FT_EEPROM_WRITE_FAILED = 12,
        FT_EEPROM_ERASE_FAILED = 13,
        FT_EEPROM_NOT_PRESENT = 14,
        FT_EEPROM_NOT_PROGRAMMED = 15,
        FT_INVALID_ARGS = 16,
        FT_NOT_SUPPORTED = 17,
        FT_OTHER_ERROR = 18,
        FT_DEVICE_LIST_NOT_READY = 19,
    };

    /* Listing flags and device types. */
    enum
    {
        FT_FLAGS_OPENED = 1,
        FT_FLAGS_HISPEED = 2,
    };

    enum
    {
        FT_DEVICE_BM = 0,
        FT_DEVICE_AM = 1,
        FT_DEVICE_100AX = 2,
        FT_DEVICE_UNKNOWN = 3,
        FT_DEVICE_2232C = 4,
        FT_DEVICE_232R = 5,
        FT_DEVICE_2232H = 6,
        FT_DEVICE_4232H = 7,
        FT_DEVICE_232H = 8,
        FT_DEVICE_X_SERIES = 9,
    };

    /* FT_Purge masks, FT_SetFlowControl modes and FT_SetBitMode modes. */
    enum
    {
        FT_PURGE_RX = 1,
        FT_PURGE_TX = 2,
    };

    enum
    {
        FT_FLOW_NONE = 0x0000,
        FT_FLOW_RTS_CTS = 0x0100,
        FT_FLOW_DTR_DSR = 0x0200,
        FT_FLOW_XON_XOFF = 0x0400,
    };

    enum
    {
        FT_BITMODE_RESET = 0x00,
        FT_BITMODE_ASYNC_BITBANG = 0x01,
        FT_BITMODE_MPSSE = 0x02,
        FT_BITMODE_SYNC_BITBANG = 0x04,
        FT_BITMODE_MCU_HOST = 0x08,
        FT_BITMODE_FAST_SERIAL = 0x10,
        FT_BITMODE_SYNC_FIFO = 0x40,
    };

    /* One device of the driver's list (one port of a multi-port chip): 100 bytes. */
    typedef struct
    {
        uint32_t Flags;
        uint32_t Type;
        uint32_t ID; /* vendor ID in the upper, product ID in the lower 16 bits */
        uint32_t LocId;
        char SerialNumber[16];
        char Description[64];
        FT_HANDLE ftHandle; /* the handle of this process when the device is open here, else 0 */
    } FT_DEVICE_LIST_INFO_NODE;

    /* Shared with the FTDI library's public header with the same layout; whichever header comes first
     * defines it. */
#ifndef KIV_FT_PROGRAM_DATA_DEFINED
#define KIV_FT_PROGRAM_DATA_DEFINED
    /*
     * The FTDI EEPROM contents of an FT2232H (structure version 5). The four texts are the caller's:
     * FT_EE_Program reads them, FT_EE_Read fills them and needs buffers of FT_EE_MANUFACTURER_SIZE,
     * FT_EE_MANUFACTURER_ID_SIZE, FT_EE_DESCRIPTION_SIZE and FT_EE_SERIAL_NUMBER_SIZE characters (a null
     * pointer is skipped).
     */
    enum
    {
        FT_EE_MANUFACTURER_SIZE = 32,
        FT_EE_MANUFACTURER_ID_SIZE = 16,
        FT_EE_DESCRIPTION_SIZE = 64,
        FT_EE_SERIAL_NUMBER_SIZE = 16,
    };

    typedef struct
    {
        uint32_t Signature1; /* 0x00000000 */
        uint32_t Signature2; /* 0xFFFFFFFF */
        uint32_t Version;    /* 5 */
        uint16_t VendorId;
        uint16_t ProductId;
        char* Manufacturer;
        char* ManufacturerId;
        char* Description;
        char* SerialNumber;
        uint16_t MaxPower;
        uint16_t PnP;
        uint16_t SelfPowered;
        uint16_t RemoteWakeup;
        /* FT2232H */
        uint8_t PullDownEnable7;
        uint8_t SerNumEnable7;
        uint8_t ALSlowSlew;
        uint8_t ALSchmittInput;
        uint8_t ALDriveCurrent;
        uint8_t AHSlowSlew;
        uint8_t AHSchmittInput;
        uint8_t AHDriveCurrent;
        uint8_t BLSlowSlew;
        uint8_t BLSchmittInput;
        uint8_t BLDriveCurrent;
        uint8_t BHSlowSlew;
        uint8_t BHSchmittInput;
        uint8_t BHDriveCurrent;
        uint8_t IFAIsFifo7;
        uint8_t IFAIsFifoTar7;
        uint8_t IFAIsFastSer7;
        uint8_t AIsVCP7;
        uint8_t IFBIsFifo7;
        uint8_t IFBIsFifoTar7;
        uint8_t IFBIsFastSer7;
        uint8_t BIsVCP7;
        uint8_t PowerSaveEnable;
    } FT_PROGRAM_DATA;
#endif

    /* Device list. */
    FTD2XX_API FT_STATUS FT_CreateDeviceInfoList(uint32_t* deviceCount);
    FTD2XX_API FT_STATUS FT_GetDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                                uint32_t* locId, void* serialNumber, void* description,
                                                FT_HANDLE* handle);

    /* Open and close by device index (the index of the last list). A device opens once at a time. */
    FTD2XX_API FT_STATUS FT_Open(int deviceIndex, FT_HANDLE* handle);
    FTD2XX_API FT_STATUS FT_Close(FT_HANDLE handle);

    /* Raw data. FT_Read returns when the count has arrived or the read time-out has passed, with FT_OK and
     * the count that arrived either way. */
    FTD2XX_API FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t bytesToRead,
                                 uint32_t* bytesReturned);
    FTD2XX_API FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t bytesToWrite,
                                  uint32_t* bytesWritten);

    /* Driver settings. */
    FTD2XX_API FT_STATUS FT_ResetDevice(FT_HANDLE handle);
    FTD2XX_API FT_STATUS FT_SetFlowControl(FT_HANDLE handle, uint16_t flowControl, uint8_t xon, uint8_t xoff);
    FTD2XX_API FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask);
    FTD2XX_API FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs);
    FTD2XX_API FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, uint8_t milliseconds);
    FTD2XX_API FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode);
    FTD2XX_API FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, uint32_t inTransferSize,
                                             uint32_t outTransferSize);

    /* FTDI EEPROM and its user area. */
    FTD2XX_API FT_STATUS FT_EraseEE(FT_HANDLE handle);
    FTD2XX_API FT_STATUS FT_EE_Program(FT_HANDLE handle, const FT_PROGRAM_DATA* data);
    FTD2XX_API FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data);
    FTD2XX_API FT_STATUS FT_EE_UASize(FT_HANDLE handle, uint32_t* size);
    FTD2XX_API FT_STATUS FT_EE_UARead(FT_HANDLE handle, uint8_t* data, uint32_t length, uint32_t* bytesRead);
    FTD2XX_API FT_STATUS FT_EE_UAWrite(FT_HANDLE handle, const uint8_t* data, uint32_t length);

    /* USB port and versions. */
    FTD2XX_API FT_STATUS FT_CyclePort(FT_HANDLE handle);
    FTD2XX_API FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, uint32_t* version);
    FTD2XX_API FT_STATUS FT_GetLibraryVersion(uint32_t* version);
    FTD2XX_API FT_STATUS FT_GetComPortNumber(FT_HANDLE handle, int32_t* comPortNumber);

#ifdef __cplusplus
}
#endif
