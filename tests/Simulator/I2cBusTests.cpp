#include "Simulator/I2c/I2cBenchTypes.h"
#include "Simulator/I2c/I2cBus.h"
#include "Simulator/I2c/I2cRegisterDevice.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Simulator::CI2cBus;
using Simulator::CI2cRegisterDevice;

namespace
{
// Drives the bus pins one level at a time, as an open-drain master would: a 1 releases SDA, a 0 drives it
// low. The push-pull forms drive 1 bits high, and either release SDA with the last falling clock or keep
// driving it into the acknowledge.
enum class EDrive
{
    OpenDrain,
    PushPullReleasing,
    PushPullHolding,
};

class CPinMaster
{
public:
    explicit CPinMaster(CI2cBus& bus) : m_bus(bus) { set(true, true); }

    // Modelled time between two pin updates (none at first).
    void setStep(Os::Duration step) { m_step = step; }

    void start()
    {
        set(true, true);
        set(true, false);
        set(false, false);
    }
    void stop()
    {
        set(false, false);
        set(true, false);
        set(true, true);
    }
    bool writeByte(std::uint8_t value, EDrive drive = EDrive::OpenDrain)
    {
        const bool pushPull = drive != EDrive::OpenDrain;
        for (int bit = 7; bit >= 0; --bit)
            clockOut(((value >> bit) & 1) != 0, pushPull, drive == EDrive::PushPullHolding);
        // The ninth clock: SDA released, a device acknowledges by holding it low.
        return !clockIn();
    }
    // One clock with SDA released: the level it had while SCL was high.
    bool readBit() { return clockIn(); }
    std::uint8_t readByte(bool acknowledge)
    {
        std::uint8_t value = 0;
        for (int bit = 0; bit < 8; ++bit)
            value = static_cast<std::uint8_t>((value << 1) | (clockIn() ? 1 : 0));
        clockOut(!acknowledge, false, false);
        return value;
    }

private:
    void set(bool scl, bool sda, bool pushPull = false)
    {
        const std::uint8_t outputs = CI2cBus::kSclLine | ((sda && !pushPull) ? 0 : CI2cBus::kSdaOutLine);
        const std::uint8_t levels = (scl ? CI2cBus::kSclLine : 0) | (sda ? CI2cBus::kSdaOutLine : 0);
        Os::sleepFor(m_step);
        m_bus.drive(levels, outputs);
    }
    void clockOut(bool bit, bool pushPull, bool holdAfterClock)
    {
        set(false, bit, pushPull);
        set(true, bit, pushPull);
        set(false, bit, holdAfterClock);
    }
    bool clockIn()
    {
        set(false, true);
        set(true, true);
        const bool level = (m_bus.sense() & CI2cBus::kSdaInLine) != 0;
        set(false, true);
        return level;
    }

    CI2cBus& m_bus;
    Os::Duration m_step{0};
};

struct I2cBusTest : ::testing::Test
{
    I2cBusTest()
    {
        bus.attach(device);
        bus.attach(wide);
    }

    std::shared_ptr<CI2cRegisterDevice> device = std::make_shared<CI2cRegisterDevice>(0x50, 1, 8);
    std::shared_ptr<CI2cRegisterDevice> wide = std::make_shared<CI2cRegisterDevice>(0x51, 2, 0x2000);
    CI2cBus bus;
    CPinMaster master{bus};
};
} // namespace

TEST_F(I2cBusTest, WriteWithSubaddressThenRepeatedStartReadBack)
{
    master.start();
    EXPECT_TRUE(master.writeByte(0xA0));
    EXPECT_TRUE(master.writeByte(0x02));
    EXPECT_TRUE(master.writeByte(0x11));
    EXPECT_TRUE(master.writeByte(0x22));
    master.stop();
    EXPECT_EQ(device->registers(), (std::vector<std::uint8_t>{0, 0, 0x11, 0x22, 0, 0, 0, 0}));

    master.start();
    EXPECT_TRUE(master.writeByte(0xA0));
    EXPECT_TRUE(master.writeByte(0x02));
    master.start();
    EXPECT_TRUE(master.writeByte(0xA1));
    EXPECT_EQ(master.readByte(true), 0x11);
    EXPECT_EQ(master.readByte(false), 0x22);
    master.stop();

    EXPECT_EQ(bus.trace(), "S A0+ 02+ 11+ 22+ P S A0+ 02+ Sr A1+ 11+ 22- P");
    const auto counters = bus.counters();
    EXPECT_EQ(counters.starts, 3u);
    EXPECT_EQ(counters.repeatedStarts, 1u);
    EXPECT_EQ(counters.stops, 2u);
    EXPECT_EQ(counters.bytesRead, 2u);
    EXPECT_TRUE(bus.faults().empty());
}

TEST_F(I2cBusTest, TwoByteSubaddressIsHighByteFirst)
{
    wide->loadRegisters(0x1234, {0x5A, 0xA5});
    master.start();
    master.writeByte(0xA2);
    master.writeByte(0x12);
    master.writeByte(0x34);
    master.start();
    master.writeByte(0xA3);
    EXPECT_EQ(master.readByte(true), 0x5A);
    EXPECT_EQ(master.readByte(false), 0xA5);
    master.stop();
    EXPECT_EQ(wide->pointer(), 0x1236u);
}

TEST_F(I2cBusTest, PointerWrapsAtTheEndOfTheRegisterFile)
{
    device->loadRegisters(0, {1, 2, 3, 4, 5, 6, 7, 8});
    master.start();
    master.writeByte(0xA0);
    master.writeByte(0x07);
    master.start();
    master.writeByte(0xA1);
    EXPECT_EQ(master.readByte(true), 8);
    EXPECT_EQ(master.readByte(true), 1);
    EXPECT_EQ(master.readByte(false), 2);
    master.stop();
    // A read on its own continues where the pointer stands.
    master.start();
    master.writeByte(0xA1);
    EXPECT_EQ(master.readByte(false), 3);
    master.stop();
}

TEST_F(I2cBusTest, AbsentOrSilentAddressIsNotAcknowledged)
{
    master.start();
    EXPECT_FALSE(master.writeByte(0x60 << 1));
    master.stop();
    // An address-only write is the usual presence probe.
    master.start();
    EXPECT_TRUE(master.writeByte(0xA0));
    master.stop();
    device->setResponding(false);
    master.start();
    EXPECT_FALSE(master.writeByte(0xA0));
    master.stop();

    EXPECT_EQ(bus.trace(), "S C0- P S A0+ P S A0- P");
    EXPECT_EQ(bus.counters().addressNacks, 2u);
    // A device that did not answer leaves the bus free: the stops were seen.
    EXPECT_EQ(bus.counters().stops, 3u);
    EXPECT_EQ(bus.counters().clocksAfterAddressNack, 0u);
}

TEST_F(I2cBusTest, ClocksAfterARefusedAddressAreCountedUntilTheStop)
{
    master.start();
    EXPECT_FALSE(master.writeByte(0x61 << 1 | 1));
    master.readByte(false);
    master.stop();
    EXPECT_EQ(bus.counters().clocksAfterAddressNack, 9u);
    EXPECT_EQ(bus.trace(), "S C3- P") << "nobody listens to what follows";

    // A repeated start ends the refusal as a stop does.
    master.start();
    EXPECT_FALSE(master.writeByte(0x61 << 1));
    master.start();
    EXPECT_TRUE(master.writeByte(0xA0));
    EXPECT_TRUE(master.writeByte(0x00));
    master.stop();
    EXPECT_EQ(bus.counters().clocksAfterAddressNack, 9u);
}

TEST_F(I2cBusTest, MasterDrivingHighAgainstAnAcknowledgeIsOneFault)
{
    master.start();
    EXPECT_TRUE(master.writeByte(0xA0));
    // The master keeps driving its last 1 bit high through the whole acknowledge clock of a data byte.
    for (int bit = 7; bit >= 0; --bit)
        for (std::uint8_t scl : {0, 1, 0})
            bus.drive(static_cast<std::uint8_t>(scl | CI2cBus::kSdaOutLine),
                      CI2cBus::kSclLine | CI2cBus::kSdaOutLine);
    // The wired-AND: during the acknowledge the line reads low on both SDA pins.
    EXPECT_EQ(bus.sense() & (CI2cBus::kSdaOutLine | CI2cBus::kSdaInLine), 0);
    bus.drive(CI2cBus::kSclLine | CI2cBus::kSdaOutLine, CI2cBus::kSclLine | CI2cBus::kSdaOutLine);
    bus.drive(CI2cBus::kSdaOutLine, CI2cBus::kSclLine | CI2cBus::kSdaOutLine);

    ASSERT_EQ(bus.faults().size(), 1u);
    EXPECT_EQ(bus.faults()[0],
              "I2C bus contention: the master drives SDA high while the device at 0x50 holds it low");
    EXPECT_EQ(bus.counters().contentionFaults, 1u);
    EXPECT_EQ(device->pointer(), 0xFFu % 8);
}

TEST_F(I2cBusTest, PushPullDataBitsAreFineWhenReleasedBeforeTheAcknowledge)
{
    master.start();
    EXPECT_TRUE(master.writeByte(0xA0, EDrive::PushPullReleasing));
    EXPECT_TRUE(master.writeByte(0xFF, EDrive::PushPullReleasing));
    master.stop();
    EXPECT_TRUE(bus.faults().empty());
}

// A device whose read the master stops after the address keeps sending: SDA stays at its bit, so a start
// or a stop the master tries while that bit is 0 is not seen, and clocks shift the rest of its byte out
// until it lets SDA go in the acknowledge slot.
TEST_F(I2cBusTest, DeviceStoppedMidByteHoldsItsBitUntilItsAcknowledge)
{
    device->loadRegisters(0, {0x00});
    master.start();
    EXPECT_TRUE(master.writeByte(0xA1));
    EXPECT_EQ(bus.sense() & CI2cBus::kSdaInLine, 0);
    master.start();
    master.stop();
    EXPECT_EQ(bus.trace(), "S A1+");
    EXPECT_EQ(bus.sense() & CI2cBus::kSdaInLine, 0);

    // The start and the stop clocked two of its bits; six more and the acknowledge slot, released.
    for (int bit = 0; bit < 6; ++bit)
        EXPECT_FALSE(master.readBit());
    EXPECT_TRUE(master.readBit());
    EXPECT_EQ(bus.trace(), "S A1+ 00-");
    master.start();
    EXPECT_TRUE(master.writeByte(0xA0));
    master.stop();
    EXPECT_EQ(bus.trace(), "S A1+ 00- Sr A0+ P");
}

// A line stuck low hides every start and stop of the master; it becoming free while SCL is high is a stop.
TEST_F(I2cBusTest, StuckSdaHidesStartsAndStopsUntilFree)
{
    bus.setSdaStuckLow(true);
    EXPECT_EQ(bus.sense() & (CI2cBus::kSdaInLine | CI2cBus::kSdaOutLine), 0);
    EXPECT_EQ(bus.trace(), "S") << "SDA fell while SCL was high";
    master.stop();
    master.start();
    EXPECT_TRUE(master.writeByte(0xA0)) << "the low line reads as an acknowledge";
    EXPECT_EQ(bus.trace(), "S 00-");
    bus.setSdaStuckLow(false);
    EXPECT_EQ(bus.trace(), "S 00-") << "SCL was low";
    master.stop();
    master.start();
    EXPECT_TRUE(master.writeByte(0xA0));
    master.stop();
    EXPECT_EQ(bus.trace(), "S 00- P S A0+ P");
    EXPECT_TRUE(bus.faults().empty());
}

TEST_F(I2cBusTest, LineStatesShorterThanTheSpeedsMinimumsAreTimingFaults)
{
    using namespace std::chrono_literals;
    Os::setVirtualTime(true);
    // With one step between pin updates this master keeps SCL high, a start and a stop set-up and the SCL
    // low before a repeated start for one step, and the bus free for two.
    struct Case_t
    {
        Simulator::EI2cSpeed speed;
        Os::Duration step;
        unsigned faults;
    };
    const Case_t cases[] = {
        {Simulator::EI2cSpeed::Standard, 4700ns, 0}, {Simulator::EI2cSpeed::Fast, 1300ns, 0},
        {Simulator::EI2cSpeed::FastPlus, 500ns, 0},  {Simulator::EI2cSpeed::FastPlus, 200ns, 1},
        {Simulator::EI2cSpeed::Fast, 500ns, 1},      {Simulator::EI2cSpeed::Standard, 1us, 1},
    };
    for (const auto& item : cases)
    {
        SCOPED_TRACE(testing::Message() << int(item.speed) << " " << item.step.count() << " ns");
        CI2cBus timed;
        timed.attach(std::make_shared<CI2cRegisterDevice>(0x50, 1, 8));
        timed.checkTiming(item.speed);
        CPinMaster pins(timed);
        pins.setStep(item.step);
        pins.start();
        pins.writeByte(0xA0);
        pins.writeByte(0x00);
        pins.start();
        pins.writeByte(0xA1);
        pins.readByte(false);
        pins.stop();
        pins.start();
        pins.writeByte(0xA0);
        pins.stop();
        EXPECT_EQ(timed.trace(), "S A0+ 00+ Sr A1+ 00- P S A0+ P");
        if (item.faults == 0)
        {
            EXPECT_TRUE(timed.faults().empty());
            continue;
        }
        // Every kind of shortfall shows.
        std::string all;
        for (const auto& line : timed.faults())
            all += line + "\n";
        for (const char* kind : {"SCL high of", "SCL low of", "start hold of", "repeated start set-up of",
                                 "stop set-up of", "bus free time of"})
            EXPECT_NE(all.find(kind), std::string::npos) << kind << " in\n" << all;
        EXPECT_EQ(timed.counters().timingFaults, timed.faults().size());
    }
}

TEST(I2cBenchTypes, RegisterDeviceFromJson)
{
    const auto bus = Simulator::makeI2cBus(nlohmann::json::parse(R"({"type": "i2c-bus", "devices": [
        {"type": "register", "address": "0x50", "subaddressBytes": 2, "size": 16, "fill": 255,
         "contents": [1, 2], "contentsOffset": 14},
        {"type": "register", "address": 33}]})"));
    ASSERT_EQ(bus->devices().size(), 2u);
    auto eeprom = std::dynamic_pointer_cast<CI2cRegisterDevice>(bus->devices()[0]);
    ASSERT_TRUE(eeprom);
    EXPECT_EQ(eeprom->address(), 0x50);
    EXPECT_EQ(eeprom->registers(), (std::vector<std::uint8_t>{255, 255, 255, 255, 255, 255, 255, 255, 255,
                                                              255, 255, 255, 255, 255, 1, 2}));
    auto plain = std::dynamic_pointer_cast<CI2cRegisterDevice>(bus->devices()[1]);
    EXPECT_EQ(plain->address(), 33);
    EXPECT_EQ(plain->registers().size(), 256u);
}

TEST(I2cBenchTypes, BadDescriptionsAreRefusedWithAReason)
{
    const char* bad[] = {
        R"({"devices": [{"type": "thermometer", "address": 1}]})",
        R"({"devices": [{"type": "register", "address": 128}]})",
        R"({"devices": [{"type": "register", "address": "0x5G"}]})",
        R"({"devices": [{"type": "register", "address": -1}]})",
        R"({"devices": [{"type": "register"}]})",
        R"({"devices": [{"type": "register", "address": 1, "subaddressBytes": 3}]})",
        R"({"devices": [{"type": "register", "address": 1, "size": 0}]})",
        R"({"devices": [{"type": "register", "address": 1, "size": 4, "contents": [1, 2, 3, 4, 5]}]})",
        R"({"devices": [{"type": "register", "address": 1, "contents": [256]}]})",
        R"({"devices": [{"type": "register", "address": 1}, {"type": "register", "address": 1}]})",
        R"({"devices": {"type": "register", "address": 1}})",
    };
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(Simulator::makeI2cBus(nlohmann::json::parse(text)), std::runtime_error);
    }
}
