// The base-channel exports of the shared library on one simulated FT2232H, in virtual time: the library is
// reached only through its C header, the bench through the simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Os/Os.h"
#include "Pellix.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/GuardedBuffer.h"
#include "TestSupport/PeakMemory.h"
#include "TestSupport/ProgressReports.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"

namespace
{
// Its user argument is a vector of int vectors, to which a call adds one entry of operation, state
// and value.
constexpr auto collectProgress = &TestSupport::CollectProgress;

// Owns the simulated bench, the enumerator and the channels of one test. Channels are handed out
// as plain C handles, so the fixture, not the test, has to destroy them.
class BaseExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set first, so that the waits inside the library, such as the one in a mode switch, cost
        // no real time.
        Os::setVirtualTime(true);
        m_logPath = m_logFolder.file("pellix.log");
        Pellix_EnableDiagnosticLoggingCustomFilePath(7, m_logPath.c_str());
        m_bench = std::make_unique<TestSupport::CBenchFixture>();
        // The board must be on the bench before the enumerator is created, because channel() uses
        // the enumerator's listing without asking for a new enumeration.
        m_board = m_bench->addFt2232h();
        ASSERT_EQ(PELLIX_SUCCESS, Pellix_CreateDeviceEnumerator(&m_enumerator));
    }

    void TearDown() override
    {
        // Tears down in reverse order of creation: channels, then the enumerator they came from,
        // then the bench with the simulated devices. The loop takes references because the destroy
        // call expects the address of the handle.
        for (PellixChannelHandle& channel : m_channels)
            Pellix_DestroyChannel(&channel);
        Pellix_DestroyDeviceEnumerator(&m_enumerator);
        m_bench.reset();
        // Logging is a setting of the whole library, so it outlives the test unless it is changed
        // here, while the log folder still exists.
        Pellix_SetDiagnosticsLoggingSeverityThreshold(-1);
    }

    // A channel on the port whose description ends in the letter.
    PellixChannelHandle channel(char port, EFtdiChannelType type = FtdiChannelTypeBase)
    {
        uint8_t count = 0;
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_GetConnectedDeviceCount(m_enumerator, &count));
        for (uint8_t index = 0; index < count; ++index)
        {
            FtdiDeviceInfo_t info{};
            EXPECT_EQ(PELLIX_SUCCESS, Pellix_GetDeviceInfo(m_enumerator, index, &info, sizeof(info)));
            std::string description = info.Description;
            // The empty check comes first because back() on an empty string is undefined.
            if (!description.empty() && description.back() == port)
            {
                PellixChannelHandle handle = nullptr;
                EXPECT_EQ(PELLIX_SUCCESS, Pellix_CreateChannel(m_enumerator, index, type, &handle));
                // Remembered for TearDown. A second call for the same port creates another handle
                // and does not return this one.
                m_channels.push_back(handle);
                return handle;
            }
        }
        // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with a
        // null handle.
        ADD_FAILURE() << "no port " << port;
        return nullptr;
    }

    // Searches the log from the start of the test, so a message from an earlier call matches too.
    bool logged(const std::string& piece) const
    {
        return TestSupport::ReadFile(m_logPath).find(piece) != std::string::npos;
    }

    TestSupport::CScratchFolder m_logFolder;
    std::string m_logPath;
    std::unique_ptr<TestSupport::CBenchFixture> m_bench;
    std::shared_ptr<Simulator::CFt2232h> m_board;
    PellixEnumeratorHandle m_enumerator = nullptr;
    std::vector<PellixChannelHandle> m_channels;
};
} // namespace

TEST_F(BaseExports, UserAreaReadsAtMostTheArea)
{
    PellixChannelHandle base = channel('B');
    const std::vector<uint8_t> data = {9, 8, 7, 6, 5};
    // A null pointer is accepted as long as the length is 0; with a length of 1 it is refused.
    // Reading follows the same rule at the end of this test.
    EXPECT_EQ(PELLIX_SUCCESS, Pellix_WriteEepromUserArea(base, nullptr, 0));
    EXPECT_EQ(PELLIX_ERROR_NULL_POINTER, Pellix_WriteEepromUserArea(base, nullptr, 1));
    ASSERT_EQ(PELLIX_SUCCESS,
              Pellix_WriteEepromUserArea(base, data.data(), static_cast<uint32_t>(data.size())));

    uint32_t size = 0;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_GetEepromUserAreaSizeBytes(base, &size));
    EXPECT_EQ(256u, size);

    std::vector<uint8_t> start(3, 0);
    // A read shorter than the area is allowed and returns its first bytes: 9, 8 and 7 of the five
    // written.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_ReadEepromUserArea(base, start.data(), 3));
    EXPECT_EQ(std::vector<uint8_t>({9, 8, 7}), start);

    // The 0x11 filling shows that a refused read leaves the caller's buffer untouched and does not
    // deliver the 256 bytes that exist.
    std::vector<uint8_t> tooMuch(300, 0x11);
    EXPECT_EQ(PELLIX_ERROR_USER_AREA_READ_SIZE, Pellix_ReadEepromUserArea(base, tooMuch.data(), 300));
    EXPECT_TRUE(logged("Requested read size 300 bytes) larger then EEPROM user area (256 bytes)"));
    EXPECT_EQ(std::vector<uint8_t>(300, 0x11), tooMuch);
    EXPECT_EQ(PELLIX_SUCCESS, Pellix_ReadEepromUserArea(base, nullptr, 0));
    EXPECT_EQ(PELLIX_ERROR_NULL_POINTER, Pellix_ReadEepromUserArea(base, nullptr, 1));
}

// A length longer than the area is refused before a byte of the caller's is copied: nothing past the caller's
// 64 bytes is read (a read there ends the program), memory hardly rises, and the area keeps its bytes.
TEST_F(BaseExports, UserAreaWriteRefusesALengthPastTheAreaBeforeItCopies)
{
    PellixChannelHandle base = channel('B');
    uint32_t size = 0;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_GetEepromUserAreaSizeBytes(base, &size));
    // Makes sure that 0x101 (257) really lies past the area; otherwise the first length in the
    // loop would be a valid one.
    ASSERT_LT(size, 0x101u);
    const std::vector<uint8_t> before = m_board->userArea();
    const TestSupport::CGuardedBuffer data(64);
    // Created after the buffer, so that the buffer's own memory does not count towards the rise.
    const TestSupport::CPeakMemory memory;
    // One length just past the area and the largest that fits the parameter, which also catches a
    // size calculation that wraps around.
    for (uint32_t length : {0x101u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(PELLIX_ERROR_USER_AREA_TOO_SMALL, Pellix_WriteEepromUserArea(base, data.data(), length))
            << length;
        EXPECT_TRUE(logged("Can't program EEPROM user area - too much data (" + std::to_string(length) +
                           " bytes) for the space available (" + std::to_string(size) + " bytes)"));
    }
    // The limit is 16 MiB, far below the almost 4 GiB that a copy of the second length would take.
    EXPECT_LT(memory.Rise(), 16u << 20);
    EXPECT_EQ(before, m_board->userArea());
}

TEST_F(BaseExports, SwitchesTheDeviceModeWithProgress)
{
    PellixChannelHandle base = channel('A');
    std::vector<std::vector<int>> progress;
    EXPECT_EQ(PELLIX_ERROR_NULL_POINTER, Pellix_Base_SetProgressCallbackFunction(base, 0, nullptr, nullptr));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_Base_SetProgressCallbackFunction(base, 0, collectProgress, &progress));
    // Callbacks are registered per operation. Without one for operation 2, the programming of the
    // main EEPROM goes unreported here.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_Base_SetProgressCallbackFunction(base, 5, collectProgress, &progress));

    // An unknown mode is refused before the first progress report, so the list is still empty for
    // the comparison that follows.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, Pellix_SetDeviceMode(base, 2));
    EXPECT_TRUE(progress.empty());
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SetDeviceMode(base, FtdiDeviceModeXilinxJtag));
    // The user-area write (5) runs inside the switch (0), because the Xilinx JTAG mode also stores
    // an image there.
    const std::vector<std::vector<int>> expected = {{0, 0, 0},  {0, 1, -1},  {5, 0, 0},
                                                    {5, 1, -1}, {5, 2, 100}, {0, 2, 100}};
    EXPECT_EQ(expected, progress);
    // Preset to true, so that false must have been stored by the call.
    bool open = true;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_IsChannelOpen(base, &open));
    EXPECT_FALSE(open);

    // The listing the channel was made from still shows the old personality; a new listing the new one.
    EFtdiDeviceMode mode = -1;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_GetDeviceMode(base, &mode));
    EXPECT_EQ(FtdiDeviceModeStandard, mode);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_EnumerateDevices(m_enumerator));
    // The lookup by last letter still works after the switch, since the new description also ends
    // in the port letter.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_GetDeviceMode(channel('A'), &mode));
    EXPECT_EQ(FtdiDeviceModeXilinxJtag, mode);
    EXPECT_EQ(PELLIX_ERROR_NULL_POINTER, Pellix_GetDeviceMode(base, nullptr));
}

TEST_F(BaseExports, GpioAndProgressBelongToTheirKinds)
{
    PellixChannelHandle base = channel('B');
    uint8_t levels = 0;
    EXPECT_EQ(PELLIX_ERROR_WRONG_CHANNEL_TYPE, Pellix_WriteGpio(base, 0xFF, 0x00));
    EXPECT_EQ(PELLIX_ERROR_WRONG_CHANNEL_TYPE, Pellix_ReadGpio(base, &levels));
    EXPECT_TRUE(logged("Error in Pellix call - wrong channel type"));
    // The type check comes before the channel is opened, so a refused GPIO call leaves the port
    // alone.
    EXPECT_FALSE(m_board->portB().isOpen());

    PellixChannelHandle jtag = channel('A', FtdiChannelTypeJtag);
    EXPECT_EQ(PELLIX_ERROR_WRONG_CHANNEL_TYPE,
              Pellix_Base_SetProgressCallbackFunction(jtag, 0, collectProgress, nullptr));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_WriteGpio(jtag, 0x0F, 0x05));
    EXPECT_EQ(0x05, m_board->portA().highLines().levels() & 0x0F);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_ReadGpio(jtag, &levels));
    EXPECT_EQ(0x05, levels & 0x0F);
}

TEST_F(BaseExports, RawDataNeedsAnOpenChannel)
{
    PellixChannelHandle base = channel('B');
    // 0xAB is no MPSSE opcode and so provokes the error reply; 0x87 makes the chip send that reply
    // at once.
    const uint8_t sync[] = {0xAB, 0x87};
    // Starts at 99, so the 0 expected below must have been written by the failed call.
    uint32_t count = 99;
    // A closed channel has no driver handle, so nothing reaches the device.
    EXPECT_EQ(PELLIX_ERROR_WRITE_DATA, Pellix_WriteData(base, sync, sizeof(sync), &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(PELLIX_ERROR_NULL_POINTER, Pellix_WriteData(base, sync, sizeof(sync), nullptr));

    ASSERT_EQ(PELLIX_SUCCESS, Pellix_OpenChannel(base));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_ResetDevice(base));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SetUsbParameters(base, 65536, 65536));
    // A refused size, like the refused latency of 1 further down, does not affect the channel: the
    // calls after it succeed.
    EXPECT_EQ(PELLIX_ERROR_USB_TRANSFER_SIZE, Pellix_SetUsbParameters(base, 63, 65536));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SetTimeouts(base, 1000, 1000));
    EXPECT_EQ(PELLIX_ERROR_LATENCY_TIMER_RANGE, Pellix_SetLatencyTimer(base, 1));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SetLatencyTimer(base, 2));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SetFlowControl(base, 0x0100, 0, 0));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_Purge(base, true, true));
    // Mode 0x02 is MPSSE. The bad-command reply below exists only in this mode, so the switch has
    // to come before the write.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SetBitMode(base, 0x02, 0x00));

    // A bad opcode comes back as the bad-command reply.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_WriteData(base, sync, sizeof(sync), &count));
    EXPECT_EQ(sizeof(sync), count);
    uint8_t answer[2] = {};
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_ReadData(base, answer, sizeof(answer), &count));
    EXPECT_EQ(2u, count);
    // The reply is 0xFA followed by the opcode that was not understood.
    EXPECT_EQ(0xFA, answer[0]);
    EXPECT_EQ(0xAB, answer[1]);

    ASSERT_EQ(PELLIX_SUCCESS, Pellix_CloseChannel(base));
    EXPECT_EQ(PELLIX_ERROR_READ_DATA, Pellix_ReadData(base, answer, 1, &count));
}

TEST_F(BaseExports, ComPortNumberLeavesTheChannelAsItFoundIt)
{
    // The port has no COM port number, so every query fails. A channel the caller opened stays open.
    PellixChannelHandle base = channel('B');
    uint8_t port = 0;
    bool open = false;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_OpenChannel(base));
    EXPECT_EQ(PELLIX_ERROR_NO_COM_PORT, Pellix_GetComPortNumber(base, &port));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_IsChannelOpen(base, &open));
    EXPECT_TRUE(open);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_CloseChannel(base));

    // What the query opened it closes again, so that the device mode can be switched through another channel
    // of the same port right after.
    EXPECT_EQ(PELLIX_ERROR_NO_COM_PORT, Pellix_GetComPortNumber(base, &port));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_IsChannelOpen(base, &open));
    EXPECT_FALSE(open);
    // Switching the mode has to open port B through a second channel, which would fail if the
    // query had left base holding it.
    EXPECT_EQ(PELLIX_SUCCESS, Pellix_SetDeviceMode(channel('B', FtdiChannelTypeI2c), FtdiDeviceModeStandard));
    EXPECT_EQ(PELLIX_ERROR_NULL_POINTER, Pellix_GetComPortNumber(base, nullptr));
}
