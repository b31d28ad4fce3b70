#include "Channels/CFtdiSpiFlashChannel.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "Os/Os.h"
#include "Wrappers/CFtdiFtd2xxInterface.h"
#include "Wrappers/CFtdiMpsseInterface.h"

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
constexpr std::uint8_t kDummyByte = 0x00;
constexpr std::uint8_t kBusyBit = 0x01;
constexpr std::uint8_t kQuadEnableBit = 0x02;
constexpr std::uint8_t kErasedByte = 0xFF;

constexpr std::uint32_t kReadPieceSize = 65536;

// Polls go back to back first, so a page that is done within a round trip or two costs nothing more. A
// longer wait is then polled with pauses of about 1/64 of the time waited so far (1 to 16 ms), which keeps
// the lateness below a few percent while a chip erase of minutes costs thousands of polls, not a million;
// the pauses also let the clock run on under virtual time.
constexpr int kBackToBackPolls = 16;
constexpr std::chrono::milliseconds kShortestPollPause(1);
constexpr std::chrono::milliseconds kLongestPollPause(16);

// Chip erase takes up to a few seconds per MiB on the slowest parts; allow ample time beyond that.
constexpr std::chrono::milliseconds kChipEraseTimePerMiB(20000);
constexpr std::chrono::milliseconds kChipEraseMinimumTime(600000);

double secondsBetween(Os::Duration start, Os::Duration end)
{
    return std::chrono::duration<double>(end - start).count();
}
} // namespace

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

std::chrono::milliseconds CFtdiSpiFlashChannel::ChipEraseTimeLimit() const
{
    std::uint64_t mebibytes = m_geometry.size >> 20;
    return std::max(kChipEraseMinimumTime, kChipEraseTimePerMiB * static_cast<std::int64_t>(mebibytes));
}

PELLIX_RESULT CFtdiSpiFlashChannel::SendFrame(const Common::ByteVector& command)
{
    return Write(command, static_cast<std::uint32_t>(command.size()), true, true);
}

PELLIX_RESULT CFtdiSpiFlashChannel::SendThenReceive(const Common::ByteVector& command, std::uint32_t count,
                                                    Common::ByteVector& received)
{
    PELLIX_RESULT result = Write(command, static_cast<std::uint32_t>(command.size()), true, false);
    if (result != PELLIX_SUCCESS)
        return result;
    return Read(received, count, false, true);
}

PELLIX_RESULT CFtdiSpiFlashChannel::ReadRegister(std::uint8_t opcode, std::uint8_t& value)
{
    Common::ByteVector received;
    PELLIX_RESULT result = SendThenReceive(Common::ByteVector{opcode}, 1, received);
    if (result == PELLIX_SUCCESS)
        value = received[0];
    return result;
}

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
    std::uint32_t jedecId =
        (static_cast<std::uint32_t>(id[0]) << 16) | (static_cast<std::uint32_t>(id[1]) << 8) | id[2];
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

PELLIX_RESULT CFtdiSpiFlashChannel::WaitWhileBusy(std::chrono::milliseconds limit)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    const Os::Duration start = Os::now();
    for (int polls = 1;; ++polls)
    {
        std::uint8_t status = 0;
        result = ReadStatusRegister(status);
        if (result != PELLIX_SUCCESS)
            return result;
        if ((status & kBusyBit) == 0)
            return PELLIX_SUCCESS;
        if (Os::now() - start > limit)
        {
            KIV_LOG(Common::LogError, LogPrefix(), "SPI flash still busy after ", limit.count(),
                    " milliseconds (status register = 0x", Common::toHexStringA(status), "), giving up");
            return PELLIX_ERROR_FLASH_BUSY_TIMEOUT;
        }
        if (polls >= kBackToBackPolls)
        {
            Os::Duration pause = (Os::now() - start) / 64;
            Os::sleepFor(std::clamp<Os::Duration>(pause, kShortestPollPause, kLongestPollPause));
        }
    }
}

bool CFtdiSpiFlashChannel::RangeFits(std::uint32_t address, std::uint64_t length, const char* operation) const
{
    if (static_cast<std::uint64_t>(address) + length <= m_geometry.size)
        return true;
    KIV_LOG(Common::LogError, LogPrefix(), "Can't ", operation, " flash - the range of ", length,
            " bytes from address ", HexWord(address), " runs past the end of the flash (", m_geometry.size,
            " bytes)");
    return false;
}

PELLIX_RESULT CFtdiSpiFlashChannel::FastRead(std::uint32_t address, std::uint32_t length,
                                             Common::ByteVector& buffer)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = IdentifyWhenNeeded();
    if (result != PELLIX_SUCCESS)
        return result;
    if (!RangeFits(address, length, "read"))
        return PELLIX_ERROR_INVALID_ARGUMENT;
    m_flashProgress.Report(kProgressRead, PELLIX_PROGRESS_STARTED, 0);
    buffer.resize(length);
    std::uint32_t wholePieces = length / kReadPieceSize;
    std::uint32_t remainder = length % kReadPieceSize;
    Common::ByteVector piece;
    auto readPiece = [&](std::uint32_t offset, std::uint32_t size) {
        Common::ByteVector command = AddressedCommand(m_geometry.readOpcode, address + offset);
        command.push_back(kDummyByte);
        PELLIX_RESULT pieceResult = SendThenReceive(command, size, piece);
        if (pieceResult == PELLIX_SUCCESS)
            std::copy(piece.begin(), piece.begin() + size, buffer.begin() + offset);
        return pieceResult;
    };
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

PELLIX_RESULT CFtdiSpiFlashChannel::ProgramPages(std::uint32_t firstPage, std::uint32_t pageCount,
                                                 const Common::ByteVector& pages)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    const std::uint32_t pageSize = m_geometry.pageSize;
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
        Common::ByteVector command =
            AddressedCommand(m_geometry.pageProgramOpcode, (firstPage + i) * pageSize);
        auto page = pages.begin() + static_cast<std::ptrdiff_t>(i) * pageSize;
        command.insert(command.end(), page, page + pageSize);
        result = WriteCycle(command, kPageProgramTimeLimit);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    double seconds = secondsBetween(start, Os::now());
    KIV_LOG(Common::LogNotice, LogPrefix(), "Elapsed time = ", seconds, " seconds (",
            pageCount ? seconds * 1000 / pageCount : 0.0, " milliseconds per page)");
    m_flashProgress.Report(kProgressProgram, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiFlashChannel::EraseSectors(std::uint32_t firstSector, std::uint32_t sectorCount)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    const Os::Duration start = Os::now();
    m_flashProgress.Report(kProgressErase, PELLIX_PROGRESS_STARTED, 0);
    for (std::uint32_t i = 0; i < sectorCount; ++i)
    {
        m_flashProgress.Report(kProgressErase, PELLIX_PROGRESS_RUNNING,
                               static_cast<int>((100ull * i) / sectorCount));
        result = WriteCycle(
            AddressedCommand(m_geometry.sectorEraseOpcode, (firstSector + i) * m_geometry.sectorSize),
            kSectorEraseTimeLimit);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    double seconds = secondsBetween(start, Os::now());
    KIV_LOG(Common::LogNotice, LogPrefix(), "Elapsed time = ", seconds, " seconds (",
            sectorCount ? seconds * 1000 / sectorCount : 0.0, " milliseconds per block)");
    m_flashProgress.Report(kProgressErase, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiFlashChannel::EraseChip()
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = IdentifyWhenNeeded();
    if (result == PELLIX_SUCCESS)
        result = WriteCycle(Common::ByteVector{kChipErase}, ChipEraseTimeLimit());
    return result;
}

PELLIX_RESULT CFtdiSpiFlashChannel::WriteCycle(const Common::ByteVector& command,
                                               std::chrono::milliseconds limit)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = WriteEnable();
    if (result == PELLIX_SUCCESS)
        result = SendFrame(command);
    if (result == PELLIX_SUCCESS)
        result = WaitWhileBusy(limit);
    return result;
}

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

    const std::uint64_t sectorSize = m_geometry.sectorSize;
    const std::uint64_t pageSize = m_geometry.pageSize;
    const std::uint64_t first = address;
    const std::uint64_t last = first + length - 1;
    const std::uint64_t firstSector = first / sectorSize;
    const std::uint64_t lastSector = last / sectorSize;
    const std::uint64_t sectorCount = lastSector - firstSector + 1;
    const std::uint64_t alignedStart = firstSector * sectorSize;
    const std::uint64_t alignedEnd = (lastSector + 1) * sectorSize;

    if (!preserveBoundaryData)
        return EraseSectors(static_cast<std::uint32_t>(firstSector), static_cast<std::uint32_t>(sectorCount));

    Common::ByteVector head;
    if (first % sectorSize != 0)
    {
        result = FastRead(static_cast<std::uint32_t>(alignedStart),
                          static_cast<std::uint32_t>(first - alignedStart), head);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    Common::ByteVector tail;
    if ((last + 1) % sectorSize != 0)
    {
        result = FastRead(static_cast<std::uint32_t>(last + 1),
                          static_cast<std::uint32_t>(alignedEnd - (last + 1)), tail);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    result = EraseSectors(static_cast<std::uint32_t>(firstSector), static_cast<std::uint32_t>(sectorCount));
    if (result != PELLIX_SUCCESS)
        return result;

    if (first / pageSize == last / pageSize)
    {
        Common::ByteVector image = head;
        image.insert(image.end(), length, kErasedByte);
        image.insert(image.end(), tail.begin(), tail.end());
        return ProgramWhole(static_cast<std::uint32_t>(alignedStart), image);
    }
    if (!head.empty())
    {
        if (first % pageSize != 0)
            head.insert(head.end(), pageSize - first % pageSize, kErasedByte);
        result = ProgramWhole(static_cast<std::uint32_t>(alignedStart), head);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    if (!tail.empty())
    {
        std::uint64_t lead = (last + 1) % pageSize;
        tail.insert(tail.begin(), lead, kErasedByte);
        result = ProgramWhole(static_cast<std::uint32_t>(last + 1 - lead), tail);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiFlashChannel::ProgramWhole(std::uint32_t firstAddress, const Common::ByteVector& image)
{
    return ProgramPages(firstAddress / m_geometry.pageSize,
                        static_cast<std::uint32_t>(image.size() / m_geometry.pageSize), image);
}

PELLIX_RESULT CFtdiSpiFlashChannel::Program(std::uint32_t address, const Common::ByteVector& data,
                                            bool preserveBoundaryData, bool verify)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = IdentifyWhenNeeded();
    if (result != PELLIX_SUCCESS || data.empty())
        return result;
    const std::uint64_t length = data.size();
    const std::uint64_t space = address < m_geometry.size ? m_geometry.size - address : 0;
    if (length > space)
    {
        KIV_LOG(Common::LogError, LogPrefix(), "Can't program flash - too much data (", length,
                " bytes) for the space available (", space, " bytes)");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    result = EraseRange(address, static_cast<std::uint32_t>(length), preserveBoundaryData);
    if (result != PELLIX_SUCCESS)
        return result;

    // Whole pages only: the parts of the first and last page outside the range are filled with what they
    // must keep, the erased value unless their old bytes are preserved.
    const std::uint32_t pageSize = m_geometry.pageSize;
    const std::uint32_t headLength = address % pageSize;
    const std::uint64_t end = address + length;
    const std::uint32_t tailLength =
        end % pageSize ? pageSize - static_cast<std::uint32_t>(end % pageSize) : 0;
    Common::ByteVector image;
    if (headLength > 0)
    {
        if (preserveBoundaryData)
        {
            result = FastRead(address - headLength, headLength, image);
            if (result != PELLIX_SUCCESS)
                return result;
        }
        else
            image.assign(headLength, kErasedByte);
    }
    image.insert(image.end(), data.begin(), data.end());
    if (tailLength > 0)
    {
        Common::ByteVector tail(tailLength, kErasedByte);
        if (preserveBoundaryData)
        {
            result = FastRead(static_cast<std::uint32_t>(end), tailLength, tail);
            if (result != PELLIX_SUCCESS)
                return result;
        }
        image.insert(image.end(), tail.begin(), tail.end());
    }
    result = ProgramWhole(address - headLength, image);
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
    if (!Common::fileExists(path))
        return PELLIX_ERROR_FILE_NOT_FOUND;
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        return PELLIX_ERROR_FILE_READ;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return PELLIX_ERROR_FILE_READ;
    Common::ByteVector data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return PELLIX_ERROR_FILE_READ;
    return Program(address, data, preserveBoundaryData, verify);
}

PELLIX_RESULT CFtdiSpiFlashChannel::SetDataWidth(bool x4)
{
    std::uint8_t register1 = 0;
    std::uint8_t register2 = 0;
    PELLIX_RESULT result = ReadRegister(kReadStatusRegister1, register1);
    if (result == PELLIX_SUCCESS)
        result = ReadRegister(kReadStatusRegister2, register2);
    if (result == PELLIX_SUCCESS)
        result = WriteEnable();
    if (result != PELLIX_SUCCESS)
        return result;
    std::uint8_t newRegister2 =
        static_cast<std::uint8_t>((register2 & ~kQuadEnableBit) | (x4 ? kQuadEnableBit : 0));
    result = SendFrame(Common::ByteVector{kWriteStatusRegisters, register1, newRegister2});
    // The status write is a write cycle of its own: what comes next must wait until it is done.
    if (result == PELLIX_SUCCESS)
        result = WaitWhileBusy(kStatusWriteTimeLimit);
    if (result == PELLIX_SUCCESS)
        result = ReadRegister(kReadStatusRegister2, register2);
    return result;
}

PELLIX_RESULT CFtdiSpiFlashChannel::ReadToFile(std::uint32_t address, std::uint32_t length,
                                               const std::string& path)
{
    Common::ByteVector data;
    PELLIX_RESULT result = FastRead(address, length, data);
    if (result != PELLIX_SUCCESS)
        return result;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (file)
        file.close();
    if (!file)
    {
        KIV_LOG(Common::LogError, LogPrefix(), "Error writing to file ", path);
        return PELLIX_ERROR_FILE_WRITE;
    }
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiFlashChannel::ReadChipToFile(const std::string& path)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result == PELLIX_SUCCESS)
        result = IdentifyWhenNeeded();
    if (result != PELLIX_SUCCESS)
        return result;
    return ReadToFile(0, m_geometry.size, path);
}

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
