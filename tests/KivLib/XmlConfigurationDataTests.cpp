/*
 * Checks how CXmlConfigurationData loads a memory map and a standard configuration file against
 * their schemas, and what its lookups answer afterwards. Small string builders produce XML that is
 * written to a scratch folder, while other tests use the shipped settings or the Alpha fixture
 * files. The usual path runs from the two loads to property records for a family code, then to
 * values decoded from EEPROM bytes or applied from a named configuration, and finally to
 * identification by name. Records carry the layout before they carry values, so they must be
 * fetched before bytes are decoded into them. Each test builds its own data object, so no tables
 * pass from one test to another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ConfigurationTestSupport.h"
#include "KivLib/ConfigurationData/ConfigurationStatus.h"
#include "KivLib/ConfigurationData/XmlConfigurationData.h"

using namespace ConfigurationTestSupport;
using Common::ByteVector;
using Records = CXmlConfigurationData::PropertyRecords;

namespace
{
// These strings are built before main runs, so the path helpers are called during static
// initialisation. They must not rely on globals of another source file that may not be constructed
// yet.
const std::string MemoryMapXml = SettingsPath("EepromMemoryMaps.xml");
const std::string MemoryMapXsd = SettingsPath("EepromMemoryMaps.xsd");
const std::string StandardXml = SettingsPath("StandardModuleConfigurations.xml");
const std::string StandardXsd = SettingsPath("StandardModuleConfigurations.xsd");
const std::string AlphaMap = FixturePath("AlphaMemoryMap.xml");
const std::string AlphaStandard = FixturePath("AlphaStandardConfigurations.xml");

// The code is hexadecimal text, so "2A" is looked up later as 0x2A. Nothing is escaped: markup in
// an argument reaches the parser as markup, which the entity case relies on when it passes
// "&secret;" as a name. The defaults form a family that loads, so a test can spoil one argument at
// a time.
std::string Family(const std::string& name, const std::string& code, const std::string& vendor = "Xilinx",
                   const std::string& moduleType = "FPGA")
{
    return "<ProductFamily><Name>" + name + "</Name><Code>" + code + "</Code><FGPAVendor>" + vendor +
           "</FGPAVendor><ModuleType>" + moduleType + "</ModuleType></ProductFamily>";
}

// The property fills one whole byte, bits 0 to 7 with values 0 to 255, and has neither value keys
// nor a resolution. Only the description and the hexadecimal address vary, which is enough for
// tests about replacement and address order.
std::string Property(const std::string& description, const std::string& address)
{
    return "<ConfigurationProperty><Description>" + description + "</Description><Address>" + address +
           "</Address><LengthBits>8</LengthBits><StartBit>0</StartBit><EndBit>7</EndBit><MinValue>0</"
           "MinValue>"
           "<MaxValue>255</MaxValue></ConfigurationProperty>";
}

// A memory map with the given families and ModuleConfigurations content, and the standard addresses
// 00, 04, 10 and 7F.
std::string MemoryMap(const std::string& families, const std::string& configurations,
                      const std::string& prolog = "",
                      const std::string& rootAttributes = "xmlns=\"EepromMemoryMaps\"")
{
    auto item = [](const char* tag, const char* address) {
        return std::string("<") + tag + "><Address>" + address + "</Address><LengthBytes>4</LengthBytes></" +
               tag + ">";
    };
    // The prolog goes between the XML declaration and the root element because the declaration
    // must come first in the document and a DOCTYPE must precede the root. Replacing
    // rootAttributes drops the default namespace too, so a caller that still wants it has to
    // repeat it.
    return "<?xml version=\"1.0\"?>\n" + prolog + "<EEPROMMemoryMap " + rootAttributes +
           "><ProductFamilyCodes>" + families + "</ProductFamilyCodes><StandardAddresses>" +
           item("SerialNumber", "00") + item("ProductNumber", "04") + item("EthernetMAC0", "10") +
           item("Checksum", "7F") + "</StandardAddresses><ModuleConfigurations>" + configurations +
           "</ModuleConfigurations></EEPROMMemoryMap>\n";
}

// The configuration is tied to its family by name, not by code, so familyName has to equal the
// text given to Family.
std::string Configuration(const std::string& familyName, const std::string& properties)
{
    return "<ModuleConfiguration ProductFamilyName=\"" + familyName + "\">" + properties +
           "</ModuleConfiguration>";
}

std::vector<std::int32_t> StoredValues(const Records& records)
{
    std::vector<std::int32_t> values;
    for (const auto& record : records)
        values.push_back(record.GetValueAsStored());
    return values;
}

// Builds the records of a module of family 0x2A that holds the given bytes: the first call
// supplies names, addresses and bit ranges, the second fills in the values. EXPECT is used because
// the fatal ASSERT macros return without a value and do not compile in a function that returns
// one.
Records AlphaRecords(const CXmlConfigurationData& data, const ByteVector& bytes)
{
    Records records;
    EXPECT_EQ(data.GetConfigurationProperties(0x2A, records), 0);
    EXPECT_EQ(CXmlConfigurationData::DecodeConfigurationBytes(bytes, records), 0);
    return records;
}

class AlphaData : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the fixture tests can take both
    // tables as loaded. SetUp runs again on a new object for every test.
    void SetUp() override
    {
        ASSERT_EQ(data.LoadEepromMemoryMaps(AlphaMap, MemoryMapXsd), 0);
        ASSERT_EQ(data.LoadStandardModuleConfigurations(AlphaStandard, StandardXsd), 0);
    }
    CXmlConfigurationData data;
};
} // namespace

TEST(ShippedConfigurationData, LoadsWithTheFamiliesTheModulesNeed)
{
    CXmlConfigurationData data;
    ASSERT_EQ(data.LoadEepromMemoryMaps(MemoryMapXml, MemoryMapXsd), 0);
    ASSERT_EQ(data.LoadStandardModuleConfigurations(StandardXml, StandardXsd), 0);

    // The flags gather over all families, so each kind of family or property has to occur
    // somewhere in the shipped files, not in every family. They are judged after the loop.
    bool hasXilinxFpga = false, hasAlteraFpga = false, hasSoc = false, hasSharedByte = false,
         hasKeyed = false, hasUnkeyed = false, hasResolution = false;
    ASSERT_GE(data.GetProductFamilyCount(), 3u);
    for (std::uint8_t index = 0; index < data.GetProductFamilyCount(); ++index)
    {
        ProductFamilyInfo_t info{};
        ASSERT_EQ(data.GetProductFamilyInfo(index, info), 0);
        // Goes from name to code and back, which also catches two families sharing a code. The
        // name comes from a record field that keeps at most 63 characters, so a longer shipped
        // name would be cut, miss the lookup and fail here.
        const std::uint16_t code = data.GetProductFamilyCode(info.name);
        EXPECT_EQ(data.GetProductFamilyName(code), info.name);
        EXPECT_GE(info.standardConfigurationCount, 2) << info.name;
        hasXilinxFpga |= info.fpgaVendor == FpgaVendorXilinx && info.moduleType == ModuleTypeFpga;
        hasAlteraFpga |= info.fpgaVendor == FpgaVendorAltera && info.moduleType == ModuleTypeFpga;
        hasSoc |= info.moduleType == ModuleTypeSoc;

        Records records;
        ASSERT_EQ(data.GetConfigurationProperties(code, records), 0) << info.name;
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            // Comparing neighbours is enough because the records come in ascending address order,
            // so properties packed into one byte stand side by side. The test for i > 0 must come
            // first, since i - 1 would wrap around for the first record.
            hasSharedByte |= i > 0 && records[i].GetAddress() == records[i - 1].GetAddress();
            hasKeyed |= records[i].HasValueKeys();
            hasUnkeyed |= !records[i].HasValueKeys();
            hasResolution |= records[i].GetResolution() != 0;
        }
    }
    EXPECT_TRUE(hasXilinxFpga && hasAlteraFpga && hasSoc);
    EXPECT_TRUE(hasSharedByte && hasKeyed && hasUnkeyed && hasResolution);

    // The shipped map keeps its checksum at 0x10 and its MAC address at 0x18, while the map built
    // by MemoryMap has the MAC address at 0x10 and the checksum at 0x7F. Expected values cannot be
    // carried over between the two.
    const StandardAddressRecord addresses = data.GetStandardAddresses();
    EXPECT_EQ(addresses.serialNumber, 0x00);
    EXPECT_EQ(addresses.productNumber, 0x04);
    EXPECT_EQ(addresses.ethernetMac0, 0x18);
    EXPECT_EQ(addresses.checksum, 0x10);
}

// Programming a module with a standard configuration and identifying it again must give that configuration
// back, and the bytes a module holds must survive being decoded and encoded again.
TEST(ShippedConfigurationData, EveryStandardConfigurationRoundTripsThroughTheEepromBytes)
{
    CXmlConfigurationData data;
    ASSERT_EQ(data.LoadEepromMemoryMaps(MemoryMapXml, MemoryMapXsd), 0);
    ASSERT_EQ(data.LoadStandardModuleConfigurations(StandardXml, StandardXsd), 0);

    for (std::uint8_t familyIndex = 0; familyIndex < data.GetProductFamilyCount(); ++familyIndex)
    {
        ProductFamilyInfo_t family{};
        ASSERT_EQ(data.GetProductFamilyInfo(familyIndex, family), 0);
        for (std::uint8_t index = 0; index < family.standardConfigurationCount; ++index)
        {
            StandardConfigInfo_t configuration{};
            ASSERT_EQ(data.GetStandardConfigInfo(family.name, index, configuration), 0);
            SCOPED_TRACE(std::string(family.name) + " / " + configuration.name);

            Records applied;
            // Applying fills the records from the configuration's texts, and encoding turns them
            // into the bytes to be programmed. The size check ties the encoder to
            // GetConfigurationAreaLength, so both have to agree on how far the area reaches.
            ASSERT_EQ(data.ApplyStandardConfiguration(family.name, configuration.name, applied), 0);
            ByteVector eeprom;
            ASSERT_EQ(CXmlConfigurationData::EncodeConfigurationBytes(applied, eeprom), 0);
            EXPECT_EQ(eeprom.size(), CXmlConfigurationData::GetConfigurationAreaLength(applied));

            // The module starts from fresh records of the memory map, not from the applied ones.
            // Its values can therefore come only from the encoded bytes, and a decoder that did
            // nothing could not pass by finding the right values already there.
            Records module;
            ASSERT_EQ(data.GetConfigurationProperties(data.GetProductFamilyCode(family.name), module), 0);
            ASSERT_EQ(CXmlConfigurationData::DecodeConfigurationBytes(eeprom, module), 0);
            // When several configurations match, identification answers the first by name. This
            // line therefore also demands that no two shipped configurations of a family hold the
            // same values, because the later one would be reported under the earlier name.
            EXPECT_EQ(data.IdentifyStandardConfiguration(family.name, module), configuration.name);
            // The same index is used on both sides although the orders differ in origin: records
            // follow the address, while property infos follow the listing in the standard file.
            // The comparison holds only while the shipped configurations list their properties in
            // ascending address order.
            for (std::uint8_t property = 0; property < configuration.propertyCount; ++property)
            {
                ModuleConfigProperty_t expected{};
                ASSERT_EQ(data.GetConfigPropertyInfo(family.name, configuration.name, property, expected), 0);
                EXPECT_EQ(module[property].GetName(), expected.description);
                EXPECT_EQ(module[property].GetDisplayValue(), expected.value);
            }

            ByteVector reencoded;
            ASSERT_EQ(CXmlConfigurationData::EncodeConfigurationBytes(module, reencoded), 0);
            EXPECT_EQ(reencoded, eeprom);

            // One property changed makes the module a custom one.
            module.front().SetValueAsStored(module.front().GetValueAsStored() + 1);
            // This comes after the re-encoding check because the step above alters the module. It
            // also requires that no other configuration of the family equals this one with its
            // first stored value raised by one, since that name would then be answered instead of
            // "Custom".
            EXPECT_EQ(data.IdentifyStandardConfiguration(family.name, module), "Custom");
        }
    }
}

TEST(ConfigurationDataLoading, EachBrokenFileAnswersItsCode)
{
    CScratchFolder folder;
    // Both outside files hold harmless text on purpose. If the parser fetched them, the documents
    // that refer to them would be complete and load with result 0, so the expected error code
    // alone shows that the reference was not followed.
    WriteFile(folder.file("outside.dtd"), "<!ENTITY outside \"Injected\">\n");
    WriteFile(folder.file("secret.txt"), "Injected");
    // A schema that would accept anything in the namespace, named by the document itself.
    WriteFile(folder.file("lax.xsd"),
              "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
              "targetNamespace=\"EepromMemoryMaps\"><xs:element name=\"EEPROMMemoryMap\"/>"
              "</xs:schema>");
    const std::string good = Family("Alpha", "2A");
    struct Case
    {
        // Names the file for rows with content as well as the failure message, so it must be
        // unique among those rows and contain only characters a file name may hold.
        const char* name;
        bool memoryMap;
        std::string content; // written to <name>.xml; empty: the path is used as it stands
        std::string xmlPath;
        std::string xsdPath;
        KIVLIB_RESULT expected;
    };
    // The copies keep the full content of loadable files, so only the upper-case extension can be
    // the reason for refusal. The standard loader gets the memory-map copy too and still answers
    // kInvalidFileExtension, which shows that the extension is judged before the content is
    // checked against the schema.
    const std::string upperCaseCopy = folder.file("EepromMemoryMaps.XML");
    WriteFile(upperCaseCopy, ReadFile(MemoryMapXml));
    const std::string schemaCopy = folder.file("schema.XSD");
    WriteFile(schemaCopy, ReadFile(MemoryMapXsd));
    // Rows either point at an existing path or carry a document that goes wrong in one place. The
    // code "0100000000" is hexadecimal for 4294967296, one more than 32 bits can hold; cut to its
    // low 32 bits it would become 0, so the load has to refuse it instead. In the lax-schema row
    // the extra element would be accepted under the schema the document names, so the error shows
    // that the caller's schema decides.
    const Case cases[] = {
        {"missing file", true, "", folder.file("none.xml"), MemoryMapXsd, ConfigurationStatus::kFileNotFound},
        {"missing schema", true, "", MemoryMapXml, folder.file("none.xsd"),
         ConfigurationStatus::kFileNotFound},
        {"missing standard file", false, "", folder.file("none.xml"), StandardXsd,
         ConfigurationStatus::kFileNotFound},
        {".XML", true, "", upperCaseCopy, MemoryMapXsd, ConfigurationStatus::kInvalidFileExtension},
        {".XSD", true, "", MemoryMapXml, schemaCopy, ConfigurationStatus::kInvalidFileExtension},
        {"standard .XML", false, "", upperCaseCopy, StandardXsd, ConfigurationStatus::kInvalidFileExtension},
        {"not well-formed", true, "<EEPROMMemoryMap xmlns=\"EepromMemoryMaps\">", "", MemoryMapXsd,
         ConfigurationStatus::kXmlParseError},
        {"not valid", true, MemoryMap(Family("Alpha", "2A") + "<Extra/>", ""), "", MemoryMapXsd,
         ConfigurationStatus::kXmlParseError},
        {"no namespace", true, MemoryMap(good, "", "", ""), "", MemoryMapXsd,
         ConfigurationStatus::kXmlParseError},
        {"other document", true, "", StandardXml, MemoryMapXsd, ConfigurationStatus::kXmlParseError},
        {"schema that is no schema", true, MemoryMap(good, ""), "", folder.file("outside.xsd"),
         ConfigurationStatus::kXmlParseError},
        {"vendor", true, MemoryMap(good + Family("Beta", "2B", "Lattice"), ""), "", MemoryMapXsd,
         ConfigurationStatus::kXmlParseError},
        {"module type", true, MemoryMap(Family("Beta", "2B", "Altera", "CPLD"), ""), "", MemoryMapXsd,
         ConfigurationStatus::kXmlParseError},
        {"empty code", true, MemoryMap(Family("Beta", ""), ""), "", MemoryMapXsd,
         ConfigurationStatus::kXmlParseError},
        {"code of 2^32", true, MemoryMap(Family("Beta", "0100000000"), ""), "", MemoryMapXsd,
         ConfigurationStatus::kXmlParseError},
        {"empty property address", true, MemoryMap(good, Configuration("Alpha", Property("Speed", ""))), "",
         MemoryMapXsd, ConfigurationStatus::kXmlParseError},
        {"external DTD", true,
         MemoryMap(good, "", "<!DOCTYPE EEPROMMemoryMap SYSTEM \"" + folder.file("outside.dtd") + "\">\n"),
         "", MemoryMapXsd, ConfigurationStatus::kXmlParseError},
        {"external entity", true,
         MemoryMap(Family("&secret;", "2A"), "",
                   "<!DOCTYPE EEPROMMemoryMap [<!ENTITY secret SYSTEM \"" + folder.file("secret.txt") +
                       "\">]>\n"),
         "", MemoryMapXsd, ConfigurationStatus::kXmlParseError},
        {"schema named by the document", true,
         MemoryMap(good + "<Extra/>", "", "",
                   "xmlns=\"EepromMemoryMaps\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xsi:schemaLocation=\"EepromMemoryMaps " +
                       folder.file("lax.xsd") + "\""),
         "", MemoryMapXsd, ConfigurationStatus::kXmlParseError},
        {"configuration without name", false,
         "<AllStandardModuleConfigurations xmlns=\"StandardModuleConfigurations\"><ProductFamily>"
         "</ProductFamily></AllStandardModuleConfigurations>",
         "", StandardXsd, ConfigurationStatus::kXmlParseError},
        {"standard file against the memory-map schema", false, "", StandardXml, MemoryMapXsd,
         ConfigurationStatus::kXmlParseError},
    };
    // The table needs only the path, but the file has to exist before the loop starts. Otherwise
    // its row would answer kFileNotFound, as the missing-schema row does, and never reach the
    // schema parser.
    WriteFile(folder.file("outside.xsd"), "not a schema");
    for (const auto& c : cases)
    {
        std::string xmlPath = c.xmlPath;
        if (!c.content.empty())
        {
            xmlPath = folder.file(std::string("case ") + c.name + ".xml");
            WriteFile(xmlPath, c.content);
        }
        // A new object for each row keeps one load from influencing the next, so rows can be added
        // or reordered freely.
        CXmlConfigurationData data;
        const KIVLIB_RESULT result = c.memoryMap ? data.LoadEepromMemoryMaps(xmlPath, c.xsdPath)
                                                 : data.LoadStandardModuleConfigurations(xmlPath, c.xsdPath);
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(ConfigurationDataLoading, FailuresAreLoggedAsTheLibraryWritesThem)
{
    CScratchFolder folder;
    const std::string upperCaseCopy = folder.file("EepromMemoryMaps.XML");
    WriteFile(upperCaseCopy, ReadFile(MemoryMapXml));
    const std::string lattice = folder.file("lattice.xml");
    WriteFile(lattice, MemoryMap(Family("Alpha", "2A") + Family("Beta", "2B", "Lattice"), ""));
    const std::string broken = folder.file("broken.xml");
    WriteFile(broken, "<EEPROMMemoryMap");

    // The capture has to exist before the first load, and its text is read once after all four, so
    // the checks below look for lines from different loads in one text.
    CLogCapture log;
    CXmlConfigurationData data;
    data.LoadEepromMemoryMaps(upperCaseCopy, MemoryMapXsd);
    data.LoadStandardModuleConfigurations(upperCaseCopy, StandardXsd); // writes no line
    data.LoadEepromMemoryMaps(lattice, MemoryMapXsd);
    data.LoadEepromMemoryMaps(broken, MemoryMapXsd);
    const std::string text = log.text();
    // The "]: " in front ties the message to the end of the log line's prefix, so extra words
    // before the message would fail the check without the prefix itself being spelled out.
    EXPECT_NE(text.find("]: File " + upperCaseCopy + " is not an .xml file\n"), std::string::npos) << text;
    // The first and the last occurrence being the same means there is just one, so the standard
    // loader added no line for the same path. Two absent matches would be equal as well, which is
    // why the check above has to establish that the text is there at all.
    EXPECT_EQ(text.find(" is not an .xml file"), text.rfind(" is not an .xml file")) << text;
    EXPECT_NE(text.find("]: Error parsing product family data: Lattice is not a valid FPGA vendor string\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("]: instance document parsing failed\n"), std::string::npos) << text;
}

// The parser throws for a declaration whose version it does not support; that must become the load's code
// with the parser's reason in the log, for each of the two files.
TEST(ConfigurationDataLoading, AnUnreadableXmlDeclarationFailsTheLoadWithItsReason)
{
    CScratchFolder folder;
    const std::string memoryMap = folder.file("version-memory-map.xml");
    WriteFile(memoryMap, "<?xml version=\"1.0x\"?>\n<EEPROMMemoryMap xmlns=\"EepromMemoryMaps\"/>\n");
    const std::string standard = folder.file("version-standard.xml");
    WriteFile(standard, "<?xml version=\"1.0x\"?>\n"
                        "<AllStandardModuleConfigurations xmlns=\"StandardModuleConfigurations\"/>\n");

    for (const bool isMemoryMap : {true, false})
    {
        SCOPED_TRACE(isMemoryMap ? "memory map" : "standard configurations");
        const std::string& path = isMemoryMap ? memoryMap : standard;
        // Each pass has its own capture because both loaders write the same "instance document
        // parsing failed" line. With a shared one, the line from the memory-map pass could satisfy
        // the check for the standard pass.
        CLogCapture log;
        CXmlConfigurationData data;
        EXPECT_EQ(isMemoryMap ? data.LoadEepromMemoryMaps(path, MemoryMapXsd)
                              : data.LoadStandardModuleConfigurations(path, StandardXsd),
                  ConfigurationStatus::kXmlParseError);
        const std::string text = log.text();
        EXPECT_NE(text.find("]: instance document parsing failed\n"), std::string::npos) << text;
        const std::string where = "]: " + path + ":0:0: ";
        const std::size_t at = text.find(where);
        // This must be fatal: the next line adds to the position found, and npos would give a
        // meaningless index. The character read there must not be a newline, as that would mean
        // the reason was empty.
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_NE(text.at(at + where.size()), '\n') << "the parser's reason is missing: " << text;
    }
}

// A load that fails keeps the earlier tables whole; one that succeeds replaces them, so entries of a file
// that were removed from it do not answer any more.
TEST(ConfigurationDataLoading, LoadingReplacesAndAFailedLoadKeepsEverything)
{
    CScratchFolder folder;
    const std::string gammaOnly = folder.file("gamma.xml");
    WriteFile(gammaOnly, MemoryMap(Family("Gamma", "33"), Configuration("Gamma", Property("Clock", "08"))));
    const std::string secondBroken = folder.file("second-broken.xml");
    // The valid Delta comes before the family with the bad vendor, so the load has already met a
    // usable entry when it fails. Writing entries straight into the live tables would leave Delta
    // behind, which the checks after this load would notice.
    WriteFile(secondBroken, MemoryMap(Family("Delta", "44") + Family("Epsilon", "55", "Lattice"), ""));
    const std::string otherStandard = folder.file("standard.xml");
    WriteFile(otherStandard, "<AllStandardModuleConfigurations xmlns=\"StandardModuleConfigurations\">"
                             "<ProductFamily Name=\"Gamma\"><StandardModuleConfiguration Name=\"Slow\">"
                             "<ConfigurationProperty><Description>Clock</Description><Value>8</Value>"
                             "</ConfigurationProperty></StandardModuleConfiguration></ProductFamily>"
                             "</AllStandardModuleConfigurations>");

    CXmlConfigurationData data;
    ASSERT_EQ(data.LoadEepromMemoryMaps(AlphaMap, MemoryMapXsd), 0);
    ASSERT_EQ(data.LoadStandardModuleConfigurations(AlphaStandard, StandardXsd), 0);

    EXPECT_EQ(data.LoadEepromMemoryMaps(secondBroken, MemoryMapXsd), ConfigurationStatus::kXmlParseError);
    EXPECT_EQ(data.GetProductFamilyCount(), 1u);
    EXPECT_FALSE(data.IsProductFamilyKnown("Delta"));
    EXPECT_EQ(data.GetProductFamilyName(0x2A), "Alpha 2+");
    EXPECT_EQ(data.GetStandardAddresses().checksum, 0x7F);

    // The family count is 1 before and after this load, so it cannot show the replacement. The
    // lookup of "Alpha 2+" by name and the properties of code 0x33 do.
    ASSERT_EQ(data.LoadEepromMemoryMaps(gammaOnly, MemoryMapXsd), 0);
    EXPECT_EQ(data.GetProductFamilyCount(), 1u);
    EXPECT_FALSE(data.IsProductFamilyKnown("Alpha 2+"));
    Records records;
    EXPECT_EQ(data.GetConfigurationProperties(0x33, records), 0);
    ProductFamilyInfo_t info{};
    ASSERT_EQ(data.GetProductFamilyInfo(0, info), 0);
    EXPECT_EQ(info.standardConfigurationCount, 0); // the loaded configurations are all Alpha 2+'s

    // Only the standard file is loaded again, yet Gamma's count moves from 0 to 1. The count in
    // the family info thus follows the standard tables now loaded and is not fixed when the memory
    // map is read.
    ASSERT_EQ(data.LoadStandardModuleConfigurations(otherStandard, StandardXsd), 0);
    EXPECT_FALSE(data.HasStandardConfiguration("Alpha 2+", "Standard"));
    ASSERT_EQ(data.GetProductFamilyInfo(0, info), 0);
    EXPECT_EQ(info.standardConfigurationCount, 1);

    const std::string brokenStandard = folder.file("broken-standard.xml");
    WriteFile(brokenStandard, "<AllStandardModuleConfigurations");
    EXPECT_EQ(data.LoadStandardModuleConfigurations(brokenStandard, StandardXsd),
              ConfigurationStatus::kXmlParseError);
    EXPECT_TRUE(data.HasStandardConfiguration("Gamma", "Slow"));
}

TEST(ConfigurationDataLoading, MemoryMapDetails)
{
    CScratchFolder folder;
    // Later entries of the same code or family name replace earlier ones; only the first
    // ModuleConfigurations counts; a family may have no properties; a schema path may hold blanks.
    const std::string schema = folder.file("schema folder/EepromMemoryMaps.xsd");
    std::filesystem::create_directories(folder.file("schema folder"));
    WriteFile(schema, ReadFile(MemoryMapXsd));
    const std::string path = folder.file("details.xml");
    std::string document =
        MemoryMap(Family("Old", "0102") + Family("New", "0102") + Family("Bare", "0003"),
                  Configuration("New", Property("First", "09")) +
                      Configuration("New", Property("Second", "0A") + Property("Third", "08")));
    // Replacing zero characters inserts the second ModuleConfigurations element just before the
    // closing root tag. The schema accepts the repeat, so it is the loader that passes over
    // "Ignored".
    document.replace(document.find("</EEPROMMemoryMap>"), 0,
                     "<ModuleConfigurations>" + Configuration("New", Property("Ignored", "01")) +
                         "</ModuleConfigurations>");
    WriteFile(path, document);

    CXmlConfigurationData data;
    ASSERT_EQ(data.LoadEepromMemoryMaps(path, schema), 0);
    // Three families go in but two share the code 0x0102, so two remain. The later name wins, and
    // the replaced name "Old" has to vanish from the lookup by name as well.
    EXPECT_EQ(data.GetProductFamilyCount(), 2u);
    EXPECT_EQ(data.GetProductFamilyName(0x0102), "New");
    EXPECT_FALSE(data.IsProductFamilyKnown("Old"));
    Records records;
    ASSERT_EQ(data.GetConfigurationProperties(0x0102, records), 0);
    // Two records, not three, show that the second configuration for "New" replaces the first
    // instead of adding to it. "Third" at 0x08 then comes before "Second" at 0x0A although it is
    // listed after it, because records are ordered by address.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].GetName(), "Third");
    EXPECT_EQ(records[1].GetName(), "Second");
    // A family that is known but has no properties gives the same code as an unknown one. Callers
    // that need to tell the two apart can ask for the family by name.
    EXPECT_EQ(data.GetConfigurationProperties(0x0003, records),
              ConfigurationStatus::kInvalidProductFamilyCode);
    EXPECT_EQ(data.GetConfigurationProperties(0x1234, records),
              ConfigurationStatus::kInvalidProductFamilyCode);
    // These getters have no status to return, so an unknown code or name gets a fixed answer.
    // Xilinx and FPGA are also what a real family may give, so those answers do not prove that the
    // code is known.
    EXPECT_EQ(data.GetProductFamilyName(0x1234), "Invalid product family code");
    EXPECT_EQ(data.GetFpgaVendor(0x1234), FpgaVendorXilinx);
    EXPECT_EQ(data.GetModuleType(0x1234), ModuleTypeFpga);
    EXPECT_EQ(data.GetProductFamilyCode("Nobody"), 0);
}

TEST_F(AlphaData, FamilyAndConfigurationRecords)
{
    EXPECT_EQ(data.GetProductFamilyCode("Alpha 2+"), 0x2A);
    EXPECT_FALSE(data.IsProductFamilyKnown("alpha 2+"));
    const StandardAddressRecord addresses = data.GetStandardAddresses();
    EXPECT_EQ(addresses.serialNumber, 0x00);
    EXPECT_EQ(addresses.productNumber, 0x04);
    EXPECT_EQ(addresses.ethernetMac0, 0x10);
    EXPECT_EQ(addresses.checksum, 0x7F);

    ProductFamilyInfo_t family;
    // Filling the record with a nonzero pattern makes stale bytes visible. Unless the call writes
    // its own terminator, the name comparison runs on into the 0xCC bytes and fails, which a
    // zeroed record would hide.
    std::memset(&family, 0xCC, sizeof(family));
    ASSERT_EQ(data.GetProductFamilyInfo(0, family), 0);
    EXPECT_STREQ(family.name, "Alpha 2+");
    // The count takes in every listed configuration of the family, including those that
    // ApplyStandardConfiguration refuses. Being listed does not mean that a configuration can be
    // applied.
    EXPECT_EQ(family.standardConfigurationCount, 10);
    EXPECT_EQ(family.fpgaVendor, FpgaVendorXilinx);
    EXPECT_EQ(family.moduleType, ModuleTypeFpga);
    EXPECT_EQ(data.GetProductFamilyInfo(1, family), ConfigurationStatus::kInvalidProductFamilyIndex);

    // Configurations in ascending name order; a family the memory map does not know has none to show.
    StandardConfigInfo_t configuration{};
    ASSERT_EQ(data.GetStandardConfigInfo("Alpha 2+", 0, configuration), 0);
    EXPECT_STREQ(configuration.name, "Between steps");
    EXPECT_EQ(configuration.propertyCount, 2);
    // In name order the list starts with "Between steps", "Fast" and "Lab", which puts "Listed
    // twice" at index 3. With ten entries the last index is 9, so 10 is the first one refused.
    ASSERT_EQ(data.GetStandardConfigInfo("Alpha 2+", 3, configuration), 0);
    EXPECT_STREQ(configuration.name, "Listed twice");
    EXPECT_EQ(data.GetStandardConfigInfo("Alpha 2+", 10, configuration),
              ConfigurationStatus::kInvalidStandardConfigurationIndex);
    EXPECT_EQ(data.GetStandardConfigInfo("Omega", 0, configuration),
              ConfigurationStatus::kInvalidProductFamilyName);
    // The count and the existence check look only at the standard configurations, so they answer
    // for Omega although the memory map lacks it. GetStandardConfigInfo also needs the family to
    // be known and refuses the same name.
    EXPECT_EQ(data.GetStandardConfigurationCount("Omega"), 1u);
    EXPECT_TRUE(data.HasStandardConfiguration("Omega", "Only"));

    ModuleConfigProperty_t property{};
    // Property infos keep the order of the file. "Lab" lists Boot Mode first, so it has index 0
    // here, while in the records it comes second because its address 0x21 follows 0x20.
    ASSERT_EQ(data.GetConfigPropertyInfo("Alpha 2+", "Lab", 0, property), 0);
    EXPECT_STREQ(property.description, "Boot Mode (primary)");
    EXPECT_STREQ(property.value, "JTAG");
    EXPECT_EQ(data.GetConfigPropertyInfo("Alpha 2+", "Lab", 2, property),
              ConfigurationStatus::kInvalidPropertyIndex);
    EXPECT_EQ(data.GetConfigPropertyInfo("Alpha 2+", "lab", 0, property),
              ConfigurationStatus::kInvalidStandardConfiguration);
}

TEST(ConfigurationDataRecords, LongTextsAreCutToTheirFields)
{
    CScratchFolder folder;
    // Every text is longer than the record field it ends up in: 100 and 80 characters against 63,
    // 200 against 127, and 70 against 63. The last byte of a field is needed for the terminator.
    const std::string longName(100, 'N');
    const std::string longDescription(80, 'D');
    const std::string memoryMap = folder.file("long.xml");
    WriteFile(memoryMap, MemoryMap(Family(longName, "01"), ""));
    const std::string standard = folder.file("long-standard.xml");
    WriteFile(
        standard,
        "<AllStandardModuleConfigurations xmlns=\"StandardModuleConfigurations\"><ProductFamily Name=\"" +
            longName + "\"><StandardModuleConfiguration Name=\"" + std::string(200, 'C') +
            "\"><ConfigurationProperty><Description>" + longDescription + "</Description><Value>" +
            std::string(70, 'V') +
            "</Value></ConfigurationProperty></StandardModuleConfiguration></ProductFamily>"
            "</AllStandardModuleConfigurations>");
    CXmlConfigurationData data;
    ASSERT_EQ(data.LoadEepromMemoryMaps(memoryMap, MemoryMapXsd), 0);
    ASSERT_EQ(data.LoadStandardModuleConfigurations(standard, StandardXsd), 0);

    ProductFamilyInfo_t family;
    std::memset(&family, 0xCC, sizeof(family));
    ASSERT_EQ(data.GetProductFamilyInfo(0, family), 0);
    EXPECT_EQ(std::string(family.name), longName.substr(0, 63));
    // A count of 1 shows that the configurations were matched by the full 100-character name. The
    // texts are cut only when copied into a record, so the lookups below pass the uncut names, and
    // a cut one would be a different key.
    EXPECT_EQ(family.standardConfigurationCount, 1);

    StandardConfigInfo_t configuration;
    std::memset(&configuration, 0xCC, sizeof(configuration));
    ASSERT_EQ(data.GetStandardConfigInfo(longName, 0, configuration), 0);
    EXPECT_EQ(std::string(configuration.name), std::string(127, 'C'));
    EXPECT_EQ(configuration.propertyCount, 1);

    ModuleConfigProperty_t property;
    std::memset(&property, 0xCC, sizeof(property));
    ASSERT_EQ(data.GetConfigPropertyInfo(longName, std::string(200, 'C'), 0, property), 0);
    EXPECT_EQ(std::string(property.description), longDescription.substr(0, 63));
    EXPECT_EQ(std::string(property.value), std::string(63, 'V'));
}

TEST_F(AlphaData, ApplyingAConfigurationNeedsEveryPropertyOnceWithAValueItCanHold)
{
    struct Case
    {
        const char* configuration;
        KIVLIB_RESULT expected;
        std::vector<std::int32_t> stored; // Speed Grade, Boot Mode (primary)
    };
    // The expected values are stored numbers, not display texts: "JTAG" in "Lab" is stored as 1,
    // which gives {3, 1} with Speed Grade first. A configuration that exists but does not fit
    // answers kStandardConfigurationMismatch, while a name that is not found has its own code.
    const Case cases[] = {
        {"Standard", 0, {2, 0}},
        {"Lab", 0, {3, 1}}, // listed out of address order
        {"Prefix only", ConfigurationStatus::kStandardConfigurationMismatch, {}},
        {"Listed twice", ConfigurationStatus::kStandardConfigurationMismatch, {}},
        {"Unknown property", ConfigurationStatus::kStandardConfigurationMismatch, {}},
        {"Unknown meaning", ConfigurationStatus::kStandardConfigurationMismatch, {}},
        {"Not a number", ConfigurationStatus::kStandardConfigurationMismatch, {}},
        {"Too wide", ConfigurationStatus::kStandardConfigurationMismatch, {}},
        {"Between steps", ConfigurationStatus::kStandardConfigurationMismatch, {}},
        {"Nonexistent", ConfigurationStatus::kInvalidStandardConfiguration, {}},
    };
    for (const auto& c : cases)
    {
        // The list starts with one dummy record so that both outcomes can be seen. Success has to
        // replace it with the two real records, and failure has to leave it alone, so clearing the
        // list before an error would show as size 0.
        Records records = {ConfigurationPropertyRecord()};
        EXPECT_EQ(data.ApplyStandardConfiguration("Alpha 2+", c.configuration, records), c.expected)
            << c.configuration;
        if (c.expected == 0)
            EXPECT_EQ(StoredValues(records), c.stored) << c.configuration;
        else
            EXPECT_EQ(records.size(), 1u) << c.configuration << ": records written on failure";
    }
    Records records;
    // Omega has a configuration called "Only" but no layout in the memory map to apply it to. The
    // answer is therefore a mismatch, not an unknown family or configuration name.
    EXPECT_EQ(data.ApplyStandardConfiguration("Omega", "Only", records),
              ConfigurationStatus::kStandardConfigurationMismatch);
}

TEST_F(AlphaData, IdentificationNeedsEveryPropertyToMatch)
{
    struct Case
    {
        ByteVector bytes; // 0x20: Speed Grade in bits 0-1, 0x21: Boot Mode (primary) in bit 0
        const char* expected;
    };
    // The bytes 0x03 and 0x01 decode to Speed Grade 3 and Boot Mode 1, the values "Lab" asks for.
    // With 0x01 and 0x00 the one property of "Prefix only" agrees, but Boot Mode is not covered by
    // it, so the module counts as custom.
    const Case cases[] = {
        {{0x02, 0x00}, "Fast"},   // Fast and Standard both match: the first by name
        {{0x03, 0x01}, "Lab"},    // listed out of address order, still recognised
        {{0x01, 0x00}, "Custom"}, // "Prefix only" matches its one property, not the module
        {{0x01, 0x01}, "Custom"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(data.IdentifyStandardConfiguration("Alpha 2+", AlphaRecords(data, c.bytes)), c.expected);

    Records records = AlphaRecords(data, {0x02, 0x00});
    // An unknown family is no error for identification. It has no configurations to compare with,
    // so the answer is "Custom" as for any module without a match.
    EXPECT_EQ(data.IdentifyStandardConfiguration("Gamma", records), "Custom");
    // Dropping the last record removes Boot Mode and leaves Speed Grade at 2, which still agrees
    // with "Fast" and "Standard". "Custom" shows that a configuration does not match while one of
    // its properties is absent from the records.
    records.pop_back();
    EXPECT_EQ(data.IdentifyStandardConfiguration("Alpha 2+", records), "Custom");
}
