// The enumerator exports: listing the FT2232H ports and creating channels on them.
#include <new>

#include "PellixExportChecks.h"

using namespace Pellix::Exports;
using Pellix::CFtdiDeviceEnumerator;

namespace
{
// Count, information and channel requests list the ports first when no listing has completed yet.
PELLIX_RESULT EnumerateWhenNeeded(CFtdiDeviceEnumerator& enumerator)
{
    return enumerator.HasEnumerated() ? PELLIX_SUCCESS : enumerator.EnumerateDevices();
}

// A device index is checked against the listing, made first when there is none yet.
PELLIX_RESULT CheckListedIndex(CFtdiDeviceEnumerator& enumerator, uint8_t index)
{
    // A failed listing is returned with its own code, so the caller does not get an index error
    // for a port list that could not be made.
    PELLIX_RESULT result = EnumerateWhenNeeded(enumerator);
    if (result != PELLIX_SUCCESS)
        return result;
    // With two ports listed, indexes 0 and 1 pass and 2 is refused with
    // PELLIX_ERROR_INVALID_DEVICE_INDEX; with none listed even 0 is refused.
    return index < enumerator.DeviceCount() ? PELLIX_SUCCESS : InvalidDeviceIndex();
}
} // namespace

extern "C"
{
    PELLIX_API PELLIX_RESULT Pellix_CreateDeviceEnumerator(PellixEnumeratorHandle* enumerator)
    {
        if (enumerator == nullptr)
            return NullPointer();
        // The handle is stored after construction has finished, so when an exception is turned
        // into an error code the caller's variable keeps its old value.
        return Guarded([&] {
            *enumerator = reinterpret_cast<PellixEnumeratorHandle>(new CFtdiDeviceEnumerator());
            return PELLIX_SUCCESS;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_DestroyDeviceEnumerator(PellixEnumeratorHandle* enumerator)
    {
        return Common::Exports::DestroyAndClear<CFtdiDeviceEnumerator>(enumerator) ? PELLIX_SUCCESS
                                                                                   : NullPointer();
    }

    PELLIX_API PELLIX_RESULT Pellix_EnumerateDevices(PellixEnumeratorHandle enumerator)
    {
        if (enumerator == nullptr)
            return InvalidEnumeratorHandle();
        // Lists again even when a listing exists, unlike the requests below, which reuse it.
        // Indexes obtained before this call have to be looked up anew, since later checks use the
        // new count.
        return Guarded([&] { return EnumeratorOf(enumerator)->EnumerateDevices(); });
    }

    PELLIX_API PELLIX_RESULT Pellix_GetConnectedDeviceCount(PellixEnumeratorHandle enumerator, uint8_t* count)
    {
        if (enumerator == nullptr)
            return InvalidEnumeratorHandle();
        if (count == nullptr)
            return NullPointer();
        return Guarded([&] {
            CFtdiDeviceEnumerator& devices = *EnumeratorOf(enumerator);
            PELLIX_RESULT result = EnumerateWhenNeeded(devices);
            // The caller's count is written on success alone; after a failed listing it keeps its
            // old value.
            if (result == PELLIX_SUCCESS)
                *count = static_cast<uint8_t>(devices.DeviceCount());
            return result;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_GetDeviceInfo(PellixEnumeratorHandle enumerator, uint8_t index,
                                                  FtdiDeviceInfo_t* info, int size)
    {
        if (enumerator == nullptr)
            return InvalidEnumeratorHandle();
        if (info == nullptr)
            return NullPointer();
        // The caller's sizeof has to match exactly, here 108 bytes; this stops a host built with
        // another layout before GetDeviceInfo writes into its memory.
        if (size != static_cast<int>(sizeof(FtdiDeviceInfo_t)))
            return InvalidArgument();
        return Guarded([&] {
            CFtdiDeviceEnumerator& devices = *EnumeratorOf(enumerator);
            PELLIX_RESULT result = CheckListedIndex(devices, index);
            if (result != PELLIX_SUCCESS)
                return result;
            devices.GetDeviceInfo(index, info);
            return PELLIX_SUCCESS;
        });
    }

    PELLIX_API PELLIX_RESULT Pellix_CreateChannel(PellixEnumeratorHandle enumerator, uint8_t index,
                                                  EFtdiChannelType type, PellixChannelHandle* channel)
    {
        if (enumerator == nullptr)
            return InvalidEnumeratorHandle();
        if (channel == nullptr)
            return NullPointer();
        return Guarded([&] {
            CFtdiDeviceEnumerator& devices = *EnumeratorOf(enumerator);
            PELLIX_RESULT result = CheckListedIndex(devices, index);
            if (result != PELLIX_SUCCESS)
                return result;
            // Held as a CFtdiBaseChannel pointer for the cast below, because ChannelOf casts the
            // handle back to that very type; casting a derived pointer instead could give a
            // different address.
            Pellix::CFtdiBaseChannel* created = devices.CreateChannel(index, type);
            // A null result leaves the caller's handle untouched and becomes the invalid-argument
            // code, the index having been accepted already.
            if (created == nullptr)
                return PELLIX_ERROR_INVALID_ARGUMENT;
            *channel = reinterpret_cast<PellixChannelHandle>(created);
            return PELLIX_SUCCESS;
        });
    }
}
