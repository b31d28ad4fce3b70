// Channels of one FX3, each used by a thread of its own through the library's exports: the device has one
// queue of commands and one of answers for all of them. The thread-sanitizer build runs this program too.

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OperationHeldMidway.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/ScratchFolder.h"
#include "ZandrelClientSupport.h"

namespace ZandrelClientTest
{
namespace
{
using ZandrelTestSupport::COperationHeldMidway;

constexpr int kModuleFlash = ZandrelFlashTargetModule;
// A few packets and a piece of one more.
constexpr std::uint32_t kReadLength = 3172;
constexpr std::uint32_t kProgramLength = 700;
// Each thread's own part of the module flash, in whole erase blocks: its programming erases nothing that
// another thread reads.
constexpr std::uint32_t kRegionBytes = 0x40000;
// The calls of all threads of a run together.
constexpr std::uint32_t kCallsOfAllThreads = 80;

// Runs a call once, from the first running report of the operation it is registered for.
class CCallFromProgress
{
public:
    explicit CCallFromProgress(std::function<ZANDREL_RESULT()> call) : m_call(std::move(call)) {}

    static void report(int, int state, int, void* user)
    {
        auto* self = static_cast<CCallFromProgress*>(user);
        if (state != ZandrelProgressRunning || self->m_called)
            return;
        self->m_called = true;
        self->m_result = self->m_call();
    }

    std::optional<ZANDREL_RESULT> result() const { return m_result; }

private:
    std::function<ZANDREL_RESULT()> m_call;
    bool m_called = false;
    std::optional<ZANDREL_RESULT> m_result;
};

struct CallCounts_t
{
    unsigned right = 0;
    unsigned wrong = 0; // succeeded with bytes that are not the flash's
    unsigned failed = 0;
};

class SharedFx3 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logPath = scratch.file("zandrel.log");
        Zandrel_EnableDiagnosticLoggingCustomFilePath(3, logPath.c_str());
        first = addFx3("SIM-FX3-FIRST");
        second = addFx3("SIM-FX3-SECOND");
        TestSupport::CBenchFixture::settle();
        flash = pattern(4 * kRegionBytes, 1);
        first.moduleFlash->load(0, flash);
        second.moduleFlash->load(0, flash);
        ASSERT_EQ(Zandrel_CreateDeviceEnumerator(&enumerator), ZANDREL_SUCCESS);
    }

    void TearDown() override
    {
        for (ZandrelChannelHandle& channel : channels)
            Zandrel_DestroyChannel(&channel);
        Zandrel_DestroyDeviceEnumerator(&enumerator);
    }

    ZandrelChannelHandle channelTo(const std::string& serial)
    {
        ZandrelChannelHandle channel = channelFor(enumerator, serial);
        EXPECT_NE(channel, nullptr);
        channels.push_back(channel);
        return channel;
    }

    Bytes flashBytes(std::uint32_t address, std::uint32_t length) const
    {
        return Bytes(flash.begin() + address, flash.begin() + address + length);
    }

    // A read of a device's module flash (both hold the same bytes), right when it gives the flash's bytes.
    bool readsRight(ZandrelChannelHandle channel, std::uint32_t address)
    {
        Bytes read(kReadLength);
        return Zandrel_ReadSpiFlash(channel, kModuleFlash, address, kReadLength, read.data()) ==
                   ZANDREL_SUCCESS &&
               read == flashBytes(address, kReadLength);
    }

    std::string logText() const { return TestSupport::ReadFile(logPath); }

    TestSupport::CScratchFolder scratch;
    std::string logPath;
    TestSupport::CBenchFixture bench;
    TestSupport::Fx3Board_t first;
    TestSupport::Fx3Board_t second;
    Bytes flash;
    ZandrelDeviceEnumeratorHandle enumerator = nullptr;
    std::vector<ZandrelChannelHandle> channels;

private:
    TestSupport::Fx3Board_t addFx3(const std::string& serial)
    {
        TestSupport::Fx3Options_t options;
        options.device.serialNumber = serial;
        options.start = TestSupport::EFx3Start::Firmware;
        return bench.addFx3(options);
    }
};

// ---- Threads at once
// ---------------------------------------------------------------------------------------

class SharedFx3Threads : public SharedFx3, public ::testing::WithParamInterface<unsigned>
{
protected:
    // Reads and programs in the thread's own region; every other call of a thread that opens per call opens
    // and closes around it, as the core library does, so that opens (and their recovery) meet the others'
    // commands too. Each thread keeps what its region should hold.
    CallCounts_t work(ZandrelChannelHandle channel, unsigned thread, unsigned calls)
    {
        const std::uint32_t base = thread * kRegionBytes;
        Bytes region = flashBytes(base, kRegionBytes);
        CallCounts_t counts;
        const bool opensPerCall = thread % 2 == 0;
        for (unsigned call = 0; call < calls; ++call)
        {
            if (opensPerCall && Zandrel_OpenChannel(channel) != ZANDREL_SUCCESS)
            {
                ++counts.failed;
                continue;
            }
            if (call % 4 == 3)
            {
                const std::uint32_t offset = (call * 0x2345u) % (kRegionBytes - kProgramLength);
                const Bytes data = pattern(kProgramLength, static_cast<std::uint8_t>(thread * 40 + call));
                if (Zandrel_ProgramSpiFlash(channel, kModuleFlash, base + offset, kProgramLength, data.data(),
                                            true, false) == ZANDREL_SUCCESS)
                {
                    std::copy(data.begin(), data.end(), region.begin() + offset);
                    ++counts.right;
                }
                else
                    ++counts.failed;
            }
            else
            {
                const std::uint32_t offset = (call * 0x1357u) % (kRegionBytes - kReadLength);
                Bytes read(kReadLength);
                if (Zandrel_ReadSpiFlash(channel, kModuleFlash, base + offset, kReadLength, read.data()) !=
                    ZANDREL_SUCCESS)
                    ++counts.failed;
                else if (std::equal(read.begin(), read.end(), region.begin() + offset))
                    ++counts.right;
                else
                    ++counts.wrong;
            }
            if (opensPerCall)
                Zandrel_CloseChannel(channel);
        }
        std::lock_guard<std::mutex> lock(regionsMutex);
        std::copy(region.begin(), region.end(), expected.begin() + base);
        return counts;
    }

    std::mutex regionsMutex;
    Bytes expected;
};

TEST_P(SharedFx3Threads, EveryReadAndProgramOfEveryThreadIsRight)
{
    const unsigned threadCount = GetParam();
    const unsigned calls = kCallsOfAllThreads / threadCount;
    expected = flash;
    std::vector<ZandrelChannelHandle> own;
    for (unsigned i = 0; i < threadCount; ++i)
        own.push_back(channelTo("SIM-FX3-FIRST"));

    std::vector<Os::CTimelineFork> forks(threadCount);
    std::vector<CallCounts_t> counts(threadCount);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i)
        threads.emplace_back(forks[i].wrap([&, i] { counts[i] = work(own[i], i, calls); }));
    for (std::size_t i = 0; i < threads.size(); ++i)
    {
        threads[i].join();
        forks[i].join();
    }

    for (unsigned i = 0; i < threadCount; ++i)
    {
        SCOPED_TRACE("thread " + std::to_string(i));
        EXPECT_EQ(counts[i].wrong, 0u);
        EXPECT_EQ(counts[i].failed, 0u);
        EXPECT_EQ(counts[i].right, calls);
    }
    // Nothing reported done that was not done, and nothing done that was not asked for.
    EXPECT_EQ(first.moduleFlash->contents(0, threadCount * kRegionBytes),
              Bytes(expected.begin(), expected.begin() + threadCount * kRegionBytes));
}

INSTANTIATE_TEST_SUITE_P(TwoAndFour, SharedFx3Threads, ::testing::Values(2u, 4u));

// One channel's command after another's, in modelled time as well: a thread whose clock lags behind the
// one that went before does not reach the flash while it is still erasing for that one.
TEST_F(SharedFx3, CommandAfterAnotherThreadsEraseFindsTheFlashReady)
{
    ZandrelChannelHandle eraser = channelTo("SIM-FX3-FIRST");
    ZandrelChannelHandle reader = channelTo("SIM-FX3-FIRST");
    // Both timelines start from the same reading; the eraser's runs ahead before it erases.
    Os::CTimelineFork eraserFork;
    Os::CTimelineFork readerFork;
    ZANDREL_RESULT erased = ZANDREL_ERROR_INVALID_ARGUMENT;
    std::thread eraserThread(eraserFork.wrap([&] {
        Os::sleepFor(std::chrono::seconds(1));
        erased = Zandrel_EraseSpiFlashPartial(eraser, kModuleFlash, 0, 0x10000, false);
    }));
    eraserThread.join();
    bool readRight = false;
    std::thread readerThread(readerFork.wrap([&] { readRight = readsRight(reader, kRegionBytes); }));
    readerThread.join();
    eraserFork.join();
    readerFork.join();
    EXPECT_EQ(erased, ZANDREL_SUCCESS);
    EXPECT_TRUE(readRight);
}

// ---- Calls from inside a command --------------------------------------------------------------------------

// A progress callback that calls the library again on the same device gets a refusal at once: it can
// neither wait for the command it is inside of nor send between its packets. The data endpoints are no
// command's, and an open channel's go on.
TEST_F(SharedFx3, CallOnTheSameDeviceFromAProgressCallbackIsRefusedAndTheRunningReadStaysRight)
{
    ZandrelChannelHandle reader = channelTo("SIM-FX3-FIRST");
    ZandrelChannelHandle other = channelTo("SIM-FX3-FIRST");
    ZandrelChannelHandle openOther = channelTo("SIM-FX3-FIRST");
    ASSERT_EQ(Zandrel_OpenChannel(openOther), ZANDREL_SUCCESS);
    Bytes bytes(kReadLength);
    const Bytes loop = pattern(64, 9);
    Bytes looped(loop.size());
    const struct
    {
        const char* name;
        std::function<ZANDREL_RESULT()> call;
        ZANDREL_RESULT expected;
    } cases[] = {
        {"another channel's read",
         [&] { return Zandrel_ReadSpiFlash(other, kModuleFlash, 0x8000, kReadLength, bytes.data()); },
         ZANDREL_ERROR_DEVICE_OPEN_FAILED},
        {"another channel's open", [&] { return Zandrel_OpenChannel(other); },
         ZANDREL_ERROR_DEVICE_OPEN_FAILED},
        {"the reading channel's own read",
         [&] { return Zandrel_ReadSpiFlash(reader, kModuleFlash, 0x8000, kReadLength, bytes.data()); },
         ZANDREL_ERROR_DEVICE_OPEN_FAILED},
        {"a closed channel's data transfer, which opens it",
         [&] { return Zandrel_BulkTransfer_Send(other, loop.data(), static_cast<uint32_t>(loop.size())); },
         ZANDREL_ERROR_DEVICE_OPEN_FAILED},
        {"an open channel's data transfers",
         [&] {
             if (ZANDREL_RESULT sent =
                     Zandrel_BulkTransfer_Send(openOther, loop.data(), static_cast<uint32_t>(loop.size())))
                 return sent;
             return Zandrel_BulkTransfer_Receive(openOther, looped.data(),
                                                 static_cast<uint32_t>(looped.size()));
         },
         ZANDREL_SUCCESS},
    };
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        CCallFromProgress nested(entry.call);
        ASSERT_EQ(Zandrel_SetProgressCallbackFunction(reader, ZandrelProgressFlashRead,
                                                      &CCallFromProgress::report, &nested),
                  ZANDREL_SUCCESS);
        EXPECT_TRUE(readsRight(reader, 0x1000));
        EXPECT_EQ(nested.result(), entry.expected);
        // The refusal ended nothing of the reader's: both channels go on.
        Zandrel_SetProgressCallbackFunction(
            reader, ZandrelProgressFlashRead, [](int, int, int, void*) {}, nullptr);
        EXPECT_TRUE(readsRight(reader, 0x2000));
        EXPECT_TRUE(readsRight(other, 0x3000));
        Zandrel_CloseChannel(other);
    }
    EXPECT_EQ(looped, loop);
    EXPECT_NE(
        logText().find("Command refused - this thread is in the middle of a command on the same device"),
        std::string::npos);
}

// A thread inside a command on one device does not wait for a busy other device: two threads that did so
// each for the other's device would wait for ever. Enumerations beside the busy devices go on.
TEST_F(SharedFx3, ThreadInsideACommandIsRefusedABusyOtherDeviceAndEnumerationsGoOn)
{
    ZandrelChannelHandle busy = channelTo("SIM-FX3-SECOND");
    ZandrelChannelHandle caller = channelTo("SIM-FX3-FIRST");
    COperationHeldMidway held;
    ASSERT_EQ(Zandrel_SetProgressCallbackFunction(busy, ZandrelProgressFlashRead,
                                                  &COperationHeldMidway::report, &held),
              ZANDREL_SUCCESS);
    bool busyReadRight = false;
    Os::CTimelineFork fork;
    std::thread busyThread(fork.wrap([&] { busyReadRight = readsRight(busy, 0x4000); }));
    ASSERT_TRUE(held.waitUntilReached());

    ZandrelDeviceEnumeratorHandle beside = nullptr;
    ASSERT_EQ(Zandrel_CreateDeviceEnumerator(&beside), ZANDREL_SUCCESS);
    EXPECT_EQ(Zandrel_EnumerateDevices(beside, ZANDREL_APPLICATION_GUID), ZANDREL_SUCCESS);
    std::vector<std::string> listed{serialOf(beside, 0), serialOf(beside, 1)};
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"SIM-FX3-FIRST", "SIM-FX3-SECOND"}));
    Zandrel_DestroyDeviceEnumerator(&beside);

    Bytes bytes(kReadLength);
    CCallFromProgress nested(
        [&] { return Zandrel_ReadSpiFlash(busy, kModuleFlash, 0x8000, kReadLength, bytes.data()); });
    ASSERT_EQ(Zandrel_SetProgressCallbackFunction(caller, ZandrelProgressFlashRead,
                                                  &CCallFromProgress::report, &nested),
              ZANDREL_SUCCESS);
    EXPECT_TRUE(readsRight(caller, 0x1000));
    EXPECT_EQ(nested.result(), ZANDREL_ERROR_DEVICE_OPEN_FAILED);

    held.release();
    busyThread.join();
    fork.join();
    EXPECT_TRUE(busyReadRight);
    EXPECT_NE(logText().find("Command refused - another channel's command runs on the device"),
              std::string::npos);
}
} // namespace
} // namespace ZandrelClientTest
