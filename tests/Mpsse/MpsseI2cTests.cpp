#include "InitialisationCases.h"
#include "Mpsse/Mpsse.h"

#include "Os/Os.h"
#include "Simulator/I2c/I2cBus.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/I2cReadFaults.h"
#include "TestSupport/TransferFaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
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
        bus->checkTiming(Simulator::EI2cSpeed::Standard);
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
    ~MpsseI2cTest() override
    {
        EXPECT_EQ(bus->counters().timingFaults, 0u);
        I2C_CloseChannel(handle);
    }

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
    EXPECT_EQ(roundTrips() - before, 2u) << "the address is taken before the data bytes are clocked";

    EXPECT_EQ(bus->trace(), "S A0+ 10+ A5+ 5A+ 00+ P S A0+ 10+ Sr A1+ A5+ 5A+ 00- P");
    EXPECT_TRUE(bus->faults().empty());
}

TEST_F(MpsseI2cTest, WriteWithoutBreakOnNackIsOneExchange)
{
    const auto before = roundTrips();
    ASSERT_EQ(write(0x50, {0x00, 1, 2, 3, 4, 5, 6, 7, 8}, Start | Stop), FT_OK);
    EXPECT_EQ(transferred, 9u);
    EXPECT_EQ(roundTrips() - before, 2u) << "one exchange, after the first transfer's look at SDA";
    EXPECT_EQ(memory->registers()[7], 8);
}

TEST_F(MpsseI2cTest, AbsentAddressIsNotFoundAndOnlyTheStopFollowsIt)
{
    struct Case_t
    {
        const char* what;
        std::size_t size;
        std::uint32_t options;
        bool isRead;
        unsigned clocksAfterNack;
    };
    const Case_t cases[] = {
        {"read", 2, Start | Stop | NackLastByte, true, 0},
        {"read without a stop", 1, Start, true, 0},
        // Without breaking on a NACK the whole write is one exchange, which clocks the bytes regardless.
        {"write", 2, Start | Stop, false, 18},
        {"write breaking on NACK", 2, Start | Stop | BreakOnNack, false, 0},
        {"address-only probe", 0, Start | Stop, false, 0},
        {"address-only probe breaking on NACK", 0, Start | Stop | BreakOnNack, false, 0},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(item.what);
        bus->clearTrace();
        std::vector<std::uint8_t> data(item.size, 0x11);
        transferred = 99;
        const unsigned clocksBefore = bus->counters().clocksAfterAddressNack;
        const FT_STATUS status =
            item.isRead ? read(0x60, data, item.options) : write(0x60, data, item.options);
        EXPECT_EQ(status, FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(transferred, 0u);
        EXPECT_EQ(bus->counters().clocksAfterAddressNack - clocksBefore, item.clocksAfterNack);
        if ((item.options & Stop) == 0)
        {
            EXPECT_EQ(bus->trace(), item.isRead ? "S C1-" : "S C0-");
            write(0x50, {}, NoAddress | Stop);
            continue;
        }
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

// Each call on a port that stops answering falls short; once the port answers again, the next call brings the
// channel back into step and gets its own answer.
TEST_F(MpsseI2cTest, PortThatStopsAnsweringGivesAShortTransfer)
{
    memory->loadRegisters(0, {0x5A});
    std::vector<std::uint8_t> data(4);
    const struct
    {
        const char* name;
        std::function<FT_STATUS()> call;
        FT_STATUS status;
    } calls[] = {
        {"read", [&] { return read(0x50, data, Start | Stop | NackLastByte); }, FT_OK},
        {"write",
         [&] {
             return write(0x50, {0x00, 0x01}, Start | Stop);
         },
         FT_OK},
        {"write breaking on NACK",
         [&] {
             return write(0x50, {0x00, 0x01}, Start | Stop | BreakOnNack);
         },
         FT_OK},
        // A probe has no count that could fall short, so the acknowledge that never came fails it.
        {"probe", [&] { return write(0x50, {}, Start | Stop); }, FT_IO_ERROR},
        {"probe breaking on NACK", [&] { return write(0x50, {}, Start | Stop | BreakOnNack); }, FT_IO_ERROR},
    };
    for (const auto& call : calls)
    {
        SCOPED_TRACE(call.name);
        chip->portB().setAnswering(false);
        EXPECT_EQ(call.call(), call.status);
        EXPECT_EQ(transferred, 0u);

        chip->portB().setAnswering(true);
        ASSERT_EQ(write(0x50, {0x00}, Start), FT_OK);
        std::vector<std::uint8_t> back(1);
        ASSERT_EQ(read(0x50, back, Start | Stop | NackLastByte), FT_OK);
        EXPECT_EQ(back[0], 0x5A);
    }
}

// A read stopped by one failed transfer after its address was taken leaves the device sending its first
// data bit. The failing call clears the bus before it returns: the device lets SDA go and a stop ends the
// transaction, so the next read's start is seen and the read gets its own bytes. Each transfer of the read
// fails in turn, under a first data bit that holds SDA low and one that leaves it high.
TEST_F(MpsseI2cTest, ReadStoppedMidWayLeavesTheBusFreeWhenTheCallReturns)
{
    for (const std::uint8_t topBit : {0x00, 0x80})
        for (const auto& fault : TestSupport::OneFailedTransfer())
            for (unsigned position = 0; position < 2; ++position)
            {
                SCOPED_TRACE(testing::Message()
                             << fault.name << " at transfer " << position << ", top bit " << int(topBit));
                std::vector<std::uint8_t> registers(256);
                for (std::size_t i = 0; i < registers.size(); ++i)
                    registers[i] = static_cast<std::uint8_t>(((i * 37 + 11) & 0x7F) | topBit);
                memory->loadRegisters(0, registers);
                ASSERT_EQ(write(0x50, {0x40}, Start | BreakOnNack), FT_OK);
                Simulator::FtdiFault_t placed = fault.fault;
                placed.after = position;
                chip->portB().faults().inject(placed);
                std::vector<std::uint8_t> data(4);
                const FT_STATUS status = read(0x50, data, Start | Stop | NackLastByte);
                EXPECT_TRUE(status != FT_OK || transferred != 4) << "the failed transfer went unnoticed";
                EXPECT_NE(bus->sense() & Simulator::CI2cBus::kSdaInLine, 0) << "SDA still held";

                ASSERT_EQ(write(0x50, {0x90}, Start | BreakOnNack), FT_OK);
                ASSERT_EQ(read(0x50, data, Start | Stop | NackLastByte), FT_OK);
                EXPECT_EQ(data,
                          std::vector<std::uint8_t>(registers.begin() + 0x90, registers.begin() + 0x94));
            }
    EXPECT_TRUE(bus->faults().empty());
}

// Where the failing call cannot bring the channel back into step (here its purge fails), the bus stays held
// until the next call, which brings the channel back and clears the bus before its own transaction.
TEST_F(MpsseI2cTest, NextCallClearsTheBusWhenTheFailingOneCannot)
{
    memory->loadRegisters(0x40, {0x12, 0x34});
    memory->loadRegisters(0x90, {0x56, 0x78});
    ASSERT_EQ(write(0x50, {0x40}, Start | BreakOnNack), FT_OK);
    chip->portB().faults().inject(TestSupport::OnceOn(Simulator::EFtdiCall::Read, FT_OTHER_ERROR));
    chip->portB().faults().inject(TestSupport::OnceOn(Simulator::EFtdiCall::Purge, FT_OTHER_ERROR));
    std::vector<std::uint8_t> data(2);
    EXPECT_EQ(read(0x50, data, Start | Stop | NackLastByte), FT_OTHER_ERROR);
    EXPECT_EQ(bus->sense() & Simulator::CI2cBus::kSdaInLine, 0) << "the device sends the 0 of 0x12";

    ASSERT_EQ(write(0x50, {0x90}, Start | BreakOnNack), FT_OK);
    ASSERT_EQ(read(0x50, data, Start | Stop | NackLastByte), FT_OK);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x56, 0x78}));
}

// A bus that nine clocks do not free fails every transfer without a byte going over it, until it is free.
TEST_F(MpsseI2cTest, BusThatStaysHeldFailsEveryTransferUntilItIsFree)
{
    memory->loadRegisters(0x20, {0x5A});
    bus->setSdaStuckLow(true);
    std::vector<std::uint8_t> data(1);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE(attempt);
        transferred = 99;
        EXPECT_EQ(write(0x50, {0x20}, Start | BreakOnNack), FT_IO_ERROR);
        EXPECT_EQ(transferred, 0u);
        EXPECT_EQ(read(0x50, data, Start | Stop | NackLastByte), FT_IO_ERROR);
        EXPECT_EQ(write(0x50, {0x20, 0x00}, Start | Stop), FT_IO_ERROR);
    }
    EXPECT_EQ(bus->counters().bytesRead, 0u);
    EXPECT_EQ(bus->counters().bytesWritten, 0u);
    EXPECT_EQ(memory->registers()[0x20], 0x5A);

    bus->setSdaStuckLow(false);
    ASSERT_EQ(write(0x50, {0x20}, Start | BreakOnNack), FT_OK);
    ASSERT_EQ(read(0x50, data, Start | Stop | NackLastByte), FT_OK);
    EXPECT_EQ(data[0], 0x5A);
}

// A device that takes hold of SDA while the channel is open, after transfers that went well. A held SDA reads
// as acknowledges and 0 bits that no device sent, so each transfer that meets it fails with nothing
// transferred, whether the hold lasts until released or ends within the call's own bus clear; then the next
// transfers are right. `clocks` counts the SCL clocks of the call before its clear. A device in the middle
// of a write (after a sub-address without a stop) takes the held line's 0 bits for data, the clear's clocks
// included, as it would on any bus; every other device keeps its bytes.
namespace
{
struct HeldBusCase_t
{
    const char* name;
    bool subaddressFirst;
    std::optional<unsigned> heldFromReadByte; // else held before the call
    bool write;
    std::vector<std::uint8_t> data;
    std::uint32_t options;
    unsigned clocks;
};

constexpr std::uint32_t kRead = Start | Stop | NackLastByte;

const std::vector<HeldBusCase_t>& HeldBusCases()
{
    static const std::vector<HeldBusCase_t> cases = {
        {"read held before its start", false, std::nullopt, false, std::vector<std::uint8_t>(4), kRead, 10},
        {"read held before its repeated start", true, std::nullopt, false, std::vector<std::uint8_t>(4),
         kRead, 10},
        {"write held before its start",
         false,
         std::nullopt,
         true,
         {0x40, 0xA1, 0xA2, 0xA3},
         Start | Stop | BreakOnNack,
         10},
        {"write in one exchange held before its start",
         false,
         std::nullopt,
         true,
         {0x40, 0xA1, 0xA2, 0xA3},
         Start | Stop,
         46},
        {"read held from its second byte", true, 1u, false, std::vector<std::uint8_t>(4), kRead, 27},
        {"read held at its last byte", true, 3u, false, std::vector<std::uint8_t>(4), kRead, 9},
    };
    return cases;
}

const std::vector<std::uint8_t> kHeldBusRegisters = {0x11, 0x22, 0x33, 0x44};

// What the device holds from 0x40 on.
std::vector<std::uint8_t> heldBusRegisters(const Simulator::CI2cRegisterDevice& memory)
{
    const std::vector<std::uint8_t> registers = memory.registers();
    return {registers.begin() + 0x40, registers.begin() + 0x44};
}
} // namespace

struct MpsseI2cHeldBusTest : MpsseI2cTest
{
    MpsseI2cHeldBusTest() { memory->loadRegisters(0x40, kHeldBusRegisters); }

    // The device takes hold of SDA where the case says; with `letsGoInTheClear` it lets go a few clocks into
    // the call's clear.
    void hold(const HeldBusCase_t& item, bool letsGoInTheClear)
    {
        if (item.subaddressFirst)
        {
            ASSERT_EQ(write(0x50, {0x40}, Start | BreakOnNack), FT_OK);
        }
        if (item.heldFromReadByte)
            bus->stickSdaLowAtReadByte(*item.heldFromReadByte);
        else
            bus->setSdaStuckLow(true);
        if (letsGoInTheClear)
            bus->releaseSdaAfterClocks(item.clocks + 3);
    }
    FT_STATUS call(const HeldBusCase_t& item)
    {
        std::vector<std::uint8_t> data = item.data;
        transferred = 99;
        return item.write ? write(0x50, data, item.options) : read(0x50, data, item.options);
    }
    void expectBytesKept(const HeldBusCase_t& item)
    {
        if (item.subaddressFirst && !item.heldFromReadByte)
            memory->loadRegisters(0x40, kHeldBusRegisters);
        EXPECT_EQ(heldBusRegisters(*memory), kHeldBusRegisters);
    }
    // A read and a write after the bus is free again get and leave the right bytes.
    void expectRightTransfers()
    {
        std::vector<std::uint8_t> data(4);
        ASSERT_EQ(write(0x50, {0x40}, Start | BreakOnNack), FT_OK);
        ASSERT_EQ(read(0x50, data, kRead), FT_OK);
        EXPECT_EQ(transferred, 4u);
        EXPECT_EQ(data, kHeldBusRegisters);
        ASSERT_EQ(write(0x50, {0x44, 0x5A}, Start | Stop | BreakOnNack), FT_OK);
        EXPECT_EQ(memory->registers()[0x44], 0x5A);
    }
};

TEST_F(MpsseI2cHeldBusTest, BusHeldWhileOpenFailsTheTransferThatMeetsIt)
{
    expectRightTransfers();
    for (const bool letsGoInTheClear : {false, true})
        for (const HeldBusCase_t& item : HeldBusCases())
        {
            SCOPED_TRACE(testing::Message()
                         << item.name << (letsGoInTheClear ? ", lets go in the clear" : ", stays held"));
            hold(item, letsGoInTheClear);
            EXPECT_EQ(call(item), FT_IO_ERROR);
            EXPECT_EQ(transferred, 0u);
            EXPECT_EQ((bus->sense() & Simulator::CI2cBus::kSdaInLine) != 0, letsGoInTheClear)
                << "the hold was to end within the call's clear";
            if (!letsGoInTheClear)
            {
                EXPECT_EQ(call(item), FT_IO_ERROR) << "the bus is still held";
                EXPECT_EQ(transferred, 0u);
                bus->setSdaStuckLow(false);
            }
            expectBytesKept(item);
            expectRightTransfers();
        }
    EXPECT_TRUE(bus->faults().empty());
}

// The call that meets a held bus clears it before it returns. One transfer that fails at any point of that
// call (its own exchanges, the clear and its look) still leaves it failed, never successful, and once the bus
// is free the next transfers are right.
TEST_F(MpsseI2cHeldBusTest, TransferFailingWhileAHeldBusIsClearedLeavesTheCallFailed)
{
    for (const bool letsGoInTheClear : {false, true})
        for (const HeldBusCase_t& item : HeldBusCases())
        {
            hold(item, letsGoInTheClear);
            const TestSupport::PortCalls_t calls =
                TestSupport::CountPortCalls(chip->portB(), [&] { ASSERT_EQ(call(item), FT_IO_ERROR); });
            bus->setSdaStuckLow(false);
            expectBytesKept(item);
            TestSupport::ForEachPlacedFault(calls, [&](const Simulator::FtdiFault_t& fault, const char* name,
                                                       std::uint64_t position) {
                SCOPED_TRACE(testing::Message()
                             << item.name
                             << (letsGoInTheClear ? ", lets go in the clear, " : ", stays held, ") << name
                             << " at " << position);
                expectRightTransfers();
                hold(item, letsGoInTheClear);
                chip->portB().faults().inject(fault);
                const FT_STATUS status = call(item);
                EXPECT_TRUE(status != FT_OK || transferred < item.data.size()) << "a held bus went unnoticed";
                bus->setSdaStuckLow(false);
                expectBytesKept(item);
                expectRightTransfers();
            });
        }
    EXPECT_TRUE(bus->faults().empty());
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
                              // Three-phase clocking at 1.5 times the bus rate, unless the SCL high time of
                              // half a period would be shorter than the minimum: 4.0 us at 100 kHz.
                              {100000, 16, 0, FT_OK, 125000},
                              {400000, 16, 0, FT_OK, 600000},
                              // Without it SCL is low for half a period only: 1.3 us at 400 kHz.
                              {400000, 16, I2C_DISABLE_3PHASE_CLOCKING, FT_OK, 379746},
                              {I2C_MAX_CLOCK_RATE_HZ, 1, I2C_DISABLE_3PHASE_CLOCKING, FT_OK, 1000000},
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

// A channel closed while the bus was held (its read failed, and so did the purge that would have brought it
// back into step) leaves the bus held for the next one: that channel's first transfer clears it.
TEST(MpsseI2cOpen, BusLeftHeldIsClearedBeforeTheFirstTransferOfTheNextChannel)
{
    TestSupport::CBenchFixture bench;
    auto chip = bench.addFt2232h();
    auto bus = TestSupport::attachI2cBus(chip->portA());
    auto memory = std::make_shared<Simulator::CI2cRegisterDevice>(0x50, 1, 256);
    memory->loadRegisters(0x10, {0x01, 0x02});
    memory->loadRegisters(0x30, {0x03, 0x04});
    bus->attach(memory);
    bus->checkTiming(Simulator::EI2cSpeed::Fast);
    ChannelConfig config{400000, 1, 0, 0, 0};
    std::uint32_t transferred = 0;
    std::vector<std::uint8_t> data(2);
    const std::uint8_t subaddresses[] = {0x10, 0x30};

    FT_HANDLE handle = 0;
    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ASSERT_EQ(I2C_InitChannel(handle, &config), FT_OK);
    ASSERT_EQ(I2C_DeviceWrite(handle, 0x50, 1, &subaddresses[0], &transferred, Start | BreakOnNack), FT_OK);
    chip->portA().faults().inject(TestSupport::OnceOn(Simulator::EFtdiCall::Read, FT_OTHER_ERROR));
    chip->portA().faults().inject(TestSupport::OnceOn(Simulator::EFtdiCall::Purge, FT_OTHER_ERROR));
    EXPECT_EQ(I2C_DeviceRead(handle, 0x50, 2, data.data(), &transferred, Start | Stop | NackLastByte),
              FT_OTHER_ERROR);
    ASSERT_EQ(I2C_CloseChannel(handle), FT_OK);
    EXPECT_EQ(bus->sense() & Simulator::CI2cBus::kSdaInLine, 0) << "the device sends the 0 of 0x01";

    ASSERT_EQ(I2C_OpenChannel(0, &handle), FT_OK);
    ASSERT_EQ(I2C_InitChannel(handle, &config), FT_OK);
    const auto before = chip->portA().counters().roundTrips;
    ASSERT_EQ(I2C_DeviceWrite(handle, 0x50, 1, &subaddresses[1], &transferred, Start | BreakOnNack), FT_OK);
    EXPECT_EQ(chip->portA().counters().roundTrips - before, 4u)
        << "a look at SDA, the clear with one read-back, the address and the sub-address";
    ASSERT_EQ(I2C_DeviceRead(handle, 0x50, 2, data.data(), &transferred, Start | Stop | NackLastByte), FT_OK);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x03, 0x04}));
    EXPECT_EQ(I2C_CloseChannel(handle), FT_OK);
    EXPECT_TRUE(bus->faults().empty());
}

namespace
{
// A bus whose timing is checked at one speed, on port B of a chip, with a memory at 0x50.
struct CTimedI2cBench
{
    CTimedI2cBench(Simulator::EI2cSpeed speed)
    {
        bus->attach(memory);
        bus->checkTiming(speed);
        EXPECT_EQ(I2C_OpenChannel(1, &handle), FT_OK);
    }
    ~CTimedI2cBench() { I2C_CloseChannel(handle); }

    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CFt2232h> chip = bench.addFt2232h();
    std::shared_ptr<Simulator::CI2cBus> bus = TestSupport::attachI2cBus(chip->portB());
    std::shared_ptr<Simulator::CI2cRegisterDevice> memory =
        std::make_shared<Simulator::CI2cRegisterDevice>(0x50, 1, 256);
    FT_HANDLE handle = 0;
};

std::string faultLines(const Simulator::CI2cBus& bus)
{
    std::string lines;
    for (const auto& line : bus.faults())
        lines += line + "\n";
    return lines;
}
} // namespace

TEST(MpsseI2cTiming, EveryRateMeetsTheMinimumsOfItsSpeed)
{
    struct Case_t
    {
        std::uint32_t rate;
        std::uint32_t options;
        Simulator::EI2cSpeed speed;
    };
    const Case_t cases[] = {
        {100000, 0, Simulator::EI2cSpeed::Standard},
        {100000, I2C_DISABLE_3PHASE_CLOCKING, Simulator::EI2cSpeed::Standard},
        {50000, 0, Simulator::EI2cSpeed::Standard},
        {400000, 0, Simulator::EI2cSpeed::Fast},
        {400000, I2C_DISABLE_3PHASE_CLOCKING, Simulator::EI2cSpeed::Fast},
        {1000000, 0, Simulator::EI2cSpeed::FastPlus},
        {1000000, I2C_DISABLE_3PHASE_CLOCKING, Simulator::EI2cSpeed::FastPlus},
        {I2C_MAX_CLOCK_RATE_HZ, 0, Simulator::EI2cSpeed::FastPlus},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(testing::Message() << item.rate << " Hz, options " << item.options);
        CTimedI2cBench board(item.speed);
        ChannelConfig config{item.rate, 1, item.options, 0, 0};
        ASSERT_EQ(I2C_InitChannel(board.handle, &config), FT_OK);
        // The bits go no faster than the rate.
        const std::uint32_t clockHz = board.chip->portB().clockHz();
        EXPECT_LE(item.options == 0 ? clockHz * 2 / 3 : clockHz, item.rate);

        std::uint32_t transferred = 0;
        std::vector<std::uint8_t> data = {0x10, 0xA5, 0x5A};
        EXPECT_EQ(I2C_DeviceWrite(board.handle, 0x50, 3, data.data(), &transferred, Start | Stop), FT_OK);
        EXPECT_EQ(I2C_DeviceWrite(board.handle, 0x50, 1, data.data(), &transferred, Start | BreakOnNack),
                  FT_OK);
        EXPECT_EQ(
            I2C_DeviceRead(board.handle, 0x50, 2, data.data(), &transferred, Start | Stop | NackLastByte),
            FT_OK);
        EXPECT_EQ(I2C_DeviceRead(board.handle, 0x60, 2, data.data(), &transferred, Start | Stop),
                  FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(I2C_DeviceWrite(board.handle, 0x60, 0, data.data(), &transferred, Start | Stop),
                  FT_DEVICE_NOT_FOUND);
        EXPECT_EQ(board.bus->trace(), "S A0+ 10+ A5+ 5A+ P S A0+ 10+ Sr A1+ A5+ 5A- P S C1- P S C0- P");
        EXPECT_EQ(board.bus->counters().timingFaults, 0u) << faultLines(*board.bus);
    }
}

TEST(MpsseI2cTiming, MasterFasterThanTheMinimumsIsATimingFault)
{
    CTimedI2cBench board(Simulator::EI2cSpeed::Standard);
    ChannelConfig config{100000, 1, 0, 0, 0};
    ASSERT_EQ(I2C_InitChannel(board.handle, &config), FT_OK);
    // Three-phase clocking at 1.5 times 100 kHz, and each start and stop state set by a single command.
    const std::vector<std::uint8_t> raw = {0x8A, 0x86, 0xC7, 0x00, 0x8C, // 150 kHz, three-phase
                                           0x80, 0x01, 0x01, 0x80, 0x01, 0x03, 0x80, 0x00, 0x03, // start
                                           0x80, 0x00, 0x01, 0x13, 0x00, 0xFF, 0x80, 0x00, 0x03,
                                           0x13, 0x06, 0x00,             // 1, then seven 0s: 0x80
                                           0x80, 0x00, 0x01, 0x22, 0x00, // acknowledge clock
                                           0x80, 0x00, 0x03, 0x80, 0x01, 0x03, 0x80, 0x01, 0x01, // stop
                                           0x87};
    std::uint32_t written = 0;
    ASSERT_EQ(FT_Write(board.handle, raw.data(), static_cast<std::uint32_t>(raw.size()), &written), FT_OK);
    std::uint8_t answer = 0;
    std::uint32_t read = 0;
    ASSERT_EQ(FT_Read(board.handle, &answer, 1, &read), FT_OK);

    EXPECT_EQ(board.bus->trace(), "S 80- P");
    const std::string faults = faultLines(*board.bus);
    EXPECT_NE(faults.find("I2C timing: SCL high of 3333 ns, below the 4000 ns minimum of standard mode"),
              std::string::npos)
        << faults;
    EXPECT_NE(faults.find("start hold of 150 ns"), std::string::npos) << faults;
    EXPECT_NE(faults.find("stop set-up of 150 ns"), std::string::npos) << faults;
}
