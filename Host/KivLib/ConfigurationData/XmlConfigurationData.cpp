/*
 * Keeps the product families, their property layouts and the standard configurations read from two
 * XML files, and answers queries from these tables. The two files load independently, and the
 * family name is the key that joins their contents. Each load fills local tables and moves them
 * into the members at the end, so a failed load leaves the earlier data in place. Applying a
 * configuration turns its texts into property records; identifying one compares records with the
 * stored texts. Byte conversion is left to the codec.
 */
#include "KivLib/ConfigurationData/XmlConfigurationData.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "Common/DiagnosticLogging.h"
#include "KivLib/ConfigurationData/ConfigurationByteCodec.h"
#include "KivLib/ConfigurationData/ConfigurationStatus.h"
#include "KivLib/ConfigurationData/ConstantFileGenerator.h"
#include "KivLib/ConfigurationData/DataFileCheck.h"
#include "KivLib/ConfigurationData/InterfaceRecordFill.h"
#include "KivLib/ConfigurationData/MemoryMapValues.h"
#include "KivLib/ConfigurationData/XmlBindingParser.h"

using Common::LogDebug;
using Common::LogError;

namespace
{
// The answer of IdentifyStandardConfiguration when no stored configuration matches.
const char* const CustomConfigurationName = "Custom";

// The exception's own text, then, for a document that failed to parse, where and why.
void LogBindingException(const xml_schema::exception& error)
{
    KIV_LOG(LogError, error.what());
    // Only the parsing exception carries diagnostics; other binding exceptions, such as an
    // unexpected root element, are covered by the text logged above.
    if (const auto* parsing = dynamic_cast<const xml_schema::parsing*>(&error))
    {
        for (const auto& diagnostic : parsing->diagnostics())
            KIV_LOG(LogError, diagnostic.id(), ":", diagnostic.line(), ":", diagnostic.column(), ": ",
                    diagnostic.message());
    }
}

// Runs a load step and converts its exceptions into a status, so parse and conversion errors do
// not leave the class as exceptions. A status returned by the step itself passes through
// unchanged. The general handler stands last, because a handler for std::exception placed earlier
// would catch the binding's exceptions and lose their diagnostics.
template <typename Load> KIVLIB_RESULT RunGuarded(Load load)
{
    try
    {
        return load();
    }
    catch (const xml_schema::exception& error)
    {
        LogBindingException(error);
    }
    catch (const Common::BadConversionA& error)
    {
        // Only the hexBinary values (codes and addresses) are converted while loading.
        KIV_LOG(LogError, "Error parsing EEPROM memory map data: \"", error.what(),
                "\" is not a hexadecimal number below 2^32");
    }
    catch (const std::exception& error)
    {
        KIV_LOG(LogError, "Error parsing XML configuration data: ", error.what());
    }
    // Every handler logs and then falls through to this line, so all exceptions caught here share
    // one status and differ only in the log.
    return ConfigurationStatus::kXmlParseError;
}
} // namespace

// Replaces families, property layouts and standard addresses together from one memory map. The
// standard configurations are left alone, since they come from the other file.
KIVLIB_RESULT CXmlConfigurationData::LoadEepromMemoryMaps(const std::string& xmlPath,
                                                          const std::string& xsdPath)
{
    const KIVLIB_RESULT checked = DataFileCheck::CheckDataFiles(xmlPath, xsdPath, true);
    if (checked != ConfigurationStatus::kSuccess)
        return checked;

    return RunGuarded([&]() {
        const auto memoryMap = CXmlBindingParser::ParseEepromMemoryMaps(xmlPath, xsdPath);

        FamilyTable families;
        for (const auto& family : memoryMap->ProductFamilyCodes().ProductFamily())
        {
            const std::string& name = family.Name();
            KIV_LOG(LogDebug, "Loading information for product family: ", name);
            const std::uint32_t code = MemoryMapValues::HexBinaryNumber(family.Code());
            KIV_LOG(LogDebug, name, ": product family code = ", Common::toHexStringA(code));
            KIV_LOG(LogDebug, name, ": FPGA vendor = ", family.FGPAVendor());
            const auto vendor = MemoryMapValues::FpgaVendorFromText(family.FGPAVendor());
            // One unknown vendor or module type rejects the whole file, not just its family; the
            // tables filled so far are locals and vanish with the return.
            if (!vendor)
            {
                KIV_LOG(LogError, "Error parsing product family data: ", family.FGPAVendor(),
                        " is not a valid FPGA vendor string");
                return ConfigurationStatus::kXmlParseError;
            }
            const auto moduleType = MemoryMapValues::ModuleTypeFromText(family.ModuleType());
            if (!moduleType)
            {
                KIV_LOG(LogError, "Error parsing product family data: ", family.ModuleType(),
                        " is not a valid module type string");
                return ConfigurationStatus::kXmlParseError;
            }
            ProductFamilyRecord record;
            record.name = name;
            record.fpgaVendor = *vendor;
            record.moduleType = *moduleType;
            // Families are keyed by code, so a later family with the same code replaces the
            // earlier one.
            families[static_cast<std::uint16_t>(code)] = record;
        }

        const StandardAddressRecord addresses =
            MemoryMapValues::MakeStandardAddresses(memoryMap->StandardAddresses());

        PropertyTable properties;
        // The section is optional, and front() on an empty sequence would be undefined. Without it
        // the families still load, but GetConfigurationProperties then reports an error for each
        // of them.
        if (!memoryMap->ModuleConfigurations().empty())
        {
            for (const auto& configuration : memoryMap->ModuleConfigurations().front().ModuleConfiguration())
                properties[configuration.ProductFamilyName()] =
                    MemoryMapValues::MakeSortedPropertyRecords(configuration);
        }

        // Everything that can fail on the document's content has run by now, so the members change
        // together and never mix two memory maps.
        m_families = std::move(families);
        m_properties = std::move(properties);
        m_standardAddresses = addresses;
        // The new family records start with a count of 0. Recounting here picks up standard
        // configurations that were loaded before the memory map.
        RefreshStandardConfigurationCounts();
        return ConfigurationStatus::kSuccess;
    });
}

KIVLIB_RESULT CXmlConfigurationData::LoadStandardModuleConfigurations(const std::string& xmlPath,
                                                                      const std::string& xsdPath)
{
    // A failed check is not logged here, unlike in the other two entry points; the caller learns
    // of it from the status alone.
    const KIVLIB_RESULT checked = DataFileCheck::CheckDataFiles(xmlPath, xsdPath, false);
    if (checked != ConfigurationStatus::kSuccess)
        return checked;

    return RunGuarded([&]() {
        const auto document = CXmlBindingParser::ParseStandardModuleConfigurations(xmlPath, xsdPath);

        StandardConfigurationTable table;
        for (const auto& family : document->ProductFamily())
        {
            const std::string& familyName = family.Name();
            KIV_LOG(LogDebug, "Parsing standard configurations for module family: ", familyName);
            std::map<std::string, ConfigurationPairs> configurations;
            for (const auto& configuration : family.StandardModuleConfiguration())
            {
                const std::string& configurationName = configuration.Name();
                KIV_LOG(LogDebug, familyName, ": Parsing standard configuration ", configurationName);
                // The pairs keep document order, and GetConfigPropertyInfo uses that order for its
                // index. Names and values are stored as text without a check against the memory
                // map; ApplyStandardConfiguration makes that check later.
                ConfigurationPairs pairs;
                for (const auto& property : configuration.ConfigurationProperty())
                {
                    KIV_LOG(LogDebug, configurationName, ": Added configuration property ",
                            property.Description(), ", value = ", property.Value());
                    pairs.emplace_back(property.Description(), property.Value());
                }
                // A configuration name repeated within a family keeps the later entry, so the
                // count below is of distinct names.
                configurations[configurationName] = std::move(pairs);
            }
            // Taken before the move, because the size of a moved-from map cannot be relied on.
            const std::size_t count = configurations.size();
            table[familyName] = std::move(configurations);
            KIV_LOG(LogDebug, familyName, ": found ", count, " standard configurations");
        }

        m_standardConfigurations = std::move(table);
        // Families loaded earlier get their counts now; together with the same call in
        // LoadEepromMemoryMaps this makes the order of the two loads irrelevant.
        RefreshStandardConfigurationCounts();
        return ConfigurationStatus::kSuccess;
    });
}

// Works from its own parse of the memory map and needs no earlier load. Of the members it changes
// only the standard addresses; families and properties stay as they were loaded.
KIVLIB_RESULT CXmlConfigurationData::GenerateModuleConfigurationConstantFiles(const std::string& xmlPath,
                                                                              const std::string& xsdPath,
                                                                              const std::string& outputFolder)
{
    const KIVLIB_RESULT checked = DataFileCheck::CheckDataFiles(xmlPath, xsdPath, true);
    if (checked != ConfigurationStatus::kSuccess)
        return checked;

    CConstantFileGenerator::Files_t files;
    StandardAddressRecord addresses;
    const KIVLIB_RESULT built = RunGuarded([&]() {
        const auto memoryMap = CXmlBindingParser::ParseEepromMemoryMaps(xmlPath, xsdPath);
        const KIVLIB_RESULT result = CConstantFileGenerator::Build(*memoryMap, files);
        // The addresses are converted within the guarded step, so a malformed one ends as a parse
        // error before any file is written.
        if (result == ConfigurationStatus::kSuccess)
            addresses = MemoryMapValues::MakeStandardAddresses(memoryMap->StandardAddresses());
        return result;
    });
    if (built != ConfigurationStatus::kSuccess)
        return built;

    // Stored before writing, so the new addresses remain in force even when Write reports a
    // failure.
    m_standardAddresses = addresses;
    return CConstantFileGenerator::Write(files, outputFolder);
}

// Copies the number of standard configurations into each family record, matched by family name. It
// must run after either table is replaced, since GetProductFamilyInfo reports the stored number
// and does not count again.
void CXmlConfigurationData::RefreshStandardConfigurationCounts()
{
    for (auto& entry : m_families)
    {
        ProductFamilyRecord& family = entry.second;
        // The interface field is one byte, so the count stops at 255; a plain cast would turn 300
        // into 44.
        family.standardConfigurationCount =
            static_cast<std::uint8_t>(std::min<std::size_t>(GetStandardConfigurationCount(family.name), 255));
    }
}

std::size_t CXmlConfigurationData::GetProductFamilyCount() const
{
    return m_families.size();
}

// An unknown code yields a readable text, not an empty string, so the result cannot serve as a
// test; IsProductFamilyCodeKnown answers that question.
std::string CXmlConfigurationData::GetProductFamilyName(std::uint16_t code) const
{
    const auto family = m_families.find(code);
    return family != m_families.end() ? family->second.name : std::string("Invalid product family code");
}

bool CXmlConfigurationData::IsProductFamilyCodeKnown(std::uint16_t code) const
{
    return m_families.count(code) != 0;
}

bool CXmlConfigurationData::IsProductFamilyKnown(const std::string& name) const
{
    return std::any_of(m_families.begin(), m_families.end(),
                       [&](const FamilyTable::value_type& entry) { return entry.second.name == name; });
}

// Searches by name, as the table is keyed by code. If several codes carry the name, the first in
// table order is returned. 0 means that nothing matched; IsProductFamilyKnown tells this apart
// from a family whose code is 0.
std::uint16_t CXmlConfigurationData::GetProductFamilyCode(const std::string& name) const
{
    for (const auto& [code, family] : m_families)
    {
        if (family.name == name)
            return code;
    }
    return 0;
}

EFpgaVendor CXmlConfigurationData::GetFpgaVendor(std::uint16_t code) const
{
    const auto family = m_families.find(code);
    // An unknown code gets the same default as a fresh ProductFamilyRecord, so callers that must
    // tell the difference check the code first.
    return family != m_families.end() ? family->second.fpgaVendor : FpgaVendorXilinx;
}

EModuleType CXmlConfigurationData::GetModuleType(std::uint16_t code) const
{
    const auto family = m_families.find(code);
    return family != m_families.end() ? family->second.moduleType : ModuleTypeFpga;
}

// Goes from code to family name and from name to property layouts. An unknown code and a family
// without properties give the same status, and in both cases the caller's records stay untouched.
// On success the caller gets a copy that it can fill with values without changing the stored
// layouts.
KIVLIB_RESULT CXmlConfigurationData::GetConfigurationProperties(std::uint16_t code,
                                                                PropertyRecords& records) const
{
    const auto family = m_families.find(code);
    if (family == m_families.end())
        return ConfigurationStatus::kInvalidProductFamilyCode;
    const auto properties = m_properties.find(family->second.name);
    if (properties == m_properties.end() || properties->second.empty())
        return ConfigurationStatus::kInvalidProductFamilyCode;
    records = properties->second;
    return ConfigurationStatus::kSuccess;
}

std::size_t CXmlConfigurationData::GetStandardConfigurationCount(const std::string& familyName) const
{
    const auto family = m_standardConfigurations.find(familyName);
    return family != m_standardConfigurations.end() ? family->second.size() : 0;
}

// Returns a pointer into the stored table, or null when the family or the configuration is
// unknown. The table keeps ownership, so the pointer must not be held across a reload of the
// standard configurations.
const CXmlConfigurationData::ConfigurationPairs* CXmlConfigurationData::FindStandardConfiguration(
    const std::string& familyName, const std::string& configurationName) const
{
    const auto family = m_standardConfigurations.find(familyName);
    if (family == m_standardConfigurations.end())
        return nullptr;
    const auto configuration = family->second.find(configurationName);
    return configuration != family->second.end() ? &configuration->second : nullptr;
}

bool CXmlConfigurationData::HasStandardConfiguration(const std::string& familyName,
                                                     const std::string& configurationName) const
{
    return FindStandardConfiguration(familyName, configurationName) != nullptr;
}

// Builds the property records for a named configuration by setting its texts on a copy of the
// family's layouts. The caller's records are replaced only after every pair has passed, so a
// mismatch leaves them as they were and is logged with its reason.
KIVLIB_RESULT CXmlConfigurationData::ApplyStandardConfiguration(const std::string& familyName,
                                                                const std::string& configurationName,
                                                                PropertyRecords& records) const
{
    const ConfigurationPairs* pairs = FindStandardConfiguration(familyName, configurationName);
    if (pairs == nullptr)
        return ConfigurationStatus::kInvalidStandardConfiguration;

    PropertyRecords applied;
    const auto properties = m_properties.find(familyName);
    if (properties != m_properties.end())
        applied = properties->second;

    // Logs the reason with family and configuration name and returns the status, so each check
    // below can end the method in a single return.
    const auto mismatch = [&](const std::string& why) {
        KIV_LOG(LogError, familyName, ": standard configuration ", configurationName, " ", why);
        return ConfigurationStatus::kStandardConfigurationMismatch;
    };
    // Equal sizes are half of the completeness check; the loop supplies the rest by refusing
    // unknown and repeated names. With properties A, B, C, the pairs A, A, B pass here but fail at
    // the second A.
    if (applied.size() != pairs->size())
        return mismatch("does not list every property of the family exactly once");

    // Every property must be given exactly once and get a value its bit field can hold; anything else would
    // program EEPROM bytes that say something other than the configuration.
    std::set<std::size_t> given;
    for (const auto& pair : *pairs)
    {
        // A named reference, not a structured binding: C++17 lets no lambda capture one of those.
        const std::string& description = pair.first;
        const std::string& value = pair.second;
        const auto record =
            std::find_if(applied.begin(), applied.end(),
                         [&](const ConfigurationPropertyRecord& r) { return r.GetName() == description; });
        if (record == applied.end())
            return mismatch("names no property " + description);
        // The position in the list identifies the property; insert reports false when that
        // position was already taken by an earlier pair.
        if (!given.insert(static_cast<std::size_t>(std::distance(applied.begin(), record))).second)
            return mismatch("lists property " + description + " twice");
        try
        {
            // Two kinds of refusal arrive differently: false for a text missing from the value
            // key, an exception for a text that is no number. Both become the same status.
            if (!record->SetDisplayValue(value))
                return mismatch("gives " + description + " the value " + value +
                                ", which is not in its value key");
        }
        catch (const Common::BadConversionA&)
        {
            return mismatch("gives " + description + " the value " + value + ", which is not a whole number");
        }
        // Tested after the value is set, because the check concerns the stored number, not the
        // text.
        if (!record->IsStoredValueRepresentable())
            return mismatch("gives " + description + " the value " + value +
                            ", which its bit field cannot hold");
    }
    records = std::move(applied);
    return ConfigurationStatus::kSuccess;
}

// Compares names and display texts without regard to order. Values must agree as text, so "1" and
// "01" differ.
bool CXmlConfigurationData::MatchesConfiguration(const ConfigurationPairs& pairs,
                                                 const PropertyRecords& records) const
{
    // Empty lists are refused explicitly, as the loop below would accept two of them without
    // comparing anything. The size test rules out pairs that no record would ask for.
    if (pairs.empty() || pairs.size() != records.size())
        return false;
    for (const auto& record : records)
    {
        const auto pair =
            std::find_if(pairs.begin(), pairs.end(), [&](const ConfigurationPairs::value_type& p) {
                return p.first == record.GetName();
            });
        if (pair == pairs.end() || pair->second != record.GetDisplayValue())
            return false;
    }
    return true;
}

// Returns the first stored configuration whose values all match the records. If two configurations
// hold identical values, the one earlier in the table is named. An unknown family gives the same
// answer as values that match nothing.
std::string CXmlConfigurationData::IdentifyStandardConfiguration(const std::string& familyName,
                                                                 const PropertyRecords& records) const
{
    const auto family = m_standardConfigurations.find(familyName);
    if (family == m_standardConfigurations.end())
        return CustomConfigurationName;
    for (const auto& [name, pairs] : family->second)
    {
        if (MatchesConfiguration(pairs, records))
            return name;
    }
    return CustomConfigurationName;
}

// The index is a position in the family table, from 0 to GetProductFamilyCount() - 1, and not a
// family code. Loading another memory map can shift positions, so an index should not be kept
// across a load.
KIVLIB_RESULT CXmlConfigurationData::GetProductFamilyInfo(std::uint8_t index, ProductFamilyInfo_t& info) const
{
    // Must come before std::next, which would otherwise step past the end of the table. The
    // caller's record stays untouched on this path.
    if (index >= m_families.size())
        return ConfigurationStatus::kInvalidProductFamilyIndex;
    const ProductFamilyRecord& family = std::next(m_families.begin(), index)->second;
    InterfaceRecordFill::CopyTextField(info.name, sizeof(info.name), family.name);
    info.standardConfigurationCount = family.standardConfigurationCount;
    info.fpgaVendor = family.fpgaVendor;
    info.moduleType = family.moduleType;
    return ConfigurationStatus::kSuccess;
}

KIVLIB_RESULT CXmlConfigurationData::GetStandardConfigInfo(const std::string& familyName, std::uint8_t index,
                                                           StandardConfigInfo_t& info) const
{
    // The name is checked against the memory map first, so a known family without standard
    // configurations reports a bad index and not a bad name.
    if (!IsProductFamilyKnown(familyName))
        return ConfigurationStatus::kInvalidProductFamilyName;
    const auto family = m_standardConfigurations.find(familyName);
    if (family == m_standardConfigurations.end() || index >= family->second.size())
        return ConfigurationStatus::kInvalidStandardConfigurationIndex;
    const auto& [name, pairs] = *std::next(family->second.begin(), index);
    InterfaceRecordFill::CopyTextField(info.name, sizeof(info.name), name);
    // Limited to what the one-byte field can hold: 255 stands for 255 or more.
    info.propertyCount = static_cast<std::uint8_t>(std::min<std::size_t>(pairs.size(), 255));
    return ConfigurationStatus::kSuccess;
}

// Reads the texts as they stand in the configuration file, with no use of the property layouts, so
// it works even before a memory map is loaded.
KIVLIB_RESULT CXmlConfigurationData::GetConfigPropertyInfo(const std::string& familyName,
                                                           const std::string& configurationName,
                                                           std::uint8_t index,
                                                           ModuleConfigProperty_t& property) const
{
    const ConfigurationPairs* pairs = FindStandardConfiguration(familyName, configurationName);
    if (pairs == nullptr)
        return ConfigurationStatus::kInvalidStandardConfiguration;
    if (index >= pairs->size())
        return ConfigurationStatus::kInvalidPropertyIndex;
    const auto& [description, value] = (*pairs)[index];
    InterfaceRecordFill::CopyTextField(property.description, sizeof(property.description), description);
    InterfaceRecordFill::CopyTextField(property.value, sizeof(property.value), value);
    return ConfigurationStatus::kSuccess;
}

// This and the two conversions below use no loaded table; the records passed in carry the whole
// layout.
std::uint8_t CXmlConfigurationData::GetConfigurationAreaLength(const PropertyRecords& records)
{
    return CConfigurationByteCodec::AreaLength(records);
}

// The records serve as input and output: they bring the layouts and receive the values, so they
// have to be filled first, for instance by GetConfigurationProperties.
KIVLIB_RESULT CXmlConfigurationData::DecodeConfigurationBytes(const Common::ByteVector& bytes,
                                                              PropertyRecords& records)
{
    return CConfigurationByteCodec::Decode(bytes, records);
}

// The reverse direction, typically for records that ApplyStandardConfiguration has filled and
// checked.
KIVLIB_RESULT CXmlConfigurationData::EncodeConfigurationBytes(const PropertyRecords& records,
                                                              Common::ByteVector& bytes)
{
    return CConfigurationByteCodec::Encode(records, bytes);
}
