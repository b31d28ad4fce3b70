/*
 * Generates the firmware's C configuration sources from EEPROM memory map XML into a scratch
 * folder and judges them three ways: against golden text, by compiling them as C99 with warnings
 * as errors, and by running a small program linked with them. A one-family map built in memory
 * supplies the texts and names that the data files do not contain. The failure tests then check
 * that a refused map or an unwritable target gives its status code, and that a refused map leaves
 * files from an earlier run untouched. A command named cc must be on the path, because compiling
 * goes through the shell.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ConfigurationTestSupport.h"
#include "KivLib/ConfigurationData/ConfigurationStatus.h"
#include "KivLib/ConfigurationData/XmlConfigurationData.h"

using namespace ConfigurationTestSupport;

namespace
{
// The schema passed to every generation; the failure test also passes it as the memory map, where
// its .xsd extension is what gets refused.
const std::string MemoryMapXsd = SettingsPath("EepromMemoryMaps.xsd");
// These are the four files one generation writes. Comparisons and the "earlier" markers loop over
// this list, so a new output file has to be added here to be checked.
const char* const OutputFiles[] = {"ModuleConfigConstants.h", "ModuleConfigConstants.c",
                                   "ModuleConfigValueKeys.c", "TargetModuleConfig.h"};

// Compiles the generated sources as module firmware does: its own record types first, one family selected.
int CompileFirmware(const CScratchFolder& folder, const std::string& selectedFamily,
                    const std::string& families, const std::string& program = "")
{
    // The fixture header is included ahead of each source, so its record types exist before the
    // generated code uses them. The scratch path is quoted for spaces, while families stays
    // unquoted because it may hold several -D options that the shell must split.
    std::string command = "cc -std=c99 -Wall -Wextra -Werror -include " +
                          FixturePath("FirmwareModuleConfig.h") + " -I '" + folder.path() + "' " + families +
                          " -DTARGET_MODULE=" + selectedFamily;
    // Without a program there is no main to link, so the sources are only compiled to object
    // files. The text of program is not used otherwise: any non-empty value links the file named
    // main.c in the folder.
    if (program.empty())
    {
        for (const char* source : {"ModuleConfigConstants.c", "ModuleConfigValueKeys.c"})
        {
            // Each source is compiled on its own, so an error in one cannot be hidden by the
            // other; the first non-zero status is returned at once.
            const int result = std::system((command + " -c '" + folder.file(source) + "' -o '" +
                                            folder.file(std::string(source) + ".o") + "'")
                                               .c_str());
            if (result != 0)
                return result;
        }
        return 0;
    }
    // Linking both sources with main.c also shows that their external symbols fit together, which
    // compiling alone cannot.
    return std::system((command + " '" + folder.file("ModuleConfigConstants.c") + "' '" +
                        folder.file("ModuleConfigValueKeys.c") + "' '" + folder.file("main.c") + "' -o '" +
                        folder.file("firmware") + "'")
                           .c_str());
}

// Builds a map with one family that has one three-bit property, bits 0 to 2 with values 0 to 7.
// The arguments are inserted as they stand, so callers must already have escaped XML special
// characters, as in "Mode &quot;A&quot;". The family name goes in twice, once as element text and
// once as the attribute that ties the configuration to the family.
std::string OneFamilyMap(const std::string& familyName, const std::string& description,
                         const std::string& meanings)
{
    return "<EEPROMMemoryMap xmlns=\"EepromMemoryMaps\"><ProductFamilyCodes><ProductFamily><Name>" +
           familyName +
           "</Name><Code>07</Code><FGPAVendor>Altera</FGPAVendor><ModuleType>SoC</ModuleType></ProductFamily>"
           "</ProductFamilyCodes><StandardAddresses>"
           "<SerialNumber><Address>00</Address><LengthBytes>4</LengthBytes></SerialNumber>"
           "<ProductNumber><Address>04</Address><LengthBytes>4</LengthBytes></ProductNumber>"
           "<EthernetMAC0><Address>18</Address><LengthBytes>6</LengthBytes></EthernetMAC0>"
           "<Checksum><Address>10</Address><LengthBytes>4</LengthBytes></Checksum></StandardAddresses>"
           "<ModuleConfigurations><ModuleConfiguration ProductFamilyName=\"" +
           familyName + "\"><ConfigurationProperty><Description>" + description +
           "</Description><Address>08</Address><LengthBits>3</LengthBits><StartBit>0</StartBit><EndBit>2</"
           "EndBit>"
           "<MinValue>0</MinValue><MaxValue>7</MaxValue><ValueKey>" +
           meanings +
           "</ValueKey></ConfigurationProperty></ModuleConfiguration></ModuleConfigurations>"
           "</EEPROMMemoryMap>";
}
} // namespace

TEST(ConstantFileGenerator, FixtureFamilyMatchesTheGoldenFilesAndCompiles)
{
    CScratchFolder folder;
    CXmlConfigurationData data;
    ASSERT_EQ(data.GenerateModuleConfigurationConstantFiles(FixturePath("AlphaMemoryMap.xml"), MemoryMapXsd,
                                                            folder.path()),
              0);
    for (const char* name : OutputFiles)
        EXPECT_EQ(ReadFile(folder.file(name)), ReadFile(FixturePath(std::string("golden/") + name))) << name;
    // The standard addresses can be read without a separate load, since generating also leaves the
    // parsed map in the object. The value comes from the fixture.
    EXPECT_EQ(data.GetStandardAddresses().checksum, 0x7F);

    // Generating again replaces the files with the same content.
    WriteFile(folder.file("TargetModuleConfig.h"), "stale");
    // The "stale" content written just before must be gone, which shows that an existing file is
    // overwritten rather than skipped or appended to.
    ASSERT_EQ(data.GenerateModuleConfigurationConstantFiles(FixturePath("AlphaMemoryMap.xml"), MemoryMapXsd,
                                                            folder.path()),
              0);
    EXPECT_EQ(ReadFile(folder.file("TargetModuleConfig.h")),
              ReadFile(FixturePath("golden/TargetModuleConfig.h")));

    // TARGET_MODULE expands to ALPHA_2, which in turn expands to 1, so the family is selected
    // through the preprocessor by number.
    EXPECT_EQ(CompileFirmware(folder, "ALPHA_2", "-DALPHA_2=1"), 0);
}

TEST(ConstantFileGenerator, ShippedMemoryMapCompilesForEveryFamily)
{
    CScratchFolder folder;
    CXmlConfigurationData data;
    ASSERT_EQ(data.GenerateModuleConfigurationConstantFiles(SettingsPath("EepromMemoryMaps.xml"),
                                                            MemoryMapXsd, folder.path()),
              0);
    // Loading the same map separately gives the family names from which the test builds its
    // compiler options.
    ASSERT_EQ(data.LoadEepromMemoryMaps(SettingsPath("EepromMemoryMaps.xml"), MemoryMapXsd), 0);
    std::vector<std::string> families;
    std::string definitions;
    for (std::uint8_t index = 0; index < data.GetProductFamilyCount(); ++index)
    {
        ProductFamilyInfo_t info{};
        ASSERT_EQ(data.GetProductFamilyInfo(index, info), 0);
        std::string identifier;
        // Turns a family name into its C identifier: "+" is dropped, a space becomes an underscore
        // and the rest is upper-cased, so "Beta+ 4" gives BETA_4. The rule has to agree with the
        // generator's, or the selected family would name nothing in the generated code.
        for (const char c : std::string(info.name))
            if (c != '+')
                identifier += c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        families.push_back(identifier);
        // Numbering starts at 1 because the preprocessor counts an undefined name as 0 in a
        // condition, so a family with the number 0 could match by accident.
        definitions += " -D" + identifier + "=" + std::to_string(index + 1);
    }
    // All families are defined in each compilation and only the selected one changes, so every
    // family's section is compiled in turn.
    for (const auto& family : families)
        EXPECT_EQ(CompileFirmware(folder, family, definitions), 0) << family;
}

// Value meanings are free text; in the firmware they must read exactly as in the memory map.
TEST(ConstantFileGenerator, TextsReachTheFirmwareUnchanged)
{
    // Each text breaks a naive string literal in its own way: quotes, a final backslash that would
    // escape the closing quote, trigraphs, which C99 replaces even inside strings, and raw line
    // breaks and tabs. The \? escapes here keep this source itself free of trigraphs.
    const std::string meanings[] = {"Say \"hi\"", "C:\\temp\\", "?\?=?\?/",
                                    "two\nlines", "tab\there",  "1.8 V"};
    std::string valueKey;
    for (std::size_t i = 0; i < std::size(meanings); ++i)
    {
        // The index serves as the numerical value, so the six meanings get 0 to 5 and fit the
        // three-bit property.
        valueKey += "<ValueDescription><NumericalValue>" + std::to_string(i) + "</NumericalValue><Meaning>" +
                    meanings[i] + "</Meaning></ValueDescription>";
    }
    CScratchFolder folder;
    const std::string memoryMap = folder.file("texts.xml");
    WriteFile(memoryMap, OneFamilyMap("Beta+ 4", "I/O Standard", valueKey));
    CXmlConfigurationData data;
    // "/" cannot be part of an identifier: this property name is refused ...
    EXPECT_EQ(data.GenerateModuleConfigurationConstantFiles(memoryMap, MemoryMapXsd, folder.path()),
              ConfigurationStatus::kXmlParseError);
    // The refusal comes before the first output file is created, so no partial set is left behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("ModuleConfigConstants.h")));
    // ... and with a plain one the texts go through.
    WriteFile(memoryMap, OneFamilyMap("Beta+ 4", "IO Standard (bank 3.3)", valueKey));
    // The same object is used again after the refusal, so a failed generation must not spoil the
    // next one.
    ASSERT_EQ(data.GenerateModuleConfigurationConstantFiles(memoryMap, MemoryMapXsd, folder.path()), 0);

    // The program prints the raw names first, then each value with its meaning, then the
    // property's index macro. That macro's name shows how "IO Standard (bank 3.3)" becomes
    // IO_STANDARD_BANK_3_3.
    WriteFile(
        folder.file("main.c"),
        "#include <stdio.h>\n#include \"TargetModuleConfig.h\"\n"
        "extern ModuleConfigProperty_t* g_pConfigProperties;\n"
        "int main(void) {\n"
        "    const ModuleConfigProperty_t* p = &g_pConfigProperties[0];\n"
        "    printf(\"%s|%s|%u|%u\\n\", MODULE_NAME, p->name, (unsigned)CONFIG_PROPERTY_COUNT,\n"
        "           (unsigned)CONFIG_PROPERTIES_START_ADDRESS);\n"
        "    for (uint32_t i = 0; i < p->valueKeyCount; ++i)\n"
        "        printf(\"%u=%s|\", (unsigned)p->valueKeys[i].numericalValue, p->valueKeys[i].meaning);\n"
        "    printf(\"%u\\n\", (unsigned)BETA_4_CONFIG_PROPERTY_INDEX_IO_STANDARD_BANK_3_3);\n"
        "    return 0;\n}\n");
    ASSERT_EQ(CompileFirmware(folder, "BETA_4", "-DBETA_4=1", "main.c"), 0);
    const std::string output = folder.file("output.txt");
    ASSERT_EQ(std::system(("'" + folder.file("firmware") + "' > '" + output + "'").c_str()), 0);
    // One property at address 08 gives a count of 1 and a start address of 8; its index, printed
    // last, is 0.
    std::string expected = "Beta+ 4|IO Standard (bank 3.3)|1|8\n";
    for (std::size_t i = 0; i < std::size(meanings); ++i)
        expected += std::to_string(i) + "=" + meanings[i] + "|";
    expected += "0\n";
    EXPECT_EQ(ReadFile(output), expected);
}

TEST(ConstantFileGenerator, FailuresLeaveTheEarlierFilesAlone)
{
    CScratchFolder folder;
    const std::string key = "<ValueDescription><NumericalValue>0</NumericalValue><Meaning>Off</Meaning>"
                            "</ValueDescription>";
    struct Case
    {
        const char* name;
        std::string content;
        KIVLIB_RESULT expected;
    };
    // Swapping the vendor in the finished text gives a map that differs from a good one in the
    // vendor alone.
    std::string lattice = OneFamilyMap("Gamma", "Mode", key);
    lattice.replace(lattice.find("Altera"), 6, "Lattice");
    const Case cases[] = {
        {"family name with a slash", OneFamilyMap("Gamma/2", "Mode", key),
         ConfigurationStatus::kXmlParseError},
        {"family name starting with a digit", OneFamilyMap("2 Gamma", "Mode", key),
         ConfigurationStatus::kXmlParseError},
        {"property name with a quote", OneFamilyMap("Gamma", "Mode &quot;A&quot;", key),
         ConfigurationStatus::kXmlParseError},
        {"vendor", lattice, ConfigurationStatus::kXmlParseError},
        {"not well-formed", "<EEPROMMemoryMap", ConfigurationStatus::kXmlParseError},
    };
    // The marker text lets the loop below detect any write, even one that would have produced
    // plausible content.
    for (const char* name : OutputFiles)
        WriteFile(folder.file(name), "earlier");
    for (const auto& c : cases)
    {
        const std::string path = folder.file(std::string(c.name) + ".xml");
        WriteFile(path, c.content);
        // A fresh object for each case keeps one failure from influencing the next.
        CXmlConfigurationData data;
        EXPECT_EQ(data.GenerateModuleConfigurationConstantFiles(path, MemoryMapXsd, folder.path()),
                  c.expected)
            << c.name;
        for (const char* name : OutputFiles)
            EXPECT_EQ(ReadFile(folder.file(name)), "earlier") << c.name << ": " << name;
    }

    CXmlConfigurationData data;
    // The missing file has the right extension and the .xsd file exists, so each of these two
    // calls can fail for one reason only.
    EXPECT_EQ(
        data.GenerateModuleConfigurationConstantFiles(folder.file("none.xml"), MemoryMapXsd, folder.path()),
        ConfigurationStatus::kFileNotFound);
    EXPECT_EQ(data.GenerateModuleConfigurationConstantFiles(MemoryMapXsd, MemoryMapXsd, folder.path()),
              ConfigurationStatus::kInvalidFileExtension);
}

TEST(ConstantFileGenerator, AFileThatCannotBeWrittenIsReported)
{
    CScratchFolder folder;
    // A folder where a file should go cannot be opened for writing, not even by root.
    std::filesystem::create_directory(folder.file("ModuleConfigValueKeys.c"));
    CXmlConfigurationData data;
    EXPECT_EQ(data.GenerateModuleConfigurationConstantFiles(FixturePath("AlphaMemoryMap.xml"), MemoryMapXsd,
                                                            folder.path()),
              ConfigurationStatus::kFileWriteFailed);
    // A target folder that does not exist is not created; it gives the same code as a file that
    // cannot be opened.
    EXPECT_EQ(data.GenerateModuleConfigurationConstantFiles(FixturePath("AlphaMemoryMap.xml"), MemoryMapXsd,
                                                            folder.file("missing folder")),
              ConfigurationStatus::kFileWriteFailed);
}
