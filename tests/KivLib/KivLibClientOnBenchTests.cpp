// Uses the core library as an outside host program does: only its public header and libKivLib.so, on the
// bench a user would give it in KIV_BENCH. Two FT2232H base boards and two FX3 modules, one of them blank.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "KivLib.h"
#include "TestSupport/BenchFile.h"
#include "TestSupport/FileDestinations.h"

namespace
{
// DS28CN01 memory of a Tolva GX7 (family 0x0017), revision 1: serial number, product number, the four
// configuration bytes from address 8, erased bytes, the MAC address at 0x18.
#define KIV_TOLVA_MEMORY(serialLow, macLow)                                                                  \
    "[0, 0, 0, " #serialLow ", 0, 23, 0, 1, 16, 4, 18, 100, 255, 255, 255, 255, 255, 255, 255, 255, 255, "   \
    "255, 255, 255, 0, 10, 53, 0, 0, " #macLow "]"

// Drives the library's exports against a bench described by the JSON text below, which a global
// test environment receives before the first test runs. The fixture gives each test a new
// enumerator, opens channels by serial number and, afterwards, gives the channels back before the
// enumerator. The serial numbers in the JSON are thus the keys of the tests: 101 and 102 sit on
// the FT2232H boards, 201 on an FX3, and the last FX3 has an EEPROM without contents. One test
// lets a child process exit while a thread still works, and relies on the exit handler registered
// at start-up.
const char* const kBenchFile = R"({
  "ft2232h": [
    {"comPorts": {"B": 7}, "ports": {
      "A": {"low": [{"type": "jtag-chain", "devices": [
        {"irLength": 6, "idcode": "0x13631093", "idcodeInstruction": "0x09"}]}]},
      "B": {"low": [{"type": "module-board", "baseboardType": 29, "firmwareDate": [2016, 9, 13],
                     "i2cDevices": [{"type": "ds28cn01", "memory": )" KIV_TOLVA_MEMORY(101, 1) R"(}]}]}}},
    {"ports": {
      "B": {"low": [{"type": "module-board", "systemController": false,
                     "i2cDevices": [{"type": "ds28cn01", "memory": )" KIV_TOLVA_MEMORY(102, 2) R"(}]}]}}}
  ],
  "fx3": [
    {"serial": "SIM-FX3-MODULE", "running": "bootFlash", "bootFlashImage": "placeholder",
     "bootFlash": {"part": "W25Q128JV"}, "moduleFlash": {"part": "N25Q256A"},
     "i2c": [{"type": "ds28cn01", "memory": )" KIV_TOLVA_MEMORY(201, 3) R"(}]},
    {"serial": "SIM-FX3-BLANK", "running": "bootFlash", "bootFlashImage": "placeholder",
     "bootFlash": {"part": "W25Q128JV"}, "i2c": [{"type": "ds28cn01"}]}
  ]
})";

TestSupport::BenchFileOptions_t Options()
{
    TestSupport::BenchFileOptions_t options;
    // The log test at the end searches below the bench folder, so this option and the path used
    // there belong together.
    options.logsInFolder = true;
    options.virtualTime = true;
    return options;
}

// googletest takes ownership of the environment and deletes it after the run, so nothing here may
// delete it. The call sits in an initialiser so that it happens before main starts the tests.
const auto* const g_bench =
    ::testing::AddGlobalTestEnvironment(new TestSupport::CBenchFileEnvironment(kBenchFile, Options()));

// A thread of the host program that still works the modules while the process exits. Registered before the
// libraries make any state of their own, the handler below runs once every static that exit() destroys is
// gone, and keeps the process until the thread has done two more rounds on the hardware; the thread reports
// each round here. A thread that met freed state is a sanitizer report; one whose calls failed ends the
// process with status 2. The process then ends at once, as the thread would otherwise meet the sanitizer's
// own checks at exit.
struct ExitingProcessThread_t
{
    // Set just by the exit test, inside its child process. Another exit of this program finds it
    // false, and the handler then returns without waiting.
    std::atomic<bool> armed{false};
    std::atomic<int> rounds{0};
    // Once set it stays set, so one failed round counts however many good ones follow it.
    std::atomic<bool> failed{false};
};
// Atomics have trivial destructors and these start from constants, so the thread and the exit
// handler can still use this object after the destructors of other statics have run.
ExitingProcessThread_t g_exitingProcessThread;

void LetTheThreadWorkOnWhileExiting()
{
    if (!g_exitingProcessThread.armed)
        return;
    // Two more rounds, because the one under way may have begun before the statics were destroyed.
    // With 5 rounds done the wait is for 7: round 6 may have started earlier, round 7 starts and
    // ends after this point.
    const int wanted = g_exitingProcessThread.rounds + 2;
    // Each turn sleeps at least a millisecond, so a stalled thread holds up the exit for about a
    // minute and not for ever.
    for (int waited = 0; waited < 60000 && g_exitingProcessThread.rounds < wanted; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (g_exitingProcessThread.failed || g_exitingProcessThread.rounds < wanted)
    {
        std::fputs("the thread failed or stalled while the process exited\n", stderr);
        // Calling exit again from a handler that exit runs is undefined, so the status is
        // delivered with _exit. It flushes no streams, which does no harm to the message above, as
        // stderr is unbuffered.
        _exit(2);
    }
    _exit(0);
}

// Handlers and the destructors of statics run in the reverse order of their registration, so
// registering during static initialisation is what makes this one run late. The variable's value
// is not needed, just the call that initialises it.
[[maybe_unused]] const int g_exitHandler = std::atexit(LetTheThreadWorkOnWhileExiting);

// A configuration image the module boards' FPGAs accept: padding, the sync word, the length, the payload.
std::vector<uint8_t> FpgaImage()
{
    std::vector<uint8_t> image(16, 0xFF);
    // The last four bytes hold the length, most significant byte first: 0x00000064 is 100, the
    // number of payload bytes the next loop adds. Change both together. The whole image is 16 + 8
    // + 100 = 124 bytes.
    for (uint8_t byte : {0xAA, 0x99, 0x55, 0x66, 0x00, 0x00, 0x00, 0x64})
        image.push_back(byte);
    for (int i = 0; i < 100; ++i)
        image.push_back(static_cast<uint8_t>(i * 7));
    return image;
}

// Holds one enumerator and the channels opened from it during a test. Tests get channels through
// Channel(), which records them, so a test that stops early at an ASSERT still has them destroyed
// in TearDown.
class KivLibClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string keys = TestSupport::CBenchFileEnvironment::folder() + "/eeprom-keys.json";
        // The temporary stream is closed at the end of this statement, so the key file is complete
        // before its path is put in the environment and the enumerator is created.
        std::ofstream(keys) << R"({"ds28cn01Secret": "0123456789ABCDEF"})";
        setenv("KIV_EEPROM_KEYS", keys.c_str(), 1);
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateModuleEnumerator(&enumerator));
    }

    void TearDown() override
    {
        // Taken by reference because the library clears the handle it is given. Channels go first,
        // while the enumerator they came from still exists.
        for (KivLibChannelHandle& channel : channels)
            EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleChannel(&channel));
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyModuleEnumerator(&enumerator));
        EXPECT_EQ(nullptr, enumerator);
        unsetenv("KIV_EEPROM_KEYS");
    }

    KivLibChannelHandle Channel(uint32_t serialNumber)
    {
        KivLibChannelHandle channel = nullptr;
        EXPECT_EQ(KIVLIB_SUCCESS,
                  KivLib_CreateModuleChannelBySerialNumber(enumerator, serialNumber, &channel));
        // Recorded even when creation failed: the handle is then null, and destroying a null
        // handle succeeds, so TearDown adds no second failure.
        channels.push_back(channel);
        return channel;
    }

    // Looks the module up by walking the indexes, so the tests do not depend on the order in which
    // the library lists modules. An unknown serial number fails the test without stopping it and
    // gives a zeroed record, on which the caller's own expectations then fail as well.
    ModuleInfo_t InfoOf(uint32_t serialNumber)
    {
        uint8_t count = 0;
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedModuleCount(enumerator, &count));
        for (uint8_t index = 0; index < count; ++index)
        {
            ModuleInfo_t info{};
            EXPECT_EQ(KIVLIB_SUCCESS, KivLib_GetModuleInfo(enumerator, index, &info, sizeof(info)));
            if (info.serialNumber == serialNumber)
                return info;
        }
        ADD_FAILURE() << "no module with serial number " << serialNumber;
        return ModuleInfo_t{};
    }

    KivLibEnumeratorHandle enumerator = nullptr;
    std::vector<KivLibChannelHandle> channels;
};

TEST_F(KivLibClient, FindsEveryModuleWithWhatItIs)
{
    uint8_t count = 0;
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedModuleCount(enumerator, &count));
    // Serial numbers 101, 102 and 201; the FX3 module with the blank EEPROM is not counted here.
    // No enumeration was asked for, so the count query has to run one itself.
    EXPECT_EQ(3, count);

    const ModuleInfo_t ftdi = InfoOf(101);
    EXPECT_STREQ("Tolva GX7", ftdi.productFamilyName);
    EXPECT_EQ(1, ftdi.revision);
    EXPECT_EQ(0x000A35000001ull, ftdi.macAddress);
    EXPECT_STREQ("00:0A:35:00:00:01", ftdi.macAddressText);
    EXPECT_STREQ("FTDI 2232H", ftdi.interfaceName);
    EXPECT_EQ(ModuleTypeFpga, ftdi.moduleType);
    EXPECT_EQ(FpgaVendorXilinx, ftdi.fpgaVendor);
    EXPECT_EQ(BaseboardTypeTolvaKt1R2, ftdi.baseboardType);
    EXPECT_EQ(2016, ftdi.firmwareYear);
    EXPECT_EQ(9, ftdi.firmwareMonth);
    EXPECT_EQ(13, ftdi.firmwareDay);
    EXPECT_STREQ("Maxim DS28CN01", ftdi.eepromChipName);
    // The bench file gives this board no system controller, so there is nothing to report a base
    // board type, unlike the first board with its type and firmware date.
    EXPECT_EQ(BaseboardTypeNone, InfoOf(102).baseboardType);
    const ModuleInfo_t fx3 = InfoOf(201);
    EXPECT_EQ(ModuleInterfaceCypressFx3, fx3.interfaceType);
    EXPECT_STREQ("Cypress FX3", fx3.interfaceName);

    // The properties as the module's EEPROM gives them.
    KivLibChannelHandle channel = Channel(101);
    uint8_t properties = 0;
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConfigurationPropertyCount(channel, &properties));
    EXPECT_EQ(8, properties);
    ModuleConfigProperty_t property{};
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConfigurationProperty(channel, 0, &property, sizeof(property)));
    EXPECT_STREQ("FPGA Device", property.description);
    EXPECT_STREQ("XC7A35T", property.value);
}

TEST_F(KivLibClient, ProgramsReadsAndBootsOnBothInterfaces)
{
    const std::vector<uint8_t> image = FpgaImage();
    for (uint32_t serialNumber : {101u, 201u})
    {
        SCOPED_TRACE(serialNumber);
        KivLibChannelHandle channel = Channel(serialNumber);
        ASSERT_EQ(KIVLIB_SUCCESS,
                  KivLib_ProgramSpiFlash(channel, 0, static_cast<uint32_t>(image.size()), image.data(),
                                         SpiFlashDataWidthX1, false, true, false, 0));
        std::vector<uint8_t> read(image.size());
        ASSERT_EQ(KIVLIB_SUCCESS,
                  KivLib_ReadSpiFlash(channel, 0, static_cast<uint32_t>(read.size()), read.data()));
        EXPECT_EQ(image, read);
        // Booting needs the image that was just written at address 0, so it must follow the
        // programming. Loading the same bytes straight into the FPGA comes last and does not
        // involve the flash contents.
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib_BootFpgaFromSpiFlash(channel, 2000));
        EXPECT_EQ(KIVLIB_SUCCESS,
                  KivLib_ProgramFpga(channel, image.data(), static_cast<uint32_t>(image.size())));
    }
}

TEST_F(KivLibClient, AReadIntoAFileWritesWhereThePathLeadsOnBothInterfaces)
{
    std::vector<uint8_t> image(0x18000);
    // The multiple of 13 repeats every 256 bytes; adding i >> 8 makes neighbouring pages differ,
    // so a swapped or repeated page shows. Byte 0 is 0, byte 256 is 1.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    const auto length = static_cast<uint32_t>(image.size());
    const uint32_t start = 0x100000;
    for (uint32_t serialNumber : {101u, 201u})
    {
        SCOPED_TRACE(serialNumber);
        KivLibChannelHandle channel = Channel(serialNumber);
        ASSERT_EQ(KIVLIB_SUCCESS, KivLib_ProgramSpiFlash(channel, start, length, image.data(),
                                                         SpiFlashDataWidthX1, false, false, false, 0));
        // The helper picks the paths and gets the expected bytes; the lambda does no more than
        // read this range of this channel into the path it is handed.
        TestSupport::ExpectReadsGoWhereThePathLeads(
            [&](const std::string& path) {
                return KivLib_ReadSpiFlashToFile(channel, start, length, path.c_str());
            },
            image);
    }
}

TEST_F(KivLibClient, ReachesI2cAndScansJtagOnTheBaseBoard)
{
    KivLibChannelHandle channel = Channel(101);
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_OpenI2cAccess(channel, 100000));
    uint8_t serial[4] = {};
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_I2cRead(channel, 0x5C, 0, I2cSubaddressOneByte, serial, sizeof(serial)));
    // The EEPROM starts with the serial number, most significant byte first, so 101 is found in
    // the fourth byte.
    EXPECT_EQ(101, serial[3]);
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_CloseI2cAccess(channel));

    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_OpenJtagAccess(channel, 1000000));
    bool open = false;
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_JtagIsOpen(channel, &open));
    EXPECT_TRUE(open);
    // Reset, Run-Test/Idle, Select-DR, Capture-DR, Shift-DR, 32 bits out.
    const uint8_t tms[6] = {0x5F, 0, 0, 0, 0, 0x01}, tdi[6] = {};
    uint8_t tdo[7] = {};
    tdo[6] = 0xA5; // beyond the 41 bits' six bytes: never written
    // The bits go out lowest first: 0x5F is five ones for reset, then 0, 1, 0, and the next 0
    // enters Shift-DR. That makes 9 bits before the 32 data bits, 41 in all; the last bit, bit 0
    // of the sixth byte, is 1 and leaves Shift-DR. After a reset the data register is the IDCODE,
    // so no instruction is loaded first.
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_Jtag_ReadWrite(channel, tms, tdi, tdo, 41));
    uint32_t idcode = 0;
    // Skips the 9 bits spent on the way to Shift-DR. Bit 0 of the code is bit 1 of tdo[1], and bit
    // 31 is bit 40 of the scan, bit 0 of tdo[5].
    for (unsigned i = 0; i < 32; ++i)
        if (tdo[(9 + i) / 8] & (1u << ((9 + i) % 8)))
            idcode |= 1u << i;
    EXPECT_EQ(0x13631093u, idcode);
    EXPECT_EQ(0xA5, tdo[6]);
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_CloseJtagAccess(channel));
}

TEST_F(KivLibClient, SwitchesTheDeviceModeOnlyWhereASystemControllerAnswered)
{
    KivLibChannelHandle withController = Channel(101);
    uint8_t port = 0xEE;
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_GetFtdiDeviceComPortNumber(withController, &port));
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_SetBaseboardFtdiDeviceMode(withController, FtdiDeviceModeXilinxJtag));
    EXPECT_EQ(KIVLIB_ERROR_NO_SYSTEM_CONTROLLER,
              KivLib_SetBaseboardFtdiDeviceMode(Channel(102), FtdiDeviceModeStandard));
}

TEST_F(KivLibClient, ProgramsTheFx3BootFlash)
{
    KivLibChannelHandle channel = Channel(201);
    // Resolves the running program's own path, so the image is found beside the executable
    // whatever the working directory is.
    const std::string image = std::filesystem::canonical("/proc/self/exe").parent_path().string() +
                              "/target/CypressFx3/VelmorantFx3SlaveFifoApplication.img";
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_EraseCypressFx3SpiFlash(channel));
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_ProgramCypressFx3SpiFlash(channel, image.c_str()));
    // A missing file is reported with the programming code here, not with a code for files that
    // are not found.
    EXPECT_EQ(KIVLIB_ERROR_FX3_PROGRAM_FLASH, KivLib_ProgramCypressFx3SpiFlash(channel, "missing.img"));

    // A file that is not an FX3 firmware image is refused, and the caller is told why.
    const std::string notes = TestSupport::CBenchFileEnvironment::folder() + "/release-notes.img";
    std::ofstream(notes, std::ios::binary | std::ios::trunc) << std::string(280, 'x');
    const KIVLIB_RESULT refused = KivLib_ProgramCypressFx3SpiFlash(channel, notes.c_str());
    EXPECT_EQ(KIVLIB_ERROR_NOT_FX3_FIRMWARE_IMAGE, refused);
    EXPECT_STREQ("The file is not an FX3 firmware image", KivLib_GetErrorString(refused));
}

TEST_F(KivLibClient, ProvisionsTheBlankModuleAndFindsItProgrammed)
{
    uint8_t blank = 0;
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedUnprogrammedModuleCount(enumerator, &blank));
    ASSERT_EQ(1, blank);
    UnprogrammedModuleInfo_t info{};
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetUnprogrammedModuleInfo(enumerator, 0, &info, sizeof(info)));
    EXPECT_EQ(0x5C, info.i2cAddress);
    EXPECT_STREQ("Undefined", info.text);
    EXPECT_EQ(ModuleInterfaceCypressFx3, info.interfaceType);

    KivLibUnprogrammedChannelHandle channel = nullptr;
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_CreateUnprogrammedModuleChannel(enumerator, 0, &channel));
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_ProgramModuleEeprom(enumerator, channel, "Tolva GX7", "GX7-A100-2C", 301,
                                                         2, 0x000A35000301ull));
    EXPECT_EQ(KIVLIB_SUCCESS, KivLib_DestroyUnprogrammedModuleChannel(&channel));
    EXPECT_EQ(nullptr, channel);

    // The module's data changed after the enumerator made its lists, so both kinds are enumerated
    // again before the counts are read.
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_EnumerateProgrammedAndUnprogrammedModules(enumerator, true, true));
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedUnprogrammedModuleCount(enumerator, &blank));
    EXPECT_EQ(0, blank);
    // No module in the bench file has serial number 301, so finding it shows that the values just
    // programmed were read back from the EEPROM.
    const ModuleInfo_t provisioned = InfoOf(301);
    EXPECT_STREQ("Tolva GX7", provisioned.productFamilyName);
    EXPECT_STREQ("GX7-A100-2C", provisioned.configurationName);
    EXPECT_EQ(2, provisioned.revision);
    EXPECT_EQ(0x000A35000301ull, provisioned.macAddress);
    EXPECT_EQ(ModuleInterfaceCypressFx3, provisioned.interfaceType);
}

TEST_F(KivLibClient, ThreadWorkingWhileTheProcessExitsFindsEverythingItUses)
{
    // Enumerations and flash reads over both interfaces: the handles, the channels, the drivers' devices and
    // the bench, on every thread they start.
    KivLibEnumeratorHandle modules = enumerator;
    KivLibChannelHandle ftdi = Channel(101);
    KivLibChannelHandle fx3 = Channel(201);
    // The statement runs in a child process, so the exit ends that process and the test program
    // goes on to TearDown with its own handles. The child waits for a first full round, arms the
    // handler and calls exit; the status 0 expected here then comes from the handler.
    EXPECT_EXIT(
        {
            std::thread([modules, ftdi, fx3] {
                std::vector<uint8_t> bytes(256);
                for (;;)
                {
                    const bool worked = KivLib_EnumerateModules(modules) == KIVLIB_SUCCESS &&
                                        KivLib_ReadSpiFlash(ftdi, 0, 256, bytes.data()) == KIVLIB_SUCCESS &&
                                        KivLib_ReadSpiFlash(fx3, 0, 256, bytes.data()) == KIVLIB_SUCCESS;
                    if (!worked)
                        g_exitingProcessThread.failed = true;
                    // Counted after the failure flag is set, so a handler that sees the round also
                    // sees whether it failed.
                    ++g_exitingProcessThread.rounds;
                }
            }).detach();
            while (g_exitingProcessThread.rounds == 0)
                std::this_thread::yield();
            g_exitingProcessThread.armed = true;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(KivLibClient, LogsAllThreeLibrariesUnderTheAppDataFolder)
{
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_EnableDiagnosticLogging(7));
    uint8_t count = 0;
    // The new enumerator has no lists yet, so this query enumerates, which gives the libraries
    // work to write about after logging is switched on.
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_GetConnectedModuleCount(enumerator, &count));
    ASSERT_EQ(KIVLIB_SUCCESS, KivLib_SetDiagnosticsLoggingSeverityThreshold(-1));

    const std::filesystem::path logs =
        std::filesystem::path(TestSupport::CBenchFileEnvironment::folder()) / "Velmorant/KivLib/logs";
    std::string text;
    // The files are joined into one text, so the search below does not depend on how the entries
    // are spread over them.
    for (const auto& file : std::filesystem::directory_iterator(logs))
    {
        EXPECT_EQ(".log", file.path().extension());
        std::ifstream in(file.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const char* identity : {"[KivLib.dll.", "[Pellix.dll.", "[Zandrel.dll."})
        EXPECT_NE(std::string::npos, text.find(identity)) << identity;
}
} // namespace
