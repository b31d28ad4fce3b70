#pragma once
// Finds the modules attached over FT2232H and FX3 bridges, identifies each from its secure EEPROM and its
// base board, keeps them in two lists (programmed and unprogrammed modules) and makes the channels that work
// on them. Owns the configuration data that identification and EEPROM programming need.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KivLib.h"
#include "KivLib/ConfigurationData/XmlConfigurationData.h"
#include "KivLib/Modules/CModuleChannel.h"
#include "KivLib/Modules/CUnprogrammedModuleChannel.h"
#include "KivLib/Modules/ModuleDescriptor.h"
#include "KivLib/Modules/UnprogrammedModuleRecord.h"
#include "KivLib/Wrappers/PellixApi.h"
#include "KivLib/Wrappers/ZandrelApi.h"

namespace KivLib
{
class CModuleEnumerator
{
public:
    CModuleEnumerator();
    ~CModuleEnumerator();
    CModuleEnumerator(const CModuleEnumerator&) = delete;
    CModuleEnumerator& operator=(const CModuleEnumerator&) = delete;

    // Configuration data. The folder holds the two XML files and their schemas; the default is the settings
    // folder beside the running program.
    KIVLIB_RESULT SetXmlConfigurationDataFolder(const std::string& folder);
    // Loads both files again, whatever is loaded; the first failure is returned.
    KIVLIB_RESULT LoadXmlConfigurationData();
    // Loads both files when either is not loaded.
    KIVLIB_RESULT LoadXmlConfigurationDataWhenNeeded();
    // Loads the memory map when it is not loaded, then writes the constant files.
    KIVLIB_RESULT GenerateModuleConfigurationConstantFiles();
    bool IsMemoryMapLoaded() const;
    bool AreStandardConfigurationsLoaded() const;
    const CXmlConfigurationData& ConfigurationData() const;

    void SetEnumerationCallback(EnumerationCallbackFunction callback, void* user);
    void SetFx3DriverGuid(const GUID& guid);

    // Synchronous: returns after every identification thread has ended.
    KIVLIB_RESULT EnumerateProgrammedAndUnprogrammedModules(bool programmed, bool unprogrammed);
    bool IsEnumerationCompleted() const;

    // Programmed modules. Reads take no lock: the caller does not query while it enumerates.
    std::size_t GetModuleCount() const;
    KIVLIB_RESULT GetModuleInfo(std::uint8_t index, ModuleInfo_t& info) const;
    KIVLIB_RESULT CreateModuleChannelByIndex(std::uint8_t index, std::unique_ptr<CModuleChannel>& channel);
    KIVLIB_RESULT CreateModuleChannelBySerialNumber(std::uint32_t serialNumber,
                                                    std::unique_ptr<CModuleChannel>& channel);

    // Unprogrammed modules.
    std::size_t GetUnprogrammedModuleCount() const;
    KIVLIB_RESULT GetUnprogrammedModuleInfo(std::uint8_t index, UnprogrammedModuleInfo_t& info) const;
    KIVLIB_RESULT CreateUnprogrammedModuleChannel(std::uint8_t index,
                                                  std::unique_ptr<CUnprogrammedModuleChannel>& channel);

    // The configuration bytes of a standard configuration, one per EEPROM address of the family's
    // configuration area.
    KIVLIB_RESULT BuildEepromImage(const std::string& familyName, const std::string& configurationName,
                                   std::vector<std::uint8_t>& bytes) const;
    // The EEPROM address of the first byte of that image: where identification reads the family's
    // configuration from, so where it must be written. 0x8000003B for a family without properties.
    KIVLIB_RESULT GetConfigurationStartAddress(const std::string& familyName, std::uint8_t& address) const;

private:
    struct Implementation;
    std::unique_ptr<Implementation> m_implementation;
};
} // namespace KivLib
