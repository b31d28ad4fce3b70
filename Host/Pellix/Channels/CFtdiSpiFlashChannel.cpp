/*
 * Drives a SPI NOR flash over the SPI channel: it identifies the part, then reads, erases,
 * programs and verifies it using the geometry derived from its ID. Each erase or page program
 * passes through WriteCycle, which sends write enable and the command and polls until the flash is
 * idle. When a cycle ends in failure, m_unfinishedCycleLimit remembers how long the flash may
 * still be busy, and later operations wait that out first. Range operations follow a plan: save
 * the boundary bytes, erase, put those bytes back, then program the data. Bytes that can't be put
 * back are saved to a file.
 */
#include "Pellix/Channels/CFtdiSpiFlashChannel.h"

#include <algorithm>

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "Common/PreservedFlashBytes.h"
#include "Os/Os.h"
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"
#include "Pellix/Wrappers/CFtdiMpsseInterface.h"

namespace Pellix
{
namespace
{
constexpr std::uint8_t kReadJedecId = 0x9F;
constexpr std::uint8_t kWriteEnable = 0x06;
constexpr std::uint8_t kReadStatusRegister1 = 0x05;
constexpr std::uint8_t kReadStatusRegister2 = 0x35;
constexpr std::uint8_t kWriteStatusRegisters = 0x01;
constexpr std::uint8_t kChipErase = 0xC7;
// Clocked out after the address of a read command, before the flash starts to answer.
constexpr std::uint8_t kDummyByte = 0x00;
// Bit 0 of status register 1, the bit WaitWhileBusy polls; it is set while an erase, program or
// status write is running.
constexpr std::uint8_t kBusyBit = 0x01;
// Bit 1 of status register 2, changed by SetDataWidth.
constexpr std::uint8_t kQuadEnableBit = 0x02;

// Equal to the SPI channel's own piece size, so each flash read stays one driver call. A larger
// value would be split there, and the release flag sent with the first part would end the flash
// command early.
constexpr std::uint32_t kReadPieceSize = 65536;

// Chip erase takes up to a few seconds per MiB on the slowest parts; allow ample time beyond that.
constexpr std::chrono::milliseconds kChipEraseTimePerMiB(20000);
// The floor decides for parts up to 30 MiB, where 30 * 20000 ms reaches the same 600000 ms.
constexpr std::chrono::milliseconds kChipEraseMinimumTime(600000);

double secondsBetween(Os::Duration start, Os::Duration end)
{
    return std::chrono::duration<double>(end - start).count();
}
} // namespace

// Before C++17 a static constexpr member needs a definition outside the class once it is bound to
// a reference, which copying a duration into a by-value parameter does.
constexpr std::chrono::milliseconds CFtdiSpiFlashChannel::kStatusWriteTimeLimit;
constexpr std::chrono::milliseconds CFtdiSpiFlashChannel::kPageProgramTimeLimit;
constexpr std::chrono::milliseconds CFtdiSpiFlashChannel::kSectorEraseTimeLimit;

CFtdiSpiFlashChannel::CFtdiSpiFlashChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing)
    : CFtdiSpiFlashChannel(deviceIndex, listing, std::make_unique<CFtdiFtd2xxInterface>(),
                           std::make_unique<CFtdiMpsseInterface>())
{
}

CFtdiSpiFlashChannel::CFtdiSpiFlashChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                                           std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                                           std::unique_ptr<IFtdiMpsseInterface> mpsse)
    : CFtdiSpiChannel(deviceIndex, listing, std::move(ftd2xx), std::move(mpsse))
{
}

// Needs the geometry of an identified part. 16 MiB gives 320000 ms and is raised to the 600000 ms
// floor; 64 MiB gives 1280000 ms.
std::chrono::milliseconds CFtdiSpiFlashChannel::ChipEraseTimeLimit() const
{
    std::uint64_t mebibytes = m_geometry.size >> 20;
    return std::max(kChipEraseMinimumTime, kChipEraseTimePerMiB * static_cast<std::int64_t>(mebibytes));
}

// One complete flash command: chip select is asserted at the start and released at the end, and
// the release is what makes the flash act on a write or erase command.
PELLIX_RESULT CFtdiSpiFlashChannel::SendFrame(const Common::ByteVector& command)
{
    return Write(command, static_cast<std::uint32_t>(command.size()), true, true);
}

// For commands with no answer that are followed at once by another transfer, as in WriteCycle.
PELLIX_RESULT CFtdiSpiFlashChannel::SendHeldFrame(const Common::ByteVector& command)
{
    return WriteHeldFrame(command, static_cast<std::uint32_t>(command.size()), true, true);
}

// Chip select stays asserted between the two halves: the write asserts it without releasing, and
// the read releases it without asserting. The flash would drop the command if it were released in
// between.
PELLIX_RESULT CFtdiSpiFlashChannel::SendThenReceive(const Common::ByteVector& command, std::uint32_t count,
                                                    Common::ByteVector& received)
{
    // The command and the read of its answer go out in one USB write.
    PELLIX_RESULT result = WriteHeldFrame(command, static_cast<std::uint32_t>(command.size()), true, false);
    if (result != PELLIX_SUCCESS)
        return result;
    return Read(received, count, false, true);
}

PELLIX_RESULT CFtdiSpiFlashChannel::ReadRegister(std::uint8_t opcode, std::uint8_t& value)
{
    Common::ByteVector received;
    PELLIX_RESULT result = SendThenReceive(Common::ByteVector{opcode}, 1, received);
    // The caller's value is changed only when the read succeeded.
    if (result == PELLIX_SUCCESS)
        value = received[0];
    return result;
}

// Opcode followed by the address, most significant byte first. Address 0x012345 gives 01 23 45
// with three-byte addressing and 00 01 23 45 with four. In three-byte form bits 24 and up are
// dropped, so the address must lie below 16 MiB.
Common::ByteVector CFtdiSpiFlashChannel::AddressedCommand(std::uint8_t opcode, std::uint32_t address) const
{
    Common::ByteVector command{opcode};
    if (m_geometry.fourByteAddressing)
        command.push_back(static_cast<std::uint8_t>(address >> 24));
    command.push_back(static_cast<std::uint8_t>(address >> 16));
    command.push_back(static_cast<std::uint8_t>(address >> 8));
    command.push_back(static_cast<std::uint8_t>(address));
    return command;
}

PELLIX_RESULT CFtdiSpiFlashChannel::IdentifyFlash()
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    Common::ByteVector id;
    result = SendThenReceive(Common::ByteVector{kReadJedecId}, 3, id);
    if (result != PELLIX_SUCCESS)
        return result;
    // The first byte received becomes the highest: EF 40 18 gives 0xEF4018.
    std::uint32_t jedecId =
        (static_cast<std::uint32_t>(id[0]) << 16) | (static_cast<std::uint32_t>(id[1]) << 8) | id[2];
    // All zeros or all ones is what a data line stuck at one level reads as, so no flash has
    // answered. The geometry and m_identified keep their earlier values.
    if (jedecId == 0x000000 || jedecId == 0xFFFFFF)
    {
        KIV_LOG(Common::LogError, LogPrefix(), "Invalid SPI flash ID (read value = ", HexWord(jedecId), ")");
        return PELLIX_ERROR_SPI_FLASH_JEDEC_ID;
    }
    m_geometry = GeometryOfJedecId(jedecId);
    KIV_LOG(Common::LogInformational, LogPrefix(), "SPI flash ID = ", HexWord(jedecId),
            ", capacity = ", m_geometry.megabits / 8, "MB");
    if (m_geometry.largeSectorPart)
        KIV_LOG(Common::LogInformational, LogPrefix(),
                "Detected SPI flash is type Spansion S25FL512S, using 512-byte page programming granularity");
    // Set last, so IdentifyWhenNeeded skips the query only when a valid geometry is in place.
    // Calling IdentifyFlash directly always asks the flash again.
    m_identified = true;
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiFlashChannel::IdentifyWhenNeeded()
{
    return m_identified ? PELLIX_SUCCESS : IdentifyFlash();
}

PELLIX_RESULT CFtdiSpiFlashChannel::WriteEnable()
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    return SendFrame(Common::ByteVector{kWriteEnable});
}

PELLIX_RESULT CFtdiSpiFlashChannel::ReadStatusRegister(std::uint8_t& value)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    return ReadRegister(kReadStatusRegister1, value);
}

// Polls status register 1 until the busy bit clears, a read fails or the limit passes. Success is
// the only result that proves the flash idle.
PELLIX_RESULT CFtdiSpiFlashChannel::WaitWhileBusy(std::chrono::milliseconds limit)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    // Polls go back to back: each is a USB round trip of a command and a 1-byte read, which paces them, and
    // the next page or sector follows as soon as the flash is ready.
    const Os::Duration start = Os::now();
    for (;;)
    {
        std::uint8_t status = 0;
        result = ReadStatusRegister(status);
        if (result != PELLIX_SUCCESS)
            return result;
        if ((status & kBusyBit) == 0)
        {
            // The flash is idle, so no earlier cycle can still be running and later operations
            // need no wait.
            m_unfinishedCycleLimit = std::chrono::milliseconds::zero();
            return PELLIX_SUCCESS;
        }
        // Tested after a poll, so the flash is asked at least once even with a very short limit,
        // and a flash that becomes ready late is still accepted if that poll shows it.
        if (Os::now() - start > limit)
        {
            KIV_LOG(Common::LogError, LogPrefix(), "SPI flash still busy after ", limit.count(),
                    " milliseconds (status register = 0x", Common::toHexStringA(status), "), giving up");
            return PELLIX_ERROR_FLASH_BUSY_TIMEOUT;
        }
    }
}

// The sum is formed in 64 bits: 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and seem to fit. A range
// that ends exactly at the flash size is accepted. The size must already be known from
// identification.
bool CFtdiSpiFlashChannel::RangeFits(std::uint32_t address, std::uint64_t length, const char* operation) const
{
    if (static_cast<std::uint64_t>(address) + length <= m_geometry.size)
        return true;
    KIV_LOG(Common::LogError, LogPrefix(), "Can't ", operation, " flash - the range of ", length,
            " bytes from address ", HexWord(address), " runs past the end of the flash (", m_geometry.size,
            " bytes)");
    return false;
}

// Zero means nothing is pending. Otherwise the limit of the failed cycle applies again, and
// WaitWhileBusy clears it on success; on failure it stays for the next attempt.
PELLIX_RESULT CFtdiSpiFlashChannel::WaitForUnfinishedCycle()
{
    if (m_unfinishedCycleLimit == std::chrono::milliseconds::zero())
        return PELLIX_SUCCESS;
    PELLIX_RESULT result = OpenWhenClosed();
    return result == PELLIX_SUCCESS ? WaitWhileBusy(m_unfinishedCycleLimit) : result;
}

// The order matters: identification supplies the size that RangeFits compares against, and the
// wait lets an interrupted cycle end, since a busy flash doesn't answer array reads.
PELLIX_RESULT CFtdiSpiFlashChannel::PrepareRead(std::uint32_t address, std::uint32_t length)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = IdentifyWhenNeeded();
    if (result == PELLIX_SUCCESS)
        result = WaitForUnfinishedCycle();
    if (result != PELLIX_SUCCESS)
        return result;
    return RangeFits(address, length, "read") ? PELLIX_SUCCESS : PELLIX_ERROR_INVALID_ARGUMENT;
}

PELLIX_RESULT CFtdiSpiFlashChannel::FastRead(std::uint32_t address, std::uint32_t length,
                                             Common::ByteVector& buffer)
{
    PELLIX_RESULT result = PrepareRead(address, length);
    if (result != PELLIX_SUCCESS)
        return result;
    // Resized only after the range is accepted, so a refused read leaves the caller's buffer
    // alone. If a later piece fails, the buffer holds the pieces read so far.
    buffer.resize(length);
    return ReadPieces(address, length, [&](std::uint32_t offset, const Common::ByteVector& piece) {
        std::copy(piece.begin(), piece.end(), buffer.begin() + offset);
        return PELLIX_SUCCESS;
    });
}

// Reads the range piece by piece and hands each to the sink with its offset from the start of the
// range, in ascending order. The caller must have run PrepareRead. 150000 bytes give two pieces of
// 65536 and a last one of 18928.
PELLIX_RESULT CFtdiSpiFlashChannel::ReadPieces(std::uint32_t address, std::uint32_t length,
                                               const PieceSink& take)
{
    m_flashProgress.Report(kProgressRead, PELLIX_PROGRESS_STARTED, 0);
    std::uint32_t wholePieces = length / kReadPieceSize;
    std::uint32_t remainder = length % kReadPieceSize;
    Common::ByteVector piece;
    // Each piece is a read command of its own with its own address, so chip select may be released
    // between pieces.
    auto readPiece = [&](std::uint32_t offset, std::uint32_t size) {
        Common::ByteVector command = AddressedCommand(m_geometry.readOpcode, address + offset);
        command.push_back(kDummyByte);
        PELLIX_RESULT pieceResult = SendThenReceive(command, size, piece);
        if (pieceResult != PELLIX_SUCCESS)
            return pieceResult;
        // The sinks go by the size of the piece, one copying all of it and the other appending all
        // of it, so it has to be exact.
        piece.resize(size);
        // A failure returned by the sink, such as a full disk, ends the read just as a bus failure
        // does.
        return take(offset, piece);
    };
    PELLIX_RESULT result = PELLIX_SUCCESS;
    for (std::uint32_t i = 0; i < wholePieces; ++i)
    {
        m_flashProgress.Report(kProgressRead, PELLIX_PROGRESS_RUNNING,
                               static_cast<int>((100ull * i) / wholePieces));
        result = readPiece(i * kReadPieceSize, kReadPieceSize);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    if (remainder > 0)
    {
        result = readPiece(wholePieces * kReadPieceSize, remainder);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    m_flashProgress.Report(kProgressRead, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

// For callers that don't need to know how far a failed run got.
PELLIX_RESULT CFtdiSpiFlashChannel::ProgramPages(std::uint32_t firstPage, std::uint32_t pageCount,
                                                 const Common::ByteVector& pages)
{
    std::uint32_t pagesDone = 0;
    return ProgramPageRun(firstPage, pageCount, pages, pagesDone);
}

// Programs consecutive pages, one write cycle each. On return pagesDone holds how many are
// complete, also after a failure, which lets ProgramSpan resume behind them.
PELLIX_RESULT CFtdiSpiFlashChannel::ProgramPageRun(std::uint32_t firstPage, std::uint32_t pageCount,
                                                   const Common::ByteVector& pages, std::uint32_t& pagesDone)
{
    pagesDone = 0;
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    const std::uint32_t pageSize = m_geometry.pageSize;
    // The buffer must cover the requested pages and hold whole pages only. For two 256-byte pages
    // 512 bytes pass, 500 are too few and 600 fail the alignment test.
    if (pages.size() < static_cast<std::uint64_t>(pageCount) * pageSize)
        return PELLIX_ERROR_INVALID_ARGUMENT;
    if (pages.size() % pageSize != 0)
        return PELLIX_ERROR_FLASH_PAGE_ALIGNMENT;

    const Os::Duration start = Os::now();
    m_flashProgress.Report(kProgressProgram, PELLIX_PROGRESS_STARTED, 0);
    for (std::uint32_t i = 0; i < pageCount; ++i)
    {
        m_flashProgress.Report(kProgressProgram, PELLIX_PROGRESS_RUNNING,
                               static_cast<int>((100ull * i) / pageCount));
        // Page numbers become byte addresses here: page 3 of 256 bytes starts at 0x300.
        Common::ByteVector command =
            AddressedCommand(m_geometry.pageProgramOpcode, (firstPage + i) * pageSize);
        auto page = pages.begin() + static_cast<std::ptrdiff_t>(i) * pageSize;
        // The page data follows the address in the same frame, because the flash takes both under
        // one chip-select assertion.
        command.insert(command.end(), page, page + pageSize);
        result = WriteCycle(command, kPageProgramTimeLimit);
        if (result != PELLIX_SUCCESS)
            return result;
        // Counted only after WriteCycle has seen the flash idle again; a page that failed part-way
        // is not included.
        ++pagesDone;
    }
    double seconds = secondsBetween(start, Os::now());
    // The test for zero pages avoids dividing by zero in the average.
    KIV_LOG(Common::LogNotice, LogPrefix(), "Elapsed time = ", seconds, " seconds (",
            pageCount ? seconds * 1000 / pageCount : 0.0, " milliseconds per page)");
    m_flashProgress.Report(kProgressProgram, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

// Expressed as a single run of full-size sectors. The start address is computed in 64 bits because
// sector number times sector size can exceed 32.
PELLIX_RESULT CFtdiSpiFlashChannel::EraseSectors(std::uint32_t firstSector, std::uint32_t sectorCount)
{
    return EraseRuns(
        {{std::uint64_t{firstSector} * m_geometry.sectorSize, m_geometry.sectorSize, sectorCount}});
}

// Erases the runs in order, one write cycle per unit, and stops at the first failure with the
// earlier units already erased.
PELLIX_RESULT CFtdiSpiFlashChannel::EraseRuns(const std::vector<Common::FlashEraseRun_t>& runs)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    std::uint32_t sectorCount = 0;
    for (const Common::FlashEraseRun_t& run : runs)
        sectorCount += run.count;
    const Os::Duration start = Os::now();
    m_flashProgress.Report(kProgressErase, PELLIX_PROGRESS_STARTED, 0);
    // Counts units across all runs, so progress doesn't restart with each run. With 15 small
    // sectors and one large, the ninth unit reports 100 * 8 / 16 = 50 percent. If there are no
    // units, the division is not reached.
    std::uint32_t i = 0;
    for (const Common::FlashEraseRun_t& run : runs)
    {
        // The unit size selects the command: a full sector uses the sector opcode, any other size
        // the small-sector opcode.
        const std::uint8_t opcode = run.unitSize == m_geometry.sectorSize ? m_geometry.sectorEraseOpcode
                                                                          : m_geometry.smallSectorEraseOpcode;
        for (std::uint32_t unit = 0; unit < run.count; ++unit, ++i)
        {
            m_flashProgress.Report(kProgressErase, PELLIX_PROGRESS_RUNNING,
                                   static_cast<int>((100ull * i) / sectorCount));
            // The third unit of a run at 0x1000 with 4096-byte units is erased at 0x1000 + 2 *
            // 0x1000 = 0x3000.
            result =
                WriteCycle(AddressedCommand(opcode, static_cast<std::uint32_t>(
                                                        run.address + std::uint64_t{unit} * run.unitSize)),
                           kSectorEraseTimeLimit);
            if (result != PELLIX_SUCCESS)
                return result;
        }
    }
    double seconds = secondsBetween(start, Os::now());
    KIV_LOG(Common::LogNotice, LogPrefix(), "Elapsed time = ", seconds, " seconds (",
            sectorCount ? seconds * 1000 / sectorCount : 0.0, " milliseconds per block)");
    m_flashProgress.Report(kProgressErase, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

// Identification comes first because the time limit is derived from the flash size.
PELLIX_RESULT CFtdiSpiFlashChannel::EraseChip()
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = IdentifyWhenNeeded();
    if (result == PELLIX_SUCCESS)
        result = WriteCycle(Common::ByteVector{kChipErase}, ChipEraseTimeLimit());
    return result;
}

// Common path of page programs, sector erases and the chip erase. The limit is the longest time
// the flash may stay busy with this command.
PELLIX_RESULT CFtdiSpiFlashChannel::WriteCycle(const Common::ByteVector& command,
                                               std::chrono::milliseconds limit)
{
    // Write enable and the command need no answer: they go out in one USB write with the first status poll.
    PELLIX_RESULT result = OpenWhenClosed();
    // A flash still busy with an earlier cycle would ignore both the write enable and the command.
    // If this wait fails nothing is sent, and the earlier limit stays recorded.
    if (result == PELLIX_SUCCESS)
        result = WaitForUnfinishedCycle();
    if (result != PELLIX_SUCCESS)
        return result;
    // The flash clears its write-enable latch after each program or erase, so the enable is sent
    // anew for each cycle.
    result = SendHeldFrame(Common::ByteVector{kWriteEnable});
    if (result == PELLIX_SUCCESS)
        result = SendHeldFrame(command);
    if (result == PELLIX_SUCCESS)
        result = WaitWhileBusy(limit);
    // Recorded for a failed send as well as a failed wait, since the command may have reached the
    // flash and started.
    if (result != PELLIX_SUCCESS)
        m_unfinishedCycleLimit = limit;
    return result;
}

// A zero length succeeds without touching the flash contents. Otherwise this is WriteRange with no
// data and programming switched off.
PELLIX_RESULT CFtdiSpiFlashChannel::EraseRange(std::uint32_t address, std::uint32_t length,
                                               bool preserveBoundaryData)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = IdentifyWhenNeeded();
    if (result != PELLIX_SUCCESS || length == 0)
        return result;
    if (!RangeFits(address, length, "erase"))
        return PELLIX_ERROR_INVALID_ARGUMENT;
    return WriteRange(address, length, Common::ByteVector(), preserveBoundaryData, false);
}

// Carries out the plan for a range that the caller has already checked against the flash size.
// Erasing works on whole sectors, so bytes next to the range that share a sector with it are read
// first and written back.
PELLIX_RESULT CFtdiSpiFlashChannel::WriteRange(std::uint32_t address, std::uint32_t length,
                                               const Common::ByteVector& data, bool preserveBoundaryData,
                                               bool program)
{
    const Common::FlashGeometry_t geometry{m_geometry.size, m_geometry.pageSize, m_geometry.sectorSize,
                                           m_geometry.smallSectorSize};
    const Common::FlashRangePlan_t plan =
        Common::planFlashRange(geometry, address, length, preserveBoundaryData, program);

    Common::ByteVector head;
    Common::ByteVector tail;
    PELLIX_RESULT result = PELLIX_SUCCESS;
    // Both kept parts must be in memory before anything is erased; if either read fails, the flash
    // is left as it was.
    if (!plan.keepHead.empty())
        result = FastRead(static_cast<std::uint32_t>(plan.keepHead.begin),
                          static_cast<std::uint32_t>(plan.keepHead.size()), head);
    if (result == PELLIX_SUCCESS && !plan.keepTail.empty())
        result = FastRead(static_cast<std::uint32_t>(plan.keepTail.begin),
                          static_cast<std::uint32_t>(plan.keepTail.size()), tail);
    if (result != PELLIX_SUCCESS)
        return result;

    // The result is held, not returned at once, because a failed erase may already have cleared
    // sectors whose kept bytes must go back.
    const PELLIX_RESULT erased = EraseRuns(plan.erase);
    // After a failed erase only the kept bytes go back: the data would land on sectors that may not have
    // been erased.
    const Common::ByteVector image =
        Common::composeFlashImage(plan, head, erased == PELLIX_SUCCESS ? data : Common::ByteVector(), tail);
    // The image is indexed from this flash address, so a span's bytes lie at span.begin -
    // imageStart.
    const std::uint64_t imageStart = plan.image().begin;
    // Kept bytes go back before the data pages: they exist only in memory until then, while the
    // caller still has the data.
    const PELLIX_RESULT restored =
        RestoreKeptBytes(plan, imageStart, image, head, tail, erased != PELLIX_SUCCESS);
    // The erase failure is the cause, so it is reported ahead of what the restore returned.
    if (erased != PELLIX_SUCCESS)
        return erased;
    if (restored != PELLIX_SUCCESS)
        return restored;
    for (const Common::FlashSpan_t& span : plan.dataPages)
    {
        bool failedOnce = false;
        // Data pages get a single attempt, as the caller can repeat the whole operation.
        result = ProgramSpan(span, imageStart, image, 1, failedOnce);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiFlashChannel::SettleAfterFailure()
{
    // The channel's next transfer (the first busy poll) brings the channel back into step itself.
    PELLIX_RESULT result = OpenWhenClosed();
    // The flash may still run the last erase it was given: one sector at most, whose datasheet maximum is 3 s
    // on the slowest part in use (64 KiB: 3 s N25Q, 2 s W25Q and MX25L, 1 s MT25QL, 650 ms S25FL-S; 256 KiB
    // on the S25FL512S: 2.6 s). The sector limit allows ten times that.
    if (result == PELLIX_SUCCESS)
        result = WaitWhileBusy(kSectorEraseTimeLimit);
    return result;
}

// Programs one span of whole pages from the image, resuming after a failure at the first
// unfinished page. If 4 of 10 pages were done, the next attempt starts at firstPage + 4 with 6
// pages. failedOnce is set on failure and not cleared, so it stays true even when a retry
// succeeds.
PELLIX_RESULT CFtdiSpiFlashChannel::ProgramSpan(const Common::FlashSpan_t& span, std::uint64_t imageStart,
                                                const Common::ByteVector& image, int attempts,
                                                bool& failedOnce)
{
    const std::uint32_t pageSize = m_geometry.pageSize;
    const auto firstPage = static_cast<std::uint32_t>(span.begin / pageSize);
    const auto pageCount = static_cast<std::uint32_t>(span.size() / pageSize);
    // With imageStart 0x1000 and a span from 0x1200, the bytes start at offset 0x200 in the image.
    const auto offset = static_cast<std::ptrdiff_t>(span.begin - imageStart);
    std::uint32_t done = 0;
    PELLIX_RESULT result = PELLIX_SUCCESS;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt > 0)
        {
            result = SettleAfterFailure();
            // A flash that didn't settle uses up this attempt; programming is not tried while it
            // may be busy.
            if (result != PELLIX_SUCCESS)
                continue;
        }
        // A page that failed half-way is programmed again with the same bytes, which changes nothing that
        // was already right.
        const auto from = image.begin() + offset + static_cast<std::ptrdiff_t>(done) * pageSize;
        const Common::ByteVector pages(from,
                                       image.begin() + offset + static_cast<std::ptrdiff_t>(span.size()));
        std::uint32_t doneNow = 0;
        result = ProgramPageRun(firstPage + done, pageCount - done, pages, doneNow);
        done += doneNow;
        if (result == PELLIX_SUCCESS)
            return result;
        failedOnce = true;
    }
    return result;
}

// Writes the saved boundary bytes back and works out which of them, if any, are lost. Head and
// tail are judged separately, so only the part that didn't get back is saved to a file. The first
// failure met is returned.
PELLIX_RESULT CFtdiSpiFlashChannel::RestoreKeptBytes(const Common::FlashRangePlan_t& plan,
                                                     std::uint64_t imageStart,
                                                     const Common::ByteVector& image,
                                                     const Common::ByteVector& head,
                                                     const Common::ByteVector& tail, bool afterFailure)
{
    if (plan.restorePages.empty())
        return PELLIX_SUCCESS;
    struct KeptBytes_t
    {
        const Common::FlashSpan_t& span;
        const Common::ByteVector& bytes;
        bool lost;
    } kept[] = {{plan.keepHead, head, false}, {plan.keepTail, tail, false}};

    // A flash that is still busy ignores the pages sent to it without a word, so after a failure the bytes
    // go back only once it is settled, and are read back to know that they did.
    bool failedOnce = afterFailure;
    // When the flash doesn't settle, nothing is programmed and each restore span below counts as
    // failed.
    PELLIX_RESULT firstFailure = afterFailure ? SettleAfterFailure() : PELLIX_SUCCESS;
    const bool settled = firstFailure == PELLIX_SUCCESS;
    for (const Common::FlashSpan_t& span : plan.restorePages)
    {
        const PELLIX_RESULT result =
            settled ? ProgramSpan(span, imageStart, image, kRestoreAttempts, failedOnce) : firstFailure;
        // A failed span doesn't end the loop: the remaining spans may still be written.
        if (result == PELLIX_SUCCESS)
            continue;
        if (firstFailure == PELLIX_SUCCESS)
            firstFailure = result;
        // Spans include begin but not end. A kept part 0x1000 to 0x1180 and a failed span 0x1100
        // to 0x1200 overlap, so that part is lost; a span starting at 0x1180 would not affect it.
        for (KeptBytes_t& bytes : kept)
            bytes.lost = bytes.lost ||
                         (!bytes.span.empty() && bytes.span.begin < span.end && span.begin < bytes.span.end);
    }
    for (KeptBytes_t& bytes : kept)
    {
        if (bytes.span.empty())
            continue;
        // Read back only if something failed on the way, even when a retry then succeeded. A part
        // already known to be lost goes straight to the file.
        if (!bytes.lost && failedOnce)
        {
            const PELLIX_RESULT back = CheckWrittenBack(bytes.span, bytes.bytes);
            bytes.lost = back != PELLIX_SUCCESS;
            if (firstFailure == PELLIX_SUCCESS)
                firstFailure = back;
        }
        if (bytes.lost)
            KeepUnrestoredBytes(bytes.span, bytes.bytes);
    }
    return firstFailure;
}

// Compares what the flash now holds with the saved copy. A failed read counts as not restored too,
// since the caller looks for success only.
PELLIX_RESULT CFtdiSpiFlashChannel::CheckWrittenBack(const Common::FlashSpan_t& kept,
                                                     const Common::ByteVector& bytes)
{
    Common::ByteVector readBack;
    const PELLIX_RESULT result =
        FastRead(static_cast<std::uint32_t>(kept.begin), static_cast<std::uint32_t>(kept.size()), readBack);
    if (result != PELLIX_SUCCESS)
        return result;
    return readBack == bytes ? PELLIX_SUCCESS : PELLIX_ERROR_FLASH_VERIFY;
}

void CFtdiSpiFlashChannel::KeepUnrestoredBytes(const Common::FlashSpan_t& kept,
                                               const Common::ByteVector& bytes)
{
    // An empty path means that the copy could not be written, and the log line then says so.
    const std::string path = Common::savePreservedFlashBytes("Pellix", SerialNumber(), kept.begin, bytes);
    KIV_LOG(Common::LogError, LogPrefix(), "Could not write back the preserved flash bytes ",
            HexWord(static_cast<std::uint32_t>(kept.begin)), " to ",
            HexWord(static_cast<std::uint32_t>(kept.end - 1)), " (", kept.size(), " bytes); ",
            path.empty() ? std::string("no copy of them could be kept")
                         : "a copy of them is kept in " + path);
}

PELLIX_RESULT CFtdiSpiFlashChannel::PrepareProgram(std::uint32_t address, std::uint64_t length)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = IdentifyWhenNeeded();
    if (result != PELLIX_SUCCESS)
        return result;
    // An address at or past the end leaves no space; subtracting there would wrap to a huge value.
    // The length is 64 bits wide so that an oversized buffer is compared in full.
    const std::uint64_t space = address < m_geometry.size ? m_geometry.size - address : 0;
    if (length > space)
    {
        KIV_LOG(Common::LogError, LogPrefix(), "Can't program flash - too much data (", length,
                " bytes) for the space available (", space, " bytes)");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiFlashChannel::Program(std::uint32_t address, const Common::ByteVector& data,
                                            bool preserveBoundaryData, bool verify)
{
    PELLIX_RESULT result = PrepareProgram(address, data.size());
    // Empty data is a success once the flash is identified, with nothing erased.
    if (result != PELLIX_SUCCESS || data.empty())
        return result;
    // The narrowing loses nothing, because PrepareProgram has limited the size to the space in the
    // flash.
    result = WriteRange(address, static_cast<std::uint32_t>(data.size()), data, preserveBoundaryData, true);
    if (result != PELLIX_SUCCESS || !verify)
        return result;
    return VerifyAgainst(address, data);
}

PELLIX_RESULT CFtdiSpiFlashChannel::VerifyAgainst(std::uint32_t address, const Common::ByteVector& data)
{
    Common::ByteVector readBack;
    PELLIX_RESULT result = FastRead(address, static_cast<std::uint32_t>(data.size()), readBack);
    if (result != PELLIX_SUCCESS)
        return result;
    // FastRead has sized readBack to match data, so the comparison stays inside both buffers. The
    // logged index counts from the start of the data, not from flash address 0.
    auto mismatch = std::mismatch(data.begin(), data.end(), readBack.begin());
    if (mismatch.first == data.end())
        return PELLIX_SUCCESS;
    KIV_LOG(Common::LogError, LogPrefix(),
            "Error verifying flash contents, first mismatch element index = ", mismatch.first - data.begin());
    return PELLIX_ERROR_FLASH_VERIFY;
}

PELLIX_RESULT CFtdiSpiFlashChannel::ProgramFromFile(std::uint32_t address, const std::string& path,
                                                    bool preserveBoundaryData, bool verify)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    // Tested before identification, so a wrong path costs no flash query.
    if (!Common::fileExists(path))
        return PELLIX_ERROR_FILE_NOT_FOUND;
    // The file is read no further than the flash can take from the address.
    result = IdentifyWhenNeeded();
    if (result != PELLIX_SUCCESS)
        return result;
    // Bounds what is loaded into memory: at address 0xF00000 of a 16 MiB part, at most 1 MiB is
    // accepted.
    const std::uint32_t space = address < m_geometry.size ? m_geometry.size - address : 0;
    Common::ByteVector data;
    switch (Common::readRegularFile(path, space, data))
    {
        case Common::EFileRead::Read:
            return Program(address, data, preserveBoundaryData, verify);
        case Common::EFileRead::NotFound:
            return PELLIX_ERROR_FILE_NOT_FOUND;
        case Common::EFileRead::TooLarge:
            KIV_LOG(Common::LogError, LogPrefix(), "Can't program flash - file ", path,
                    " holds more data than the space available (", space, " bytes)");
            return PELLIX_ERROR_FILE_READ;
        // Neither case has data to program, so both leave the switch for the general read error.
        case Common::EFileRead::NotRegularFile:
        case Common::EFileRead::Failed:
            break;
    }
    return PELLIX_ERROR_FILE_READ;
}

// Switches quad mode through a read-modify-write of the status registers. The write command
// carries both registers, so register 1 is read as well and sent back unchanged.
PELLIX_RESULT CFtdiSpiFlashChannel::SetDataWidth(bool x4)
{
    std::uint8_t register1 = 0;
    std::uint8_t register2 = 0;
    PELLIX_RESULT result = WaitForUnfinishedCycle();
    if (result == PELLIX_SUCCESS)
        result = ReadRegister(kReadStatusRegister1, register1);
    if (result == PELLIX_SUCCESS)
        result = ReadRegister(kReadStatusRegister2, register2);
    // Comes after the two reads, directly before the status write it permits.
    if (result == PELLIX_SUCCESS)
        result = WriteEnable();
    if (result != PELLIX_SUCCESS)
        return result;
    // Only the quad-enable bit changes: 0x41 becomes 0x43 when x4 is set, and 0x43 becomes 0x41
    // when it is not.
    std::uint8_t newRegister2 =
        static_cast<std::uint8_t>((register2 & ~kQuadEnableBit) | (x4 ? kQuadEnableBit : 0));
    result = SendFrame(Common::ByteVector{kWriteStatusRegisters, register1, newRegister2});
    // The status write is a write cycle of its own: what comes next must wait until it is done.
    if (result == PELLIX_SUCCESS)
        result = WaitWhileBusy(kStatusWriteTimeLimit);
    // This path bypasses WriteCycle, so it has to record the possibly running cycle itself.
    if (result != PELLIX_SUCCESS)
        m_unfinishedCycleLimit = kStatusWriteTimeLimit;
    if (result == PELLIX_SUCCESS)
        result = ReadRegister(kReadStatusRegister2, register2);
    return result;
}

PELLIX_RESULT CFtdiSpiFlashChannel::ReadToFile(std::uint32_t address, std::uint32_t length,
                                               const std::string& path)
{
    PELLIX_RESULT result = PrepareRead(address, length);
    if (result != PELLIX_SUCCESS)
        return result;
    // Piece by piece into the file, so that no more than a piece is held however long the range; the bytes go
    // where the path leads, and a failed read leaves there what Common::COutputFile describes.
    Common::COutputFile file(path);
    // Tells a file failure from a flash failure: it turns false if the file can't be opened or an
    // append fails, and stays true when only the read went wrong.
    bool written = file.isOpen();
    if (written)
        result = ReadPieces(address, length, [&](std::uint32_t, const Common::ByteVector& piece) {
            written = file.append(piece.data(), piece.size());
            return written ? PELLIX_SUCCESS : PELLIX_ERROR_FILE_WRITE;
        });
    // With the file still good the flash error is returned as it is; file trouble is logged and
    // reported as a write error below.
    if (written && result != PELLIX_SUCCESS)
        return result;
    // The commit is reached only after the whole range has been read and appended.
    if (!written || !file.commit())
    {
        KIV_LOG(Common::LogError, LogPrefix(), "Error writing to file ", path);
        return PELLIX_ERROR_FILE_WRITE;
    }
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiFlashChannel::ReadChipToFile(const std::string& path)
{
    // Identification can't be left to ReadToFile, because the size passed to it is taken from the
    // geometry before that call begins.
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = IdentifyWhenNeeded();
    if (result != PELLIX_SUCCESS)
        return result;
    return ReadToFile(0, m_geometry.size, path);
}

// Beyond the SPI settings, both channels must agree on whether a flash was identified, on the
// listed geometry values and on the state of the flash progress table.
bool CFtdiSpiFlashChannel::operator==(const CFtdiSpiFlashChannel& other) const
{
    const SpiFlashGeometry_t& mine = m_geometry;
    const SpiFlashGeometry_t& theirs = other.m_geometry;
    return m_identified == other.m_identified && mine.jedecId == theirs.jedecId && mine.size == theirs.size &&
           mine.pageSize == theirs.pageSize && mine.fourByteAddressing == theirs.fourByteAddressing &&
           mine.pageProgramOpcode == theirs.pageProgramOpcode &&
           mine.sectorEraseOpcode == theirs.sectorEraseOpcode && mine.readOpcode == theirs.readOpcode &&
           m_flashProgress == other.m_flashProgress && CFtdiSpiChannel::operator==(other);
}
} // namespace Pellix
