// The MPSSE engine of a port on its own: command decoding, line levels, bit-by-bit clocking and timing.
#include "Simulator/Ftdi/MpsseEngine.h"
#include "Simulator/Ftdi/PortLines.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"
#include "Simulator/Spi/SpiFlash.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

class MpsseEngineTest : public ::testing::Test
{
protected:
    // The wait for clock periods is measured with Os::now(), so the tests run on virtual time.
    MpsseEngineTest() : engine(low, high) { Os::setVirtualTime(true); }

    // Hands over one write and returns only what that write produced. The engine keeps an
    // unfinished command between calls, which the split-command test relies on.
    Bytes run(const Bytes& commands)
    {
        Bytes reply;
        engine.process(commands.data(), commands.size(), reply);
        return reply;
    }

    // Both line sets must stay declared before the engine, because members are built in
    // declaration order and the engine is built from them.
    Simulator::CPortLines low;
    Simulator::CPortLines high;
    Simulator::CMpsseEngine engine;
};

TEST_F(MpsseEngineTest, UnknownOpcodesAnswerTheBadCommandReply)
{
    for (uint8_t opcode : {0xAA, 0xAB, 0x9E, 0x90, 0x00, 0x0F, 0x42, 0x4C, 0x7D})
        EXPECT_EQ((Bytes{0xFA, opcode}), run({opcode})) << std::hex << int(opcode);
    EXPECT_EQ(9u, engine.counters().badCommands);
    // The 0xFF after the two error bytes is the answer to 0x83, the read of the high lines.
    EXPECT_EQ((Bytes{0xFA, 0xAA, 0xFF}), run({0xAA, 0x83})) << "processing goes on after a bad opcode";
}

TEST_F(MpsseEngineTest, UndocumentedShiftCombinationsRunButCountAsFaults)
{
    // The chip runs these by their bits, so they answer data, not the bad-command reply.
    const Bytes undocumented = {0x21, 0x29, 0x25, 0x14, 0x1C, 0x30, 0x35, 0x4E, 0x5B, 0x7B};
    for (uint8_t opcode : undocumented)
    {
        // The command gets just as many bytes as its opcode bits call for, or the engine would
        // wait for more. For example, 0x21 takes two length bytes and no data, while 0x4E takes
        // one length byte and one data byte.
        Bytes command = {opcode, 0x00};
        if ((opcode & 0x42) == 0) // a byte shift: length high byte
            command.push_back(0x00);
        if (opcode & 0x50) // data out, or the TMS bits
            command.push_back(0x00);
        const Bytes reply = run(command);
        // A length field of zero means one byte or one bit, so a shift that reads (bit 0x20)
        // answers exactly one byte.
        EXPECT_EQ(size_t((opcode & 0x20) ? 1 : 0), reply.size()) << std::hex << int(opcode);
    }
    EXPECT_EQ(undocumented.size(), engine.counters().undocumentedCommands);
    EXPECT_EQ(0u, engine.counters().badCommands);

    // Every shift of the command table passes.
    run({0x10, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00,
         0x12, 0x00, 0x00, 0x13, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x20, 0x00, 0x00, 0x24,
         0x00, 0x00, 0x28, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x22, 0x00, 0x26, 0x00, 0x2A, 0x00, 0x2E, 0x00,
         0x31, 0x00, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x39, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00,
         0x33, 0x00, 0x00, 0x36, 0x00, 0x00, 0x3B, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x4A, 0x00, 0x00, 0x4B,
         0x00, 0x00, 0x6A, 0x00, 0x00, 0x6B, 0x00, 0x00, 0x6E, 0x00, 0x00, 0x6F, 0x00, 0x00});
    // The count has not moved since the loop above, so none of the listed shifts was flagged.
    EXPECT_EQ(undocumented.size(), engine.counters().undocumentedCommands);
}

TEST_F(MpsseEngineTest, CommandSplitAcrossWritesWaitsForItsBytes)
{
    // 0x82 takes a value and a direction byte. With only the value received, the outputs must not
    // change yet.
    EXPECT_TRUE(run({0x82, 0x5A}).empty());
    EXPECT_EQ(0x00, high.outputs());
    EXPECT_EQ((Bytes{0x5A}), run({0xFF, 0x83})) << "set once the direction byte arrived, then read";
    EXPECT_EQ(0xFF, high.outputs());

    // Lengths are sent as count minus one, low byte first: 0x01 then 0x00 asks for two bytes.
    EXPECT_TRUE(run({0x20, 0x01}).empty()) << "a read of two bytes still lacks its length's high byte";
    EXPECT_EQ(2u, run({0x00}).size());
}

TEST_F(MpsseEngineTest, LinesReadAsTheWiredAndOfPortAndWirings)
{
    auto pulls = std::make_shared<Simulator::CLinePulls>();
    high.attach(pulls);
    pulls->setLevels(0xF0);
    // Outputs 0-1 and 4-5 driven high, the rest inputs: a pulled-down line reads low whichever way it is
    // driven.
    EXPECT_EQ((Bytes{0xF0}), run({0x82, 0xFF, 0x33, 0x83}));
    // Only bits 0, 1, 4 and 5 are outputs (0x33). Setting the input bits with 0xCC leaves just the
    // driven ones to be compared.
    EXPECT_EQ(0xFF, pulls->drivenLevels() | 0xCC) << "the wiring sees the driven levels";
    EXPECT_EQ(0x33, pulls->drivenOutputs());
    pulls->setLevels(0xFF);
    EXPECT_EQ((Bytes{0xFE}), run({0x82, 0xFE, 0x33, 0x83})) << "output 0 driven low, inputs released";
}

TEST_F(MpsseEngineTest, BitByBitClockingDeliversBytesToTheSpiDevice)
{
    auto flash = std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart("W25Q128JV"));
    auto decoder = std::make_shared<Simulator::CSpiBusDecoder>(flash);
    low.attach(decoder);
    // Write enable 0x06 as seven bits then one bit, MSB first, out on the falling edge, chip select on
    // ADBUS3.
    run({0x80, 0x08, 0x0B, 0x80, 0x00, 0x0B, 0x13, 0x06, 0x06, 0x13, 0x00, 0x00, 0x80, 0x08, 0x0B});
    // The first shift sends the top seven bits of 0x06 (0000011) and the second the last bit (0).
    // Status bit 1, the write enable latch, shows that the flash saw one whole opcode after chip
    // select rose.
    EXPECT_EQ(0x02, flash->statusRegister1());
    EXPECT_EQ(1u, decoder->counters().bytesBitByBit);

    // The same by toggling the pins one level at a time: write disable, 0x04.
    Bytes toggles = {0x80, 0x00, 0x0B};
    for (int bit = 7; bit >= 0; --bit)
    {
        // Data sits on ADBUS1 and the clock on ADBUS0. Each bit is put out with the clock low and
        // then repeated with it high, so the device samples settled data on the rising edge.
        uint8_t data = ((0x04 >> bit) & 1) ? 0x02 : 0x00;
        toggles.insert(toggles.end(), {0x80, data, 0x0B, 0x80, uint8_t(data | 0x01), 0x0B});
    }
    // Chip select has to rise to end the write disable command, which clears the latch set by the
    // first half of the test.
    toggles.insert(toggles.end(), {0x80, 0x08, 0x0B});
    run(toggles);
    EXPECT_EQ(0x00, flash->statusRegister1());
}

TEST_F(MpsseEngineTest, WholeByteShiftsTakeTheFastPathAndHonourBitOrder)
{
    auto flash = std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart("W25Q128JV"));
    low.attach(std::make_shared<Simulator::CSpiBusDecoder>(flash));
    EXPECT_EQ((Bytes{0xEF, 0x40, 0x18}),
              run({0x80, 0x00, 0x0B, 0x11, 0x00, 0x00, 0x9F, 0x20, 0x02, 0x00, 0x80, 0x08, 0x0B}));
    // LSB first: the opcode goes out reversed on the wire and the answer comes back reversed.
    EXPECT_EQ((Bytes{0xF7, 0x02, 0x18}),
              run({0x80, 0x00, 0x0B, 0x19, 0x00, 0x00, 0xF9, 0x28, 0x02, 0x00, 0x80, 0x08, 0x0B}));
    // Two rounds of one opcode byte and three identification bytes. In the second, 0xF9 is 0x9F
    // mirrored, and 0xEF, 0x40, 0x18 come back as 0xF7, 0x02, 0x18.
    EXPECT_EQ(8u, engine.counters().fastPathBytes);
}

TEST_F(MpsseEngineTest, WaitOnLineHoldsLaterCommandsBack)
{
    auto pulls = std::make_shared<Simulator::CLinePulls>();
    low.attach(pulls);
    pulls->setLevels(0xDF); // GPIOL1 (ADBUS5) held low
    EXPECT_TRUE(run({0x88, 0x83}).empty()) << "waiting for GPIOL1 to go high";
    pulls->setLevels(0xFF);
    Bytes reply;
    // The 0x83 held back behind the wait is answered here without a new write.
    engine.resume(reply);
    EXPECT_EQ((Bytes{0xFF}), reply);
    // The mirrored case uses 0x81, so the answer below is the low byte with ADBUS5 pulled down.
    EXPECT_TRUE(run({0x89, 0x81}).empty()) << "a wait for low holds while the line is high";
    pulls->setLevels(0xDF);
    reply.clear();
    engine.resume(reply);
    EXPECT_EQ((Bytes{0xDF}), reply);
}

TEST_F(MpsseEngineTest, LoopbackReturnsWhatIsShiftedOut)
{
    // 0x85 switches loopback off again; the engine keeps the setting between writes, and the next
    // check needs it off.
    EXPECT_EQ((Bytes{0x5A, 0xC3}), run({0x84, 0x31, 0x01, 0x00, 0x5A, 0xC3, 0x85}));
    EXPECT_EQ((Bytes{0xFF}), run({0x31, 0x00, 0x00, 0x5A}))
        << "without loopback the data-in line floats high";
}

TEST_F(MpsseEngineTest, ShiftsCostTheirClockPeriods)
{
    struct Case
    {
        Bytes clockSetting;
        Bytes shift;
        // Whole nanoseconds, so divisions are cut off (8000 / 15 gives 533); the tolerance of the
        // comparison covers that.
        Os::Duration expected;
    };
    // The clock is the base divided by 2 * (1 + divisor), with a 60 MHz base after 0x8A and 12 MHz
    // after 0x8B. Divisor 0 gives 30 or 6 MHz, 1 gives 15 MHz, 0x1D gives 1 MHz. Three-phase
    // clocking (0x8C) stretches a period by half, hence 1500 ns.
    const std::vector<Case> cases = {
        {{0x8A, 0x86, 0x00, 0x00}, {0x11, 0xFF, 0xFF}, std::chrono::nanoseconds(65536LL * 8 * 1000 / 30)},
        {{0x8A, 0x86, 0x01, 0x00}, {0x20, 0x00, 0x00}, std::chrono::nanoseconds(8 * 1000 / 15)},
        {{0x8B, 0x86, 0x00, 0x00}, {0x12, 0x02, 0x00}, std::chrono::nanoseconds(3 * 1000 / 6)},
        {{0x8A, 0x86, 0x1D, 0x00, 0x8C}, {0x8E, 0x07}, std::chrono::nanoseconds(8 * 1500)},
        {{0x8A, 0x86, 0x1D, 0x00, 0x8D}, {0x8F, 0x01, 0x00}, std::chrono::nanoseconds(16 * 1000)},
    };
    for (const auto& testCase : cases)
    {
        // Settings carry over from row to row, so the last row must turn three-phase clocking off
        // with 0x8D.
        run(testCase.clockSetting);
        Bytes command = testCase.shift;
        // Length 0xFFFF stands for 65536 data bytes, which are filled in here behind the three
        // command bytes to keep the table short.
        if (command[0] == 0x11)
            command.resize(3 + 65536, 0x00);
        // Taken after the clock settings so that their command time is not counted.
        auto start = Os::now();
        run(command);
        // Every command also costs the chip's own command time.
        EXPECT_NEAR(double((testCase.expected + Simulator::kDefaultCommandTime).count()),
                    double((Os::now() - start).count()), 2.0)
            << std::hex << int(testCase.shift[0]);
    }
}
} // namespace
