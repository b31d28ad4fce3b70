// The library's C interface beyond logging: handle and argument checks, then the enumerator's and the
// channel's operations. No exception leaves an export.

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exports/ExportDispatch.h"
#include "Zandrel/CypressFx3BootloaderChannel.h"
#include "Zandrel/CypressFx3DeviceEnumerator.h"
#include "Zandrel/Fx3CommandExchange.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"
#include "Zandrel.h"

namespace
{
using Zandrel::CCypressFx3DeviceEnumerator;
using Zandrel::CFx3SlaveFifoChannel;

// What an export reports when the system fails it from below (memory, threads): the request could not be
// carried out as given. Refusals of arguments are not logged; only failures from below are.
constexpr Common::Exports::ExportCodes_t<ZANDREL_RESULT> kZandrelCodes{ZANDREL_SUCCESS,
                                                                       ZANDREL_ERROR_NULL_POINTER,
                                                                       ZANDREL_ERROR_INVALID_ARGUMENT,
                                                                       ZANDREL_ERROR_INVALID_ARGUMENT,
                                                                       nullptr,
                                                                       "Unexpected failure in Zandrel call: ",
                                                                       "Unexpected failure in Zandrel call"};

// Turns the opaque handle back into the enumerator whose address Zandrel_CreateDeviceEnumerator
// stored in it. The cast itself checks nothing, so the handle must be a live one of this kind;
// null is turned away by checkedCall before this runs.
CCypressFx3DeviceEnumerator* enumeratorOf(ZandrelDeviceEnumeratorHandle handle)
{
    return reinterpret_cast<CCypressFx3DeviceEnumerator*>(handle);
}

// Zandrel_CreateChannel stores a CFx3SlaveFifoChannel pointer, and casting back to exactly that
// type is what makes the round trip valid. If the stored class changes, this function and
// Zandrel_DestroyChannel must change with it.
CFx3SlaveFifoChannel* channelOf(ZandrelChannelHandle handle)
{
    return reinterpret_cast<CFx3SlaveFifoChannel*>(handle);
}

// Runs an operation under the shared exception guard with this library's codes. It checks no
// handle, which suits creation, where there is none yet; work on an existing handle goes through
// checkedCall.
template <typename Operation> ZANDREL_RESULT guarded(Operation&& operation)
{
    return Common::Exports::Guarded(kZandrelCodes, std::forward<Operation>(operation));
}

// Takes the address of the caller's handle so that the variable can be cleared along with the
// object. Object must be named explicitly, because the opaque handle type does not reveal which
// class to delete. A refusal is reported as a null pointer, not as a null handle.
template <typename Object, typename Handle> ZANDREL_RESULT destroyHandle(Handle* handle)
{
    return Common::Exports::DestroyAndClear<Object>(handle) ? ZANDREL_SUCCESS : ZANDREL_ERROR_NULL_POINTER;
}

// The checks that follow the handle's, in the order of the interface: each pointer in argument order,
// then the length or size.
ZANDREL_RESULT checkArguments(std::initializer_list<const void*> pointers, bool lengthValid = true)
{
    // With an empty list just the length condition counts. A null data pointer together with a
    // length of 0 gives ZANDREL_ERROR_NULL_POINTER, because the pointers come first.
    return Common::Exports::CheckArguments(kZandrelCodes, pointers, lengthValid);
}

// The handle first, then the other arguments; the operation runs only when all are good.
template <typename Handle, typename Operation>
ZANDREL_RESULT checkedCall(Handle handle, ZANDREL_RESULT argumentCheck, Operation&& operation)
{
    // argumentCheck was already worked out when the export evaluated its call, but it is looked at
    // after the handle: a null channel with a null buffer gives ZANDREL_ERROR_NULL_HANDLE. The
    // expression that produces it must therefore not touch the object behind the handle.
    return Common::Exports::CheckedCall(
        kZandrelCodes, std::forward<Operation>(operation),
        [&] { return handle ? ZANDREL_SUCCESS : ZANDREL_ERROR_NULL_HANDLE; }, [&] { return argumentCheck; });
}

// Base of the channel exports. The handle is dereferenced inside the inner lambda, so that happens
// after the null check. No turn on the device is taken here; operations that send commands belong
// in onExchange.
template <typename Operation>
ZANDREL_RESULT onChannel(ZandrelChannelHandle channel, ZANDREL_RESULT argumentCheck, Operation&& operation)
{
    return checkedCall(channel, argumentCheck, [&] { return operation(*channelOf(channel)); });
}

// For exports that have no argument to check besides the handle.
template <typename Operation> ZANDREL_RESULT onChannel(ZandrelChannelHandle channel, Operation&& operation)
{
    return onChannel(channel, ZANDREL_SUCCESS, std::forward<Operation>(operation));
}

// An operation that talks on the command and response endpoints (opening the channel first when it is
// closed), as one exchange with the device: other channels of this process on the same device wait for it.
// What the calling thread may not wait for is refused as a device that cannot be had now.
template <typename Operation>
ZANDREL_RESULT onExchange(ZandrelChannelHandle channel, ZANDREL_RESULT argumentCheck, Operation&& operation)
{
    // The exchange is asked for inside the checked operation, so a call with bad arguments is
    // refused at once and does not wait for another channel's command.
    return onChannel(channel, argumentCheck, [&](CFx3SlaveFifoChannel& fx3) {
        // This must stay a named local: its lifetime covers the whole operation. A temporary would
        // end before the operation started, and commands of two channels on one device could then
        // mix.
        const Zandrel::CFx3CommandExchange exchange(fx3.record());
        if (!exchange.mayGoOn())
            return ZANDREL_ERROR_DEVICE_OPEN_FAILED;
        // The lambda's return type is deduced, so the operation has to return exactly
        // ZANDREL_RESULT, the type of the error above; an operation returning bool, for instance,
        // would not compile.
        return operation(fx3);
    });
}

template <typename Operation> ZANDREL_RESULT onExchange(ZandrelChannelHandle channel, Operation&& operation)
{
    return onExchange(channel, ZANDREL_SUCCESS, std::forward<Operation>(operation));
}

// Raw data on the data endpoints: the caller's own traffic, which the firmware keeps apart from its commands
// and an overlapped transfer keeps pending from one call to the next, so it is no exchange. Opening a closed
// channel is one.
template <typename Operation>
ZANDREL_RESULT onDataEndpoints(ZandrelChannelHandle channel, ZANDREL_RESULT argumentCheck,
                               Operation&& operation)
{
    return onChannel(channel, argumentCheck, [&](CFx3SlaveFifoChannel& fx3) {
        // An open channel goes straight to its transfer, so data can flow while another channel's
        // command is running.
        if (!fx3.isOpen())
        {
            // The exchange lives in this inner block and ends once Open has returned. Held any
            // longer, it would make other channels wait for the caller's data transfer as well.
            const Zandrel::CFx3CommandExchange exchange(fx3.record());
            if (!exchange.mayGoOn())
                return ZANDREL_ERROR_DEVICE_OPEN_FAILED;
            // A failed Open ends the call with its own code, and the operation does not run on a
            // closed channel.
            if (ZANDREL_RESULT opened = fx3.Open())
                return opened;
        }
        return operation(fx3);
    });
}

// Counterpart of onChannel for enumerator handles. It does not enumerate by itself, so it fits the
// exports that start an enumeration explicitly or do without one.
template <typename Operation>
ZANDREL_RESULT onEnumerator(ZandrelDeviceEnumeratorHandle enumerator, ZANDREL_RESULT argumentCheck,
                            Operation&& operation)
{
    return checkedCall(enumerator, argumentCheck, [&] { return operation(*enumeratorOf(enumerator)); });
}

// The implicit enumeration that the count, information and channel exports run before they answer.
template <typename Operation>
ZANDREL_RESULT onEnumerated(ZandrelDeviceEnumeratorHandle enumerator, ZANDREL_RESULT argumentCheck,
                            Operation&& operation)
{
    return onEnumerator(enumerator, argumentCheck, [&](CCypressFx3DeviceEnumerator& devices) {
        // If the enumeration fails, its code is returned and the operation is skipped, so the
        // export writes nothing to the caller's outputs.
        if (ZANDREL_RESULT result = devices.EnsureEnumerated())
            return result;
        return operation(devices);
    });
}

// Shared by the RAM and the flash download, which differ in the medium alone. It goes through
// onChannel and so takes no exchange at this level.
ZANDREL_RESULT downloadFirmware(ZandrelChannelHandle channel, const char* imagePath,
                                FX3_FWDWNLOAD_MEDIA_TYPE medium)
{
    return onChannel(channel, checkArguments({imagePath}), [&](CFx3SlaveFifoChannel& fx3) {
        // The channel serves to supply the device record; the download itself runs on a separate
        // boot loader object that lives for this one call.
        Zandrel::CCypressFx3BootloaderChannel bootloader(fx3.record());
        const ZANDREL_RESULT result = bootloader.Download(imagePath, medium);
        // A file refused as firmware was never downloaded: the caller is told so, not that a download failed.
        if (result == ZANDREL_SUCCESS || result == ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG)
            return result;
        // Other failures are folded into one code: a Download that ends with
        // ZANDREL_ERROR_FILE_NOT_FOUND (0x80000003), for example, reaches the caller as
        // 0x80000001.
        return ZANDREL_ERROR_FIRMWARE_DOWNLOAD_FAILED;
    });
}

// Start, wait and finish form one sequence per transfer, and each takes the same send flag to
// choose the direction. The caller must keep buffer and overlapped alive until the finish, because
// the transfer is still pending when this returns. The context given out here is passed back to
// overlappedFinish.
ZANDREL_RESULT overlappedStart(bool send, ZandrelChannelHandle channel, uint8_t* buffer, uint32_t length,
                               OVERLAPPED* overlapped, uint8_t** context)
{
    return onDataEndpoints(channel, checkArguments({buffer, overlapped, context}, length != 0),
                           [&](CFx3SlaveFifoChannel& fx3) {
                               return fx3.OverlappedStart(send, buffer, length, overlapped, context);
                           });
}

// Needs just the overlapped record, which identifies the pending transfer. The timeout is passed
// on unchecked, so 0 is accepted here.
ZANDREL_RESULT overlappedWait(bool send, ZandrelChannelHandle channel, OVERLAPPED* overlapped,
                              uint32_t milliseconds)
{
    return onDataEndpoints(channel, checkArguments({overlapped}), [&](CFx3SlaveFifoChannel& fx3) {
        return fx3.OverlappedWait(send, overlapped, milliseconds);
    });
}

// Takes the same overlapped record and buffer as the start, plus the context that the start handed
// out. All four pointers are required, including transferred, even if the caller has no interest
// in the byte count.
ZANDREL_RESULT overlappedFinish(bool send, ZandrelChannelHandle channel, OVERLAPPED* overlapped,
                                uint8_t* buffer, uint8_t* context, int* transferred)
{
    return onDataEndpoints(channel, checkArguments({overlapped, buffer, context, transferred}),
                           [&](CFx3SlaveFifoChannel& fx3) {
                               return fx3.OverlappedFinish(send, overlapped, buffer, context, transferred);
                           });
}
} // namespace

/* ---- Enumerator and device information --------------------------------------------------------------- */

ZANDREL_API ZANDREL_RESULT Zandrel_CreateDeviceEnumerator(ZandrelDeviceEnumeratorHandle* enumerator)
{
    // Checked by hand because this export has no handle to pass to checkedCall, and the lambda
    // below writes through the pointer.
    if (!enumerator)
        return ZANDREL_ERROR_NULL_POINTER;
    // If the constructor or the allocation throws, the assignment does not take place: the
    // caller's variable keeps its old value and the guard returns an error code. On success the
    // caller owns the object and gives it back through Zandrel_DestroyDeviceEnumerator.
    return guarded([&] {
        *enumerator = reinterpret_cast<ZandrelDeviceEnumeratorHandle>(new CCypressFx3DeviceEnumerator());
        return ZANDREL_SUCCESS;
    });
}

// Takes the handle by address, unlike the exports that merely use it.
ZANDREL_API ZANDREL_RESULT Zandrel_DestroyDeviceEnumerator(ZandrelDeviceEnumeratorHandle* enumerator)
{
    return destroyHandle<CCypressFx3DeviceEnumerator>(enumerator);
}

ZANDREL_API ZANDREL_RESULT Zandrel_EnumerateDevices(ZandrelDeviceEnumeratorHandle enumerator, GUID driverGuid)
{
    // The false and the empty path ask for a plain enumeration without a firmware download. It
    // runs on each call, in contrast to the implicit one in onEnumerated.
    return onEnumerator(enumerator, ZANDREL_SUCCESS, [&](CCypressFx3DeviceEnumerator& devices) {
        return devices.EnumerateDevices(driverGuid, false, std::string());
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_EnumerateDevicesAndAutoDownloadFirmware(
    ZandrelDeviceEnumeratorHandle enumerator, GUID driverGuid, const char* firmwareImagePath)
{
    // The path has to be checked before it is used, since turning a null char pointer into a
    // string is undefined behaviour.
    return onEnumerator(enumerator, checkArguments({firmwareImagePath}),
                        [&](CCypressFx3DeviceEnumerator& devices) {
                            return devices.EnumerateDevices(driverGuid, true, firmwareImagePath);
                        });
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetConnectedDeviceCount(ZandrelDeviceEnumeratorHandle enumerator,
                                                           uint8_t* count)
{
    // Enumerates first if that has not been done, so a new enumerator can be asked for its count
    // directly. The count is narrowed to eight bits, the same width as the device index in the
    // other exports.
    return onEnumerated(enumerator, checkArguments({count}), [&](CCypressFx3DeviceEnumerator& devices) {
        *count = static_cast<uint8_t>(devices.Count());
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetDeviceInfo(ZandrelDeviceEnumeratorHandle enumerator,
                                                 uint8_t deviceIndex, CypressFx3DeviceInfo_t* info,
                                                 uint32_t infoSize)
{
    // The size must match exactly: 1292 is accepted, while 1288 or 1300 gives
    // ZANDREL_ERROR_INVALID_ARGUMENT. This catches a caller built with another record layout
    // before anything is written to its memory.
    return onEnumerated(
        enumerator, checkArguments({info}, infoSize == ZANDREL_DEVICE_INFO_SIZE),
        [&](CCypressFx3DeviceEnumerator& devices) { return devices.GetDeviceInfo(deviceIndex, *info); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_CreateChannel(ZandrelDeviceEnumeratorHandle enumerator,
                                                 uint8_t deviceIndex, ZandrelChannelHandle* channel)
{
    return onEnumerated(enumerator, checkArguments({channel}), [&](CCypressFx3DeviceEnumerator& devices) {
        // Holds the new channel until success is certain. On failure the function returns before
        // the assignment and *channel is left as it was; on success release() hands ownership to
        // the caller, who ends it with Zandrel_DestroyChannel.
        std::unique_ptr<CFx3SlaveFifoChannel> created;
        if (ZANDREL_RESULT result = devices.CreateChannel(deviceIndex, created))
            return result;
        *channel = reinterpret_cast<ZandrelChannelHandle>(created.release());
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT
Zandrel_EraseFx3FlashOnDevicesRunningObsoleteFirmware(ZandrelDeviceEnumeratorHandle enumerator)
{
    // Uses onEnumerator, not onEnumerated, so no implicit enumeration is run at this level before
    // the erase.
    return onEnumerator(enumerator, ZANDREL_SUCCESS, [](CCypressFx3DeviceEnumerator& devices) {
        return devices.EraseObsoleteFirmwareDevices();
    });
}

/* ---- Channel life ------------------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_OpenChannel(ZandrelChannelHandle channel)
{
    // Opening counts as an exchange, so it may wait for another channel on the same device, or be
    // refused where the calling thread may not wait.
    return onExchange(channel, [](CFx3SlaveFifoChannel& fx3) { return fx3.Open(); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_CloseChannel(ZandrelChannelHandle channel)
{
    // Closing takes no exchange and therefore does not wait for a command that another channel is
    // running.
    return onChannel(channel, [](CFx3SlaveFifoChannel& fx3) {
        fx3.Close();
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_DestroyChannel(ZandrelChannelHandle* channel)
{
    return destroyHandle<CFx3SlaveFifoChannel>(channel);
}

ZANDREL_API ZANDREL_RESULT Zandrel_SetProgressCallbackFunction(ZandrelChannelHandle channel, int operation,
                                                               ZandrelProgressCallback callback, void* user)
{
    // A function pointer does not convert implicitly to const void*, so checkArguments cannot take
    // it and the test is written out. Null is refused, which means this export cannot be used to
    // remove a callback; user may be null and is passed on as it is.
    return onChannel(channel, callback ? ZANDREL_SUCCESS : ZANDREL_ERROR_NULL_POINTER,
                     [&](CFx3SlaveFifoChannel& fx3) {
                         fx3.SetProgressCallback(operation, callback, user);
                         return ZANDREL_SUCCESS;
                     });
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetOperationalUsbSpeed(ZandrelChannelHandle channel, int* speed)
{
    // The speed comes from the record kept with the channel, so no command is sent, no exchange is
    // needed and the channel may be closed.
    return onChannel(channel, checkArguments({speed}), [&](CFx3SlaveFifoChannel& fx3) {
        *speed = fx3.record().usbSpeed;
        return ZANDREL_SUCCESS;
    });
}

/* ---- FX3 firmware ------------------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFx3FirmwareToRam(ZandrelChannelHandle channel,
                                                           const char* imagePath)
{
    // The image goes to the controller's memory, which loses it when power is removed.
    return downloadFirmware(channel, imagePath, FX3_MEDIA_RAM);
}

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFx3FirmwareToFlash(ZandrelChannelHandle channel,
                                                             const char* imagePath)
{
    // The image goes to the SPI flash, which keeps it without power.
    return downloadFirmware(channel, imagePath, FX3_MEDIA_SPI_FLASH);
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetFirmwareVersion(ZandrelChannelHandle channel, uint8_t version[4])
{
    // The array parameter is really a plain pointer, so the compiler does not enforce its size;
    // the caller must provide room for 4 bytes.
    return onExchange(channel, checkArguments({version}),
                      [&](CFx3SlaveFifoChannel& fx3) { return fx3.GetFirmwareVersion(version); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_StartBootloader(ZandrelChannelHandle channel)
{
    return onExchange(channel, [](CFx3SlaveFifoChannel& fx3) { return fx3.StartBootloader(); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_InitialiseSlaveFifo(ZandrelChannelHandle channel, int mode)
{
    // The mode is handed on as a plain int and is not compared with ZandrelSlaveFifoMode here.
    return onExchange(channel, [&](CFx3SlaveFifoChannel& fx3) { return fx3.InitialiseSlaveFifo(mode); });
}

/* ---- SPI flash --------------------------------------------------------------------------------------- */

ZANDREL_API ZANDREL_RESULT Zandrel_ReadModuleSpiFlashId(ZandrelChannelHandle channel, uint32_t* id)
{
    // The pointer becomes a reference inside the lambda, which runs after the null check.
    return onExchange(channel, checkArguments({id}),
                      [&](CFx3SlaveFifoChannel& fx3) { return fx3.ReadModuleSpiFlashId(*id); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_SetModuleSpiFlashDataWidth(ZandrelChannelHandle channel, int width)
{
    return onExchange(channel,
                      [&](CFx3SlaveFifoChannel& fx3) { return fx3.SetModuleSpiFlashDataWidth(width); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramSpiFlash(ZandrelChannelHandle channel, int target, uint32_t address,
                                                   uint32_t length, const uint8_t* data, bool preserve,
                                                   bool verify)
{
    // Mind the order: the export takes length before data, while ProgramFlash takes data before
    // length.
    return onExchange(channel, checkArguments({data}, length != 0), [&](CFx3SlaveFifoChannel& fx3) {
        return fx3.ProgramFlash(target, address, data, length, preserve, verify);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramSpiFlashFromFile(ZandrelChannelHandle channel, int target,
                                                           uint32_t address, const char* path, bool preserve,
                                                           bool verify)
{
    // There is no length to check, as the export takes none: the amount of data depends on the
    // file.
    return onExchange(channel, checkArguments({path}), [&](CFx3SlaveFifoChannel& fx3) {
        return fx3.ProgramFlashFromFile(target, address, path, preserve, verify);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_EraseSpiFlashChip(ZandrelChannelHandle channel, int target)
{
    return onExchange(channel, [&](CFx3SlaveFifoChannel& fx3) { return fx3.EraseChip(target); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_EraseSpiFlashPartial(ZandrelChannelHandle channel, int target,
                                                        uint32_t address, uint32_t length, bool preserve)
{
    // No pointer is involved, so the list is empty and a length of 0 is the one argument refused
    // at this level.
    return onExchange(channel, checkArguments({}, length != 0), [&](CFx3SlaveFifoChannel& fx3) {
        return fx3.EraseRange(target, address, length, preserve);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ReadSpiFlash(ZandrelChannelHandle channel, int target, uint32_t address,
                                                uint32_t length, uint8_t* data)
{
    return onExchange(channel, checkArguments({data}, length != 0), [&](CFx3SlaveFifoChannel& fx3) {
        // The data is collected in a local buffer and copied after success, so a read that fails
        // part way leaves the caller's memory unchanged.
        std::vector<std::uint8_t> bytes;
        if (ZANDREL_RESULT result = fx3.ReadFlash(target, address, length, bytes))
            return result;
        // The smaller size protects both sides. If 512 bytes came back for a length of 300, 300
        // are copied and the caller's buffer is not overrun; if 256 came back, 256 are copied and
        // the last 44 bytes of the caller's buffer stay as they were.
        std::memcpy(data, bytes.data(), std::min<std::size_t>(bytes.size(), length));
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ReadSpiFlashToFile(ZandrelChannelHandle channel, int target,
                                                      uint32_t address, uint32_t length, const char* path)
{
    // Both the path and a non-zero length are required; the whole-chip variant below has no
    // address or length to give.
    return onExchange(channel, checkArguments({path}, length != 0), [&](CFx3SlaveFifoChannel& fx3) {
        return fx3.ReadFlashToFile(target, address, length, path);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ReadSpiFlashChipToFile(ZandrelChannelHandle channel, int target,
                                                          const char* path)
{
    return onExchange(channel, checkArguments({path}),
                      [&](CFx3SlaveFifoChannel& fx3) { return fx3.ReadFlashChipToFile(target, path); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_TestSpiFlash(ZandrelChannelHandle channel, int target, uint32_t address,
                                                uint32_t size, bool preserve, int pattern)
{
    // Target, address and pattern are passed on without a check here; a size of 0 is refused.
    return onExchange(channel, checkArguments({}, size != 0), [&](CFx3SlaveFifoChannel& fx3) {
        return fx3.TestFlash(target, address, size, preserve, pattern);
    });
}

/* ---- FPGA and I2C ------------------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFpga(ZandrelChannelHandle channel, uint32_t length,
                                               const uint8_t* bitstream)
{
    return onExchange(channel, checkArguments({bitstream}, length != 0), [&](CFx3SlaveFifoChannel& fx3) {
        // Copies the whole bitstream, so the call briefly needs length bytes more memory. If that
        // allocation fails, the exception is turned into an error code by the guard around the
        // operation.
        const std::vector<std::uint8_t> bytes(bitstream, bitstream + length);
        return fx3.ProgramFpga(bytes);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ProgramFpgaFromFile(ZandrelChannelHandle channel, const char* path)
{
    return onExchange(channel, checkArguments({path}),
                      [&](CFx3SlaveFifoChannel& fx3) { return fx3.ProgramFpgaFromFile(path); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_BootFpgaFromFlash(ZandrelChannelHandle channel, uint32_t milliseconds)
{
    // The time is forwarded as given, and 0 is not refused here.
    return onExchange(channel,
                      [&](CFx3SlaveFifoChannel& fx3) { return fx3.BootFpgaFromFlash(milliseconds); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_WriteI2c(ZandrelChannelHandle channel, uint8_t deviceAddress,
                                            uint16_t subaddress, int subaddressType, const uint8_t* data,
                                            uint32_t length, bool verify)
{
    // The sub-address type is not examined at this level; it travels with the sub-address to
    // WriteI2c, and so does verify.
    return onExchange(channel, checkArguments({data}, length != 0), [&](CFx3SlaveFifoChannel& fx3) {
        const std::vector<std::uint8_t> bytes(data, data + length);
        return fx3.WriteI2c(deviceAddress, subaddress, subaddressType, bytes, verify);
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_ReadI2c(ZandrelChannelHandle channel, uint8_t deviceAddress,
                                           uint16_t subaddress, int subaddressType, uint8_t* data,
                                           uint32_t length)
{
    return onExchange(channel, checkArguments({data}, length != 0), [&](CFx3SlaveFifoChannel& fx3) {
        std::vector<std::uint8_t> bytes;
        // On failure the function leaves before the copy, so data is not partly overwritten.
        if (ZANDREL_RESULT result = fx3.ReadI2c(deviceAddress, subaddress, subaddressType, length, bytes))
            return result;
        // Limited to the caller's length and to what was really read, as in Zandrel_ReadSpiFlash.
        std::memcpy(data, bytes.data(), std::min<std::size_t>(bytes.size(), length));
        return ZANDREL_SUCCESS;
    });
}

ZANDREL_API ZANDREL_RESULT Zandrel_DriveI2cSdaLow(ZandrelChannelHandle channel, uint32_t milliseconds)
{
    return onExchange(channel, [&](CFx3SlaveFifoChannel& fx3) { return fx3.DriveI2cSdaLow(milliseconds); });
}

/* ---- Diagnostics and counters ------------------------------------------------------------------------ */

ZANDREL_API ZANDREL_RESULT Zandrel_GetErrorCounts(ZandrelChannelHandle channel, uint32_t* phyErrors,
                                                  uint32_t* linkErrors)
{
    // Both pointers are required, so a caller interested in one counter must still supply room for
    // the other.
    return onExchange(channel, checkArguments({phyErrors, linkErrors}),
                      [&](CFx3SlaveFifoChannel& fx3) { return fx3.GetErrorCounts(*phyErrors, *linkErrors); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_GetSuperSpeedResetEventCounts(ZandrelChannelHandle channel,
                                                                 uint32_t* upstream, uint32_t* downstream)
{
    return onExchange(channel, checkArguments({upstream, downstream}), [&](CFx3SlaveFifoChannel& fx3) {
        return fx3.GetSuperSpeedResetEventCounts(*upstream, *downstream);
    });
}

/* ---- Bulk and overlapped transfers on the data endpoints --------------------------------------------- */

ZANDREL_API ZANDREL_RESULT Zandrel_BulkTransfer_Send(ZandrelChannelHandle channel, const uint8_t* data,
                                                     uint32_t length)
{
    // Once the channel is open this takes no exchange, so a send does not wait for commands of
    // other channels. An empty transfer is refused.
    return onDataEndpoints(channel, checkArguments({data}, length != 0),
                           [&](CFx3SlaveFifoChannel& fx3) { return fx3.BulkSend(data, length); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_BulkTransfer_Receive(ZandrelChannelHandle channel, uint8_t* data,
                                                        uint32_t length)
{
    // The caller's buffer is handed over directly, without the intermediate copy of the flash and
    // I2C reads, so a failed transfer may already have changed it.
    return onDataEndpoints(channel, checkArguments({data}, length != 0),
                           [&](CFx3SlaveFifoChannel& fx3) { return fx3.BulkReceive(data, length); });
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedSend_Start(ZandrelChannelHandle channel, uint8_t* buffer,
                                                        uint32_t length, OVERLAPPED* overlapped,
                                                        uint8_t** context)
{
    // The true selects sending. The wait and finish for this transfer have to be the send variants
    // too, since the direction is passed anew in each call.
    return overlappedStart(true, channel, buffer, length, overlapped, context);
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedReceive_Start(ZandrelChannelHandle channel, uint8_t* buffer,
                                                           uint32_t length, OVERLAPPED* overlapped,
                                                           uint8_t** context)
{
    // The buffer is filled while the transfer is pending, so its contents should not be used
    // before the matching finish has succeeded.
    return overlappedStart(false, channel, buffer, length, overlapped, context);
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedSend_WaitForCompletion(ZandrelChannelHandle channel,
                                                                    OVERLAPPED* overlapped,
                                                                    uint32_t milliseconds)
{
    // Waiting does not replace the finish: the byte count is delivered by
    // Zandrel_OverlappedSend_Finish.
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
    // Pass the context exactly as the start returned it.
    return overlappedFinish(true, channel, overlapped, buffer, context, transferred);
}

ZANDREL_API ZANDREL_RESULT Zandrel_OverlappedReceive_Finish(ZandrelChannelHandle channel,
                                                            OVERLAPPED* overlapped, uint8_t* buffer,
                                                            uint8_t* context, int* transferred)
{
    // The received byte count arrives through transferred and can be smaller than the length asked
    // for at the start.
    return overlappedFinish(false, channel, overlapped, buffer, context, transferred);
}
