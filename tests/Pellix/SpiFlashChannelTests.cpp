// The SPI-flash channel against a simulated flash behind port B of a simulated FT2232H.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Os/Os.h"
#include "Pellix/Channels/CFtdiSpiFlashChannel.h"
#include "PellixTestSupport.h"
#include "Simulator/Ftdi/FtdiFaults.h"
#include "Simulator/Ftdi/PortLines.h"
#include "TestSupport/KeptFlashBytes.h"
#include "TestSupport/ScopedEnvironment.h"

using namespace PellixChannelsTest;
using Pellix::CFtdiSpiFlashChannel;

namespace
{
constexpr std::uint32_t kSector = 65536;
constexpr std::uint8_t kErased = 0xFF;

// A board with a flash on port B and a flash channel on that port, set up as the core library uses it.
class FlashBoard : public ::testing::Test
{
protected:
    // The flash is attached before the channel is made. If an ASSERT fails here, GoogleTest skips
    // the test body.
    void SetUpFlash(const std::string& part)
    {
        board = bench.addFt2232h();
        flash = TestSupport::attachSpiFlash(board->portB(), part);
        channel = std::make_unique<CFtdiSpiFlashChannel>(1, bench.listing(1));
        ASSERT_EQ(PELLIX_SUCCESS, channel->SetChipSelectActiveLow(true));
        ASSERT_EQ(PELLIX_SUCCESS, channel->SetClockRate(15000000));
    }
    void SetUp() override { SetUpFlash("W25Q128JV"); }

    // Reads the cells of the model directly instead of through the channel, so an error in the
    // channel's own read path cannot hide a wrong erase or program.
    std::vector<std::uint8_t> contents(std::uint32_t address, std::uint32_t length) const
    {
        return flash->contents(address, length);
    }

    TestSupport::CBenchFixture bench;
    std::shared_ptr<Simulator::CFt2232h> board;
    std::shared_ptr<Simulator::CSpiFlash> flash;
    // Declared last and so destroyed first, while the board, the flash and the bench it was listed
    // on still exist.
    std::unique_ptr<CFtdiSpiFlashChannel> channel;
};

struct PartCase_t
{
    const char* part;
    std::uint32_t size;
    std::uint32_t pageSize;
    std::uint32_t sectorSize;
    bool fourByteAddressing;
    std::uint8_t program, erase, read;
};

class FlashParts : public FlashBoard, public ::testing::WithParamInterface<PartCase_t>
{
protected:
    void SetUp() override { SetUpFlash(GetParam().part); }
};
} // namespace

// Checks the geometry first, then proves it in use: a program with verification must show one
// erase, one program command per touched page and one read, in that order, with this part's
// opcodes.
TEST_P(FlashParts, IdentifiesGeometryAndDrivesThePartWithItsOpcodes)
{
    const PartCase_t& expected = GetParam();
    ASSERT_EQ(PELLIX_SUCCESS, channel->IdentifyFlash());
    const Pellix::SpiFlashGeometry_t& geometry = channel->Geometry();
    EXPECT_EQ(expected.size, geometry.size);
    EXPECT_EQ(expected.pageSize, geometry.pageSize);
    EXPECT_EQ(expected.sectorSize, geometry.sectorSize);
    EXPECT_EQ(expected.fourByteAddressing, geometry.fourByteAddressing);

    // An image in the last sector reaches the right cells only when the address width is right.
    const std::uint32_t address = expected.size - expected.sectorSize + 3;
    const std::vector<std::uint8_t> data = pattern(600);
    // Tracing starts after identification, so the commands that read the ID are not in the list
    // compared below.
    flash->setTracing(true);
    ASSERT_EQ(PELLIX_SUCCESS, channel->Program(address, data, false, true));
    EXPECT_EQ(data, contents(address, 600));

    std::vector<std::uint8_t> opcodes;
    // Status polls (0x05) depend in number on how long the part stays busy, and write enables
    // (0x06) merely go with the erase and the page programs, so both are left out of the
    // comparison.
    for (const Simulator::SpiFlashCommand_t& command : flash->trace())
        if (command.opcode != 0x05 && command.opcode != 0x06)
            opcodes.push_back(command.opcode);
    // Rounds up the pages touched, counting the 3 bytes before the image in its first page: with
    // 256-byte pages (3 + 600 + 255) / 256 = 3, with 512-byte pages (3 + 600 + 511) / 512 = 2.
    std::uint32_t pages = (3 + 600 + expected.pageSize - 1) / expected.pageSize;
    std::vector<std::uint8_t> expectedOpcodes{expected.erase};
    expectedOpcodes.insert(expectedOpcodes.end(), pages, expected.program);
    expectedOpcodes.push_back(expected.read);
    EXPECT_EQ(expectedOpcodes, opcodes);
}

// Three address bytes reach 2^24 bytes, exactly the 16 MiB of the first part; the two larger ones
// need a fourth byte and use other opcodes. The last part also has its own page and sector size.
INSTANTIATE_TEST_SUITE_P(
    Parts, FlashParts,
    ::testing::Values(PartCase_t{"W25Q128JV", 16u << 20, 256, 65536, false, 0x02, 0xD8, 0x0B},
                      PartCase_t{"W25Q256JV", 32u << 20, 256, 65536, true, 0x12, 0xDC, 0x0C},
                      PartCase_t{"S25FL512S", 64u << 20, 512, 262144, true, 0x12, 0xDC, 0x0C}),
    [](const ::testing::TestParamInfo<PartCase_t>& info) { return std::string(info.param.part); });

// Both reads need the geometry, but only the first has to identify the flash; the second must use
// the result kept in the channel.
TEST_F(FlashBoard, IdentificationIsLoggedOnce)
{
    CLogCapture log;
    std::vector<std::uint8_t> buffer;
    ASSERT_EQ(PELLIX_SUCCESS, channel->FastRead(0, 16, buffer));
    ASSERT_EQ(PELLIX_SUCCESS, channel->FastRead(16, 16, buffer));
    std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("Device 1: SPI flash ID = 0x00EF4018, capacity = 16MB"));
    EXPECT_EQ(text.find("SPI flash ID"), text.rfind("SPI flash ID"));
}

// Sizes are in Mbit and double from step to step, with a jump from 0x19 (256) to 0x20 (512). 0x25
// gives 16384 Mbit, which is 2^31 bytes and still fits a 32-bit size; one doubling more would be
// 2^32 and would not. A result of 0 marks a code outside the table.
TEST(FlashGeometry, CapacityCodesOutsideTheTableGiveNoSize)
{
    const std::pair<std::uint8_t, std::uint32_t> codes[] = {{0x13, 0},   {0x14, 8},     {0x18, 128},
                                                            {0x19, 256}, {0x1A, 0},     {0x1F, 0},
                                                            {0x20, 512}, {0x25, 16384}, {0x26, 0}};
    for (const auto& code : codes)
        EXPECT_EQ(code.second, CFtdiSpiFlashChannel::CapacityCodeToMbit(code.first)) << int(code.first);
    EXPECT_EQ(0u, Pellix::GeometryOfJedecId(0xEF4013).size);
    EXPECT_EQ(2048u << 20, Pellix::GeometryOfJedecId(0xEF4025).size);
}

TEST(FlashWithoutPart, ADataLineHeldLowIsNoFlashEither)
{
    TestSupport::CBenchFixture bench;
    auto board = bench.addFt2232h();
    auto pulls = std::make_shared<Simulator::CLinePulls>();
    // 0xFB clears only bit 2, the line on which the MPSSE reads data in, so the ID bytes come back
    // as 0x00.
    pulls->setLevels(0xFB);
    board->portB().lowLines().attach(pulls);
    CFtdiSpiFlashChannel channel(1, bench.listing(1));
    CLogCapture log;
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(PELLIX_ERROR_SPI_FLASH_JEDEC_ID, channel.FastRead(0, 1, buffer));
    EXPECT_TRUE(log.contains("Invalid SPI flash ID (read value = 0x00000000)"));
}

// A failed identification must stop the erase and must not be remembered. The channel stays
// unidentified, so the next operation asks for the ID again and succeeds with the flash attached
// in the meantime.
TEST(FlashWithoutPart, NoAnswerIsRefusedBeforeAnyEraseAndTriedAgainLater)
{
    TestSupport::CBenchFixture bench;
    auto board = bench.addFt2232h();
    CFtdiSpiFlashChannel channel(1, bench.listing(1));
    ASSERT_EQ(PELLIX_SUCCESS, channel.SetChipSelectActiveLow(true));
    CLogCapture log;
    EXPECT_EQ(PELLIX_ERROR_SPI_FLASH_JEDEC_ID, channel.EraseChip());
    EXPECT_TRUE(log.contains("Invalid SPI flash ID (read value = 0x00FFFFFF)"));
    EXPECT_FALSE(channel.IsIdentified());

    // A flash that answers now is identified by the next operation.
    auto flash = TestSupport::attachSpiFlash(board->portB(), "W25Q128JV");
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(PELLIX_SUCCESS, channel.FastRead(0, 4, buffer));
    EXPECT_TRUE(channel.IsIdentified());
    EXPECT_EQ(0u, flash->counters().chipErases);
}

// The range 0x180 to 0x27F touches pages 0x100 and 0x200, hence two page programs. The sector held
// data before, so bytes outside the range that read 0xFF show that the erase took them and nothing
// put them back.
TEST_F(FlashBoard, ProgrammingWithoutPreservationLeavesTheRestOfItsPagesErased)
{
    flash->load(0, pattern(kSector));
    const std::vector<std::uint8_t> data = pattern(0x100, 0x40);
    ASSERT_EQ(PELLIX_SUCCESS, channel->Program(0x180, data, false, false));

    std::vector<std::uint8_t> expected(kSector, kErased);
    std::copy(data.begin(), data.end(), expected.begin() + 0x180);
    EXPECT_EQ(expected, contents(0, kSector));
    EXPECT_EQ(2u, flash->counters().pagePrograms);
}

TEST_F(FlashBoard, ProgrammingWithPreservationKeepsEveryByteOutsideTheRange)
{
    // The image starts and ends inside pages and crosses a sector boundary.
    const std::vector<std::uint8_t> old = pattern(3 * kSector);
    flash->load(0, old);
    // Starts at 0xFF80 and ends at 0x10140, so an erase is needed on both sides of the boundary at
    // 0x10000, and both the bytes ahead of the image and those behind it must be written back.
    const std::uint32_t address = kSector - 0x80;
    const std::vector<std::uint8_t> data = pattern(0x1C1, 0x99);
    ASSERT_EQ(PELLIX_SUCCESS, channel->Program(address, data, true, true));

    std::vector<std::uint8_t> expected = old;
    std::copy(data.begin(), data.end(), expected.begin() + address);
    EXPECT_EQ(expected, contents(0, 3 * kSector));
    EXPECT_EQ(2u, flash->counters().sectorErases);
}

struct EraseCase_t
{
    std::uint32_t address;
    std::uint32_t length;
    bool preserve;
    unsigned sectorsErased;
};

class FlashErase : public FlashBoard, public ::testing::WithParamInterface<EraseCase_t>
{
};

TEST_P(FlashErase, ErasesTheSectorsOfTheRangeAndRestoresWhatIsAskedFor)
{
    const EraseCase_t& range = GetParam();
    const std::vector<std::uint8_t> old = pattern(3 * kSector);
    flash->load(0, old);
    ASSERT_EQ(PELLIX_SUCCESS, channel->EraseRange(range.address, range.length, range.preserve));
    EXPECT_EQ(range.sectorsErased, flash->counters().sectorErases);

    std::vector<std::uint8_t> expected = old;
    // Without this guard the last-sector formula would wrap for an empty range at address 0: 0 + 0
    // - 1 becomes 0xFFFFFFFF.
    if (range.length > 0)
    {
        std::uint32_t firstSector = range.address / kSector;
        // The last byte of the range decides the last sector. For 0x100 and 0x10100 it is 0x101FF,
        // in sector 1. For exactly one sector at 0x10000 it is 0x1FFFF, still in sector 1, where
        // the end address 0x20000 would wrongly add sector 2.
        std::uint32_t lastSector = (range.address + range.length - 1) / kSector;
        for (std::uint32_t i = firstSector * kSector; i < (lastSector + 1) * kSector; ++i)
        {
            bool inside = i >= range.address && i < range.address + range.length;
            if (inside || !range.preserve)
                expected[i] = kErased;
        }
    }
    EXPECT_EQ(expected, contents(0, 3 * kSector));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, FlashErase,
    ::testing::Values(EraseCase_t{0x100, 0x10100, false, 2}, EraseCase_t{0xFF00, 0x200, true, 2},
                      EraseCase_t{0x100, 0x200, true, 1}, EraseCase_t{0x120, 0x10, true, 1},
                      EraseCase_t{kSector, kSector, true, 1}, EraseCase_t{0x100, 0, true, 0}));

TEST_F(FlashBoard, RangesPastTheEndAreRefusedInsteadOfWrapped)
{
    ASSERT_EQ(PELLIX_SUCCESS, channel->IdentifyFlash());
    const std::uint32_t size = channel->Geometry().size;
    std::vector<std::uint8_t> buffer;
    // Address 0 is where a wrapped range would land, so known bytes there serve to show that
    // nothing was erased or programmed.
    flash->load(0, pattern(256));

    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, channel->EraseRange(size - 0x100, 0x200, false));
    // 0xFFFFFF00 + 0x200 is 0x100 in 32 bits, so a check that adds the two and compares the sum
    // with the size would let this range through.
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, channel->EraseRange(0xFFFFFF00u, 0x200, false));
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, channel->FastRead(size - 1, 2, buffer));
    EXPECT_EQ(PELLIX_ERROR_INVALID_ARGUMENT, channel->Program(size - 0x100, pattern(0x101), false, false));
    EXPECT_EQ(0u, flash->counters().sectorErases);
    EXPECT_EQ(pattern(256), contents(0, 256));

    // Exactly up to the end is fine.
    EXPECT_EQ(PELLIX_SUCCESS, channel->Program(size - 0x100, pattern(0x100), false, true));
    EXPECT_EQ(PELLIX_SUCCESS, channel->FastRead(size - 1, 1, buffer));
}

TEST_F(FlashBoard, AVerifyMismatchFailsWithItsOwnCodeAndLogsTheFirstDifference)
{
    const std::vector<std::uint8_t> data(0x300, 0x00);
    // One bit stays 1 in the last byte of an all-zero image: offset 0x2FF is 767, the index in the
    // log, so the comparison must run to the end of the image.
    flash->stickBits(0x1000 + 0x2FF, 0x01, true);
    CLogCapture log;
    EXPECT_EQ(PELLIX_ERROR_FLASH_VERIFY, channel->Program(0x1000, data, false, true));
    EXPECT_TRUE(log.contains("Error verifying flash contents, first mismatch element index = 767"));
    // Without verification the same programming reports success.
    EXPECT_EQ(PELLIX_SUCCESS, channel->Program(0x1000, data, false, false));
}

TEST_F(FlashBoard, AFlashThatStaysBusyTimesOutInsteadOfHanging)
{
    // Identified beforehand, so that the time measured below is that of the erase and its wait.
    ASSERT_EQ(PELLIX_SUCCESS, channel->IdentifyFlash());
    // Busy polls follow each other without pause; a slow link keeps their number small up to the limit.
    Simulator::Ft2232hTiming_t timing = board->timing();
    timing.usbRoundTrip = std::chrono::milliseconds(20);
    board->setTiming(timing);
    flash->setStuckBusy(true);
    CLogCapture log;
    const Os::Duration start = Os::now();
    EXPECT_EQ(PELLIX_ERROR_FLASH_BUSY_TIMEOUT, channel->EraseRange(0, 1, false));
    const Os::Duration waited = Os::now() - start;
    // The lower bound shows that a slow but working part gets the whole limit, the upper one that
    // the channel gives up soon after it.
    EXPECT_GE(waited, CFtdiSpiFlashChannel::kSectorEraseTimeLimit);
    EXPECT_LT(waited, CFtdiSpiFlashChannel::kSectorEraseTimeLimit + std::chrono::seconds(1));
    EXPECT_TRUE(log.contains("SPI flash still busy after 30000 milliseconds"));

    flash->setStuckBusy(false);
    EXPECT_EQ(PELLIX_SUCCESS, channel->EraseRange(0, 1, false));
}

TEST_F(FlashBoard, APartAtItsMaximumOrSpreadBusyTimesStillProgramsCorrectly)
{
    const std::vector<Simulator::ESpiFlashBusyTimes> kinds = {Simulator::ESpiFlashBusyTimes::Maximum,
                                                              Simulator::ESpiFlashBusyTimes::Spread};
    for (const auto kind : kinds)
    {
        flash->eraseAll();
        flash->setBusyTimes(kind, 7);
        // 0x2000 bytes are 32 pages of 256, the factor in the typical time below. Busy time above
        // that total proves that the part took longer than typical, and the contents prove that no
        // page was lost by being sent too early.
        const std::vector<std::uint8_t> data = pattern(0x2000, 0x3C);
        const auto busyBefore = flash->counters().busyTime;
        ASSERT_EQ(PELLIX_SUCCESS, channel->Program(0x10000, data, false, true));
        EXPECT_EQ(data, flash->contents(0x10000, 0x2000));
        // Nothing ran at the typical time only: the library waited out what the part took.
        EXPECT_GT(flash->counters().busyTime - busyBefore,
                  flash->part().timing.sectorErase + flash->part().timing.pageProgram * 32);
    }
}

TEST_F(FlashBoard, BusyPollsFollowEachOtherWithoutPause)
{
    ASSERT_EQ(PELLIX_SUCCESS, channel->IdentifyFlash());
    // Taken after identification, so that a pause there would not count. The calls below wait on
    // an erase, two page writes and a status write; an unchanged total shows that they poll
    // instead of sleeping.
    const Os::Duration slept = Os::totalSlept();
    ASSERT_EQ(PELLIX_SUCCESS, channel->Program(0x100, pattern(0x200), false, false));
    ASSERT_EQ(PELLIX_SUCCESS, channel->SetDataWidth(true));
    EXPECT_EQ(slept, Os::totalSlept());
}

TEST_F(FlashBoard, EachPageTakesOneUsbWritePerStatusPoll)
{
    // Erases and identifies up front, because ProgramPages does not erase and the USB counts that
    // follow must hold nothing but page traffic.
    ASSERT_EQ(PELLIX_SUCCESS, channel->EraseRange(0, kSector, false));
    constexpr std::uint32_t kPages = 4;
    const auto before = board->portB().counters();
    flash->setTracing(true);
    ASSERT_EQ(PELLIX_SUCCESS, channel->ProgramPages(0, kPages, pattern(kPages * 256)));
    const auto after = board->portB().counters();

    // Write enable and the page go out with the first poll: every USB write is one poll and its read.
    std::uint64_t polls = 0;
    std::vector<std::uint8_t> frames;
    for (const Simulator::SpiFlashCommand_t& command : flash->trace())
    {
        polls += command.opcode == 0x05 ? 1 : 0;
        // Runs of polls shrink to one entry, since their length depends on the part: 06 02 05 05
        // 05 06 becomes 06 02 05 06.
        if (frames.empty() || command.opcode != 0x05 || frames.back() != 0x05)
            frames.push_back(command.opcode);
    }
    EXPECT_EQ(polls, after.writes - before.writes);
    EXPECT_EQ(polls, after.reads - before.reads);
    EXPECT_GE(polls, 2u * kPages); // the part is still busy at the first poll of each page
    // Each frame kept its own chip select, so the flash saw each command whole and in order.
    std::vector<std::uint8_t> perPage{0x06, 0x02, 0x05};
    std::vector<std::uint8_t> expected;
    for (std::uint32_t page = 0; page < kPages; ++page)
        expected.insert(expected.end(), perPage.begin(), perPage.end());
    EXPECT_EQ(expected, frames);
    EXPECT_EQ(kPages, flash->counters().pagePrograms);
    EXPECT_EQ(pattern(kPages * 256), contents(0, kPages * 256));
}

TEST_F(FlashBoard, PreservingErasesSmallSectorsAtTheEdgesAndProgramsEachPageOnceKeptBytesFirst)
{
    const std::vector<std::uint8_t> old = pattern(3 * kSector);
    flash->load(0, old);
    flash->setTracing(true);
    // The range runs from 0xF080 up to 0x20080. 128 kept bytes sit before it in the 4 KiB sector
    // at 0xF000 and 0xF80 after it in the one at 0x20000, while the 64 KiB sector between them is
    // overwritten whole and holds nothing to keep.
    const std::uint32_t address = 0xF080;
    const std::vector<std::uint8_t> data = pattern(kSector + 0x1000, 0x51);
    ASSERT_EQ(PELLIX_SUCCESS, channel->Program(address, data, true, false));

    std::vector<std::uint8_t> expected = old;
    std::copy(data.begin(), data.end(), expected.begin() + address);
    EXPECT_EQ(expected, contents(0, 3 * kSector));

    std::vector<std::pair<std::uint8_t, std::uint32_t>> erases;
    std::vector<std::uint32_t> programmed;
    for (const Simulator::SpiFlashCommand_t& command : flash->trace())
    {
        if (command.opcode == 0x20 || command.opcode == 0xD8)
            erases.emplace_back(command.opcode, command.address);
        if (command.opcode == 0x02)
            programmed.push_back(command.address);
    }
    EXPECT_EQ((std::vector<std::pair<std::uint8_t, std::uint32_t>>{
                  {0x20, 0xF000}, {0xD8, 0x10000}, {0x20, 0x20000}}),
              erases);
    // Every page of the erased sectors once, the pages that hold kept bytes before the others.
    ASSERT_EQ((0x21000u - 0xF000u) / 256, programmed.size());
    // Page 0xF000 holds the kept head together with the first 128 data bytes, page 0x20000 the
    // last data bytes and the start of the kept tail. The order matters if the transfer breaks
    // off, because after the erase the flash no longer holds the kept bytes.
    EXPECT_EQ(0xF000u, programmed[0]);
    EXPECT_EQ(0x20000u, programmed[1]);
    std::sort(programmed.begin(), programmed.end());
    EXPECT_EQ(programmed.end(), std::adjacent_find(programmed.begin(), programmed.end()));
}

namespace
{
// Fails the transfers that follow the erase of a preserving program, from its finished report on.
struct FailureAfterEraseCase_t
{
    const char* name;
    void (*fail)(Simulator::CFt2232h& board);
    bool transient;
};

class FailureAfterErase : public FlashBoard, public ::testing::WithParamInterface<FailureAfterEraseCase_t>
{
protected:
    // Runs inside Program as its erase progress callback. Acting on the finished report places the
    // fault where the kept bytes are gone from the flash and not yet written back. Static, because
    // the callback is a plain function pointer and finds the test through user.
    static void failWhenErased(int operation, int state, int, void* user)
    {
        auto* test = static_cast<FailureAfterErase*>(user);
        if (operation == CFtdiSpiFlashChannel::kProgressErase && state == PELLIX_PROGRESS_FINISHED)
            test->GetParam().fail(*test->board);
    }

    // Finds the saved copy by the start address in its name; the dashes around the address keep it
    // from matching part of another number. Gives an empty string if no name matches.
    std::string preservedFile(const std::string& addressText) const
    {
        const std::string folder = m_appData.path() + "/Velmorant/Pellix/preserved";
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().find(addressText) != std::string::npos)
                found = entry.path().string();
        return found;
    }

    // Must be declared before the setting below, whose initializer reads its path.
    CScratchFolder m_appData;
    // The preserved-bytes folder goes below the app-data folder: this test's own.
    TestSupport::CScopedEnvironment m_appDataSetting{"APPDATA", m_appData.path()};
};
} // namespace

TEST_P(FailureAfterErase, KeptBytesAreWrittenBackOrKeptInAFile)
{
    const std::vector<std::uint8_t> old = pattern(3 * kSector);
    flash->load(0, old);
    // 0xF080 plus 0x1100 ends at 0x10180, which leaves 0x80 (128) bytes to keep at the front and
    // 0x10180 to 0x10FFF, 0xE80 (3712) bytes, at the back: two separate pieces, each with a log
    // line and a file of its own.
    const std::uint32_t address = 0xF080;
    const std::vector<std::uint8_t> data = pattern(0x1100, 0x51);
    channel->FlashProgress().Set(CFtdiSpiFlashChannel::kProgressErase, &FailureAfterErase::failWhenErased,
                                 this);
    CLogCapture log;
    const PELLIX_RESULT result = channel->Program(address, data, true, true);

    if (GetParam().transient)
    {
        EXPECT_EQ(PELLIX_SUCCESS, result);
        std::vector<std::uint8_t> expected = old;
        std::copy(data.begin(), data.end(), expected.begin() + address);
        EXPECT_EQ(expected, contents(0, 3 * kSector));
        EXPECT_FALSE(std::filesystem::exists(m_appData.path() + "/Velmorant/Pellix/preserved"));
        return;
    }
    EXPECT_NE(PELLIX_SUCCESS, result);
    EXPECT_TRUE(
        log.contains("Could not write back the preserved flash bytes 0x0000F000 to 0x0000F07F (128 bytes)"));
    EXPECT_TRUE(
        log.contains("Could not write back the preserved flash bytes 0x00010180 to 0x00010FFF (3712 bytes)"));
    const std::string head = preservedFile("-0x0000F000-");
    const std::string tail = preservedFile("-0x00010180-");
    ASSERT_FALSE(head.empty());
    ASSERT_FALSE(tail.empty());
    EXPECT_TRUE(log.contains("a copy of them is kept in " + head));
    EXPECT_EQ(std::vector<std::uint8_t>(old.begin() + 0xF000, old.begin() + 0xF080), readFile(head));
    EXPECT_EQ(std::vector<std::uint8_t>(old.begin() + 0x10180, old.begin() + 0x11000), readFile(tail));
}

// The two faults that pass after one transfer must be recovered from; the two that last must end
// in files. ShortWrites answers FT_OK but moves at most one byte, so it shows up in the
// transferred count and not in the status.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailureAfterErase,
    ::testing::Values(
        FailureAfterEraseCase_t{
            "WriteErrorOnce",
            [](Simulator::CFt2232h& board) {
                board.portB().faults().inject({Simulator::EFtdiCall::Write, FT_IO_ERROR, std::nullopt, 0, 1});
            },
            true},
        FailureAfterEraseCase_t{
            "ReadErrorOnce",
            [](Simulator::CFt2232h& board) {
                board.portB().faults().inject({Simulator::EFtdiCall::Read, FT_IO_ERROR, std::nullopt, 0, 1});
            },
            true},
        FailureAfterEraseCase_t{
            "ShortWrites",
            [](Simulator::CFt2232h& board) {
                board.portB().faults().inject({Simulator::EFtdiCall::Write, FT_OK, std::uint32_t{1}, 0, 0});
            },
            false},
        FailureAfterEraseCase_t{"CablePulled", [](Simulator::CFt2232h& board) { board.unplug(); }, false}),
    [](const ::testing::TestParamInfo<FailureAfterEraseCase_t>& info) {
        return std::string(info.param.name);
    });

namespace
{
// One transfer fails while the flash erases the last sector of a preserving program, and the flash then
// spoils the write-back of the kept bytes.
struct SpoiledRestoreCase_t
{
    const char* name;
    void (*spoil)(Simulator::CFt2232h& board, Simulator::CSpiFlash& flash);
    bool headBack; // the tail never is
};

class SpoiledRestore : public FlashBoard, public ::testing::WithParamInterface<SpoiledRestoreCase_t>
{
protected:
    void SetUp() override
    {
        FlashBoard::SetUp();
        failure = std::make_unique<TestSupport::CFailureWhileErasing>(
            board->portB(), Simulator::EFtdiCall::Read, CFtdiSpiFlashChannel::kProgressErase, 3);
    }

    // Forwards the report to the failure helper and compares its armed state before and after, so
    // that the spoil happens on the very report that arms it and not on those that find it armed
    // already.
    static void failAndSpoil(int operation, int state, int value, void* user)
    {
        auto* test = static_cast<SpoiledRestore*>(user);
        const bool armed = test->failure->Armed();
        TestSupport::CFailureWhileErasing::Report(operation, state, value, test->failure.get());
        if (!armed && test->failure->Armed())
            test->GetParam().spoil(*test->board, *test->flash);
    }

    std::unique_ptr<TestSupport::CFailureWhileErasing> failure;
    CScratchFolder appData;
    TestSupport::CScopedEnvironment appDataSetting{"APPDATA", appData.path()};
};
} // namespace

TEST_P(SpoiledRestore, KeptBytesThatAreNotBackAreSavedAndLogged)
{
    const std::vector<std::uint8_t> old = pattern(0x20000);
    flash->load(0, old);
    flash->setTracing(true);
    channel->FlashProgress().Set(CFtdiSpiFlashChannel::kProgressErase, &SpoiledRestore::failAndSpoil, this);
    CLogCapture log;
    // The range ends at 0x1468A, so 0x11000 to 0x11233 and 0x1468A to 0x14FFF (0x976 = 2422 bytes)
    // must be kept. The result is that of the failed read, whatever then happens to the
    // write-back.
    EXPECT_EQ(PELLIX_ERROR_SPI_READ, channel->Program(0x11234, pattern(0x3456, 0x51), true, true));

    const std::vector<std::uint8_t> head(old.begin() + 0x11000, old.begin() + 0x11234);
    const std::vector<std::uint8_t> tail(old.begin() + 0x1468A, old.begin() + 0x15000);
    if (GetParam().headBack)
    {
        EXPECT_EQ(head, contents(0x11000, 0x234));
        EXPECT_EQ(std::vector<std::uint8_t>(),
                  TestSupport::SavedFlashCopy(appData.path(), "Pellix", 0x11000));
    }
    else
    {
        EXPECT_EQ(head, TestSupport::SavedFlashCopy(appData.path(), "Pellix", 0x11000));
        EXPECT_TRUE(log.contains("Could not write back the preserved flash bytes 0x00011000 to 0x00011233"));
    }
    EXPECT_EQ(tail, TestSupport::SavedFlashCopy(appData.path(), "Pellix", 0x1468A));
    EXPECT_TRUE(log.contains("Could not write back the preserved flash bytes 0x0001468A to 0x00014FFF (2422 "
                             "bytes); a copy of them is kept in " +
                             appData.path() + "/Velmorant/Pellix/preserved/"));
    const std::vector<Simulator::SpiFlashCommand_t> commands = flash->trace();
    // A flash ignores a page program that arrives while it is busy, so such a command would lose
    // its bytes without an error. The write-back must therefore wait for the interrupted erase to
    // end, or not write.
    EXPECT_EQ(0, std::count_if(commands.begin(), commands.end(),
                               [](const Simulator::SpiFlashCommand_t& command) {
                                   return command.opcode == 0x02 &&
                                          command.outcome == Simulator::ESpiFlashOutcome::IgnoredWhileBusy;
                               }))
        << "pages written back while the flash was busy";
}

// With the flash stuck busy, both pieces go to files. With one bit stuck, the head is back and the
// tail alone is saved: the old byte at 0x14800 is 0x03, so bit 0 reading 0 makes it differ on
// read-back.
INSTANTIATE_TEST_SUITE_P(
    Spoils, SpoiledRestore,
    ::testing::Values(
        // The wait for the flash gives up, and nothing is written back. Busy polls follow each other without
        // pause; a slow link keeps their number small up to the limit.
        SpoiledRestoreCase_t{"FlashStaysBusy",
                             [](Simulator::CFt2232h& board, Simulator::CSpiFlash& flash) {
                                 Simulator::Ft2232hTiming_t timing = board.timing();
                                 timing.usbRoundTrip = std::chrono::milliseconds(20);
                                 board.setTiming(timing);
                                 flash.setStuckBusy(true);
                             },
                             false},
        // The written-back tail reads back different.
        SpoiledRestoreCase_t{
            "TailBitWillNotProgram",
            [](Simulator::CFt2232h&, Simulator::CSpiFlash& flash) { flash.stickBits(0x14800, 0x01, false); },
            true}),
    [](const ::testing::TestParamInfo<SpoiledRestoreCase_t>& info) { return std::string(info.param.name); });

TEST_F(FlashBoard, ChipEraseWaitsForTheWholeErase)
{
    flash->setTimeScale(0.01);
    flash->load(0x123456, pattern(16));
    ASSERT_EQ(PELLIX_SUCCESS, channel->EraseChip());
    // Not busy on return means that the channel waited; a following command would otherwise be
    // ignored by the part.
    EXPECT_FALSE(flash->busy());
    EXPECT_EQ(std::vector<std::uint8_t>(16, kErased), contents(0x123456, 16));
}

// A status register write keeps the part busy as a program does, so the switch must wait for its
// end both ways, when setting the bit and when clearing it.
TEST_F(FlashBoard, DataWidthSwitchesTheQuadEnableBitAndWaitsForTheStatusWrite)
{
    ASSERT_EQ(PELLIX_SUCCESS, channel->SetDataWidth(true));
    EXPECT_TRUE(flash->quadEnabled());
    EXPECT_FALSE(flash->busy());
    ASSERT_EQ(PELLIX_SUCCESS, channel->SetDataWidth(false));
    EXPECT_FALSE(flash->quadEnabled());
    EXPECT_FALSE(flash->busy());
}

TEST_F(FlashBoard, ProgressRunsFromStartedToFinishedPerStep)
{
    ProgressReports reports;
    channel->FlashProgress().Set(CFtdiSpiFlashChannel::kProgressErase, collectProgress, &reports);
    channel->FlashProgress().Set(CFtdiSpiFlashChannel::kProgressProgram, collectProgress, &reports);
    channel->FlashProgress().Set(CFtdiSpiFlashChannel::kProgressRead, collectProgress, &reports);

    ASSERT_EQ(PELLIX_SUCCESS, channel->Program(0x100, pattern(0x200), false, true));
    // Each triple is operation (0 erase, 1 program, 2 read), state (0 started, 1 running, 2
    // finished) and percent. Two pages give running steps at 0 and 50. The short verify read goes
    // from started to finished without a running step; the 65541-byte read below has one.
    ProgressReports expected{{0, 0, 0},  {0, 1, 0},   {0, 2, 100}, {1, 0, 0},  {1, 1, 0},
                             {1, 1, 50}, {1, 2, 100}, {2, 0, 0},   {2, 2, 100}};
    EXPECT_EQ(expected, reports);

    reports.clear();
    std::vector<std::uint8_t> buffer;
    ASSERT_EQ(PELLIX_SUCCESS, channel->FastRead(0, 65541, buffer));
    EXPECT_EQ((ProgressReports{{2, 0, 0}, {2, 1, 0}, {2, 2, 100}}), reports);
    EXPECT_EQ(65541u, buffer.size());
}

TEST_F(FlashBoard, ReadToFileStreamsIntoAFileThatReplacesThePathOnlyWhenComplete)
{
    CScratchFolder folder;
    const std::uint32_t length = 4 * 65536; // four read frames
    const std::vector<std::uint8_t> stored = pattern(length);
    flash->load(0, stored);
    const std::string path = folder.file("read.bin");
    // Three bytes, so that a size of 3 tells the old file from the new one.
    writeFile(path, {1, 2, 3});

    // While the read runs, what has been read is already on disk beside the path, in a file without a name,
    // and the path still holds its old file.
    struct Watch_t
    {
        std::string folder;
        std::string path;
        std::uintmax_t writtenDuringRead = 0;
        bool pathKeptItsFile = true;
        bool nothingNamedBeside = true;
    } watch{folder.path(), path};
    auto onRead = [](int, int state, int, void* user) {
        auto& seen = *static_cast<Watch_t*>(user);
        if (state != PELLIX_PROGRESS_RUNNING)
            return;
        seen.pathKeptItsFile = seen.pathKeptItsFile && std::filesystem::file_size(seen.path) == 3;
        // The distance counts directory entries. One means the old file alone, so the growing file
        // has no entry of its own while the read runs.
        seen.nothingNamedBeside =
            seen.nothingNamedBeside && std::distance(std::filesystem::directory_iterator(seen.folder),
                                                     std::filesystem::directory_iterator()) == 1;
        seen.writtenDuringRead =
            std::max(seen.writtenDuringRead, TestSupport::LargestFileHeldOpenIn(seen.folder));
    };
    channel->FlashProgress().Set(CFtdiSpiFlashChannel::kProgressRead, onRead, &watch);
    ASSERT_EQ(PELLIX_SUCCESS, channel->ReadToFile(0, length, path));
    EXPECT_EQ(stored, readFile(path));
    EXPECT_TRUE(watch.pathKeptItsFile);
    EXPECT_TRUE(watch.nothingNamedBeside);
    // At the last running report three of the four frames had been written, so the data goes out
    // as it arrives and is not gathered in memory first.
    EXPECT_EQ(3u * 65536, watch.writtenDuringRead);

    // A read that fails half-way leaves the file as it was and nothing beside it.
    struct Fault_t
    {
        Simulator::CFt2232h& board;
        int reports = 0;
    } fault{*board};
    auto failHalfWay = [](int, int state, int, void* user) {
        auto& plan = *static_cast<Fault_t*>(user);
        // Strikes at the third running report, with part of the data already written, so the
        // unfinished file must be dropped. The function is qualified because fault here names the
        // local variable.
        if (state == PELLIX_PROGRESS_RUNNING && ++plan.reports == 3)
            plan.board.portB().faults().inject(PellixTest::fault(Simulator::EFtdiCall::Read, FT_IO_ERROR));
    };
    channel->FlashProgress().Set(CFtdiSpiFlashChannel::kProgressRead, failHalfWay, &fault);
    writeFile(path, {1, 2, 3});
    EXPECT_NE(PELLIX_SUCCESS, channel->ReadToFile(0, length, path));
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), readFile(path));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(folder.path()),
                               std::filesystem::directory_iterator()));
}

TEST_F(FlashBoard, FilesInAndOut)
{
    CScratchFolder folder;
    const std::vector<std::uint8_t> image = pattern(1000);
    writeFile(folder.file("image.bin"), image);
    writeFile(folder.file("empty.bin"), {});

    EXPECT_EQ(PELLIX_ERROR_FILE_NOT_FOUND,
              channel->ProgramFromFile(0, folder.file("missing.bin"), false, true));
    // A folder exists but cannot be read as a file, so it gives the read error and not the
    // not-found one.
    EXPECT_EQ(PELLIX_ERROR_FILE_READ, channel->ProgramFromFile(0, folder.path(), false, true));
    // Nothing endless is read, nor more than fits between the address and the end of the flash.
    EXPECT_EQ(PELLIX_ERROR_FILE_READ, channel->ProgramFromFile(0, "/dev/zero", false, true));
    writeFile(folder.file("large.bin"), {});
    // 0x101 bytes are one more than the 0x100 between the address used below and the end of the 16
    // MiB flash, the smallest excess that must be refused.
    std::filesystem::resize_file(folder.file("large.bin"), 0x101);
    {
        CLogCapture log;
        EXPECT_EQ(PELLIX_ERROR_FILE_READ,
                  channel->ProgramFromFile((16u << 20) - 0x100, folder.file("large.bin"), false, true));
        EXPECT_TRUE(log.contains("Can't program flash - file " + folder.file("large.bin") +
                                 " holds more data than the space available (256 bytes)"));
    }
    // An empty image is a success with nothing to do; an erase here would destroy a sector for no
    // data.
    EXPECT_EQ(PELLIX_SUCCESS, channel->ProgramFromFile(0, folder.file("empty.bin"), false, true));
    EXPECT_EQ(0u, flash->counters().sectorErases);

    ASSERT_EQ(PELLIX_SUCCESS, channel->ProgramFromFile(0x10, folder.file("image.bin"), true, true));
    ASSERT_EQ(PELLIX_SUCCESS, channel->ReadToFile(0x10, 1000, folder.file("back.bin")));
    EXPECT_EQ(image, readFile(folder.file("back.bin")));

    CLogCapture log;
    // The folder is missing, so the file cannot be created; the channel must report that and name
    // the path in the log.
    const std::string unwritable = folder.file("no-such-folder/back.bin");
    EXPECT_EQ(PELLIX_ERROR_FILE_WRITE, channel->ReadToFile(0, 16, unwritable));
    EXPECT_TRUE(log.contains("Error writing to file " + unwritable));
}
