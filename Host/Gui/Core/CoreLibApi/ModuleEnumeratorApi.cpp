/*
 * Forwards enumerator calls to the library's C exports and ties the library's enumerator to the
 * life of a C++ wrapper. Unlike a channel wrapper, an enumerator wrapper gets its handle as it is
 * made, so one that a caller receives from NewModuleEnumeratorApi was created successfully. The
 * channel-creating calls work on two handles: their own goes in by value, and the address of the
 * channel wrapper's handle goes in to be filled. They share CreateChannel, which fetches that
 * address and then runs the export it was given.
 */
#include "Gui/CoreLibApi/ModuleEnumeratorApi.h"

#include <functional>

namespace KivLib
{
namespace
{
// Takes the export as a callable, because the callers differ only in how they pick the module: by
// index or by serial number. The new handle lands in the channel wrapper itself, so nothing has to
// be copied back afterwards.
KIVLIB_RESULT CreateChannel(ModuleChannelApi& channel,
                            const std::function<KIVLIB_RESULT(KivLibChannelHandle*)>& create)
{
    KivLibChannelHandle* handle = nullptr;
    if (const KIVLIB_RESULT result = channel.GetHandleAddress(&handle); result != KIVLIB_SUCCESS)
        return result;
    // The callable runs before this function returns, so the this pointer captured by the callers'
    // lambdas cannot outlive its object.
    return create(handle);
}
} // namespace

KIVLIB_RESULT ModuleEnumeratorApi::SetXmlConfigurationDataFolderPath(const std::string& folder)
{
    return KivLib_SetXmlConfigurationDataFolderPath(m_handle, folder.c_str());
}

KIVLIB_RESULT ModuleEnumeratorApi::SetFx3DriverGuid(GUID guid)
{
    return KivLib_SetFx3DriverGuid(m_handle, guid);
}

KIVLIB_RESULT ModuleEnumeratorApi::EnumerateModules()
{
    return KivLib_EnumerateModules(m_handle);
}

KIVLIB_RESULT ModuleEnumeratorApi::GetConnectedModuleCount(std::uint8_t& count)
{
    return KivLib_GetConnectedModuleCount(m_handle, &count);
}

KIVLIB_RESULT ModuleEnumeratorApi::GetModuleInfo(std::uint8_t index, ModuleInfo_t& info)
{
    // The record's size goes with its address, as in the other exports here that fill a record.
    return KivLib_GetModuleInfo(m_handle, index, &info, sizeof(ModuleInfo_t));
}

KIVLIB_RESULT ModuleEnumeratorApi::CreateModuleChannelByIndex(std::uint8_t index, IModuleChannelApi& channel)
{
    // The interface offers no way to reach a handle, so the concrete type is needed. The pointer
    // form of the cast gives null for another implementation, where the reference form would
    // throw.
    auto* wrapper = dynamic_cast<ModuleChannelApi*>(&channel);
    if (wrapper == nullptr)
        return KIVLIB_ERROR_ILLEGAL_TYPECAST;
    return CreateChannel(*wrapper, [this, index](KivLibChannelHandle* handle) {
        return KivLib_CreateModuleChannelByIndex(m_handle, index, handle);
    });
}

KIVLIB_RESULT ModuleEnumeratorApi::CreateModuleChannelBySerialNumber(std::uint32_t serialNumber,
                                                                     IModuleChannelApi& channel)
{
    auto* wrapper = dynamic_cast<ModuleChannelApi*>(&channel);
    if (wrapper == nullptr)
        return KIVLIB_ERROR_ILLEGAL_TYPECAST;
    return CreateChannel(*wrapper, [this, serialNumber](KivLibChannelHandle* handle) {
        return KivLib_CreateModuleChannelBySerialNumber(m_handle, serialNumber, handle);
    });
}

// Not part of the interface, so it can be called only through the class. The static type already
// proves that the channel is a ModuleChannelApi, which leaves an empty pointer as the one case to
// refuse. The pointer is used during the call and not kept.
KIVLIB_RESULT ModuleEnumeratorApi::CreateModuleChannelBySerialNumber(
    std::uint32_t serialNumber, const std::shared_ptr<ModuleChannelApi>& channel)
{
    if (!channel)
        return KIVLIB_ERROR_NULL_POINTER;
    return CreateChannel(*channel, [this, serialNumber](KivLibChannelHandle* handle) {
        return KivLib_CreateModuleChannelBySerialNumber(m_handle, serialNumber, handle);
    });
}

KIVLIB_RESULT ModuleEnumeratorApi::GetProductFamilyCount(std::uint8_t& count)
{
    return KivLib_GetProductFamilyCount(m_handle, &count);
}

KIVLIB_RESULT ModuleEnumeratorApi::GetProductFamilyInfo(std::uint8_t index, ProductFamilyInfo_t& info)
{
    return KivLib_GetProductFamilyInfo(m_handle, index, &info, sizeof(ProductFamilyInfo_t));
}

KIVLIB_RESULT ModuleEnumeratorApi::GetStandardConfigInfo(const std::string& familyName, std::uint8_t index,
                                                         StandardConfigInfo_t& info)
{
    return KivLib_GetStandardConfigInfo(m_handle, familyName.c_str(), index, &info,
                                        sizeof(StandardConfigInfo_t));
}

KIVLIB_RESULT ModuleEnumeratorApi::GetConfigPropertyInfo(const std::string& familyName,
                                                         const std::string& configurationName,
                                                         std::uint8_t index, ModuleConfigProperty_t& property)
{
    return KivLib_GetConfigPropertyInfo(m_handle, familyName.c_str(), configurationName.c_str(), index,
                                        &property, sizeof(ModuleConfigProperty_t));
}

KIVLIB_RESULT ModuleEnumeratorApi::LoadXmlConfigurationData()
{
    return KivLib_LoadXmlConfigurationData(m_handle);
}

void ModuleEnumeratorApi::Release(ModuleEnumeratorApi* api)
{
    if (api == nullptr)
        return;
    // Takes the handle's address, which lies inside the wrapper, and so has to run before the
    // delete.
    KivLib_DestroyModuleEnumerator(&api->m_handle);
    delete api;
}

ModuleEnumeratorApi* NewModuleEnumeratorApi(KIVLIB_RESULT* status)
{
    auto* api = new ModuleEnumeratorApi();
    const KIVLIB_RESULT result = KivLib_CreateModuleEnumerator(&api->m_handle);
    // Written before the outcome is tested, so that a caller who gets null back can still learn
    // why.
    if (status != nullptr)
        *status = result;
    if (result != KIVLIB_SUCCESS)
    {
        // The wrapper has not been handed out yet, so no deleter will ever run for it: whatever
        // the failed call left in the handle is given back here, and then the wrapper is freed.
        KivLib_DestroyModuleEnumerator(&api->m_handle);
        delete api;
        return nullptr;
    }
    return api;
}

std::shared_ptr<ModuleEnumeratorApi> MakeModuleEnumeratorApi(KIVLIB_RESULT* status)
{
    ModuleEnumeratorApi* api = NewModuleEnumeratorApi(status);
    // A shared pointer built from null with a deleter would still count as an owner and call that
    // deleter; returning an empty one avoids this.
    if (api == nullptr)
        return std::shared_ptr<ModuleEnumeratorApi>();
    return std::shared_ptr<ModuleEnumeratorApi>(api, &ModuleEnumeratorApi::Release);
}
} // namespace KivLib
