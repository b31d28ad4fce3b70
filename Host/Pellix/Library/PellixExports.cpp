// The flat C interface: each export checks its handle, then its arguments, and runs the object's operation.
// Every failed check is logged; no exception leaves an export.
#include <algorithm>

#include "PellixExportChecks.h"

using namespace Pellix::Exports;
using Pellix::CFtdiBaseChannel;

namespace
{
// The driver exports pass straight to the channel's D2XX wrapper with the channel's own handle.
template <typename Call> PELLIX_RESULT OnDriver(PellixChannelHandle handle, Call call)
{
    // Exports without pointer arguments rely on this check alone. Those with pointers test the
    // handle themselves as well, so that a null handle is reported before a null pointer.
    if (handle == nullptr)
        return InvalidChannelHandle();
    CFtdiBaseChannel* base = ChannelOf(handle);
    // The driver handle is fetched from the channel at the moment of the call and not kept, so a
    // channel that was closed and opened again is used with its present handle. Whether it is open
    // is not asked here.
    return call(base->Ftd2xx(), base->Handle());
}
} // namespace

extern "C"
{
    PELLIX_API PELLIX_RESULT Pellix_DestroyChannel(PellixChannelHandle* channel)
    {
        // Works for channels of all five kinds, because Pellix_CreateChannel hands out base-class
        // pointers. The argument is the address of the handle, which is why a refusal is a null
        // pointer and not an invalid handle.
        return Common::Exports::DestroyAndClear<CFtdiBaseChannel>(channel) ? PELLIX_SUCCESS : NullPointer();
    }

    PELLIX_API PELLIX_RESULT Pellix_OpenChannel(PellixChannelHandle channel)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        // The channel's own result code is passed through unchanged; the guard adds a code of its
        // own only when an exception arrives.
        return Guarded([&] { return ChannelOf(channel)->OpenChannel(); });
    }

    PELLIX_API PELLIX_RESULT Pellix_CloseChannel(PellixChannelHandle channel)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        return Guarded([&] { return ChannelOf(channel)->CloseChannel(); });
    }

    PELLIX_API PELLIX_RESULT Pellix_IsChannelOpen(PellixChannelHandle channel, bool* isOpen)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (isOpen == nullptr)
            return NullPointer();
        *isOpen = ChannelOf(channel)->IsOpen();
        // A closed channel is an answer and not an error: the caller gets false together with
        // PELLIX_SUCCESS.
        return PELLIX_SUCCESS;
    }

    PELLIX_API PELLIX_RESULT Pellix_SetDeviceMode(PellixChannelHandle channel, EFtdiDeviceMode mode)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        // The mode is a plain 32-bit integer, and its value is handed on here without a range
        // check.
        return Guarded([&] { return ChannelOf(channel)->SetDeviceMode(mode); });
    }

    PELLIX_API PELLIX_RESULT Pellix_GetDeviceMode(PellixChannelHandle channel, EFtdiDeviceMode* mode)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (mode == nullptr)
            return NullPointer();
        return ChannelOf(channel)->GetDeviceMode(*mode);
    }

    PELLIX_API PELLIX_RESULT Pellix_WriteEeprom(PellixChannelHandle channel, const FT_PROGRAM_DATA* data)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (data == nullptr)
            return NullPointer();
        // The check above covers the record's address; the text pointers inside the record are not
        // looked at here.
        return Guarded([&] { return ChannelOf(channel)->WriteEeprom(data); });
    }

    PELLIX_API PELLIX_RESULT Pellix_ReadEeprom(PellixChannelHandle channel, FT_PROGRAM_DATA* data)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (data == nullptr)
            return NullPointer();
        // The record is input as well as output: its four text pointers must be set to buffers, or
        // to null, before the call, because the texts are written through them.
        return Guarded([&] { return ChannelOf(channel)->ReadEeprom(data); });
    }

    PELLIX_API PELLIX_RESULT Pellix_EraseEeprom(PellixChannelHandle channel)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        return Guarded([&] { return ChannelOf(channel)->EraseEeprom(); });
    }

    PELLIX_API PELLIX_RESULT Pellix_GetEepromUserAreaSizeBytes(PellixChannelHandle channel, uint32_t* size)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (size == nullptr)
            return NullPointer();
        // The same query sets the limit for Pellix_ReadEepromUserArea, so a host can call this
        // first to size its buffer.
        return Guarded([&] { return ChannelOf(channel)->GetEepromUserAreaSize(*size); });
    }

    PELLIX_API PELLIX_RESULT Pellix_WriteEepromUserArea(PellixChannelHandle channel, const uint8_t* data,
                                                        uint32_t length)
    {
        // A length of 0 succeeds here even with a null data pointer, but a null handle fails even
        // then, since the handle is tested first.
        return CheckedTransfer(channel, data, length, [&] {
            return Guarded([&] { return ChannelOf(channel)->WriteEepromUserArea(data, length); });
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_ReadEepromUserArea(PellixChannelHandle channel, uint8_t* buffer,
                                                       uint32_t length)
    {
        return CheckedTransfer(channel, buffer, length, [&] {
            return Guarded([&] {
                CFtdiBaseChannel* base = ChannelOf(channel);
                std::uint32_t size = 0;
                // The size is asked for before anything is read, so a request that is too long
                // fails without touching the caller's buffer.
                PELLIX_RESULT result = base->GetEepromUserAreaSize(size);
                if (result != PELLIX_SUCCESS)
                    return result;
                // A length equal to the size is allowed. With an area of 100 bytes, 100 passes and
                // 101 returns PELLIX_ERROR_USER_AREA_READ_SIZE.
                if (length > size)
                {
                    // Logged directly and not through Refuse, which takes one fixed text and has
                    // no room for the two sizes.
                    KIV_LOG(Common::LogError, "Requested read size ", length,
                            " bytes) larger then EEPROM user area (", size, " bytes)");
                    return PELLIX_ERROR_USER_AREA_READ_SIZE;
                }
                // ReadEepromUserArea takes no length and fills a vector, so the request is cut
                // afterwards. Asking for 16 bytes of a 100-byte area reads into the vector and
                // copies its first 16 bytes.
                Common::ByteVector area;
                result = base->ReadEepromUserArea(area);
                if (result != PELLIX_SUCCESS)
                    return result;
                // A shorter request gets the start of the area.
                std::copy_n(area.begin(), std::min<std::size_t>(length, area.size()), buffer);
                // The copy is limited by the vector too: should it hold fewer bytes than
                // requested, the rest of the caller's buffer stays as it was.
                return PELLIX_SUCCESS;
            });
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_CyclePort(PellixChannelHandle channel, bool reopen)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        return Guarded([&] { return ChannelOf(channel)->CyclePort(reopen); });
    }

    PELLIX_API PELLIX_RESULT Pellix_GetComPortNumber(PellixChannelHandle channel, uint8_t* port)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (port == nullptr)
            return NullPointer();
        return Guarded([&] { return ChannelOf(channel)->GetComPortNumber(*port); });
    }

    PELLIX_API PELLIX_RESULT Pellix_WriteGpio(PellixChannelHandle channel, uint8_t direction, uint8_t level)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        // This must follow the null test because it dereferences the handle. The base kind is
        // refused; SPI, SPI flash, I2C and JTAG channels go on to the write.
        if (ChannelOf(channel)->GetChannelType() == FtdiChannelTypeBase)
            return WrongChannelType();
        return Guarded([&] { return ChannelOf(channel)->WriteGpio(direction, level); });
    }

    PELLIX_API PELLIX_RESULT Pellix_ReadGpio(PellixChannelHandle channel, uint8_t* levels)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        if (levels == nullptr)
            return NullPointer();
        // Tested after the pointer, so a base channel with a null levels pointer reports the null
        // pointer and not the channel kind.
        if (ChannelOf(channel)->GetChannelType() == FtdiChannelTypeBase)
            return WrongChannelType();
        return Guarded([&] { return ChannelOf(channel)->ReadGpio(*levels); });
    }

    PELLIX_API PELLIX_RESULT Pellix_SetGpioInitialStates(PellixChannelHandle channel, uint8_t direction,
                                                         uint8_t level)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        // No kind is refused here, so a base channel is accepted as well, unlike in the two GPIO
        // transfers above.
        ChannelOf(channel)->SetGpioInitialStates(direction, level);
        return PELLIX_SUCCESS;
    }

    PELLIX_API PELLIX_RESULT Pellix_Base_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                     int operation,
                                                                     PellixProgressCallback callback,
                                                                     void* user)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        // A callback cannot be removed by passing null, as null is refused.
        if (callback == nullptr)
            return NullPointer();
        // The reverse of the GPIO test: here the base kind is the one accepted. The other kinds
        // have their own progress exports in Pellix.h.
        if (ChannelOf(channel)->GetChannelType() != FtdiChannelTypeBase)
            return WrongChannelType();
        return Guarded([&] {
            ChannelOf(channel)->SetProgressCallback(operation, callback, user);
            return PELLIX_SUCCESS;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_WriteData(PellixChannelHandle channel, const void* data, uint32_t length,
                                              uint32_t* written)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        // Both pointers are required even for a length of 0; the shortcut of CheckedTransfer does
        // not apply to raw data.
        if (data == nullptr || written == nullptr)
            return NullPointer();
        // Capturing by reference is sound because OnDriver runs the lambda before it returns and
        // does not store it.
        return OnDriver(channel, [&](Pellix::IFtdiFtd2xxInterface& driver, FT_HANDLE handle) {
            return driver.Write(handle, data, length, *written);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_ReadData(PellixChannelHandle channel, void* buffer, uint32_t length,
                                             uint32_t* read)
    {
        if (channel == nullptr)
            return InvalidChannelHandle();
        // The byte count is returned through read, so it is as necessary as the buffer itself.
        if (buffer == nullptr || read == nullptr)
            return NullPointer();
        return OnDriver(channel, [&](Pellix::IFtdiFtd2xxInterface& driver, FT_HANDLE handle) {
            return driver.Read(handle, buffer, length, *read);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SetBitMode(PellixChannelHandle channel, uint8_t mode, uint8_t mask)
    {
        return OnDriver(channel, [&](Pellix::IFtdiFtd2xxInterface& driver, FT_HANDLE handle) {
            // Mode comes before mask, the reverse of FT_SetBitMode in D2XX. Both are bytes, so the
            // compiler would not notice a swap.
            return driver.SetBitMode(handle, mode, mask);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SetLatencyTimer(PellixChannelHandle channel, uint8_t milliseconds)
    {
        return OnDriver(channel, [&](Pellix::IFtdiFtd2xxInterface& driver, FT_HANDLE handle) {
            // The value is passed on as given; this export makes no range check.
            return driver.SetLatencyTimer(handle, milliseconds);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SetUsbParameters(PellixChannelHandle channel, uint32_t inTransferSize,
                                                     uint32_t outTransferSize)
    {
        return OnDriver(channel, [&](Pellix::IFtdiFtd2xxInterface& driver, FT_HANDLE handle) {
            // Directions are seen from the host, as usual for USB: in is device to host, out is
            // host to device.
            return driver.SetUsbParameters(handle, inTransferSize, outTransferSize);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SetFlowControl(PellixChannelHandle channel, uint16_t flowControl,
                                                   uint8_t xon, uint8_t xoff)
    {
        return OnDriver(channel, [&](Pellix::IFtdiFtd2xxInterface& driver, FT_HANDLE handle) {
            // The two characters matter for XON/XOFF flow control; they are passed on whichever
            // kind is selected.
            return driver.SetFlowControl(handle, flowControl, xon, xoff);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_Purge(PellixChannelHandle channel, bool receive, bool transmit)
    {
        return OnDriver(channel, [&](Pellix::IFtdiFtd2xxInterface& driver, FT_HANDLE handle) {
            // The two flags choose the directions separately, so received data can be dropped
            // while data waiting to be sent is kept.
            return driver.Purge(handle, receive, transmit);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_SetTimeouts(PellixChannelHandle channel, uint32_t readMs,
                                                uint32_t writeMs)
    {
        return OnDriver(channel, [&](Pellix::IFtdiFtd2xxInterface& driver, FT_HANDLE handle) {
            return driver.SetTimeouts(handle, readMs, writeMs);
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_ResetDevice(PellixChannelHandle channel)
    {
        return OnDriver(channel, [&](Pellix::IFtdiFtd2xxInterface& driver, FT_HANDLE handle) {
            // Goes straight to the driver, whereas Pellix_CyclePort runs the channel's own
            // operation, which can also be told to reopen.
            return driver.ResetDevice(handle);
        });
    }

    // Given the name prefix, export attribute, result type and success code for the logging
    // functions that Pellix.h declares at its end. It stands inside extern "C" so that what it
    // defines matches the C linkage declared there.
    KIV_DIAGNOSTIC_LOGGING_EXPORTS(Pellix, PELLIX_API, PELLIX_RESULT, PELLIX_SUCCESS)
}
