#pragma once
// The window program's view of one core-library module enumerator: each operation forwards to one export of
// KivLib.h with the wrapped handle first and returns its status unchanged. Held by a shared pointer whose
// deleter is Release, which gives the handle back to the library.

#include "Gui/CoreLibApi/ModuleChannelApi.h"
#include "KivLib.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KivLib
{
class IModuleEnumeratorApi
{
public:
    virtual KIVLIB_RESULT SetXmlConfigurationDataFolderPath(const std::string& folder) = 0;
    virtual KIVLIB_RESULT SetFx3DriverGuid(GUID guid) = 0;
    virtual KIVLIB_RESULT EnumerateModules() = 0;
    virtual KIVLIB_RESULT GetConnectedModuleCount(std::uint8_t& count) = 0;
    virtual KIVLIB_RESULT GetModuleInfo(std::uint8_t index, ModuleInfo_t& info) = 0;
    // The channel must be a ModuleChannelApi: the library writes the new handle straight into it.
    virtual KIVLIB_RESULT CreateModuleChannelByIndex(std::uint8_t index, IModuleChannelApi& channel) = 0;
    virtual KIVLIB_RESULT CreateModuleChannelBySerialNumber(std::uint32_t serialNumber,
                                                            IModuleChannelApi& channel) = 0;
    virtual KIVLIB_RESULT GetProductFamilyCount(std::uint8_t& count) = 0;
    virtual KIVLIB_RESULT GetProductFamilyInfo(std::uint8_t index, ProductFamilyInfo_t& info) = 0;
    virtual KIVLIB_RESULT GetStandardConfigInfo(const std::string& familyName, std::uint8_t index,
                                                StandardConfigInfo_t& info) = 0;
    virtual KIVLIB_RESULT GetConfigPropertyInfo(const std::string& familyName,
                                                const std::string& configurationName, std::uint8_t index,
                                                ModuleConfigProperty_t& property) = 0;
    virtual KIVLIB_RESULT LoadXmlConfigurationData() = 0;
    virtual ~IModuleEnumeratorApi() = default;
};

class ModuleEnumeratorApi : public IModuleEnumeratorApi
{
public:
    KIVLIB_RESULT SetXmlConfigurationDataFolderPath(const std::string& folder) override;
    KIVLIB_RESULT SetFx3DriverGuid(GUID guid) override;
    KIVLIB_RESULT EnumerateModules() override;
    KIVLIB_RESULT GetConnectedModuleCount(std::uint8_t& count) override;
    KIVLIB_RESULT GetModuleInfo(std::uint8_t index, ModuleInfo_t& info) override;
    // KIVLIB_ERROR_ILLEGAL_TYPECAST, and no export called, when the channel is not a ModuleChannelApi.
    KIVLIB_RESULT CreateModuleChannelByIndex(std::uint8_t index, IModuleChannelApi& channel) override;
    KIVLIB_RESULT CreateModuleChannelBySerialNumber(std::uint32_t serialNumber,
                                                    IModuleChannelApi& channel) override;
    KIVLIB_RESULT CreateModuleChannelBySerialNumber(std::uint32_t serialNumber,
                                                    const std::shared_ptr<ModuleChannelApi>& channel);
    KIVLIB_RESULT GetProductFamilyCount(std::uint8_t& count) override;
    KIVLIB_RESULT GetProductFamilyInfo(std::uint8_t index, ProductFamilyInfo_t& info) override;
    KIVLIB_RESULT GetStandardConfigInfo(const std::string& familyName, std::uint8_t index,
                                        StandardConfigInfo_t& info) override;
    KIVLIB_RESULT GetConfigPropertyInfo(const std::string& familyName, const std::string& configurationName,
                                        std::uint8_t index, ModuleConfigProperty_t& property) override;
    KIVLIB_RESULT LoadXmlConfigurationData() override;

    // The shared pointer's deleter: destroys the library's enumerator, then the wrapper.
    static void Release(ModuleEnumeratorApi* api);

private:
    friend ModuleEnumeratorApi* NewModuleEnumeratorApi(KIVLIB_RESULT* status);
    KivLibEnumeratorHandle m_handle = nullptr;
};

// A wrapper over a new library enumerator, or null (with the library's status in *status when given) when
// the library cannot create one; nothing is left behind then.
ModuleEnumeratorApi* NewModuleEnumeratorApi(KIVLIB_RESULT* status = nullptr);
std::shared_ptr<ModuleEnumeratorApi> MakeModuleEnumeratorApi(KIVLIB_RESULT* status = nullptr);
} // namespace KivLib
