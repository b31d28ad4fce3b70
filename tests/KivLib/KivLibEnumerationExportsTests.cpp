// The enumeration exports as a host program meets them when one bridge cannot be used: an FT2232H base board
// with its module, a blank module on another FT2232H, and an FX3 that this user may not open. The explicit
// enumeration reports the failed pass and keeps what the other pass found; the queries that enumerate on
// their own answer from the same lists on the first call as on every later one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "KivLib.h"
#include "Os/Os.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/ScratchFolder.h"

namespace
{
constexpr uint32_t kFtdiModuleSerial = 4711;

// A Tolva GX7 (family 0x0017), revision 1: serial number, product number, configuration bytes from address 8,
// erased bytes, the MAC address at 0x18.
TestSupport::Ds28cn01Options_t TolvaEeprom(uint32_t serialNumber = kFtdiModuleSerial)
{
    TestSupport::Ds28cn01Options_t options;
    options.provisioned = true;
    options.memory = {0,
                      0,
                      static_cast<uint8_t>(serialNumber >> 8),
                      static_cast<uint8_t>(serialNumber),
                      0,
                      23,
                      0,
                      1,
                      16,
                      4,
                      18,
                      100};
    options.memory.resize(0x18, 0xFF);
    for (uint8_t byte : {0x00, 0x0A, 0x35, 0x00, 0x00, 0x01})
        options.memory.push_back(byte);
    return options;
}

class KivLibEnumerationWithARefusedFx3 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport::attachDs28cn01(*bench.addModuleBoard().board->i2cBus(), TolvaEeprom());
        TestSupport::attachDs28cn01(*bench.addModuleBoard().board->i2cBus());
        TestSupport::Fx3Options_t fx3Options;
        fx3Options.start = TestSupport::EFx3Start::Firmware;
        auto fx3 = bench.addFx3(fx3Options).fx3;
        TestSupport::attachDs28cn01(*fx3);
        bench.settle();
        fx3->refuseOpens(1000000);
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleEnumerator(&enumerator));
    }

    void TearDown() override { EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleEnumerator(&enumerator)); }

    TestSupport::CBenchFixture bench;
    KivLibEnumeratorHandle enumerator = nullptr;
};

TEST_F(KivLibEnumerationWithARefusedFx3, ExplicitEnumerationReportsTheFailedPassAndKeepsTheOther)
{
    EXPECT_EQ(KIVLIB_ERROR_FX3_ENUMERATE, KivLib_EnumerateModules(enumerator));
    uint8_t count = 0;
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedModuleCount(enumerator, &count));
    ASSERT_EQ(1, count);
    ModuleInfo_t info{};
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetModuleInfo(enumerator, 0, &info, sizeof(info)));
    EXPECT_EQ(kFtdiModuleSerial, info.serialNumber);
    KivLibChannelHandle channel = nullptr;
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleChannelByIndex(enumerator, 0, &channel));
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleChannel(&channel));

    EXPECT_EQ(KIVLIB_ERROR_FX3_ENUMERATE,
              KivLib_EnumerateProgrammedAndUnprogrammedModules(enumerator, false, true));
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedUnprogrammedModuleCount(enumerator, &count));
    EXPECT_EQ(1, count);
}

// Two FX3 modules, of which this user may not open one: the parameter says which.
class KivLibEnumerationWithAnFx3ThatCannotBeOpened : public ::testing::TestWithParam<int>
{
protected:
    static constexpr uint32_t kSerials[] = {101, 102};

    void SetUp() override
    {
        for (const uint32_t serial : kSerials)
        {
            TestSupport::Fx3Options_t options;
            options.device.serialNumber = "SIM-FX3-" + std::to_string(serial);
            options.start = TestSupport::EFx3Start::Firmware;
            boards.push_back(bench.addFx3(options));
            TestSupport::attachDs28cn01(*boards.back().fx3, TolvaEeprom(serial));
            boards.back().moduleFlash->load(0, std::vector<uint8_t>(16, static_cast<uint8_t>(serial)));
        }
        bench.settle();
        boards[GetParam()].fx3->refuseOpens(1000000);
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleEnumerator(&enumerator));
    }

    void TearDown() override { EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleEnumerator(&enumerator)); }

    TestSupport::CBenchFixture bench;
    std::vector<TestSupport::Fx3Board_t> boards;
    KivLibEnumeratorHandle enumerator = nullptr;
};

TEST_P(KivLibEnumerationWithAnFx3ThatCannotBeOpened, ReportsTheFailedPassAndListsTheOther)
{
    const int working = 1 - GetParam();
    EXPECT_EQ(KIVLIB_ERROR_FX3_ENUMERATE, KivLib_EnumerateModules(enumerator));
    uint8_t count = 0;
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedModuleCount(enumerator, &count));
    ASSERT_EQ(1, count);
    ModuleInfo_t info{};
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetModuleInfo(enumerator, 0, &info, sizeof(info)));
    EXPECT_EQ(kSerials[working], info.serialNumber);
    EXPECT_EQ(static_cast<uint32_t>(ModuleInterfaceCypressFx3), info.interfaceType);

    KivLibChannelHandle channel = nullptr;
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleChannelByIndex(enumerator, 0, &channel));
    std::vector<uint8_t> bytes(16);
    EXPECT_EQ(KIVLIB_SUCCESS,
              KivLib_ReadSpiFlash(channel, 0, static_cast<uint32_t>(bytes.size()), bytes.data()));
    EXPECT_EQ(boards[working].moduleFlash->contents(0, 16), bytes);
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleChannel(&channel));
}

INSTANTIATE_TEST_SUITE_P(WhicheverFx3, KivLibEnumerationWithAnFx3ThatCannotBeOpened, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "First" : "Second");
                         });

struct CountQuery_t
{
    const char* name;
    std::function<KIVLIB_RESULT(KivLibEnumeratorHandle, uint8_t*)> query;
};

void PrintTo(const CountQuery_t& query, std::ostream* out)
{
    *out << query.name;
}

class KivLibImplicitEnumeration : public KivLibEnumerationWithARefusedFx3,
                                  public ::testing::WithParamInterface<CountQuery_t>
{
};

TEST_P(KivLibImplicitEnumeration, EveryCallAnswersTheSame)
{
    for (int call = 1; call <= 3; ++call)
    {
        uint8_t count = 0xEE;
        EXPECT_EQ(KIVLIB_SUCCESS, GetParam().query(enumerator, &count)) << "call " << call;
        EXPECT_EQ(1, count) << "call " << call;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CountQueries, KivLibImplicitEnumeration,
    ::testing::Values(CountQuery_t{"Programmed", KivLib_GetConnectedModuleCount},
                      CountQuery_t{"Unprogrammed", KivLib_GetConnectedUnprogrammedModuleCount}),
    [](const ::testing::TestParamInfo<CountQuery_t>& info) { return std::string(info.param.name); });

// The one failure of its own that an implicit enumeration has: the XML data cannot be loaded. Nothing is
// listed then, so every call tries again and says why it cannot answer.
TEST_F(KivLibEnumerationWithARefusedFx3, ImplicitEnumerationReportsDataThatCannotBeLoaded)
{
    TestSupport::CScratchFolder scratch;
    const std::filesystem::path shipped = Os::programFolder() + "/settings";
    for (const char* name :
         {"EepromMemoryMaps.xsd", "StandardModuleConfigurations.xsd", "StandardModuleConfigurations.xml"})
        std::filesystem::copy_file(shipped / name, std::filesystem::path(scratch.path()) / name);
    scratch.write("EepromMemoryMaps.xml", "<EepromMemoryMaps>");
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_SetXmlConfigurationDataFolderPath(enumerator, scratch.path().c_str()));

    for (int call = 1; call <= 2; ++call)
    {
        uint8_t count = 0xEE;
        EXPECT_EQ(KIVLIB_ERROR_XML_PARSE, KivLib_GetConnectedModuleCount(enumerator, &count))
            << "call " << call;
        EXPECT_EQ(0xEE, count) << "call " << call;
    }
}
} // namespace
