#ifndef KIV_CYUSB_TYPES_H
#define KIV_CYUSB_TYPES_H
/* The plain records and numbers of the USB access kit for the FX3: driver interface GUIDs, the overlapped
 * record, the system's error numbers that the kit leaves in its last-error values, and the firmware
 * download media and result codes. C-compatible, so that a library's public C header can share the GUID
 * and OVERLAPPED definitions (the guards let both headers define them). */

#include <stdint.h>

/* A driver interface GUID, laid out as on Windows (16 bytes). */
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

/* An overlapped-transfer record as the 32-bit Windows one (20 bytes); hEvent is an event token of this
 * kit (CyUsb::createEvent), not an operating-system handle. The kit fills Internal with the transfer's NT
 * status and InternalHigh with its byte count when it completes. */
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

/* Device handles and event tokens are 32-bit tokens of the kit; 0 is never a valid one. */
typedef uint32_t CYUSB_HANDLE;

/* Last-error values (the Windows numbers, so that log lines read the same). */
#define CYUSB_ERROR_SUCCESS 0u
#define CYUSB_ERROR_INVALID_HANDLE 6u
#define CYUSB_ERROR_GEN_FAILURE 31u
#define CYUSB_ERROR_INVALID_PARAMETER 87u
#define CYUSB_ERROR_SEM_TIMEOUT 121u
#define CYUSB_ERROR_OPERATION_ABORTED 995u
#define CYUSB_ERROR_IO_INCOMPLETE 996u
#define CYUSB_ERROR_IO_PENDING 997u
#define CYUSB_ERROR_DEVICE_NOT_CONNECTED 1167u

/* NT status values of a transfer. */
#define CYUSB_STATUS_SUCCESS 0x00000000u
#define CYUSB_STATUS_PENDING 0x00000103u
#define CYUSB_STATUS_UNSUCCESSFUL 0xC0000001u
#define CYUSB_STATUS_DEVICE_NOT_CONNECTED 0xC000009Du
#define CYUSB_STATUS_IO_TIMEOUT 0xC00000B5u
#define CYUSB_STATUS_CANCELLED 0xC0000120u

/* USBD status values of a transfer (the host controller's view). */
#define CYUSB_USBD_STATUS_SUCCESS 0x00000000u
#define CYUSB_USBD_STATUS_PENDING 0x40000000u
#define CYUSB_USBD_STATUS_STALL_PID 0xC0000004u
#define CYUSB_USBD_STATUS_DEV_NOT_RESPONDING 0xC0000005u
#define CYUSB_USBD_STATUS_ENDPOINT_HALTED 0xC0000030u
#define CYUSB_USBD_STATUS_DEVICE_GONE 0xC0007000u
#define CYUSB_USBD_STATUS_CANCELED 0xC0010000u
#define CYUSB_USBD_STATUS_TIMEOUT 0xC0006000u

/* Waits: an endless time-out, and the results of CyUsb::waitForEvent. */
#define CYUSB_INFINITE 0xFFFFFFFFu
#define CYUSB_WAIT_OBJECT_0 0u
#define CYUSB_WAIT_TIMEOUT 258u
#define CYUSB_WAIT_FAILED 0xFFFFFFFFu

/* Driver control codes that a caller sends to a device handle with CyUsb::deviceIoControl. */
#define CYUSB_IOCTL_RESET_PIPE 0x00220034u /* input: the endpoint address, one byte; no output */
#define CYUSB_IOCTL_ABORT_PIPE 0x00220038u /* input: the endpoint address, one byte; no output */
#define CYUSB_IOCTL_CYCLE_PORT 0x00220058u /* no buffers */

/* Where a firmware image goes. */
typedef enum FX3_FWDWNLOAD_MEDIA_TYPE
{
    FX3_MEDIA_RAM = 1,
    FX3_MEDIA_I2C_EEPROM = 2,
    FX3_MEDIA_SPI_FLASH = 3
} FX3_FWDWNLOAD_MEDIA_TYPE;

/* The result of a firmware download. */
typedef enum FX3_FWDWNLOAD_ERROR_CODE
{
    FX3_FWDWNLOAD_SUCCESS = 0,
    FX3_FWDWNLOAD_FAILED = 1,
    FX3_FWDWNLOAD_INVALID_MEDIA_TYPE = 2,
    FX3_FWDWNLOAD_INVALID_FWSIGNATURE = 3,
    FX3_FWDWNLOAD_DEVICE_CREATE_FAILED = 4,
    FX3_FWDWNLOAD_INCORRECT_IMAGE_LENGTH = 5,
    FX3_FWDWNLOAD_INVALID_FILE = 6,
    FX3_FWDWNLOAD_SPI_ERASE_FAILED = 7,
    FX3_FWDWNLOAD_CORRUPT_IMAGE_FILE = 8,
    FX3_FWDWNLOAD_I2C_EEPROM_UNKNOWN_SIZE = 9
} FX3_FWDWNLOAD_ERROR_CODE;

#endif
