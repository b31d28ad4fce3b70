#pragma once
// What the core library's exports share: the handle of each kind found among the live objects of that kind,
// the argument checks in the interface's order (handle, zero length, pointers, record size, index, interface
// kind), records and read data written back only on success, and no exception leaving an export.

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "Common/Exports/ExportDispatch.h"
#include "Common/Exports/LiveHandles.h"
#include "KivLib.h"
#include "KivLib/Enumerator/CModuleEnumerator.h"
#include "KivLib/Modules/CModuleChannel.h"
#include "KivLib/Modules/CUnprogrammedModuleChannel.h"

namespace KivLib
{
namespace Exports
{
// Refusals are not logged; a failure from below (memory, threads) is, and answers an invalid argument.
inline constexpr Common::Exports::ExportCodes_t<KIVLIB_RESULT> kKivLibCodes{
    KIVLIB_SUCCESS,
    KIVLIB_ERROR_NULL_POINTER,
    KIVLIB_ERROR_INVALID_ARGUMENT,
    KIVLIB_ERROR_INVALID_ARGUMENT,
    nullptr,
    "Unexpected failure in KivLib call: ",
    "Unexpected failure in KivLib call"};

using LiveEnumerators = Common::Exports::CLiveHandles<CModuleEnumerator>;
using LiveChannels = Common::Exports::CLiveHandles<CModuleChannel>;
using LiveUnprogrammedChannels = Common::Exports::CLiveHandles<CUnprogrammedModuleChannel>;

inline auto Given(const void* pointer)
{
    return [pointer] { return pointer != nullptr ? KIVLIB_SUCCESS : KIVLIB_ERROR_NULL_POINTER; };
}

template <typename Record> auto SizeOf(int size)
{
    return [size] {
        return size == static_cast<int>(sizeof(Record)) ? KIVLIB_SUCCESS : KIVLIB_ERROR_INVALID_ARGUMENT;
    };
}

// The object behind a live handle, then the other checks in the order given; the body runs, guarded, once
// all have passed.
template <typename Object, typename Body, typename... Checks>
KIVLIB_RESULT CheckedOn(Object* object, KIVLIB_RESULT invalidHandle, Body&& body, Checks&&... checks) noexcept
{
    return Common::Exports::CheckedCall(
        kKivLibCodes, [&] { return body(*object); },
        [object, invalidHandle] { return object != nullptr ? KIVLIB_SUCCESS : invalidHandle; },
        std::forward<Checks>(checks)...);
}

template <typename Body, typename... Checks>
KIVLIB_RESULT OnEnumerator(KivLibEnumeratorHandle handle, Body&& body, Checks&&... checks) noexcept
{
    return CheckedOn(LiveEnumerators::Instance().Find(handle), KIVLIB_ERROR_INVALID_ENUMERATOR_HANDLE,
                     std::forward<Body>(body), std::forward<Checks>(checks)...);
}

template <typename Body, typename... Checks>
KIVLIB_RESULT OnChannel(KivLibChannelHandle handle, Body&& body, Checks&&... checks) noexcept
{
    return CheckedOn(LiveChannels::Instance().Find(handle), KIVLIB_ERROR_INVALID_MODULE_HANDLE,
                     std::forward<Body>(body), std::forward<Checks>(checks)...);
}

template <typename Body, typename... Checks>
KIVLIB_RESULT OnUnprogrammedChannel(KivLibUnprogrammedChannelHandle handle, Body&& body,
                                    Checks&&... checks) noexcept
{
    return CheckedOn(LiveUnprogrammedChannels::Instance().Find(handle), KIVLIB_ERROR_INVALID_MODULE_HANDLE,
                     std::forward<Body>(body), std::forward<Checks>(checks)...);
}

// A transfer: the handle first, then a length of 0 succeeds at once, before any pointer is checked and
// without touching the device.
template <typename Body, typename... Checks>
KIVLIB_RESULT OnChannelTransfer(KivLibChannelHandle handle, std::uint32_t length, Body&& body,
                                Checks&&... checks) noexcept
{
    CModuleChannel* channel = LiveChannels::Instance().Find(handle);
    if (channel != nullptr && length == 0)
        return KIVLIB_SUCCESS;
    return CheckedOn(channel, KIVLIB_ERROR_INVALID_MODULE_HANDLE, std::forward<Body>(body),
                     std::forward<Checks>(checks)...);
}

// The channel as the kind of module channel an operation needs, or the refusal for any other kind.
template <typename Kind, typename Body>
KIVLIB_RESULT AsKind(CModuleChannel& channel, EModuleInterfaceType interfaceType, KIVLIB_RESULT otherKind,
                     Body&& body)
{
    Kind* kind = channel.GetInterfaceType() == interfaceType ? dynamic_cast<Kind*>(&channel) : nullptr;
    return kind != nullptr ? body(*kind) : otherKind;
}

// Fills a copy of the caller's record and writes it back only when the fill succeeded, so that a failure
// leaves the record as it was (padding included).
template <typename Record, typename Fill> KIVLIB_RESULT FillRecord(Record* out, Fill&& fill)
{
    static_assert(std::is_trivially_copyable<Record>::value, "records are plain memory");
    Record record;
    std::memcpy(&record, out, sizeof(Record));
    const KIVLIB_RESULT result = fill(record);
    if (result == KIVLIB_SUCCESS)
        std::memcpy(out, &record, sizeof(Record));
    return result;
}

// The enumeration that the count and channel-creation exports run while none has completed on the
// enumerator. Only a failure to load the XML data is its own: once it has run past the load, the lists hold
// what the bridges gave, and the query answers from them as every later one does. A bridge pass that failed
// is reported by the enumeration exports.
inline KIVLIB_RESULT EnumerateOnce(CModuleEnumerator& enumerator, bool programmed, bool unprogrammed)
{
    if (enumerator.IsEnumerationCompleted())
        return KIVLIB_SUCCESS;
    const KIVLIB_RESULT result =
        enumerator.EnumerateProgrammedAndUnprogrammedModules(programmed, unprogrammed);
    return enumerator.IsEnumerationCompleted() ? KIVLIB_SUCCESS : result;
}

// Counts cross the interface as one byte.
inline std::uint8_t CountByte(std::size_t count)
{
    return static_cast<std::uint8_t>(count < 0xFF ? count : 0xFF);
}
} // namespace Exports
} // namespace KivLib
