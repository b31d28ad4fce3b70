/*
 * Turns the parsed EEPROM memory map into the text of four C files: a header of constants, the
 * property tables, the value key tables, and a target header whose macros stand for the family
 * picked by TARGET_MODULE. Build fills four string streams side by side, first with the family
 * codes, then the standard addresses, then one #if block per module configuration, and hands the
 * texts over only when all of it has succeeded. Write is a separate step that puts finished texts
 * on disk. Names become parts of C identifiers only after a check, and C strings only through
 * StringLiteral.
 */
#include "KivLib/ConfigurationData/ConstantFileGenerator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "KivLib/ConfigurationData/ConfigurationStatus.h"
#include "KivLib/ConfigurationData/MemoryMapValues.h"

using Common::LogDebug;
using Common::LogError;

namespace
{
// Serves both as the output name in Write and in the #include lines of Build, so the two cannot
// drift apart.
const char* const HeaderFileName = "ModuleConfigConstants.h";

std::string Banner(const std::string& bannerName)
{
    const std::string dashes = "//" + std::string(97, '-') + "\n";
    return dashes + "// " + bannerName + "\n" + dashes + "\n";
}

// Taken by value because replaceAll edits in place and the caller still needs the name with its
// plus sign.
std::string WithoutPlus(std::string name)
{
    Common::replaceAll(name, "+", "");
    return name;
}

bool IsIdentifierCharacter(char c)
{
    // The cast is needed because isalnum is undefined for negative arguments, which bytes above
    // 0x7F are where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The family identifier stands alone (TARGET_MODULE == FAM, FAM_MODULE_NAME), so it must be an identifier
// itself; PRODUCT_FAMILY_CODE_ and property identifiers only ever follow a prefix.
bool FormsIdentifier(const std::string& text, bool standsAlone)
{
    // all_of is true for an empty range, so empty text is refused separately.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsIdentifierCharacter))
        return false;
    // For example 7_SERIES is fine behind PRODUCT_FAMILY_CODE_ but could not begin
    // 7_SERIES_MODULE_NAME.
    return !standsAlone || std::isdigit(static_cast<unsigned char>(text.front())) == 0;
}

// Returns the status as well as logging, so that a caller can report and leave in one statement.
KIVLIB_RESULT ReportBadIdentifier(const std::string& what, const std::string& name,
                                  const std::string& identifier)
{
    KIV_LOG(LogError, "Error generating module configuration constants: ", what, " \"", name, "\" gives \"",
            identifier, "\", which is not a C identifier");
    return ConfigurationStatus::kXmlParseError;
}

// Each stream becomes one output file. They travel together because a family's block adds to all
// four in a single pass.
struct Streams_t
{
    std::ostringstream header;
    std::ostringstream source;
    std::ostringstream keys;
    std::ostringstream target;
};

// Writes one code macro per family and checks the family's data on the way; the first bad family
// ends the run.
KIVLIB_RESULT WriteFamilyCodes(const EepromMemoryMapsXml::EEPROMMemoryMap& memoryMap, Streams_t& out)
{
    for (const auto& family : memoryMap.ProductFamilyCodes().ProductFamily())
    {
        const std::string bannerName = WithoutPlus(family.Name());
        KIV_LOG(LogDebug, "Loading information for product family: ", bannerName);
        const std::uint32_t code = MemoryMapValues::HexBinaryNumber(family.Code());
        KIV_LOG(LogDebug, bannerName, ": product family code = ", Common::toHexStringA(code));
        const std::string fam = CConstantFileGenerator::FamilyIdentifier(family.Name());
        if (!FormsIdentifier(fam, false))
            return ReportBadIdentifier("product family name", family.Name(), fam);
        // The 0x is written here, so HexBinaryText has to give bare digits.
        out.header << "#define PRODUCT_FAMILY_CODE_" << fam << " 0x"
                   << MemoryMapValues::HexBinaryText(family.Code()) << "\n";
        KIV_LOG(LogDebug, bannerName, ": FPGA vendor = ", family.FGPAVendor());
        // Vendor and module type are only checked: neither reaches the generated files, but a text
        // that is not recognised stops the generation.
        if (!MemoryMapValues::FpgaVendorFromText(family.FGPAVendor()))
        {
            KIV_LOG(LogError, "Error parsing product family data: ", family.FGPAVendor(),
                    " is not a valid FPGA vendor string");
            return ConfigurationStatus::kXmlParseError;
        }
        if (!MemoryMapValues::ModuleTypeFromText(family.ModuleType()))
        {
            KIV_LOG(LogError, "Error parsing product family data: ", family.ModuleType(),
                    " is not a valid module type string");
            return ConfigurationStatus::kXmlParseError;
        }
    }
    return ConfigurationStatus::kSuccess;
}

// These macros come before the first #if TARGET_MODULE block, so they hold for every target
// module.
void WriteStandardAddresses(const EepromMemoryMapsXml::StandardAddresses& addresses, Streams_t& out)
{
    out.header << "#define MODULE_INFO_ADDRESS_SERIAL_NUMBER 0x"
               << MemoryMapValues::HexBinaryText(addresses.SerialNumber().Address()) << "\n";
    out.header << "#define MODULE_INFO_ADDRESS_PRODUCT_NUMBER 0x"
               << MemoryMapValues::HexBinaryText(addresses.ProductNumber().Address()) << "\n";
    out.header << "#define MODULE_INFO_ADDRESS_MAC_ADDRESS 0x"
               << MemoryMapValues::HexBinaryText(addresses.EthernetMAC0().Address()) << "\n";
}

// A property together with the two texts its record does not hold: the address digits as they are
// printed and the name used inside C identifiers.
struct Property_t
{
    ConfigurationPropertyRecord record;
    std::string addressText;
    std::string identifier;
};

// Works in passes over one family: collect and check the properties, write their rows and key
// tables in memory map order, then derive the address range from a sorted view. All checks come
// before the first output, so a refused family adds nothing to the streams.
KIVLIB_RESULT WriteModuleConfiguration(const EepromMemoryMapsXml::ModuleConfiguration& configuration,
                                       Streams_t& out)
{
    const std::string& familyName = configuration.ProductFamilyName();
    const std::string fam = CConstantFileGenerator::FamilyIdentifier(familyName);
    if (!FormsIdentifier(fam, true))
        return ReportBadIdentifier("product family name", familyName, fam);

    std::vector<Property_t> properties;
    for (const auto& property : configuration.ConfigurationProperty())
    {
        Property_t entry{MemoryMapValues::MakePropertyRecord(property),
                         MemoryMapValues::HexBinaryText(property.Address()),
                         CConstantFileGenerator::PropertyIdentifier(property.Description())};
        if (!FormsIdentifier(entry.identifier, false))
            return ReportBadIdentifier("configuration property", property.Description(), entry.identifier);
        properties.push_back(std::move(entry));
    }

    const std::string banner = Banner(WithoutPlus(familyName));
    // The preprocessor takes an unknown identifier in #if as 0, so TARGET_MODULE and the family
    // identifiers need distinct numeric definitions wherever the generated files are compiled.
    const std::string selector = "#if TARGET_MODULE == " + fam;
    out.source << "\n\n" << banner << selector << "\n\n";
    out.header << banner << selector << "\n";
    out.keys << banner << selector << "\n";
    out.target << banner << selector << "\n";

    out.header << "extern char " << fam << "_MODULE_NAME[];\n";
    out.header << "extern ModuleConfigProperty_t " << fam << "_CONFIG_PROPERTIES[];\n";
    // The target header gives family-neutral names to the selected family's constants, so code
    // using CONFIG_PROPERTY_COUNT or MODULE_NAME need not name a family.
    out.target << "#define CONFIG_PROPERTY_COUNT " << fam << "_PROPERTY_COUNT\n";
    out.source << "char " << fam << "_MODULE_NAME[MAX_MODULE_NAME_LENGTH_CHARACTERS] = "
               << CConstantFileGenerator::StringLiteral(familyName) << ";\n";
    // The array size is a macro that goes into the header stream further down. The order does not
    // matter, because the generated source includes the complete header first.
    out.source << "ModuleConfigProperty_t " << fam << "_CONFIG_PROPERTIES[" << fam
               << "_PROPERTY_COUNT] = {\n";
    out.target << "#define MODULE_NAME " << fam << "_MODULE_NAME\n";

    std::size_t longestName = 0;
    for (std::size_t i = 0; i < properties.size(); ++i)
    {
        const ConfigurationPropertyRecord& record = properties[i].record;
        // One name for three places: the extern declaration in the header, the definition among
        // the keys and the pointer in the property row. They must stay identical or the generated
        // code does not link.
        const std::string keyTable = fam + "_" + properties[i].identifier + "_VALUE_KEY";
        // The appended zero character comes out as a visible \0, so a property named Size is
        // written as "Size\0", ahead of the terminator that C adds itself.
        out.source << "{ " << CConstantFileGenerator::StringLiteral(record.GetName() + std::string(1, '\0'))
                   << ", 0x" << properties[i].addressText << ", " << record.GetLengthBits() << ", "
                   << record.GetStartBit() << ", " << record.GetEndBit() << ", " << record.GetMinValue()
                   << ", " << record.GetMaxValue() << ", " << record.GetResolution() << ", ";
        if (record.HasValueKeys())
            out.source << record.GetValueKeys().size() << ", (ModulePropertyValueKey_t*)&" << keyTable
                       << ", ";
        else
            out.source << "0, NULL, ";
        // The last row also closes the array; the others end in a comma.
        out.source << "0, 0 }" << (i + 1 == properties.size() ? " };" : ", ") << "\n";

        if (record.HasValueKeys())
        {
            out.header << "extern const ModulePropertyValueKey_t " << keyTable << "[];\n";
            out.keys << " const ModulePropertyValueKey_t " << keyTable << "[" << record.GetValueKeys().size()
                     << "] = {\n";
            std::size_t written = 0;
            // The keys sit in a std::map, so the rows come out in ascending order of value,
            // whatever their order in the memory map.
            for (const auto& [value, meaning] : record.GetValueKeys())
            {
                out.keys << "{" << value << ", "
                         << CConstantFileGenerator::StringLiteral(meaning + std::string(1, '\0')) << " }";
                // Counting before comparing finds the last row: with three keys the counts 1 and 2
                // give a comma, and 3 closes the table.
                out.keys << (++written < record.GetValueKeys().size() ? ", \n" : "\n };\n");
            }
        }
        longestName = std::max(longestName, record.GetName().size());
    }
    // A table without rows still needs its closing brace.
    if (properties.empty())
        out.source << "};\n";

    // One more than the longest name: names of 4 and 9 characters give 10, and a family without
    // properties gives 1.
    out.header << "#define " << fam << "_MAX_CONFIG_PROPERTY_NAME_LENGTH_CHARACTERS " << longestName + 1
               << "\n";

    // Sorts pointers, so the table order of properties stays as it is. The vector must not grow
    // from here on, or the pointers would dangle.
    std::vector<const Property_t*> byAddress;
    for (const auto& property : properties)
        byAddress.push_back(&property);
    // Several bit fields can share one address; the stable sort keeps those in memory map order,
    // so the same input gives the same output.
    std::stable_sort(byAddress.begin(), byAddress.end(), [](const Property_t* left, const Property_t* right) {
        return left->record.GetAddress() < right->record.GetAddress();
    });
    const std::uint32_t low = byAddress.empty() ? 0 : byAddress.front()->record.GetAddress();
    const std::uint32_t high = byAddress.empty() ? 0 : byAddress.back()->record.GetAddress();
    // Both ends count: addresses 0x10 to 0x1F give 16 bytes. The sort guarantees that high is not
    // below low, so the subtraction cannot wrap.
    const std::uint32_t lengthBytes = byAddress.empty() ? 0 : high - low + 1;
    out.header << "#define " << fam << "_CONFIG_PROPERTIES_LENGTH_BYTES " << lengthBytes << "\n";
    out.header << "#define " << fam << "_CONFIG_PROPERTIES_START_ADDRESS " << Common::toHexStringA(low)
               << "\n";
    out.header << "#define " << fam << "_PROPERTY_COUNT " << properties.size() << "\n";

    out.target << "#define MAX_CONFIG_PROPERTY_NAME_LENGTH_CHARACTERS " << fam
               << "_MAX_CONFIG_PROPERTY_NAME_LENGTH_CHARACTERS\n";
    out.target << "#define CONFIG_PROPERTIES_LENGTH_BYTES " << fam << "_CONFIG_PROPERTIES_LENGTH_BYTES\n";
    out.target << "#define CONFIG_PROPERTIES_START_ADDRESS " << fam << "_CONFIG_PROPERTIES_START_ADDRESS\n";

    // Each family block defines this same variable, which works only because a single #if block is
    // active in one compilation.
    out.source << "ModuleConfigProperty_t* g_pConfigProperties = (ModuleConfigProperty_t*)&" << fam
               << "_CONFIG_PROPERTIES;\n";

    for (std::size_t index = 0; index < byAddress.size(); ++index)
        out.header << "#define " << fam << "_CONFIG_PROPERTY_INDEX_" << byAddress[index]->identifier << " "
                   << index << "\n";

    // Closes the #if opened in each of the four streams above. A return between the two places
    // would leave the blocks unbalanced.
    out.source << "#endif\n";
    out.header << "#endif\n\n";
    out.keys << "#endif\n\n";
    out.target << "#endif\n\n";
    return ConfigurationStatus::kSuccess;
}

} // namespace

// Escapes byte by byte whatever would end the literal, begin another escape or be a control
// character. Bytes from 0x80 up pass unchanged, so a UTF-8 name stays UTF-8 in the generated
// source.
std::string CConstantFileGenerator::StringLiteral(const std::string& text)
{
    std::string literal = "\"";
    for (const char c : text)
    {
        // Compared as unsigned, because where char is signed a byte such as 0xC3 would be negative
        // and count as below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        switch (c)
        {
            case '"':
                literal += "\\\"";
                break;
            case '\\':
                literal += "\\\\";
                break;
            case '?': // never part of a trigraph
                literal += "\\?";
                break;
            case '\n':
                literal += "\\n";
                break;
            case '\t':
                literal += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F)
                {
                    // Three octal digits always: a shorter escape could take a following digit along.
                    char escape[5];
                    // Byte 0x1B becomes \033: the backslash, three digits and the terminator
                    // exactly fill the buffer.
                    std::snprintf(escape, sizeof(escape), "\\%03o", byte);
                    // The zero that ends every firmware text is written the short way.
                    literal += byte == 0 ? std::string("\\0") : std::string(escape);
                }
                else
                    literal += c;
        }
    }
    return literal + "\"";
}

// "Alpha+ x4" becomes ALPHA_X4. Other punctuation, such as a hyphen, is left in place for
// FormsIdentifier to refuse.
std::string CConstantFileGenerator::FamilyIdentifier(const std::string& familyName)
{
    std::string identifier = WithoutPlus(familyName);
    for (char& c : identifier)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Common::replaceAll(identifier, " ", "_");
    return identifier;
}

// "Address (7-bit)" becomes ADDRESS_7_BIT: spaces, hyphens and dots turn into underscores and
// parentheses vanish. Anything else, such as a slash, stays and makes WriteModuleConfiguration
// report the property.
std::string CConstantFileGenerator::PropertyIdentifier(const std::string& description)
{
    std::string identifier = description;
    for (char& c : identifier)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Common::replaceAll(identifier, " ", "_");
    Common::replaceAll(identifier, "-", "_");
    Common::replaceAll(identifier, ".", "_");
    Common::replaceAll(identifier, "(", "");
    Common::replaceAll(identifier, ")", "");
    return identifier;
}

KIVLIB_RESULT CConstantFileGenerator::Build(const EepromMemoryMapsXml::EEPROMMemoryMap& memoryMap,
                                            Files_t& files)
{
    Streams_t out;
    out.header << "#pragma once\n\n";
    const std::string include = std::string("#include \"") + HeaderFileName + "\"\n\n";
    out.source << include;
    out.keys << include;
    out.target << include;

    KIVLIB_RESULT result = WriteFamilyCodes(memoryMap, out);
    if (result != ConfigurationStatus::kSuccess)
        return result;
    WriteStandardAddresses(memoryMap.StandardAddresses(), out);
    // front() needs at least one element. Without one the files still carry the family codes and
    // standard addresses, but no family block.
    if (!memoryMap.ModuleConfigurations().empty())
    {
        for (const auto& configuration : memoryMap.ModuleConfigurations().front().ModuleConfiguration())
        {
            result = WriteModuleConfiguration(configuration, out);
            if (result != ConfigurationStatus::kSuccess)
                return result;
        }
    }

    // Assigned only after every step has succeeded, so on an error the caller's files keep their
    // earlier content.
    files.constantsHeader = out.header.str();
    files.constantsSource = out.source.str();
    files.valueKeysSource = out.keys.str();
    files.targetHeader = out.target.str();
    return ConfigurationStatus::kSuccess;
}

KIVLIB_RESULT CConstantFileGenerator::Write(const Files_t& files, const std::string& folder)
{
    // An empty folder gives bare file names, relative to the current directory; a lone "/" in
    // front would point at the root.
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    const std::pair<const char*, const std::string*> outputs[] = {
        {HeaderFileName, &files.constantsHeader},
        {"ModuleConfigConstants.c", &files.constantsSource},
        {"ModuleConfigValueKeys.c", &files.valueKeysSource},
        {"TargetModuleConfig.h", &files.targetHeader},
    };
    for (const auto& [name, content] : outputs)
    {
        // The first failure ends the loop; files written before it stay on disk, so a failed call
        // can leave a mixed set.
        if (!Common::writeWholeFile(prefix + name, *content))
        {
            KIV_LOG(LogError, "Failed to write module configuration constant file ", prefix + name);
            return ConfigurationStatus::kFileWriteFailed;
        }
    }
    return ConfigurationStatus::kSuccess;
}
