// The argument checks of every core-library export, in their order, as a host program meets them: the
// handle (null, not one the library handed out, or of the other kind), a zero length, each pointer, the
// record size, the index, whether the data is loaded, the channel's interface. A refused call writes none of
// its out-arguments. The channels are real: one module behind an FT2232H and one behind an FX3, provisioned
// through the exports and then enumerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KivLib.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/FileDestinations.h"
#include "TestSupport/GuardedBuffer.h"
#include "TestSupport/PeakMemory.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"

// No legitimate allocation of this program comes near 256 MiB (the bench's flashes hold 32 MiB at most);
// under AddressSanitizer a larger one ends the program with a report, so a buffer sized from a caller's
// length of gigabytes is caught at once.
extern "C" __attribute__((used)) const char* __asan_default_options()
{
    // The sanitizer's runtime calls this function at start-up, before main; a build without the
    // sanitizer has no caller for it. The unit is MiB, so a buffer for a length of 0xFFFFFFFF,
    // nearly 4096 MiB, is far over the limit. Options given in the ASAN_OPTIONS environment
    // variable take precedence over the ones returned here.
    return "max_allocation_size_mb=256";
}

namespace
{
constexpr const char* kFamily = "Tolva GX7";
// Must be one of the standard configurations of the family above, as SetUp provisions both modules
// with this pair. The library matches both names whole and with their case; the table below has
// refused variants of each.
constexpr const char* kConfiguration = "GX7-A35-1C";

// What a refused call may not write: every out-argument of a case points into it.
struct OutArguments_t
{
    // Neither zero nor a likely result, so a call that clears its out-argument before it refuses
    // is noticed just like one that fills it.
    static constexpr unsigned char kUntouched = 0xA5;
    OutArguments_t() { std::memset(bytes, kUntouched, sizeof(bytes)); }
    bool Untouched() const
    {
        return std::all_of(std::begin(bytes), std::end(bytes),
                           [](unsigned char b) { return b == kUntouched; });
    }
    // Gives the start of the buffer as a pointer to whatever type the export wants to write. The
    // type must fit into the 512 bytes; the largest record used here, ModuleInfo_t, takes 320.
    template <typename T> T* As() { return reinterpret_cast<T*>(bytes); }
    uint8_t* Bytes() { return bytes; }

    // Aligned to 8 because handles and records with 64-bit fields are written through pointers
    // into it.
    alignas(8) unsigned char bytes[512];
};

// One call and the result it must give. The call receives its out-arguments from the loop that
// runs the table, so the loop can check them afterwards without knowing which export was called.
struct Case_t
{
    const char* name;
    KIVLIB_RESULT expected;
    std::function<KIVLIB_RESULT(OutArguments_t&)> call;
};

// Supplies each test with valid handles of each kind, so that a refusal can be traced to the one
// argument that is wrong: an enumerator that has done nothing, one that is loaded and enumerated,
// a module channel on each bridge and a channel for unprogrammed modules. It also keeps the
// simulated flashes and bridges, for watching what reaches them and for making transfers fail.
class KivLibExportChecks : public ::testing::Test
{
protected:
    // Starts from two blank EEPROMs and makes them modules through the exports themselves:
    // enumerate the blank ones, program each, enumerate again, open channels. The order is fixed,
    // since a module channel can be opened just for a module that the second enumeration has
    // listed.
    void SetUp() override
    {
        const TestSupport::ModuleBoard_t board = bench.addModuleBoard();
        // Attached without options, the EEPROM is blank; the FX3's below is too, which is why two
        // unprogrammed modules are expected.
        TestSupport::attachDs28cn01(*board.board->i2cBus());
        ftdiFlash = board.board->flash();
        ftdiBridge = board.ft2232h;
        TestSupport::Fx3Options_t fx3Options;
        fx3Options.start = TestSupport::EFx3Start::Firmware;
        const TestSupport::Fx3Board_t fx3Board = bench.addFx3(fx3Options);
        TestSupport::attachDs28cn01(*fx3Board.fx3);
        fx3Flash = fx3Board.moduleFlash;
        fx3Bridge = fx3Board.fx3;
        bench.settle();

        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleEnumerator(&fresh));
        // Two enumerators, because the checks for missing data and empty lists need one on which
        // nothing has been loaded, while most cases need a full one.
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleEnumerator(&loaded));
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_EnumerateProgrammedAndUnprogrammedModules(loaded, false, true));
        uint8_t blank = 0;
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedUnprogrammedModuleCount(loaded, &blank));
        ASSERT_EQ(2, blank);
        for (uint8_t index = 0; index < blank; ++index)
        {
            ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateUnprogrammedModuleChannel(loaded, index, &unprogrammed));
            // Serial numbers and MAC addresses differ by the index: 1000 and 1001, ending in 00
            // and 01. Family, configuration and revision are the same for both modules.
            ASSERT_EQ(KIVLIB_SUCCESS,
                      KivLib_ProgramModuleEeprom(loaded, unprogrammed, kFamily, kConfiguration, 1000 + index,
                                                 1, 0x000A35000000ull + index));
            // The first channel is destroyed before its variable is used again. With two blanks,
            // index 0 gives 1 < 2 and is closed; index 1 gives 2 < 2, so the last channel stays
            // open as the fixture's handle of the unprogrammed kind.
            if (index + 1 < blank)
            {
                ASSERT_EQ(KIVLIB_SUCCESS, KivLib_DestroyUnprogrammedModuleChannel(&unprogrammed));
            }
        }
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_EnumerateModules(loaded));
        uint8_t count = 0;
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedModuleCount(loaded, &count));
        ASSERT_EQ(2, count);
        for (uint8_t index = 0; index < count; ++index)
        {
            ModuleInfo_t info{};
            ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetModuleInfo(loaded, index, &info, sizeof(info)));
            // The interface decides which member receives the channel, so the order in which the
            // modules are listed does not matter. Were both on the same interface, the second
            // would overwrite the first and the null checks after the loop would fail.
            KivLibChannelHandle& channel = info.interfaceType == ModuleInterfaceFtdi2232h ? ftdi : fx3;
            ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleChannelByIndex(loaded, index, &channel));
        }
        ASSERT_NE(nullptr, ftdi);
        ASSERT_NE(nullptr, fx3);
    }

    void TearDown() override
    {
        // A test may already have destroyed a channel; its handle is then null, and destroying
        // that succeeds. Both kinds of channel are given back before the enumerators.
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleChannel(&ftdi));
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleChannel(&fx3));
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyUnprogrammedModuleChannel(&unprogrammed));
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleEnumerator(&fresh));
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleEnumerator(&loaded));
    }

    // Handles of the wrong kind, and one the library never handed out.
    KivLibUnprogrammedChannelHandle ChannelAsUnprogrammed() const
    {
        // A live handle under the wrong type, which the compiler accepts because of the cast. The
        // library has to tell the kinds apart by itself, from the handle's value.
        return reinterpret_cast<KivLibUnprogrammedChannelHandle>(ftdi);
    }
    KivLibChannelHandle UnprogrammedAsChannel() const
    {
        return reinterpret_cast<KivLibChannelHandle>(unprogrammed);
    }
    static KivLibEnumeratorHandle ForeignEnumerator()
    {
        // The address of a real object that is no enumerator: not null, so it gets past a null
        // check, and static, so it stays valid for as long as a test may hold it.
        static int notAnEnumerator = 0;
        return reinterpret_cast<KivLibEnumeratorHandle>(&notAnEnumerator);
    }

    // Declared before the two environment variables, whose initialisers use it. Members are
    // destroyed in reverse order, so the variables are put back before the folder goes away.
    TestSupport::CScratchFolder scratch;
    TestSupport::CScopedEnvironment keys{
        "KIV_EEPROM_KEYS", scratch.write("eeprom-keys.json", R"({"ds28cn01Secret": "0123456789ABCDEF"})")};
    TestSupport::CScopedEnvironment appData{"APPDATA", scratch.path()};
    // Comes after the environment variables and before the handles, so the key file and the data
    // folder are in place when the bench is built and when SetUp first calls the library.
    TestSupport::CBenchFixture bench;
    KivLibEnumeratorHandle fresh = nullptr;  // nothing loaded, nothing enumerated
    KivLibEnumeratorHandle loaded = nullptr; // loaded and enumerated
    KivLibChannelHandle ftdi = nullptr;
    KivLibChannelHandle fx3 = nullptr;
    KivLibUnprogrammedChannelHandle unprogrammed = nullptr;
    std::shared_ptr<Simulator::CSpiFlash> ftdiFlash; // 16 MiB
    std::shared_ptr<Simulator::CSpiFlash> fx3Flash;  // 32 MiB
    // Kept so that a test can make the next transfer on one bridge fail while the library is
    // reading through it.
    std::shared_ptr<Simulator::CFt2232h> ftdiBridge;
    std::shared_ptr<Simulator::CFx3Device> fx3Bridge;
};

// What reached a flash: bytes read, pages programmed, sectors or the chip erased.
bool FlashUntouchedSince(const Simulator::SpiFlashCounters_t& before, const Simulator::CSpiFlash& flash)
{
    // Compares with an earlier snapshot, not with zero, so a test may run accepted operations
    // first and still check a later refusal on the same flash.
    const Simulator::SpiFlashCounters_t now = flash.counters();
    return now.bytesRead == before.bytesRead && now.pagePrograms == before.pagePrograms &&
           now.sectorErases == before.sectorErases && now.chipErases == before.chipErases;
}

// Runs a table of calls in which, as a rule, one argument is wrong. Where two are wrong, the
// expected code shows which check comes first: a null record with size 319 must report the null
// pointer, not the size. The zero-length calls are expected to succeed although their pointers are
// null.
TEST_F(KivLibExportChecks, EveryExportChecksInOrderAndWritesNothingWhenItRefuses)
{
    // Short names keep a case on one or two lines. Here size stands for a wrong record size, which
    // the library reports as an invalid argument.
    constexpr KIVLIB_RESULT ok = KIVLIB_SUCCESS;
    constexpr KIVLIB_RESULT size = KIVLIB_ERROR_INVALID_ARGUMENT;
    constexpr KIVLIB_RESULT null = KIVLIB_ERROR_NULL_POINTER;
    constexpr KIVLIB_RESULT noModule = KIVLIB_ERROR_INVALID_MODULE_HANDLE;
    constexpr KIVLIB_RESULT noEnumerator = KIVLIB_ERROR_INVALID_ENUMERATOR_HANDLE;
    constexpr KIVLIB_RESULT notFtdi = KIVLIB_ERROR_NOT_FTDI_CHANNEL;
    constexpr KIVLIB_RESULT notFx3 = KIVLIB_ERROR_NOT_FX3_CHANNEL;
    // No file of this name is needed: the calls that pass it are refused for their handle or their
    // channel's interface.
    const char* path = "unused.bin";
    uint8_t data[4] = {1, 2, 3, 4};
    const KivLibEnumeratorHandle E = loaded;
    using O = OutArguments_t;

    // The cases share the fixture's handles and run in this order, so none may change what a later
    // one relies on. The enumerator named fresh must stay unloaded: a null count passed to
    // KivLib_GetProductFamilyCount has to be refused before that call loads the data, or the cases
    // after it that expect "not loaded" would fail.
    const std::vector<Case_t> cases = {
        // Enumerator and configuration data.
        {"create, null out", null, [](O&) { return KivLib_CreateModuleEnumerator(nullptr); }},
        {"destroy enumerator, null pointer", null,
         [](O&) { return KivLib_DestroyModuleEnumerator(nullptr); }},
        {"folder, null handle", noEnumerator,
         [](O&) { return KivLib_SetXmlConfigurationDataFolderPath(nullptr, "x"); }},
        {"folder, foreign handle", noEnumerator,
         [](O&) { return KivLib_SetXmlConfigurationDataFolderPath(ForeignEnumerator(), "x"); }},
        {"folder, null path", null, [&](O&) { return KivLib_SetXmlConfigurationDataFolderPath(E, nullptr); }},
        {"load, null handle", noEnumerator, [](O&) { return KivLib_LoadXmlConfigurationData(nullptr); }},
        {"generate, null handle", noEnumerator,
         [](O&) { return KivLib_GenerateModuleConfigurationConstantFiles(nullptr); }},
        {"callback, null handle", noEnumerator,
         [](O&) { return KivLib_SetEnumerationCallbackFunction(nullptr, nullptr, nullptr); }},
        {"guid, null handle", noEnumerator, [](O&) { return KivLib_SetFx3DriverGuid(nullptr, GUID{}); }},
        {"enumerate, null handle", noEnumerator, [](O&) { return KivLib_EnumerateModules(nullptr); }},
        {"enumerate both, null handle", noEnumerator,
         [](O&) { return KivLib_EnumerateProgrammedAndUnprogrammedModules(nullptr, true, true); }},
        // Programmed modules.
        {"module count, null handle", noEnumerator,
         [](O& o) { return KivLib_GetConnectedModuleCount(nullptr, o.Bytes()); }},
        {"module count, null count", null, [&](O&) { return KivLib_GetConnectedModuleCount(E, nullptr); }},
        {"module info, null handle", noEnumerator,
         [](O& o) { return KivLib_GetModuleInfo(nullptr, 0, o.As<ModuleInfo_t>(), 320); }},
        {"module info, null record before size", null,
         [&](O&) { return KivLib_GetModuleInfo(E, 0, nullptr, 319); }},
        {"module info, size 319", size,
         [&](O& o) { return KivLib_GetModuleInfo(E, 0, o.As<ModuleInfo_t>(), 319); }},
        {"module info, size 321", size,
         [&](O& o) { return KivLib_GetModuleInfo(E, 0, o.As<ModuleInfo_t>(), 321); }},
        {"module info, index at count", KIVLIB_ERROR_INVALID_MODULE_INDEX,
         [&](O& o) { return KivLib_GetModuleInfo(E, 2, o.As<ModuleInfo_t>(), 320); }},
        {"module info, nothing enumerated", KIVLIB_ERROR_INVALID_MODULE_INDEX,
         [&](O& o) { return KivLib_GetModuleInfo(fresh, 0, o.As<ModuleInfo_t>(), 320); }},
        {"channel by index, null handle", noEnumerator,
         [](O& o) { return KivLib_CreateModuleChannelByIndex(nullptr, 0, o.As<KivLibChannelHandle>()); }},
        {"channel by index, null out", null,
         [&](O&) { return KivLib_CreateModuleChannelByIndex(E, 0, nullptr); }},
        {"channel by index, index at count", KIVLIB_ERROR_INVALID_MODULE_INDEX,
         [&](O& o) { return KivLib_CreateModuleChannelByIndex(E, 2, o.As<KivLibChannelHandle>()); }},
        {"channel by serial, null handle", noEnumerator,
         [](O& o) {
             // 1000 is a serial number that SetUp gave out, so the handle is the one thing left to
             // refuse.
             return KivLib_CreateModuleChannelBySerialNumber(nullptr, 1000, o.As<KivLibChannelHandle>());
         }},
        {"channel by serial, null out", null,
         [&](O&) { return KivLib_CreateModuleChannelBySerialNumber(E, 1000, nullptr); }},
        {"channel by serial, unknown serial", KIVLIB_ERROR_INVALID_SERIAL_NUMBER,
         [&](O& o) {
             // SetUp gave out 1000 and 1001, so no listed module can match.
             return KivLib_CreateModuleChannelBySerialNumber(E, 0xDEAD, o.As<KivLibChannelHandle>());
         }},
        {"destroy channel, null pointer", null, [](O&) { return KivLib_DestroyModuleChannel(nullptr); }},
        {"property count, null handle", noModule,
         [](O& o) { return KivLib_GetConfigurationPropertyCount(nullptr, o.Bytes()); }},
        {"property count, unprogrammed handle", noModule,
         [&](O& o) { return KivLib_GetConfigurationPropertyCount(UnprogrammedAsChannel(), o.Bytes()); }},
        {"property count, null count", null,
         [&](O&) { return KivLib_GetConfigurationPropertyCount(ftdi, nullptr); }},
        {"property, null handle", noModule,
         [](O& o) {
             return KivLib_GetConfigurationProperty(nullptr, 0, o.As<ModuleConfigProperty_t>(), 128);
         }},
        {"property, null record", null,
         [&](O&) { return KivLib_GetConfigurationProperty(ftdi, 0, nullptr, 1); }},
        {"property, size 127", size,
         [&](O& o) { return KivLib_GetConfigurationProperty(ftdi, 0, o.As<ModuleConfigProperty_t>(), 127); }},
        {"property, index 200", KIVLIB_ERROR_INVALID_PROPERTY_INDEX,
         [&](O& o) {
             // The record size is right, so the call gets as far as the index, which must lie
             // below the channel's property count.
             return KivLib_GetConfigurationProperty(ftdi, 200, o.As<ModuleConfigProperty_t>(), 128);
         }},
        // Product families and standard configurations.
        {"family count, null handle", noEnumerator,
         [](O& o) { return KivLib_GetProductFamilyCount(nullptr, o.Bytes()); }},
        {"family count, null count", null, [&](O&) { return KivLib_GetProductFamilyCount(fresh, nullptr); }},
        {"family info, null handle", noEnumerator,
         [](O& o) { return KivLib_GetProductFamilyInfo(nullptr, 0, o.As<ProductFamilyInfo_t>(), 76); }},
        {"family info, null record", null,
         [&](O&) { return KivLib_GetProductFamilyInfo(E, 0, nullptr, 76); }},
        {"family info, size 75", size,
         [&](O& o) { return KivLib_GetProductFamilyInfo(E, 0, o.As<ProductFamilyInfo_t>(), 75); }},
        {"family info, not loaded", KIVLIB_ERROR_XML_DATA_NOT_LOADED,
         [&](O& o) { return KivLib_GetProductFamilyInfo(fresh, 0, o.As<ProductFamilyInfo_t>(), 76); }},
        {"family info, index at count", KIVLIB_ERROR_INVALID_FAMILY_INDEX,
         [&](O& o) { return KivLib_GetProductFamilyInfo(E, 4, o.As<ProductFamilyInfo_t>(), 76); }},
        {"configuration info, null handle", noEnumerator,
         [](O& o) {
             return KivLib_GetStandardConfigInfo(nullptr, kFamily, 0, o.As<StandardConfigInfo_t>(), 129);
         }},
        {"configuration info, null family", null,
         [&](O& o) {
             return KivLib_GetStandardConfigInfo(E, nullptr, 0, o.As<StandardConfigInfo_t>(), 129);
         }},
        {"configuration info, null record", null,
         [&](O&) { return KivLib_GetStandardConfigInfo(E, kFamily, 0, nullptr, 129); }},
        {"configuration info, size 128", size,
         [&](O& o) {
             // One byte short of the record's 129. Sizes must match exactly, so a host built with
             // another layout is refused before anything is written into its record.
             return KivLib_GetStandardConfigInfo(E, kFamily, 0, o.As<StandardConfigInfo_t>(), 128);
         }},
        {"configuration info, unknown family", KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION_INDEX,
         [&](O& o) {
             // Family names are compared with their case. The unknown name is reported as a bad
             // configuration index here, whereas KivLib_ProgramModuleEeprom has a code of its own
             // for a bad family name.
             return KivLib_GetStandardConfigInfo(E, "tolva gx7", 0, o.As<StandardConfigInfo_t>(), 129);
         }},
        {"configuration info, index at count", KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION_INDEX,
         [&](O& o) {
             // The family has three standard configurations, so 3 is the first index past the end.
             return KivLib_GetStandardConfigInfo(E, kFamily, 3, o.As<StandardConfigInfo_t>(), 129);
         }},
        {"configuration info, not loaded: index first", KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION_INDEX,
         [&](O& o) {
             // Without loaded data this export still reports the index, while
             // KivLib_GetProductFamilyInfo and KivLib_GetConfigPropertyInfo report that the data
             // is not loaded. A host cannot use this code to tell the two situations apart.
             return KivLib_GetStandardConfigInfo(fresh, kFamily, 0, o.As<StandardConfigInfo_t>(), 129);
         }},
        {"configuration property, null handle", noEnumerator,
         [](O& o) {
             return KivLib_GetConfigPropertyInfo(nullptr, kFamily, kConfiguration, 0,
                                                 o.As<ModuleConfigProperty_t>(), 128);
         }},
        {"configuration property, null family", null,
         [&](O& o) {
             return KivLib_GetConfigPropertyInfo(E, nullptr, kConfiguration, 0,
                                                 o.As<ModuleConfigProperty_t>(), 128);
         }},
        {"configuration property, null configuration", null,
         [&](O& o) {
             return KivLib_GetConfigPropertyInfo(E, kFamily, nullptr, 0, o.As<ModuleConfigProperty_t>(), 128);
         }},
        {"configuration property, null record", null,
         [&](O&) { return KivLib_GetConfigPropertyInfo(E, kFamily, kConfiguration, 0, nullptr, 128); }},
        {"configuration property, size 64", size,
         [&](O& o) {
             return KivLib_GetConfigPropertyInfo(E, kFamily, kConfiguration, 0,
                                                 o.As<ModuleConfigProperty_t>(), 64);
         }},
        {"configuration property, not loaded", KIVLIB_ERROR_XML_DATA_NOT_LOADED,
         [&](O& o) {
             // The names are good ones that the loaded enumerator accepts, so the missing data is
             // the sole reason for the refusal.
             return KivLib_GetConfigPropertyInfo(fresh, kFamily, kConfiguration, 0,
                                                 o.As<ModuleConfigProperty_t>(), 128);
         }},
        {"configuration property, unknown configuration", KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION,
         [&](O& o) {
             // "GX7" is how the real configuration name begins; a prefix is not enough to match.
             return KivLib_GetConfigPropertyInfo(E, kFamily, "GX7", 0, o.As<ModuleConfigProperty_t>(), 128);
         }},
        {"configuration property, index 200", KIVLIB_ERROR_INVALID_PROPERTY_INDEX,
         [&](O& o) {
             return KivLib_GetConfigPropertyInfo(E, kFamily, kConfiguration, 200,
                                                 o.As<ModuleConfigProperty_t>(), 128);
         }},
        // Module operations: the handle, then a zero length succeeds before any pointer is looked at.
        {"program flash, null handle", noModule,
         [&](O&) { return KivLib_ProgramSpiFlash(nullptr, 0, 0, nullptr, 0, false, false, false, 0); }},
        {"program flash, zero length", ok,
         [&](O&) { return KivLib_ProgramSpiFlash(ftdi, 0, 0, nullptr, 0, false, false, false, 0); }},
        {"program flash, null data", null,
         [&](O&) { return KivLib_ProgramSpiFlash(ftdi, 0, 4, nullptr, 0, false, false, false, 0); }},
        {"program flash from file, null handle", noModule,
         [&](O&) { return KivLib_ProgramSpiFlashFromFile(nullptr, 0, path, 0, false, false, false, 0); }},
        {"program flash from file, null path", null,
         [&](O&) { return KivLib_ProgramSpiFlashFromFile(fx3, 0, nullptr, 0, false, false, false, 0); }},
        {"read flash, null handle", noModule,
         [&](O& o) { return KivLib_ReadSpiFlash(nullptr, 0, 4, o.Bytes()); }},
        {"read flash, foreign handle", noModule,
         [&](O& o) { return KivLib_ReadSpiFlash(UnprogrammedAsChannel(), 0, 4, o.Bytes()); }},
        {"read flash, zero length", ok, [&](O&) { return KivLib_ReadSpiFlash(ftdi, 0, 0, nullptr); }},
        {"read flash, null buffer", null, [&](O&) { return KivLib_ReadSpiFlash(ftdi, 0, 4, nullptr); }},
        {"read flash to file, null handle", noModule,
         [&](O&) { return KivLib_ReadSpiFlashToFile(nullptr, 0, 0, nullptr); }},
        {"read flash to file, zero length", ok,
         [&](O&) { return KivLib_ReadSpiFlashToFile(fx3, 0, 0, nullptr); }},
        {"read flash to file, null path", null,
         [&](O&) { return KivLib_ReadSpiFlashToFile(fx3, 0, 4, nullptr); }},
        {"read chip to file, null handle", noModule,
         [&](O&) { return KivLib_ReadSpiFlashChipToFile(nullptr, path); }},
        {"read chip to file, null path", null,
         [&](O&) { return KivLib_ReadSpiFlashChipToFile(ftdi, nullptr); }},
        {"erase chip, null handle", noModule, [](O&) { return KivLib_EraseSpiFlashChip(nullptr); }},
        {"erase partial, null handle", noModule,
         [](O&) { return KivLib_EraseSpiFlashPartial(nullptr, 0, 1, false); }},
        {"test flash, null handle", noModule,
         [](O&) { return KivLib_TestSpiFlash(nullptr, 0, 1, false, 0); }},
        {"program FPGA, null handle", noModule, [&](O&) { return KivLib_ProgramFpga(nullptr, data, 4); }},
        {"program FPGA, zero length", ok, [&](O&) { return KivLib_ProgramFpga(fx3, nullptr, 0); }},
        {"program FPGA, null data", null, [&](O&) { return KivLib_ProgramFpga(fx3, nullptr, 4); }},
        {"program FPGA from file, null handle", noModule,
         [&](O&) { return KivLib_ProgramFpgaFromFile(nullptr, path); }},
        {"program FPGA from file, null path", null,
         [&](O&) { return KivLib_ProgramFpgaFromFile(ftdi, nullptr); }},
        {"boot, null handle", noModule, [](O&) { return KivLib_BootFpgaFromSpiFlash(nullptr, 100); }},
        {"progress, null handle", noModule,
         [](O&) { return KivLib_SetProgressCallbackFunction(nullptr, 0, nullptr, nullptr); }},
        {"open I2C, null handle", noModule, [](O&) { return KivLib_OpenI2cAccess(nullptr, 100000); }},
        {"close I2C, null handle", noModule, [](O&) { return KivLib_CloseI2cAccess(nullptr); }},
        {"I2C read, null handle", noModule,
         [](O& o) { return KivLib_I2cRead(nullptr, 0x50, 0, 1, o.Bytes(), 4); }},
        {"I2C read, zero length", ok, [&](O&) { return KivLib_I2cRead(ftdi, 0x50, 0, 1, nullptr, 0); }},
        {"I2C read, null buffer", null, [&](O&) { return KivLib_I2cRead(ftdi, 0x50, 0, 1, nullptr, 4); }},
        {"I2C write, null handle", noModule,
         [&](O&) { return KivLib_I2cWrite(nullptr, 0x50, 0, 1, data, 4); }},
        {"I2C write, zero length", ok, [&](O&) { return KivLib_I2cWrite(fx3, 0x50, 0, 1, nullptr, 0); }},
        {"I2C write, null data", null, [&](O&) { return KivLib_I2cWrite(fx3, 0x50, 0, 1, nullptr, 4); }},
        {"clear EEPROM, null handle", noModule, [](O&) { return KivLib_ClearEeprom(nullptr); }},
        // JTAG and base board on FTDI channels only, the FX3's own flash on FX3 channels only; the handle and
        // the pointers come before the interface.
        {"JTAG scan, null handle", noModule,
         [](O&) { return KivLib_Jtag_ReadWrite(nullptr, nullptr, nullptr, nullptr, 0); }},
        {"JTAG scan, zero bits", ok,
         [&](O&) { return KivLib_Jtag_ReadWrite(fx3, nullptr, nullptr, nullptr, 0); }},
        {"JTAG scan, null TMS", null,
         [&](O& o) { return KivLib_Jtag_ReadWrite(ftdi, nullptr, data, o.Bytes(), 8); }},
        {"JTAG scan, null TDI", null,
         [&](O& o) { return KivLib_Jtag_ReadWrite(ftdi, data, nullptr, o.Bytes(), 8); }},
        {"JTAG scan, null TDO", null, [&](O&) { return KivLib_Jtag_ReadWrite(fx3, data, data, nullptr, 8); }},
        {"JTAG scan, FX3", notFtdi,
         [&](O& o) { return KivLib_Jtag_ReadWrite(fx3, data, data, o.Bytes(), 8); }},
        {"open JTAG, null handle", noModule, [](O&) { return KivLib_OpenJtagAccess(nullptr, 1000000); }},
        {"open JTAG, FX3", notFtdi, [&](O&) { return KivLib_OpenJtagAccess(fx3, 1000000); }},
        {"JTAG open state, null handle", noModule,
         [](O& o) { return KivLib_JtagIsOpen(nullptr, o.As<bool>()); }},
        {"JTAG open state, null out", null, [&](O&) { return KivLib_JtagIsOpen(ftdi, nullptr); }},
        {"JTAG open state, null out before interface", null,
         [&](O&) { return KivLib_JtagIsOpen(fx3, nullptr); }},
        {"JTAG open state, FX3", notFtdi, [&](O& o) { return KivLib_JtagIsOpen(fx3, o.As<bool>()); }},
        {"close JTAG, FX3", notFtdi, [&](O&) { return KivLib_CloseJtagAccess(fx3); }},
        {"close JTAG, null handle", noModule, [](O&) { return KivLib_CloseJtagAccess(nullptr); }},
        {"JTAG clock, FX3", notFtdi, [&](O&) { return KivLib_JtagSetClockRate(fx3, 1000000); }},
        {"JTAG clock, null handle", noModule, [](O&) { return KivLib_JtagSetClockRate(nullptr, 1000000); }},
        {"COM port, null handle", noModule,
         [](O& o) { return KivLib_GetFtdiDeviceComPortNumber(nullptr, o.Bytes()); }},
        {"COM port, null out", null, [&](O&) { return KivLib_GetFtdiDeviceComPortNumber(ftdi, nullptr); }},
        {"COM port, FX3", notFtdi, [&](O& o) { return KivLib_GetFtdiDeviceComPortNumber(fx3, o.Bytes()); }},
        {"device mode, null handle", noModule,
         [](O&) { return KivLib_SetBaseboardFtdiDeviceMode(nullptr, 1); }},
        {"device mode, FX3", notFtdi, [&](O&) { return KivLib_SetBaseboardFtdiDeviceMode(fx3, 1); }},
        {"cycle port, null handle", noModule, [](O&) { return KivLib_CycleFtdiDevicePort(nullptr, true); }},
        {"cycle port, FX3", notFtdi, [&](O&) { return KivLib_CycleFtdiDevicePort(fx3, true); }},
        {"FX3 flash, null handle", noModule,
         [](O&) { return KivLib_ProgramCypressFx3SpiFlash(nullptr, nullptr); }},
        {"FX3 flash, null path", null, [&](O&) { return KivLib_ProgramCypressFx3SpiFlash(ftdi, nullptr); }},
        {"FX3 flash, FTDI", notFx3, [&](O&) { return KivLib_ProgramCypressFx3SpiFlash(ftdi, path); }},
        {"FX3 erase, null handle", noModule, [](O&) { return KivLib_EraseCypressFx3SpiFlash(nullptr); }},
        {"FX3 erase, FTDI", notFx3, [&](O&) { return KivLib_EraseCypressFx3SpiFlash(ftdi); }},
        // Unprogrammed modules.
        {"blank count, null handle", noEnumerator,
         [](O& o) { return KivLib_GetConnectedUnprogrammedModuleCount(nullptr, o.Bytes()); }},
        {"blank count, null count", null,
         [&](O&) { return KivLib_GetConnectedUnprogrammedModuleCount(E, nullptr); }},
        {"blank info, null handle", noEnumerator,
         [](O& o) {
             return KivLib_GetUnprogrammedModuleInfo(nullptr, 0, o.As<UnprogrammedModuleInfo_t>(), 72);
         }},
        {"blank info, null record", null,
         [&](O&) { return KivLib_GetUnprogrammedModuleInfo(E, 0, nullptr, 72); }},
        {"blank info, size 71", size,
         [&](O& o) { return KivLib_GetUnprogrammedModuleInfo(E, 0, o.As<UnprogrammedModuleInfo_t>(), 71); }},
        {"blank info, nothing enumerated", KIVLIB_ERROR_INVALID_MODULE_INDEX,
         [&](O& o) {
             // Asking for a record by index does not start an enumeration, unlike asking for the
             // count. On an enumerator without lists even index 0 is therefore out of range.
             return KivLib_GetUnprogrammedModuleInfo(fresh, 0, o.As<UnprogrammedModuleInfo_t>(), 72);
         }},
        {"blank channel, null handle", noEnumerator,
         [](O& o) {
             return KivLib_CreateUnprogrammedModuleChannel(nullptr, 0,
                                                           o.As<KivLibUnprogrammedChannelHandle>());
         }},
        {"blank channel, null out", null,
         [&](O&) { return KivLib_CreateUnprogrammedModuleChannel(E, 0, nullptr); }},
        {"blank channel, nothing enumerated", KIVLIB_ERROR_INVALID_MODULE_INDEX,
         [&](O& o) {
             return KivLib_CreateUnprogrammedModuleChannel(fresh, 0, o.As<KivLibUnprogrammedChannelHandle>());
         }},
        {"destroy blank channel, null pointer", null,
         [](O&) { return KivLib_DestroyUnprogrammedModuleChannel(nullptr); }},
        {"blank progress, null handle", noModule,
         [](O&) {
             return KivLib_SetUnprogrammedModuleProgressCallbackFunction(nullptr, 0, nullptr, nullptr);
         }},
        {"blank progress, module channel", noModule,
         [&](O&) {
             // The channel is open and valid, but as a module channel. Its kind has to be noticed
             // before anything is done with it as an unprogrammed one.
             return KivLib_SetUnprogrammedModuleProgressCallbackFunction(ChannelAsUnprogrammed(), 0, nullptr,
                                                                         nullptr);
         }},
        {"provision, null enumerator", noEnumerator,
         [&](O&) { return KivLib_ProgramModuleEeprom(nullptr, nullptr, nullptr, nullptr, 1, 1, 1); }},
        {"provision, null channel", noModule,
         [&](O&) { return KivLib_ProgramModuleEeprom(E, nullptr, nullptr, nullptr, 1, 1, 1); }},
        {"provision, module channel", noModule,
         [&](O&) {
             // The other arguments name a real family and configuration, so just the kind of the
             // channel stands in the way of programming.
             return KivLib_ProgramModuleEeprom(E, ChannelAsUnprogrammed(), kFamily, kConfiguration, 1, 1, 1);
         }},
        {"provision, null family", null,
         [&](O&) { return KivLib_ProgramModuleEeprom(E, unprogrammed, nullptr, kConfiguration, 1, 1, 1); }},
        {"provision, null configuration", null,
         [&](O&) { return KivLib_ProgramModuleEeprom(E, unprogrammed, kFamily, nullptr, 1, 1, 1); }},
        {"provision, family in other case", KIVLIB_ERROR_INVALID_FAMILY_NAME,
         [&](O&) {
             // The same family in capitals, sent through a valid channel: the name is looked up
             // with its case before the configuration is considered.
             return KivLib_ProgramModuleEeprom(E, unprogrammed, "TOLVA GX7", kConfiguration, 1, 1, 1);
         }},
        {"provision, unknown configuration", KIVLIB_ERROR_INVALID_STANDARD_CONFIGURATION,
         [&](O&) { return KivLib_ProgramModuleEeprom(E, unprogrammed, kFamily, "GX7", 1, 1, 1); }},
    };

    for (const Case_t& c : cases)
    {
        // A new buffer for each case, so a byte written by one call cannot be blamed on the next.
        // Failures do not end the loop; each is reported with the name of its case.
        OutArguments_t out;
        EXPECT_EQ(c.expected, c.call(out)) << c.name;
        EXPECT_TRUE(out.Untouched()) << c.name;
    }
}

TEST_F(KivLibExportChecks, EachHandleIsDestroyedOnlyAsWhatItIs)
{
    // A handle of the other kind is refused and stays the caller's to give back as what it is.
    KivLibUnprogrammedChannelHandle moduleAsBlank = ChannelAsUnprogrammed();
    // The handle variable must keep its value after a refusal. Were it cleared as after a success,
    // the caller would lose the channel without its having been closed.
    EXPECT_EQ(KIVLIB_ERROR_INVALID_MODULE_HANDLE, KivLib_DestroyUnprogrammedModuleChannel(&moduleAsBlank));
    EXPECT_EQ(ChannelAsUnprogrammed(), moduleAsBlank);
    KivLibChannelHandle blankAsModule = UnprogrammedAsChannel();
    EXPECT_EQ(KIVLIB_ERROR_INVALID_MODULE_HANDLE, KivLib_DestroyModuleChannel(&blankAsModule));
    EXPECT_EQ(UnprogrammedAsChannel(), blankAsModule);
    KivLibEnumeratorHandle foreign = ForeignEnumerator();
    EXPECT_EQ(KIVLIB_ERROR_INVALID_ENUMERATOR_HANDLE, KivLib_DestroyModuleEnumerator(&foreign));

    uint8_t count = 0;
    // After the refused calls both channels are used as what they are, which shows that the
    // attempts to destroy them under the wrong type left them open.
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_GetConfigurationPropertyCount(ftdi, &count));
    EXPECT_LT(0, count);
    // A lambda without captures converts to the plain function pointer that the export takes.
    auto noProgress = [](int, int, int, void*) {};
    EXPECT_EQ(KIVLIB_SUCCESS,
              KivLib_SetUnprogrammedModuleProgressCallbackFunction(unprogrammed, 0, noProgress, nullptr));

    // A null handle is nothing to do; a destroyed one is no longer reached.
    KivLibChannelHandle none = nullptr;
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleChannel(&none));
    // Copied before the destroy call, which clears the variable it is given; the copy keeps the
    // old value for the two checks below.
    KivLibChannelHandle stale = fx3;
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleChannel(&fx3));
    EXPECT_EQ(nullptr, fx3);
    EXPECT_EQ(KIVLIB_ERROR_INVALID_MODULE_HANDLE, KivLib_EraseCypressFx3SpiFlash(stale));
    // Destroying the same channel twice is an error, not a second success, when it is done through
    // a copied handle. Through the original variable, which is now null, it would succeed, as it
    // does in TearDown.
    EXPECT_EQ(KIVLIB_ERROR_INVALID_MODULE_HANDLE, KivLib_DestroyModuleChannel(&stale));
}

TEST_F(KivLibExportChecks, ModuleInfoWritesEveryFieldButNotThePaddingAfterTheRevision)
{
    constexpr unsigned char kPattern = 0xA5;
    ModuleInfo_t info;
    // Filled with a pattern instead of being zero-initialised, so that a write to the padding
    // would show even if it wrote zeros.
    std::memset(&info, kPattern, sizeof(info));
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetModuleInfo(loaded, 0, &info, sizeof(info)));
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    // The revision is the single byte at offset 128 and the next field starts at 132, so 129, 130
    // and 131 belong to no field. They must keep what the caller had there.
    for (std::size_t offset = 129; offset < 132; ++offset)
        EXPECT_EQ(kPattern, bytes[offset]) << "padding byte " << offset;
    // Index 0 may be either module, as both were provisioned with the same family and revision.
    EXPECT_STREQ(kFamily, info.productFamilyName);
    EXPECT_EQ(1, info.revision);
    // A text field holds zeros after its text, not what the caller left there.
    const std::size_t familyLength = std::strlen(kFamily);
    // The name has 9 characters, so the check starts at position 9 with the terminating zero and
    // runs to the end of the array.
    EXPECT_TRUE(std::all_of(info.productFamilyName + familyLength, std::end(info.productFamilyName),
                            [](char c) { return c == 0; }));
}

// Every flash operation on either bridge takes a range whole or not at all: a range that runs past the end
// of the flash, or whose end wraps in 32 bits, is refused with the operation's code before anything reaches
// the flash, and nothing is written into the caller's buffer or file.
TEST_F(KivLibExportChecks, FlashRangesPastTheEndAreRefusedOnBothBridgesBeforeAnyTransfer)
{
    const std::string image = scratch.file("image.bin");
    const std::string readBack = scratch.file("read.bin");
    // Filled just by the read operation and left empty by the others, which is how the loop below
    // knows whether there are bytes to compare.
    std::vector<uint8_t> buffer;

    struct Operation_t
    {
        const char* name;
        // The code for a range that does not fit. It belongs to the kind of operation and not to
        // the range, so testing the flash answers with the programming code.
        KIVLIB_RESULT refused;
        std::function<KIVLIB_RESULT(KivLibChannelHandle, uint32_t start, uint32_t length)> run;
    };
    const Operation_t operations[] = {
        {"program", KIVLIB_ERROR_PROGRAM_FLASH,
         [&](KivLibChannelHandle channel, uint32_t start, uint32_t length) {
             // As long as the range claims, so the range itself is the one thing wrong with the
             // call.
             const std::vector<uint8_t> data(length, 0x3C);
             return KivLib_ProgramSpiFlash(channel, start, length, data.data(), 2, true, true, false, 0);
         }},
        {"program from file", KIVLIB_ERROR_PROGRAM_FLASH,
         [&](KivLibChannelHandle channel, uint32_t start, uint32_t length) {
             // This export takes no length; the range comes from the size of the file, which is
             // therefore written anew with the wanted length for each run.
             TestSupport::WriteBytes(image, std::vector<uint8_t>(length, 0x5A));
             return KivLib_ProgramSpiFlashFromFile(channel, start, image.c_str(), 2, true, true, false, 0);
         }},
        {"erase", KIVLIB_ERROR_ERASE_FLASH,
         [&](KivLibChannelHandle channel, uint32_t start, uint32_t length) {
             return KivLib_EraseSpiFlashPartial(channel, start, length, true);
         }},
        {"test", KIVLIB_ERROR_PROGRAM_FLASH,
         [&](KivLibChannelHandle channel, uint32_t start, uint32_t length) {
             return KivLib_TestSpiFlash(channel, start, length, true, TestPatternIncrementing);
         }},
        {"read", KIVLIB_ERROR_READ_FLASH,
         [&](KivLibChannelHandle channel, uint32_t start, uint32_t length) {
             // Filled with the untouched pattern before the call, so that bytes delivered by a
             // refused read can be told from the ones put here.
             buffer.assign(length, OutArguments_t::kUntouched);
             return KivLib_ReadSpiFlash(channel, start, length, buffer.data());
         }},
        {"read to file", KIVLIB_ERROR_READ_FLASH,
         [&](KivLibChannelHandle channel, uint32_t start, uint32_t length) {
             return KivLib_ReadSpiFlashToFile(channel, start, length, readBack.c_str());
         }},
    };
    const struct
    {
        const char* name;
        KivLibChannelHandle channel;
        std::shared_ptr<Simulator::CSpiFlash> flash;
    } bridges[] = {{"FTDI", ftdi, ftdiFlash}, {"FX3", fx3, fx3Flash}};

    for (const auto& bridge : bridges)
    {
        // Taken from each flash because the two differ in size, so the ranges below end exactly at
        // the end of the flash under test.
        const uint32_t size = bridge.flash->part().size;
        const struct
        {
            const char* name;
            uint32_t start;
            uint32_t length;
            // For 16 MiB the first range is 0xFFFF00 plus 0x100, which ends at 0x1000000 and fits;
            // a length of 0x101 goes one byte too far. In the third, 0xFFFFFF00 plus 0x200 is
            // 0x100 in 32 bits, an end that seems to lie inside the flash unless the sum is made
            // in more bits or the length is compared with the space left.
            bool accepted;
        } ranges[] = {
            {"ends at the end", size - 0x100, 0x100, true},
            {"one byte past the end", size - 0x100, 0x101, false},
            {"end wraps in 32 bits", 0xFFFFFF00u, 0x200, false},
        };
        for (const Operation_t& operation : operations)
            for (const auto& range : ranges)
            {
                SCOPED_TRACE(std::string(bridge.name) + ", " + operation.name + ", " + range.name);
                // An accepted read to a file leaves that file behind, so it is removed before each
                // run; otherwise the check that a refused read creates none would find the old
                // one.
                std::filesystem::remove(readBack);
                buffer.clear();
                // Taken for each run, as the accepted ranges do move the counters.
                const Simulator::SpiFlashCounters_t before = bridge.flash->counters();
                const KIVLIB_RESULT result = operation.run(bridge.channel, range.start, range.length);
                if (range.accepted)
                {
                    EXPECT_EQ(KIVLIB_SUCCESS, result);
                    if (!buffer.empty())
                    {
                        // Compared with the simulated flash itself, so the check holds whatever
                        // the earlier operations in the list left in this range.
                        EXPECT_EQ(bridge.flash->contents(range.start, range.length), buffer);
                    }
                    continue;
                }
                EXPECT_EQ(operation.refused, result);
                EXPECT_TRUE(FlashUntouchedSince(before, *bridge.flash));
                EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(),
                                        [](uint8_t b) { return b == OutArguments_t::kUntouched; }));
                EXPECT_FALSE(std::filesystem::exists(readBack));
            }
    }
}

// A read, a flash test or a programming of 4 GiB on a flash of 16 or 32 MiB is refused at once, before a
// buffer is sized from its length: the process's memory hardly rises, and nothing past the caller's 64 bytes
// to program is read (a read there ends the program). The allocation limit set for this program at its top
// turns a buffer of gigabytes into a failure at once, instead of seconds of filling memory.
TEST_F(KivLibExportChecks, AHugeLengthIsRefusedBeforeAnythingIsSizedFromIt)
{
    const std::string readBack = scratch.file("huge.bin");
    // Created before the first call, so that the rise checked at the end covers the calls of both
    // channels.
    const TestSupport::CPeakMemory memory;
    for (KivLibChannelHandle channel : {ftdi, fx3})
    {
        // Just 512 bytes behind a claimed length of nearly 4 GiB. The call stays within them
        // because it has to be refused before any byte is delivered.
        OutArguments_t out;
        EXPECT_EQ(KIVLIB_ERROR_READ_FLASH, KivLib_ReadSpiFlash(channel, 0, 0xFFFFFFFFu, out.Bytes()));
        EXPECT_TRUE(out.Untouched());
        EXPECT_EQ(KIVLIB_ERROR_READ_FLASH,
                  KivLib_ReadSpiFlashToFile(channel, 0, 0xFFFFFFFFu, readBack.c_str()));
        EXPECT_FALSE(std::filesystem::exists(readBack));
        // The test data are as large as the range, whichever pattern fills them.
        for (int pattern :
             {TestPatternRandom, TestPatternIncrementing, TestPatternAllZeros, TestPatternAllOnes})
            EXPECT_EQ(KIVLIB_ERROR_PROGRAM_FLASH,
                      KivLib_TestSpiFlash(channel, 0, 0xFFFFFFFFu, false, pattern))
                << "pattern " << pattern;
        // A data width of 2 leaves the flash's own setting as it is.
        const TestSupport::CGuardedBuffer data(64);
        EXPECT_EQ(KIVLIB_ERROR_PROGRAM_FLASH,
                  KivLib_ProgramSpiFlash(channel, 0, 0xFFFFFFFFu, data.data(), 2, false, true, false, 0));
    }
    // Compared with zero and not with a snapshot: neither SetUp nor the refused calls may have
    // read the flash. The erase counts below show in the same way that a programming is refused
    // before it clears any sector.
    EXPECT_EQ(0u, ftdiFlash->counters().bytesRead);
    EXPECT_EQ(0u, fx3Flash->counters().bytesRead);
    EXPECT_EQ(0u, ftdiFlash->counters().sectorErases);
    EXPECT_EQ(0u, fx3Flash->counters().sectorErases);
    // 16 MiB, the size of the smaller flash. A buffer for even a small part of the claimed length
    // would exceed it.
    EXPECT_LT(memory.Rise(), 16u << 20);
}

// A read into an existing file that no temporary can take the place of keeps the file's bytes until it is
// read whole, on either bridge, whether its first piece or one half-way through fails.
TEST_F(KivLibExportChecks, AReadKeepsAnExistingFileItCannotReplaceUntilItIsWholeOnBothBridges)
{
    constexpr uint32_t kStart = 0x100000;
    std::vector<uint8_t> image(2 * 0x10000); // two frames on the FT2232H
    // The shift makes the second frame differ from the first: byte 0 is 0, while byte 0x10000 is
    // 128, because 7 times 0x10000 leaves nothing in the low byte and 0x10000 >> 9 is 128. A frame
    // delivered twice would therefore not match.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    // Tells the progress callback when the read under way should fail and how to bring that about
    // on its bridge. The callback reaches it through the user pointer.
    struct Plan_t
    {
        std::function<void()> failNextTransfer;
        TestSupport::EReadEnd end = TestSupport::EReadEnd::Whole;
        // Records that the planned moment was reached, so that the fault is injected once and the
        // test can check afterwards that it happened at all.
        bool injected = false;
    };
    // Has no captures, so it can be passed as a plain function pointer. It makes the fault ready
    // from within the library's own progress report, which places the failure at a known point of
    // the read: at state 0, or in state 1 once the value is 50 or more. For a whole read neither
    // condition holds.
    auto failAsPlanned = [](int, int state, int value, void* user) {
        auto& plan = *static_cast<Plan_t*>(user);
        const bool now = plan.end == TestSupport::EReadEnd::FailsAtItsFirstPiece
                             ? state == 0
                             : plan.end == TestSupport::EReadEnd::FailsHalfWay && state == 1 && value >= 50;
        // Several reports can satisfy the half-way condition, for instance 50 and then 100.
        // Without this check each would inject another fault, and one could be left over for the
        // next read.
        if (now && !plan.injected)
            plan.failNextTransfer();
        plan.injected = plan.injected || now;
    };
    const struct
    {
        KivLibChannelHandle channel;
        std::shared_ptr<Simulator::CSpiFlash> flash;
        std::function<void()> failNextTransfer;
    } bridges[] = {
        {ftdi, ftdiFlash,
         [this] {
             // On this bridge a read call of the FTDI driver fails on port B.
             Simulator::FtdiFault_t fault;
             fault.call = Simulator::EFtdiCall::Read;
             fault.status = FT_OTHER_ERROR;
             ftdiBridge->portB().faults().inject(fault);
         }},
        {fx3, fx3Flash,
         [this] {
             // On this bridge the transfer is cut short on the response endpoint, so the failure
             // arrives as missing data and not as a driver status.
             fx3Bridge->injectTransferFault(
                 {Simulator::kFx3ResponseInEndpoint, Simulator::EFx3TransferFault::ShortPacket, 1, 16});
         }},
    };
    for (const auto& bridge : bridges)
    {
        SCOPED_TRACE(bridge.channel == ftdi ? "FT2232H" : "FX3");
        // Puts the image straight into the simulated flash, so the test does not depend on
        // programming.
        bridge.flash->load(kStart, image);
        Plan_t plan{bridge.failNextTransfer};
        // The library hands the pointer to plan back on later reads, so plan has to outlive the
        // reads on this channel that follow. It does, as they are made before the end of this
        // loop's body.
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_SetProgressCallbackFunction(
                                      bridge.channel, ProgressOperationSpiFlashRead, failAsPlanned, &plan));
        TestSupport::ExpectExistingFilesKeptUntilTheReadIsWhole(
            [&](const std::string& path, TestSupport::EReadEnd end) {
                // The helper can call this more than once with different ends, so the plan is set
                // afresh for each read.
                plan.end = end;
                plan.injected = false;
                const KIVLIB_RESULT result = KivLib_ReadSpiFlashToFile(
                    bridge.channel, kStart, static_cast<uint32_t>(image.size()), path.c_str());
                // Makes sure that a read meant to fail did meet its fault, and that a whole read
                // met none. Without it, a callback that was not called would look like a failure
                // handled well.
                EXPECT_EQ(end != TestSupport::EReadEnd::Whole, plan.injected);
                return result;
            },
            image);
    }
}

TEST_F(KivLibExportChecks, ProductFamilyInfoIsFilledWholeOnlyForItsOwnSize)
{
    uint8_t families = 0;
    // Asked on the enumerator that has loaded nothing, this count loads the configuration data by
    // itself. The call for the first family below depends on it; on its own it would report that
    // the data is not loaded.
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetProductFamilyCount(fresh, &families));
    // Four families, so 4 is the first index past the end, which the table of checks uses for its
    // refused family index.
    EXPECT_EQ(4, families);
    ProductFamilyInfo_t info;
    // Filled with a pattern first, so the name matches just if the library also writes the
    // terminating zero.
    std::memset(&info, 0xA5, sizeof(info));
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetProductFamilyInfo(fresh, 0, &info, sizeof(info)));
    EXPECT_STREQ(kFamily, info.name);
    EXPECT_EQ(3, info.standardConfigurationCount);
    EXPECT_EQ(FpgaVendorXilinx, info.fpgaVendor);
    EXPECT_EQ(ModuleTypeFpga, info.moduleType);
}
} // namespace
