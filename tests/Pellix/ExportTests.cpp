// The enumerator, SPI, SPI-flash, I2C and JTAG exports of the shared library, on a bench installed here and
// run in virtual time. The library is used only through its C header; the bench and its faults through the
// simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <filesystem>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Os/Os.h"
#include "Pellix.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/FileDestinations.h"
#include "TestSupport/I2cReadFaults.h"
#include "TestSupport/KeptFlashBytes.h"
#include "TestSupport/PeakMemory.h"
#include "TestSupport/ProgressReports.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"
#include "TestSupport/TransferFaults.h"

namespace
{
constexpr PELLIX_RESULT kVerifyFailed = PELLIX_ERROR_FLASH_VERIFY;
constexpr PELLIX_RESULT kFlashStayedBusy = PELLIX_ERROR_FLASH_BUSY_TIMEOUT;

// The step 7 is odd, so the bytes run through all 256 values before they repeat. With seed 3 the
// first bytes are 3, 10 and 17, and index 36 gives 255, the erased value. Ranges that lie a
// multiple of 256 apart look the same; tests that must tell such ranges apart use noise instead.
std::vector<uint8_t> pattern(std::size_t length, uint8_t seed = 3)
{
    std::vector<uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// Bytes without a period, so that a range read from one address differs from a range read from another.
std::vector<uint8_t> noise(std::size_t length, uint32_t seed = 1)
{
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes)
    {
        // A linear congruential step modulo 2^32 on the local copy of the seed, so equal seeds
        // give equal bytes on each run.
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after a few
        // steps. Seed 1 steps to 0x41C67EA6, so the first byte is 0xC6.
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

constexpr auto collectProgress = &TestSupport::CollectProgress;

// Two boards: the first with a JTAG chain on port A and a flash on port B, the second with an I2C bus of
// register devices (0, 1 and 2 sub-address bytes) on port B. Ports are found by description and location.
class ExportBench : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Virtual time comes first, so that whatever the bench and the library wait for below
        // passes without real waiting.
        Os::setVirtualTime(true);
        logPath = logFolder.file("pellix.log");
        Pellix_EnableDiagnosticLoggingCustomFilePath(7, logPath.c_str());

        // Installation is put off until the boards, the flash, the chain and the buses are in
        // place. The enumerator is created last and so finds a complete bench.
        bench = std::make_unique<TestSupport::CBenchFixture>(TestSupport::CBenchFixture::EInstall::Later);
        flashBoard = bench->addFt2232h(); // SIM00001 at 0x1011
        flash = TestSupport::attachSpiFlash(flashBoard->portB(), "W25Q128JV");
        TestSupport::attachJtagChain(flashBoard->portA(),
                                     {std::make_shared<Simulator::CJtagDevice>(6, 0x13631093, 0x09),
                                      std::make_shared<Simulator::CJtagDevice>(4, 0x4BA00477, 0x0E)});

        i2cBoard = bench->addFt2232h(); // SIM00002 at 0x1111
        i2cBus = TestSupport::attachI2cBus(i2cBoard->portB());
        // The index in i2cDevices is also the number of sub-address bytes, and the bus address is
        // 0x50 plus that index. Tests rely on this when they pair i2cDevices[1] with address 0x51.
        for (unsigned width = 0; width <= 2; ++width)
        {
            i2cDevices.push_back(
                std::make_shared<Simulator::CI2cRegisterDevice>(0x50 + width, width, 0x2000));
            i2cBus->attach(i2cDevices.back());
        }
        bench->install();
        ASSERT_EQ(PELLIX_SUCCESS, Pellix_CreateDeviceEnumerator(&enumerator));
    }

    void TearDown() override
    {
        // Channels go before the enumerator that made them, and both before the bench whose ports
        // they use. Iterating by reference lets the library clear the stored handles.
        for (PellixChannelHandle& channel : channels)
            Pellix_DestroyChannel(&channel);
        Pellix_DestroyDeviceEnumerator(&enumerator);
        bench.reset();
        // The threshold belongs to the whole process and not to a handle, so it is put back for
        // the tests that follow. It comes last, after the calls that close things.
        Pellix_SetDiagnosticsLoggingSeverityThreshold(-1);
    }

    // Reads the whole file on each call. It holds everything logged since SetUp, so a check that a
    // line is absent makes sense only before something else in the same test writes it.
    std::string log() const { return TestSupport::ReadFile(logPath); }
    bool logged(const std::string& piece) const { return log().find(piece) != std::string::npos; }

    // The table position of the port with this location ID.
    uint8_t portAt(uint32_t locationId)
    {
        // Asking for the count makes the enumerator list the devices if it has not done so yet.
        uint8_t count = 0;
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_GetConnectedDeviceCount(enumerator, &count));
        for (uint8_t i = 0; i < count; ++i)
        {
            FtdiDeviceInfo_t info{};
            EXPECT_EQ(PELLIX_SUCCESS, Pellix_GetDeviceInfo(enumerator, i, &info, sizeof(info)));
            if (info.LocId == locationId)
                return i;
        }
        // A function that returns a value cannot use a fatal assertion, so the failure is recorded
        // and position 0 returned. The calls that follow may then fail as well, and this message
        // is the one to read first.
        ADD_FAILURE() << "no port at location " << locationId;
        return 0;
    }

    // Creates the channel without opening its port. The handle is remembered for TearDown, which
    // runs even when an assertion ends the test early; a test that destroys a channel itself must
    // take it out of the list.
    PellixChannelHandle channel(uint32_t locationId, EFtdiChannelType type)
    {
        PellixChannelHandle handle = nullptr;
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_CreateChannel(enumerator, portAt(locationId), type, &handle));
        channels.push_back(handle);
        return handle;
    }

    PellixChannelHandle flashChannel()
    {
        // 0x1012 is port B of the first board, where SetUp attached the flash.
        PellixChannelHandle handle = channel(0x1012, FtdiChannelTypeSpiFlash);
        // The chip-select polarity can be set only while the channel is closed, so it is done
        // here, before the first operation opens the port.
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_Spi_SetChipSelectActiveLow(handle, true));
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_Spi_SetClockRate(handle, 15000000));
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_Spi_SetLatencyTimer(handle, 1));
        return handle;
    }

    TestSupport::CScratchFolder logFolder;
    std::string logPath;
    std::unique_ptr<TestSupport::CBenchFixture> bench;
    std::shared_ptr<Simulator::CFt2232h> flashBoard;
    std::shared_ptr<Simulator::CFt2232h> i2cBoard;
    std::shared_ptr<Simulator::CSpiFlash> flash;
    std::shared_ptr<Simulator::CI2cBus> i2cBus;
    std::vector<std::shared_ptr<Simulator::CI2cRegisterDevice>> i2cDevices;
    PellixEnumeratorHandle enumerator = nullptr;
    std::vector<PellixChannelHandle> channels;
};

struct Check_t
{
    const char* call;
    PELLIX_RESULT result;
    PELLIX_RESULT expected;
    const char* line; // null: no line
};

// The calls have already run when this function starts: the elements of a braced list are
// evaluated from left to right, so they ran in the order written. The comparisons are non-fatal
// and name the call, so one wrong result does not hide the others.
void expectChecks(const std::vector<Check_t>& checks)
{
    for (const Check_t& check : checks)
        EXPECT_EQ(check.expected, check.result) << check.call;
}
} // namespace

// Gives each listed call a null handle together with arguments that are mostly valid. Spi_Read and
// Jtag_WriteRead are called with length 0 on purpose: a zero length succeeds on a real channel, so
// the refusal shows that the handle is checked before the length.
TEST_F(ExportBench, NullHandlesAreRefusedAndLogged)
{
    uint8_t byte = 0;
    bool flag = false;
    uint8_t buffer[4] = {};
    FtdiDeviceInfo_t info{};
    PellixChannelHandle out = nullptr;
    const PELLIX_RESULT invalid = PELLIX_ERROR_INVALID_HANDLE;
    expectChecks({
        {"EnumerateDevices", Pellix_EnumerateDevices(nullptr), invalid, nullptr},
        {"GetConnectedDeviceCount", Pellix_GetConnectedDeviceCount(nullptr, &byte), invalid, nullptr},
        {"GetDeviceInfo", Pellix_GetDeviceInfo(nullptr, 0, &info, sizeof(info)), invalid, nullptr},
        {"CreateChannel", Pellix_CreateChannel(nullptr, 0, FtdiChannelTypeSpi, &out), invalid, nullptr},
    });
    EXPECT_TRUE(logged("Error in Pellix call - invalid enumerator handle"));

    const PellixChannelHandle none = nullptr;
    expectChecks({
        {"Spi_SetChipSelectLine", Pellix_Spi_SetChipSelectLine(none, 0), invalid, nullptr},
        {"Spi_SetClockRate", Pellix_Spi_SetClockRate(none, 1), invalid, nullptr},
        {"Spi_SetLatencyTimer", Pellix_Spi_SetLatencyTimer(none, 2), invalid, nullptr},
        {"Spi_SetSpiMode", Pellix_Spi_SetSpiMode(none, 0), invalid, nullptr},
        {"Spi_SetChipSelectActiveLow", Pellix_Spi_SetChipSelectActiveLow(none, true), invalid, nullptr},
        {"Spi_SetChannelConfigPins", Pellix_Spi_SetChannelConfigPins(none, 0), invalid, nullptr},
        {"Spi_IsBusy", Pellix_Spi_IsBusy(none, &flag), invalid, nullptr},
        {"Spi_Read", Pellix_Spi_Read(none, buffer, 0, true, true), invalid, nullptr},
        {"Spi_Write", Pellix_Spi_Write(none, buffer, 1, true, true), invalid, nullptr},
        {"Spi_SetProgress", Pellix_Spi_SetProgressCallbackFunction(none, 0, collectProgress, nullptr),
         invalid, nullptr},
        {"I2c_SetClockRate", Pellix_I2c_SetClockRate(none, 1), invalid, nullptr},
        {"I2c_SetLatencyTimer", Pellix_I2c_SetLatencyTimer(none, 2), invalid, nullptr},
        {"I2c_EnableThreePhaseClocking", Pellix_I2c_EnableThreePhaseClocking(none, true), invalid, nullptr},
        {"I2c_EnableDriveOnlyZero", Pellix_I2c_EnableDriveOnlyZero(none, true), invalid, nullptr},
        {"I2c_Read", Pellix_I2c_Read(none, 0x50, 0, I2cSubaddressNone, buffer, 1), invalid, nullptr},
        {"I2c_Write", Pellix_I2c_Write(none, 0x50, 0, I2cSubaddressNone, buffer, 1, false, true, true),
         invalid, nullptr},
        {"I2c_SetProgress", Pellix_I2c_SetProgressCallbackFunction(none, 0, collectProgress, nullptr),
         invalid, nullptr},
        {"SpiFlash_SetDataWidth", Pellix_SpiFlash_SetDataWidth(none, SpiFlashDataWidthX4), invalid, nullptr},
        {"SpiFlash_Program", Pellix_SpiFlash_Program(none, 0, buffer, 1, false, false), invalid, nullptr},
        {"SpiFlash_ProgramFromFile", Pellix_SpiFlash_ProgramFromFile(none, 0, "x", false, false), invalid,
         nullptr},
        {"SpiFlash_EraseChip", Pellix_SpiFlash_EraseChip(none), invalid, nullptr},
        {"SpiFlash_ErasePartial", Pellix_SpiFlash_ErasePartial(none, 0, 1, false), invalid, nullptr},
        {"SpiFlash_Read", Pellix_SpiFlash_Read(none, 0, buffer, 1), invalid, nullptr},
        {"SpiFlash_ReadToFile", Pellix_SpiFlash_ReadToFile(none, 0, 1, "x"), invalid, nullptr},
        {"SpiFlash_ReadChipToFile", Pellix_SpiFlash_ReadChipToFile(none, "x"), invalid, nullptr},
        {"SpiFlash_SetProgress",
         Pellix_SpiFlash_SetProgressCallbackFunction(none, 0, collectProgress, nullptr), invalid, nullptr},
        {"Jtag_SetClockRate", Pellix_Jtag_SetClockRate(none, 1), invalid, nullptr},
        {"Jtag_SetLatencyTimer", Pellix_Jtag_SetLatencyTimer(none, 2), invalid, nullptr},
        {"Jtag_WriteRead", Pellix_Jtag_WriteRead(none, buffer, buffer, buffer, 0), invalid, nullptr},
        {"Jtag_SetProgress", Pellix_Jtag_SetProgressCallbackFunction(none, 0, collectProgress, nullptr),
         invalid, nullptr},
    });
    EXPECT_TRUE(logged("Error in Pellix call - invalid channel handle"));
    // A refused creation must leave the caller's handle variable alone.
    EXPECT_EQ(nullptr, out);
}

TEST_F(ExportBench, EnumeratorArgumentsAreCheckedInOrder)
{
    FtdiDeviceInfo_t info{};
    info.Type = 77;
    // A non-null value that is compared but not used as a channel, so that a failed creation which
    // wrote to it, even a null, would show.
    PellixChannelHandle out = reinterpret_cast<PellixChannelHandle>(&info);
    // The size has to match exactly. 107 and 109 lie on either side of 108, so a structure that is
    // too small and one that is too large are both refused, with nothing copied.
    expectChecks({
        {"CreateDeviceEnumerator", Pellix_CreateDeviceEnumerator(nullptr), PELLIX_ERROR_NULL_POINTER,
         nullptr},
        {"DestroyDeviceEnumerator", Pellix_DestroyDeviceEnumerator(nullptr), PELLIX_ERROR_NULL_POINTER,
         nullptr},
        {"count null", Pellix_GetConnectedDeviceCount(enumerator, nullptr), PELLIX_ERROR_NULL_POINTER,
         nullptr},
        {"info null", Pellix_GetDeviceInfo(enumerator, 0, nullptr, 108), PELLIX_ERROR_NULL_POINTER, nullptr},
        {"size 107", Pellix_GetDeviceInfo(enumerator, 0, &info, 107), PELLIX_ERROR_INVALID_ARGUMENT, nullptr},
        {"size 109", Pellix_GetDeviceInfo(enumerator, 0, &info, 109), PELLIX_ERROR_INVALID_ARGUMENT, nullptr},
        {"channel out null", Pellix_CreateChannel(enumerator, 0, FtdiChannelTypeSpi, nullptr),
         PELLIX_ERROR_NULL_POINTER, nullptr},
    });
    EXPECT_EQ(77u, info.Type);
    EXPECT_TRUE(logged("Error in Pellix call - null pointer"));
    EXPECT_TRUE(logged("Error in Pellix call - invalid argument"));
    // None of the refused calls may have started a listing: arguments are checked before any work
    // on the bench.
    EXPECT_FALSE(logged("Enumerating connected FTDI devices"));

    // The first request that needs the listing makes it.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_GetDeviceInfo(enumerator, 0, &info, sizeof(info)));
    EXPECT_TRUE(logged("Enumerating connected FTDI devices"));
    EXPECT_EQ(6u, info.Type);

    // With two boards the valid positions are 0 to 3, so 4 is the first one past the end. The
    // channel type is tried with a valid position, so that the type alone is at fault.
    expectChecks({
        {"info index 4", Pellix_GetDeviceInfo(enumerator, 4, &info, sizeof(info)),
         PELLIX_ERROR_INVALID_DEVICE_INDEX, nullptr},
        {"channel index 4", Pellix_CreateChannel(enumerator, 4, FtdiChannelTypeSpi, &out),
         PELLIX_ERROR_INVALID_DEVICE_INDEX, nullptr},
        {"channel type 5", Pellix_CreateChannel(enumerator, 0, static_cast<EFtdiChannelType>(5), &out),
         PELLIX_ERROR_INVALID_ARGUMENT, nullptr},
    });
    EXPECT_EQ(reinterpret_cast<PellixChannelHandle>(&info), out);
    EXPECT_TRUE(logged("Error in Pellix call - invalid device index"));

    // A handle that is already null can be destroyed without error, while a null pointer to the
    // handle is refused above.
    PellixEnumeratorHandle destroyed = nullptr;
    EXPECT_EQ(PELLIX_SUCCESS, Pellix_DestroyDeviceEnumerator(&destroyed));
}

TEST_F(ExportBench, ChannelArgumentsKindsAndZeroLengths)
{
    PellixChannelHandle spiFlash = flashChannel();
    // Several channels may exist for one port, because creating them does not open it. The test
    // has to take care that no two of them are open at the same time.
    PellixChannelHandle spi = channel(0x1112, FtdiChannelTypeSpi);
    PellixChannelHandle i2c = channel(0x1112, FtdiChannelTypeI2c);
    PellixChannelHandle jtag = channel(0x1011, FtdiChannelTypeJtag);
    PellixChannelHandle base = channel(0x1011, FtdiChannelTypeBase);
    uint8_t buffer[4] = {};
    bool flag = false;
    const PELLIX_RESULT wrong = PELLIX_ERROR_WRONG_CHANNEL_TYPE;
    const PELLIX_RESULT null = PELLIX_ERROR_NULL_POINTER;
    // The order of the checks shows in the results. Reads, Spi_Write and Jtag_WriteRead return
    // success for length 0 before they look at pointer or kind, so even the base channel gets
    // success. I2c_Write and SpiFlash_Program look at the data pointer first, so null data fail
    // there even with length 0.
    expectChecks({
        // Wrong kinds.
        {"Spi_Write on flash", Pellix_Spi_Write(spiFlash, buffer, 1, true, true), wrong, nullptr},
        {"Spi_Read on flash", Pellix_Spi_Read(spiFlash, buffer, 1, true, true), wrong, nullptr},
        {"Spi_SetProgress on flash",
         Pellix_Spi_SetProgressCallbackFunction(spiFlash, 0, collectProgress, nullptr), wrong, nullptr},
        {"Spi_SetClockRate on I2C", Pellix_Spi_SetClockRate(i2c, 1000000), wrong, nullptr},
        {"I2c_SetClockRate on SPI", Pellix_I2c_SetClockRate(spi, 100000), wrong, nullptr},
        {"I2c_Read on JTAG", Pellix_I2c_Read(jtag, 0x50, 0, I2cSubaddressNone, buffer, 1), wrong, nullptr},
        {"SpiFlash_EraseChip on SPI", Pellix_SpiFlash_EraseChip(spi), wrong, nullptr},
        {"SpiFlash_Read on base", Pellix_SpiFlash_Read(base, 0, buffer, 1), wrong, nullptr},
        {"Jtag_SetClockRate on base", Pellix_Jtag_SetClockRate(base, 1), wrong, nullptr},
        {"Jtag_WriteRead on I2C", Pellix_Jtag_WriteRead(i2c, buffer, buffer, buffer, 8), wrong, nullptr},
        // The flash channel is an SPI channel for the settings.
        {"Spi_SetClockRate on flash", Pellix_Spi_SetClockRate(spiFlash, 10000000), PELLIX_SUCCESS, nullptr},
        // Null pointers.
        {"Spi_IsBusy", Pellix_Spi_IsBusy(spi, nullptr), null, nullptr},
        {"Spi_Write", Pellix_Spi_Write(spi, nullptr, 1, true, true), null, nullptr},
        {"I2c_Write length 0",
         Pellix_I2c_Write(i2c, 0x50, 0, I2cSubaddressNone, nullptr, 0, false, true, true), null, nullptr},
        {"SpiFlash_Program length 0", Pellix_SpiFlash_Program(spiFlash, 0, nullptr, 0, false, false), null,
         nullptr},
        {"SpiFlash_ProgramFromFile", Pellix_SpiFlash_ProgramFromFile(spiFlash, 0, nullptr, false, false),
         null, nullptr},
        {"SpiFlash_ReadChipToFile", Pellix_SpiFlash_ReadChipToFile(spiFlash, nullptr), null, nullptr},
        {"Jtag_WriteRead", Pellix_Jtag_WriteRead(jtag, buffer, nullptr, buffer, 8), null, nullptr},
        {"SpiFlash_SetProgress", Pellix_SpiFlash_SetProgressCallbackFunction(spiFlash, 0, nullptr, nullptr),
         null, nullptr},
        // A length of 0 succeeds before the pointer and kind checks.
        {"Spi_Read 0", Pellix_Spi_Read(base, nullptr, 0, true, true), PELLIX_SUCCESS, nullptr},
        {"Spi_Write 0", Pellix_Spi_Write(base, nullptr, 0, true, true), PELLIX_SUCCESS, nullptr},
        {"I2c_Read 0", Pellix_I2c_Read(base, 0x50, 0, I2cSubaddressNone, nullptr, 0), PELLIX_SUCCESS,
         nullptr},
        {"SpiFlash_Read 0", Pellix_SpiFlash_Read(base, 0, nullptr, 0), PELLIX_SUCCESS, nullptr},
        {"SpiFlash_ReadToFile 0", Pellix_SpiFlash_ReadToFile(base, 0, 0, nullptr), PELLIX_SUCCESS, nullptr},
        {"SpiFlash_Program 0", Pellix_SpiFlash_Program(spiFlash, 0, buffer, 0, false, false), PELLIX_SUCCESS,
         nullptr},
        {"Jtag_WriteRead 0", Pellix_Jtag_WriteRead(base, nullptr, nullptr, nullptr, 0), PELLIX_SUCCESS,
         nullptr},
        // Values the channels refuse.
        {"Spi_SetSpiMode 4", Pellix_Spi_SetSpiMode(spi, 4), PELLIX_ERROR_INVALID_ARGUMENT, nullptr},
        {"Spi_SetChipSelectLine 5", Pellix_Spi_SetChipSelectLine(spi, 5), PELLIX_ERROR_INVALID_ARGUMENT,
         nullptr},
        {"I2c_Read type 3", Pellix_I2c_Read(i2c, 0x50, 0, static_cast<EI2cSubaddressType>(3), buffer, 1),
         PELLIX_ERROR_INVALID_ARGUMENT, nullptr},
    });
    EXPECT_TRUE(logged("Error in Pellix call - wrong channel type"));
    // Neither the refused calls, nor the settings, nor the empty program may have sent the flash a
    // command.
    EXPECT_EQ(0u, flash->counters().commands);

    // Settings of the next open are refused while the channel is open, without a line.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_Spi_IsBusy(spi, &flag));
    EXPECT_EQ(PELLIX_ERROR_CHANNEL_OPEN, Pellix_Spi_SetChipSelectActiveLow(spi, true));
    EXPECT_EQ(PELLIX_ERROR_CHANNEL_OPEN, Pellix_Spi_SetChannelConfigPins(spi, 0));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_CloseChannel(spi)); // the I2C channel below uses the same port
    // This read opens the I2C channel, so the settings below meet an open one. The clock rate is
    // different from the other two: it can be changed while the channel is open.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_I2c_Read(i2c, 0x50, 0, I2cSubaddressNone, buffer, 1));
    EXPECT_EQ(PELLIX_ERROR_CHANNEL_OPEN, Pellix_I2c_EnableThreePhaseClocking(i2c, false));
    EXPECT_EQ(PELLIX_ERROR_CHANNEL_OPEN, Pellix_I2c_EnableDriveOnlyZero(i2c, true));
    EXPECT_EQ(PELLIX_SUCCESS, Pellix_I2c_SetClockRate(i2c, 400000));
}

TEST_F(ExportBench, ListsTheFourPortsOfTwoBoards)
{
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_EnumerateDevices(enumerator));
    uint8_t count = 0;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_GetConnectedDeviceCount(enumerator, &count));
    ASSERT_EQ(4, count);
    std::vector<std::string> seen;
    for (uint8_t i = 0; i < count; ++i)
    {
        FtdiDeviceInfo_t info{};
        ASSERT_EQ(PELLIX_SUCCESS, Pellix_GetDeviceInfo(enumerator, i, &info, sizeof(info)));
        const char port = info.Description[std::strlen(info.Description) - 1];
        // Device indexes go by board and then by port, so port A has the even and port B the odd
        // ones.
        EXPECT_EQ(port == 'A' ? 0 : 1, info.DeviceIndex % 2);
        // The bitwise test binds tighter than the conditional. Port A of the first board is at
        // 0x1011, which is odd, and port B at 0x1012, which is even.
        EXPECT_EQ(info.LocId & 1 ? 'A' : 'B', port);
        seen.push_back(std::string(info.SerialNumber) + "@" + std::to_string(info.DeviceIndex));
    }
    // The table order depends on which listing thread finished first, so the names are sorted
    // before they are compared. Each carries its device index, which shows that serial number and
    // index still belong together.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ((std::vector<std::string>{"SIM00001A@0", "SIM00001B@1", "SIM00002A@2", "SIM00002B@3"}), seen);
}

TEST_F(ExportBench, ProgramsReadsAndVerifiesImagesThatStartAndEndInsidePages)
{
    PellixChannelHandle spiFlash = flashChannel();
    const std::vector<uint8_t> old = pattern(0x30000);
    // With 0x2A5 bytes the first image covers 0x1083 to 0x1328 and the second 0x10F83 to 0x11228.
    // Both start and end inside a 256-byte page, and the second also crosses the 4 KiB boundary at
    // 0x11000, so bytes have to be kept in two small sectors.
    const struct
    {
        bool preserve;
        uint32_t address;
    } cases[] = {{false, 0x1083}, {true, 0x10F83}};
    for (const auto& image : cases)
    {
        SCOPED_TRACE(image.preserve);
        // Loaded straight into the simulated chip for each case, so the second does not see what
        // the first erased.
        flash->load(0, old);
        const std::vector<uint8_t> data = pattern(0x2A5, 0x40);
        ASSERT_EQ(PELLIX_SUCCESS,
                  Pellix_SpiFlash_Program(spiFlash, image.address, data.data(),
                                          static_cast<uint32_t>(data.size()), image.preserve, true));
        std::vector<uint8_t> back(data.size());
        ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, image.address, back.data(),
                                                       static_cast<uint32_t>(back.size())));
        EXPECT_EQ(data, back);

        // Outside the image: the old bytes when preserved, else the erased value in the erased sector.
        std::vector<uint8_t> whole = flash->contents(0, 0x30000);
        // Clearing the low 16 bits gives the start of the 64 KiB block: 0 for 0x1083 and 0x10000
        // for 0x10F83. Without preservation this whole block is erased, not just the 4 KiB sectors
        // under the image.
        const uint32_t sectorStart = image.address & ~0xFFFFu;
        for (uint32_t i = sectorStart; i < sectorStart + 0x10000; ++i)
        {
            if (i >= image.address && i < image.address + data.size())
                continue;
            ASSERT_EQ(image.preserve ? old[i] : 0xFF, whole[i]) << "at " << i;
        }
        // Both images and their blocks end at or before 0x20000, so the bytes from there on must
        // be the ones loaded.
        EXPECT_EQ(std::vector<uint8_t>(old.begin() + 0x20000, old.end()),
                  std::vector<uint8_t>(whole.begin() + 0x20000, whole.end()));
    }
}

// Data that do not fit the flash are refused before they are copied, so that their length costs no memory.
// The caller's data here are pages the process has never written, which take no memory until something
// copies them.
TEST_F(ExportBench, RefusesDataPastTheFlashBeforeCopyingThem)
{
    PellixChannelHandle spiFlash = flashChannel();
    // 256 MiB, sixteen times the 16 MiB of the flash.
    constexpr std::size_t kHuge = std::size_t{256} << 20;
    void* untouched = mmap(nullptr, kHuge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(MAP_FAILED, untouched);
    // Created after the mapping and right before the call, so that the rise belongs to the call.
    const TestSupport::CPeakMemory memory;
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT,
              Pellix_SpiFlash_Program(spiFlash, 0, static_cast<const uint8_t*>(untouched),
                                      static_cast<uint32_t>(kHuge), false, false));
    // A copy of the data would raise the peak by 256 MiB. The limit of 16 MiB leaves room for
    // small allocations and still shows a partial copy of that size.
    EXPECT_LT(memory.Rise(), 16u << 20);
    munmap(untouched, kHuge);
    EXPECT_TRUE(logged("Can't program flash - too much data (268435456 bytes) for the space available "
                       "(16777216 bytes)"));
    EXPECT_EQ(0u, flash->counters().sectorErases);
}

// A read into an existing file that no temporary can take the place of keeps the file's bytes until it is
// read whole, whether its first piece or one half-way through fails.
TEST_F(ExportBench, AReadKeepsAnExistingFileItCannotReplaceUntilItIsWhole)
{
    PellixChannelHandle spiFlash = flashChannel();
    constexpr uint32_t kStart = 0x100000;
    const std::vector<uint8_t> image = pattern(2 * 0x10000, 0x2B); // two frames
    flash->load(kStart, image);
    // What the progress callback needs: the port to disturb, how the current read is to end, and
    // whether the fault was placed. It is passed through the user pointer, because a lambda with
    // captures does not convert to a C function pointer.
    struct Plan_t
    {
        Simulator::CFt2232hPort& port;
        TestSupport::EReadEnd end = TestSupport::EReadEnd::Whole;
        bool injected = false;
    } plan{flashBoard->portB()};
    auto failAsPlanned = [](int, int state, int value, void* user) {
        auto& plan = *static_cast<Plan_t*>(user);
        // True at the moment the fault is due. A failure of the first piece is placed when the
        // read reports its start, before data have come. One half-way waits for a running report
        // of at least 50, which with two frames means that the first frame is through.
        const bool now = plan.end == TestSupport::EReadEnd::FailsAtItsFirstPiece
                             ? state == PELLIX_PROGRESS_STARTED
                             : plan.end == TestSupport::EReadEnd::FailsHalfWay &&
                                   state == PELLIX_PROGRESS_RUNNING && value >= 50;
        // Later reports can meet the half-way condition again, so the flag keeps it to one fault
        // per read.
        if (now && !plan.injected)
            plan.port.faults().inject(TestSupport::OnceOn(Simulator::EFtdiCall::Read, FT_OTHER_ERROR));
        plan.injected = plan.injected || now;
    };
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_SetProgressCallbackFunction(spiFlash, 2, failAsPlanned, &plan));
    TestSupport::ExpectExistingFilesKeptUntilTheReadIsWhole(
        [&](const std::string& path, TestSupport::EReadEnd end) {
            // The plan is set anew for each read, because the callback stays registered and keeps
            // its pointer to the same object.
            plan.end = end;
            plan.injected = false;
            const PELLIX_RESULT result = Pellix_SpiFlash_ReadToFile(
                spiFlash, kStart, static_cast<uint32_t>(image.size()), path.c_str());
            // A read that was to fail but got no fault would prove nothing about the file, and
            // neither would a complete read that got one.
            EXPECT_EQ(end != TestSupport::EReadEnd::Whole, plan.injected);
            return result;
        },
        image);
}

// A program that ends abruptly while it reads into a file (a window program that loses its display, one that
// is killed) leaves the path as it was and nothing beside it, whether the file is new or not.
TEST_F(ExportBench, AProgramThatEndsDuringAReadIntoAFileLeavesNothingBesideIt)
{
    PellixChannelHandle spiFlash = flashChannel();
    const uint32_t length = 2 * 0x10000; // two frames
    // Ending through _exit skips destructors and exit handlers, so no cleanup in the library gets
    // a chance to remove a temporary file. Whatever the read had created by then would stay in the
    // folder.
    auto endHalfWay = [](int, int state, int value, void*) {
        if (state == PELLIX_PROGRESS_RUNNING && value >= 50)
            ::_exit(0);
    };
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_SetProgressCallbackFunction(spiFlash, 2, endHalfWay, nullptr));
    for (const bool existing : {false, true})
    {
        SCOPED_TRACE(existing ? "existing file" : "new file");
        // A new folder for each round, so the directory listing at the end contains nothing from
        // the round before.
        TestSupport::CScratchFolder folder;
        const std::string path = folder.file("read.bin");
        if (existing)
            TestSupport::WriteFile(path, "old");
        // The child works on its own copy of the simulated bench and of the channel, so ending it
        // half-way leaves the parent's channel ready for the second round.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            Pellix_SpiFlash_ReadToFile(spiFlash, 0, length, path.c_str());
            ::_exit(1); // the read was to end the program before it ended itself
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        // Status 0 comes from the callback alone. Status 1 means that the read returned first, in
        // which case the test did not interrupt it.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the read did not run half-way";
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            left.push_back(entry.path().filename().string());
        // An exact list and not a search for the file: a temporary left under any name would make
        // it differ.
        EXPECT_EQ(existing ? std::vector<std::string>{"read.bin"} : std::vector<std::string>{}, left);
        if (existing)
        {
            EXPECT_EQ("old", TestSupport::ReadFile(path));
        }
    }
}

TEST_F(ExportBench, ErasesPartialRanges)
{
    PellixChannelHandle spiFlash = flashChannel();
    const std::vector<uint8_t> old = pattern(0x20000);
    flash->load(0, old);
    // The range 0xFF00 to 0x10100 lies across the 64 KiB boundary at 0x10000. With preservation
    // just these 0x200 bytes become 0xFF, although whole sectors on both sides have to be erased
    // for it.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_ErasePartial(spiFlash, 0xFF00, 0x200, true));
    std::vector<uint8_t> expected = old;
    std::fill(expected.begin() + 0xFF00, expected.begin() + 0x10100, 0xFF);
    EXPECT_EQ(expected, flash->contents(0, 0x20000));

    // Without preservation a request for 0x100 bytes clears the whole 64 KiB block from 0. The
    // expected contents carry over from the first erase, so its bytes above 0x10000 must still
    // read 0xFF.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_ErasePartial(spiFlash, 0x100, 0x100, false));
    std::fill(expected.begin(), expected.begin() + 0x10000, 0xFF);
    EXPECT_EQ(expected, flash->contents(0, 0x20000));
    // 0xFFFF00 + 0x200 is 0x1000100, which is 0x100 bytes past the end of the 16 MiB flash.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, Pellix_SpiFlash_ErasePartial(spiFlash, 0xFFFF00, 0x200, false));
}

TEST_F(ExportBench, AnInjectedBitErrorFailsTheVerification)
{
    PellixChannelHandle spiFlash = flashChannel();
    // Bit 7 of this byte stays set whatever is programmed, so the 0x11 written there reads back as
    // 0x91. The byte lies 0x345 into the data, which is the index 837 in the log.
    flash->stickBits(0x2345, 0x80, true);
    const std::vector<uint8_t> data(0x400, 0x11);
    EXPECT_EQ(kVerifyFailed, Pellix_SpiFlash_Program(spiFlash, 0x2000, data.data(), 0x400, false, true));
    EXPECT_TRUE(logged("Error verifying flash contents, first mismatch element index = 837"));
}

TEST_F(ExportBench, AFlashStuckBusyTimesOutInVirtualTime)
{
    PellixChannelHandle spiFlash = flashChannel();
    uint8_t byte = 0;
    // Opens the channel before the link is slowed and the flash gets stuck, so the time measured
    // below belongs to the program call.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, 0, &byte, 1));
    // Busy polls follow each other without pause; a slow link keeps their number small up to the limit.
    Simulator::Ft2232hTiming_t timing = flashBoard->timing();
    // At 20 ms for a round trip, 30 seconds hold at most 1500 of them, so the wait stays cheap to
    // simulate.
    timing.usbRoundTrip = std::chrono::milliseconds(20);
    flashBoard->setTiming(timing);
    flash->setStuckBusy(true);
    // This clock is the virtual one: the 30 seconds below pass in the simulation and the test does
    // not sit through them.
    const Os::Duration start = Os::now();
    const std::vector<uint8_t> data(16, 0x22);
    EXPECT_EQ(kFlashStayedBusy, Pellix_SpiFlash_Program(spiFlash, 0, data.data(), 16, false, false));
    EXPECT_GE(Os::now() - start, std::chrono::seconds(30));
    // Switching the data width also waits for the flash to become ready, so it runs into the same
    // limit.
    EXPECT_EQ(kFlashStayedBusy, Pellix_SpiFlash_SetDataWidth(spiFlash, SpiFlashDataWidthX4));
}

// One USB transfer fails while the flash erases, in a program or an erase that keeps the bytes around its
// range: the failure is reported, and the kept bytes are back in the flash once it has finished erasing.
struct TransientFailure_t
{
    const char* name;
    bool program; // else an erase
    // The driver call that fails. A failed write and a failed read both surface as a failed status
    // poll, since a poll sends its command and then reads the answer.
    Simulator::EFtdiCall call;
};

class KeptBoundaryBytes : public ExportBench, public ::testing::WithParamInterface<TransientFailure_t>
{
protected:
    // Has to stay declared before the environment setting, whose initialiser takes its path;
    // members are built in the order of their declaration.
    TestSupport::CScratchFolder appData;
    // The copies of kept bytes go below the app-data folder: this test's own.
    TestSupport::CScopedEnvironment appDataSetting{"APPDATA", appData.path()};
};

TEST_P(KeptBoundaryBytes, AreWrittenBackAfterOneFailedTransferWhileTheFlashErases)
{
    // Four 4 KiB sectors from 0x11000 are erased; the failure falls into the erase of the last one, which
    // holds the tail.
    constexpr uint32_t kStart = 0x11234;
    // The range ends at 0x1468A. The bytes to keep are therefore 0x11000 to 0x11234 before it and
    // 0x1468A to 0x15000 behind it.
    constexpr uint32_t kLength = 0x3456;
    const std::vector<std::pair<uint32_t, uint32_t>> kept = {{0x11000, kStart}, {kStart + kLength, 0x15000}};
    PellixChannelHandle spiFlash = flashChannel();
    const std::vector<uint8_t> old = pattern(0x20000);
    flash->load(0, old);
    TestSupport::CFailureWhileErasing failure(flashBoard->portB(), GetParam().call, 0, 3);
    // The fault is driven by progress reports: operation 0 is the erase, and the callback gets the
    // failure object as its user pointer. The object must outlive the operation, which it does as
    // a local of the test.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_SetProgressCallbackFunction(
                                  spiFlash, 0, &TestSupport::CFailureWhileErasing::Report, &failure));

    const std::vector<uint8_t> data = pattern(kLength, 0x51);
    const PELLIX_RESULT result =
        GetParam().program ? Pellix_SpiFlash_Program(spiFlash, kStart, data.data(), kLength, true, true)
                           : Pellix_SpiFlash_ErasePartial(spiFlash, kStart, kLength, true);
    // If the erase ended without the fault being set, the checks below would describe an ordinary
    // run.
    ASSERT_TRUE(failure.Armed());
    // Either way a status poll failed.
    EXPECT_EQ(PELLIX_ERROR_SPI_READ, result);
    // A busy flash drops commands silently. A write-back that did not wait for the erase to end
    // would therefore be lost without an error, and this counter shows it.
    EXPECT_EQ(0u, flash->counters().ignoredWhileBusy) << "written back while the flash was busy";
    for (const auto& [begin, end] : kept)
    {
        SCOPED_TRACE(begin);
        const std::vector<uint8_t> bytes(old.begin() + begin, old.begin() + end);
        EXPECT_EQ(bytes, flash->contents(begin, end - begin));
        // The library keeps a copy on disk of bytes it could not put back. Here they were put
        // back, so no copy for this address may remain.
        EXPECT_EQ(std::vector<uint8_t>(), TestSupport::SavedFlashCopy(appData.path(), "Pellix", begin))
            << "saved although written back";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, KeptBoundaryBytes,
    ::testing::Values(TransientFailure_t{"ProgramReadFails", true, Simulator::EFtdiCall::Read},
                      TransientFailure_t{"ProgramWriteFails", true, Simulator::EFtdiCall::Write},
                      TransientFailure_t{"EraseReadFails", false, Simulator::EFtdiCall::Read},
                      TransientFailure_t{"EraseWriteFails", false, Simulator::EFtdiCall::Write}),
    [](const ::testing::TestParamInfo<TransientFailure_t>& info) { return std::string(info.param.name); });

// One transfer fails on a channel that stays open: the call it hits fails, and each later call on the
// channel gets its own answer, never what the failed transfer left behind. Each later call reads or writes
// somewhere else, so that an answer meant for an earlier call shows.
enum class ELaterCall
{
    FlashRead,
    I2cRead,
    Program, // without verification
    Erase,
};

// One kind of operation with its length. The lengths matter for reads: 70000 bytes are more than
// 64 KiB, while 16 bytes are a short exchange.
struct LaterCall_t
{
    const char* name;
    ELaterCall kind;
    uint32_t length;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LaterCall_t. Without it a parameter would be printed as raw bytes.
void PrintTo(const LaterCall_t& call, std::ostream* os)
{
    *os << call.name;
}

class AfterOneFailedTransfer
    : public ExportBench,
      public ::testing::WithParamInterface<std::tuple<LaterCall_t, TestSupport::TransferFault_t>>
{
protected:
    void SetUp() override
    {
        ExportBench::SetUp();
        // Noise and not pattern: neighbouring calls read overlapping or shifted ranges, and with a
        // period of 256 an answer meant for another address could look right.
        flash->load(0, noise(0x100000));
        i2cDevices[1]->loadRegisters(0, noise(0x100, 7));
    }

    // Makes one small successful transfer, so that the channel is open before the test places its
    // fault. Otherwise the fault could hit the opening of the port and not the call under test.
    PellixChannelHandle Open()
    {
        uint8_t byte = 0;
        if (Call().kind == ELaterCall::I2cRead)
        {
            PellixChannelHandle i2c = channel(0x1112, FtdiChannelTypeI2c);
            EXPECT_EQ(PELLIX_SUCCESS, Pellix_I2c_Read(i2c, 0x51, 0, I2cSubaddressOneByte, &byte, 1));
            return i2c;
        }
        PellixChannelHandle spiFlash = flashChannel();
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, 0, &byte, 1));
        return spiFlash;
    }

    // The n-th call of the case; `right` tells whether what it read, or left in the flash, is what it asked
    // for.
    PELLIX_RESULT Run(PellixChannelHandle handle, uint32_t n, bool& right)
    {
        const uint32_t length = Call().length;
        std::vector<uint8_t> bytes(length);
        PELLIX_RESULT result = PELLIX_SUCCESS;
        switch (Call().kind)
        {
            case ELaterCall::FlashRead: {
                // The step is not a multiple of the page size, so the offset within a page changes
                // too: call 0 reads from 0x3000, call 1 from 0x4357 and call 5 from 0x90B3.
                const uint32_t address = 0x3000 + n * 0x1357;
                result = Pellix_SpiFlash_Read(handle, address, bytes.data(), length);
                right = bytes == flash->contents(address, length);
                break;
            }
            case ELaterCall::I2cRead: {
                // Consecutive ranges that do not overlap. With 16 bytes call 1 starts at 21 and
                // call 5 at 85, which ends at 101, well inside the 256 registers that were loaded.
                const auto subaddress = static_cast<uint16_t>(5 + n * length);
                result =
                    Pellix_I2c_Read(handle, 0x51, subaddress, I2cSubaddressOneByte, bytes.data(), length);
                const std::vector<uint8_t> registers = i2cDevices[1]->registers();
                right = bytes == std::vector<uint8_t>(registers.begin() + subaddress,
                                                      registers.begin() + subaddress + length);
                break;
            }
            case ELaterCall::Program: {
                // Each call gets a 64 KiB block of its own, because a program without preservation
                // erases whole blocks and would otherwise wipe out the data of an earlier call.
                const uint32_t address = 0x80040 + n * 0x10000;
                // A seed of its own for each call, so that data from one call cannot pass for
                // those of another.
                bytes = noise(length, n + 100);
                result = Pellix_SpiFlash_Program(handle, address, bytes.data(), length, false, false);
                // Compared with the simulated chip directly. Reading back through the channel
                // would use the very path whose state is in doubt.
                right = bytes == flash->contents(address, length);
                break;
            }
            case ELaterCall::Erase: {
                const uint32_t address = 0xC0100 + n * 0x10000;
                result = Pellix_SpiFlash_ErasePartial(handle, address, length, false);
                // Looks at the requested range alone; the erase without preservation also clears
                // the rest of its block.
                right = std::vector<uint8_t>(length, 0xFF) == flash->contents(address, length);
                break;
            }
        }
        return result;
    }

    const LaterCall_t& Call() const { return std::get<0>(GetParam()); }
};

TEST_P(AfterOneFailedTransfer, EveryLaterCallGetsItsOwnAnswer)
{
    PellixChannelHandle handle = Open();
    Simulator::CFt2232h& board = Call().kind == ELaterCall::I2cRead ? *i2cBoard : *flashBoard;
    // Placed after Open, so that call 0 is the first to meet it.
    board.portB().faults().inject(std::get<1>(GetParam()).fault);
    bool right = false;
    // The result alone counts here. What a failed call left in the buffer or the flash is not
    // checked.
    EXPECT_NE(PELLIX_SUCCESS, Run(handle, 0, right)) << "the failed transfer went unnoticed";
    // Several calls and not one, because a leftover answer could shift each following answer by
    // one call and keep looking like success.
    for (uint32_t n = 1; n <= 5; ++n)
    {
        SCOPED_TRACE(n);
        right = false;
        EXPECT_EQ(PELLIX_SUCCESS, Run(handle, n, right));
        EXPECT_TRUE(right);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AfterOneFailedTransfer,
    ::testing::Combine(::testing::Values(LaterCall_t{"FlashRead16", ELaterCall::FlashRead, 16},
                                         LaterCall_t{"FlashRead300", ELaterCall::FlashRead, 300},
                                         LaterCall_t{"FlashRead70000", ELaterCall::FlashRead, 70000},
                                         LaterCall_t{"I2cRead", ELaterCall::I2cRead, 16},
                                         LaterCall_t{"ProgramWithoutVerify", ELaterCall::Program, 0x300},
                                         LaterCall_t{"Erase", ELaterCall::Erase, 0x200}),
                       ::testing::ValuesIn(TestSupport::OneFailedTransfer())),
    [](const ::testing::TestParamInfo<AfterOneFailedTransfer::ParamType>& info) {
        // The call and the fault together make each name unique, as GoogleTest requires within a
        // suite.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A channel that cannot be brought back into step after a failed transfer fails every call until it is
// closed and opened again.
TEST_F(ExportBench, AChannelThatCannotBeBroughtBackFailsUntilOpenedAgain)
{
    PellixChannelHandle spiFlash = flashChannel();
    const std::vector<uint8_t> stored = noise(16);
    flash->load(0x100, stored);
    std::vector<uint8_t> bytes(16);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, 0x100, bytes.data(), 16));
    Simulator::CFt2232hPort& port = flashBoard->portB();
    // The first fault makes a read fail, which puts the channel out of step. It does not need a
    // new opening yet; that takes the failing purge below.
    port.faults().inject(TestSupport::OnceOn(Simulator::EFtdiCall::Read, FT_OTHER_ERROR));
    EXPECT_EQ(PELLIX_ERROR_SPI_READ, Pellix_SpiFlash_Read(spiFlash, 0x100, bytes.data(), 16));

    port.faults().inject(TestSupport::OnceOn(Simulator::EFtdiCall::Purge, FT_OTHER_ERROR));
    // The buffer still holds the right bytes from the first read, so the result code is what tells
    // the caller that these calls failed. Repeating the call shows that the channel does not
    // recover by itself.
    for (int call = 0; call < 3; ++call)
        EXPECT_NE(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, 0x100, bytes.data(), 16));
    EXPECT_NE(PELLIX_SUCCESS, Pellix_SpiFlash_Program(spiFlash, 0x100, stored.data(), 16, false, false));
    uint8_t levels = 0;
    // GPIO goes through the same channel, so it is refused as well, with its own result code.
    EXPECT_EQ(PELLIX_ERROR_GPIO_READ, Pellix_ReadGpio(spiFlash, &levels));
    EXPECT_TRUE(logged("libMPSSE error: Device not opened"));
    // Still in place, so the refused program did not get as far as erasing.
    EXPECT_EQ(stored, flash->contents(0x100, 16));

    ASSERT_EQ(PELLIX_SUCCESS, Pellix_CloseChannel(spiFlash));
    // Cleared because the buffer still holds the same bytes from before the faults; without this
    // the comparison could pass on old data.
    std::fill(bytes.begin(), bytes.end(), 0);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, 0x100, bytes.data(), 16));
    // Closing is enough: the read itself opened the port again.
    EXPECT_EQ(stored, bytes);
}

// An FT2232H with an I2C bus on each port, each with the register devices of the I2C read table.
class I2cBusOnBothPorts : public ::testing::Test
{
protected:
    // The bench needs no steps here, because the members below build and install it before SetUp
    // runs.
    void SetUp() override
    {
        Os::setVirtualTime(true);
        ASSERT_EQ(PELLIX_SUCCESS, Pellix_CreateDeviceEnumerator(&enumerator));
    }

    void TearDown() override
    {
        for (PellixChannelHandle& channel : channels)
            Pellix_DestroyChannel(&channel);
        Pellix_DestroyDeviceEnumerator(&enumerator);
    }

    // An I2C channel on port 0 (A) or 1 (B).
    PellixChannelHandle I2cChannel(unsigned port)
    {
        uint8_t count = 0;
        EXPECT_EQ(PELLIX_SUCCESS, Pellix_GetConnectedDeviceCount(enumerator, &count));
        for (uint8_t index = 0; index < count; ++index)
        {
            FtdiDeviceInfo_t info{};
            EXPECT_EQ(PELLIX_SUCCESS, Pellix_GetDeviceInfo(enumerator, index, &info, sizeof(info)));
            // Port A of the single board is at 0x1011 and port B at 0x1012. The search goes by
            // location because the table order can change from one listing to the next.
            if (info.LocId != 0x1011 + port)
                continue;
            PellixChannelHandle handle = nullptr;
            EXPECT_EQ(PELLIX_SUCCESS, Pellix_CreateChannel(enumerator, index, FtdiChannelTypeI2c, &handle));
            channels.push_back(handle);
            return handle;
        }
        ADD_FAILURE() << "no port " << port;
        return nullptr;
    }

    // The order of these members matters. The board comes from the bench, the port pointers and
    // the buses come from the board, and the devices attach to the buses; each initialiser uses
    // the members above it. The port pointers are plain ones into the board, which the shared
    // pointer keeps alive.
    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CFt2232h> board = bench.addFt2232h();
    Simulator::CFt2232hPort* ports[2] = {&board->portA(), &board->portB()};
    std::shared_ptr<Simulator::CI2cBus> buses[2] = {TestSupport::attachI2cBus(board->portA()),
                                                    TestSupport::attachI2cBus(board->portB())};
    TestSupport::CI2cRegisterDevices devices[2] = {TestSupport::CI2cRegisterDevices(*buses[0]),
                                                   TestSupport::CI2cRegisterDevices(*buses[1])};
    PellixEnumeratorHandle enumerator = nullptr;
    std::vector<PellixChannelHandle> channels;
};

// A read that one failed transfer stops after its repeated start and read address were acknowledged leaves
// the device sending its first data bit. The read fails, and no later read gets wrong bytes as success: on
// the same channel, and after the channel was closed and opened again. Every transfer of reads of each
// shape fails in each way, on both ports, under first data bits that hold SDA low and that leave it high.
TEST_F(I2cBusOnBothPorts, ReadStoppedMidWayLeavesNoLaterReadWrong)
{
    // Runs on across ports, shapes and faults, so that consecutive reads ask for different
    // registers.
    uint16_t subaddress = 0;
    for (unsigned port = 0; port < 2; ++port)
    {
        PellixChannelHandle channel = I2cChannel(port);
        TestSupport::CI2cRegisterDevices& registers = devices[port];
        // Reads the shape from the next sub-address; `right` tells whether it got what the device holds.
        auto read = [&](const TestSupport::I2cReadShape_t& shape, bool& right) {
            // 53 and 256 have no common factor, so all 256 values come up before one repeats: 53,
            // 106, 159, 212, then 265 - 256 = 9. An answer left from the read before would belong
            // to another sub-address and show as wrong.
            subaddress = static_cast<uint16_t>((subaddress + 53) % 256);
            const std::vector<uint8_t> expected = registers.Expected(shape, subaddress);
            std::vector<uint8_t> bytes(shape.length);
            const PELLIX_RESULT result = Pellix_I2c_Read(
                channel, registers.AddressFor(shape.subaddressBytes), subaddress,
                static_cast<EI2cSubaddressType>(shape.subaddressBytes), bytes.data(), shape.length);
            // Set for failed reads too, but looked at only where the read was to succeed.
            right = bytes == expected;
            return result;
        };
        // Opened, so that the calls counted below are a read's own.
        bool opened = false;
        ASSERT_EQ(PELLIX_SUCCESS, read(TestSupport::I2cReadShape_t{1, 1}, opened));
        for (const uint8_t topBit : {0x00, 0x80})
        {
            // Chooses the first bit that a device sends. 0x00 makes a stopped device hold SDA low,
            // which the host can see; with 0x80 the line is high and the bus looks free although
            // the device is still in the middle of its byte.
            registers.Load(topBit);
            for (const TestSupport::I2cReadShape_t& shape : TestSupport::I2cReadShapes())
            {
                bool right = false;
                // A read without faults gives the number of driver calls for this shape, and the
                // loop below then places a fault at each of those calls. An assertion inside this
                // lambda ends the lambda and not the test.
                const TestSupport::PortCalls_t calls = TestSupport::CountPortCalls(
                    *ports[port], [&] { ASSERT_EQ(PELLIX_SUCCESS, read(shape, right)); });
                TestSupport::ForEachPlacedFault(calls, [&](const Simulator::FtdiFault_t& fault,
                                                           const char* name, std::uint64_t position) {
                    // Each fault is tried twice: once with later reads on the channel as it
                    // stands, once after closing it. Closing alone does not reset a device that
                    // stopped in the middle of a byte.
                    for (const bool reopen : {false, true})
                    {
                        SCOPED_TRACE(testing::Message()
                                     << "port "
                                     << "AB"[port] << ", top bit " << int(topBit) << ", " << shape.length
                                     << " bytes after " << shape.subaddressBytes << " sub-address bytes, "
                                     << name << " at " << position << (reopen ? ", reopened" : ""));
                        ports[port]->faults().inject(fault);
                        EXPECT_NE(PELLIX_SUCCESS, read(shape, right)) << "the failed transfer went unnoticed";
                        if (reopen)
                        {
                            ASSERT_EQ(PELLIX_SUCCESS, Pellix_CloseChannel(channel));
                        }
                        // First the same shape again, then a read of four bytes after one
                        // sub-address byte, so that a recovery which works merely for an identical
                        // transfer is noticed.
                        for (const TestSupport::I2cReadShape_t& later :
                             {shape, TestSupport::I2cReadShape_t{4, 1}})
                        {
                            EXPECT_EQ(PELLIX_SUCCESS, read(later, right));
                            EXPECT_TRUE(right);
                        }
                    }
                });
            }
        }
    }
}

// Pellix_I2c_Read and Pellix_I2c_Write (without verifying) on a channel of the port.
auto PellixI2cTransfer(PellixChannelHandle channel)
{
    // Adapts the library calls to the form the shared held-bus check expects: true for success,
    // with the same vector as the source of a write and the target of a read. The handle is
    // captured by value, so the channel has to live as long as the check.
    return [channel](bool write, const TestSupport::I2cReadShape_t& shape, uint16_t subaddress,
                     std::vector<uint8_t>& bytes) {
        const uint8_t address = TestSupport::CI2cRegisterDevices::AddressFor(shape.subaddressBytes);
        const auto type = static_cast<EI2cSubaddressType>(shape.subaddressBytes);
        // The first flag is off, so that the write does not read its data back: the check judges
        // from the device itself what was taken.
        if (write)
            return Pellix_I2c_Write(channel, address, subaddress, type, bytes.data(), shape.length, false,
                                    true, true) == PELLIX_SUCCESS;
        return Pellix_I2c_Read(channel, address, subaddress, type, bytes.data(), shape.length) ==
               PELLIX_SUCCESS;
    };
}

// A device that takes hold of SDA after the channel's transfers went well, before a read, before a write or
// in the middle of a read: no read returns success with bytes the device did not send, no write reports
// bytes the device did not take, however often they meet the held bus; after the release the next reads
// and writes are right. On both ports.
TEST_F(I2cBusOnBothPorts, BusHeldWhileOpenFailsEveryTransferThatMeetsIt)
{
    for (unsigned port = 0; port < 2; ++port)
    {
        PellixChannelHandle channel = I2cChannel(port);
        devices[port].Load(0x80);
        TestSupport::CI2cHeldBusCheck check(*buses[port], devices[port], PellixI2cTransfer(channel));
        for (const TestSupport::I2cHeldBusCase_t& item : TestSupport::I2cHeldBusCases())
        {
            SCOPED_TRACE(testing::Message() << "port "
                                            << "AB"[port] << ", " << item.name);
            // Shows that transfers go well before the bus is held. A failure that was there
            // already would otherwise pass for the effect of the hold.
            check.ExpectRight(item);
            check.Expect(item);
        }
        // No bus fault may be left over when the cases of a port are through.
        EXPECT_TRUE(buses[port]->faults().empty());
    }
}

// The call that meets a held bus clears it before it returns. One transfer of that call that fails at any
// point (its own exchanges, the clear and its look) still leaves the call failed, and once the bus is free
// the next calls are right. On both ports.
TEST_F(I2cBusOnBothPorts, TransferFailingWhileAHeldBusIsClearedLeavesTheCallFailed)
{
    for (unsigned port = 0; port < 2; ++port)
    {
        PellixChannelHandle channel = I2cChannel(port);
        devices[port].Load(0x80);
        TestSupport::CI2cHeldBusCheck check(*buses[port], devices[port], PellixI2cTransfer(channel));
        for (const TestSupport::I2cHeldBusCase_t& item : TestSupport::I2cHeldBusCases())
        {
            check.ExpectRight(item);
            TestSupport::HoldI2cBus(item, *buses[port]);
            // A trial run with the bus held but no transfer failing. It counts the driver calls of
            // the failing call, including those that clear the bus, and so gives the positions for
            // the faults below.
            const TestSupport::PortCalls_t calls = TestSupport::CountPortCalls(
                *ports[port], [&] { check.ExpectFailed(item, "the held bus went unnoticed"); });
            // Frees the line again after the trial run, because the replays start with a transfer
            // that has to succeed.
            buses[port]->setSdaStuckLow(false);
            TestSupport::ForEachPlacedFault(
                calls, [&](const Simulator::FtdiFault_t& fault, const char* name, std::uint64_t position) {
                    SCOPED_TRACE(testing::Message()
                                 << "port "
                                 << "AB"[port] << ", " << item.name << ", " << name << " at " << position);
                    // Has to come before the hold and the fault: its own driver calls would
                    // otherwise meet the fault, and the position would no longer fall into the
                    // call under test.
                    check.ExpectRight(item);
                    TestSupport::HoldI2cBus(item, *buses[port]);
                    ports[port]->faults().inject(fault);
                    // The transfer fault must not turn the result into success, even if it hits
                    // the clearing after the transfer itself has already failed.
                    check.ExpectFailed(item, "the held bus went unnoticed");
                    buses[port]->setSdaStuckLow(false);
                    // With the line released the channel has to work without being closed first,
                    // so neither the hold nor the failed transfer may leave it out of step.
                    check.ExpectRight(item);
                });
        }
        EXPECT_TRUE(buses[port]->faults().empty());
    }
}

// A program whose status poll fails leaves the flash erasing. A flash that is busy ignores what it is sent
// without a word, so the read or the data-width switch that comes next waits for it first.
TEST_F(ExportBench, CallsAfterAWriteCycleThatWasNotSeenToFinishWaitForTheFlash)
{
    PellixChannelHandle spiFlash = flashChannel();
    const std::vector<uint8_t> stored = noise(64);
    flash->load(0x20000, stored);
    const std::vector<uint8_t> data = noise(0x100, 9);
    uint8_t byte = 0;
    // Opens the channel, so that the fault in the loop meets the program call and not the opening
    // of the port.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, 0, &byte, 1));
    // The two calls that must wait. They capture by reference, which is fine because they run
    // within this test.
    const struct
    {
        const char* name;
        std::function<void()> call;
    } nextCalls[] = {
        {"read",
         [&] {
             std::vector<uint8_t> bytes(64);
             EXPECT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, 0x20000, bytes.data(), 64));
             EXPECT_EQ(stored, bytes);
         }},
        {"data width",
         [&] {
             EXPECT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_SetDataWidth(spiFlash, SpiFlashDataWidthX4));
             // Enabling quad mode changes a setting in the flash, and a busy flash would have
             // ignored the command. Asking the simulated chip shows that it arrived.
             EXPECT_TRUE(flash->quadEnabled());
         }},
    };
    for (const auto& next : nextCalls)
    {
        SCOPED_TRACE(next.name);
        flashBoard->portB().faults().inject(TestSupport::OnceOn(Simulator::EFtdiCall::Read, FT_OTHER_ERROR));
        // The program command itself goes out; what fails is the read of the status that follows
        // it.
        ASSERT_EQ(PELLIX_ERROR_SPI_READ,
                  Pellix_SpiFlash_Program(spiFlash, 0, data.data(), 0x100, false, false));
        // The case depends on this: if the write cycle were already over, the next call would have
        // nothing to wait for.
        ASSERT_TRUE(flash->busy());
        next.call();
        // The counter is not reset between the rounds, so it also covers the failed program before
        // each call.
        EXPECT_EQ(0u, flash->counters().ignoredWhileBusy);
    }
}

TEST_F(ExportBench, ReportsProgressInOrder)
{
    PellixChannelHandle spiFlash = flashChannel();
    std::vector<std::vector<int>> reports;
    // The erase, program and verify reports go into one list, so the order between the operations
    // is checked along with the order within each.
    for (int operation = 0; operation < 3; ++operation)
        ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_SetProgressCallbackFunction(spiFlash, operation,
                                                                              collectProgress, &reports));
    const std::vector<uint8_t> data = pattern(0x300);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Program(spiFlash, 0x40, data.data(), 0x300, false, true));
    // Each entry is operation, state and value. The 0x300 bytes from 0x40 touch four pages: 0xC0
    // bytes, two full pages and 0x40 bytes. The running values of the program are 0, 25, 50 and
    // 75, so they count pages; by bytes the second step would be 58.
    const std::vector<std::vector<int>> expected{{0, 0, 0},   {0, 1, 0},  {0, 2, 100}, {1, 0, 0},
                                                 {1, 1, 0},   {1, 1, 25}, {1, 1, 50},  {1, 1, 75},
                                                 {1, 2, 100}, {2, 0, 0},  {2, 2, 100}};
    EXPECT_EQ(expected, reports);
}

TEST_F(ExportBench, I2cTransfersWithNoneOneAndTwoSubaddressBytes)
{
    PellixChannelHandle i2c = channel(0x1112, FtdiChannelTypeI2c);
    const uint16_t subaddresses[] = {0, 0x1A, 0x1234};
    // The type is also the number of sub-address bytes, the index of the device and the offset of
    // its address from 0x50.
    for (int type = 0; type <= 2; ++type)
    {
        SCOPED_TRACE(type);
        const auto subaddressType = static_cast<EI2cSubaddressType>(type);
        const uint8_t address = static_cast<uint8_t>(0x50 + type);
        const std::vector<uint8_t> data = pattern(6, static_cast<uint8_t>(0x20 * type));
        // The read-back check is off for type 0. Without a sub-address the device cannot be set
        // back to the start, so it would return the registers after the written ones.
        ASSERT_EQ(PELLIX_SUCCESS, Pellix_I2c_Write(i2c, address, subaddresses[type], subaddressType,
                                                   data.data(), 6, type != 0, true, true));
        const std::vector<uint8_t> registers = i2cDevices[type]->registers();
        // Looks into the simulated registers directly, which shows that the sub-address was sent
        // correctly. A write and a read with the same wrong address would agree with each other.
        EXPECT_EQ(data, std::vector<uint8_t>(registers.begin() + subaddresses[type],
                                             registers.begin() + subaddresses[type] + 6));
        if (type == 0)
            continue; // without a sub-address a read goes on after the written bytes
        std::vector<uint8_t> back(6);
        ASSERT_EQ(PELLIX_SUCCESS,
                  Pellix_I2c_Read(i2c, address, subaddresses[type], subaddressType, back.data(), 6));
        EXPECT_EQ(data, back);
    }
    // The type 0 write filled registers 0 to 5 and left the device's position at 6, and the later
    // rounds used other devices. The next two bytes read must therefore be the ones loaded here.
    i2cDevices[0]->loadRegisters(6, {0xAB, 0xCD});
    uint8_t next[2] = {};
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_I2c_Read(i2c, 0x50, 0, I2cSubaddressNone, next, 2));
    EXPECT_EQ(0xAB, next[0]);
    EXPECT_EQ(0xCD, next[1]);
}

// A bus that a device holds low for good fails every I2C read and write, with the failure in the log, and
// no byte goes over it; once the bus is free again, the next read gets its bytes.
TEST_F(ExportBench, I2cBusThatStaysHeldFailsReadsAndWritesUntilItIsFree)
{
    PellixChannelHandle i2c = channel(0x1112, FtdiChannelTypeI2c);
    i2cDevices[1]->loadRegisters(0x10, {0x5A});
    i2cBus->setSdaStuckLow(true);
    uint8_t byte = 0;
    const uint8_t data = 0xA5;
    // The second round shows that the first failures did not leave the channel in a state where a
    // held bus goes unnoticed.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        EXPECT_EQ(PELLIX_ERROR_I2C_READ, Pellix_I2c_Read(i2c, 0x50, 0, I2cSubaddressNone, &byte, 1));
        EXPECT_EQ(PELLIX_ERROR_I2C_WRITE,
                  Pellix_I2c_Write(i2c, 0x51, 0x10, I2cSubaddressOneByte, &data, 1, false, true, true));
    }
    EXPECT_TRUE(logged("I2C read failed, libMPSSE error: IO error"));
    EXPECT_TRUE(logged("I2C write failed, libMPSSE error: IO error"));
    // The bus itself counts no bytes in either direction, so the transfers stopped before the
    // device address or data went out.
    EXPECT_EQ(0u, i2cBus->counters().bytesRead);
    EXPECT_EQ(0u, i2cBus->counters().bytesWritten);

    i2cBus->setSdaStuckLow(false);
    // The same channel works again without being closed, and the read returns the value loaded
    // before the hold: the failed writes to this register changed nothing.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_I2c_Read(i2c, 0x51, 0x10, I2cSubaddressOneByte, &byte, 1));
    EXPECT_EQ(0x5A, byte);
}

TEST_F(ExportBench, ScansTheJtagChain)
{
    PellixChannelHandle jtag = channel(0x1011, FtdiChannelTypeJtag);
    // Nine clocks lead into the data shift, then 64 bits follow, 32 for each of the two devices.
    // The 73 bits need 10 bytes.
    const uint32_t bits = 9 + 64;
    uint8_t tms[10] = {}, tdi[10] = {}, tdo[10] = {};
    // Five ones reset the TAP controllers, which selects the ID codes. The zero at bit 5 goes to
    // idle, the one at bit 6 to the data column, and the zeros at 7 and 8 through capture into
    // shift. The one at the last bit leaves the shift state with the 64th bit. Bits go lowest
    // first, so the first byte is 0x5F.
    for (unsigned bit : {0u, 1u, 2u, 3u, 4u, 6u, bits - 1})
        tms[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_Jtag_WriteRead(jtag, tms, tdi, tdo, bits));
    uint64_t chain = 0;
    // Collects the bits from clock 9 on, lowest first. Bit 0 of the chain is bit 1 of the second
    // byte.
    for (unsigned i = 0; i < 64; ++i)
        if (tdo[(9 + i) / 8] & (1u << ((9 + i) % 8)))
            chain |= uint64_t{1} << i;
    // The device attached last is nearest to the output, so its ID code comes out first and lands
    // in the low half.
    EXPECT_EQ(0x4BA00477u, static_cast<uint32_t>(chain));
    EXPECT_EQ(0x13631093u, static_cast<uint32_t>(chain >> 32));
}

TEST_F(ExportBench, EnumeratingAgainClosesOpenChannelsCleanly)
{
    PellixChannelHandle spiFlash = flashChannel();
    uint8_t byte = 0;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, 0, &byte, 1));
    bool open = false;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_IsChannelOpen(spiFlash, &open));
    ASSERT_TRUE(open);

    // Closes the flash channel as part of listing again. The handle stays valid, which the two
    // calls after it depend on.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_EnumerateDevices(enumerator));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_IsChannelOpen(spiFlash, &open));
    EXPECT_FALSE(open);
    // Opens the port again by itself, so a caller need not react to the new listing.
    EXPECT_EQ(PELLIX_SUCCESS, Pellix_SpiFlash_Read(spiFlash, 0, &byte, 1));
}

TEST_F(ExportBench, GpioOnAClosedChannelOpensItWithItsInitialStateAndDestroyingClosesIt)
{
    PellixChannelHandle i2c = channel(0x1112, FtdiChannelTypeI2c);
    // The first value selects the output pins and the second their levels. They are only stored
    // here, and take effect when the channel opens.
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_SetGpioInitialStates(i2c, 0x0F, 0x05));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_OpenChannel(i2c));
    EXPECT_EQ(0x0F, i2cBoard->portB().highLines().outputs());
    // Masked to the four output pins, because the level of an input is not set by the channel.
    EXPECT_EQ(0x05, i2cBoard->portB().highLines().levels() & 0x0F);
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_CloseChannel(i2c));

    ASSERT_EQ(PELLIX_SUCCESS, Pellix_WriteGpio(i2c, 0xF0, 0xA0));
    bool open = false;
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_IsChannelOpen(i2c, &open));
    EXPECT_TRUE(open);
    // The upper four pins alone are outputs now: the write replaces the directions of the initial
    // state and does not add to them.
    EXPECT_EQ(0xF0, i2cBoard->portB().highLines().outputs());

    // Destroying clears the variable it is given, so it gets a copy. The entry in the list is
    // removed by value first, because TearDown would otherwise destroy the same channel a second
    // time.
    PellixChannelHandle destroyed = i2c;
    channels.erase(std::find(channels.begin(), channels.end(), i2c));
    ASSERT_EQ(PELLIX_SUCCESS, Pellix_DestroyChannel(&destroyed));
    EXPECT_EQ(nullptr, destroyed);
    // The channel was still open from the GPIO write, so it is the destruction that released the
    // port.
    EXPECT_FALSE(i2cBoard->portB().isOpen());
}
