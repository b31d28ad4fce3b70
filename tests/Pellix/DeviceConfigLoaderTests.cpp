/*
 * Runs the FTDI EEPROM template loader on real files and checks the filled record, the result code
 * and the log. The tests start from the shipped template, replace a piece of its text, write the
 * result to a scratch folder together with the shipped schema and load both. The fixture holds the
 * folder, the log capture and the record, so loads within one test share them. The text
 * replacements depend on the exact wording and layout of the shipped template.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Common/ByteText.h"
#include "Pellix/DeviceConfig/CFtdiDeviceConfigLoader.h"
#include "PellixTestSupport.h"

using namespace Pellix;
using PellixTest::CLogCapture;
using PellixTest::CScratchFolder;

namespace
{
std::string standardTemplate()
{
    return PellixTest::readFile(PellixTest::settingsFolder() + "/FtdiDeviceConfig_VelmorantKiv.xml");
}

std::string shippedSchema()
{
    return PellixTest::readFile(PellixTest::settingsFolder() + "/FtdiDeviceConfig.xsd");
}

// Works on its own copy of the text, so one template string can serve as the base of many cases.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    Common::replaceAll(text, from, to);
    return text;
}

class DeviceConfigLoader : public ::testing::Test
{
protected:
    PELLIX_RESULT load(const std::string& configuration, const std::string& schema)
    {
        return CFtdiDeviceConfigLoader("Device 4: ").Load(configuration, schema, m_config);
    }

    PELLIX_RESULT loadTemplate(const std::string& content)
    {
        // The file names stay the same from case to case, so each load sees the content written
        // last. The extensions matter too, because the loader refuses other file types before it
        // parses.
        return load(m_folder.write("template.xml", content), m_folder.write("schema.xsd", shippedSchema()));
    }

    CScratchFolder m_folder;
    CLogCapture m_log;
    // Fresh for each test but not for each load: in a table test a later case is loaded into the
    // record that the earlier ones filled.
    FtdiEepromConfig_t m_config;
};
} // namespace

TEST_F(DeviceConfigLoader, FillsTheEepromRecordFromTheStandardTemplate)
{
    ASSERT_EQ(PELLIX_SUCCESS, load(PellixTest::settingsFolder() + "/FtdiDeviceConfig_VelmorantKiv.xml",
                                   PellixTest::settingsFolder() + "/FtdiDeviceConfig.xsd"));
    const FT_PROGRAM_DATA& data = m_config.ProgramData;
    EXPECT_EQ(0x00000000u, data.Signature1);
    EXPECT_EQ(0xFFFFFFFFu, data.Signature2);
    EXPECT_EQ(5u, data.Version);
    // The template writes the ID as 0403 without a prefix, and the loader reads it as hexadecimal.
    EXPECT_EQ(0x0403, data.VendorId);
    EXPECT_EQ(0x6010, data.ProductId);
    EXPECT_STREQ("Velmorant", data.Manufacturer);
    EXPECT_STREQ("KV", data.ManufacturerId);
    EXPECT_STREQ("Velmorant Kiv Base Board", data.Description);
    EXPECT_STREQ("KV000001", data.SerialNumber);
    EXPECT_EQ(90, data.MaxPower);
    EXPECT_EQ(1, data.PnP);
    EXPECT_EQ(1, data.SelfPowered);
    EXPECT_EQ(0, data.RemoteWakeup);
    EXPECT_EQ(1, data.PullDownEnable7);
    EXPECT_EQ(1, data.SerNumEnable7);
    EXPECT_EQ(1, data.ALSchmittInput);
    EXPECT_EQ(8, data.BHDriveCurrent);
    EXPECT_EQ(0, data.IFAIsFifo7);
    EXPECT_EQ(0, data.AIsVCP7);
    EXPECT_EQ(0, data.PowerSaveEnable);
    EXPECT_TRUE(m_log.contains("Device 4: Parsing configuration file "));
}

TEST_F(DeviceConfigLoader, TheTwoPersonalitiesAreToldApartByTheDescription)
{
    ASSERT_EQ(PELLIX_SUCCESS, load(PellixTest::settingsFolder() + "/FtdiDeviceConfig_XilinxJtag.xml",
                                   PellixTest::settingsFolder() + "/FtdiDeviceConfig.xsd"));
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means that the description begins with the word.
    EXPECT_EQ(0, std::string(m_config.ProgramData.Description).rfind("Digilent", 0));
    EXPECT_EQ(1, m_config.ProgramData.IFAIsFifo7);
    EXPECT_EQ(100, m_config.ProgramData.MaxPower);
}

TEST_F(DeviceConfigLoader, ConvertsValuesAsWritten)
{
    struct Case
    {
        const char* from;
        const char* to;
        std::function<bool(const FT_PROGRAM_DATA&)> holds;
    };
    // Each entry changes one value and states what the record must then hold. A fraction is cut
    // off, so 90.9 gives 90; IDs may carry leading zeros; a boolean may be written as 1. The two
    // drive entries include the closing tag of their group, with its line break and indentation,
    // because the bare Drive element also occurs in other groups.
    const Case cases[] = {
        {"<MaxPower>90</MaxPower>", "<MaxPower>90.9</MaxPower>", [](auto& d) { return d.MaxPower == 90; }},
        {"<idVendor>0403</idVendor>", "<idVendor>1d50</idVendor>",
         [](auto& d) { return d.VendorId == 0x1D50; }},
        {"<idProduct>6010</idProduct>", "<idProduct>00006010</idProduct>",
         [](auto& d) { return d.ProductId == 0x6010; }},
        {"<Drive>8mA</Drive>\n      </Group_AL>", "<Drive>4mA</Drive>\n      </Group_AL>",
         [](auto& d) { return d.ALDriveCurrent == 4; }},
        {"<Drive>8mA</Drive>\n      </Group_BH>", "<Drive>16mA</Drive>\n      </Group_BH>",
         [](auto& d) { return d.BHDriveCurrent == 16; }},
        {"<SerialNumber_AutoGenerate>false", "<SerialNumber_AutoGenerate>true",
         [](auto& d) { return std::string(d.SerialNumber) == "KV000001"; }},
        {"<Suspend_DBUS7>false", "<Suspend_DBUS7>1", [](auto& d) { return d.PowerSaveEnable == 1; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.to);
        std::string content = replaced(standardTemplate(), c.from, c.to);
        // Catches a search text that no longer occurs in the template. Without it the first case,
        // for one, would pass on an unchanged file, whose power is 90 already.
        ASSERT_NE(content, standardTemplate());
        ASSERT_EQ(PELLIX_SUCCESS, loadTemplate(content));
        EXPECT_TRUE(c.holds(m_config.ProgramData));
    }
}

TEST_F(DeviceConfigLoader, RefusesBrokenTemplatesWithTheirCodes)
{
    struct Case
    {
        const char* name;
        std::string content;
        // A piece the log must contain. Where the complaint has no fixed wording to look for, the
        // device prefix is enough.
        std::string logged;
    };
    const std::string good = standardTemplate();
    // A document cannot choose a laxer schema than the one it is checked against.
    const std::string laxSchema =
        m_folder.write("lax.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                  "<xs:element name=\"FT_EEPROM\"><xs:complexType><xs:sequence>"
                                  "<xs:any processContents=\"skip\" maxOccurs=\"unbounded\"/>"
                                  "</xs:sequence></xs:complexType></xs:element></xs:schema>");
    // The added element would pass under the lax schema, which skips the checking of its content.
    // A complaint that names Unlisted therefore shows that the schema given to the loader was the
    // one applied.
    const std::string namingLaxSchema =
        replaced(replaced(good, "<FT_EEPROM>",
                          "<FT_EEPROM xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xsi:noNamespaceSchemaLocation=\"" +
                              laxSchema + "\">"),
                 "</FT_EEPROM>", "<Unlisted/></FT_EEPROM>");
    // Most entries break one rule of the schema or the loader. The vendor 010403 is refused
    // because 0x10403 does not fit 16 bits, whereas the product 00006010 in the test above has
    // more digits and still fits.
    const Case cases[] = {
        {"schema named by the document", namingLaxSchema, "Unlisted"},
        {"FT4232H", replaced(good, "<Type>FT2232H</Type>", "<Type>FT4232H</Type>"), "FT4232H"},
        {"no TPRDRV", replaced(good, "<TPRDRV>0</TPRDRV>", ""), "TPRDRV"},
        {"0x in vendor", replaced(good, "<idVendor>0403</idVendor>", "<idVendor>0x0403</idVendor>"),
         "0x0403"},
        {"vendor too wide", replaced(good, "<idVendor>0403</idVendor>", "<idVendor>010403</idVendor>"),
         "010403"},
        {"empty vendor", replaced(good, "<idVendor>0403</idVendor>", "<idVendor></idVendor>"), "Device 4: "},
        {"20mA", replaced(good, "<Drive>8mA</Drive>", "<Drive>20mA</Drive>"), "20mA"},
        {"negative power", replaced(good, "<MaxPower>90</MaxPower>", "<MaxPower>-5</MaxPower>"), "-5"},
        {"element twice",
         replaced(good, "<IOpullDown>true</IOpullDown>",
                  "<IOpullDown>1</IOpullDown><IOpullDown>1</IOpullDown>"),
         "IOpullDown"},
        {"not well-formed", replaced(good, "</FT_EEPROM>", ""), "Device 4: "},
        {"other root", replaced(replaced(good, "<FT_EEPROM>", "<FT_PROM>"), "</FT_EEPROM>", "</FT_PROM>"),
         "FT_PROM"},
        {"namespaced root", replaced(good, "<FT_EEPROM>", "<FT_EEPROM xmlns=\"urn:other\">"), "Device 4: "},
        {"empty file", "", "Device 4: "},
        // The parser throws for this declaration instead of reporting an error.
        {"unsupported version", replaced(good, "<?xml version=\"1.0\"", "<?xml version=\"1.0x\""),
         "Device 4: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The capture collects across loads, so a line from the case before could otherwise
        // satisfy the checks of this one.
        m_log.clear();
        EXPECT_EQ(PELLIX_ERROR_CONFIG_PARSE, loadTemplate(c.content));
        EXPECT_TRUE(m_log.contains(c.logged)) << m_log.text();
        EXPECT_TRUE(m_log.contains("; Error]: Device 4: ")) << m_log.text();
    }
}

TEST_F(DeviceConfigLoader, LoadsNoDocumentTypeAndNoExternalEntity)
{
    // The marker text stands in a file that only the entity refers to. If it turned up in the log,
    // the parser would have opened that file.
    std::string secret = m_folder.write("secret.txt", "TOP-SECRET-CONTENT");
    std::string withEntity =
        replaced(standardTemplate(), "<FT_EEPROM>",
                 "<!DOCTYPE FT_EEPROM [<!ENTITY leak SYSTEM \"file://" + secret + "\">]>\n<FT_EEPROM>");
    withEntity =
        replaced(withEntity, "<Manufacturer>Velmorant</Manufacturer>", "<Manufacturer>&leak;</Manufacturer>");
    // This one names an external DTD that does not exist, so the document is to be refused for its
    // document type and not for anything the DTD says.
    std::string withDtd =
        replaced(standardTemplate(), "<FT_EEPROM>",
                 "<!DOCTYPE FT_EEPROM SYSTEM \"" + m_folder.file("missing.dtd") + "\">\n<FT_EEPROM>");

    for (const std::string& content : {withEntity, withDtd})
    {
        m_log.clear();
        EXPECT_EQ(PELLIX_ERROR_CONFIG_PARSE, loadTemplate(content));
        EXPECT_FALSE(m_log.contains("TOP-SECRET-CONTENT"));
        // The record was empty when the test began, so an empty manufacturer shows that neither
        // refused document got as far as filling it.
        EXPECT_EQ(std::string(), m_config.Manufacturer);
    }
}

TEST_F(DeviceConfigLoader, ChecksFilesBeforeParsing)
{
    std::string schema = m_folder.write("schema.xsd", shippedSchema());
    std::string configuration = m_folder.write("template.xml", standardTemplate());
    // Same content as the accepted template with the extension in capitals: the comparison of the
    // extension is case-sensitive.
    std::string upperCase = m_folder.write("template.XML", standardTemplate());
    std::string textSchema = m_folder.write("schema.txt", shippedSchema());

    EXPECT_EQ(PELLIX_ERROR_FILE_NOT_FOUND, load(m_folder.file("none.xml"), schema));
    EXPECT_TRUE(m_log.contains("; Notice]: Device 4: Could not find file " + m_folder.file("none.xml")));

    m_log.clear();
    EXPECT_EQ(PELLIX_ERROR_FILE_NOT_FOUND, load(configuration, m_folder.file("none.xsd")));
    EXPECT_TRUE(m_log.contains("Could not find file " + m_folder.file("none.xsd")));
    // Both files are looked for before the parse is announced, so a missing schema leaves no such
    // line even though the configuration exists.
    EXPECT_FALSE(m_log.contains("Parsing configuration file"));

    m_log.clear();
    EXPECT_EQ(PELLIX_ERROR_CONFIG_FILE_TYPE, load(upperCase, schema));
    std::string log = m_log.text();
    // The announcement stands before the refusal: the file types are checked after both files were
    // found and named in the log.
    EXPECT_LT(log.find("Parsing configuration file " + upperCase + " and schema file " + schema),
              log.find("Configuration file " + upperCase + " is not an XML file"));

    m_log.clear();
    EXPECT_EQ(PELLIX_ERROR_CONFIG_FILE_TYPE, load(configuration, textSchema));
    EXPECT_TRUE(m_log.contains("Schema file " + textSchema + " is not an XSD file"));
}
