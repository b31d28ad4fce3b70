// The core library's wrappers of the FTDI access library, over the real shared library on a simulated
// FT2232H: a JTAG chain on port A and a SPI flash on port B.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KivLib/Wrappers/PellixApi.h"
#include "Os/Os.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"

namespace
{
using Pellix::ByteBuffer;

// Location identifiers of the two ports. Tests name a port by location and let portAt() find its
// index, so they do not depend on the order in which the ports are listed.
constexpr std::uint32_t kPortA = 0x1011;
constexpr std::uint32_t kPortB = 0x1012;

// Steps by 7 and keeps the low eight bits: seed 0x11 gives 0x11, 0x18, 0x1F. As 7 is odd, 256
// consecutive bytes are all different, so a shifted or shortened copy does not compare equal.
ByteBuffer pattern(std::size_t length, std::uint8_t seed)
{
    ByteBuffer bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return bytes;
}

// Builds the board, its two attachments and the enumerator anew for each test. Channels are left
// to the tests, which obtain them through bound() or flashChannel().
class PellixWrappers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logPath = scratch.file("pellix.log");
        // The latency test reads this file to learn which export refused a call, so logging is on
        // before any wrapper exists.
        Pellix_EnableDiagnosticLoggingCustomFilePath(7, logPath.c_str());

        board = bench.addFt2232h();
        flash = TestSupport::attachSpiFlash(board->portB(), "W25Q128JV");
        chain = TestSupport::attachJtagChain(board->portA(),
                                             {std::make_shared<Simulator::CJtagDevice>(6, 0x13631093, 0x09)});

        enumerator = Pellix::CreateFtdiEnumeratorApi();
        // A fatal failure here makes GoogleTest skip the test body, so no test goes on to use an
        // empty enumerator; TearDown() still runs.
        ASSERT_TRUE(enumerator);
    }

    void TearDown() override
    {
        enumerator.reset();
        // The logging threshold belongs to no wrapper object and does not lapse with the fixture,
        // so it is changed here explicitly.
        Pellix_SetDiagnosticsLoggingSeverityThreshold(-1);
    }

    // Reads the file afresh on each call, so a test can empty it and then see only what was
    // written since.
    std::string log() const { return TestSupport::ReadFile(logPath); }

    // Looks a location up in the current device list and returns its index, the form
    // CreateChannel() takes. If the location is missing the test is marked as failed and index 0
    // returned, because a function with a return value cannot use the ASSERT macros.
    std::uint8_t portAt(std::uint32_t locationId)
    {
        std::uint8_t count = 0;
        EXPECT_EQ(PELLIX_SUCCESS, enumerator->GetConnectedDeviceCount(&count));
        for (std::uint8_t i = 0; i < count; ++i)
        {
            FtdiDeviceInfo_t info{};
            EXPECT_EQ(PELLIX_SUCCESS, enumerator->GetDeviceInfo(i, &info));
            if (info.LocId == locationId)
                return i;
        }
        ADD_FAILURE() << "no port at location " << locationId;
        return 0;
    }

    // A wrapper from its factory with its lower channel created on the port.
    template <typename Api>
    std::shared_ptr<Api> bound(std::shared_ptr<Api> api, std::uint32_t port, EFtdiChannelType kind)
    {
        EXPECT_TRUE(api);
        // CreateChannel() fills the wrapper in place through the plain pointer; ownership stays
        // with the shared pointer. Until this call the wrapper has a null handle, which the next
        // check rules out.
        EXPECT_EQ(PELLIX_SUCCESS, enumerator->CreateChannel(api.get(), portAt(port), kind));
        EXPECT_NE(api->Handle(), nullptr);
        return api;
    }

    // Returns a channel that is configured but not opened. Tests that watch the port open or close
    // call OpenChannel() themselves, and the write check relies on finding it still closed.
    std::shared_ptr<Pellix::CFtdiSpiFlashChannelApi> flashChannel()
    {
        auto api = bound(Pellix::CreateFtdiSpiFlashChannelApi(), kPortB, FtdiChannelTypeSpiFlash);
        EXPECT_EQ(PELLIX_SUCCESS, api->Spi_SetChipSelectActiveLow(true));
        EXPECT_EQ(PELLIX_SUCCESS, api->Spi_SetClockRate(15000000));
        return api;
    }

    // Members are destroyed in reverse order: the enumerator and the simulated parts go first and
    // the scratch folder last, so the folder outlives whatever may still write to the log in it.
    TestSupport::CScratchFolder scratch;
    std::string logPath;
    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CFt2232h> board;
    std::shared_ptr<Simulator::CSpiFlash> flash;
    std::shared_ptr<Simulator::CJtagChain> chain;
    std::shared_ptr<Pellix::CFtdiEnumeratorApi> enumerator;
};

// Each kind's latency slot (the base slot and the kind's own) reaches the kind's export, which names its
// channel family when it refuses 0 ms; the base channel's reaches the driver setting, which needs an open
// channel.
TEST_F(PellixWrappers, LatencySlotsReachTheKindsExport)
{
    // Four of these channels share port B. That works because creating a channel does not open the
    // port; only the base channel is opened, at the end of the test.
    auto base = bound(Pellix::CreateFtdiBaseChannelApi(), kPortB, FtdiChannelTypeBase);
    auto spi = bound(Pellix::CreateFtdiSpiChannelApi(), kPortB, FtdiChannelTypeSpi);
    auto spiFlash = bound(Pellix::CreateFtdiSpiFlashChannelApi(), kPortB, FtdiChannelTypeSpiFlash);
    auto i2c = bound(Pellix::CreateFtdiI2cChannelApi(), kPortB, FtdiChannelTypeI2c);
    auto jtag = bound(Pellix::CreateFtdiJtagChannelApi(), kPortA, FtdiChannelTypeJtag);

    // Pairs a call with the family name its refusal must show; the slot text only labels a failed
    // check.
    struct Case_t
    {
        const char* slot;
        std::function<PELLIX_RESULT()> call;
        const char* family;
    };
    // Each kind is called twice, through the inherited slot and through its own. The SPI flash
    // wrapper is expected to name SPI, as it shares that family's export.
    const std::vector<Case_t> cases = {
        {"SPI base slot", [&] { return spi->SetLatencyTimer(0); }, "SPI"},
        {"Spi_SetLatencyTimer", [&] { return spi->Spi_SetLatencyTimer(0); }, "SPI"},
        {"SPI flash base slot", [&] { return spiFlash->SetLatencyTimer(0); }, "SPI"},
        {"SPI flash Spi_SetLatencyTimer", [&] { return spiFlash->Spi_SetLatencyTimer(0); }, "SPI"},
        {"I2C base slot", [&] { return i2c->SetLatencyTimer(0); }, "I2C"},
        {"I2c_SetLatencyTimer", [&] { return i2c->I2c_SetLatencyTimer(0); }, "I2C"},
        {"JTAG base slot", [&] { return jtag->SetLatencyTimer(0); }, "JTAG"},
        {"Jtag_SetLatencyTimer", [&] { return jtag->Jtag_SetLatencyTimer(0); }, "JTAG"},
    };
    for (const Case_t& c : cases)
    {
        // Emptied before each call, so a message left by the previous slot cannot satisfy the
        // check.
        TestSupport::WriteFile(logPath, "");
        // The code is the same for all the slots and does not tell which export answered; the
        // family name in the log does. A slot wired to the wrong kind would pass this line and
        // fail the next.
        EXPECT_EQ(PELLIX_ERROR_LATENCY_TIMER_RANGE, c.call()) << c.slot;
        EXPECT_NE(log().find(std::string("Cannot set ") + c.family + " latency timer to 0ms"),
                  std::string::npos)
            << c.slot << ": " << log();
    }

    TestSupport::WriteFile(logPath, "");
    // With a permitted 2 ms the closed base channel still fails, and the same call succeeds once
    // the channel is open. So the failure comes from the closed port and not from a range check,
    // which the last line confirms from the log.
    EXPECT_NE(PELLIX_SUCCESS, base->SetLatencyTimer(2)) << "the driver setting needs an open channel";
    EXPECT_EQ(PELLIX_SUCCESS, base->OpenChannel());
    EXPECT_EQ(PELLIX_SUCCESS, base->SetLatencyTimer(2));
    EXPECT_EQ(log().find("Cannot set"), std::string::npos);
}

// The enumerator passes the fixed record size; a wrapper without its handle meets the lower library's
// invalid-handle status.
TEST_F(PellixWrappers, EnumeratorSlotsAndNullHandles)
{
    std::uint8_t count = 0;
    ASSERT_EQ(PELLIX_SUCCESS, enumerator->GetConnectedDeviceCount(&count));
    // The one simulated board is listed once for each of its two ports.
    EXPECT_EQ(2, count);
    FtdiDeviceInfo_t info{};
    ASSERT_EQ(PELLIX_SUCCESS, enumerator->GetDeviceInfo(portAt(kPortB), &info));
    EXPECT_EQ(kPortB, info.LocId);
    EXPECT_EQ(PELLIX_SUCCESS, enumerator->EnumerateDevices());

    // Made by the factory but never given to CreateChannel(), so it is a valid object with a null
    // handle. The calls on it are still forwarded, and the status comes back from below.
    auto unbound = Pellix::CreateFtdiSpiChannelApi();
    ASSERT_TRUE(unbound);
    EXPECT_EQ(nullptr, unbound->Handle());
    EXPECT_EQ(PELLIX_ERROR_INVALID_HANDLE, unbound->OpenChannel());
    EXPECT_EQ(PELLIX_ERROR_INVALID_HANDLE, unbound->Spi_SetClockRate(1000000));
}

// A stranger's implementation of the base interface holds no handle the lower library could fill.
class CForeignChannel : public Pellix::IFtdiBaseChannelApi
{
public:
    // Each override returns 0 and leaves its outputs untouched; they are there only so that the
    // class can be instantiated.
    PELLIX_RESULT OpenChannel() override { return 0; }
    PELLIX_RESULT CloseChannel() override { return 0; }
    PELLIX_RESULT IsChannelOpen(bool*) override { return 0; }
    PELLIX_RESULT SetDeviceMode(EFtdiDeviceMode) override { return 0; }
    PELLIX_RESULT GetDeviceMode(EFtdiDeviceMode*) override { return 0; }
    PELLIX_RESULT GetComPortNumber(std::uint8_t*) override { return 0; }
    PELLIX_RESULT WriteEeprom(FT_PROGRAM_DATA*) override { return 0; }
    PELLIX_RESULT ReadEeprom(FT_PROGRAM_DATA*) override { return 0; }
    PELLIX_RESULT EraseEeprom() override { return 0; }
    PELLIX_RESULT GetEepromUserAreaSizeBytes(std::uint32_t*) override { return 0; }
    PELLIX_RESULT WriteEepromUserArea(const ByteBuffer&, std::uint32_t) override { return 0; }
    PELLIX_RESULT ReadEepromUserArea(ByteBuffer&, std::uint32_t) override { return 0; }
    PELLIX_RESULT SetGpioInitialStates(std::uint8_t, std::uint8_t) override { return 0; }
    PELLIX_RESULT WriteGpio(std::uint8_t, std::uint8_t) override { return 0; }
    PELLIX_RESULT ReadGpio(std::uint8_t*) override { return 0; }
    PELLIX_RESULT CyclePort(bool) override { return 0; }
    PELLIX_RESULT WriteData(const void*, std::uint32_t, std::uint32_t*) override { return 0; }
    PELLIX_RESULT ReadData(void*, std::uint32_t, std::uint32_t*) override { return 0; }
    PELLIX_RESULT SetBitMode(std::uint8_t, std::uint8_t) override { return 0; }
    PELLIX_RESULT SetLatencyTimer(std::uint8_t) override { return 0; }
    PELLIX_RESULT SetUsbParameters(std::uint32_t, std::uint32_t) override { return 0; }
    PELLIX_RESULT SetFlowControl(std::uint16_t, std::uint8_t, std::uint8_t) override { return 0; }
    PELLIX_RESULT Purge(bool, bool) override { return 0; }
    PELLIX_RESULT SetTimeouts(std::uint32_t, std::uint32_t) override { return 0; }
    PELLIX_RESULT ResetDevice() override { return 0; }
    PELLIX_RESULT Initialise() override { return 0; }
    PELLIX_RESULT DestroyChannel() override { return 0; }
};

TEST_F(PellixWrappers, CreateChannelRefusesWrappersItCannotFill)
{
    CForeignChannel foreign;
    // The expected code is the wrapper layer's own. The object is a valid base channel, so the
    // refusal must come from recognising that it is not one of the library's wrappers.
    EXPECT_EQ(Pellix::kWrapperChannelRefused,
              enumerator->CreateChannel(&foreign, portAt(kPortB), FtdiChannelTypeSpi));
    // What a failed factory hands out: an empty pointer.
    std::shared_ptr<Pellix::CFtdiSpiChannelApi> failed;
    EXPECT_EQ(Pellix::kWrapperChannelRefused,
              enumerator->CreateChannel(failed.get(), portAt(kPortB), FtdiChannelTypeSpi));
}

TEST_F(PellixWrappers, WriteCheckRefusesShortBuffersWithoutCallingTheLibrary)
{
    auto api = flashChannel();
    // Three bytes are offered with a count of 4, the smallest shortfall, so a check that is off by
    // one would let the call through.
    const ByteBuffer three = pattern(3, 0x11);
    const auto before = flash->counters();
    EXPECT_EQ(Pellix::kWrapperBufferRefused, api->Spi_Write(three, 4, true, true));
    // A count of zero with an empty buffer is refused as well, although no byte is missing.
    EXPECT_EQ(Pellix::kWrapperBufferRefused, api->Spi_Write(ByteBuffer{}, 0, true, true));
    EXPECT_EQ(Pellix::kWrapperBufferRefused, api->SpiFlash_Program(0, three, 4, false, false));
    EXPECT_EQ(Pellix::kWrapperBufferRefused, api->WriteEepromUserArea(three, 4));
    // The flash has seen no further command, so the three flash calls were stopped before the
    // wire. The EEPROM write would not show in this counter; the check of the channel state covers
    // it too.
    EXPECT_EQ(before.commands, flash->counters().commands);
    // Starts as true, so the false expected below must have been written by IsChannelOpen().
    bool open = true;
    ASSERT_EQ(PELLIX_SUCCESS, api->IsChannelOpen(&open));
    EXPECT_FALSE(open) << "nothing reached the lower library";

    // With a count that matches the buffer the same call goes through, although the test has not
    // opened the channel. That gives the closed state checked above its meaning: an accepted call
    // can get to the chip from there.
    ASSERT_EQ(PELLIX_SUCCESS, api->SpiFlash_Program(0x1000, three, 3, false, true));
    EXPECT_EQ(three, flash->contents(0x1000, 3));
}

TEST_F(PellixWrappers, ReadResizeGrowsShortBuffersOnly)
{
    const ByteBuffer stored = pattern(256, 0x40);
    // Placed straight into the simulated memory, so the reads do not depend on programming having
    // worked.
    flash->load(0x2000, stored);
    auto api = flashChannel();

    // A short buffer is grown to the requested count: 0 and, further down, 10 bytes both become
    // 256.
    ByteBuffer empty;
    ASSERT_EQ(PELLIX_SUCCESS, api->SpiFlash_Read(0x2000, empty, 256));
    EXPECT_EQ(stored, empty);

    // A buffer that is already large enough keeps its size. The first 256 of the 1000 bytes are
    // overwritten and the other 744 still hold 0xAA, so a caller must go by the count it asked for
    // and not by size().
    ByteBuffer large(1000, 0xAA);
    ASSERT_EQ(PELLIX_SUCCESS, api->SpiFlash_Read(0x2000, large, 256));
    ASSERT_EQ(1000u, large.size());
    EXPECT_EQ(stored, ByteBuffer(large.begin(), large.begin() + 256));
    EXPECT_EQ(ByteBuffer(744, 0xAA), ByteBuffer(large.begin() + 256, large.end()));

    ByteBuffer shorter(10, 0xAA);
    ASSERT_EQ(PELLIX_SUCCESS, api->SpiFlash_Read(0x2000, shorter, 256));
    EXPECT_EQ(stored, shorter);
}

// TMS and TDI need one byte per started eight bits, TDO is grown to that, and the scan clocks the bits.
TEST_F(PellixWrappers, JtagScanTakesOneByteForEachStartedEightBits)
{
    // The scans need an open channel to reach the chain, so that the clock counter can tell a
    // refused scan from one that ran.
    auto jtag = bound(Pellix::CreateFtdiJtagChannelApi(), kPortA, FtdiChannelTypeJtag);
    ASSERT_EQ(PELLIX_SUCCESS, jtag->OpenChannel());
    const std::vector<std::pair<std::uint32_t, std::size_t>> cases = {
        {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
    // The pairs lie on both sides of each byte boundary: 8 bits fit in one byte, 9 start a second,
    // 17 a third.
    for (const auto& [bits, bytes] : cases)
    {
        const ByteBuffer tms(bytes, 0x00); // stays in Run-Test/Idle
        const ByteBuffer tdi(bytes, 0x5A);
        // One byte less than needed, which for 1 and 8 bits is an empty buffer. It is used for TMS
        // and then for TDI, so each of the two has its own check.
        const ByteBuffer shortBuffer(bytes - 1, 0x00);
        // Fresh and empty in each round, so the size checked after the scan is the size the
        // wrapper gave it.
        ByteBuffer tdo;
        const unsigned clocksBefore = chain->counters().clocks;
        EXPECT_EQ(Pellix::kWrapperBufferRefused, jtag->Jtag_WriteRead(bits, shortBuffer, tdi, tdo)) << bits;
        EXPECT_EQ(Pellix::kWrapperBufferRefused, jtag->Jtag_WriteRead(bits, tms, shortBuffer, tdo)) << bits;
        EXPECT_EQ(clocksBefore, chain->counters().clocks) << bits;

        ASSERT_EQ(PELLIX_SUCCESS, jtag->Jtag_WriteRead(bits, tms, tdi, tdo)) << bits;
        EXPECT_EQ(bytes, tdo.size()) << bits;
        // The clocks follow the bit count and are not rounded up to whole bytes: 9 bits give 9
        // clocks, not 16. Extra clocks would move the TAP or shift data too far.
        EXPECT_EQ(clocksBefore + bits, chain->counters().clocks) << bits;
    }
    // A count of 0 wraps to 2^29 bytes, which no buffer here holds.
    ByteBuffer tdo;
    // In 32-bit unsigned arithmetic (0 - 1) / 8 + 1 is 536870912, which is 2^29, so the four bytes
    // given here count as too short.
    EXPECT_EQ(Pellix::kWrapperBufferRefused, jtag->Jtag_WriteRead(0, ByteBuffer(4), ByteBuffer(4), tdo));
    // The refusal comes before TDO is grown; otherwise the wrapped count would ask for half a
    // gigabyte.
    EXPECT_TRUE(tdo.empty());
}

// The last owner's release destroys the lower channel, which closes the port; earlier owners do not.
TEST_F(PellixWrappers, LastReleaseClosesTheLowerChannel)
{
    auto first = flashChannel();
    ASSERT_EQ(PELLIX_SUCCESS, first->OpenChannel());
    ASSERT_TRUE(board->portB().isOpen());

    // The second owner holds the interface type but shares the first one's reference count, so the
    // release through the interface still destroys the whole wrapper.
    std::shared_ptr<Pellix::IFtdiSpiFlashChannelApi> second = first;
    first.reset();
    EXPECT_TRUE(board->portB().isOpen());
    second.reset();
    EXPECT_FALSE(board->portB().isOpen());

    // The port is free for the next channel.
    auto next = flashChannel();
    // A channel that was destroyed without closing its port would make this open fail.
    EXPECT_EQ(PELLIX_SUCCESS, next->OpenChannel());
}

// DestroyChannel (slot 27) clears the handle; the wrapper then forwards like any other without one.
TEST_F(PellixWrappers, DestroyChannelLeavesNoHandle)
{
    auto api = flashChannel();
    ASSERT_EQ(PELLIX_SUCCESS, api->OpenChannel());
    // Called on an open channel, without CloseChannel() before it: destroying the channel must
    // also close the port, as the board confirms below.
    ASSERT_EQ(PELLIX_SUCCESS, api->DestroyChannel());
    EXPECT_EQ(nullptr, api->Handle());
    EXPECT_FALSE(board->portB().isOpen());
    EXPECT_EQ(PELLIX_ERROR_INVALID_HANDLE, api->OpenChannel());
}
} // namespace
