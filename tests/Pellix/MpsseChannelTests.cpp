// The SPI, I2C and JTAG channels against simulated buses on the ports of a simulated FT2232H.
#include <gtest/gtest.h>

#include "Pellix/Channels/CFtdiI2cChannel.h"
#include "Pellix/Channels/CFtdiJtagChannel.h"
#include "Pellix/Channels/CFtdiSpiChannel.h"
#include "PellixTestSupport.h"
#include "Simulator/Ftdi/FtdiFaults.h"
#include "Simulator/I2c/I2cBus.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "Simulator/Jtag/JtagChain.h"

using namespace PellixChannelsTest;
using Pellix::CFtdiI2cChannel;
using Pellix::CFtdiJtagChannel;
using Pellix::CFtdiSpiChannel;

// Settings are made on a closed channel here, and the test reads them back from Config().
TEST(SpiChannel, SettingsComposeTheOptionWordAndOutOfRangeValuesAreRefused)
{
    TestSupport::CBenchFixture bench;
    // With false the board gives full-speed ports, which is why a latency of 1 is refused below.
    bench.addFt2232h(false);
    CFtdiSpiChannel channel(1, bench.listing(1));

    ASSERT_EQ(PELLIX_SUCCESS, channel.SetChipSelectActiveLow(true));
    ASSERT_EQ(PELLIX_SUCCESS, channel.SetChipSelectLine(2));
    ASSERT_EQ(PELLIX_SUCCESS, channel.SetSpiMode(3));
    // The mode fills the two lowest bits, the line number starts at bit 2 and active low is 0x20:
    // 3 + (2 << 2) + 0x20 = 0x2B.
    EXPECT_EQ(0x2Bu, channel.Config().ConfigOptions);

    // The setters run while this array is being built, in the order written, so all six refusals
    // have happened before the first expectation is checked.
    const struct
    {
        const char* setting;
        PELLIX_RESULT result;
        PELLIX_RESULT expected;
    } refused[] = {
        {"mode 4", channel.SetSpiMode(4), PELLIX_ERROR_INVALID_ARGUMENT},
        {"mode -1", channel.SetSpiMode(-1), PELLIX_ERROR_INVALID_ARGUMENT},
        {"line 5", channel.SetChipSelectLine(5), PELLIX_ERROR_INVALID_ARGUMENT},
        {"clock 0", channel.SetClockRate(0), PELLIX_ERROR_SPI_CLOCK_RATE_RANGE},
        {"clock 30000001", channel.SetClockRate(30000001), PELLIX_ERROR_SPI_CLOCK_RATE_RANGE},
        {"latency 1 on a full-speed port", channel.SetLatencyTimer(1), PELLIX_ERROR_LATENCY_TIMER_RANGE},
    };
    for (const auto& setting : refused)
        EXPECT_EQ(setting.expected, setting.result) << setting.setting;
    // A refused value must leave the earlier one in place. No clock rate or latency was accepted
    // in this test, so the last two lines also pin down the defaults, 30000000 and 16.
    EXPECT_EQ(0x2Bu, channel.Config().ConfigOptions);
    EXPECT_EQ(30000000u, channel.Config().ClockRate);
    EXPECT_EQ(16u, channel.Config().LatencyTimer);
}

TEST(SpiChannel, OnlyTheChipSelectLineChangesWhileOpen)
{
    TestSupport::CBenchFixture bench;
    auto board = bench.addFt2232h();
    CFtdiSpiChannel channel(1, bench.listing(1));
    ASSERT_EQ(PELLIX_SUCCESS, channel.SetChannelConfigPins(0x12345678));
    ASSERT_EQ(PELLIX_SUCCESS, channel.OpenChannel());
    EXPECT_TRUE(board->portB().isOpen());
    // The pin word set before opening is not the one held afterwards: once open, the configuration
    // reads 0xFF00.
    EXPECT_EQ(0xFF00u, channel.Config().Pin);

    EXPECT_EQ(PELLIX_ERROR_CHANNEL_OPEN, channel.SetClockRate(1000000));
    EXPECT_EQ(PELLIX_ERROR_CHANNEL_OPEN, channel.SetLatencyTimer(2));
    EXPECT_EQ(PELLIX_ERROR_CHANNEL_OPEN, channel.SetSpiMode(1));
    EXPECT_EQ(PELLIX_ERROR_CHANNEL_OPEN, channel.SetChipSelectActiveLow(true));
    EXPECT_EQ(PELLIX_ERROR_CHANNEL_OPEN, channel.SetChannelConfigPins(0));
    EXPECT_EQ(PELLIX_SUCCESS, channel.SetChipSelectLine(4));
    EXPECT_EQ(0x10u, channel.Config().ConfigOptions);

    ASSERT_EQ(PELLIX_SUCCESS, channel.CloseChannel());
    EXPECT_FALSE(board->portB().isOpen());
}

TEST(SpiChannel, LongTransfersGoInPiecesWithRunningReports)
{
    TestSupport::CBenchFixture bench;
    auto board = bench.addFt2232h();
    CFtdiSpiChannel channel(1, bench.listing(1));
    ProgressReports reports;
    // Both directions report into the same list, so the order of the entries is checked as well as
    // their content. The list is passed by address and must outlive the transfers.
    channel.ChannelProgress().Set(CFtdiSpiChannel::kProgressRead, collectProgress, &reports);
    channel.ChannelProgress().Set(CFtdiSpiChannel::kProgressWrite, collectProgress, &reports);

    std::vector<std::uint8_t> buffer;
    ASSERT_EQ(PELLIX_SUCCESS, channel.Read(buffer, 131073, true, true));
    EXPECT_EQ(131073u, buffer.size());
    // The first number tells a read (1) from a write (0), the second marks first (0), running (1)
    // and last (2) reports, and the third is the percentage. This read is long enough for running
    // reports at 0 and 50.
    EXPECT_EQ((ProgressReports{{1, 0, 0}, {1, 1, 0}, {1, 1, 50}, {1, 2, 100}}), reports);

    reports.clear();
    ASSERT_EQ(PELLIX_SUCCESS, channel.Write(pattern(100), 100, true, true));
    // A hundred bytes fit in one piece, so there is no running report between the first and the
    // last.
    EXPECT_EQ((ProgressReports{{0, 0, 0}, {0, 2, 100}}), reports);
    // The buffer holds 99 bytes and the count asks for 100, so the call is refused rather than
    // reading past the end.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, channel.Write(pattern(99), 100, true, true));
}

TEST(SpiChannel, AFailedInitialisationReleasesThePortItOpened)
{
    TestSupport::CBenchFixture bench;
    auto board = bench.addFt2232h();
    CFtdiSpiChannel channel(1, bench.listing(1));
    // The fault strikes a single SetBitMode call. The first open therefore fails after the port
    // was opened, and the second, on the same channel object, can succeed only if the port was
    // released.
    board->portB().faults().inject({Simulator::EFtdiCall::SetBitMode, FT_IO_ERROR, {}, 0, 1});

    EXPECT_EQ(PELLIX_ERROR_SPI_INIT, channel.OpenChannel());
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_FALSE(board->portB().isOpen());
    EXPECT_EQ(PELLIX_SUCCESS, channel.OpenChannel());
    EXPECT_TRUE(channel.IsOpen());
}

namespace
{
// A board whose port B carries an I2C bus with register devices of 0, 1 and 2 sub-address bytes.
class I2cBoard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto board = bench.addFt2232h();
        bus = std::make_shared<Simulator::CI2cBus>();
        for (unsigned width = 0; width <= 2; ++width)
        {
            // Address, index and sub-address width run together: 0x50 takes none, 0x51 one byte,
            // 0x52 two. The tests rely on this when they pick a device by its sub-address type. A
            // size of 0x2000 leaves room for register 0x1234.
            devices.push_back(std::make_shared<Simulator::CI2cRegisterDevice>(0x50 + width, width, 0x2000));
            bus->attach(devices.back());
        }
        board->portB().lowLines().attach(bus);
        channel = std::make_unique<CFtdiI2cChannel>(1, bench.listing(1));
    }

    // Members are destroyed in reverse order, so the channel goes first and the bench it works on
    // goes last. Keep the bench at the top.
    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CI2cBus> bus;
    std::vector<std::shared_ptr<Simulator::CI2cRegisterDevice>> devices;
    std::unique_ptr<CFtdiI2cChannel> channel;
};
} // namespace

TEST_F(I2cBoard, WritesAndReadsWithNoneOneAndTwoSubaddressBytes)
{
    const struct
    {
        EI2cSubaddressType type;
        std::uint16_t subaddress;
        std::size_t registerOffset;
    } cases[] = {{I2cSubaddressNone, 0, 0},
                 {I2cSubaddressOneByte, 0x1A, 0x1A},
                 {I2cSubaddressTwoBytes, 0x1234, 0x1234}};
    for (const auto& transfer : cases)
    {
        SCOPED_TRACE(static_cast<int>(transfer.type));
        // The enumerators have the values 0, 1 and 2, so the type serves as index into the
        // devices.
        auto& device = devices[transfer.type];
        const std::uint8_t address = device->address();
        // The type is also the seed, so each device gets different data and a write that reached
        // the wrong one would be noticed.
        const std::vector<std::uint8_t> data = pattern(5, static_cast<std::uint8_t>(transfer.type));
        ASSERT_EQ(PELLIX_SUCCESS, channel->Write(address, transfer.subaddress, transfer.type, data, 5,
                                                 transfer.type != 0, true, true));
        const std::vector<std::uint8_t> registers = device->registers();
        EXPECT_EQ(data, std::vector<std::uint8_t>(registers.begin() + transfer.registerOffset,
                                                  registers.begin() + transfer.registerOffset + 5));

        // Without a sub-address the read goes on where the write left the pointer.
        const std::size_t readOffset = transfer.type == 0 ? 5 : transfer.registerOffset;
        // New data are loaded after the write, so the read has to fetch from the device and cannot
        // pass on the bytes just written. With no sub-address the five bytes written left the
        // pointer at 5.
        device->loadRegisters(readOffset, pattern(4, 0x60));
        std::vector<std::uint8_t> buffer;
        ASSERT_EQ(PELLIX_SUCCESS, channel->Read(address, transfer.subaddress, transfer.type, buffer, 4));
        EXPECT_EQ(pattern(4, 0x60), buffer);
    }
    EXPECT_TRUE(bus->faults().empty());
}

TEST_F(I2cBoard, ASubaddressedReadIsAWriteWithoutStopThenARepeatedStart)
{
    devices[2]->loadRegisters(0x1234, {0x5A, 0xC3});
    std::vector<std::uint8_t> buffer;
    // Clearing the trace just before the read leaves exactly one transaction in it.
    bus->clearTrace();
    ASSERT_EQ(PELLIX_SUCCESS, channel->Read(0x52, 0x1234, I2cSubaddressTwoBytes, buffer, 2));
    // The address byte is the 7-bit address shifted left plus the read bit: 0x52 gives A4 to write
    // and A5 to read. The sub-address goes high byte first, and + and - are acknowledge and its
    // absence. The last byte read is not acknowledged, which tells the device to stop sending.
    EXPECT_EQ("S A4+ 12+ 34+ Sr A5+ 5A+ C3- P", bus->trace());
    EXPECT_EQ((std::vector<std::uint8_t>{0x5A, 0xC3}), buffer);
}

TEST_F(I2cBoard, AnUnknownSubaddressTypeIsRefusedWithoutTouchingTheBus)
{
    std::vector<std::uint8_t> buffer;
    // 3 is one past the last sub-address type.
    const auto unknown = static_cast<EI2cSubaddressType>(3);
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, channel->Read(0x51, 0, unknown, buffer, 1));
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT,
              channel->Write(0x51, 0, unknown, pattern(1), 1, false, true, true));
    EXPECT_EQ(0u, bus->counters().starts);
    // A transfer opens the channel by itself, as the other tests of this fixture show, so a closed
    // channel means the refusal came before that.
    EXPECT_FALSE(channel->IsOpen());
}

TEST_F(I2cBoard, ADeviceThatDoesNotAnswerFailsTheTransfer)
{
    std::vector<std::uint8_t> buffer;
    // No device is attached at 0x23, so nothing acknowledges the address.
    EXPECT_EQ(PELLIX_ERROR_I2C_WRITE,
              channel->Write(0x23, 0, I2cSubaddressNone, pattern(2), 2, false, true, true));
    // One byte of data for a count of two is refused as an argument error, not as a failed bus
    // write.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT,
              channel->Write(0x51, 0, I2cSubaddressOneByte, pattern(1), 2, false, true, true));
}

TEST(JtagChannel, ScansTheIdentificationCodesOfTheChain)
{
    TestSupport::CBenchFixture bench;
    auto board = bench.addFt2232h();
    // Each device has its own instruction length, 6 and 4 bits. The scan need not know them,
    // because a reset selects the identification register and no instruction is shifted.
    auto first = std::make_shared<Simulator::CJtagDevice>(6, 0x13631093, 0x09);
    auto second = std::make_shared<Simulator::CJtagDevice>(4, 0x4BA00477, 0x0E);
    board->portA().lowLines().attach(std::make_shared<Simulator::CJtagChain>(
        std::vector<std::shared_ptr<Simulator::CJtagDevice>>{first, second}));
    CFtdiJtagChannel channel(0, bench.listing(0));

    // Test-Logic-Reset, Run-Test/Idle, Select-DR, Capture-DR, Shift-DR, then 64 bits out, leaving on the
    // last.
    const std::uint32_t bits = 9 + 64;
    // 73 bits round up to 10 bytes. TDI stays zero, as only what comes out matters here.
    std::vector<std::uint8_t> tms((bits + 7) / 8, 0), tdi((bits + 7) / 8, 0), tdo((bits + 7) / 8, 0);
    // Bits go out lowest first. Five ones reach Test-Logic-Reset from any state, the zero at 5
    // goes to Run-Test/Idle, the one at 6 selects DR, and the zeros at 7 and 8 capture and enter
    // the shift. Data therefore start at bit 9, and the one at bit 72 leaves with the last of
    // them.
    for (unsigned bit : {0u, 1u, 2u, 3u, 4u, 6u, bits - 1})
        tms[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    ASSERT_EQ(PELLIX_SUCCESS, channel.WriteRead(bits, tms, tdi, tdo));

    // Gathers 32 bits, lowest first, from any bit position. This is needed because the words start
    // at bits 9 and 41, not on byte boundaries.
    auto word = [&](unsigned firstBit) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < 32; ++i)
            if (tdo[(firstBit + i) / 8] & (1u << ((firstBit + i) % 8)))
                value |= 1u << i;
        return value;
    };
    // The device nearest TDO comes out first.
    EXPECT_EQ(0x4BA00477u, word(9));
    EXPECT_EQ(0x13631093u, word(41));
}

TEST(JtagChannel, BuffersShorterThanTheBitCountAreRefused)
{
    TestSupport::CBenchFixture bench;
    bench.addFt2232h();
    CFtdiJtagChannel channel(0, bench.listing(0));
    CLogCapture log;
    std::vector<std::uint8_t> tdo(2);
    // Twelve bits need two bytes. Each call shortens just one buffer, so the message shows which
    // check refused it.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, channel.WriteRead(12, {0}, {0, 0}, tdo));
    EXPECT_TRUE(log.contains(
        "JTAG read/write aborted - TMS buffer size (8 bits) is smaller than transfer size (12 bits)"));
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, channel.WriteRead(12, {0, 0}, {0}, tdo));
    EXPECT_TRUE(log.contains("JTAG read/write aborted - TDI buffer size (8 bits)"));
    ASSERT_EQ(PELLIX_SUCCESS, channel.CloseChannel());
}

TEST(JtagChannel, AFailedCloseLeavesTheChannelOpen)
{
    TestSupport::CBenchFixture bench;
    auto board = bench.addFt2232h();
    CFtdiJtagChannel channel(0, bench.listing(0));
    ASSERT_EQ(PELLIX_SUCCESS, channel.OpenChannel());
    // The fault hits one Close only. The channel must still count as open after it, or the retry
    // below could not free the port.
    board->portA().faults().inject({Simulator::EFtdiCall::Close, FT_IO_ERROR, {}, 0, 1});
    EXPECT_EQ(PELLIX_ERROR_JTAG_CLOSE, channel.CloseChannel());
    EXPECT_TRUE(channel.IsOpen());
    EXPECT_EQ(PELLIX_SUCCESS, channel.CloseChannel());
    EXPECT_FALSE(board->portA().isOpen());
}
