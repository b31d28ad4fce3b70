// The exports of the module enumerator: its configuration data, the enumeration, the programmed modules it
// found and the module channels made for them.
#include <memory>
#include <string>

#include "KivLib/ConfigurationData/InterfaceRecordFill.h"
#include "KivLibExportChecks.h"

using namespace KivLib::Exports;
using KivLib::CModuleChannel;
using KivLib::CModuleEnumerator;

namespace
{
// Channel creation enumerates first when needed, without looking at the result: a failed enumeration leaves
// the list empty, and the index or serial-number check then reports it.
template <typename Create>
KIVLIB_RESULT CreateChannelExport(KivLibEnumeratorHandle handle, KivLibChannelHandle* out, Create create)
{
    // The shared path of both creation exports: enumerate if needed, let create make the channel,
    // then register it and hand out its handle. The create callback only has to fill the
    // unique_ptr and return a status; it never touches the caller's handle.
    return OnEnumerator(
        handle,
        [&](CModuleEnumerator& enumerator) {
            EnumerateOnce(enumerator, true, false);
            // The unique_ptr owns the new channel until Adopt takes it over, so an early return or
            // an exception before then frees it. *out is assigned last, which means this body
            // leaves the caller's handle alone on failure.
            std::unique_ptr<CModuleChannel> channel;
            const KIVLIB_RESULT result = create(enumerator, channel);
            if (result != KIVLIB_SUCCESS)
                return result;
            // Success without a channel is turned into an error, so that a null pointer is never
            // registered as a live channel.
            if (channel == nullptr)
                return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
            *out = LiveChannels::Instance().Adopt<KivLibChannelHandle>(std::move(channel));
            return KIVLIB_SUCCESS;
        },
        Given(out));
}
} // namespace

extern "C"
{
    KIVLIB_API KIVLIB_RESULT KivLib_CreateModuleEnumerator(KivLibEnumeratorHandle* out)
    {
        // There is no enumerator handle to look up yet, so this calls CheckedCall directly instead
        // of OnEnumerator. It only constructs and registers the enumerator; the handle stays in
        // use until it is given to KivLib_DestroyModuleEnumerator.
        return Common::Exports::CheckedCall(
            kKivLibCodes,
            [&] {
                *out = LiveEnumerators::Instance().Adopt<KivLibEnumeratorHandle>(
                    std::make_unique<CModuleEnumerator>());
                return KIVLIB_SUCCESS;
            },
            Given(out));
    }

    // The handle is passed by address, unlike in the other enumerator calls, so that the shared
    // destroy helper can change the caller's variable.
    KIVLIB_API KIVLIB_RESULT KivLib_DestroyModuleEnumerator(KivLibEnumeratorHandle* inout)
    {
        return Common::Exports::DestroyLiveHandle<CModuleEnumerator>(kKivLibCodes, inout,
                                                                     KIVLIB_ERROR_INVALID_ENUMERATOR_HANDLE);
    }

    KIVLIB_API KIVLIB_RESULT KivLib_SetXmlConfigurationDataFolderPath(KivLibEnumeratorHandle enumerator,
                                                                      const char* folderPath)
    {
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                // Neither this line nor the next tests folderPath; that is left to the Given check
                // passed along with the body.
                KIV_LOG(Common::LogInformational, "API entry: ", folderPath);
                return modules.SetXmlConfigurationDataFolder(folderPath);
            },
            Given(folderPath));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_LoadXmlConfigurationData(KivLibEnumeratorHandle enumerator)
    {
        return OnEnumerator(enumerator,
                            [](CModuleEnumerator& modules) { return modules.LoadXmlConfigurationData(); });
    }

    KIVLIB_API KIVLIB_RESULT
    KivLib_GenerateModuleConfigurationConstantFiles(KivLibEnumeratorHandle enumerator)
    {
        return OnEnumerator(enumerator, [](CModuleEnumerator& modules) {
            return modules.GenerateModuleConfigurationConstantFiles();
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_SetEnumerationCallbackFunction(KivLibEnumeratorHandle enumerator,
                                                                   EnumerationCallbackFunction callback,
                                                                   void* user)
    {
        // The callback has no Given check, so a null one reaches the enumerator like any other
        // value. The setter gives no status to report, hence the fixed success.
        return OnEnumerator(enumerator, [&](CModuleEnumerator& modules) {
            modules.SetEnumerationCallback(callback, user);
            return KIVLIB_SUCCESS;
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_SetFx3DriverGuid(KivLibEnumeratorHandle enumerator, GUID guid)
    {
        return OnEnumerator(enumerator, [&](CModuleEnumerator& modules) {
            modules.SetFx3DriverGuid(guid);
            return KIVLIB_SUCCESS;
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_EnumerateModules(KivLibEnumeratorHandle enumerator)
    {
        // Equivalent to the export below with programmed true and unprogrammed false. It calls the
        // enumerator directly rather than through EnumerateOnce, so a caller can ask for a new
        // enumeration after modules have been plugged in or removed.
        return OnEnumerator(enumerator, [](CModuleEnumerator& modules) {
            return modules.EnumerateProgrammedAndUnprogrammedModules(true, false);
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_EnumerateProgrammedAndUnprogrammedModules(
        KivLibEnumeratorHandle enumerator, bool programmed, bool unprogrammed)
    {
        return OnEnumerator(enumerator, [&](CModuleEnumerator& modules) {
            return modules.EnumerateProgrammedAndUnprogrammedModules(programmed, unprogrammed);
        });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_GetConnectedModuleCount(KivLibEnumeratorHandle enumerator, uint8_t* count)
    {
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                // Here a failed enumeration is returned, unlike in CreateChannelExport: a count of
                // 0 would look like a valid answer with no modules connected. *count is not
                // written in that case.
                if (KIVLIB_RESULT result = EnumerateOnce(modules, true, false); result != KIVLIB_SUCCESS)
                    return result;
                *count = CountByte(modules.GetModuleCount());
                return KIVLIB_SUCCESS;
            },
            Given(count));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_GetModuleInfo(KivLibEnumeratorHandle enumerator, uint8_t index,
                                                  ModuleInfo_t* info, int size)
    {
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                // No enumeration is started here, so the index is judged against the list as it
                // stands; callers get the count or enumerate first. With 3 modules, indexes 0 to 2
                // pass and 3 is refused.
                if (index >= modules.GetModuleCount())
                    return KIVLIB_ERROR_INVALID_MODULE_INDEX;
                // The lambda's status goes back through FillRecord, so a failure in GetModuleInfo
                // can reach the caller. The size argument is checked against ModuleInfo_t beside
                // the pointer check, because the caller supplies the memory for the record.
                return FillRecord(info,
                                  [&](ModuleInfo_t& record) { return modules.GetModuleInfo(index, record); });
            },
            Given(info), SizeOf<ModuleInfo_t>(size));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_CreateModuleChannelByIndex(KivLibEnumeratorHandle enumerator,
                                                               uint8_t index, KivLibChannelHandle* channel)
    {
        // The index is not checked here but in the enumerator's own creation call, after
        // CreateChannelExport has enumerated if needed. A caller may therefore create a channel
        // without enumerating first.
        return CreateChannelExport(enumerator, channel,
                                   [&](CModuleEnumerator& modules, std::unique_ptr<CModuleChannel>& created) {
                                       return modules.CreateModuleChannelByIndex(index, created);
                                   });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_CreateModuleChannelBySerialNumber(KivLibEnumeratorHandle enumerator,
                                                                      uint32_t serialNumber,
                                                                      KivLibChannelHandle* channel)
    {
        // A serial number picks the module regardless of its place in the list, whereas an index
        // is tied to one enumeration's order.
        return CreateChannelExport(
            enumerator, channel, [&](CModuleEnumerator& modules, std::unique_ptr<CModuleChannel>& created) {
                return modules.CreateModuleChannelBySerialNumber(serialNumber, created);
            });
    }

    KIVLIB_API KIVLIB_RESULT KivLib_DestroyModuleChannel(KivLibChannelHandle* inout)
    {
        // A channel is destroyed through its own handle, with no enumerator involved; the error
        // code names a module handle rather than an enumerator handle.
        return Common::Exports::DestroyLiveHandle<CModuleChannel>(kKivLibCodes, inout,
                                                                  KIVLIB_ERROR_INVALID_MODULE_HANDLE);
    }

    KIVLIB_API KIVLIB_RESULT KivLib_GetConfigurationPropertyCount(KivLibChannelHandle channel, uint8_t* count)
    {
        // The properties come from the open channel's descriptor, so this needs a channel handle
        // and not the enumerator. The count is the upper bound, exclusive, for the index of
        // KivLib_GetConfigurationProperty.
        return OnChannel(
            channel,
            [&](CModuleChannel& module) {
                *count = CountByte(module.Descriptor().configurationProperties.size());
                return KIVLIB_SUCCESS;
            },
            Given(count));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_GetConfigurationProperty(KivLibChannelHandle channel, uint8_t index,
                                                             ModuleConfigProperty_t* property, int size)
    {
        return OnChannel(
            channel,
            [&](CModuleChannel& module) {
                const auto& properties = module.Descriptor().configurationProperties;
                // This must come before properties[index] below, which does no range check of its
                // own. With no properties, even index 0 is refused.
                if (index >= properties.size())
                    return KIVLIB_ERROR_INVALID_PROPERTY_INDEX;
                // FillModuleConfigProperty is used without a status, so the lambda returns success
                // itself to match the form used for ModuleInfo_t.
                return FillRecord(property, [&](ModuleConfigProperty_t& record) {
                    InterfaceRecordFill::FillModuleConfigProperty(properties[index], record);
                    return KIVLIB_SUCCESS;
                });
            },
            Given(property), SizeOf<ModuleConfigProperty_t>(size));
    }
}
