// The library's C interface beyond logging: handle and argument checks, then the enumerator's and the
// channel's operations. No exception leaves an export.

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Common/DiagnosticLogging.h"
#include "Zandrel/CypressFx3BootloaderChannel.h"
#include "Zandrel/CypressFx3DeviceEnumerator.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"
#include "Zandrel/Fx3UsbErrorCounters.h"
#include "Zandrel/Zandrel.h"

namespace
{
using Zandrel::CCypressFx3DeviceEnumerator;
using Zandrel::CFx3SlaveFifoChannel;

// What an export reports when the system fails it from below (memory, threads): the request could not be
// carried out as given.
constexpr ZANDREL_RESULT kUnexpectedFailure = ZANDREL_ERROR_INVALID_ARGUMENT;

CCypressFx3DeviceEnumerator* enumeratorOf(ZandrelDeviceEnumeratorHandle handle)
{
    return reinterpret_cast<CCypressFx3DeviceEnumerator*>(handle);
}

CFx3SlaveFifoChannel* channelOf(ZandrelChannelHandle handle)
{
    return reinterpret_cast<CFx3SlaveFifoChannel*>(handle);
}

template <typename Operation> ZANDREL_RESULT guarded(Operation&& operation)
{
    try
    {
        return operation();
    }
    catch (const std::exception& error)
    {
        KIV_LOG(Common::LogError, "Unexpected failure in Zandrel call: ", error.what());
    }
    catch (...)
    {
        KIV_LOG(Common::LogError, "Unexpected failure in Zandrel call");
    }
    return kUnexpectedFailure;
}

ZANDREL_RESULT downloadFirmware(ZandrelChannelHandle channel, const char* imagePath,
                                FX3_FWDWNLOAD_MEDIA_TYPE medium)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!imagePath)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] {
        Zandrel::CCypressFx3BootloaderChannel bootloader(channelOf(channel)->record());
        return bootloader.Download(imagePath, medium) == ZANDREL_SUCCESS
                   ? ZANDREL_SUCCESS
                   : ZANDREL_ERROR_FIRMWARE_DOWNLOAD_FAILED;
    });
}

ZANDREL_RESULT overlappedStart(bool send, ZandrelChannelHandle channel, uint8_t* buffer, uint32_t length,
                               OVERLAPPED* overlapped, uint8_t** context)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!buffer || !overlapped || !context)
        return ZANDREL_ERROR_NULL_POINTER;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded(
        [&] { return channelOf(channel)->OverlappedStart(send, buffer, length, overlapped, context); });
}

ZANDREL_RESULT overlappedWait(bool send, ZandrelChannelHandle channel, OVERLAPPED* overlapped,
                              uint32_t milliseconds)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!overlapped)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] { return channelOf(channel)->OverlappedWait(send, overlapped, milliseconds); });
}

ZANDREL_RESULT overlappedFinish(bool send, ZandrelChannelHandle channel, OVERLAPPED* overlapped,
                                uint8_t* buffer, uint8_t* context, int* transferred)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!overlapped || !buffer || !context || !transferred)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded(
        [&] { return channelOf(channel)->OverlappedFinish(send, overlapped, buffer, context, transferred); });
}
} // namespace

/* ---- Enumerator and device information --------------------------------------------------------------- */

ZANDREL_API ZANDREL_RESULT Zandrel_CreateDeviceEnumerator(ZandrelDeviceEnumeratorHandle* enumerator)
{
    if (!enumerator)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] {
        *enumerator = reinterpret_cast<ZandrelDeviceEnumeratorHandle>(new CCypressFx3DeviceEnumerator());
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_DestroyDeviceEnumerator(ZandrelDeviceEnumeratorHandle* enumerator)
{
    if (!enumerator)
        return ZANDREL_ERROR_NULL_POINTER;
    delete enumeratorOf(*enumerator);
    *enumerator = nullptr;
    return ZANDREL_SUCCESS;
}

ZANDREL_API ZANDREL_RESULT Zandrel_EnumerateDevices(ZandrelDeviceEnumeratorHandle enumerator, GUID driverGuid)
{
    if (!enumerator)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded(
        [&] { return enumeratorOf(enumerator)->EnumerateDevices(driverGuid, false, std::string()); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_EnumerateDevicesAndAutoDownloadFirmware(
    ZandrelDeviceEnumeratorHandle enumerator, GUID driverGuid, const char* firmwareImagePath)
{
    if (!enumerator)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!firmwareImagePath)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded(
        [&] { return enumeratorOf(enumerator)->EnumerateDevices(driverGuid, true, firmwareImagePath); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetConnectedDeviceCount(ZandrelDeviceEnumeratorHandle enumerator,
                                                           uint8_t* count)
{
    if (!enumerator)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!count)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] {
        if (ZANDREL_RESULT result = enumeratorOf(enumerator)->EnsureEnumerated())
            return result;
        *count = static_cast<uint8_t>(enumeratorOf(enumerator)->Count());
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetDeviceInfo(ZandrelDeviceEnumeratorHandle enumerator,
                                                 uint8_t deviceIndex, CypressFx3DeviceInfo_t* info,
                                                 uint32_t infoSize)
{
    if (!enumerator)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!info)
        return ZANDREL_ERROR_NULL_POINTER;
    if (infoSize != ZANDREL_DEVICE_INFO_SIZE)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] {
        if (ZANDREL_RESULT result = enumeratorOf(enumerator)->EnsureEnumerated())
            return result;
        return enumeratorOf(enumerator)->GetDeviceInfo(deviceIndex, *info);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_CreateChannel(ZandrelDeviceEnumeratorHandle enumerator,
                                                 uint8_t deviceIndex, ZandrelChannelHandle* channel)
{
    if (!enumerator)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!channel)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] {
        if (ZANDREL_RESULT result = enumeratorOf(enumerator)->EnsureEnumerated())
            return result;
        std::unique_ptr<CFx3SlaveFifoChannel> created;
        if (ZANDREL_RESULT result = enumeratorOf(enumerator)->CreateChannel(deviceIndex, created))
            return result;
        *channel = reinterpret_cast<ZandrelChannelHandle>(created.release());
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT
Zandrel_EraseFx3FlashOnDevicesRunningObsoleteFirmware(ZandrelDeviceEnumeratorHandle enumerator)
{
    if (!enumerator)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded([&] { return enumeratorOf(enumerator)->EraseObsoleteFirmwareDevices(); });
}

/* ---- Channel life ------------------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_OpenChannel(ZandrelChannelHandle channel)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded([&] { return channelOf(channel)->Open(); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_CloseChannel(ZandrelChannelHandle channel)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded([&] {
        channelOf(channel)->Close();
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_DestroyChannel(ZandrelChannelHandle* channel)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_POINTER;
    delete channelOf(*channel);
    *channel = nullptr;
    return ZANDREL_SUCCESS;
}

ZANDREL_API ZANDREL_RESULT Zandrel_SetProgressCallbackFunction(ZandrelChannelHandle channel, int operation,
                                                               ZandrelProgressCallback callback, void* user)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!callback)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] {
        channelOf(channel)->SetProgressCallback(operation, callback, user);
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetOperationalUsbSpeed(ZandrelChannelHandle channel, int* speed)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!speed)
        return ZANDREL_ERROR_NULL_POINTER;
    *speed = channelOf(channel)->record().usbSpeed;
    return ZANDREL_SUCCESS;
}

/* ---- FX3 firmware ------------------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFx3FirmwareToRam(ZandrelChannelHandle channel,
                                                           const char* imagePath)
{
    return downloadFirmware(channel, imagePath, FX3_MEDIA_RAM);
}

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFx3FirmwareToFlash(ZandrelChannelHandle channel,
                                                             const char* imagePath)
{
    return downloadFirmware(channel, imagePath, FX3_MEDIA_SPI_FLASH);
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetFirmwareVersion(ZandrelChannelHandle channel, uint8_t version[4])
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!version)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] { return channelOf(channel)->GetFirmwareVersion(version); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_StartBootloader(ZandrelChannelHandle channel)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded([&] { return channelOf(channel)->StartBootloader(); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_InitialiseSlaveFifo(ZandrelChannelHandle channel, int mode)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded([&] { return channelOf(channel)->InitialiseSlaveFifo(mode); });
}

/* ---- SPI flash --------------------------------------------------------------------------------------- */

ZANDREL_API ZANDREL_RESULT Zandrel_ReadModuleSpiFlashId(ZandrelChannelHandle channel, uint32_t* id)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!id)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] { return channelOf(channel)->ReadModuleSpiFlashId(*id); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_SetModuleSpiFlashDataWidth(ZandrelChannelHandle channel, int width)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded([&] { return channelOf(channel)->SetModuleSpiFlashDataWidth(width); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramSpiFlash(ZandrelChannelHandle channel, int target, uint32_t address,
                                                   uint32_t length, const uint8_t* data, bool preserve,
                                                   bool verify)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!data)
        return ZANDREL_ERROR_NULL_POINTER;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] {
        const std::vector<std::uint8_t> bytes(data, data + length);
        return channelOf(channel)->ProgramFlash(target, address, bytes, preserve, verify);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramSpiFlashFromFile(ZandrelChannelHandle channel, int target,
                                                           uint32_t address, const char* path, bool preserve,
                                                           bool verify)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!path)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded(
        [&] { return channelOf(channel)->ProgramFlashFromFile(target, address, path, preserve, verify); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_EraseSpiFlashChip(ZandrelChannelHandle channel, int target)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded([&] { return channelOf(channel)->EraseChip(target); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_EraseSpiFlashPartial(ZandrelChannelHandle channel, int target,
                                                        uint32_t address, uint32_t length, bool preserve)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] { return channelOf(channel)->EraseRange(target, address, length, preserve); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ReadSpiFlash(ZandrelChannelHandle channel, int target, uint32_t address,
                                                uint32_t length, uint8_t* data)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!data)
        return ZANDREL_ERROR_NULL_POINTER;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] {
        std::vector<std::uint8_t> bytes;
        if (ZANDREL_RESULT result = channelOf(channel)->ReadFlash(target, address, length, bytes))
            return result;
        std::memcpy(data, bytes.data(), std::min<std::size_t>(bytes.size(), length));
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ReadSpiFlashToFile(ZandrelChannelHandle channel, int target,
                                                      uint32_t address, uint32_t length, const char* path)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!path)
        return ZANDREL_ERROR_NULL_POINTER;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] { return channelOf(channel)->ReadFlashToFile(target, address, length, path); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ReadSpiFlashChipToFile(ZandrelChannelHandle channel, int target,
                                                          const char* path)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!path)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] { return channelOf(channel)->ReadFlashChipToFile(target, path); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_TestSpiFlash(ZandrelChannelHandle channel, int target, uint32_t address,
                                                uint32_t size, bool preserve, int pattern)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (size == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] { return channelOf(channel)->TestFlash(target, address, size, preserve, pattern); });
}

/* ---- FPGA and I2C ------------------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFpga(ZandrelChannelHandle channel, uint32_t length,
                                               const uint8_t* bitstream)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!bitstream)
        return ZANDREL_ERROR_NULL_POINTER;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] {
        const std::vector<std::uint8_t> bytes(bitstream, bitstream + length);
        return channelOf(channel)->ProgramFpga(bytes);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFpgaFromFile(ZandrelChannelHandle channel, const char* path)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!path)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded([&] { return channelOf(channel)->ProgramFpgaFromFile(path); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_BootFpgaFromFlash(ZandrelChannelHandle channel, uint32_t milliseconds)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded([&] { return channelOf(channel)->BootFpgaFromFlash(milliseconds); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_WriteI2c(ZandrelChannelHandle channel, uint8_t deviceAddress,
                                            uint16_t subaddress, int subaddressType, const uint8_t* data,
                                            uint32_t length, bool verify)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!data)
        return ZANDREL_ERROR_NULL_POINTER;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] {
        const std::vector<std::uint8_t> bytes(data, data + length);
        return channelOf(channel)->WriteI2c(deviceAddress, subaddress, subaddressType, bytes, verify);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ReadI2c(ZandrelChannelHandle channel, uint8_t deviceAddress,
                                           uint16_t subaddress, int subaddressType, uint8_t* data,
                                           uint32_t length)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!data)
        return ZANDREL_ERROR_NULL_POINTER;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] {
        std::vector<std::uint8_t> bytes;
        if (ZANDREL_RESULT result =
                channelOf(channel)->ReadI2c(deviceAddress, subaddress, subaddressType, length, bytes))
            return result;
        std::memcpy(data, bytes.data(), std::min<std::size_t>(bytes.size(), length));
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_DriveI2cSdaLow(ZandrelChannelHandle channel, uint32_t milliseconds)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    return guarded([&] { return channelOf(channel)->DriveI2cSdaLow(milliseconds); });
}

/* ---- Diagnostics and counters ------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_GetErrorCounts(ZandrelChannelHandle channel, uint32_t* phyErrors,
                                                  uint32_t* linkErrors)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!phyErrors || !linkErrors)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded(
        [&] { return Zandrel::readUsb3ErrorCounts(*channelOf(channel), *phyErrors, *linkErrors); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetSuperSpeedResetEventCounts(ZandrelChannelHandle channel,
                                                                 uint32_t* upstream, uint32_t* downstream)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!upstream || !downstream)
        return ZANDREL_ERROR_NULL_POINTER;
    return guarded(
        [&] { return Zandrel::readSuperSpeedResetEventCounts(*channelOf(channel), *upstream, *downstream); });
}

/* ---- Bulk and overlapped transfers on the data endpoints --------------------------------------------- */

ZANDREL_API ZANDREL_RESULT Zandrel_BulkTransfer_Send(ZandrelChannelHandle channel, const uint8_t* data,
                                                     uint32_t length)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!data)
        return ZANDREL_ERROR_NULL_POINTER;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] { return channelOf(channel)->BulkSend(data, length); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_BulkTransfer_Receive(ZandrelChannelHandle channel, uint8_t* data,
                                                        uint32_t length)
{
    if (!channel)
        return ZANDREL_ERROR_NULL_HANDLE;
    if (!data)
        return ZANDREL_ERROR_NULL_POINTER;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    return guarded([&] { return channelOf(channel)->BulkReceive(data, length); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedSend_Start(ZandrelChannelHandle channel, uint8_t* buffer,
                                                        uint32_t length, OVERLAPPED* overlapped,
                                                        uint8_t** context)
{
    return overlappedStart(true, channel, buffer, length, overlapped, context);
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedReceive_Start(ZandrelChannelHandle channel, uint8_t* buffer,
                                                           uint32_t length, OVERLAPPED* overlapped,
                                                           uint8_t** context)
{
    return overlappedStart(false, channel, buffer, length, overlapped, context);
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedSend_WaitForCompletion(ZandrelChannelHandle channel,
                                                                    OVERLAPPED* overlapped,
                                                                    uint32_t milliseconds)
{
    return overlappedWait(true, channel, overlapped, milliseconds);
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedReceive_WaitForCompletion(ZandrelChannelHandle channel,
                                                                       OVERLAPPED* overlapped,
                                                                       uint32_t milliseconds)
{
    return overlappedWait(false, channel, overlapped, milliseconds);
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedSend_Finish(ZandrelChannelHandle channel, OVERLAPPED* overlapped,
                                                         uint8_t* buffer, uint8_t* context, int* transferred)
{
    return overlappedFinish(true, channel, overlapped, buffer, context, transferred);
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedReceive_Finish(ZandrelChannelHandle channel,
                                                            OVERLAPPED* overlapped, uint8_t* buffer,
                                                            uint8_t* context, int* transferred)
{
    return overlappedFinish(false, channel, overlapped, buffer, context, transferred);
}
