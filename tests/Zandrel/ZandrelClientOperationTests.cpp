// A host program driving one FX3 through the exports: argument checks, flash, FPGA, I2C, data transfers,
// counters and firmware download.

#include <algorithm>
#include <functional>
#include <tuple>

#include "CyUsb/CyUsbSystem.h"
#include "TestSupport/FileDestinations.h"
#include "TestSupport/GuardedBuffer.h"
#include "TestSupport/PeakMemory.h"
#include "ZandrelClientSupport.h"

namespace ZandrelClientTest
{
namespace
{
// Runs a simulated FX3 through the exported C functions and checks result codes, output values,
// flash contents and progress reports. The bench is registered as a global test environment, so it
// is set up before the first test and its devices are shared, while the fixture makes a fresh
// enumerator and channel for each test. Because flash contents can carry over from one test to the
// next, tests that compare flash first program the range or read it beforehand. Progress reports
// travel from a channel through recordReport into a vector owned by the test, where
// expectWellFormed judges them one operation at a time. The test that restarts a device into its
// boot loader stays at the end, since it changes what is running on the shared bench.
const auto* const g_bench = ::testing::AddGlobalTestEnvironment(new ClientBenchEnvironment(R"({"fx3": [
    {"serial": "SIM-FX3-OPS", "speed": "super", "running": "firmware", "firmwareVersion": "2.1.0.1",
     "bootFlash": {"part": "W25Q128JV"}, "moduleFlash": {"part": "N25Q256A"},
     "i2c": [{"type": "register", "address": 80, "subaddressBytes": 1, "size": 256}],
     "counters": {"phyErrors": 3, "linkErrors": 4, "upstreamResets": 5, "downstreamResets": 6}},
    {"serial": "SIM-FX3-HIGH", "speed": "high", "running": "firmware", "firmwareVersion": "2.1.0.1",
     "bootFlash": {"part": "W25Q128JV"}}]})"));

// Arbitrary bytes are accepted at address 0 of this flash, whereas the FX3's own boot flash
// refuses there whatever is no firmware image. That is why the pattern tests write here.
constexpr int kModuleFlash = ZandrelFlashTargetModule;

using Report = std::tuple<int, int, int>;

// The user pointer given at registration comes back here and is cast unchecked, so it must be a
// std::vector<Report> that is still alive whenever an operation runs on that channel.
void recordReport(int operation, int state, int value, void* user)
{
    static_cast<std::vector<Report>*>(user)->emplace_back(operation, state, value);
}

// Stands in for "no callback": registration refuses a null function, so the way to stop recording
// is to register a function that does nothing.
void ignoreReport(int, int, int, void*) {}

// Gives each test its own enumerator and a channel to SIM-FX3-OPS. Callbacks registered on that
// channel therefore do not have to be undone for the next test, but changes to the device itself
// do persist.
class ZandrelClientOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp skips the test body but TearDown still runs, so the handles
        // have to be valid or null at each point here.
        ASSERT_EQ(Zandrel_CreateDeviceEnumerator(&enumerator), ZANDREL_SUCCESS);
        // No enumeration call comes first: a new enumerator enumerates when it is first asked
        // about its devices. The device is chosen by serial number because its index is not fixed
        // by this test.
        channel = channelFor(enumerator, "SIM-FX3-OPS");
        ASSERT_NE(channel, nullptr);
    }

    void TearDown() override
    {
        // Destroying takes the address of the handle and accepts one that is still null, so this
        // also works when SetUp stopped early. Channel before enumerator is only tidy order; a
        // channel remains usable after its enumerator is destroyed.
        Zandrel_DestroyChannel(&channel);
        Zandrel_DestroyDeviceEnumerator(&enumerator);
    }

    // The reports of one operation, in order.
    static std::vector<Report> reportsOf(const std::vector<Report>& reports, int operation)
    {
        std::vector<Report> found;
        // Reports of several operations are interleaved in one vector. copy_if keeps their
        // relative order, which the checks on rising percentages depend on.
        std::copy_if(reports.begin(), reports.end(), std::back_inserter(found),
                     [&](const Report& report) { return std::get<0>(report) == operation; });
        return found;
    }

    // Each run of an operation (a verified program reads more than once) is started, then running with
    // rising percentages, then finished; nothing runs outside a run.
    static void expectWellFormed(const std::vector<Report>& reports, int operation)
    {
        const auto mine = reportsOf(reports, operation);
        // The shortest run is a start and a finish, hence two. The assertion also protects the
        // call to back() below from an empty vector. On failure it leaves this helper only; the
        // calling test goes on.
        ASSERT_GE(mine.size(), 2u) << "operation " << operation;
        bool inRun = false;
        int last = 0;
        for (const auto& [op, state, value] : mine)
        {
            // A start opens a run and lets the percentages begin again at 0. For example (0,0)
            // (1,0) (1,50) (1,50) (2,100) (0,0) (1,10) (2,100) passes as two runs, although 10
            // comes after 50.
            if (state == 0)
            {
                EXPECT_EQ(value, 0);
                inRun = true;
                last = 0;
                continue;
            }
            EXPECT_TRUE(inRun) << "operation " << op << " reported state " << state << " outside a run";
            if (state == 1)
            {
                // Repeating a percentage is allowed, falling back is not: 50 then 50 passes, 50
                // then 40 fails. A running report stops at 99 because 100 belongs to the finish
                // report.
                EXPECT_GE(value, last);
                EXPECT_LE(value, 99);
                last = value;
            }
            else
            {
                // Any state other than 0 and 1 ends up here and has to be 2, so an unknown state
                // fails as well.
                EXPECT_EQ(state, 2);
                EXPECT_EQ(value, 100);
                inRun = false;
            }
        }
        // The loop alone would accept a run that was started and never finished; requiring the
        // last report to be a finish catches that.
        EXPECT_EQ(mine.back(), Report(operation, 2, 100));
    }

    // Both handles start as null so that TearDown can destroy them even if SetUp never filled
    // them.
    ZandrelDeviceEnumeratorHandle enumerator = nullptr;
    ZandrelChannelHandle channel = nullptr;
};

// Rows get several arguments wrong at once, and the code returned tells which check came first.
// Zandrel_BulkTransfer_Send with (nullptr, nullptr, 0) must report the handle, with (c, nullptr,
// 0) the pointer, and with (c, bytes, 0) the length. When an export gains a parameter, its place
// in that order belongs in the table too.
TEST_F(ZandrelClientOperations, EveryExportChecksHandlePointersAndLengthsInThatOrder)
{
    const ZANDREL_RESULT H = ZANDREL_ERROR_NULL_HANDLE;
    const ZANDREL_RESULT P = ZANDREL_ERROR_NULL_POINTER;
    const ZANDREL_RESULT L = ZANDREL_ERROR_INVALID_ARGUMENT;
    ZandrelChannelHandle c = channel;
    ZandrelDeviceEnumeratorHandle e = enumerator;
    std::uint8_t byte = 0;
    std::uint8_t bytes[4] = {};
    std::uint8_t* context = nullptr;
    std::uint32_t word = 0;
    int number = 0;
    // No transfer is ever started with this structure and it has no event. The rows that use it
    // are refused on their arguments, so nothing gets as far as waiting on it. The same goes for
    // the single byte that serves as a context in the Finish rows.
    OVERLAPPED ov{};
    CypressFx3DeviceInfo_t info{};
    const GUID guid = ZANDREL_APPLICATION_GUID;
    // A usable string that leads to no file. Rows expecting ZANDREL_ERROR_FILE_NOT_FOUND thereby
    // show that the pointer check was passed, and the row reading 0 bytes into this path must
    // still be refused for its length.
    const char* path = "/nonexistent/file.bin";

    // Each row holds a name for the failure message, a call and its expected result. The lambdas
    // capture by reference and nothing runs while the table is built, so they see the variables as
    // they are in the loop below. The record size must be exactly 1292, as 1291 and 1293 are both
    // refused. Index 2 is the first invalid one because the bench has two devices, at 0 and 1.
    const std::vector<std::tuple<const char*, std::function<ZANDREL_RESULT()>, ZANDREL_RESULT>> table = {
        {"CreateDeviceEnumerator", [&] { return Zandrel_CreateDeviceEnumerator(nullptr); }, P},
        {"DestroyDeviceEnumerator", [&] { return Zandrel_DestroyDeviceEnumerator(nullptr); }, P},
        {"EnumerateDevices", [&] { return Zandrel_EnumerateDevices(nullptr, guid); }, H},
        {"EnumerateAuto handle",
         [&] { return Zandrel_EnumerateDevicesAndAutoDownloadFirmware(nullptr, guid, nullptr); }, H},
        {"EnumerateAuto path",
         [&] { return Zandrel_EnumerateDevicesAndAutoDownloadFirmware(e, guid, nullptr); }, P},
        {"GetConnectedDeviceCount handle", [&] { return Zandrel_GetConnectedDeviceCount(nullptr, nullptr); },
         H},
        {"GetConnectedDeviceCount count", [&] { return Zandrel_GetConnectedDeviceCount(e, nullptr); }, P},
        {"GetDeviceInfo handle", [&] { return Zandrel_GetDeviceInfo(nullptr, 0, &info, 1292); }, H},
        {"GetDeviceInfo record before size", [&] { return Zandrel_GetDeviceInfo(e, 0, nullptr, 1291); }, P},
        {"GetDeviceInfo size 1291", [&] { return Zandrel_GetDeviceInfo(e, 0, &info, 1291); }, L},
        {"GetDeviceInfo size 1293", [&] { return Zandrel_GetDeviceInfo(e, 0, &info, 1293); }, L},
        {"GetDeviceInfo index", [&] { return Zandrel_GetDeviceInfo(e, 2, &info, 1292); },
         ZANDREL_ERROR_INVALID_DEVICE_INDEX},
        {"CreateChannel handle", [&] { return Zandrel_CreateChannel(nullptr, 0, nullptr); }, H},
        {"CreateChannel out", [&] { return Zandrel_CreateChannel(e, 0, nullptr); }, P},
        {"EraseObsolete", [&] { return Zandrel_EraseFx3FlashOnDevicesRunningObsoleteFirmware(nullptr); }, H},
        {"OpenChannel", [&] { return Zandrel_OpenChannel(nullptr); }, H},
        {"CloseChannel", [&] { return Zandrel_CloseChannel(nullptr); }, H},
        {"DestroyChannel", [&] { return Zandrel_DestroyChannel(nullptr); }, P},
        {"SetProgressCallback handle",
         [&] { return Zandrel_SetProgressCallbackFunction(nullptr, 0, nullptr, nullptr); }, H},
        {"SetProgressCallback function",
         [&] { return Zandrel_SetProgressCallbackFunction(c, 0, nullptr, nullptr); }, P},
        {"GetOperationalUsbSpeed handle", [&] { return Zandrel_GetOperationalUsbSpeed(nullptr, nullptr); },
         H},
        {"GetOperationalUsbSpeed out", [&] { return Zandrel_GetOperationalUsbSpeed(c, nullptr); }, P},
        {"ProgramFx3FirmwareToRam handle", [&] { return Zandrel_ProgramFx3FirmwareToRam(nullptr, nullptr); },
         H},
        {"ProgramFx3FirmwareToRam path", [&] { return Zandrel_ProgramFx3FirmwareToRam(c, nullptr); }, P},
        {"ProgramFx3FirmwareToFlash handle", [&] { return Zandrel_ProgramFx3FirmwareToFlash(nullptr, path); },
         H},
        {"ProgramFx3FirmwareToFlash path", [&] { return Zandrel_ProgramFx3FirmwareToFlash(c, nullptr); }, P},
        {"GetFirmwareVersion handle", [&] { return Zandrel_GetFirmwareVersion(nullptr, nullptr); }, H},
        {"GetFirmwareVersion out", [&] { return Zandrel_GetFirmwareVersion(c, nullptr); }, P},
        {"StartBootloader", [&] { return Zandrel_StartBootloader(nullptr); }, H},
        {"InitialiseSlaveFifo", [&] { return Zandrel_InitialiseSlaveFifo(nullptr, 0); }, H},
        {"ReadModuleSpiFlashId handle", [&] { return Zandrel_ReadModuleSpiFlashId(nullptr, nullptr); }, H},
        {"ReadModuleSpiFlashId out", [&] { return Zandrel_ReadModuleSpiFlashId(c, nullptr); }, P},
        {"SetModuleSpiFlashDataWidth", [&] { return Zandrel_SetModuleSpiFlashDataWidth(nullptr, 0); }, H},
        {"ProgramSpiFlash handle",
         [&] { return Zandrel_ProgramSpiFlash(nullptr, 1, 0, 0, nullptr, false, false); }, H},
        {"ProgramSpiFlash data", [&] { return Zandrel_ProgramSpiFlash(c, 1, 0, 0, nullptr, false, false); },
         P},
        {"ProgramSpiFlash length", [&] { return Zandrel_ProgramSpiFlash(c, 1, 0, 0, bytes, false, false); },
         L},
        {"ProgramSpiFlashFromFile handle",
         [&] { return Zandrel_ProgramSpiFlashFromFile(nullptr, 1, 0, nullptr, false, false); }, H},
        {"ProgramSpiFlashFromFile path",
         [&] { return Zandrel_ProgramSpiFlashFromFile(c, 1, 0, nullptr, false, false); }, P},
        {"ProgramSpiFlashFromFile missing",
         [&] { return Zandrel_ProgramSpiFlashFromFile(c, 1, 0, path, false, false); },
         ZANDREL_ERROR_FILE_NOT_FOUND},
        {"EraseSpiFlashChip", [&] { return Zandrel_EraseSpiFlashChip(nullptr, 1); }, H},
        {"EraseSpiFlashPartial handle", [&] { return Zandrel_EraseSpiFlashPartial(nullptr, 1, 0, 0, false); },
         H},
        {"EraseSpiFlashPartial length", [&] { return Zandrel_EraseSpiFlashPartial(c, 1, 0, 0, false); }, L},
        {"ReadSpiFlash handle", [&] { return Zandrel_ReadSpiFlash(nullptr, 1, 0, 0, nullptr); }, H},
        {"ReadSpiFlash out", [&] { return Zandrel_ReadSpiFlash(c, 1, 0, 0, nullptr); }, P},
        {"ReadSpiFlash length", [&] { return Zandrel_ReadSpiFlash(c, 1, 0, 0, bytes); }, L},
        {"ReadSpiFlashToFile handle", [&] { return Zandrel_ReadSpiFlashToFile(nullptr, 1, 0, 0, nullptr); },
         H},
        {"ReadSpiFlashToFile path", [&] { return Zandrel_ReadSpiFlashToFile(c, 1, 0, 0, nullptr); }, P},
        {"ReadSpiFlashToFile length", [&] { return Zandrel_ReadSpiFlashToFile(c, 1, 0, 0, path); }, L},
        {"ReadSpiFlashChipToFile handle", [&] { return Zandrel_ReadSpiFlashChipToFile(nullptr, 1, nullptr); },
         H},
        {"ReadSpiFlashChipToFile path", [&] { return Zandrel_ReadSpiFlashChipToFile(c, 1, nullptr); }, P},
        {"TestSpiFlash handle", [&] { return Zandrel_TestSpiFlash(nullptr, 1, 0, 0, false, 1); }, H},
        {"TestSpiFlash size", [&] { return Zandrel_TestSpiFlash(c, 1, 0, 0, false, 1); }, L},
        {"ProgramFpga handle", [&] { return Zandrel_ProgramFpga(nullptr, 0, nullptr); }, H},
        {"ProgramFpga data", [&] { return Zandrel_ProgramFpga(c, 0, nullptr); }, P},
        {"ProgramFpga length", [&] { return Zandrel_ProgramFpga(c, 0, bytes); }, L},
        {"ProgramFpgaFromFile handle", [&] { return Zandrel_ProgramFpgaFromFile(nullptr, nullptr); }, H},
        {"ProgramFpgaFromFile path", [&] { return Zandrel_ProgramFpgaFromFile(c, nullptr); }, P},
        {"ProgramFpgaFromFile missing", [&] { return Zandrel_ProgramFpgaFromFile(c, path); },
         ZANDREL_ERROR_FILE_NOT_FOUND},
        {"BootFpgaFromFlash", [&] { return Zandrel_BootFpgaFromFlash(nullptr, 10); }, H},
        {"WriteI2c handle", [&] { return Zandrel_WriteI2c(nullptr, 0x50, 0, 1, nullptr, 0, false); }, H},
        {"WriteI2c data", [&] { return Zandrel_WriteI2c(c, 0x50, 0, 1, nullptr, 0, false); }, P},
        {"WriteI2c length", [&] { return Zandrel_WriteI2c(c, 0x50, 0, 1, bytes, 0, false); }, L},
        {"ReadI2c handle", [&] { return Zandrel_ReadI2c(nullptr, 0x50, 0, 1, nullptr, 0); }, H},
        {"ReadI2c out", [&] { return Zandrel_ReadI2c(c, 0x50, 0, 1, nullptr, 0); }, P},
        {"ReadI2c length", [&] { return Zandrel_ReadI2c(c, 0x50, 0, 1, bytes, 0); }, L},
        {"DriveI2cSdaLow", [&] { return Zandrel_DriveI2cSdaLow(nullptr, 1); }, H},
        {"GetErrorCounts handle", [&] { return Zandrel_GetErrorCounts(nullptr, nullptr, nullptr); }, H},
        {"GetErrorCounts phy", [&] { return Zandrel_GetErrorCounts(c, nullptr, &word); }, P},
        {"GetErrorCounts link", [&] { return Zandrel_GetErrorCounts(c, &word, nullptr); }, P},
        {"GetResetEventCounts handle",
         [&] { return Zandrel_GetSuperSpeedResetEventCounts(nullptr, &word, &word); }, H},
        {"GetResetEventCounts upstream",
         [&] { return Zandrel_GetSuperSpeedResetEventCounts(c, nullptr, &word); }, P},
        {"GetResetEventCounts downstream",
         [&] { return Zandrel_GetSuperSpeedResetEventCounts(c, &word, nullptr); }, P},
        {"BulkSend handle", [&] { return Zandrel_BulkTransfer_Send(nullptr, nullptr, 0); }, H},
        {"BulkSend data", [&] { return Zandrel_BulkTransfer_Send(c, nullptr, 0); }, P},
        {"BulkSend length", [&] { return Zandrel_BulkTransfer_Send(c, bytes, 0); }, L},
        {"BulkReceive handle", [&] { return Zandrel_BulkTransfer_Receive(nullptr, nullptr, 0); }, H},
        {"BulkReceive out", [&] { return Zandrel_BulkTransfer_Receive(c, nullptr, 0); }, P},
        {"BulkReceive length", [&] { return Zandrel_BulkTransfer_Receive(c, bytes, 0); }, L},
        {"OverlappedSendStart handle",
         [&] { return Zandrel_OverlappedSend_Start(nullptr, nullptr, 0, nullptr, nullptr); }, H},
        {"OverlappedSendStart buffer",
         [&] { return Zandrel_OverlappedSend_Start(c, nullptr, 4, &ov, &context); }, P},
        {"OverlappedSendStart overlapped",
         [&] { return Zandrel_OverlappedSend_Start(c, bytes, 4, nullptr, &context); }, P},
        {"OverlappedSendStart context",
         [&] { return Zandrel_OverlappedSend_Start(c, bytes, 4, &ov, nullptr); }, P},
        {"OverlappedSendStart length",
         [&] { return Zandrel_OverlappedSend_Start(c, bytes, 0, &ov, &context); }, L},
        {"OverlappedReceiveStart handle",
         [&] { return Zandrel_OverlappedReceive_Start(nullptr, bytes, 4, &ov, &context); }, H},
        {"OverlappedReceiveStart buffer",
         [&] { return Zandrel_OverlappedReceive_Start(c, nullptr, 4, &ov, &context); }, P},
        {"OverlappedReceiveStart length",
         [&] { return Zandrel_OverlappedReceive_Start(c, bytes, 0, &ov, &context); }, L},
        {"OverlappedSendWait handle",
         [&] { return Zandrel_OverlappedSend_WaitForCompletion(nullptr, &ov, 1); }, H},
        {"OverlappedSendWait overlapped",
         [&] { return Zandrel_OverlappedSend_WaitForCompletion(c, nullptr, 1); }, P},
        {"OverlappedReceiveWait handle",
         [&] { return Zandrel_OverlappedReceive_WaitForCompletion(nullptr, &ov, 1); }, H},
        {"OverlappedReceiveWait overlapped",
         [&] { return Zandrel_OverlappedReceive_WaitForCompletion(c, nullptr, 1); }, P},
        {"OverlappedSendFinish handle",
         [&] { return Zandrel_OverlappedSend_Finish(nullptr, &ov, bytes, &byte, &number); }, H},
        {"OverlappedSendFinish overlapped",
         [&] { return Zandrel_OverlappedSend_Finish(c, nullptr, bytes, &byte, &number); }, P},
        {"OverlappedSendFinish buffer",
         [&] { return Zandrel_OverlappedSend_Finish(c, &ov, nullptr, &byte, &number); }, P},
        {"OverlappedSendFinish context",
         [&] { return Zandrel_OverlappedSend_Finish(c, &ov, bytes, nullptr, &number); }, P},
        {"OverlappedSendFinish count",
         [&] { return Zandrel_OverlappedSend_Finish(c, &ov, bytes, &byte, nullptr); }, P},
        {"OverlappedReceiveFinish handle",
         [&] { return Zandrel_OverlappedReceive_Finish(nullptr, &ov, bytes, &byte, &number); }, H},
        {"OverlappedReceiveFinish count",
         [&] { return Zandrel_OverlappedReceive_Finish(c, &ov, bytes, &byte, nullptr); }, P},
    };
    // This has to come before the loop, which passes the record to the size and index rows. The
    // fill byte makes a write by a refused call visible afterwards.
    std::memset(&info, 0xA5, sizeof(info));
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run shows all
    // exports that differ.
    for (const auto& [name, call, expected] : table)
        EXPECT_EQ(call(), expected) << name;

    // A refused record size leaves the record as it was.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&info)[0], 0xA5);
    // The first and last bytes stand for the whole record, catching both a write from the front
    // and a clearing of the full size.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&info)[sizeof(info) - 1], 0xA5);
    // Destroying a null handle is fine and leaves it null.
    ZandrelChannelHandle noChannel = nullptr;
    ZandrelDeviceEnumeratorHandle noEnumerator = nullptr;
    EXPECT_EQ(Zandrel_DestroyChannel(&noChannel), ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_DestroyDeviceEnumerator(&noEnumerator), ZANDREL_SUCCESS);
    EXPECT_EQ(noChannel, nullptr);
    EXPECT_EQ(noEnumerator, nullptr);
}

TEST_F(ZandrelClientOperations, ModuleFlashIsProgrammedVerifiedAndReadWithProgressInOrder)
{
    std::vector<Report> reports;
    // The three operations share one vector, which is what allows the test to ask later which of
    // them reported first.
    for (int operation = 1; operation <= 3; ++operation)
        ASSERT_EQ(Zandrel_SetProgressCallbackFunction(channel, operation, recordReport, &reports),
                  ZANDREL_SUCCESS);

    std::uint32_t id = 0;
    ASSERT_EQ(Zandrel_ReadModuleSpiFlashId(channel, &id), ZANDREL_SUCCESS);
    EXPECT_NE(id, 0u);

    // Unaligned at both ends, across two erase blocks, with the neighbours preserved.
    const Bytes neighbours = pattern(0x30000, 0x11);
    // Fills three units of 0x10000 bytes with known content, so that the next program has data to
    // preserve on both sides. The first flag is false here because there is nothing to keep yet.
    ASSERT_EQ(Zandrel_ProgramSpiFlash(channel, kModuleFlash, 0, static_cast<std::uint32_t>(neighbours.size()),
                                      neighbours.data(), false, true),
              ZANDREL_SUCCESS);
    // Drops the reports of the preparation, so that the first entry belongs to the program being
    // tested.
    reports.clear();
    const Bytes data = pattern(70000, 0x5A);
    // 0xFFF1 is 65521, so the 70000 bytes end before 135521. That is 15 bytes up to 0x10000, the
    // whole 65536 up to 0x20000 and 4449 after it, leaving bytes to preserve at both ends.
    const std::uint32_t start = 0xFFF1;
    // The first flag is now true: bytes that share an erase unit with the data but lie outside its
    // range must survive.
    ASSERT_EQ(Zandrel_ProgramSpiFlash(channel, kModuleFlash, start, static_cast<std::uint32_t>(data.size()),
                                      data.data(), true, true),
              ZANDREL_SUCCESS);
    expectWellFormed(reports, 1);
    expectWellFormed(reports, 2);
    expectWellFormed(reports, 3);
    // Of all three operations, the start of operation 2 must be the very first report of the call.
    EXPECT_EQ(reports.front(), Report(2, 0, 0));

    Bytes readBack(0x30000);
    ASSERT_EQ(Zandrel_ReadSpiFlash(channel, kModuleFlash, 0, static_cast<std::uint32_t>(readBack.size()),
                                   readBack.data()),
              ZANDREL_SUCCESS);
    // Laying the new data over the old content gives one expected image, so a single comparison
    // covers both the bytes written and the neighbours kept.
    Bytes expected = neighbours;
    std::copy(data.begin(), data.end(), expected.begin() + start);
    EXPECT_EQ(readBack, expected);

    // Through files, and a partial erase that keeps what lies outside its range.
    const std::string source = ClientBenchEnvironment::folder() + "/source.bin";
    const std::string target = ClientBenchEnvironment::folder() + "/target.bin";
    writeFile(source, pattern(5000, 0x77));
    // 0x40000 lies past the 0x30000 bytes used above and on a 0x10000 boundary, so this write
    // disturbs none of them and has nothing in front of it to preserve.
    ASSERT_EQ(Zandrel_ProgramSpiFlashFromFile(channel, kModuleFlash, 0x40000, source.c_str(), false, true),
              ZANDREL_SUCCESS);
    ASSERT_EQ(Zandrel_ReadSpiFlashToFile(channel, kModuleFlash, 0x40000, 5000, target.c_str()),
              ZANDREL_SUCCESS);
    EXPECT_EQ(readFile(target), pattern(5000, 0x77));
    // Erases 0x40100 up to 0x40200, in the middle of the 5000 bytes just written. NOR flash erases
    // in far larger units than 256 bytes, so what lies around the range has to be saved and
    // written back; the last argument asks for that.
    ASSERT_EQ(Zandrel_EraseSpiFlashPartial(channel, kModuleFlash, 0x40100, 0x100, true), ZANDREL_SUCCESS);
    Bytes afterErase(5000);
    ASSERT_EQ(Zandrel_ReadSpiFlash(channel, kModuleFlash, 0x40000, 5000, afterErase.data()), ZANDREL_SUCCESS);
    Bytes expectedAfterErase = pattern(5000, 0x77);
    // The offsets are relative to 0x40000, where the read begins. Erased flash reads as 0xFF.
    std::fill(expectedAfterErase.begin() + 0x100, expectedAfterErase.begin() + 0x200, 0xFF);
    EXPECT_EQ(afterErase, expectedAfterErase);

    EXPECT_EQ(Zandrel_TestSpiFlash(channel, kModuleFlash, 0x80000, 4096, false, ZandrelTestPatternAscending),
              ZANDREL_SUCCESS);
}

// The image is programmed once and the same range is then read for whichever path the helper
// passes in, so each destination is compared with the same bytes. Its 0x18000 bytes are one and a
// half units of 0x10000, so the last part is not a full unit.
TEST_F(ZandrelClientOperations, AReadIntoAFileWritesWhereThePathLeads)
{
    const std::uint32_t start = 0x100000;
    const Bytes image = pattern(0x18000, 0x3D);
    const auto length = static_cast<std::uint32_t>(image.size());
    ASSERT_EQ(Zandrel_ProgramSpiFlash(channel, kModuleFlash, start, length, image.data(), false, false),
              ZANDREL_SUCCESS);
    TestSupport::ExpectReadsGoWhereThePathLeads(
        [&](const std::string& path) {
            return Zandrel_ReadSpiFlashToFile(channel, kModuleFlash, start, length, path.c_str());
        },
        image);
}

// Data that do not fit the flash are refused before the caller's bytes are copied: a length of 4 GiB given
// with 64 bytes reads none past them (a read there ends the program) and costs no memory. At the start of
// the FX3's boot flash they are first refused as no firmware image, as unread.
TEST_F(ZandrelClientOperations, DataPastTheFlashAreRefusedBeforeTheCallersBytesAreCopied)
{
    const TestSupport::CGuardedBuffer data(64);
    // Created after the guarded buffer and before the first call, so the rise measured at the end
    // is that of the calls.
    const TestSupport::CPeakMemory memory;
    // The nonzero addresses matter because a sum kept in 32 bits would wrap: 0x100000 + 0xFFFFFFFF
    // becomes 0xFFFFF, which looks as if it fits into 32 MiB, and 0x10000 + 0xFFFFFFFF becomes
    // 0xFFFF. The size check must refuse both all the same.
    const struct
    {
        int target;
        std::uint32_t address;
        ZANDREL_RESULT expected;
    } cases[] = {
        {kModuleFlash, 0, ZANDREL_ERROR_DATA_LARGER_THAN_FLASH},
        {kModuleFlash, 0x100000, ZANDREL_ERROR_DATA_LARGER_THAN_FLASH},
        {ZandrelFlashTargetFx3, 0x10000, ZANDREL_ERROR_DATA_LARGER_THAN_FLASH},
        {ZandrelFlashTargetFx3, 0, ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            Zandrel_ProgramSpiFlash(channel, c.target, c.address, 0xFFFFFFFFu, data.data(), false, true),
            c.expected)
            << "target " << c.target << " at " << c.address;
    // The limit of 8 MiB covers all four calls together. It leaves room for small allocations, yet
    // is far below the nearly 4 GiB that a copy of the claimed data would take.
    EXPECT_LT(memory.Rise(), 8u << 20);
}

// A read or an erase that starts inside the flash ends at its end, so that a host program may read the whole
// flash with a large length; one that starts at or past the end is refused.
TEST_F(ZandrelClientOperations, ReadsAndErasesFromInsideTheFlashEndAtItsEnd)
{
    const std::uint32_t capacity = 32u << 20; // N25Q256A
    // The last 16 bytes, from 0x1FFFFF0. A request for 32 bytes from here runs 16 past the end.
    const std::uint32_t start = capacity - 16;
    const Bytes tail = pattern(16, 0x2D);
    // Writes the first byte of the last 0x10000 bytes, a unit that is later expected to read as
    // erased from end to end.
    ASSERT_EQ(
        Zandrel_ProgramSpiFlash(channel, kModuleFlash, capacity - 0x10000, 1, tail.data(), false, false),
        ZANDREL_SUCCESS);
    ASSERT_EQ(Zandrel_ProgramSpiFlash(channel, kModuleFlash, start, 16, tail.data(), false, false),
              ZANDREL_SUCCESS);

    // The filler shows where the read stopped. The call succeeds although it delivers fewer bytes
    // than asked for, and it has no output for the count, so a caller has to work out the
    // shortfall from the capacity.
    Bytes read(32, 0xA5);
    ASSERT_EQ(Zandrel_ReadSpiFlash(channel, kModuleFlash, start, 32, read.data()), ZANDREL_SUCCESS);
    Bytes expected = tail;
    expected.resize(32, 0xA5);
    EXPECT_EQ(read, expected) << "16 bytes read, the rest of the buffer left as it was";
    const std::string path = ClientBenchEnvironment::folder() + "/tail.bin";
    ASSERT_EQ(Zandrel_ReadSpiFlashToFile(channel, kModuleFlash, start, 32, path.c_str()), ZANDREL_SUCCESS);
    // The file holds just the 16 bytes that exist; it is not padded to the requested 32.
    EXPECT_EQ(readFile(path), tail);

    // This range is also cut at the end of the flash. With the last argument false, the rest of
    // the unit is not kept, which is why all 0x10000 bytes are expected to be 0xFF and not just
    // the last 16.
    ASSERT_EQ(Zandrel_EraseSpiFlashPartial(channel, kModuleFlash, start, 32, false), ZANDREL_SUCCESS);
    Bytes lastUnit(0x10000);
    ASSERT_EQ(Zandrel_ReadSpiFlash(channel, kModuleFlash, capacity - 0x10000, 0x10000, lastUnit.data()),
              ZANDREL_SUCCESS);
    EXPECT_EQ(lastUnit, Bytes(0x10000, 0xFF));

    // The first start is the first address past the end. The second would wrap in 32 bits:
    // 0xFFFFFFF0 + 32 becomes 0x10, which looks like a range inside the flash, so the start itself
    // has to be checked.
    for (const std::uint32_t from : {capacity, 0xFFFFFFF0u})
    {
        SCOPED_TRACE(from);
        // Refilled in each round, since the buffer still holds flash data from the read above.
        // Only then does the comparison show that a refused read writes nothing.
        read.assign(32, 0xA5);
        EXPECT_EQ(Zandrel_ReadSpiFlash(channel, kModuleFlash, from, 32, read.data()),
                  ZANDREL_ERROR_DATA_LARGER_THAN_FLASH);
        EXPECT_EQ(read, Bytes(32, 0xA5));
        EXPECT_EQ(Zandrel_ReadSpiFlashToFile(channel, kModuleFlash, from, 32, path.c_str()),
                  ZANDREL_ERROR_DATA_LARGER_THAN_FLASH);
        EXPECT_EQ(Zandrel_EraseSpiFlashPartial(channel, kModuleFlash, from, 32, false),
                  ZANDREL_ERROR_DATA_LARGER_THAN_FLASH);
    }
}

TEST_F(ZandrelClientOperations, ProgressCallbackIsReplacedButNeverRemoved)
{
    std::vector<Report> first;
    std::vector<Report> second;
    ASSERT_EQ(Zandrel_SetProgressCallbackFunction(channel, 3, recordReport, &first), ZANDREL_SUCCESS);
    // The refused call must change neither the function nor the user pointer. The read below
    // proves both, as its reports still arrive in the first vector and none in the second.
    EXPECT_EQ(Zandrel_SetProgressCallbackFunction(channel, 3, nullptr, &second), ZANDREL_ERROR_NULL_POINTER);
    Bytes bytes(16);
    ASSERT_EQ(Zandrel_ReadSpiFlash(channel, kModuleFlash, 0, 16, bytes.data()), ZANDREL_SUCCESS);
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(second.empty());

    ASSERT_EQ(Zandrel_SetProgressCallbackFunction(channel, 3, recordReport, &second), ZANDREL_SUCCESS);
    // Emptied before the next read, so that finding it still empty means the callback was replaced
    // and not added to.
    first.clear();
    ASSERT_EQ(Zandrel_ReadSpiFlash(channel, kModuleFlash, 0, 16, bytes.data()), ZANDREL_SUCCESS);
    EXPECT_TRUE(first.empty());
    EXPECT_FALSE(second.empty());
    // The channel lives until TearDown, when the two vectors are already gone. Replacing the
    // recorder leaves no pointer to them in use.
    ASSERT_EQ(Zandrel_SetProgressCallbackFunction(channel, 3, ignoreReport, nullptr), ZANDREL_SUCCESS);
}

TEST_F(ZandrelClientOperations, FpgaIsConfiguredAndI2cDevicesAreWrittenAndRead)
{
    std::vector<Report> reports;
    for (int operation : {0, 4, 5})
        ASSERT_EQ(Zandrel_SetProgressCallbackFunction(channel, operation, recordReport, &reports),
                  ZANDREL_SUCCESS);

    Bytes bitstream = pattern(100000, 0x21);
    // The sync word and the big-endian length of the payload that follows (100000 - 72 = 0x18658 bytes).
    const Bytes head{0xAA, 0x99, 0x55, 0x66, 0x00, 0x01, 0x86, 0x58};
    // The eight bytes occupy offsets 64 to 71, so the payload runs from 72 to the end. The length
    // in the header has to change whenever the size of the bitstream or this offset does.
    std::copy(head.begin(), head.end(), bitstream.begin() + 64);
    EXPECT_EQ(Zandrel_ProgramFpga(channel, static_cast<std::uint32_t>(bitstream.size()), bitstream.data()),
              ZANDREL_SUCCESS);
    // Judged before the failing download below, whose reports would go into the same vector.
    expectWellFormed(reports, 0);
    // Without the synchronisation word the FPGA never signals DONE, and the firmware says so.
    const Bytes noise(5000, 0x00);
    EXPECT_EQ(Zandrel_ProgramFpga(channel, static_cast<std::uint32_t>(noise.size()), noise.data()),
              ZANDREL_ERROR_ACK_STATUS);

    const Bytes written = pattern(40, 0x30);
    // 0x50 is the address 80 of the register device in the bench description, which takes one
    // subaddress byte. Bytes 0x10 to 0x37 lie well within its 256.
    EXPECT_EQ(Zandrel_WriteI2c(channel, 0x50, 0x10, I2cSubaddressOneByte, written.data(), 40, true),
              ZANDREL_SUCCESS);
    Bytes read(40);
    EXPECT_EQ(Zandrel_ReadI2c(channel, 0x50, 0x10, I2cSubaddressOneByte, read.data(), 40), ZANDREL_SUCCESS);
    EXPECT_EQ(read, written);
    expectWellFormed(reports, 4);
    expectWellFormed(reports, 5);
    // Handle, data and length are as valid as in the write above, so the subaddress value 3 is
    // what gets refused.
    EXPECT_EQ(Zandrel_WriteI2c(channel, 0x50, 0x10, 3, written.data(), 40, false),
              ZANDREL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(Zandrel_DriveI2cSdaLow(channel, 1), ZANDREL_SUCCESS);
}

TEST_F(ZandrelClientOperations, DataEndpointsCarryBulkAndOverlappedTransfers)
{
    const Bytes sent = pattern(3000, 0x42);
    // The bench device gives back what it was sent, so each send has to come before its receive.
    // 3000 bytes are two SuperSpeed packets of 1024 and a short one of 952, so the transfer does
    // not end on a packet boundary.
    ASSERT_EQ(Zandrel_BulkTransfer_Send(channel, sent.data(), 3000), ZANDREL_SUCCESS);
    Bytes received(3000);
    ASSERT_EQ(Zandrel_BulkTransfer_Receive(channel, received.data(), 3000), ZANDREL_SUCCESS);
    EXPECT_EQ(received, sent);

    Bytes outBuffer = pattern(1024, 0x07);
    OVERLAPPED sendOv{};
    // Each transfer has an OVERLAPPED and an event of its own. These and the buffer have to stay
    // alive and in place until the transfer has ended.
    sendOv.hEvent = CyUsb::createEvent(false, false);
    std::uint8_t* sendContext = nullptr;
    // The calls belong together as Start, WaitForCompletion, Finish. Start hands out a context
    // that Finish needs back along with the same buffer and OVERLAPPED, and the number of bytes
    // moved is known only from Finish.
    ASSERT_EQ(Zandrel_OverlappedSend_Start(channel, outBuffer.data(), 1024, &sendOv, &sendContext),
              ZANDREL_SUCCESS);
    ASSERT_NE(sendContext, nullptr);
    EXPECT_EQ(Zandrel_OverlappedSend_WaitForCompletion(channel, &sendOv, 1000), ZANDREL_SUCCESS);
    int sentCount = 0;
    EXPECT_EQ(Zandrel_OverlappedSend_Finish(channel, &sendOv, outBuffer.data(), sendContext, &sentCount),
              ZANDREL_SUCCESS);
    EXPECT_EQ(sentCount, 1024);

    Bytes inBuffer(1024);
    OVERLAPPED receiveOv{};
    receiveOv.hEvent = CyUsb::createEvent(false, false);
    std::uint8_t* receiveContext = nullptr;
    // Started after the send has finished, so the data are already there to be received.
    ASSERT_EQ(Zandrel_OverlappedReceive_Start(channel, inBuffer.data(), 1024, &receiveOv, &receiveContext),
              ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_OverlappedReceive_WaitForCompletion(channel, &receiveOv, 1000), ZANDREL_SUCCESS);
    int receivedCount = 0;
    EXPECT_EQ(Zandrel_OverlappedReceive_Finish(channel, &receiveOv, inBuffer.data(), receiveContext,
                                               &receivedCount),
              ZANDREL_SUCCESS);
    EXPECT_EQ(receivedCount, 1024);
    EXPECT_EQ(inBuffer, outBuffer);

    // Nothing left to receive: the wait ends with its time-out and the receive failure.
    OVERLAPPED idleOv{};
    idleOv.hEvent = CyUsb::createEvent(false, false);
    std::uint8_t* idleContext = nullptr;
    // Starting succeeds even though no data will come; the failure shows only in the wait. The
    // buffer can be used again because its content has been compared by now.
    ASSERT_EQ(Zandrel_OverlappedReceive_Start(channel, inBuffer.data(), 1024, &idleOv, &idleContext),
              ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_OverlappedReceive_WaitForCompletion(channel, &idleOv, 50),
              ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
    // The test created the events, so it closes them, and only after the last wait that uses one.
    for (auto event : {sendOv.hEvent, receiveOv.hEvent, idleOv.hEvent})
        CyUsb::closeEvent(event);
}

TEST_F(ZandrelClientOperations, SpeedAndUsb3CountersFollowTheDevice)
{
    int speed = 0;
    ASSERT_EQ(Zandrel_GetOperationalUsbSpeed(channel, &speed), ZANDREL_SUCCESS);
    EXPECT_EQ(speed, ZandrelUsbSpeedSuper);
    std::uint32_t phy = 0;
    std::uint32_t link = 0;
    ASSERT_EQ(Zandrel_GetErrorCounts(channel, &phy, &link), ZANDREL_SUCCESS);
    // The bench gives the four counters different values, 3 to 6, so outputs that were swapped or
    // taken from the wrong counter would be noticed.
    EXPECT_EQ(phy, 3u);
    EXPECT_EQ(link, 4u);
    std::uint32_t upstream = 0;
    std::uint32_t downstream = 0;
    ASSERT_EQ(Zandrel_GetSuperSpeedResetEventCounts(channel, &upstream, &downstream), ZANDREL_SUCCESS);
    EXPECT_EQ(upstream, 5u);
    EXPECT_EQ(downstream, 6u);

    // Below super speed there are no such counters: nothing is asked and nothing written.
    ZandrelChannelHandle high = channelFor(enumerator, "SIM-FX3-HIGH");
    ASSERT_NE(high, nullptr);
    ASSERT_EQ(Zandrel_GetOperationalUsbSpeed(high, &speed), ZANDREL_SUCCESS);
    EXPECT_EQ(speed, ZandrelUsbSpeedHigh);
    // The marker value shows that nothing is written. Since the result is still success, a caller
    // has to set its variables beforehand or check the speed first.
    phy = link = 0xDEAD;
    EXPECT_EQ(Zandrel_GetErrorCounts(high, &phy, &link), ZANDREL_SUCCESS);
    EXPECT_EQ(phy, 0xDEADu);
    EXPECT_EQ(link, 0xDEADu);
    // TearDown knows only the fixture's own channel, so this second one has to be destroyed here.
    Zandrel_DestroyChannel(&high);
}

TEST_F(ZandrelClientOperations, FileThatIsNoFirmwareImageNeverReachesTheFx3)
{
    std::string text;
    // The line is 48 characters long, so six rounds give 288, which are then cut to 280. An FX3
    // image begins with the letters CY, while this text begins with Re.
    while (text.size() < 280)
        text += "Release notes: this file is text, not firmware.\n";
    text.resize(280);
    const Bytes notAnImage(text.begin(), text.end());
    // The name ends in .img on purpose: the refusal has to come from the content and not from the
    // extension.
    const std::string path = ClientBenchEnvironment::folder() + "/firmware.img";
    writeFile(path, notAnImage);
    // Read before the first attempt, because the test does not assume what the boot flash holds.
    // Without it the final comparison would have nothing to prove.
    Bytes bootBefore(256);
    ASSERT_EQ(Zandrel_ReadSpiFlash(channel, ZandrelFlashTargetFx3, 0, 256, bootBefore.data()),
              ZANDREL_SUCCESS);

    EXPECT_EQ(Zandrel_ProgramSpiFlashFromFile(channel, ZandrelFlashTargetFx3, 0, path.c_str(), false, true),
              ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG);
    EXPECT_EQ(Zandrel_ProgramSpiFlash(channel, ZandrelFlashTargetFx3, 0, 280, notAnImage.data(), false, true),
              ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG);
    // Refused before the boot loader is even looked for.
    EXPECT_EQ(Zandrel_ProgramFx3FirmwareToFlash(channel, path.c_str()), ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG);
    // With no device in the boot loader, a proper image fails with
    // ZANDREL_ERROR_FIRMWARE_DOWNLOAD_FAILED, as the next test shows. The different code here
    // means that the content is checked first.
    EXPECT_EQ(Zandrel_ProgramFx3FirmwareToRam(channel, path.c_str()), ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG);

    Bytes bootAfter(256);
    ASSERT_EQ(Zandrel_ReadSpiFlash(channel, ZandrelFlashTargetFx3, 0, 256, bootAfter.data()),
              ZANDREL_SUCCESS);
    EXPECT_EQ(bootAfter, bootBefore);
}

// Last: it takes a device through the boot loader and back.
TEST_F(ZandrelClientOperations, FirmwareGoesToRamThroughTheBootLoaderOfTheSameIndex)
{
    // No device runs the boot loader yet, so there is nothing to download to.
    EXPECT_EQ(Zandrel_ProgramFx3FirmwareToRam(channel, imagePath().c_str()),
              ZANDREL_ERROR_FIRMWARE_DOWNLOAD_FAILED);

    // Opened by index, not by serial number, because the download goes to the boot loader with the
    // channel's index. With a single device in the boot loader that index is 0, whichever index
    // the fixture's channel has.
    ZandrelChannelHandle first = nullptr;
    ASSERT_EQ(Zandrel_CreateChannel(enumerator, 0, &first), ZANDREL_SUCCESS);
    ASSERT_EQ(Zandrel_StartBootloader(first), ZANDREL_SUCCESS);
    // The firmware behind this channel stops running, so the channel is closed and the bench given
    // time to settle before the boot loader is looked for.
    Zandrel_CloseChannel(first);
    settle();
    // A missing file is reported here as a failed download, unlike
    // Zandrel_ProgramSpiFlashFromFile, which has a code of its own for it. The device stays in its
    // boot loader, so the next call can still succeed.
    EXPECT_EQ(Zandrel_ProgramFx3FirmwareToRam(first, (imagePath() + ".missing").c_str()),
              ZANDREL_ERROR_FIRMWARE_DOWNLOAD_FAILED);
    EXPECT_EQ(Zandrel_ProgramFx3FirmwareToRam(first, imagePath().c_str()), ZANDREL_SUCCESS);
    // The device needs time to come back with the downloaded firmware before it can be asked for
    // its version.
    settle();

    std::uint8_t version[4] = {};
    // The handle made before the restart still works, without a new enumeration or a new channel.
    EXPECT_EQ(Zandrel_GetFirmwareVersion(first, version), ZANDREL_SUCCESS);
    EXPECT_EQ(std::vector<int>(version, version + 4), (std::vector<int>{2, 1, 0, 1}));
    Zandrel_DestroyChannel(&first);
}
} // namespace
} // namespace ZandrelClientTest
