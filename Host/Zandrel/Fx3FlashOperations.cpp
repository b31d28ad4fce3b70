// SPI-flash operations of the slave-FIFO channel on the FX3's boot flash and on the module's flash. The
// firmware runs the flash commands; the host works out erase units, page alignment, preservation of the
// bytes around a range, and verification.

#include <algorithm>
#include <chrono>

#include "Common/FileHelpers.h"
#include "Common/PreservedFlashBytes.h"
#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3CommandProtocol.h"
#include "Zandrel/Fx3FirmwareImageCheck.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace Zandrel
{
namespace Protocol = Fx3CommandProtocol;

namespace
{
// Gives the time since start, a value taken from Os::now(), as seconds with their fraction, so
// 1500 milliseconds read as 1.5. The callers divide it by units, pages or mebibytes for their log
// lines.
double secondsSince(Os::Duration start)
{
    return std::chrono::duration<double>(Os::now() - start).count();
}

// Writing kept bytes back is tried this often before they are given up for a file.
constexpr int kRestoreAttempts = 3;

// Spans are half-open, so neighbours do not overlap: pages [0, 256) and kept bytes [256, 300)
// share nothing. The empty tests are needed because an empty span inside another one, such as
// [100, 100) in [0, 256), would pass both comparisons.
bool overlaps(const Common::FlashSpan_t& a, const Common::FlashSpan_t& b)
{
    return !a.empty() && !b.empty() && a.begin < b.end && b.begin < a.end;
}

// The boot loader takes the FX3's firmware from the start of the boot flash: what is written there is
// firmware.
bool writesFx3Firmware(int target, std::uint32_t start)
{
    // Both conditions must hold: the module's flash may take arbitrary data at address 0, and so
    // may the FX3 flash from a later address. JudgeProgramming and ProgramFlashFromFile ask this
    // before they demand a firmware image.
    return target == ZandrelFlashTargetFx3 && start == 0;
}
} // namespace

// Erases the whole flash with one command. No range is planned and no bytes are read beforehand,
// so nothing of the old contents is kept, unlike EraseRange with preserve set.
ZANDREL_RESULT CFx3SlaveFifoChannel::EraseChip(int target)
{
    if (ZANDREL_RESULT info = EnsureFlashInfo(target); info != ZANDREL_SUCCESS)
        return info;
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Erasing ", flashTargetWord(target), " flash");
    ReportProgress(ZandrelProgressFlashErase, ZandrelProgressStarted, 0);
    if (ZANDREL_RESULT sent = SendCommand(
            Protocol::commandWords(Protocol::EraseFlashChip, {static_cast<std::uint32_t>(target)}));
        sent != ZANDREL_SUCCESS)
        return sent;
    // Nothing is read from the device between the command and its acknowledgement, so there is no
    // count to work a percentage out of and -1 goes in its place. The acknowledgement comes only
    // when the erase has ended, hence the longest wait.
    ReportProgress(ZandrelProgressFlashErase, ZandrelProgressRunning, -1);
    return CheckAck(Protocol::EraseFlashChip, kLongestWaitMilliseconds);
}

// Erases count units from startUnit with a single command. startUnit is a unit number, not a byte
// address, and code decides how large a unit is. The answers are then read in a fixed order: one
// progress status for each unit, then the final acknowledgement. Reading fewer or more would leave
// the channel out of step for the next command.
ZANDREL_RESULT CFx3SlaveFifoChannel::EraseUnits(int target, std::uint32_t code, std::uint32_t startUnit,
                                                std::uint32_t count)
{
    ReportProgress(ZandrelProgressFlashErase, ZandrelProgressStarted, 0);
    const auto started = Os::now();
    if (ZANDREL_RESULT sent =
            SendCommand(Protocol::commandWords(code, {static_cast<std::uint32_t>(target), startUnit, count}));
        sent != ZANDREL_SUCCESS)
        return sent;
    for (std::uint32_t unit = 0; unit < count; ++unit)
    {
        // The percentage is reported before the unit's status is awaited, so it counts finished
        // units: with 8 units it runs 0, 12, 25 and so on up to 87. The 64-bit product keeps unit
        // * 100 from wrapping. A count of 0 never gets here, so the division has a divisor.
        ReportProgress(ZandrelProgressFlashErase, ZandrelProgressRunning,
                       static_cast<int>(static_cast<std::uint64_t>(unit) * 100 / count));
        const ZANDREL_RESULT progress = CheckProgressStatus(code);
        if (progress == ZANDREL_ERROR_ACK_STATUS)
        {
            // The firmware goes on with the units it was given and acknowledges at the end; those packets
            // are dropped here so that the next command does not take them for its own answer (a mismatch
            // has dropped them already).
            BringIntoStep();
            return progress;
        }
        // Other failures return without another BringIntoStep(); only a bad status leaves packets
        // behind that this method has to drop itself.
        if (progress != ZANDREL_SUCCESS)
            return progress;
    }
    if (code == Protocol::EraseFlash4kSectors)
    {
        const double seconds = secondsSince(started);
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Elapsed time = ", seconds, " seconds (",
                            count ? seconds * 1000.0 / count : 0.0, " milliseconds per block)");
    }
    return CheckAck(code, kLongestWaitMilliseconds);
}

// Erases the units that the range touches; with preserve set, the bytes around the range in those
// units are read first and written back. It shares WriteRange with programming, passing no data
// and program as false.
ZANDREL_RESULT CFx3SlaveFifoChannel::EraseRange(int target, std::uint32_t start, std::uint32_t length,
                                                bool preserve)
{
    if (ZANDREL_RESULT info = EnsureFlashInfo(target); info != ZANDREL_SUCCESS)
        return info;
    // The flash information is fetched first because the capacity check below depends on it. A
    // length of 0 is refused rather than taken as "to the end".
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    // A range that starts inside the flash is erased up to its end (the plan ends there); one that starts
    // beyond it holds no unit to erase.
    if (start >= flashCapacityBytes(target))
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Erasing ", flashTargetWord(target),
                            " flash aborted - start byte address beyond the end of the flash");
        return ZANDREL_ERROR_DATA_LARGER_THAN_FLASH;
    }
    return WriteRange(target, start, length, {}, preserve, false);
}

// Carries out the plan for a range in a fixed order: read the bytes to keep, erase, write the kept
// bytes back, then program the data. An erase clears whole units, so once it has begun the kept
// bytes exist only in head and tail. Callers must have loaded the flash information and checked
// start and length, since neither is checked again here.
ZANDREL_RESULT CFx3SlaveFifoChannel::WriteRange(int target, std::uint32_t start, std::uint32_t length,
                                                const std::vector<std::uint8_t>& data, bool preserve,
                                                bool program)
{
    const FlashInfo& info = flashInfo(target);
    // The JEDEC id is used only when the flash information is valid; otherwise the small sector
    // size is passed as 0.
    const Common::FlashGeometry_t geometry{flashCapacityBytes(target), flashPageSize(target),
                                           flashEraseUnit(target),
                                           info.valid ? Common::smallSectorSizeOfJedecId(info.jedecId) : 0u};
    // Nothing lies past the end of the flash: a range that reaches beyond it ends there.
    const Common::FlashRangePlan_t plan = Common::planFlashRange(geometry, start, length, preserve, program);

    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> tail;
    // Both kept parts are read before the first erase command, so a failed read returns while the
    // flash is still unchanged. Either part may be empty, and then its read is left out.
    if (!plan.keepHead.empty())
    {
        if (ZANDREL_RESULT read = ReadFlash(target, static_cast<std::uint32_t>(plan.keepHead.begin),
                                            static_cast<std::uint32_t>(plan.keepHead.size()), head);
            read != ZANDREL_SUCCESS)
            return read;
    }
    if (!plan.keepTail.empty())
    {
        if (ZANDREL_RESULT read = ReadFlash(target, static_cast<std::uint32_t>(plan.keepTail.begin),
                                            static_cast<std::uint32_t>(plan.keepTail.size()), tail);
            read != ZANDREL_SUCCESS)
            return read;
    }

    // The result is held back instead of returned at once: even a failed erase may have cleared
    // some units, and their kept bytes still have to be written back.
    const ZANDREL_RESULT erased = EraseRuns(target, plan.erase);
    // After a failed erase only the kept bytes go back: the data would land on units that may not have been
    // erased.
    const std::vector<std::uint8_t> image = Common::composeFlashImage(
        plan, head, erased == ZANDREL_SUCCESS ? data : std::vector<std::uint8_t>(), tail);
    // The image is one buffer for the restore pages and the data pages. Its first byte belongs to
    // this flash address, which ProgramSpan subtracts to find a span's bytes.
    const std::uint64_t imageStart = plan.image().begin;
    const ZANDREL_RESULT restored = RestoreKeptBytes(target, plan, imageStart, image, head, tail);
    // The erase failure is reported ahead of a restore failure because it came first. In both
    // cases the data pages are not programmed.
    if (erased != ZANDREL_SUCCESS)
        return erased;
    if (restored != ZANDREL_SUCCESS)
        return restored;
    // Data pages get a single attempt, unlike the restore pages: the caller still has the data and
    // can repeat the call. The first failure ends the loop, with earlier spans already programmed.
    for (const Common::FlashSpan_t& span : plan.dataPages)
        if (ZANDREL_RESULT programmed = ProgramSpan(target, span, imageStart, image, false);
            programmed != ZANDREL_SUCCESS)
            return programmed;
    return ZANDREL_SUCCESS;
}

// Sends one erase command for each run, in the order of the plan. The first failure ends it, so
// runs before it are erased and runs after it are untouched; WriteRange treats that as a failed
// erase of the whole range.
ZANDREL_RESULT CFx3SlaveFifoChannel::EraseRuns(int target, const std::vector<Common::FlashEraseRun_t>& runs)
{
    for (const Common::FlashEraseRun_t& run : runs)
    {
        // 64k blocks are the fallback: a unit size other than 4096 or 256 * 1024 bytes is erased
        // with this command, so a new unit size in the plan needs a branch of its own here.
        std::uint32_t code = Protocol::EraseSpiFlash64kBlocks;
        const char* unitText = " 64k blocks from ";
        if (run.unitSize == 4096u)
        {
            code = Protocol::EraseFlash4kSectors;
            unitText = " 4k sectors from ";
        }
        else if (run.unitSize == 256u * 1024u)
        {
            code = Protocol::EraseSpiFlash256kBlocks;
            unitText = " 256k blocks from ";
        }
        // The firmware counts in units of the run's own size: address 0x30000 is block 3 with 64k
        // units but sector 48 with 4k units. The division drops a remainder, so a run has to start
        // on a multiple of its unit size.
        const auto startUnit = static_cast<std::uint32_t>(run.address / run.unitSize);
        ZANDREL_CHANNEL_LOG(Common::LogDebug, "Erasing ", run.count, unitText, flashTargetWord(target),
                            " flash, start ", run.unitSize == 4096u ? "sector" : "block",
                            " address = ", hexText(startUnit));
        if (ZANDREL_RESULT erased = EraseUnits(target, code, startUnit, run.count); erased != ZANDREL_SUCCESS)
            return erased;
    }
    return ZANDREL_SUCCESS;
}

// Programs one span of the image. The span's addresses are flash addresses and must lie within the
// image; its begin and size must be multiples of the page size, because the divisions below drop a
// remainder.
ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramSpan(int target, const Common::FlashSpan_t& span,
                                                 std::uint64_t imageStart,
                                                 const std::vector<std::uint8_t>& image, bool retry)
{
    const std::uint32_t page = flashPageSize(target);
    // For example, with the image starting at 0x10000 and a span [0x11000, 0x11200), the copy
    // starts at byte 0x1000 of the image and takes 512 bytes; with 256-byte pages that is page
    // 0x110 and a count of 2.
    const auto from = image.begin() + static_cast<std::ptrdiff_t>(span.begin - imageStart);
    const std::vector<std::uint8_t> pages(from, from + static_cast<std::ptrdiff_t>(span.size()));
    ZANDREL_RESULT result = ZANDREL_SUCCESS;
    // Without retry the loop runs once; with it, up to kRestoreAttempts times. Success also leaves
    // through the return inside the loop, so the return after it only ever hands back the last
    // acknowledgement failure.
    for (int attempt = 0; attempt < (retry ? kRestoreAttempts : 1); ++attempt)
    {
        result = ProgramFlashPages(target, static_cast<std::uint32_t>(span.begin / page),
                                   static_cast<std::uint32_t>(span.size() / page), pages);
        // Only an answer that came after all the pages were taken is tried again: after a failed transfer it
        // is not known what the firmware did with the pages.
        if (result != ZANDREL_ERROR_ACK_STATUS && result != ZANDREL_ERROR_ACK_COMMAND_MISMATCH)
            return result;
    }
    return result;
}

// Writes the kept bytes back page span by page span. A failure does not stop it, because the
// remaining spans may still be saved; the first failure is what the caller gets.
ZANDREL_RESULT CFx3SlaveFifoChannel::RestoreKeptBytes(int target, const Common::FlashRangePlan_t& plan,
                                                      std::uint64_t imageStart,
                                                      const std::vector<std::uint8_t>& image,
                                                      const std::vector<std::uint8_t>& head,
                                                      const std::vector<std::uint8_t>& tail)
{
    ZANDREL_RESULT firstFailure = ZANDREL_SUCCESS;
    for (const Common::FlashSpan_t& span : plan.restorePages)
    {
        const ZANDREL_RESULT result = ProgramSpan(target, span, imageStart, image, true);
        if (result == ZANDREL_SUCCESS)
            continue;
        if (firstFailure == ZANDREL_SUCCESS)
            firstFailure = result;
        // A span can hold bytes of both the head and the tail, for instance when a short range
        // lies inside a single page, so both are tested. The whole kept part goes to the file, not
        // just the bytes of the failed span.
        if (overlaps(span, plan.keepHead))
            KeepUnrestoredBytes(target, plan.keepHead, head);
        if (overlaps(span, plan.keepTail))
            KeepUnrestoredBytes(target, plan.keepTail, tail);
    }
    return firstFailure;
}

// Last resort for kept bytes that are no longer in the flash: a copy goes to a file named after
// the device and the start address, and the log tells where it is. It returns nothing, so the
// caller still reports the programming failure. kept must not be empty, as its last address is
// logged as end - 1; overlaps() rules that out.
void CFx3SlaveFifoChannel::KeepUnrestoredBytes(int target, const Common::FlashSpan_t& kept,
                                               const std::vector<std::uint8_t>& bytes)
{
    const std::string device = m_record.serialNumber + "-" + flashTargetWord(target);
    const std::string path = Common::savePreservedFlashBytes("Zandrel", device, kept.begin, bytes);
    ZANDREL_CHANNEL_LOG(Common::LogError, "Could not write back the preserved ", flashTargetWord(target),
                        " flash bytes ", hexText(static_cast<std::uint32_t>(kept.begin)), " to ",
                        hexText(static_cast<std::uint32_t>(kept.end - 1)), " (", kept.size(), " bytes); ",
                        path.empty() ? std::string("no copy of them could be kept")
                                     : "a copy of them is kept in " + path);
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramFlash(int target, std::uint32_t start,
                                                  const std::vector<std::uint8_t>& data, bool preserve,
                                                  bool verify)
{
    if (ZANDREL_RESULT judged = JudgeProgramming(target, start, data.data(), data.size());
        judged != ZANDREL_SUCCESS)
        return judged;
    return ProgramPrepared(target, start, data, preserve, verify);
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramFlash(int target, std::uint32_t start, const std::uint8_t* data,
                                                  std::uint32_t length, bool preserve, bool verify)
{
    // The check comes before the copy into a vector, so a length that is refused never costs an
    // allocation of that size, and with a length of 0 the data pointer is not used for a copy. For
    // other lengths data must point to at least length readable bytes.
    if (ZANDREL_RESULT judged = JudgeProgramming(target, start, data, length); judged != ZANDREL_SUCCESS)
        return judged;
    return ProgramPrepared(target, start, std::vector<std::uint8_t>(data, data + length), preserve, verify);
}

// Both ProgramFlash overloads pass through here. The contents are judged before
// PrepareProgramming, so data that are not firmware are refused without the flash information
// being asked for.
ZANDREL_RESULT CFx3SlaveFifoChannel::JudgeProgramming(int target, std::uint32_t start,
                                                      const std::uint8_t* data, std::size_t length)
{
    if (writesFx3Firmware(target, start))
    {
        if (const std::string problem = fx3FirmwareImageProblem(data, length); !problem.empty())
        {
            ZANDREL_CHANNEL_LOG(
                Common::LogNotice,
                "Programming FX3 flash aborted - the data are not an FX3 firmware image: ", problem);
            return ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG;
        }
    }
    return PrepareProgramming(target, start, length);
}

// Checks the range for programming without looking at the data, which lets TestFlash call it
// before its data exist. The length is 64 bits wide so that a large buffer size is compared in
// full and not cut to 32 bits first.
ZANDREL_RESULT CFx3SlaveFifoChannel::PrepareProgramming(int target, std::uint32_t start, std::uint64_t length)
{
    if (ZANDREL_RESULT info = EnsureFlashInfo(target); info != ZANDREL_SUCCESS)
        return info;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    const char* word = flashTargetWord(target);
    ReportProgress(ZandrelProgressFlashProgramming, ZandrelProgressStarted, 0);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Programming ", length, " bytes to ", word,
                        " flash, start byte address = ", hexText(start));
    // Unlike reading and erasing, programming does not shorten a range that reaches past the end:
    // it is refused before anything is erased.
    if (!rangeInsideFlash(target, start, length))
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word,
                            " SPI flash aborted - data larger than available space");
        return ZANDREL_ERROR_DATA_LARGER_THAN_FLASH;
    }
    return ZANDREL_SUCCESS;
}

// Writes data and, if asked, compares the flash with them. The range must have passed
// PrepareProgramming, which also keeps data.size() from being empty or larger than the flash.
ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramPrepared(int target, std::uint32_t start,
                                                     const std::vector<std::uint8_t>& data, bool preserve,
                                                     bool verify)
{
    const auto length = static_cast<std::uint32_t>(data.size());
    const char* word = flashTargetWord(target);
    if (ZANDREL_RESULT written = WriteRange(target, start, length, data, preserve, true);
        written != ZANDREL_SUCCESS)
        return written;

    // Only the range of the data is read back; bytes preserved around it are not compared, as
    // their write is judged by its acknowledgement alone.
    if (verify)
    {
        std::vector<std::uint8_t> readBack;
        if (ZANDREL_RESULT read = ReadFlash(target, start, length, readBack); read != ZANDREL_SUCCESS)
            return read;
        // The form with both ends given stops at the shorter sequence, so a short read-back counts
        // as a mismatch where it ends. With start 0x1000 and a first difference at element 5, the
        // log names flash address 0x1005.
        auto mismatch = std::mismatch(data.begin(), data.end(), readBack.begin(), readBack.end());
        if (mismatch.first != data.end())
        {
            const auto index = static_cast<std::uint32_t>(mismatch.first - data.begin());
            ZANDREL_CHANNEL_LOG(Common::LogNotice, word, " flash verification failed");
            ZANDREL_CHANNEL_LOG(Common::LogError,
                                "Error verifying flash contents, first mismatch element index = ", index,
                                " (flash byte address = ", hexText(start + index), ")");
            return ZANDREL_ERROR_FLASH_VERIFY_FAILED;
        }
    }
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Programming ", word, " flash complete");
    return ZANDREL_SUCCESS;
}

// Sends the page command, streams the pages and then reads the acknowledgement, in that order.
// Addresses and counts are in pages, and nothing is erased here: the pages must have been erased
// beforehand, since programming flash can only turn ones into zeros.
ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramFlashPages(int target, std::uint32_t startPage,
                                                       std::uint32_t pageCount,
                                                       const std::vector<std::uint8_t>& buffer)
{
    const std::uint32_t page = flashPageSize(target);
    const char* word = flashTargetWord(target);
    // Worked out in 64 bits so that a large page count cannot wrap and pass the size check. With 3
    // pages of 256 bytes, 768 are expected: a buffer of 700 is too small, 800 is not page aligned,
    // and 1024 is accepted but only its first 768 bytes are sent.
    const std::uint64_t expected = std::uint64_t{pageCount} * page;
    if (buffer.size() < expected)
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word,
                            "SPI flash aborted - provided data smaller than expected size (expected size = ",
                            expected, " bytes, actual size = ", buffer.size(), " bytes");
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    }
    if (buffer.size() % page != 0)
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word,
                            " SPI flash aborted - provided data not page aligned");
        return ZANDREL_ERROR_NOT_PAGE_ALIGNED;
    }
    ReportProgress(ZandrelProgressFlashProgramming, ZandrelProgressStarted, 0);
    if (ZANDREL_RESULT sent = SendCommand(Protocol::commandWords(
            Protocol::ProgramSpiFlash, {static_cast<std::uint32_t>(target), startPage, pageCount}));
        sent != ZANDREL_SUCCESS)
        return sent;
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Programming ", pageCount, " pages to ", word,
                        " flash, start page address = ", hexText(startPage));
    const auto started = Os::now();
    // The firmware takes exactly the pages announced; anything more would be read as commands.
    const std::vector<std::uint8_t> pages(buffer.begin(),
                                          buffer.begin() + static_cast<std::ptrdiff_t>(expected));
    if (ZANDREL_RESULT streamed = StreamToDevice(pages, ZandrelProgressFlashProgramming,
                                                 std::string("Failed to program ") + word + " flash");
        streamed != ZANDREL_SUCCESS)
        return streamed;
    const double seconds = secondsSince(started);
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Elapsed page program time = ", seconds, " seconds (",
                        pageCount ? seconds * 1000.0 / pageCount : 0.0, " milliseconds per page)");
    return CheckAck(Protocol::ProgramSpiFlash, kLongestWaitMilliseconds);
}

// The sum is 64 bits wide and cannot wrap at 4 GiB. On a flash of 0x1000000 bytes, start 0xFFFF00
// with length 0x100 just fits and 0x101 does not. The separate test of start refuses an empty
// range that begins at the very end.
bool CFx3SlaveFifoChannel::rangeInsideFlash(int target, std::uint32_t start, std::uint64_t length) const
{
    const std::uint64_t capacity = flashCapacityBytes(target);
    return start < capacity && start + length <= capacity;
}

// Checks the start of a read and works out how many bytes it can deliver. count is set only on
// success, and callers must use it instead of length from then on. A length of 0 is not refused
// and gives a count of 0.
ZANDREL_RESULT CFx3SlaveFifoChannel::PrepareRead(int target, std::uint32_t start, std::uint32_t length,
                                                 std::uint32_t& count)
{
    if (ZANDREL_RESULT info = EnsureFlashInfo(target); info != ZANDREL_SUCCESS)
        return info;
    const char* word = flashTargetWord(target);
    ReportProgress(ZandrelProgressFlashRead, ZandrelProgressStarted, 0);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Reading ", length, " bytes from ", word,
                        " flash, start byte address = ", hexText(start));
    // A read that starts inside the flash ends at its end (a caller may read the whole flash with a large
    // length); from the end on there is nothing to read, and the space left would wrap.
    const std::uint64_t capacity = flashCapacityBytes(target);
    if (start >= capacity)
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Reading ", word,
                            " flash aborted - start byte address beyond the end of the flash");
        return ZANDREL_ERROR_DATA_LARGER_THAN_FLASH;
    }
    // With a capacity of 0x800000, a start of 0x7FFF00 and a length of 0x1000, the space left is
    // 0x100, so count becomes 0x100. The result never exceeds length, so the cast loses nothing.
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, capacity - start));
    return ZANDREL_SUCCESS;
}

// Requests length bytes and hands them to take in pieces as they arrive, each with its offset from
// the start of the range, so the caller decides where they go. The range must already be cut to
// the flash by PrepareRead.
ZANDREL_RESULT CFx3SlaveFifoChannel::ReceiveFlash(int target, std::uint32_t start, std::uint32_t length,
                                                  const StreamSink& take)
{
    const char* word = flashTargetWord(target);
    if (ZANDREL_RESULT sent = SendCommand(Protocol::commandWords(
            Protocol::ReadSpiFlash, {static_cast<std::uint32_t>(target), start, length}));
        sent != ZANDREL_SUCCESS)
        return sent;

    const auto started = Os::now();
    // The longer timeout covers the data stream only. It is set back before the result is looked
    // at, so that a failed read does not leave later commands with the long wait.
    SetTimeout(m_responseIn, kLongestWaitMilliseconds);
    ZANDREL_RESULT result = ReceiveStream(length, word, take);
    SetTimeout(m_responseIn, kDefaultTimeoutMilliseconds);
    if (result != ZANDREL_SUCCESS)
    {
        // The rest of the stream and its acknowledgement would otherwise be read as the next answers, and a
        // read of the same size would return these bytes as its own.
        BringIntoStep();
        return result;
    }
    const double seconds = secondsSince(started);
    // Reads of less than a MiB are common; the rate is given per MiB of what was actually read.
    const double mebibytes = length / 1048576.0;
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Elapsed read time = ", seconds, " seconds (",
                        mebibytes > 0 ? seconds / mebibytes : 0.0, " seconds per MB)");
    return CheckAck(Protocol::ReadSpiFlash, kDefaultTimeoutMilliseconds);
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ReadFlash(int target, std::uint32_t start, std::uint32_t length,
                                               std::vector<std::uint8_t>& buffer)
{
    std::uint32_t count = 0;
    if (ZANDREL_RESULT prepared = PrepareRead(target, start, length, count); prepared != ZANDREL_SUCCESS)
        return prepared;
    // The buffer gets its full size first because the pieces are copied into place by offset. If
    // the read then fails, it holds the pieces received so far followed by zeros, so callers must
    // go by the result.
    buffer.assign(count, 0);
    return ReceiveFlash(target, start, count,
                        [&](std::size_t offset, const std::uint8_t* bytes, std::size_t size) {
                            std::copy_n(bytes, size, buffer.begin() + static_cast<std::ptrdiff_t>(offset));
                            return ZANDREL_SUCCESS;
                        });
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ReadFlashToFile(int target, std::uint32_t start, std::uint32_t length,
                                                     const std::string& path)
{
    std::uint32_t count = 0;
    if (ZANDREL_RESULT prepared = PrepareRead(target, start, length, count); prepared != ZANDREL_SUCCESS)
        return prepared;
    // Piece by piece into the file, so that no more than a piece is held however long the range; the bytes go
    // where the path leads, and a failed read leaves there what Common::COutputFile describes.
    Common::COutputFile file(path);
    // written follows the file and read follows the device, so that the two kinds of failure can
    // be told apart afterwards. If the file does not open, no data are requested from the device.
    bool written = file.isOpen();
    ZANDREL_RESULT read = ZANDREL_SUCCESS;
    if (written)
        read =
            ReceiveFlash(target, start, count, [&](std::size_t, const std::uint8_t* bytes, std::size_t size) {
                // Returning an error ends the transfer early when the file takes no more;
                // ReceiveFlash then brings the channel back into step.
                written = file.append(bytes, size);
                return written ? ZANDREL_SUCCESS : ZANDREL_ERROR_FILE_WRITE_FAILED;
            });
    // A read failure while the file was still fine is the device's and is returned as it is,
    // without a commit. A failed append also makes read fail, but written is false then, so it
    // falls through to the file error below.
    if (written && read != ZANDREL_SUCCESS)
        return read;
    if (!written || !file.commit())
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, "Error writing to file ", path);
        return ZANDREL_ERROR_FILE_WRITE_FAILED;
    }
    return ZANDREL_SUCCESS;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ReadFlashChipToFile(int target, const std::string& path)
{
    if (ZANDREL_RESULT info = EnsureFlashInfo(target); info != ZANDREL_SUCCESS)
        return info;
    // The capacity is limited before the cast because lengths are 32 bits wide: a capacity of
    // 0x100000000 would otherwise turn into a length of 0.
    const auto capacity =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(flashCapacityBytes(target), 0xFFFFFFFFu));
    return ReadFlashToFile(target, 0, capacity, path);
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramFlashFromFile(int target, std::uint32_t start,
                                                          const std::string& path, bool preserve, bool verify)
{
    const char* word = flashTargetWord(target);
    if (!Common::fileExists(path))
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word, " flash aborted - file ", path,
                            " could not be found");
        return ZANDREL_ERROR_FILE_NOT_FOUND;
    }
    // Judged before anything is sent to the device.
    if (writesFx3Firmware(target, start))
    {
        // This check looks at the file by its path, so the log can name it. The bytes read later
        // are judged once more in ProgramFlash, which covers what is really written.
        if (const std::string problem = fx3FirmwareImageFileProblem(path); !problem.empty())
        {
            ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming FX3 flash aborted - file ", path,
                                " is not an FX3 firmware image: ", problem);
            return ZANDREL_ERROR_FIRMWARE_FILE_NOT_IMG;
        }
    }
    // The file is read no further than the flash can take from the start address.
    if (ZANDREL_RESULT info = EnsureFlashInfo(target); info != ZANDREL_SUCCESS)
        return info;
    const std::uint64_t capacity = flashCapacityBytes(target);
    // A start at or past the end gives a space of 0 instead of a difference that wraps to a huge
    // limit. With a capacity of 0x800000 and a start of 0x7F0000, at most 0x10000 bytes of file
    // are accepted.
    const std::uint64_t space = start < capacity ? capacity - start : 0;
    std::vector<std::uint8_t> bytes;
    switch (Common::readRegularFile(path, space, bytes))
    {
        case Common::EFileRead::Read:
            break;
        case Common::EFileRead::TooLarge:
            ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word, " flash aborted - file ", path,
                                " holds more data than the space available (", space, " bytes)");
            return ZANDREL_ERROR_FILE_NOT_FOUND;
        case Common::EFileRead::NotRegularFile:
            ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word, " flash aborted - ", path,
                                " is not a regular file");
            return ZANDREL_ERROR_FILE_NOT_FOUND;
        case Common::EFileRead::NotFound:
        case Common::EFileRead::Failed:
            ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word, " flash aborted - file ", path,
                                " could not be found");
            return ZANDREL_ERROR_FILE_NOT_FOUND;
    }
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word, " flash with file ", path);
    return ProgramFlash(target, start, bytes, preserve, verify);
}

// Programs a pattern over the range and always reads it back. The pattern stays in the flash
// afterwards: preserve concerns the bytes around the range, not the old contents of the range
// itself.
ZANDREL_RESULT CFx3SlaveFifoChannel::TestFlash(int target, std::uint32_t start, std::uint32_t size,
                                               bool preserve, int pattern)
{
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Testing ", flashTargetWord(target),
                        " flash, start byte address = ", hexText(start), ", test data size = ", size);
    // The range is checked before the test data are built: they are as large as the range.
    if (ZANDREL_RESULT prepared = PrepareProgramming(target, start, size); prepared != ZANDREL_SUCCESS)
        return prepared;
    std::vector<std::uint8_t> data;
    switch (pattern)
    {
        case ZandrelTestPatternRandom:
            Common::fillRandomBytes(size, data);
            break;
        case ZandrelTestPatternAscending:
            Common::fillIncrementingBytes(size, data);
            break;
        case ZandrelTestPatternAllOnes:
            data.assign(size, 0xFF);
            break;
        // Every value that is not one of the three patterns above, unknown ones included, gives
        // zeros and is not refused.
        default:
            data.assign(size, 0x00);
            break;
    }
    // A test pattern is not firmware, wherever it goes.
    return ProgramPrepared(target, start, data, preserve, true);
}
} // namespace Zandrel
