// The exports of modules whose EEPROM carries no product data: listing them, and writing that data.
#include <memory>
#include <string>
#include <vector>

#include "KivLibExportChecks.h"

using namespace KivLib::Exports;
using KivLib::CModuleEnumerator;
using KivLib::CUnprogrammedModuleChannel;

namespace
{
// Where the configuration bytes start in every family's EEPROM layout.
constexpr std::uint8_t kConfigurationStartAddress = 8;
} // namespace

extern "C"
{
    // Getting the count is what fills the list that the info and creation exports below index
    // into, so a caller asks for it, or enumerates, before using an index.
    KIVLIB_API KIVLIB_RESULT KivLib_GetConnectedUnprogrammedModuleCount(KivLibEnumeratorHandle enumerator,
                                                                        uint8_t* count)
    {
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                // The flags ask for unprogrammed modules alone, and only when no enumeration has
                // completed yet. After that the count comes from the list already held, so
                // repeated calls do not search the bridges again.
                if (KIVLIB_RESULT result = EnumerateOnce(modules, false, true); result != KIVLIB_SUCCESS)
                    return result;
                *count = CountByte(modules.GetUnprogrammedModuleCount());
                return KIVLIB_SUCCESS;
            },
            Given(count));
    }

    // Nothing is enumerated here: the index refers to the list as it stands, and while that list
    // is empty every index is refused, 0 included.
    KIVLIB_API KIVLIB_RESULT KivLib_GetUnprogrammedModuleInfo(KivLibEnumeratorHandle enumerator,
                                                              uint8_t index, UnprogrammedModuleInfo_t* info,
                                                              int size)
    {
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                // The check comes before FillRecord, so an index past the list never reaches the
                // enumerator's own query.
                if (index >= modules.GetUnprogrammedModuleCount())
                    return KIVLIB_ERROR_INVALID_MODULE_INDEX;
                return FillRecord(info, [&](UnprogrammedModuleInfo_t& record) {
                    return modules.GetUnprogrammedModuleInfo(index, record);
                });
            },
            Given(info), SizeOf<UnprogrammedModuleInfo_t>(size));
    }

    // The index is the one that KivLib_GetUnprogrammedModuleInfo takes, as long as no enumeration
    // in between has changed the list.
    KIVLIB_API KIVLIB_RESULT KivLib_CreateUnprogrammedModuleChannel(KivLibEnumeratorHandle enumerator,
                                                                    uint8_t index,
                                                                    KivLibUnprogrammedChannelHandle* channel)
    {
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                if (index >= modules.GetUnprogrammedModuleCount())
                    return KIVLIB_ERROR_INVALID_MODULE_INDEX;
                // This pointer owns the new channel until Adopt takes it over, so each early
                // return below destroys whatever was created. The caller's handle is written only
                // after that, and a failure leaves it unchanged.
                std::unique_ptr<CUnprogrammedModuleChannel> created;
                const KIVLIB_RESULT result = modules.CreateUnprogrammedModuleChannel(index, created);
                if (result != KIVLIB_SUCCESS)
                    return result;
                // A success code without an object is turned into a refusal, so a null pointer is
                // never adopted as a live handle.
                if (created == nullptr)
                    return KIVLIB_ERROR_INVALID_MODULE_HANDLE;
                *channel = LiveUnprogrammedChannels::Instance().Adopt<KivLibUnprogrammedChannelHandle>(
                    std::move(created));
                return KIVLIB_SUCCESS;
            },
            Given(channel));
    }

    // Its own entry point: an unprogrammed channel is no module channel, and each is destroyed as what it is.
    KIVLIB_API KIVLIB_RESULT KivLib_DestroyUnprogrammedModuleChannel(KivLibUnprogrammedChannelHandle* inout)
    {
        return Common::Exports::DestroyLiveHandle<CUnprogrammedModuleChannel>(
            kKivLibCodes, inout, KIVLIB_ERROR_INVALID_MODULE_HANDLE);
    }

    KIVLIB_API KIVLIB_RESULT KivLib_SetUnprogrammedModuleProgressCallbackFunction(
        KivLibUnprogrammedChannelHandle channel, int operation, ProgressCallbackFunction callback, void* user)
    {
        // Only the handle is checked here. The operation, the callback and the user pointer go to
        // the channel as given, null included, and its result is returned.
        return OnUnprogrammedChannel(channel, [&](CUnprogrammedModuleChannel& module) {
            return module.SetProgressCallbackFunction(operation, callback, user);
        });
    }

    // Two handles work together: the enumerator supplies the family and configuration data, the
    // channel writes them. The image is complete before ProgramEeprom is called, so an unknown
    // family or a failed build ends the call before any write is asked for.
    KIVLIB_API KIVLIB_RESULT KivLib_ProgramModuleEeprom(KivLibEnumeratorHandle enumerator,
                                                        KivLibUnprogrammedChannelHandle channel,
                                                        const char* familyName, const char* configurationName,
                                                        uint32_t serialNumber, uint8_t revision,
                                                        uint64_t macAddress)
    {
        // Looked up early so that the body and the check can share it, but judged only after the
        // enumerator: when both handles are invalid, the answer is the enumerator's error. The
        // body dereferences it without a test because that check has passed by then.
        CUnprogrammedModuleChannel* module = LiveUnprogrammedChannels::Instance().Find(channel);
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                const std::string family(familyName);
                const CXmlConfigurationData& data = modules.ConfigurationData();
                if (!data.IsProductFamilyKnown(family))
                    return KIVLIB_ERROR_INVALID_FAMILY_NAME;
                // The family code fills the upper 16 bits and the revision the lowest 8: code
                // 0x0012 with revision 3 gives 0x00120003. The cast comes before the shift, so a
                // code with its top bit set is shifted as an unsigned value and not into the sign
                // of an int.
                const std::uint32_t productNumber =
                    static_cast<std::uint32_t>(data.GetProductFamilyCode(family)) << 16 | revision;
                std::vector<std::uint8_t> configurationBytes;
                if (KIVLIB_RESULT result =
                        modules.BuildEepromImage(family, configurationName, configurationBytes);
                    result != KIVLIB_SUCCESS)
                    return result;
                // The configuration bytes travel with their start address, apart from the product
                // number, serial number and MAC address, which are passed as values and are not
                // part of that vector.
                return module->ProgramEeprom(productNumber, serialNumber, kConfigurationStartAddress,
                                             configurationBytes, macAddress);
            },
            [module] { return module != nullptr ? KIVLIB_SUCCESS : KIVLIB_ERROR_INVALID_MODULE_HANDLE; },
            Given(familyName), Given(configurationName));
    }
}
