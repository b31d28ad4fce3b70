// The exports of the product families and their standard configurations: the data of the memory-map and
// standard-configuration files. Only the family count loads the files; the other queries answer that
// nothing is loaded.
#include <string>

#include "KivLibExportChecks.h"

using namespace KivLib::Exports;
using KivLib::CModuleEnumerator;

namespace
{
// Both the memory map and the standard configurations have to be in. With only one of them loaded
// the answer is still false, and the exports that ask return KIVLIB_ERROR_XML_DATA_NOT_LOADED
// instead of starting a load themselves.
bool IsLoaded(const CModuleEnumerator& enumerator)
{
    return enumerator.IsMemoryMapLoaded() && enumerator.AreStandardConfigurationsLoaded();
}
} // namespace

extern "C"
{
    // The caller's count is written last, so a refused argument or a failed load leaves it as it
    // was. CountByte caps the number: 300 families are reported as 255, where a plain cast would
    // give 44.
    KIVLIB_API KIVLIB_RESULT KivLib_GetProductFamilyCount(KivLibEnumeratorHandle enumerator, uint8_t* count)
    {
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                if (KIVLIB_RESULT result = modules.LoadXmlConfigurationDataWhenNeeded();
                    result != KIVLIB_SUCCESS)
                    return result;
                *count = CountByte(modules.ConfigurationData().GetProductFamilyCount());
                return KIVLIB_SUCCESS;
            },
            Given(count));
    }

    // The record's size is checked like every other record's, so that a caller's smaller record is never
    // written past.
    KIVLIB_API KIVLIB_RESULT KivLib_GetProductFamilyInfo(KivLibEnumeratorHandle enumerator, uint8_t index,
                                                         ProductFamilyInfo_t* info, int size)
    {
        // The checks after the body run before it: handle, then info, then size. The body can
        // therefore hand info to FillRecord, which copies from it at once, without testing it
        // again.
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                if (!IsLoaded(modules))
                    return KIVLIB_ERROR_XML_DATA_NOT_LOADED;
                // Valid indexes run from 0 to the count less one. With three families, index 2 is
                // answered and index 3 refused; with none, even index 0 is refused.
                if (index >= modules.ConfigurationData().GetProductFamilyCount())
                    return KIVLIB_ERROR_INVALID_FAMILY_INDEX;
                return FillRecord(info, [&](ProductFamilyInfo_t& record) {
                    return modules.ConfigurationData().GetProductFamilyInfo(index, record);
                });
            },
            Given(info), SizeOf<ProductFamilyInfo_t>(size));
    }

    // The configurations are numbered within one family, so the index only has a meaning together
    // with familyName.
    KIVLIB_API KIVLIB_RESULT KivLib_GetStandardConfigInfo(KivLibEnumeratorHandle enumerator,
                                                          const char* familyName, uint8_t index,
                                                          StandardConfigInfo_t* info, int size)
    {
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                // Building a string from a null pointer is undefined, so this line relies on
                // Given(familyName) having passed before the body runs.
                const std::string family(familyName);
                // The count is 0 for an unknown name and while nothing is loaded, so this check comes first.
                if (index >= modules.ConfigurationData().GetStandardConfigurationCount(family))
                    return KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION_INDEX;
                // Reached only when the family has a configuration at this index, so it decides
                // the case where the count is not 0 although one of the two files is not loaded.
                if (!IsLoaded(modules))
                    return KIVLIB_ERROR_XML_DATA_NOT_LOADED;
                return FillRecord(info, [&](StandardConfigInfo_t& record) {
                    return modules.ConfigurationData().GetStandardConfigInfo(family, index, record);
                });
            },
            Given(familyName), Given(info), SizeOf<StandardConfigInfo_t>(size));
    }

    KIVLIB_API KIVLIB_RESULT KivLib_GetConfigPropertyInfo(KivLibEnumeratorHandle enumerator,
                                                          const char* familyName,
                                                          const char* configurationName, uint8_t index,
                                                          ModuleConfigProperty_t* property, int size)
    {
        return OnEnumerator(
            enumerator,
            [&](CModuleEnumerator& modules) {
                // The load check stands first here because no count is taken in this body. Both
                // names and the index go on to the configuration data as they are, and its result
                // code is the answer for a name or index it refuses.
                if (!IsLoaded(modules))
                    return KIVLIB_ERROR_XML_DATA_NOT_LOADED;
                // The fill works on FillRecord's copy, so a property that is not found leaves the
                // caller's record unchanged.
                return FillRecord(property, [&](ModuleConfigProperty_t& record) {
                    return modules.ConfigurationData().GetConfigPropertyInfo(familyName, configurationName,
                                                                             index, record);
                });
            },
            Given(familyName), Given(configurationName), Given(property),
            SizeOf<ModuleConfigProperty_t>(size));
    }
}
