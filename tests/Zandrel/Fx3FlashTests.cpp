// Flash identification, erase with preservation of the bytes around a range, programming, reading and
// verification on the FX3's boot flash and on the module's flash, against the simulated FX3.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "Fx3ChannelFixture.h"
#include "TestSupport/FileDestinations.h"
#include "TestSupport/ScopedEnvironment.h"

using namespace ZandrelTest;

namespace
{
constexpr int kFx3 = ZandrelFlashTargetFx3;
constexpr int kModule = ZandrelFlashTargetModule;
} // namespace

// Tests act through the channel and then look at the simulated flash directly, so an error made
// alike in writing and reading back cannot hide. Several also compare the device's command trace,
// which is cleared after the set-up so that it holds the tested call alone.
class Fx3Flash : public Fx3ChannelTest
{
protected:
    // Any target other than kFx3 gives the module flash.
    std::shared_ptr<Simulator::CSpiFlash> flashOf(int target)
    {
        return target == kFx3 ? bootFlash : moduleFlash;
    }
};

TEST_F(Fx3Flash, ProgramReadBackAndVerifyOnBothTargets)
{
    for (int target : {kFx3, kModule})
    {
        // Unaligned start and end, longer than several packets.
        const std::uint32_t start = 0x20010;
        // The seed differs per target, so data that went to the wrong flash would not match. The
        // range ends at 0x20010 + 5000 = 0x21398, inside a page.
        const Bytes data = pattern(5000, static_cast<std::uint8_t>(target + 3));
        // The last two arguments ask for preservation of the surrounding bytes and for
        // verification, in that order.
        EXPECT_EQ(channel->ProgramFlash(target, start, data, false, true), ZANDREL_SUCCESS) << target;
        EXPECT_EQ(flashOf(target)->contents(start, 5000), data) << target;
        Bytes readBack;
        EXPECT_EQ(channel->ReadFlash(target, start, 5000, readBack), ZANDREL_SUCCESS) << target;
        EXPECT_EQ(readBack, data) << target;
    }
}

TEST_F(Fx3Flash, VerificationReportsTheFirstDifference)
{
    CLogCapture log;
    // Bit 0 of one byte is held at 0, so the programmed 0xFF there reads back as 0xFE.
    moduleFlash->stickBits(0x300 + 17, 0x01, false);
    EXPECT_EQ(channel->ProgramFlash(kModule, 0x300, Bytes(64, 0xFF), false, true),
              ZANDREL_ERROR_FLASH_VERIFY_FAILED);
    // The index counts from the start of the data and the address from the start of the flash:
    // 0x300 + 17 = 0x311.
    EXPECT_TRUE(log.contains("first mismatch element index = 17 (flash byte address = 0x00000311)"));
}

TEST_F(Fx3Flash, PartialEraseWithPreserveKeepsTheRestOfTheErasedBlocks)
{
    for (int target : {kFx3, kModule})
    {
        const Bytes before = pattern(0x30000, static_cast<std::uint8_t>(0x40 + target));
        flashOf(target)->load(0, before);
        // From inside block 0 to inside block 2.
        const std::uint32_t start = 0x1234;
        // The range ends at 0x1234 + 0x20000 = 0x21234. Block 1 is erased whole, while the 0x1234
        // bytes before the range and the 0xEDCC bytes after it up to 0x30000 must survive.
        const std::uint32_t length = 0x20000;
        EXPECT_EQ(channel->EraseRange(target, start, length, true), ZANDREL_SUCCESS) << target;
        const Bytes after = flashOf(target)->contents(0, 0x30000);
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + start, before.begin())) << target;
        EXPECT_TRUE(std::all_of(after.begin() + start, after.begin() + start + length, [](auto b) {
            return b == 0xFF;
        })) << target;
        EXPECT_TRUE(std::equal(after.begin() + start + length, after.end(), before.begin() + start + length))
            << target;
    }
}

TEST_F(Fx3Flash, PartialEraseInsideOnePageKeepsBothSides)
{
    const Bytes before = pattern(0x10000, 0x11);
    moduleFlash->load(0x10000, before);
    EXPECT_EQ(channel->EraseRange(kModule, 0x10010, 0x20, true), ZANDREL_SUCCESS);
    Bytes expected = before;
    // Offsets are relative to the loaded block at 0x10000: 0x10010 becomes 0x10, and 0x20 bytes
    // later the range ends at 0x30. Both edges lie in the first 256-byte page, so that page needs
    // kept bytes on either side of the gap.
    std::fill(expected.begin() + 0x10, expected.begin() + 0x30, 0xFF);
    EXPECT_EQ(moduleFlash->contents(0x10000, 0x10000), expected);
}

TEST_F(Fx3Flash, ProgrammingWithPreserveKeepsTheNeighbours)
{
    const Bytes before = pattern(0x20000, 0x22);
    moduleFlash->load(0, before);
    const Bytes data(0x20, 0xA5);
    // 0x1F0 + 0x20 = 0x210, so the data crosses the page boundary at 0x200 with 16 bytes on each
    // side. Both pages hold old bytes that have to be merged with the new ones.
    EXPECT_EQ(channel->ProgramFlash(kModule, 0x1F0, data, true, true), ZANDREL_SUCCESS);
    Bytes expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + 0x1F0);
    EXPECT_EQ(moduleFlash->contents(0, 0x20000), expected);
}

TEST_F(Fx3Flash, ProgrammingWithoutPreserveFillsThePagesAroundTheData)
{
    // Old contents in all four pages make the erase visible: without preservation none of this
    // pattern may remain, even in pages 0 and 3, which are not programmed.
    moduleFlash->load(0, pattern(0x400, 0x33));
    const Bytes data(0x20, 0xA5);
    fx3->clearTrace();
    EXPECT_EQ(channel->ProgramFlash(kModule, 0x1F0, data, false, false), ZANDREL_SUCCESS);
    // Two pages from page 1: the bytes around the data are written as 0xFF into the erased block.
    const auto seen = commands();
    EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                           [](const std::string& line) { return line.rfind("command 4 1 1 2", 0) == 0; }),
              seen.end());
    Bytes expected(0x400, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + 0x1F0);
    EXPECT_EQ(moduleFlash->contents(0, 0x400), expected);
}

TEST_F(Fx3Flash, EraseBlockCountFollowsTheRange)
{
    // The expected text is the start of a trace line: erase command, target (1 is the module
    // flash), first block, number of blocks.
    struct Case_t
    {
        std::uint32_t start;
        std::uint32_t length;
        const char* expected;
    };
    // The count comes from the blocks touched, not from the length alone. 0x1000 + 0x1F000 ends at
    // 0x20000 and touches blocks 0 and 1. The last case is just one block long, but it ends at
    // 0x11000 and so also needs two.
    for (const Case_t& range :
         {Case_t{0x1000, 0x1F000, "command 6 1 0 2"}, Case_t{0x10000, 0x10000, "command 6 1 1 1"},
          Case_t{0x1000, 0x10000, "command 6 1 0 2"}})
    {
        // Identifying the flash beforehand keeps those commands out of the trace, which must then
        // hold exactly one erase.
        ASSERT_EQ(channel->EnsureFlashInfo(kModule), ZANDREL_SUCCESS);
        fx3->clearTrace();
        EXPECT_EQ(channel->EraseRange(kModule, range.start, range.length, false), ZANDREL_SUCCESS);
        ASSERT_EQ(commands().size(), 1u);
        EXPECT_EQ(commands()[0].rfind(range.expected, 0), 0u) << commands()[0];
    }
}

TEST_F(Fx3Flash, EraseLogsItsStartBlockInHexadecimal)
{
    ASSERT_EQ(channel->EnsureFlashInfo(kModule), ZANDREL_SUCCESS);
    CLogCapture log;
    EXPECT_EQ(channel->EraseRange(kModule, 0x100000, 0x10000, false), ZANDREL_SUCCESS);
    // 0x100000 / 0x10000 is block 16, printed as 0x10. The newline in the expected text makes sure
    // that nothing follows the number.
    EXPECT_TRUE(
        log.contains("Device 0: Erasing 1 64k blocks from module flash, start block address = 0x00000010\n"))
        << log.text();
}

TEST_F(Fx3Flash, ZeroLengthIsRefusedBeforeAnyCommand)
{
    // Done first, so that the empty trace below cannot be blamed on, or disturbed by, the
    // identification.
    ASSERT_EQ(channel->EnsureFlashInfo(kModule), ZANDREL_SUCCESS);
    fx3->clearTrace();
    EXPECT_EQ(channel->EraseRange(kModule, 0, 0, false), ZANDREL_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(channel->ProgramFlash(kModule, 0, Bytes{}, false, false), ZANDREL_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(commands().empty());
}

// Programming takes its range whole or not at all. A read or an erase that starts inside the flash ends at
// its end; one that starts at or beyond the end, where the space left would wrap, is refused. A refused range
// sends no command and writes nothing into the caller's buffer or file.
TEST_F(Fx3Flash, RangesPastTheEndAreRefusedOrEndAtTheEnd)
{
    CLogCapture log;
    const std::uint32_t capacity = 32u << 20; // N25Q256A
    moduleFlash->load(capacity - 0x200, pattern(0x200, 0x44));
    ASSERT_EQ(channel->EnsureFlashInfo(kModule), ZANDREL_SUCCESS);
    const std::string path = log.folder() + "/read.bin";

    using Operation = std::function<ZANDREL_RESULT(std::uint32_t start, std::uint32_t length)>;
    // Shared by reference with the read operation; the four 0xA5 bytes are the mark that a refused
    // read must leave in place.
    Bytes read(4, 0xA5);
    const struct
    {
        const char* name;
        // True for operations that shorten a range at the end of the flash, false for those that
        // take it whole or refuse it.
        bool endsAtTheEnd;
        // Brings the five calls to one signature, so that every operation meets every range below.
        Operation run;
    } operations[] = {
        {"program", false,
         [&](auto start, auto length) {
             return channel->ProgramFlash(kModule, start, Bytes(length, 0x11), true, true);
         }},
        {"test", false,
         [&](auto start, auto length) {
             return channel->TestFlash(kModule, start, length, true, ZandrelTestPatternAscending);
         }},
        {"erase", true,
         [&](auto start, auto length) { return channel->EraseRange(kModule, start, length, true); }},
        {"read", true,
         [&](auto start, auto length) { return channel->ReadFlash(kModule, start, length, read); }},
        {"read to file", true,
         [&](auto start, auto length) { return channel->ReadFlashToFile(kModule, start, length, path); }},
    };
    const struct
    {
        const char* name;
        std::uint32_t start;
        std::uint32_t length;
        // Says whether the start lies below the capacity. Together with endsAtTheEnd it decides
        // the outcome for a range that does not fit.
        bool startsInside;
    } ranges[] = {
        {"ends at the end", capacity - 0x100, 0x100, true},
        {"one byte past the end", capacity - 0x100, 0x101, true},
        {"end wraps in 32 bits", 0xFFFFFF00u, 0x200, false},
        {"starts at the end", capacity, 1, false},
    };
    for (const auto& operation : operations)
        for (const auto& range : ranges)
        {
            SCOPED_TRACE(std::string(operation.name) + ", " + range.name);
            // Trace, buffer and file are put back for every case. Otherwise the output of an
            // earlier successful read would look like output of a refused one.
            fx3->clearTrace();
            read.assign(4, 0xA5);
            std::filesystem::remove(path);
            const ZANDREL_RESULT result = operation.run(range.start, range.length);
            // The sum needs 64 bits: 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits and would seem
            // to fit.
            const bool fits = std::uint64_t{range.start} + range.length <= capacity;
            // The range that fits succeeds for all five operations, and the one that is a byte too
            // long only for erase and the two reads. That makes 8 successes; the other 12 cases
            // must be refused.
            if (fits || (range.startsInside && operation.endsAtTheEnd))
            {
                EXPECT_EQ(result, ZANDREL_SUCCESS);
                continue;
            }
            EXPECT_EQ(result, ZANDREL_ERROR_DATA_LARGER_THAN_FLASH);
            EXPECT_TRUE(commands().empty());
            EXPECT_EQ(read, Bytes(4, 0xA5));
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    // The log collects over the whole loop, so the messages are looked for once at the end.
    EXPECT_TRUE(
        log.contains("Reading module flash aborted - start byte address beyond the end of the flash"));
    EXPECT_TRUE(
        log.contains("Erasing module flash aborted - start byte address beyond the end of the flash"));
    EXPECT_TRUE(log.contains("Programming module SPI flash aborted - data larger than available space"));
}

// A host program may read the whole flash with a large length, or erase up to its end the same way.
TEST_F(Fx3Flash, ReadsAndErasesThatStartInsideTheFlashEndAtItsEnd)
{
    CLogCapture log;
    const std::uint32_t capacity = 32u << 20;
    const std::uint32_t unit = 0x10000;
    const Bytes lastUnits = pattern(2 * unit, 0x6B);
    // Fills the last two 64 KiB blocks, numbers 510 and 511, so that both the erased block and its
    // neighbour have known contents.
    moduleFlash->load(capacity - 2 * unit, lastUnits);
    // Only 16 bytes remain from here, half of the 32 that each call below asks for.
    const std::uint32_t start = capacity - 16;

    fx3->clearTrace();
    Bytes read;
    ASSERT_EQ(channel->ReadFlash(kModule, start, 32, read), ZANDREL_SUCCESS);
    EXPECT_EQ(read, Bytes(lastUnits.end() - 16, lastUnits.end()));
    // The shortened length must already be in the command, not just in the returned buffer. Only
    // the last command is compared, because this first access also has to identify the flash.
    EXPECT_EQ(commands().back(), "command 8 1 " + std::to_string(start) + " 16");

    const std::string path = log.folder() + "/tail.bin";
    ASSERT_EQ(channel->ReadFlashToFile(kModule, start, 32, path), ZANDREL_SUCCESS);
    EXPECT_EQ(ReadFile(path), std::string(lastUnits.end() - 16, lastUnits.end()));

    fx3->clearTrace();
    ASSERT_EQ(channel->EraseRange(kModule, start, 32, false), ZANDREL_SUCCESS);
    // The flash is known by now, so the erase is the only command. 32 MiB hold 512 blocks of 64
    // KiB, which makes the last one number 511.
    EXPECT_EQ(commands(), std::vector<std::string>{"command 6 1 511 1"});
    // Without preservation the whole block goes, including the bytes before the requested start.
    EXPECT_EQ(moduleFlash->contents(capacity - unit, unit), Bytes(unit, 0xFF));
    EXPECT_EQ(moduleFlash->contents(capacity - 2 * unit, unit),
              Bytes(lastUnits.begin(), lastUnits.begin() + unit));
}

TEST_F(Fx3Flash, ReadToFileStreamsIntoAFileThatReplacesThePathOnlyWhenComplete)
{
    CLogCapture log;
    const std::uint32_t length = 0x40000; // four pieces of the read

    const Bytes contents = pattern(length, 0x55);
    moduleFlash->load(0, contents);
    const std::string path = log.folder() + "/read.bin";
    // The three old bytes let the callback recognise the old file by its size.
    TestSupport::WriteBytes(path, {1, 2, 3});

    // While the read runs, what has been read is already on disk beside the path, in a file without a name,
    // and the path still holds its old file.
    struct Watch_t
    {
        // Filled in by the progress callback. The two flags start as true and, once false, stay
        // false, so a single bad moment during the read is remembered.
        std::string folder;
        std::string path;
        std::uintmax_t writtenDuringRead = 0;
        bool pathKeptItsFile = true;
        bool nothingNamedBeside = true;
    } watch{log.folder(), path};
    // The lambda captures nothing, so it can serve as a plain function pointer; its state travels
    // through the user pointer. Reports other than running ones are skipped, because only then is
    // the read still under way.
    auto onRead = [](int, int state, int, void* user) {
        auto& seen = *static_cast<Watch_t*>(user);
        if (state != ZandrelProgressRunning)
            return;
        seen.pathKeptItsFile = seen.pathKeptItsFile && std::filesystem::file_size(seen.path) == 3;
        // One directory entry is the old file itself. A temporary file with a name would make it
        // two.
        seen.nothingNamedBeside =
            seen.nothingNamedBeside && std::distance(std::filesystem::directory_iterator(seen.folder),
                                                     std::filesystem::directory_iterator()) == 1;
        seen.writtenDuringRead =
            std::max(seen.writtenDuringRead, TestSupport::LargestFileHeldOpenIn(seen.folder));
    };
    // The channel keeps a pointer to watch, a local object, until the callback is replaced further
    // down. The object has to live as long as reads can report to it.
    channel->SetProgressCallback(ZandrelProgressFlashRead, onRead, &watch);
    ASSERT_EQ(channel->ReadFlashToFile(kModule, 0, length, path), ZANDREL_SUCCESS);
    const std::string written = ReadFile(path);
    EXPECT_EQ(Bytes(written.begin(), written.end()), contents);
    EXPECT_TRUE(watch.pathKeptItsFile);
    EXPECT_TRUE(watch.nothingNamedBeside);
    // At least one 64 KiB piece was on disk while the read was still running, so the data is not
    // gathered in memory first. The upper bound shows that the file grows with the read and is not
    // given its full size at once.
    EXPECT_GE(watch.writtenDuringRead, 0x10000u);
    EXPECT_LT(watch.writtenDuringRead, length);

    // A read that fails half-way leaves the file as it was and nothing beside it.
    struct Fault_t
    {
        Simulator::CFx3Device& fx3;
        bool injected = false;
    } fault{*fx3};
    auto failHalfWay = [](int, int state, int value, void* user) {
        auto& plan = *static_cast<Fault_t*>(user);
        // With four pieces, half-way is reached after the second. The fault set here spoils the
        // next response from the device, so the read fails with part of its data already written.
        if (state == ZandrelProgressRunning && value >= 50 && !plan.injected)
        {
            plan.fx3.injectTransferFault(
                {Simulator::kFx3ResponseInEndpoint, Simulator::EFx3TransferFault::ShortPacket, 1, 16});
            // Stays true for the rest of the test, so the later reads run through this callback
            // undisturbed.
            plan.injected = true;
        }
    };
    channel->SetProgressCallback(ZandrelProgressFlashRead, failHalfWay, &fault);
    TestSupport::WriteBytes(path, {1, 2, 3});
    EXPECT_EQ(channel->ReadFlashToFile(kModule, 0, length, path), ZANDREL_ERROR_TRANSFER_FROM_DEVICE);
    EXPECT_EQ(ReadFile(path), std::string("\x01\x02\x03"));
    // Counts the entries of the folder: only the old file may be left, with no remains of the
    // broken read.
    const auto files = std::distance(std::filesystem::directory_iterator(log.folder()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(files, 1);

    // The parent folder does not exist, so the file cannot be created.
    EXPECT_EQ(channel->ReadFlashToFile(kModule, 0, 0x10, log.folder() + "/missing/x.bin"),
              ZANDREL_ERROR_FILE_WRITE_FAILED);
    EXPECT_TRUE(log.contains("Error writing to file " + log.folder() + "/missing/x.bin"));

    // Reads of less than a MiB give a finite rate.
    log.clear();
    // 0x30 bytes are zero whole MiB; a rate worked out from that would divide by zero.
    ASSERT_EQ(channel->ReadFlashToFile(kModule, 0, 0x30, path), ZANDREL_SUCCESS);
    EXPECT_EQ(ReadFile(path), std::string(contents.begin(), contents.begin() + 0x30));
    EXPECT_TRUE(log.contains("Elapsed read time = "));
    EXPECT_FALSE(log.contains("inf seconds per MB"));
    EXPECT_FALSE(log.contains("nan seconds per MB"));
}

// A read into an existing file that no temporary can take the place of keeps the file's bytes until it is
// read whole, whether its first piece or one half-way through fails.
TEST_F(Fx3Flash, AReadKeepsAnExistingFileItCannotReplaceUntilItIsWhole)
{
    // Two 64 KiB pieces, so the half-way mark lies between the first and the second.
    const Bytes image = pattern(0x20000, 0x3C);
    moduleFlash->load(0x100000, image);
    // Shared by the callback and the read function below. The read function sets the wanted ending
    // before each read, and the callback notes whether it has injected its fault.
    struct Plan_t
    {
        Simulator::CFx3Device& fx3;
        TestSupport::EReadEnd end = TestSupport::EReadEnd::Whole;
        bool injected = false;
    } plan{*fx3};
    auto failAsPlanned = [](int, int state, int value, void* user) {
        auto& plan = *static_cast<Plan_t*>(user);
        // The started report comes before any data, so a fault set there hits the first piece. A
        // half-way failure waits for a running report of 50 or more. For a whole read neither
        // condition holds and nothing is injected.
        const bool now = plan.end == TestSupport::EReadEnd::FailsAtItsFirstPiece
                             ? state == ZandrelProgressStarted
                             : plan.end == TestSupport::EReadEnd::FailsHalfWay &&
                                   state == ZandrelProgressRunning && value >= 50;
        if (now && !plan.injected)
            plan.fx3.injectTransferFault(
                {Simulator::kFx3ResponseInEndpoint, Simulator::EFx3TransferFault::ShortPacket, 1, 16});
        // Latches, so one read gets one fault at most, however many reports follow.
        plan.injected = plan.injected || now;
    };
    channel->SetProgressCallback(ZandrelProgressFlashRead, failAsPlanned, &plan);
    // The helper chooses the files and the endings; the function passed to it does one read and
    // returns its result for the helper to judge.
    TestSupport::ExpectExistingFilesKeptUntilTheReadIsWhole(
        [&](const std::string& path, TestSupport::EReadEnd end) {
            plan.end = end;
            plan.injected = false;
            const ZANDREL_RESULT result =
                channel->ReadFlashToFile(kModule, 0x100000, static_cast<std::uint32_t>(image.size()), path);
            // Guards the test itself: a failing read must have had its fault injected, and a whole
            // one must not.
            EXPECT_EQ(end != TestSupport::EReadEnd::Whole, plan.injected);
            return result;
        },
        image);
}

TEST_F(Fx3Flash, ProgramFromFileAndMissingFile)
{
    CLogCapture log;
    const std::string path = log.folder() + "/image.bin";
    // 700 bytes end inside the third page, so the last page is only partly filled by the file.
    const Bytes data = pattern(700, 0x66);
    TestSupport::WriteBytes(path, data);
    EXPECT_EQ(channel->ProgramFlashFromFile(kModule, 0, path, false, true), ZANDREL_SUCCESS);
    EXPECT_EQ(moduleFlash->contents(0, 700), data);
    EXPECT_EQ(channel->ProgramFlashFromFile(kFx3, 0, log.folder() + "/none.bin", false, true),
              ZANDREL_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(log.contains("Programming FX3 flash aborted - file " + log.folder() +
                             "/none.bin could not be found"));
}

TEST_F(Fx3Flash, OnlyAnFx3FirmwareImageGoesToTheStartOfTheBootFlash)
{
    CLogCapture log;
    const Bytes bootBefore = bootFlash->contents(0, 0x10000);
    for (const auto& image : notFirmwareImages())
    {
        const std::string path = log.folder() + "/firmware.img";
        TestSupport::WriteBytes(path, image.bytes);
        fx3->clearTrace();
        // The same bytes are offered from a file and from memory, since both ways lead to address
        // 0 of the boot flash and must meet the same check.
        EXPECT_EQ(channel->ProgramFlashFromFile(kFx3, 0, path, false, true),
                  ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG)
            << image.name;
        EXPECT_EQ(channel->ProgramFlash(kFx3, 0, image.bytes, false, true),
                  ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG)
            << image.name;
        // Refused before the device was asked anything.
        EXPECT_EQ(commands(), std::vector<std::string>{}) << image.name;
        EXPECT_TRUE(
            log.contains("Programming FX3 flash aborted - file " + path + " is not an FX3 firmware image: "))
            << image.name;
        EXPECT_TRUE(log.contains(image.problem)) << image.name;
    }
    EXPECT_EQ(bootFlash->contents(0, 0x10000), bootBefore);

    // The image the build ships is one; other data may go anywhere else.
    const Bytes shipped = shippedFirmwareImage();
    EXPECT_EQ(channel->ProgramFlashFromFile(kFx3, 0, shippedFirmwareImagePath(), false, true),
              ZANDREL_SUCCESS);
    EXPECT_EQ(bootFlash->contents(0, static_cast<std::uint32_t>(shipped.size())), shipped);
    // Bytes that were refused above are now accepted, first behind the start of the boot flash and
    // then at address 0 of the module flash. The check depends on target and address together.
    const Bytes text = notFirmwareImages().front().bytes;
    EXPECT_EQ(channel->ProgramFlash(kFx3, 0x10000, text, false, true), ZANDREL_SUCCESS);
    EXPECT_EQ(channel->ProgramFlash(kModule, 0, text, false, true), ZANDREL_SUCCESS);
    // A test of the boot flash writes its pattern where it is asked to.
    EXPECT_EQ(channel->TestFlash(kFx3, 0, 256, false, ZandrelTestPatternAscending), ZANDREL_SUCCESS);
}

TEST_F(Fx3Flash, DataFillingWholePacketsIsSentWithoutAnExtraPacket)
{
    // 4 KiB is four full packets both ways; a padding packet would be taken as the next command.
    const Bytes data = pattern(4096, 0x77);
    EXPECT_EQ(channel->ProgramFlash(kModule, 0x40000, data, false, true), ZANDREL_SUCCESS);
    std::uint8_t version[4] = {};
    // Asking for the version shows that the command stream is still in step after the program and
    // its verification.
    EXPECT_EQ(channel->GetFirmwareVersion(version), ZANDREL_SUCCESS);
    EXPECT_EQ(version[0], 2);
}

TEST_F(Fx3Flash, TestPatternsAreProgrammedAndVerified)
{
    // 300 bytes go past one round of the pattern: byte 255 is 0xFF and byte 256 starts again at 0,
    // which the cast in the loop reproduces.
    EXPECT_EQ(channel->TestFlash(kModule, 0x50000, 300, false, ZandrelTestPatternAscending), ZANDREL_SUCCESS);
    const Bytes written = moduleFlash->contents(0x50000, 300);
    for (std::size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(written[i], static_cast<std::uint8_t>(i));
    // 7 gives a pattern of zeros. The same bytes held 0 to 15 before, so the zeros show that the
    // pattern was really written.
    EXPECT_EQ(channel->TestFlash(kModule, 0x50000, 16, false, 7), ZANDREL_SUCCESS);
    EXPECT_EQ(moduleFlash->contents(0x50000, 16), Bytes(16, 0x00));
}

TEST_F(Fx3Flash, ModuleFlashThatDoesNotAnswerIsInvalidAndAskedAgain)
{
    fx3->attachModuleFlash(nullptr);
    std::uint32_t id = 0;
    EXPECT_EQ(channel->ReadModuleSpiFlashId(id), ZANDREL_ERROR_INVALID_FLASH_ID);
    // The value read is handed out even though the call fails; the variable started at 0, so it
    // must have been written.
    EXPECT_EQ(id, 0xFFFFFFu);
    fx3->attachModuleFlash(moduleFlash);
    fx3->clearTrace();
    EXPECT_EQ(channel->EraseRange(kModule, 0, 0x10000, false), ZANDREL_SUCCESS);
    // The failed identification must not be remembered. With the flash attached again, the erase
    // first asks for the ID and only then goes on.
    EXPECT_EQ(commands().front().rfind("command 9 1 ", 0), 0u);
}

// Runs the same bench with another module flash part. SetUp starts the bench itself, with its own
// options, in place of the base set-up.
class Fx3FlashWithLargeErase : public Fx3ChannelTest
{
protected:
    void SetUp() override
    {
        BenchOptions_t options;
        options.moduleFlashPart = "S25FL512S";
        startBench(options);
    }
};

TEST_F(Fx3FlashWithLargeErase, UsesLargePagesAndBlocksOnTheModuleFlashOnly)
{
    const Bytes before = pattern(0x80000, 0x12);
    moduleFlash->load(0, before);
    fx3->clearTrace();
    const Bytes data = pattern(0x300, 0x99);
    // The data runs from 0x40100 to 0x40400. With 512-byte pages it begins in the middle of a
    // page, whose first half has to be preserved.
    EXPECT_EQ(channel->ProgramFlash(kModule, 0x40100, data, true, true), ZANDREL_SUCCESS);
    EXPECT_EQ(channel->flashPageSize(kModule), 512u);
    const auto seen = commands();
    // One erase of block 1. Blocks are 256 KiB here, so 0x40000 is block 1, whereas with 64 KiB
    // blocks it would be number 4.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const std::string& line) { return line.rfind("command 19 1 1 1", 0) == 0; }));
    Bytes expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + 0x40100);
    EXPECT_EQ(moduleFlash->contents(0, 0x80000), expected);

    // The sizes are held per target: the large module part must not change the page or the erase
    // unit of the boot flash.
    EXPECT_EQ(channel->EnsureFlashInfo(kFx3), ZANDREL_SUCCESS);
    EXPECT_EQ(channel->flashPageSize(kFx3), 256u);
    EXPECT_EQ(channel->flashEraseUnit(kFx3), 0x10000u);
}

TEST_F(Fx3Flash, InvalidBootFlashIdStillConsumesTheAcknowledgement)
{
    // A copy of a known part that differs only in its ID, which is all zeros and therefore
    // invalid.
    Simulator::SpiFlashPart_t silent = Simulator::spiFlashPart("W25Q128JV");
    silent.jedecId = {0x00, 0x00, 0x00};
    // Replaces the flash in the device only; the fixture's bootFlash still points to the earlier
    // one.
    fx3->attachBootFlash(std::make_shared<Simulator::CSpiFlash>(silent));
    EXPECT_EQ(channel->EnsureFlashInfo(kFx3), ZANDREL_ERROR_INVALID_FLASH_ID);
    // The next command gets its own answer, not the identification's acknowledgement.
    std::uint8_t version[4] = {};
    EXPECT_EQ(channel->GetFirmwareVersion(version), ZANDREL_SUCCESS);
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{2, 1, 0, 1}));
}

TEST_F(Fx3Flash, PreservingErasesSmallSectorsAtTheEdgesAndProgramsEachPageOnceKeptBytesFirst)
{
    const Bytes before = pattern(0x30000, 0x21);
    moduleFlash->load(0, before);
    // Switched on after loading; the order of the page programs is later read from this trace,
    // because the device's command trace does not list single pages.
    moduleFlash->setTracing(true);
    fx3->clearTrace();
    const std::uint32_t start = 0xF080;
    // The range runs from 0xF080 to 0x20080. It touches the 4 KiB sector at 0xF000, the whole of
    // block 1, and the sector at 0x20000.
    const Bytes data = pattern(0x11000, 0x52);
    ASSERT_EQ(channel->ProgramFlash(kModule, start, data, true, false), ZANDREL_SUCCESS);

    Bytes expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + start);
    EXPECT_EQ(moduleFlash->contents(0, 0x30000), expected);

    std::vector<std::string> erases;
    for (const std::string& command : commands())
        if (command.rfind("command 5 ", 0) == 0 || command.rfind("command 6 ", 0) == 0)
            erases.push_back(command);
    // Sector 15 is 0xF000 / 0x1000 and sector 32 is 0x20000 / 0x1000. Erasing small sectors at the
    // edges leaves just 0x80 bytes to keep before the data and 0xF80 after it.
    EXPECT_EQ(erases, (std::vector<std::string>{"command 5 1 15 1", "command 6 1 1 1", "command 5 1 32 1"}));
    std::vector<std::uint32_t> programmed;
    for (const Simulator::SpiFlashCommand_t& command : moduleFlash->trace())
        if (command.opcode == 0x12)
            programmed.push_back(command.address);
    // The erased area from 0xF000 to 0x21000 holds 288 pages, and each is to be programmed.
    ASSERT_EQ(programmed.size(), (0x21000u - 0xF000u) / 256);
    // The two pages that mix kept bytes with new data come before the others, which shortens the
    // time in which kept bytes exist only in the host's memory.
    EXPECT_EQ(programmed[0], 0xF000u);
    EXPECT_EQ(programmed[1], 0x20000u);
    // Sorting destroys the order, so it has to follow the two checks above. Equal addresses then
    // stand side by side, and adjacent_find reaches the end only if no page was programmed twice.
    std::sort(programmed.begin(), programmed.end());
    EXPECT_EQ(std::adjacent_find(programmed.begin(), programmed.end()), programmed.end());
}

namespace
{
// Fails the page programming that follows the erase of a preserving program, from the erase's finished
// report on.
struct Fx3FailureAfterEraseCase_t
{
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    void (*fail)(Simulator::CFx3Device& fx3);
    // True if the fault goes away after one refusal, so the program is expected to succeed in the
    // end.
    bool transient;
};
} // namespace

// Arms a fault at the moment when the old contents are erased and the kept bytes exist only on the
// host. The progress callback does this from inside ProgramFlash; the test body then looks at the
// flash, the log and the folder of preserved files.
class Fx3FailureAfterErase : public Fx3Flash, public ::testing::WithParamInterface<Fx3FailureAfterEraseCase_t>
{
protected:
    // Static, because the channel takes a plain function pointer; the test object comes back
    // through the user pointer. The flag lets the fault be armed once only, so a further erase
    // report does not renew it.
    static void failWhenErased(int operation, int state, int, void* user)
    {
        auto* test = static_cast<Fx3FailureAfterErase*>(user);
        if (operation == ZandrelProgressFlashErase && state == ZandrelProgressFinished && !test->m_failed)
        {
            test->m_failed = true;
            test->GetParam().fail(*test->fx3);
        }
    }

    // Returns the path of a file whose name contains the piece, or an empty string if there is
    // none. An empty piece matches every name and so asks whether any file exists. The folder is
    // checked first, since iterating a missing one would throw.
    std::string preservedFile(const std::string& piece) const
    {
        const std::string folder = m_appData.path() + "/Velmorant/Zandrel/preserved";
        if (!std::filesystem::exists(folder))
            return std::string();
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().find(piece) != std::string::npos)
                return entry.path().string();
        return std::string();
    }

    // Must be declared before the environment setting, which uses its path: members are built in
    // this order and destroyed in reverse, so the variable is restored before the folder goes.
    TestSupport::CScratchFolder m_appData;
    // The preserved-bytes folder goes below the app-data folder: this test's own.
    TestSupport::CScopedEnvironment m_appDataSetting{"APPDATA", m_appData.path()};
    bool m_failed = false;
};

TEST_P(Fx3FailureAfterErase, KeptBytesAreWrittenBackOrKeptInAFile)
{
    const Bytes before = pattern(0x30000, 0x21);
    moduleFlash->load(0, before);
    const std::uint32_t start = 0xF080;
    // The data ends at 0xF080 + 0x1100 = 0x10180. Rounded out to 4 KiB sectors, the erase covers
    // 0xF000 to 0x11000, which leaves one kept piece on each side.
    const Bytes data = pattern(0x1100, 0x52);
    channel->SetProgressCallback(ZandrelProgressFlashErase, &Fx3FailureAfterErase::failWhenErased, this);
    CLogCapture log;
    const ZANDREL_RESULT result = channel->ProgramFlash(kModule, start, data, true, true);

    if (GetParam().transient)
    {
        EXPECT_EQ(result, ZANDREL_SUCCESS);
        Bytes expected = before;
        std::copy(data.begin(), data.end(), expected.begin() + start);
        EXPECT_EQ(moduleFlash->contents(0, 0x30000), expected);
        // Once the kept bytes are back in the flash, no copy may stay behind on disk.
        EXPECT_TRUE(preservedFile("").empty());
        return;
    }
    EXPECT_NE(result, ZANDREL_SUCCESS);
    // The kept head is 0xF080 - 0xF000 = 128 bytes. The logged end address is the last byte, not
    // the one after it.
    EXPECT_TRUE(log.contains(
        "Could not write back the preserved module flash bytes 0x0000F000 to 0x0000F07F (128 bytes)"));
    // The kept tail is 0x11000 - 0x10180 = 0xE80, or 3712 bytes.
    EXPECT_TRUE(log.contains(
        "Could not write back the preserved module flash bytes 0x00010180 to 0x00010FFF (3712 bytes)"));
    // File names carry the target and the first address of the piece, so head and tail can be told
    // apart and put back by hand.
    const std::string head = preservedFile("-module-0x0000F000-");
    const std::string tail = preservedFile("-module-0x00010180-");
    ASSERT_FALSE(head.empty());
    ASSERT_FALSE(tail.empty());
    EXPECT_TRUE(log.contains("a copy of them is kept in " + head));
    EXPECT_EQ(TestSupport::ReadBytes(head), Bytes(before.begin() + 0xF000, before.begin() + 0xF080));
    EXPECT_EQ(TestSupport::ReadBytes(tail), Bytes(before.begin() + 0x10180, before.begin() + 0x11000));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Fx3FailureAfterErase,
    ::testing::Values(
        Fx3FailureAfterEraseCase_t{"RefusedOnce",
                                   [](Simulator::CFx3Device& fx3) {
                                       // Command 4 programs pages. A count of 1 refuses it once,
                                       // and the next attempt gets through.
                                       fx3.injectAckFault({Simulator::EFx3AckFault::Status, 4, 74, 1});
                                   },
                                   true},
        Fx3FailureAfterEraseCase_t{"AlwaysRefused",
                                   [](Simulator::CFx3Device& fx3) {
                                       // 1000 refusals are more than the attempts the channel
                                       // makes, so the fault is lasting for this test.
                                       fx3.injectAckFault({Simulator::EFx3AckFault::Status, 4, 74, 1000});
                                   },
                                   false},
        Fx3FailureAfterEraseCase_t{"CommandUnsupported",
                                   [](Simulator::CFx3Device& fx3) { fx3.setCommandUnsupported(4, true); },
                                   false},
        Fx3FailureAfterEraseCase_t{"DataPacketsStall",
                                   [](Simulator::CFx3Device& fx3) {
                                       // Here the transfer itself fails, on the endpoint that
                                       // carries commands and their data, instead of the device
                                       // answering with an error.
                                       fx3.injectTransferFault({Simulator::kFx3CommandOutEndpoint,
                                                                Simulator::EFx3TransferFault::Stall, 1000});
                                   },
                                   false}),
    [](const ::testing::TestParamInfo<Fx3FailureAfterEraseCase_t>& info) {
        return std::string(info.param.name);
    });

TEST_F(Fx3Flash, EndlessOrOversizedFilesAreRefusedUnread)
{
    CLogCapture log;
    // The device file exists but has no end, so reading it whole would never finish. It is turned
    // down with the same code as a missing file.
    EXPECT_EQ(channel->ProgramFlashFromFile(kModule, 0, "/dev/zero", false, true),
              ZANDREL_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(channel->ProgramFpgaFromFile("/dev/zero"), ZANDREL_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(log.contains("Programming FPGA aborted - /dev/zero is not a regular file"));

    // One byte more than fits between the address and the end of the 32 MiB flash.
    const std::string path = log.folder() + "/large.bin";
    TestSupport::WriteBytes(path, {});
    // Growing the empty file gives it 257 bytes without writing any, one more than the 256 that
    // fit.
    std::filesystem::resize_file(path, 0x101);
    EXPECT_EQ(channel->ProgramFlashFromFile(kModule, (32u << 20) - 0x100, path, false, true),
              ZANDREL_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(log.contains("Programming module flash aborted - file " + path +
                             " holds more data than the space available (256 bytes)"));
    // The size is checked before the flash is touched, so nothing has been erased for data that
    // cannot be stored.
    EXPECT_EQ(moduleFlash->counters().sectorErases, 0u);
}

TEST_F(Fx3Flash, PartAtItsMaximumBusyTimesStillProgramsAndVerifies)
{
    // The datasheet maximum: 5 ms a page and 3 s a 64 KiB block on this part, against 0.5 ms and 0.7 s
    // typical; every wait on the way must outlast them.
    moduleFlash->setBusyTimes(Simulator::ESpiFlashBusyTimes::Maximum);
    const Bytes before = pattern(0x30000, 0x33);
    moduleFlash->load(0, before);
    // The range from 0x8080 to 0x18080 begins and ends inside a block, so the slow erases and page
    // programs also include those for the kept bytes.
    const std::uint32_t start = 0x8080;
    const Bytes data = pattern(0x10000, 0x61);
    const Os::Duration began = Os::now();
    ASSERT_EQ(channel->ProgramFlash(kModule, start, data, true, true), ZANDREL_SUCCESS);

    Bytes expected = before;
    std::copy(data.begin(), data.end(), expected.begin() + start);
    EXPECT_EQ(moduleFlash->contents(0, 0x30000), expected);
    const Os::Duration busy = moduleFlash->counters().busyTime;
    // A lower bound: 0x10000 / 256 = 256 pages at 5 ms each give 1.28 s. Kept bytes and erases
    // only add to it. The check proves that the maximum times were in force.
    EXPECT_GE(busy, moduleFlash->part().maximumTiming.pageProgram * (data.size() / 256));
    // The elapsed time must cover the whole busy time, so the flash was waited for and not
    // addressed while it was still working.
    EXPECT_GE(Os::now() - began, busy);
}
