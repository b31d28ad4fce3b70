#include "InitialisationCases.h"
#include "Mpsse/Mpsse.h"

#include "Os/Os.h"
#include "Simulator/I2c/I2cBus.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "TestSupport/BenchFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr std::uint32_t Start = I2C_TRANSFER_OPTIONS_START_BIT;
constexpr std::uint32_t Stop = I2C_TRANSFER_OPTIONS_STOP_BIT;
constexpr std::uint32_t BreakOnNack = I2C_TRANSFER_OPTIONS_BREAK_ON_NACK;
constexpr std::uint32_t NackLastByte = I2C_TRANSFER_OPTIONS_NACK_LAST_BYTE;
constexpr std::uint32_t NoAddress = I2C_TRANSFER_OPTIONS_NO_ADDRESS;

// A device that takes its address and one sub-address byte, then refuses every data byte, as a
// write-protected memory does.
class CRefusingDevice : public Simulator::II2cDevice
{
public:
    std::uint8_t address() const override { return 0x52; }
    bool start(bool) override
    {
        m_bytes = 0;
        return true;
    }
    bool writeByte(std::uint8_t) override { return ++m_bytes == 1; }
    std::uint8_t readByte() override { return 0xFF; }
    void stop() override {}

private:
    unsigned m_bytes = 0;
};

// Port B of a simulated FT2232H with an I2C bus on its low byte, opened as an I2C channel.
struct MpsseI2cTest : ::testing::Test
{
    MpsseI2cTest()
    {
        bus->attach(memory);
        bus->attach(std::make_shared<CRefusingDevice>());
        std::uint32_t channels = 0;
        EXPECT_EQ(I2C_GetNumChannels(&channels), FT_OK);
        EXPECT_EQ(channels, 2u);
        EXPECT_EQ(I2C_OpenChannel(1, &handle), FT_OK);
        ChannelConfig config{100000, 1, 0, 0, 0};
        EXPECT_EQ(I2C_InitChannel(handle, &config), FT_OK);
        bus->clearTrace();
    }
    ~MpsseI2cTest() override { I2C_CloseChannel(handle); }

    FT_STATUS write(std::uint8_t address, std::vector<std::uint8_t> data, std::uint32_t options)
    {
        return I2C_DeviceWrite(handle, address, static_cast<std::uint32_t>(data.size()), data.data(),
                               &transferred, options);
    }
    FT_STATUS read(std::uint8_t address, std::vector<std::uint8_t>& data, std::uint32_t options)
    {
        return I2C_DeviceRead(handle, address, static_cast<std::uint32_t>(data.size()), data.data(),
                              &transferred, options);
    }
    std::uint64_t roundTrips() { return chip->portB().counters().roundTrips; }

    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CFt2232h> chip = bench.addFt2232h();
    std::shared_ptr<Simulator::CI2cBus> bus = TestSupport::attachI2cBus(chip->portB());
    std::shared_ptr<Simulator::CI2cRegisterDevice> memory =
        std::make_shared<Simulator::CI2cRegisterDevice>(0x50, 1, 256);
    FT_HANDLE handle = 0;
    std::uint32_t transferred = 0;
};
} // namespace

TEST_F(MpsseI2cTest, WriteWithSubaddressThenRepeatedStartReadBack)
{
    ASSERT_EQ(write(0x50, {0x10, 0xA5, 0x5A, 0x00}, Start | Stop | BreakOnNack), FT_OK);
    EXPECT_EQ(transferred, 4u);
    EXPECT_EQ(memory->registers()[0x10], 0xA5);
    EXPECT_EQ(memory->registers()[0x12], 0x00);

    // The sub-address without a stop, then the read begins with a repeated start.
    ASSERT_EQ(write(0x50, {0x10}, Start | BreakOnNack), FT_OK);
    const auto before = roundTrips();
    std::vector<std::uint8_t> data(3);
    ASSERT_EQ(read(0x50, data, Start | Stop | NackLastByte), FT_OK);
    EXPECT_EQ(transferred, 3u);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0xA5, 0x5A, 0x00}));
    EXPECT_EQ(roundTrips() - before, 1u) << "a read is one exchange with the port";

    EXPECT_EQ(bus->trace(), "S A0+ 10+ A5+ 5A+ 00+ P S A0+ 10+ Sr A1+ A5+ 5A+ 00- P");
    EXPECT_TRUE(bus->faults().empty());
}

TEST_F(MpsseI2cTest, WriteWithoutBreakOnNackIsOneExchange)
{
    const auto before = roundTrips();
    ASSERT_EQ(write(0x50, {0x00, 1, 2, 3, 4, 5, 6, 7, 8}, Start | Stop), FT_OK);
    EXPECT_EQ(transferred, 9u);
    EXPECT_EQ(roundTrips() - before, 1u);
    EXPECT_EQ(memory->registers()[7], 8);
}

TEST_F(MpsseI2cTest, AbsentAddressIsNotFoundAlsoForAProbe)
{
    struct Case_t
    {
        const char* what;
        std::size_t size;
        std::uint32_t options;
        bool isRead;
    };
    const Case_t cases[] = {
        {"read", 2, Start | Stop | NackLastByte, true},
        {"write", 2, Start | Stop, false},
        {"write breaking on NACK", 2, Start | Stop | BreakOnNack, false},
        {"address-only probe", 0, Start | Stop, false},
        {"address-only probe breaking on NACK", 0, Start | Stop | BreakOnNack, false},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        bus->clearTrace();
        std::vector<std::uint8_t> data(item.size, 0x11);
        transferred = 99;
        const FT_STATUS status =
            item.isRead ? read(0x60, data, item.options) : write(0x60, data, item.options);
        EXPECT_EQ(status, FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(transferred, 0u);
        // The stop still went out, so the bus is free for the next transfer.
        EXPECT_EQ(bus->trace().substr(0, 6), item.isRead ? "S C1- " : "S C0- ");
        EXPECT_EQ(bus->trace().back(), 'P');
    }
    // A device that is there answers the probe.
    EXPECT_EQ(write(0x50, {}, Start | Stop), FT_OK);
    EXPECT_EQ(write(0x50, {}, Start | Stop | BreakOnNack), FT_OK);
}

TEST_F(MpsseI2cTest, RefusedByteBreaksTheWriteOrCountsShort)
{
    ASSERT_EQ(write(0x52, {0x00, 0x11, 0x22, 0x33}, Start | Stop | BreakOnNack), FT_OK);
    EXPECT_EQ(transferred, 1u);
    // Nothing follows the refused byte but the stop.
    EXPECT_EQ(bus->trace(), "S A4+ 00+ 11- P");

    bus->clearTrace();
    ASSERT_EQ(write(0x52, {0x00, 0x11, 0x22, 0x33}, Start | Stop), FT_OK);
    EXPECT_EQ(transferred, 1u) << "bytes after a refused one do not count as written";
    EXPECT_EQ(bus->trace(), "S A4+ 00+ 11- 22- 33- P");
}

TEST_F(MpsseI2cTest, LastReadByteIsAcknowledgedUnlessAskedNotTo)
{
    memory->loadRegisters(0, {0x01, 0x02, 0xFF});
    std::vector<std::uint8_t> data(2);
    ASSERT_EQ(write(0x50, {0x00}, Start | Stop), FT_OK);
    ASSERT_EQ(read(0x50, data, Start | Stop | NackLastByte), FT_OK);
    ASSERT_EQ(write(0x50, {0x00}, Start | Stop), FT_OK);
    ASSERT_EQ(read(0x50, data, Start | Stop), FT_OK);
    EXPECT_EQ(bus->trace(), "S A0+ 00+ P S A1+ 01+ 02- P S A0+ 00+ P S A1+ 01+ 02+ P");
}

TEST_F(MpsseI2cTest, NoAddressAndNoConditionsContinueATransaction)
{
    ASSERT_EQ(write(0x50, {0x20}, Start), FT_OK);
    ASSERT_EQ(write(0x50, {0x77, 0x78}, NoAddress), FT_OK);
    EXPECT_EQ(transferred, 2u);
    ASSERT_EQ(write(0x50, {}, NoAddress | Stop), FT_OK);
    EXPECT_EQ(bus->trace(), "S A0+ 20+ 77+ 78+ P");
    EXPECT_EQ(memory->registers()[0x21], 0x78);
}

TEST_F(MpsseI2cTest, PortThatStopsAnsweringGivesAShortTransfer)
{
    chip->portB().setAnswering(false);
    std::vector<std::uint8_t> data(4);
    EXPECT_EQ(read(0x50, data, Start | Stop | NackLastByte), FT_OK);
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(write(0x50, {0x00, 0x01}, Start | Stop), FT_OK);
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(write(0x50, {0x00, 0x01}, Start | Stop | BreakOnNack), FT_OK);
    EXPECT_EQ(transferred, 0u);
    // A probe has no count that could fall short, so the acknowledge that never came fails it.
    EXPECT_EQ(write(0x50, {}, Start | Stop), FT_IO_ERROR);
    EXPECT_EQ(write(0x50, {}, Start | Stop | BreakOnNack), FT_IO_ERROR);
}

TEST_F(MpsseI2cTest, BadArgumentsAndHandles)
{
    std::vector<std::uint8_t> data(2);
    EXPECT_EQ(I2C_DeviceRead(handle, 0x50, 2, data.data(), nullptr, Start), FT_INVALID_PARAMETER);
    EXPECT_EQ(I2C_DeviceRead(handle, 0x50, 2, nullptr, &transferred, Start), FT_INVALID_PARAMETER);
    EXPECT_EQ(I2C_DeviceRead(handle, 0x80, 2, data.data(), &transferred, Start), FT_INVALID_PARAMETER);
    EXPECT_EQ(I2C_DeviceRead(handle, 0x50, 2, data.data(), &transferred, BreakOnNack), FT_INVALID_PARAMETER);
    EXPECT_EQ(I2C_DeviceWrite(handle, 0x50, 2, data.data(), &transferred, NackLastByte),
              FT_INVALID_PARAMETER);
    EXPECT_EQ(I2C_DeviceWrite(handle + 100, 0x50, 2, data.data(), &transferred, Start), FT_INVALID_HANDLE);
    EXPECT_TRUE(bus->trace().empty());
}

TEST(MpsseI2cInit, ClockRateAndOptionsReachThePort)
{
    CBareChipBench board;
    std::uint32_t channels = 0;
    ASSERT_EQ(I2C_GetNumChannels(&channels), FT_OK);
    expectInitialisations(*board.chip, I2C_OpenChannel, I2C_InitChannel, I2C_CloseChannel,
                          {
                              {100000, 16, 0, FT_OK, 150000}, // three-phase clocking: 1.5 times the bus rate
                              {400000, 16, I2C_DISABLE_3PHASE_CLOCKING, FT_OK, 400000},
                              {I2C_MAX_CLOCK_RATE_HZ, 1, I2C_DISABLE_3PHASE_CLOCKING, FT_OK, 3333333},
                              {0, 16, 0, FT_INVALID_PARAMETER, 0},
                              {I2C_MAX_CLOCK_RATE_HZ + 1, 16, 0, FT_INVALID_PARAMETER, 0},
                              {100000, 0, 0, FT_INVALID_PARAMETER, 0},
                          });
    FT_HANDLE handle = 0;
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    EXPECT_EQ(I2C_InitChannel(handle, nullptr), FT_INVALID_PARAMETER);
    std::uint32_t transferred = 0;
    std::uint8_t byte = 0;
    EXPECT_EQ(I2C_DeviceRead(handle, 0x50, 1, &byte, &transferred, Start), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(I2C_CloseChannel(handle), FT_OK);
}
