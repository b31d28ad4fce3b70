#pragma once
// The argument checks that the enumerator, SPI, SPI-flash, I2C and JTAG exports share: each failed check is
// logged with its own line and code, and no exception leaves an export.

#include <cstdint>
#include <exception>

#include "Channels/CFtdiBaseChannel.h"
#include "Common/DiagnosticLogging.h"
#include "Enumerator/CFtdiDeviceEnumerator.h"
#include "Pellix.h"

namespace Pellix
{
namespace Exports
{
inline PELLIX_RESULT Refuse(PELLIX_RESULT code, const char* line)
{
    KIV_LOG(Common::LogError, "Error in Pellix call - ", line);
    return code;
}

inline PELLIX_RESULT InvalidEnumeratorHandle()
{
    return Refuse(PELLIX_ERROR_INVALID_HANDLE, "invalid enumerator handle");
}

inline PELLIX_RESULT InvalidChannelHandle()
{
    return Refuse(PELLIX_ERROR_INVALID_HANDLE, "invalid channel handle");
}

inline PELLIX_RESULT NullPointer()
{
    return Refuse(PELLIX_ERROR_NULL_POINTER, "null pointer");
}

inline PELLIX_RESULT WrongChannelType()
{
    return Refuse(PELLIX_ERROR_WRONG_CHANNEL_TYPE, "wrong channel type");
}

inline PELLIX_RESULT InvalidDeviceIndex()
{
    return Refuse(PELLIX_ERROR_INVALID_DEVICE_INDEX, "invalid device index");
}

inline PELLIX_RESULT InvalidArgument()
{
    return Refuse(PELLIX_ERROR_INVALID_ARGUMENT, "invalid argument");
}

inline CFtdiBaseChannel* ChannelOf(PellixChannelHandle handle)
{
    return reinterpret_cast<CFtdiBaseChannel*>(handle);
}

inline CFtdiDeviceEnumerator* EnumeratorOf(PellixEnumeratorHandle handle)
{
    return reinterpret_cast<CFtdiDeviceEnumerator*>(handle);
}

// The channel as the kind an export needs, or null when it is another kind.
template <typename Channel> Channel* ChannelAs(PellixChannelHandle handle, EFtdiChannelType type)
{
    CFtdiBaseChannel* channel = ChannelOf(handle);
    return channel->GetChannelType() == type ? static_cast<Channel*>(channel) : nullptr;
}

// The checks of a read or write export: the handle first, then a transfer of nothing succeeds at once,
// before its data pointer is checked; only then does the body run.
template <typename Body>
PELLIX_RESULT CheckedTransfer(PellixChannelHandle handle, const void* data, std::uint32_t length, Body body)
{
    if (handle == nullptr)
        return InvalidChannelHandle();
    if (length == 0)
        return PELLIX_SUCCESS;
    if (data == nullptr)
        return NullPointer();
    return body();
}

// Runs the body of an export; an exception (an allocation that failed) becomes a logged failure.
template <typename Body> PELLIX_RESULT Guarded(Body body) noexcept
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
} // namespace Exports
} // namespace Pellix
