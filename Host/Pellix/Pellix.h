/*
 * Defines the binary contract between the library and its hosts, usable from both C and C++:
 * result codes, fixed-width enumerations, the records that cross the boundary, opaque handles and
 * the exported functions. A host obtains an enumerator handle, uses it to obtain channel handles,
 * and passes those to the remaining calls. Some types carry their own guard macros because other
 * headers define them too, and compile-time assertions pin the layout of the port record. Values,
 * field order and signatures have to stay as they are, since hosts are compiled against them.
 */
#ifndef PELLIX_H
#define PELLIX_H
/*
 * Pellix: access to FT2232H devices through a flat C interface.
 *
 * A host program creates an enumerator, lists the FT2232H ports, creates channels of five kinds on them and
 * runs operations on the channels. Every function returns a PELLIX_RESULT: 0 on success, otherwise an error
 * code with bit 31 set. The library has no texts for its codes; failures are explained in its diagnostic
 * log. Handles are owned by the caller and released with the matching Destroy function.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(PELLIX_BUILDING_LIBRARY)
/* A library built with hidden default visibility still exports what carries this attribute; a host
   that includes the header without PELLIX_BUILDING_LIBRARY gets plain declarations. */
#define PELLIX_API __attribute__((visibility("default")))
#else
#define PELLIX_API
#endif

/* Unsigned, so an error code is a large positive number and a test for less than zero never
   succeeds. Compare with PELLIX_SUCCESS, or test bit 31. */
typedef uint32_t PELLIX_RESULT;

#define PELLIX_SUCCESS ((PELLIX_RESULT)0x00000000u)
/* Number 0 of the error range: cutting off bit 31 would turn it into PELLIX_SUCCESS, so codes have
   to be compared whole. */
#define PELLIX_ERROR_NULL_POINTER ((PELLIX_RESULT)0x80000000u)
/* Reported when the handle passed is null. The Destroy functions take the address of a handle and
   report a null address as a null pointer instead. */
#define PELLIX_ERROR_INVALID_HANDLE ((PELLIX_RESULT)0x80000001u)
/* Pellix_GetDeviceInfo also returns this for a wrong record size, and Pellix_CreateChannel when no
   channel object results for the requested kind. */
#define PELLIX_ERROR_INVALID_ARGUMENT ((PELLIX_RESULT)0x80000002u)
#define PELLIX_ERROR_LIBRARY_VERSION ((PELLIX_RESULT)0x80000003u)
#define PELLIX_ERROR_DEVICE_LIST ((PELLIX_RESULT)0x80000004u)
/* The index was not below the number of listed ports. The next number, 6, is not used; the list
   has more such gaps, and later codes must not be moved up to close them. */
#define PELLIX_ERROR_INVALID_DEVICE_INDEX ((PELLIX_RESULT)0x80000005u)
#define PELLIX_ERROR_OPEN_DEVICE ((PELLIX_RESULT)0x80000007u)
#define PELLIX_ERROR_CLOSE_DEVICE ((PELLIX_RESULT)0x80000008u)
#define PELLIX_ERROR_CYCLE_PORT ((PELLIX_RESULT)0x8000000Bu)
#define PELLIX_ERROR_PROGRAM_EEPROM ((PELLIX_RESULT)0x8000000Cu)
#define PELLIX_ERROR_READ_EEPROM ((PELLIX_RESULT)0x8000000Du)
#define PELLIX_ERROR_ERASE_EEPROM ((PELLIX_RESULT)0x8000000Eu)
#define PELLIX_ERROR_NULL_DEVICE_HANDLE ((PELLIX_RESULT)0x8000000Fu)
#define PELLIX_ERROR_NO_COM_PORT ((PELLIX_RESULT)0x80000010u)
/* The handle is good but its channel is of a kind the function does not serve, such as GPIO on a
   base channel. */
#define PELLIX_ERROR_WRONG_CHANNEL_TYPE ((PELLIX_RESULT)0x80000011u)
#define PELLIX_ERROR_FILE_NOT_FOUND ((PELLIX_RESULT)0x80000012u)
#define PELLIX_ERROR_FILE_READ ((PELLIX_RESULT)0x80000013u)
#define PELLIX_ERROR_FILE_WRITE ((PELLIX_RESULT)0x80000014u)
#define PELLIX_ERROR_CONFIG_FILE_TYPE ((PELLIX_RESULT)0x80000015u)
#define PELLIX_ERROR_CONFIG_CHIP_TYPE ((PELLIX_RESULT)0x80000016u)
#define PELLIX_ERROR_CONFIG_PARSE ((PELLIX_RESULT)0x80000017u)
#define PELLIX_ERROR_USER_AREA_SIZE ((PELLIX_RESULT)0x80000019u)
#define PELLIX_ERROR_USER_AREA_TOO_SMALL ((PELLIX_RESULT)0x8000001Au)
#define PELLIX_ERROR_EEPROM_NOT_PROGRAMMED ((PELLIX_RESULT)0x8000001Bu)
#define PELLIX_ERROR_LATENCY_TIMER_RANGE ((PELLIX_RESULT)0x8000001Cu)
#define PELLIX_ERROR_SPI_CLOCK_RATE_RANGE ((PELLIX_RESULT)0x8000001Du)
#define PELLIX_ERROR_USER_AREA_WRITE ((PELLIX_RESULT)0x8000001Eu)
#define PELLIX_ERROR_USER_AREA_READ ((PELLIX_RESULT)0x8000001Fu)
/* The request was longer than the user area, which is found before reading; the code just above it
   in the list is a separate one for the read. */
#define PELLIX_ERROR_USER_AREA_READ_SIZE ((PELLIX_RESULT)0x80000020u)
#define PELLIX_ERROR_GPIO_WRITE ((PELLIX_RESULT)0x80000021u)
#define PELLIX_ERROR_GPIO_READ ((PELLIX_RESULT)0x80000022u)
#define PELLIX_ERROR_SPI_CHANNEL_COUNT ((PELLIX_RESULT)0x80000024u)
#define PELLIX_ERROR_SPI_CHANNEL_INFO ((PELLIX_RESULT)0x80000025u)
#define PELLIX_ERROR_SPI_OPEN ((PELLIX_RESULT)0x80000026u)
#define PELLIX_ERROR_SPI_CLOSE ((PELLIX_RESULT)0x80000027u)
#define PELLIX_ERROR_SPI_INIT ((PELLIX_RESULT)0x80000028u)
#define PELLIX_ERROR_SPI_CHIP_SELECT ((PELLIX_RESULT)0x80000029u)
#define PELLIX_ERROR_SPI_BUSY_STATE ((PELLIX_RESULT)0x8000002Au)
#define PELLIX_ERROR_SPI_FLASH_JEDEC_ID ((PELLIX_RESULT)0x8000002Bu)
#define PELLIX_ERROR_SPI_READ ((PELLIX_RESULT)0x8000002Cu)
#define PELLIX_ERROR_SPI_WRITE ((PELLIX_RESULT)0x8000002Du)
#define PELLIX_ERROR_I2C_CHANNEL_COUNT ((PELLIX_RESULT)0x8000002Eu)
#define PELLIX_ERROR_I2C_CHANNEL_INFO ((PELLIX_RESULT)0x8000002Fu)
#define PELLIX_ERROR_I2C_OPEN ((PELLIX_RESULT)0x80000030u)
#define PELLIX_ERROR_I2C_INIT ((PELLIX_RESULT)0x80000031u)
#define PELLIX_ERROR_I2C_CLOSE ((PELLIX_RESULT)0x80000032u)
#define PELLIX_ERROR_I2C_READ ((PELLIX_RESULT)0x80000033u)
#define PELLIX_ERROR_I2C_WRITE ((PELLIX_RESULT)0x80000034u)
#define PELLIX_ERROR_I2C_VERIFY ((PELLIX_RESULT)0x80000035u)
#define PELLIX_ERROR_JTAG_CHANNEL_COUNT ((PELLIX_RESULT)0x80000036u)
#define PELLIX_ERROR_JTAG_CHANNEL_INFO ((PELLIX_RESULT)0x80000037u)
#define PELLIX_ERROR_JTAG_OPEN ((PELLIX_RESULT)0x80000038u)
#define PELLIX_ERROR_JTAG_CLOSE ((PELLIX_RESULT)0x80000039u)
#define PELLIX_ERROR_JTAG_INIT ((PELLIX_RESULT)0x8000003Au)
#define PELLIX_ERROR_JTAG_WRITE_READ ((PELLIX_RESULT)0x8000003Bu)
#define PELLIX_ERROR_FLASH_BUSY_TIMEOUT ((PELLIX_RESULT)0x8000003Cu) /* the flash stayed busy too long */
#define PELLIX_ERROR_FLASH_VERIFY ((PELLIX_RESULT)0x8000003Du)       /* read-back differs after programming */
#define PELLIX_ERROR_FLASH_PAGE_ALIGNMENT ((PELLIX_RESULT)0x8000003Fu)
#define PELLIX_ERROR_CHANNEL_OPEN ((PELLIX_RESULT)0x80000043u)
#define PELLIX_ERROR_WRITE_DATA ((PELLIX_RESULT)0x80000044u)
#define PELLIX_ERROR_READ_DATA ((PELLIX_RESULT)0x80000046u)
#define PELLIX_ERROR_SET_BIT_MODE ((PELLIX_RESULT)0x80000048u)
#define PELLIX_ERROR_SET_LATENCY_TIMER ((PELLIX_RESULT)0x80000049u)
#define PELLIX_ERROR_USB_TRANSFER_SIZE ((PELLIX_RESULT)0x8000004Au)
#define PELLIX_ERROR_SET_USB_PARAMETERS ((PELLIX_RESULT)0x8000004Bu)
#define PELLIX_ERROR_SET_FLOW_CONTROL ((PELLIX_RESULT)0x8000004Cu)
#define PELLIX_ERROR_PURGE ((PELLIX_RESULT)0x8000004Du)
#define PELLIX_ERROR_SET_TIMEOUTS ((PELLIX_RESULT)0x8000004Eu)
#define PELLIX_ERROR_RESET_DEVICE ((PELLIX_RESULT)0x8000004Fu)

/* Enumerations cross the interface as 32-bit integers. */
typedef int32_t EFtdiChannelType;
/* The constants stand in an unnamed enum and the type is a separate int32_t, because C leaves the
   size of an enum to the compiler. The price is that the compiler accepts other integers as well. */
enum
{
    /* The plain kind, without a serial protocol: the GPIO read and write functions refuse it,
       while Pellix_Base_SetProgressCallbackFunction accepts nothing else. */
    FtdiChannelTypeBase = 0,
    FtdiChannelTypeSpi = 1,
    FtdiChannelTypeSpiFlash = 2,
    FtdiChannelTypeI2c = 3,
    FtdiChannelTypeJtag = 4,
};

/* Shared with the core library with the same name, type and values; whichever header comes first defines
 * it. */
#ifndef KIV_EFTDIDEVICEMODE_DEFINED
#define KIV_EFTDIDEVICEMODE_DEFINED
/* Because the first header included wins, a value changed in one copy alone would depend on
   include order without a compiler message. Change both copies together. */
typedef int32_t EFtdiDeviceMode;
enum
{
    /* Zero is a real mode here, so a variable cleared to zero means Xilinx JTAG and not the
       standard mode. */
    FtdiDeviceModeXilinxJtag = 0,
    FtdiDeviceModeStandard = 1,
};
#endif

/* These two are shared with the FX3 library with the same names, type and values; whichever header comes
 * first defines them. */
#ifndef KIV_ESPIFLASHDATAWIDTH_DEFINED
#define KIV_ESPIFLASHDATAWIDTH_DEFINED
/* The guard macro covers the type together with its constants, so the two must stay inside the
   same block. */
typedef int32_t ESpiFlashDataWidth;
enum
{
    /* Names, not lane counts: a width of four lines is passed as 1, and passing 4 matches neither
       constant. */
    SpiFlashDataWidthX1 = 0,
    SpiFlashDataWidthX4 = 1
};
#endif

#ifndef KIV_EI2CSUBADDRESSTYPE_DEFINED
#define KIV_EI2CSUBADDRESSTYPE_DEFINED
typedef int32_t EI2cSubaddressType;
enum
{
    /* The values equal the number of subaddress bytes: 0, 1 or 2. */
    I2cSubaddressNone = 0,
    I2cSubaddressOneByte = 1,
    /* Subaddress 0x1234 goes out as 0x12 and then 0x34. */
    I2cSubaddressTwoBytes = 2 /* sent high byte first */
};
#endif

/* The FTDI EEPROM record of Pellix_WriteEeprom and Pellix_ReadEeprom, as the platform's driver header has it;
 * whichever of the two headers comes first defines it. */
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
    /* These are the sizes a reader has to allocate. The description and serial number sizes, 64
       and 16, equal those of the arrays in FtdiDeviceInfo_t. */
    FT_EE_MANUFACTURER_SIZE = 32,
    FT_EE_MANUFACTURER_ID_SIZE = 16,
    FT_EE_DESCRIPTION_SIZE = 64,
    FT_EE_SERIAL_NUMBER_SIZE = 16,
};

/* The record holds pointers, so its size depends on the platform: 80 bytes with 8-byte pointers
   and 64 with 4-byte ones, under the usual alignment. That is why it has no size assertion like
   the port record. */
typedef struct
{
    uint32_t Signature1; /* 0x00000000 */
    uint32_t Signature2; /* 0xFFFFFFFF */
    uint32_t Version;    /* 5 */
    uint16_t VendorId;
    uint16_t ProductId;
    /* The record holds addresses and not text, so copying it shares the buffers; they must outlive
       the call that uses the record. */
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
    /* Twelve fields follow in four groups, AL, AH, BL and BH, with the same three settings in the
       same order. All are bytes, so a swapped pair in a positional initializer compiles without
       complaint. */
    uint8_t ALSlowSlew;
    uint8_t ALSchmittInput;
    /* A value and not a yes-or-no flag, unlike the two fields before it. */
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
    /* Four fields for interface A, then the same four in the same order for interface B. */
    uint8_t IFAIsFifo7;
    uint8_t IFAIsFifoTar7;
    uint8_t IFAIsFastSer7;
    uint8_t AIsVCP7;
    uint8_t IFBIsFifo7;
    uint8_t IFBIsFifoTar7;
    uint8_t IFBIsFastSer7;
    uint8_t BIsVCP7;
    /* The last byte of the record; the compiler pads after it up to the alignment of the pointers. */
    uint8_t PowerSaveEnable;
} FT_PROGRAM_DATA;
#endif

/* Progress operation numbers of the base-channel operations (reported on every channel kind). */
#define PELLIX_PROGRESS_DEVICE_MODE 0
/* Numbering continues at 2, since 1 has no name in this list. The number given when a callback is
   registered selects the operation, and the callback's first parameter has the same meaning. */
#define PELLIX_PROGRESS_EEPROM_PROGRAM 2
#define PELLIX_PROGRESS_EEPROM_READ 3
#define PELLIX_PROGRESS_EEPROM_ERASE 4
#define PELLIX_PROGRESS_USER_AREA_WRITE 5
#define PELLIX_PROGRESS_USER_AREA_READ 6

/* Progress states. */
#define PELLIX_PROGRESS_STARTED 0
/* The one state whose value varies. A progress bar has to allow for -1, which is not a percentage. */
#define PELLIX_PROGRESS_RUNNING 1
/* The callback has no parameter for an outcome, so success or failure must be taken from the
   result of the function that ran the operation. */
#define PELLIX_PROGRESS_FINISHED 2

/* Called on the thread that runs the operation: state 0 (value 0), 1 (percent, or -1 without one), 2
 * (value 100). */
typedef void (*PellixProgressCallback)(int operation, int state, int value, void* user);

/* One listed FT2232H port, 108 bytes. */
typedef struct FtdiDeviceInfo_t
{
    /* One byte followed by three bytes of padding, because the next field has to start at a
       multiple of four. */
    uint8_t DeviceIndex; /* the D2XX device index of the port */
    /* A closed high-speed port shows 2, and one that was already open shows 3. Bit 0 describes the
       moment of the listing and can be out of date later. */
    uint32_t Flags;      /* bit 0: open when listed, bit 1: high-speed USB */
    uint32_t Type;       /* 6: FT2232H */
    /* Vendor 0x0403 with product 0x6010 gives 0x04036010; shift right by 16 for the vendor and
       mask with 0xFFFF for the product. */
    uint32_t ID;         /* vendor ID in the upper, product ID in the lower 16 bits */
    uint32_t LocId;
    /* Occupies bytes 20 to 35, and the description bytes 36 to 99. The text is stored in the
       record itself, so a copy of the record needs no other memory. */
    char SerialNumber[16];
    char Description[64];
    /* A driver handle is a pointer. Stored as one, with 8-byte alignment, it would start at 104
       and stretch the record to 120 bytes; the 32-bit token keeps the layout equal for 32-bit and
       64-bit hosts. */
    uint32_t ftHandle;     /* the driver handle the listing reported, as a 32-bit token */
    /* Byte 104, followed by three bytes of padding that bring the size to 108. Test for 0xFF
       before using the number. */
    uint8_t ComPortNumber; /* 0xFF when none is known */
} FtdiDeviceInfo_t;

#ifdef __cplusplus
/* The size alone would not reveal two fields of equal width changing places, so the offsets are
   asserted as well. A failure here means that hosts already built would misread the record. */
static_assert(sizeof(FtdiDeviceInfo_t) == 108, "FtdiDeviceInfo_t is 108 bytes");
/* One byte of index plus three of padding. */
static_assert(offsetof(FtdiDeviceInfo_t, Flags) == 4, "FtdiDeviceInfo_t layout");
static_assert(offsetof(FtdiDeviceInfo_t, Type) == 8, "FtdiDeviceInfo_t layout");
static_assert(offsetof(FtdiDeviceInfo_t, ID) == 12, "FtdiDeviceInfo_t layout");
static_assert(offsetof(FtdiDeviceInfo_t, LocId) == 16, "FtdiDeviceInfo_t layout");
/* Four 32-bit fields starting at 4 end at 20, where the first text begins. */
static_assert(offsetof(FtdiDeviceInfo_t, SerialNumber) == 20, "FtdiDeviceInfo_t layout");
static_assert(offsetof(FtdiDeviceInfo_t, Description) == 36, "FtdiDeviceInfo_t layout");
/* 36 plus 64 is 100, already a multiple of four, so no padding comes before the token. */
static_assert(offsetof(FtdiDeviceInfo_t, ftHandle) == 100, "FtdiDeviceInfo_t layout");
static_assert(offsetof(FtdiDeviceInfo_t, ComPortNumber) == 104, "FtdiDeviceInfo_t layout");
/* Host languages that declare these parameters as 32-bit integers depend on this. */
static_assert(sizeof(EFtdiChannelType) == 4 && sizeof(EFtdiDeviceMode) == 4, "enumerations are 32-bit");
static_assert(sizeof(ESpiFlashDataWidth) == 4 && sizeof(EI2cSubaddressType) == 4, "enumerations are 32-bit");
/* C++ leaves the size of bool to the compiler. A host that declares a four-byte boolean for an
   output such as isOpen would read three bytes the library did not write. */
static_assert(sizeof(bool) == 1, "booleans cross the interface as one byte");
#else
/* The C11 keyword is used because the static_assert spelling in C comes from assert.h, which is
   not included. The size and the last two offsets are checked; a shift in an earlier field's width
   would normally show in them. */
_Static_assert(sizeof(FtdiDeviceInfo_t) == 108, "FtdiDeviceInfo_t is 108 bytes");
_Static_assert(offsetof(FtdiDeviceInfo_t, ftHandle) == 100, "FtdiDeviceInfo_t layout");
_Static_assert(offsetof(FtdiDeviceInfo_t, ComPortNumber) == 104, "FtdiDeviceInfo_t layout");
#endif

/* Opaque handles. */
typedef struct PellixEnumerator* PellixEnumeratorHandle;
/* The two handles point to different undefined structures, so the compiler rejects one passed for
   the other and a host cannot look inside. They are cast to the library's own classes on entry. */
typedef struct PellixChannel* PellixChannelHandle;

#ifdef __cplusplus
/* Without C linkage a C++ host would look for mangled names and fail to link. */
extern "C"
{
#endif

    /* Enumerator and channels. */
    PELLIX_API PELLIX_RESULT Pellix_CreateDeviceEnumerator(PellixEnumeratorHandle* enumerator);
    /* Takes the address of the variable that holds the handle, not the handle itself. */
    PELLIX_API PELLIX_RESULT Pellix_DestroyDeviceEnumerator(PellixEnumeratorHandle* enumerator);
    /* Calling this first is optional, as the next three functions make a missing listing
       themselves. Call it to notice ports that were plugged in or removed since. */
    PELLIX_API PELLIX_RESULT Pellix_EnumerateDevices(PellixEnumeratorHandle enumerator);
    PELLIX_API PELLIX_RESULT Pellix_GetConnectedDeviceCount(PellixEnumeratorHandle enumerator,
                                                            uint8_t* count);
    /* Pass sizeof(FtdiDeviceInfo_t) as size; any other value is refused before the device list is
       consulted. */
    PELLIX_API PELLIX_RESULT Pellix_GetDeviceInfo(PellixEnumeratorHandle enumerator, uint8_t index,
                                                  FtdiDeviceInfo_t* info, int size);
    /* Creating and opening are separate steps: the new handle next goes to Pellix_OpenChannel. One
       index can be combined with any of the kind constants, but not each request need yield a
       channel. */
    PELLIX_API PELLIX_RESULT Pellix_CreateChannel(PellixEnumeratorHandle enumerator, uint8_t index,
                                                  EFtdiChannelType type, PellixChannelHandle* channel);
    /* Serves channels of all kinds, so there is no Destroy function per protocol. */
    PELLIX_API PELLIX_RESULT Pellix_DestroyChannel(PellixChannelHandle* channel);

    /* Channel basics and device operations (every channel kind). */
    PELLIX_API PELLIX_RESULT Pellix_OpenChannel(PellixChannelHandle channel);
    PELLIX_API PELLIX_RESULT Pellix_CloseChannel(PellixChannelHandle channel);
    PELLIX_API PELLIX_RESULT Pellix_IsChannelOpen(PellixChannelHandle channel, bool* isOpen);
    PELLIX_API PELLIX_RESULT Pellix_SetDeviceMode(PellixChannelHandle channel, EFtdiDeviceMode mode);
    PELLIX_API PELLIX_RESULT Pellix_GetDeviceMode(PellixChannelHandle channel, EFtdiDeviceMode* mode);
    PELLIX_API PELLIX_RESULT Pellix_WriteEeprom(PellixChannelHandle channel, const FT_PROGRAM_DATA* data);
    /* Prepare the text pointers in data first; a cleared record has null pointers and so asks for
       no texts. */
    PELLIX_API PELLIX_RESULT Pellix_ReadEeprom(PellixChannelHandle channel, FT_PROGRAM_DATA* data);
    PELLIX_API PELLIX_RESULT Pellix_EraseEeprom(PellixChannelHandle channel);
    /* Call this before reading the user area: a longer request is refused as a whole and not
       shortened. */
    PELLIX_API PELLIX_RESULT Pellix_GetEepromUserAreaSizeBytes(PellixChannelHandle channel, uint32_t* size);
    PELLIX_API PELLIX_RESULT Pellix_WriteEepromUserArea(PellixChannelHandle channel, const uint8_t* data,
                                                        uint32_t length);
    PELLIX_API PELLIX_RESULT Pellix_ReadEepromUserArea(PellixChannelHandle channel, uint8_t* buffer,
                                                       uint32_t length);
    PELLIX_API PELLIX_RESULT Pellix_CyclePort(PellixChannelHandle channel, bool reopen);
    PELLIX_API PELLIX_RESULT Pellix_GetComPortNumber(PellixChannelHandle channel, uint8_t* port);
    /* Direction and level are one byte each, so a call covers eight pins. Not available on base
       channels. */
    PELLIX_API PELLIX_RESULT Pellix_WriteGpio(PellixChannelHandle channel, uint8_t direction, uint8_t level);
    PELLIX_API PELLIX_RESULT Pellix_ReadGpio(PellixChannelHandle channel, uint8_t* levels);
    /* Accepts a channel of any kind and reports success for any handle that is not null. */
    PELLIX_API PELLIX_RESULT Pellix_SetGpioInitialStates(PellixChannelHandle channel, uint8_t direction,
                                                         uint8_t level);
    PELLIX_API PELLIX_RESULT Pellix_Base_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                     int operation,
                                                                     PellixProgressCallback callback,
                                                                     void* user);

    /* Raw data and driver settings: one driver call each on the channel's current handle; open the channel
     * first. */
    PELLIX_API PELLIX_RESULT Pellix_WriteData(PellixChannelHandle channel, const void* data, uint32_t length,
                                              uint32_t* written);
    /* Success does not mean that the buffer is full: a read that runs into the timeout can deliver
       fewer bytes, so use the count in read. */
    PELLIX_API PELLIX_RESULT Pellix_ReadData(PellixChannelHandle channel, void* buffer, uint32_t length,
                                             uint32_t* read);
    /* Mind the order, mode and then mask, when porting code that calls FT_SetBitMode directly. */
    PELLIX_API PELLIX_RESULT Pellix_SetBitMode(PellixChannelHandle channel, uint8_t mode, uint8_t mask);
    PELLIX_API PELLIX_RESULT Pellix_SetLatencyTimer(PellixChannelHandle channel, uint8_t milliseconds);
    PELLIX_API PELLIX_RESULT Pellix_SetUsbParameters(PellixChannelHandle channel, uint32_t inTransferSize,
                                                     uint32_t outTransferSize);
    PELLIX_API PELLIX_RESULT Pellix_SetFlowControl(PellixChannelHandle channel, uint16_t flowControl,
                                                   uint8_t xon, uint8_t xoff);
    PELLIX_API PELLIX_RESULT Pellix_Purge(PellixChannelHandle channel, bool receive, bool transmit);
    /* Both times are in milliseconds, reading first. */
    PELLIX_API PELLIX_RESULT Pellix_SetTimeouts(PellixChannelHandle channel, uint32_t readMs,
                                                uint32_t writeMs);
    PELLIX_API PELLIX_RESULT Pellix_ResetDevice(PellixChannelHandle channel);

    /* SPI (kinds SPI and SPI flash unless noted). */
    PELLIX_API PELLIX_RESULT Pellix_Spi_SetChipSelectLine(PellixChannelHandle channel, int line);
    /* The rate is given in hertz, so 1 MHz is 1000000. */
    PELLIX_API PELLIX_RESULT Pellix_Spi_SetClockRate(PellixChannelHandle channel, uint32_t hz);
    PELLIX_API PELLIX_RESULT Pellix_Spi_SetLatencyTimer(PellixChannelHandle channel, uint8_t milliseconds);
    PELLIX_API PELLIX_RESULT Pellix_Spi_SetSpiMode(PellixChannelHandle channel, int mode);
    PELLIX_API PELLIX_RESULT Pellix_Spi_SetChipSelectActiveLow(PellixChannelHandle channel, bool activeLow);
    PELLIX_API PELLIX_RESULT Pellix_Spi_SetChannelConfigPins(PellixChannelHandle channel, uint32_t pins);
    PELLIX_API PELLIX_RESULT Pellix_Spi_IsBusy(PellixChannelHandle channel, bool* busy);
    /* The two flags let one chip-select period span several calls: write a command with true and
       false, then read its answer with false and true. */
    PELLIX_API PELLIX_RESULT Pellix_Spi_Read(PellixChannelHandle channel, uint8_t* buffer, uint32_t length,
                                             bool chipSelectAtStart, bool chipSelectReleaseAtEnd);
    /* The flags have the same order as in the read function above, so a matching pair of calls can
       share them. */
    PELLIX_API PELLIX_RESULT Pellix_Spi_Write(PellixChannelHandle channel, const uint8_t* data,
                                              uint32_t length, bool chipSelectAtStart,
                                              bool chipSelectReleaseAtEnd);
    /* Each protocol has its own registration function with the same parameters; the base one
       refuses channels of another kind. */
    PELLIX_API PELLIX_RESULT Pellix_Spi_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                    int operation,
                                                                    PellixProgressCallback callback,
                                                                    void* user);

    /* I2C. */
    PELLIX_API PELLIX_RESULT Pellix_I2c_SetClockRate(PellixChannelHandle channel, uint32_t hz);
    PELLIX_API PELLIX_RESULT Pellix_I2c_SetLatencyTimer(PellixChannelHandle channel, uint8_t milliseconds);
    PELLIX_API PELLIX_RESULT Pellix_I2c_EnableThreePhaseClocking(PellixChannelHandle channel, bool enable);
    PELLIX_API PELLIX_RESULT Pellix_I2c_EnableDriveOnlyZero(PellixChannelHandle channel, bool enable);
    /* The subaddress is 16 bits wide for both lengths; its type decides how many bytes are sent. */
    PELLIX_API PELLIX_RESULT Pellix_I2c_Read(PellixChannelHandle channel, uint8_t deviceAddress,
                                             uint16_t subaddress, EI2cSubaddressType subaddressType,
                                             uint8_t* buffer, uint32_t length);
    /* Three booleans end the list, verify, start and stop, and the compiler cannot tell them
       apart; check their order at each call. */
    PELLIX_API PELLIX_RESULT Pellix_I2c_Write(PellixChannelHandle channel, uint8_t deviceAddress,
                                              uint16_t subaddress, EI2cSubaddressType subaddressType,
                                              const uint8_t* data, uint32_t length, bool verify,
                                              bool startBit, bool stopBit);
    PELLIX_API PELLIX_RESULT Pellix_I2c_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                    int operation,
                                                                    PellixProgressCallback callback,
                                                                    void* user);

    /* SPI flash. */
    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_SetDataWidth(PellixChannelHandle channel,
                                                          ESpiFlashDataWidth width);
    /* With verify set, a difference found on reading back has its own code,
       PELLIX_ERROR_FLASH_VERIFY, separate from the write errors. */
    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_Program(PellixChannelHandle channel, uint32_t address,
                                                     const uint8_t* data, uint32_t length,
                                                     bool preserveBoundaryData, bool verify);
    /* There is no length parameter, so the amount to program comes from the file. */
    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_ProgramFromFile(PellixChannelHandle channel, uint32_t address,
                                                             const char* path, bool preserveBoundaryData,
                                                             bool verify);
    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_EraseChip(PellixChannelHandle channel);
    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_ErasePartial(PellixChannelHandle channel, uint32_t address,
                                                          uint32_t length, bool preserveBoundaryData);
    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_Read(PellixChannelHandle channel, uint32_t address,
                                                  uint8_t* buffer, uint32_t length);
    /* Length precedes path here, while the memory version above has the buffer before the length. */
    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_ReadToFile(PellixChannelHandle channel, uint32_t address,
                                                        uint32_t length, const char* path);
    /* Takes neither address nor length, because the range is the whole chip. */
    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_ReadChipToFile(PellixChannelHandle channel, const char* path);
    PELLIX_API PELLIX_RESULT Pellix_SpiFlash_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                         int operation,
                                                                         PellixProgressCallback callback,
                                                                         void* user);

    /* JTAG. */
    PELLIX_API PELLIX_RESULT Pellix_Jtag_SetClockRate(PellixChannelHandle channel, uint32_t hz);
    PELLIX_API PELLIX_RESULT Pellix_Jtag_SetLatencyTimer(PellixChannelHandle channel, uint8_t milliseconds);
    /* One count, in bits and not bytes, governs the three arrays; two of them are read and tdoBits
       is written. */
    PELLIX_API PELLIX_RESULT Pellix_Jtag_WriteRead(PellixChannelHandle channel, const uint8_t* tmsBits,
                                                   const uint8_t* tdiBits, uint8_t* tdoBits,
                                                   uint32_t bitCount);
    PELLIX_API PELLIX_RESULT Pellix_Jtag_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                     int operation,
                                                                     PellixProgressCallback callback,
                                                                     void* user);

    /* Diagnostics. Nothing is written until one of these sets a severity threshold of 0 (Emergency) or more.
     */
    PELLIX_API PELLIX_RESULT Pellix_EnableDiagnosticLogging(int severity);
    /* Differs from the plain version by the path, so the log goes to a file the host chooses. */
    PELLIX_API PELLIX_RESULT Pellix_EnableDiagnosticLoggingCustomFilePath(int severity, const char* path);
    /* Has no path parameter: it changes how much is logged, not where. A negative threshold lies
       below Emergency. */
    PELLIX_API PELLIX_RESULT Pellix_SetDiagnosticsLoggingSeverityThreshold(int severity);

#ifdef __cplusplus
}
#endif

#endif /* PELLIX_H */
