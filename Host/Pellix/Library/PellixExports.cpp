// The flat C interface: each export checks its handle, then its arguments, and runs the object's operation.
// Every failed check is logged; no exception leaves an export.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "Channels/CFtdiBaseChannel.h"
#include "Common/DiagnosticLogging.h"
#include "Pellix.h"

using Pellix::CFtdiBaseChannel;

namespace
{
PELLIX_RESULT refuse(PELLIX_RESULT code, const char* line)
{
    KIV_LOG(Common::LogError, "Error in Pellix call - ", line);
    return code;
}

PELLIX_RESULT invalidChannelHandle()
{
    return refuse(PELLIX_ERROR_INVALID_HANDLE, "invalid channel handle");
}

PELLIX_RESULT nullPointer()
{
    return refuse(PELLIX_ERROR_NULL_POINTER, "null pointer");
}

PELLIX_RESULT wrongChannelType()
{
    return refuse(PELLIX_ERROR_WRONG_CHANNEL_TYPE, "wrong channel type");
}

CFtdiBaseChannel* channelOf(PellixChannelHandle handle)
{
    return reinterpret_cast<CFtdiBaseChannel*>(handle);
}

// Runs the body of an export; an exception (an allocation that failed) becomes a logged failure.
template <typename Body> PELLIX_RESULT guarded(Body body) noexcept
{
    try
    {
        return body();
    }
    catch (const std::exception& failure)
    {
        KIV_LOG(Common::LogError, "Error in Pellix call - ", failure.what());
    }
    catch (...)
    {
        KIV_LOG(Common::LogError, "Error in Pellix call - unknown exception");
    }
    return PELLIX_ERROR_INVALID_ARGUMENT;
}
} // namespace

extern "C"
{
    PELLIX_API PELLIX_RESULT Pellix_DestroyChannel(PellixChannelHandle* channel)
    {
        if (channel == nullptr)
            return nullPointer();
        return guarded([&] {
            delete channelOf(*channel);
            *channel = nullptr;
            return PELLIX_SUCCESS;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_OpenChannel(PellixChannelHandle channel)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        return guarded([&] { return channelOf(channel)->OpenChannel(); });
    }

    PELLIX_API PELLIX_RESULT Pellix_CloseChannel(PellixChannelHandle channel)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        return guarded([&] { return channelOf(channel)->CloseChannel(); });
    }

    PELLIX_API PELLIX_RESULT Pellix_IsChannelOpen(PellixChannelHandle channel, bool* isOpen)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (isOpen == nullptr)
            return nullPointer();
        *isOpen = channelOf(channel)->IsOpen();
        return PELLIX_SUCCESS;
    }

    PELLIX_API PELLIX_RESULT Pellix_SetDeviceMode(PellixChannelHandle channel, EFtdiDeviceMode mode)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        return guarded([&] { return channelOf(channel)->SetDeviceMode(mode); });
    }

    PELLIX_API PELLIX_RESULT Pellix_GetDeviceMode(PellixChannelHandle channel, EFtdiDeviceMode* mode)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (mode == nullptr)
            return nullPointer();
        return channelOf(channel)->GetDeviceMode(*mode);
    }

    PELLIX_API PELLIX_RESULT Pellix_WriteEeprom(PellixChannelHandle channel, const FT_PROGRAM_DATA* data)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (data == nullptr)
            return nullPointer();
        return guarded([&] { return channelOf(channel)->WriteEeprom(data); });
    }

    PELLIX_API PELLIX_RESULT Pellix_ReadEeprom(PellixChannelHandle channel, FT_PROGRAM_DATA* data)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (data == nullptr)
            return nullPointer();
        return guarded([&] { return channelOf(channel)->ReadEeprom(data); });
    }

    PELLIX_API PELLIX_RESULT Pellix_EraseEeprom(PellixChannelHandle channel)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        return guarded([&] { return channelOf(channel)->EraseEeprom(); });
    }

    PELLIX_API PELLIX_RESULT Pellix_GetEepromUserAreaSizeBytes(PellixChannelHandle channel, uint32_t* size)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (size == nullptr)
            return nullPointer();
        return guarded([&] { return channelOf(channel)->GetEepromUserAreaSize(*size); });
    }

    PELLIX_API PELLIX_RESULT Pellix_WriteEepromUserArea(PellixChannelHandle channel, const uint8_t* data,
                                                        uint32_t length)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (length == 0)
            return PELLIX_SUCCESS;
        if (data == nullptr)
            return nullPointer();
        return guarded(
            [&] { return channelOf(channel)->WriteEepromUserArea(Common::ByteVector(data, data + length)); });
    }

    PELLIX_API PELLIX_RESULT Pellix_ReadEepromUserArea(PellixChannelHandle channel, uint8_t* buffer,
                                                       uint32_t length)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (length == 0)
            return PELLIX_SUCCESS;
        if (buffer == nullptr)
            return nullPointer();
        return guarded([&] {
            CFtdiBaseChannel* base = channelOf(channel);
            std::uint32_t size = 0;
            PELLIX_RESULT result = base->GetEepromUserAreaSize(size);
            if (result != PELLIX_SUCCESS)
                return result;
            if (length > size)
            {
                KIV_LOG(Common::LogError, "Requested read size ", length,
                        " bytes) larger then EEPROM user area (", size, " bytes)");
                return PELLIX_ERROR_USER_AREA_READ_SIZE;
            }
            Common::ByteVector area;
            result = base->ReadEepromUserArea(area);
            if (result != PELLIX_SUCCESS)
                return result;
            // A shorter request gets the start of the area.
            std::copy_n(area.begin(), std::min<std::size_t>(length, area.size()), buffer);
            return PELLIX_SUCCESS;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_CyclePort(PellixChannelHandle channel, bool reopen)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        return guarded([&] { return channelOf(channel)->CyclePort(reopen); });
    }

    PELLIX_API PELLIX_RESULT Pellix_GetComPortNumber(PellixChannelHandle channel, uint8_t* port)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (port == nullptr)
            return nullPointer();
        return guarded([&] { return channelOf(channel)->GetComPortNumber(*port); });
    }

    PELLIX_API PELLIX_RESULT Pellix_WriteGpio(PellixChannelHandle channel, uint8_t direction, uint8_t level)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (channelOf(channel)->GetChannelType() == FtdiChannelTypeBase)
            return wrongChannelType();
        return guarded([&] { return channelOf(channel)->WriteGpio(direction, level); });
    }

    PELLIX_API PELLIX_RESULT Pellix_ReadGpio(PellixChannelHandle channel, uint8_t* levels)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (levels == nullptr)
            return nullPointer();
        if (channelOf(channel)->GetChannelType() == FtdiChannelTypeBase)
            return wrongChannelType();
        return guarded([&] { return channelOf(channel)->ReadGpio(*levels); });
    }

    PELLIX_API PELLIX_RESULT Pellix_SetGpioInitialStates(PellixChannelHandle channel, uint8_t direction,
                                                         uint8_t level)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        channelOf(channel)->SetGpioInitialStates(direction, level);
        return PELLIX_SUCCESS;
    }

    PELLIX_API PELLIX_RESULT Pellix_Base_SetProgressCallbackFunction(PellixChannelHandle channel,
                                                                     int operation,
                                                                     PellixProgressCallback callback,
                                                                     void* user)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (callback == nullptr)
            return nullPointer();
        if (channelOf(channel)->GetChannelType() != FtdiChannelTypeBase)
            return wrongChannelType();
        return guarded([&] {
            channelOf(channel)->SetProgressCallback(operation, callback, user);
            return PELLIX_SUCCESS;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_WriteData(PellixChannelHandle channel, const void* data, uint32_t length,
                                              uint32_t* written)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (data == nullptr || written == nullptr)
            return nullPointer();
        CFtdiBaseChannel* base = channelOf(channel);
        return base->Ftd2xx().Write(base->Handle(), data, length, *written);
    }

    PELLIX_API PELLIX_RESULT Pellix_ReadData(PellixChannelHandle channel, void* buffer, uint32_t length,
                                             uint32_t* read)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        if (buffer == nullptr || read == nullptr)
            return nullPointer();
        CFtdiBaseChannel* base = channelOf(channel);
        return base->Ftd2xx().Read(base->Handle(), buffer, length, *read);
    }

    PELLIX_API PELLIX_RESULT Pellix_SetBitMode(PellixChannelHandle channel, uint8_t mode, uint8_t mask)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        CFtdiBaseChannel* base = channelOf(channel);
        return base->Ftd2xx().SetBitMode(base->Handle(), mode, mask);
    }

    PELLIX_API PELLIX_RESULT Pellix_SetLatencyTimer(PellixChannelHandle channel, uint8_t milliseconds)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        CFtdiBaseChannel* base = channelOf(channel);
        return base->Ftd2xx().SetLatencyTimer(base->Handle(), milliseconds);
    }

    PELLIX_API PELLIX_RESULT Pellix_SetUsbParameters(PellixChannelHandle channel, uint32_t inTransferSize,
                                                     uint32_t outTransferSize)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        CFtdiBaseChannel* base = channelOf(channel);
        return base->Ftd2xx().SetUsbParameters(base->Handle(), inTransferSize, outTransferSize);
    }

    PELLIX_API PELLIX_RESULT Pellix_SetFlowControl(PellixChannelHandle channel, uint16_t flowControl,
                                                   uint8_t xon, uint8_t xoff)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        CFtdiBaseChannel* base = channelOf(channel);
        return base->Ftd2xx().SetFlowControl(base->Handle(), flowControl, xon, xoff);
    }

    PELLIX_API PELLIX_RESULT Pellix_Purge(PellixChannelHandle channel, bool receive, bool transmit)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        CFtdiBaseChannel* base = channelOf(channel);
        return base->Ftd2xx().Purge(base->Handle(), receive, transmit);
    }

    PELLIX_API PELLIX_RESULT Pellix_SetTimeouts(PellixChannelHandle channel, uint32_t readMs,
                                                uint32_t writeMs)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        CFtdiBaseChannel* base = channelOf(channel);
        return base->Ftd2xx().SetTimeouts(base->Handle(), readMs, writeMs);
    }

    PELLIX_API PELLIX_RESULT Pellix_ResetDevice(PellixChannelHandle channel)
    {
        if (channel == nullptr)
            return invalidChannelHandle();
        CFtdiBaseChannel* base = channelOf(channel);
        return base->Ftd2xx().ResetDevice(base->Handle());
    }

    PELLIX_API PELLIX_RESULT Pellix_EnableDiagnosticLogging(int severity)
    {
        Common::EnableDiagnosticLogging(severity, nullptr);
        return PELLIX_SUCCESS;
    }

    PELLIX_API PELLIX_RESULT Pellix_EnableDiagnosticLoggingCustomFilePath(int severity, const char* path)
    {
        Common::EnableDiagnosticLogging(severity, path);
        return PELLIX_SUCCESS;
    }

    PELLIX_API PELLIX_RESULT Pellix_SetDiagnosticsLoggingSeverityThreshold(int severity)
    {
        Common::SetDiagnosticsLoggingSeverityThreshold(severity);
        return PELLIX_SUCCESS;
    }
}
