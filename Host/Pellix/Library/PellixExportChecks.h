#pragma once
// The argument checks that the enumerator, SPI, SPI-flash, I2C and JTAG exports share: each failed check is
// logged with its own line and code, and no exception leaves an export.

#include <cstdint>
#include <utility>

#include "Pellix/Channels/CFtdiBaseChannel.h"
#include "Common/Exports/ExportDispatch.h"
#include "Pellix/Enumerator/CFtdiDeviceEnumerator.h"
#include "Pellix.h"

namespace Pellix
{
namespace Exports
{
inline constexpr Common::Exports::ExportCodes_t<PELLIX_RESULT> kPellixCodes{
    PELLIX_SUCCESS,
    PELLIX_ERROR_NULL_POINTER,
    PELLIX_ERROR_INVALID_ARGUMENT,
    PELLIX_ERROR_INVALID_ARGUMENT,
    "Error in Pellix call - ",
    "Error in Pellix call - ",
    "Error in Pellix call - unknown exception"};

inline PELLIX_RESULT Refuse(PELLIX_RESULT code, const char* line)
{
    return Common::Exports::Refuse(kPellixCodes, code, line);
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
    return Common::Exports::Guarded(kPellixCodes, body);
}

// The checks of an export that works on a channel: the handle first, then the others in argument order.
inline auto ChannelGiven(PellixChannelHandle handle)
{
    return [handle] { return handle != nullptr ? PELLIX_SUCCESS : InvalidChannelHandle(); };
}

inline auto EnumeratorGiven(PellixEnumeratorHandle handle)
{
    return [handle] { return handle != nullptr ? PELLIX_SUCCESS : InvalidEnumeratorHandle(); };
}

inline auto Given(const void* pointer)
{
    return [pointer] { return pointer != nullptr ? PELLIX_SUCCESS : NullPointer(); };
}

template <typename Body, typename... Checks>
PELLIX_RESULT CheckedCall(Body&& body, Checks&&... checks) noexcept
{
    return Common::Exports::CheckedCall(kPellixCodes, std::forward<Body>(body),
                                        std::forward<Checks>(checks)...);
}
} // namespace Exports
} // namespace Pellix
