// Uses the library as a host program does: its public header and its exports only.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "Pellix.h"

// Declared with C linkage so that a C source can define it.
extern "C" int pellixHeaderIsC(void);

namespace
{
// The process number keeps test programs running at the same time out of each other's log. Tests
// within one process share the path, which is why TearDown removes the file.
std::string logPath()
{
    return "/tmp/pellix-client-" + std::to_string(::getpid()) + ".log";
}

// Opens the file afresh on each call, so it sees what was logged up to then. If the file does not
// exist the result is empty, and searches in it find nothing.
std::string readLog()
{
    std::ifstream file(logPath());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class PellixClient : public ::testing::Test
{
protected:
    void SetUp() override { Pellix_EnableDiagnosticLoggingCustomFilePath(7, logPath().c_str()); }
    void TearDown() override
    {
        // Logging is switched off before the file is removed. The setting belongs to the library
        // rather than to a handle, so it would otherwise last beyond the test.
        Pellix_SetDiagnosticsLoggingSeverityThreshold(-1);
        std::remove(logPath().c_str());
    }
};
} // namespace

TEST_F(PellixClient, RecordLayoutIsTheSameInCAndCpp)
{
    // The number returned by the C function must equal the one reckoned here with the enumerator
    // as C++ sees it.
    EXPECT_EQ(108 + FtdiDeviceModeStandard, pellixHeaderIsC());
}

TEST_F(PellixClient, NullChannelHandlesAreRefusedAndLogged)
{
    bool flag = false;
    uint8_t byte = 0;
    uint32_t word = 0;
    EFtdiDeviceMode mode = 0;
    FT_PROGRAM_DATA data{};
    // The calls run while the array is being built, in the order written, so all their log lines
    // exist before the first check. The output pointers are valid, which leaves the null handle as
    // the reason for refusal.
    const std::pair<const char*, PELLIX_RESULT> calls[] = {
        {"OpenChannel", Pellix_OpenChannel(nullptr)},
        {"CloseChannel", Pellix_CloseChannel(nullptr)},
        {"IsChannelOpen", Pellix_IsChannelOpen(nullptr, &flag)},
        {"SetDeviceMode", Pellix_SetDeviceMode(nullptr, FtdiDeviceModeStandard)},
        {"GetDeviceMode", Pellix_GetDeviceMode(nullptr, &mode)},
        {"WriteEeprom", Pellix_WriteEeprom(nullptr, &data)},
        {"ReadEeprom", Pellix_ReadEeprom(nullptr, &data)},
        {"EraseEeprom", Pellix_EraseEeprom(nullptr)},
        {"GetEepromUserAreaSizeBytes", Pellix_GetEepromUserAreaSizeBytes(nullptr, &word)},
        {"WriteEepromUserArea", Pellix_WriteEepromUserArea(nullptr, &byte, 1)},
        {"ReadEepromUserArea", Pellix_ReadEepromUserArea(nullptr, &byte, 1)},
        {"CyclePort", Pellix_CyclePort(nullptr, true)},
        {"GetComPortNumber", Pellix_GetComPortNumber(nullptr, &byte)},
        {"WriteGpio", Pellix_WriteGpio(nullptr, 0, 0)},
        {"ReadGpio", Pellix_ReadGpio(nullptr, &byte)},
        {"SetGpioInitialStates", Pellix_SetGpioInitialStates(nullptr, 0, 0)},
        {"Base_SetProgressCallbackFunction", Pellix_Base_SetProgressCallbackFunction(
                                                 nullptr, 0, [](int, int, int, void*) {}, nullptr)},
        {"WriteData", Pellix_WriteData(nullptr, &byte, 1, &word)},
        {"ReadData", Pellix_ReadData(nullptr, &byte, 1, &word)},
        {"SetBitMode", Pellix_SetBitMode(nullptr, 2, 0)},
        {"SetLatencyTimer", Pellix_SetLatencyTimer(nullptr, 2)},
        {"SetUsbParameters", Pellix_SetUsbParameters(nullptr, 64, 64)},
        {"SetFlowControl", Pellix_SetFlowControl(nullptr, 0, 0, 0)},
        {"Purge", Pellix_Purge(nullptr, true, true)},
        {"SetTimeouts", Pellix_SetTimeouts(nullptr, 1, 1)},
        {"ResetDevice", Pellix_ResetDevice(nullptr)},
    };
    for (const auto& call : calls)
        EXPECT_EQ(PELLIX_ERROR_INVALID_HANDLE, call.second) << call.first;

    // Read once, after the last call, so that one text holds a line for each entry.
    std::string log = readLog();
    std::size_t lines = 0;
    // Counts the message by searching again from one past each hit. The total must equal the
    // number of entries, so a call that logs nothing or logs twice fails the test.
    for (std::size_t at = log.find("; Error]: Error in Pellix call - invalid channel handle");
         at != std::string::npos;
         at = log.find("; Error]: Error in Pellix call - invalid channel handle", at + 1))
        ++lines;
    EXPECT_EQ(std::size(calls), lines);
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // log begins.
    EXPECT_EQ(0u, log.rfind("[Pellix.dll.", 0));
}

TEST_F(PellixClient, DestroyingANullChannelSucceedsButANullPointerDoesNot)
{
    PellixChannelHandle channel = nullptr;
    // There is nothing to destroy behind a null handle, which counts as success; without a pointer
    // to a handle the call cannot do its work and logs an error.
    EXPECT_EQ(PELLIX_SUCCESS, Pellix_DestroyChannel(&channel));
    EXPECT_EQ(PELLIX_ERROR_NULL_POINTER, Pellix_DestroyChannel(nullptr));
    EXPECT_NE(std::string::npos, readLog().find("Error in Pellix call - null pointer"));
}

TEST_F(PellixClient, ThresholdMinusOneWritesNothingMore)
{
    Pellix_SetDiagnosticsLoggingSeverityThreshold(-1);
    EXPECT_EQ(PELLIX_ERROR_INVALID_HANDLE, Pellix_OpenChannel(nullptr));
    EXPECT_EQ(std::string::npos, readLog().find("invalid channel handle"));
    // Raising the threshold again and repeating the call shows that the silence came from -1, and
    // that the log file chosen in SetUp is still in use.
    Pellix_SetDiagnosticsLoggingSeverityThreshold(3);
    EXPECT_EQ(PELLIX_ERROR_INVALID_HANDLE, Pellix_OpenChannel(nullptr));
    EXPECT_NE(std::string::npos, readLog().find("invalid channel handle"));
}
