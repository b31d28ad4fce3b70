#pragma once
// The core library's knowledge of the module product families, loaded from the EEPROM memory-map file and
// the standard-configuration file: the family table, each family's configuration properties and standard
// configurations, and the EEPROM addresses of the standard module information.
//
// Loading runs on one thread while nothing queries. The queries only read, so any number of threads may
// query one instance at once once loading is over.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Common/ByteText.h"
#include "KivLib/ConfigurationData/ConfigurationPropertyRecord.h"
#include "KivLib/ConfigurationData/ConfigurationRecords.h"
#include "KivLib/ConfigurationData/ProductFamilyRecords.h"

class CXmlConfigurationData
{
public:
    using PropertyRecords = std::vector<ConfigurationPropertyRecord>;
    // (Description, Value) in document order.
    using ConfigurationPairs = std::vector<std::pair<std::string, std::string>>;

    // Each load replaces what the earlier load of the same file gave; a load that fails keeps it whole.
    // 0; 0x80000000 a file is missing; 0x80000008 a wrong extension; 0x80000039 the document does not parse
    // or validate, or holds a value the library cannot use (vendor, module type, a hexBinary number).
    KIVLIB_RESULT LoadEepromMemoryMaps(const std::string& xmlPath, const std::string& xsdPath);
    KIVLIB_RESULT LoadStandardModuleConfigurations(const std::string& xmlPath, const std::string& xsdPath);

    // Writes ModuleConfigConstants.h, ModuleConfigConstants.c, ModuleConfigValueKeys.c and
    // TargetModuleConfig.h into the output folder (the current working folder when empty) from the memory-map
    // file, which it reads again itself. Statuses as for loading, plus 0x80000039 for a family or property
    // name that forms no C identifier and 0x80000013 when a file cannot be written. On a failure before
    // writing no file is touched. Sets the standard addresses again from the file.
    KIVLIB_RESULT GenerateModuleConfigurationConstantFiles(const std::string& xmlPath,
                                                           const std::string& xsdPath,
                                                           const std::string& outputFolder = std::string());

    std::size_t GetProductFamilyCount() const;
    // "Invalid product family code" for a code that is not in the table.
    std::string GetProductFamilyName(std::uint16_t code) const;
    bool IsProductFamilyCodeKnown(std::uint16_t code) const;
    bool IsProductFamilyKnown(const std::string& name) const;
    // The lowest code of a family of that name; 0 when none.
    std::uint16_t GetProductFamilyCode(const std::string& name) const;
    // 1 (Xilinx, FPGA) for a code that is not in the table.
    EFpgaVendor GetFpgaVendor(std::uint16_t code) const;
    EModuleType GetModuleType(std::uint16_t code) const;

    // A copy of the family's records in ascending address order; 0x8000003C for an unknown code or a
    // family without records.
    KIVLIB_RESULT GetConfigurationProperties(std::uint16_t code, PropertyRecords& records) const;

    std::size_t GetStandardConfigurationCount(const std::string& familyName) const;
    bool HasStandardConfiguration(const std::string& familyName, const std::string& configurationName) const;
    // The family's records with the configuration's values. 0x8000003D for an unknown configuration;
    // 0x8000003F when the configuration does not name every property exactly once, or gives a value the
    // property cannot hold (no such Meaning, not a number, too wide for the bit field). The records are
    // only written on success.
    KIVLIB_RESULT ApplyStandardConfiguration(const std::string& familyName,
                                             const std::string& configurationName,
                                             PropertyRecords& records) const;
    // The first configuration, in ascending name order, that gives every one of the records its current
    // display value; "Custom" when none does.
    std::string IdentifyStandardConfiguration(const std::string& familyName,
                                              const PropertyRecords& records) const;

    // Fill the C interface's records; nothing is written on failure.
    // 0x8000003A index not below the family count.
    KIVLIB_RESULT GetProductFamilyInfo(std::uint8_t index, ProductFamilyInfo_t& info) const;
    // 0x8000003B family not in the family table; 0x8000003E index not below its configuration count.
    KIVLIB_RESULT GetStandardConfigInfo(const std::string& familyName, std::uint8_t index,
                                        StandardConfigInfo_t& info) const;
    // 0x8000003D no such configuration; 0x80000006 index not below its number of properties.
    KIVLIB_RESULT GetConfigPropertyInfo(const std::string& familyName, const std::string& configurationName,
                                        std::uint8_t index, ModuleConfigProperty_t& property) const;

    // The byte codec; it needs no loaded data, so the EEPROM drivers call it without an instance.
    static std::uint8_t GetConfigurationAreaLength(const PropertyRecords& records);
    static KIVLIB_RESULT DecodeConfigurationBytes(const Common::ByteVector& bytes, PropertyRecords& records);
    static KIVLIB_RESULT EncodeConfigurationBytes(const PropertyRecords& records, Common::ByteVector& bytes);

    StandardAddressRecord GetStandardAddresses() const { return m_standardAddresses; }

private:
    using FamilyTable = std::map<std::uint16_t, ProductFamilyRecord>;
    using PropertyTable = std::map<std::string, PropertyRecords>;
    using StandardConfigurationTable = std::map<std::string, std::map<std::string, ConfigurationPairs>>;

    const ConfigurationPairs* FindStandardConfiguration(const std::string& familyName,
                                                        const std::string& configurationName) const;
    bool MatchesConfiguration(const ConfigurationPairs& pairs, const PropertyRecords& records) const;
    void RefreshStandardConfigurationCounts();

    FamilyTable m_families;
    PropertyTable m_properties;
    StandardConfigurationTable m_standardConfigurations;
    StandardAddressRecord m_standardAddresses;
};
