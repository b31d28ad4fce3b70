// The identification of one module over a stand-in of the module's I2C bus, for the EEPROM failures the
// simulated chips cannot make on cue: a module whose product data cannot be read whole is never listed, and
// never taken for an unprogrammed one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KivLib/Enumerator/CModuleIdentifier.h"
#include "KivLib/Enumerator/DefaultDataPaths.h"
#include "TestSupport/LogCapture.h"

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The scripted EEPROM answers its failing read with this code and the case table expects
// Identify() to return the same one, so a failure swapped for another code on the way up breaks
// the test.
constexpr KIVLIB_RESULT kReadFailed = KIVLIB_ERROR_DS28CN01_OPERATION;

// Names the single read that fails in a case. One value is held at a time, so a case never mixes
// two failures and the result can be put down to one read.
enum class EFailingRead
{
    None,
    ProductNumber,
    SerialNumber,
    Configuration,
    MacAddress
};

// Joins the default settings folder and a bare file name, so the cases run on the maps and schemas
// found there and not on copies made for the test.
std::string Settings(const std::string& name)
{
    return KivLib::DefaultSettingsFolder() + "/" + name;
}

class CScriptedEeprom : public II2cEepromDevice
{
public:
    // The address record is default-constructed because no override here looks up an address: each
    // read is answered from the two members, whatever the memory map says.
    CScriptedEeprom(EFailingRead failing, std::uint32_t productNumber)
        : II2cEepromDevice(EepromTypeMaximDs28cn01, 0x5C, StandardAddressRecord()), m_failing(failing),
          m_productNumber(productNumber)
    {
    }

    KIVLIB_RESULT Initialise() override { return KIVLIB_SUCCESS; }
    KIVLIB_RESULT ReadProductNumber(std::uint32_t& productNumber) override
    {
        // A failing read also zeroes the value. Product number 0 is what the
        // FamilyZeroIsUnprogrammed case reads with success, so an identifier that looked at the
        // value before the result would report Unprogrammed where None is expected.
        productNumber = m_failing == EFailingRead::ProductNumber ? 0 : m_productNumber;
        return Answer(EFailingRead::ProductNumber);
    }
    KIVLIB_RESULT ReadSerialNumber(std::uint32_t& serialNumber) override
    {
        serialNumber = m_failing == EFailingRead::SerialNumber ? 0 : 1234;
        return Answer(EFailingRead::SerialNumber);
    }
    KIVLIB_RESULT ReadMacAddress(std::uint64_t& mac) override
    {
        // The address is filled in even when the read fails, so the result code is the only sign
        // of the failure.
        mac = 0x0050C2000001;
        return Answer(EFailingRead::MacAddress);
    }
    // The property records are left as they came in, on success as well as on failure.
    KIVLIB_RESULT ReadConfiguration(std::uint8_t, std::uint32_t, PropertyRecords&) override
    {
        return Answer(EFailingRead::Configuration);
    }
    KIVLIB_RESULT Program(std::uint32_t, std::uint32_t, std::uint8_t, const Common::ByteVector&,
                          std::uint64_t) override
    {
        return KIVLIB_SUCCESS;
    }
    KIVLIB_RESULT Clear() override { return KIVLIB_SUCCESS; }
    std::string GetDeviceName() const override { return "Maxim DS28CN01"; }

private:
    KIVLIB_RESULT Answer(EFailingRead read) const { return m_failing == read ? kReadFailed : KIVLIB_SUCCESS; }

    EFailingRead m_failing;
    std::uint32_t m_productNumber;
};

// A bus on which a DS28CN01 answers at 0x5C and nothing else answers.
class CScriptedBus : public KivLib::IModuleI2cBus
{
public:
    explicit CScriptedBus(std::shared_ptr<II2cEepromDevice> eeprom) : m_eeprom(std::move(eeprom)) {}

    // Presence depends on the device address alone; the register and the bytes are ignored, and
    // nothing is stored.
    bool Write(std::uint8_t deviceAddress, std::uint8_t, const Bytes&) override
    {
        return deviceAddress == 0x5C;
    }
    // The buffer is not filled: a caller learns from the return value that a device answered, but
    // gets no data.
    bool Read(std::uint8_t deviceAddress, std::uint8_t, std::uint32_t, Bytes&) override
    {
        return deviceAddress == 0x5C;
    }
    void WakeAtsha204a() override {}
    // Hands out the one scripted EEPROM for whatever type and address record are asked for, so the
    // failure chosen by the case is met on any path.
    std::shared_ptr<II2cEepromDevice> MakeEepromDevice(std::uint8_t, const StandardAddressRecord&) override
    {
        return m_eeprom;
    }
    bool LogsBaseboardSteps() const override { return true; }

private:
    std::shared_ptr<II2cEepromDevice> m_eeprom;
};

struct FailureCase_t
{
    const char* name;
    EFailingRead failing;
    std::uint32_t productNumber;
    KIVLIB_RESULT result;
    KivLib::EIdentifiedModule found;
    // Text that must appear in the log; an empty string skips the check and does not demand
    // silence.
    const char* logged;
};

class ModuleIdentifierReads : public ::testing::TestWithParam<FailureCase_t>
{
};

TEST_P(ModuleIdentifierReads, AModuleIsTakenOnlyWhenItsDataWasRead)
{
    const FailureCase_t& expected = GetParam();
    // Created before the data is loaded and the module identified, so the messages of both are
    // captured.
    TestSupport::CLogCapture log;
    CXmlConfigurationData data;
    // The maps are loaded with ASSERT: without them Identify() could fail for a reason that has
    // nothing to do with the scripted read.
    ASSERT_EQ(KIVLIB_SUCCESS,
              data.LoadEepromMemoryMaps(Settings("EepromMemoryMaps.xml"), Settings("EepromMemoryMaps.xsd")));
    ASSERT_EQ(KIVLIB_SUCCESS,
              data.LoadStandardModuleConfigurations(Settings("StandardModuleConfigurations.xml"),
                                                    Settings("StandardModuleConfigurations.xsd")));
    // The bus, the data and the request are declared before the identifier, so they are destroyed
    // after it and stay valid if it keeps references to them.
    CScriptedBus bus(std::make_shared<CScriptedEeprom>(expected.failing, expected.productNumber));
    KivLib::IdentificationRequest_t request;
    request.interfaceName = "FTDI 2232H";
    KivLib::CModuleIdentifier identifier(data, bus, request);

    EXPECT_EQ(expected.result, identifier.Identify());
    EXPECT_EQ(expected.found, identifier.Found());
    if (*expected.logged != '\0')
        EXPECT_TRUE(log.contains(expected.logged)) << log.text();
}

// The five cases with product number 0x03000017 differ only in the failing read, and only the one
// without a failure ends as Programmed. The last two read everything successfully and reach
// Unprogrammed through the number itself, 0 or all ones.
INSTANTIATE_TEST_SUITE_P(
    Failures, ModuleIdentifierReads,
    ::testing::Values(
        FailureCase_t{"AllRead", EFailingRead::None, 0x03000017, KIVLIB_SUCCESS,
                      KivLib::EIdentifiedModule::Programmed, "Serial number = 1234"},
        FailureCase_t{"ProductNumberIsNotAnUnprogrammedModule", EFailingRead::ProductNumber, 0x03000017,
                      kReadFailed, KivLib::EIdentifiedModule::None,
                      "Failed to read the product number from the module EEPROM at I2C address 0x5C"},
        FailureCase_t{"SerialNumber", EFailingRead::SerialNumber, 0x03000017, kReadFailed,
                      KivLib::EIdentifiedModule::None,
                      "Failed to read the serial number from the module EEPROM at I2C address 0x5C - module "
                      "not listed"},
        FailureCase_t{"Configuration", EFailingRead::Configuration, 0x03000017, kReadFailed,
                      KivLib::EIdentifiedModule::None, "Failed to read the configuration"},
        FailureCase_t{"MacAddress", EFailingRead::MacAddress, 0x03000017, kReadFailed,
                      KivLib::EIdentifiedModule::None, ""},
        FailureCase_t{"FamilyZeroIsUnprogrammed", EFailingRead::None, 0x00000000, KIVLIB_SUCCESS,
                      KivLib::EIdentifiedModule::Unprogrammed, ""},
        FailureCase_t{"ErasedIsUnprogrammed", EFailingRead::None, 0xFFFFFFFF, KIVLIB_SUCCESS,
                      KivLib::EIdentifiedModule::Unprogrammed, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MacAddressText, SixBytesOrOutOfRange)
{
    // The highest byte comes first and each byte keeps its leading zero: 0x000A35010203 starts
    // with 00:0A.
    EXPECT_EQ("00:0A:35:01:02:03", KivLib::MacAddressText(0x000A35010203));
    EXPECT_EQ("FF:FF:FF:FF:FF:FF", KivLib::MacAddressText(0xFFFFFFFFFFFF));
    // 0x1000000000000 is 2^48, one more than six bytes can hold, so the two last checks sit on
    // either side of the limit.
    EXPECT_EQ("Invalid MAC address - outwith range", KivLib::MacAddressText(0x1000000000000));
}
} // namespace
