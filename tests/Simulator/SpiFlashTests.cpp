// The SPI NOR flash model at byte level, as a SPI bus decoder or the FX3 firmware model drives it.
#include "Simulator/Spi/SpiFlash.h"
#include "Simulator/Spi/SpiFlashBench.h"

#include "Os/Os.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace
{
using Simulator::CSpiFlash;
using Simulator::ESpiFlashOutcome;
using Bytes = std::vector<uint8_t>;

// Tests run in virtual time, so the waits for program and erase times, up to ten minutes each,
// cost no real time and elapsed times can be compared exactly.
class SpiFlashTest : public ::testing::Test
{
protected:
    void SetUp() override { Os::setVirtualTime(true); }

    // One call is one chip select period: the command bytes go out, then one zero byte is sent for
    // each answer byte wanted. What the part returns during the command bytes is dropped, so an
    // answer starts right after the last byte sent. With answerLength left at zero the result is
    // empty.
    static Bytes frame(CSpiFlash& flash, const Bytes& sent, size_t answerLength = 0)
    {
        Bytes answer;
        flash.select();
        for (uint8_t byte : sent)
            flash.exchange(byte);
        for (size_t i = 0; i < answerLength; ++i)
            answer.push_back(flash.exchange(0x00));
        flash.deselect();
        return answer;
    }
    // Sleeps a fixed ten virtual minutes instead of polling the status register. A part that stays
    // busy therefore does not hang the test, which the stuck-busy test relies on.
    static void waitReady(CSpiFlash& flash)
    {
        Os::sleepFor(std::chrono::seconds(600));
        (void)flash;
    }
    // Encodes the address with its top byte first. For 0x1FFF in three bytes the shifts are 16, 8
    // and 0, which gives 00 1F FF.
    static Bytes address(uint32_t value, int bytes)
    {
        Bytes encoded;
        for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
            encoded.push_back(static_cast<uint8_t>(value >> shift));
        return encoded;
    }
    // Write enable goes out in a frame of its own, then opcode, address and data follow in a
    // single frame. It is sent again for each call because the part drops write enable when a
    // program ends. The wait at the end lets callers look at the contents straight away.
    static void program(CSpiFlash& flash, uint8_t opcode, uint32_t at, int addressBytes, const Bytes& data)
    {
        frame(flash, {0x06});
        Bytes command = {opcode};
        auto encoded = address(at, addressBytes);
        command.insert(command.end(), encoded.begin(), encoded.end());
        command.insert(command.end(), data.begin(), data.end());
        frame(flash, command);
        waitReady(flash);
    }
    // An erase is the same sequence with no data after the address. The address may lie anywhere
    // in the sector to be erased.
    static void erase(CSpiFlash& flash, uint8_t opcode, uint32_t at, int addressBytes)
    {
        program(flash, opcode, at, addressBytes, {});
    }
};

TEST_F(SpiFlashTest, AnswersItsJedecIdAndStatusRegisters)
{
    CSpiFlash spansion(Simulator::spiFlashPart("S25FL512S"));
    EXPECT_EQ((Bytes{0x01, 0x02, 0x20, 0x4D, 0x00, 0x80}), frame(spansion, {0x9F}, 6));
    // The word packs the first three answer bytes, 0x01, 0x02 and 0x20, with the first one on top.
    EXPECT_EQ(0x010220u, spansion.part().jedecIdWord());

    CSpiFlash winbond(Simulator::spiFlashPart("W25Q128JV"));
    EXPECT_EQ((Bytes{0x00}), frame(winbond, {0x05}, 1));
    frame(winbond, {0x06});
    EXPECT_EQ((Bytes{0x02, 0x02}), frame(winbond, {0x05}, 2)) << "status 1 repeats while selected";
    frame(winbond, {0x04});
    EXPECT_EQ(0x00, winbond.statusRegister1());
}

TEST_F(SpiFlashTest, ProgramsOnlyClearBitsAndEraseSetsThemAgain)
{
    CSpiFlash flash(Simulator::spiFlashPart("W25Q128JV"));
    program(flash, 0x02, 0x1000, 3, {0xF0, 0x3C});
    // The second program can only turn ones into zeros: 0xF0 and 0x0F leave 0x00, and 0x3C with
    // 0xFF stays 0x3C. The third byte checked was not programmed and still reads 0xFF.
    program(flash, 0x02, 0x1000, 3, {0x0F, 0xFF});
    EXPECT_EQ((Bytes{0x00, 0x3C, 0xFF}), flash.contents(0x1000, 3));

    // 0x1FFF is the last byte of the sector that starts at 0x1000, so the erase has to round the
    // address down to reach the bytes programmed above.
    erase(flash, 0x20, 0x1FFF, 3);
    EXPECT_EQ((Bytes{0xFF, 0xFF}), flash.contents(0x1000, 2)) << "the 4 KiB sector holding the address";
    EXPECT_EQ(1u, flash.counters().sectorErases);
}

TEST_F(SpiFlashTest, PageProgramWrapsInsideItsPageAndKeepsTheLastPageOfData)
{
    CSpiFlash flash(Simulator::spiFlashPart("W25Q128JV"));
    // The 256-byte page runs from 0x0100 to 0x01FF. Two bytes fit at 0x01FE and 0x01FF, and the
    // other two continue at 0x0100.
    program(flash, 0x02, 0x01FE, 3, {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ((Bytes{0x11, 0x22}), flash.contents(0x01FE, 2));
    EXPECT_EQ((Bytes{0x33, 0x44, 0xFF}), flash.contents(0x0100, 3)) << "wrapped to the start of the page";
    EXPECT_EQ(0xFF, flash.contents(0x0200, 1)[0]) << "the next page is untouched";

    Bytes tooMuch(300);
    for (size_t i = 0; i < tooMuch.size(); ++i)
        tooMuch[i] = static_cast<uint8_t>(i);
    program(flash, 0x02, 0x2000, 3, tooMuch);
    auto page = flash.contents(0x2000, 256);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(static_cast<uint8_t>(i < 44 ? i + 256 : i), page[i]) << "offset " << i;
}

TEST_F(SpiFlashTest, UniformSectorPartHasLargePagesAndNoSmallErase)
{
    CSpiFlash flash(Simulator::spiFlashPart("S25FL512S"));
    flash.setTracing(true);
    Bytes page(512, 0x00);
    program(flash, 0x12, 0x40000, 4, page);
    EXPECT_EQ(Bytes(512, 0x00), flash.contents(0x40000, 512));

    erase(flash, 0x21, 0x40000, 4);
    EXPECT_EQ(0x00, flash.contents(0x40000, 1)[0]) << "no 4 KiB erase on this part";
    // The refused erase shows in the trace, which is filled because tracing was switched on at the
    // start. Its frame was the last one sent, so its entry is at the back.
    EXPECT_EQ(ESpiFlashOutcome::Unsupported, flash.trace().back().outcome);

    // 0x7FFFF is the last byte of the sector from 0x40000 to 0x7FFFF, so the page at its start is
    // erased too.
    erase(flash, 0xDC, 0x7FFFF, 4);
    EXPECT_EQ(Bytes(512, 0xFF), flash.contents(0x40000, 512)) << "the 256 KiB sector holding the address";
}

TEST_F(SpiFlashTest, AddressesBeyond16MiBByOpcodeModeOrExtendedRegister)
{
    CSpiFlash flash(Simulator::spiFlashPart("W25Q256JV"));
    // 0x01000010 lies 16 bytes above the 16 MiB that three address bytes can reach. The reads
    // below get there by four-byte opcodes, by the extended register and by four-byte mode; 0x0C
    // and 0x0B take one extra byte between address and data.
    program(flash, 0x12, 0x01000010, 4, {0xA1});
    EXPECT_EQ((Bytes{0xA1}), frame(flash, {0x13, 0x01, 0x00, 0x00, 0x10}, 1));
    EXPECT_EQ((Bytes{0xA1}), frame(flash, {0x0C, 0x01, 0x00, 0x00, 0x10, 0x00}, 1));

    frame(flash, {0xC5, 0x01});
    EXPECT_EQ((Bytes{0xA1}), frame(flash, {0x03, 0x00, 0x00, 0x10}, 1)) << "top byte from the register";
    // The register goes back to zero before four-byte mode is entered, so the top byte of the next
    // read can come only from the address sent. It also makes the last read, with three bytes
    // again, land at 0x000010, which is still erased.
    frame(flash, {0xC5, 0x00});
    frame(flash, {0xB7});
    EXPECT_TRUE(flash.fourByteAddressMode());
    EXPECT_EQ((Bytes{0xA1}), frame(flash, {0x0B, 0x01, 0x00, 0x00, 0x10, 0x00}, 1));
    frame(flash, {0xE9});
    EXPECT_EQ((Bytes{0xFF}), frame(flash, {0x03, 0x00, 0x00, 0x10}, 1));
}

TEST_F(SpiFlashTest, BusyPartAnswersOnlyStatusReadsUntilItsDatasheetTimeHasPassed)
{
    CSpiFlash flash(Simulator::spiFlashPart("W25Q128JV"));
    flash.setTracing(true);
    frame(flash, {0x06});
    // Taken before the program frame. The exact comparison further down works because sending
    // frames does not move the virtual clock; only the sleeps do.
    auto start = Os::now();
    frame(flash, {0x02, 0x00, 0x00, 0x00, 0x12});
    EXPECT_EQ(0x03, frame(flash, {0x05}, 1)[0]) << "busy with write enable still set";
    EXPECT_EQ((Bytes{0xFF, 0xFF}), frame(flash, {0x03, 0x00, 0x00, 0x00}, 2))
        << "a read while busy is ignored";
    frame(flash, {0x06});
    frame(flash, {0x20, 0x00, 0x00, 0x00});
    EXPECT_EQ(ESpiFlashOutcome::IgnoredWhileBusy, flash.trace().back().outcome);

    // The two sleeps add up to exactly the page program time: one microsecond before the end the
    // part is still busy, and at the end it is ready.
    Os::sleepFor(flash.part().timing.pageProgram - std::chrono::microseconds(1));
    EXPECT_TRUE(flash.busy());
    Os::sleepFor(std::chrono::microseconds(1));
    EXPECT_FALSE(flash.busy());
    EXPECT_EQ(0x00, flash.statusRegister1()) << "write enable drops when the program ends";
    EXPECT_EQ(flash.part().timing.pageProgram, Os::now() - start);
    EXPECT_EQ(0x12, flash.contents(0, 1)[0]);
    EXPECT_EQ(3u, flash.counters().ignoredWhileBusy) << "the read, the write enable and the erase";
}

TEST_F(SpiFlashTest, WritesWithoutWriteEnableAreIgnored)
{
    CSpiFlash flash(Simulator::spiFlashPart("W25Q128JV"));
    flash.setTracing(true);
    frame(flash, {0x02, 0x00, 0x00, 0x00, 0x00});
    frame(flash, {0xC7});
    frame(flash, {0x01, 0x00, 0x02});
    EXPECT_EQ(0xFF, flash.contents(0, 1)[0]);
    EXPECT_FALSE(flash.quadEnabled());
    // The page program, the chip erase and the status write each count once, and none of them
    // starts a busy period.
    EXPECT_EQ(3u, flash.counters().ignoredWithoutWriteEnable);
    EXPECT_FALSE(flash.busy());
}

TEST_F(SpiFlashTest, QuadEnableBitLivesWhereThePartKeepsIt)
{
    CSpiFlash winbond(Simulator::spiFlashPart("W25Q128JV"));
    frame(winbond, {0x06});
    // On this part the bit is 0x02 of the second data byte, read back with 0x35. The Macronix part
    // below keeps it as 0x40 in the first status register, so one data byte is enough there.
    frame(winbond, {0x01, 0x00, 0x02});
    EXPECT_TRUE(winbond.busy()) << "a status write takes its write time";
    waitReady(winbond);
    EXPECT_TRUE(winbond.quadEnabled());
    EXPECT_EQ((Bytes{0x02}), frame(winbond, {0x35}, 1));

    CSpiFlash macronix(Simulator::spiFlashPart("MX25L12835F"));
    frame(macronix, {0x06});
    frame(macronix, {0x01, 0x40});
    waitReady(macronix);
    EXPECT_TRUE(macronix.quadEnabled());
    EXPECT_EQ(0x40, macronix.statusRegister1());
}

TEST_F(SpiFlashTest, ChipEraseTakesItsDatasheetTime)
{
    CSpiFlash flash(Simulator::spiFlashPart("W25Q128JV"));
    flash.load(0x123456, {0x00});
    frame(flash, {0x06});
    auto start = Os::now();
    frame(flash, {0xC7});
    // Polling in steps of 100 ms may notice the end up to one step late, so the elapsed time is
    // only checked to be at least the chip erase time.
    while (frame(flash, {0x05}, 1)[0] & 0x01)
        Os::sleepFor(std::chrono::milliseconds(100));
    EXPECT_GE(Os::now() - start, flash.part().timing.chipErase);
    EXPECT_EQ(0xFF, flash.contents(0x123456, 1)[0]);
}

TEST_F(SpiFlashTest, InjectedFaultsStickBitsOrKeepThePartBusy)
{
    CSpiFlash flash(Simulator::spiFlashPart("W25Q128JV"));
    flash.stickBits(0x10, 0x01, true);
    flash.stickBits(0x11, 0x80, false);
    // Bit 0x01 stuck at one turns the programmed 0x00 into 0x01, and bit 0x80 stuck at zero turns
    // 0xFF into 0x7F.
    program(flash, 0x02, 0x10, 3, {0x00, 0xFF});
    EXPECT_EQ((Bytes{0x01, 0x7F}), frame(flash, {0x03, 0x00, 0x00, 0x10}, 2));

    flash.setStuckBusy(true);
    waitReady(flash);
    EXPECT_EQ(0x01, frame(flash, {0x05}, 1)[0] & 0x01);
    frame(flash, {0x06});
    EXPECT_EQ(0x00, frame(flash, {0x05}, 1)[0] & 0x02) << "write enable ignored too";
    flash.setStuckBusy(false);
    EXPECT_FALSE(flash.busy());
}

TEST_F(SpiFlashTest, BenchDescriptionBuildsThePart)
{
    // Numbers may be given as JSON numbers or as hex strings. Address 258 is 0x102, just behind
    // the two content bytes; it is erased to 0xFF, and its low four bits stuck at zero make it
    // 0xF0.
    auto flash = Simulator::makeSpiFlash(nlohmann::json::parse(R"({"part": "N25Q256A", "contents": [1, 2],
        "contentsOffset": "0x100", "stuckBits": [{"address": 258, "mask": "0x0F", "level": 0}]})"));
    EXPECT_EQ(32u * 1024 * 1024, flash->part().size);
    EXPECT_EQ((Bytes{0x01, 0x02, 0xF0}), flash->contents(0x100, 3));

    // Each description breaks one rule. 256 does not fit a byte, and 16777215 is the last address
    // below 16 MiB, so the second of the two bytes would fall outside.
    for (const char* bad :
         {R"({"part": "NoSuchPart"})", R"({"contents": [256]})",
          R"({"contentsOffset": 16777215, "contents": [1, 2]})", R"({"timeScale": -1})", R"([])"})
        EXPECT_THROW(Simulator::makeSpiFlash(nlohmann::json::parse(bad)), std::runtime_error) << bad;
}
} // namespace
