// SPI-flash operations of the slave-FIFO channel on the FX3's boot flash and on the module's flash. The
// firmware runs the flash commands; the host works out erase units, page alignment, preservation of the
// bytes around a range, and verification.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "Common/FileHelpers.h"
#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3CommandProtocol.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace Zandrel
{
namespace Protocol = Fx3CommandProtocol;

namespace
{
double secondsSince(Os::Duration start)
{
    return std::chrono::duration<double>(Os::now() - start).count();
}

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return !file.fail();
}
} // namespace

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
    ReportProgress(ZandrelProgressFlashErase, ZandrelProgressRunning, -1);
    return CheckAck(Protocol::EraseFlashChip, kLongestWaitMilliseconds);
}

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
        ReportProgress(ZandrelProgressFlashErase, ZandrelProgressRunning,
                       static_cast<int>(static_cast<std::uint64_t>(unit) * 100 / count));
        const ZANDREL_RESULT progress = CheckProgressStatus(code);
        if (progress == ZANDREL_ERROR_ACK_COMMAND_MISMATCH || progress == ZANDREL_ERROR_ACK_STATUS)
        {
            // The firmware goes on with the units it was given and acknowledges at the end; those packets
            // are dropped here so that the next command does not take them for its own answer.
            DiscardResponses();
            return progress;
        }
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

ZANDREL_RESULT CFx3SlaveFifoChannel::EraseRange(int target, std::uint32_t start, std::uint32_t length,
                                                bool preserve)
{
    if (ZANDREL_RESULT info = EnsureFlashInfo(target); info != ZANDREL_SUCCESS)
        return info;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    const std::uint64_t capacity = flashCapacityBytes(target);
    if (start >= capacity)
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Erasing ", flashTargetWord(target),
                            " flash aborted - start byte address beyond the end of the flash");
        return ZANDREL_ERROR_DATA_LARGER_THAN_FLASH;
    }
    // Nothing lies past the end of the flash: a range that reaches beyond it ends there.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start} + length, capacity);
    const std::uint64_t unit = flashEraseUnit(target);
    const std::uint64_t firstUnit = start / unit;
    const std::uint64_t lastUnit = (end - 1) / unit;
    const std::uint64_t unitsToEnd = capacity / unit - firstUnit;
    const auto count = static_cast<std::uint32_t>(std::min(lastUnit - firstUnit + 1, unitsToEnd));
    const std::uint64_t unitsStart = firstUnit * unit;
    const std::uint64_t unitsEnd = std::min((lastUnit + 1) * unit, capacity);

    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> tail;
    if (preserve)
    {
        if (start % unit != 0)
        {
            if (ZANDREL_RESULT read = ReadFlash(target, static_cast<std::uint32_t>(unitsStart),
                                                static_cast<std::uint32_t>(start - unitsStart), head);
                read != ZANDREL_SUCCESS)
                return read;
        }
        if (end % unit != 0 && end < unitsEnd)
        {
            if (ZANDREL_RESULT read = ReadFlash(target, static_cast<std::uint32_t>(end),
                                                static_cast<std::uint32_t>(unitsEnd - end), tail);
                read != ZANDREL_SUCCESS)
                return read;
        }
    }

    const bool bigUnits = unit == 256u * 1024u;
    const std::uint32_t code =
        bigUnits ? Protocol::EraseSpiFlash256kBlocks : Protocol::EraseSpiFlash64kBlocks;
    const auto startBlock = static_cast<std::uint32_t>(bigUnits ? start >> 18 : start >> 16);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Erasing ", count,
                        bigUnits ? " 256k blocks from " : " 64k blocks from ", flashTargetWord(target),
                        " flash, start block address = ", hexText(startBlock));
    if (ZANDREL_RESULT erased = EraseUnits(target, code, startBlock, count); erased != ZANDREL_SUCCESS)
        return erased;

    if (head.empty() && tail.empty())
        return ZANDREL_SUCCESS;
    const std::uint32_t page = flashPageSize(target);
    const auto firstPage = static_cast<std::uint32_t>(unitsStart / page);
    if (start / page == (end - 1) / page)
    {
        std::vector<std::uint8_t> buffer = head;
        buffer.insert(buffer.end(), static_cast<std::size_t>(end - start), 0xFF);
        buffer.insert(buffer.end(), tail.begin(), tail.end());
        return ProgramFlashPages(target, firstPage, static_cast<std::uint32_t>(buffer.size() / page), buffer);
    }
    if (!head.empty())
    {
        if (start % page != 0)
            head.resize(head.size() + page - start % page, 0xFF);
        if (ZANDREL_RESULT restored =
                ProgramFlashPages(target, firstPage, static_cast<std::uint32_t>(head.size() / page), head);
            restored != ZANDREL_SUCCESS)
            return restored;
    }
    if (!tail.empty())
    {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(end % page), 0xFF);
        buffer.insert(buffer.end(), tail.begin(), tail.end());
        return ProgramFlashPages(target, static_cast<std::uint32_t>(end / page),
                                 static_cast<std::uint32_t>(buffer.size() / page), buffer);
    }
    return ZANDREL_SUCCESS;
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramFlash(int target, std::uint32_t start,
                                                  const std::vector<std::uint8_t>& data, bool preserve,
                                                  bool verify)
{
    if (ZANDREL_RESULT info = EnsureFlashInfo(target); info != ZANDREL_SUCCESS)
        return info;
    if (data.empty())
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    const std::uint64_t length = data.size();
    const char* word = flashTargetWord(target);
    ReportProgress(ZandrelProgressFlashProgramming, ZandrelProgressStarted, 0);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Programming ", length, " bytes to ", word,
                        " flash, start byte address = ", hexText(start));
    if (std::uint64_t{start} + length > flashCapacityBytes(target))
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word,
                            " SPI flash aborted - data larger than available space");
        return ZANDREL_ERROR_DATA_LARGER_THAN_FLASH;
    }
    if (ZANDREL_RESULT erased = EraseRange(target, start, static_cast<std::uint32_t>(length), preserve);
        erased != ZANDREL_SUCCESS)
        return erased;

    const std::uint32_t page = flashPageSize(target);
    const std::uint32_t offset = start % page;
    const std::uint64_t end = std::uint64_t{start} + length;
    std::vector<std::uint8_t> buffer;
    if (offset > 0)
    {
        if (preserve)
        {
            if (ZANDREL_RESULT read = ReadFlash(target, start - offset, offset, buffer);
                read != ZANDREL_SUCCESS)
                return read;
        }
        else
        {
            buffer.assign(offset, 0xFF);
        }
    }
    buffer.insert(buffer.end(), data.begin(), data.end());
    if (end % page != 0)
    {
        const auto fill = static_cast<std::uint32_t>(page - end % page);
        std::vector<std::uint8_t> after(fill, 0xFF);
        if (preserve)
        {
            if (ZANDREL_RESULT read = ReadFlash(target, static_cast<std::uint32_t>(end), fill, after);
                read != ZANDREL_SUCCESS)
                return read;
        }
        buffer.insert(buffer.end(), after.begin(), after.end());
    }
    if (ZANDREL_RESULT programmed = ProgramFlashPages(
            target, (start - offset) / page, static_cast<std::uint32_t>(buffer.size() / page), buffer);
        programmed != ZANDREL_SUCCESS)
        return programmed;

    if (verify)
    {
        std::vector<std::uint8_t> readBack;
        if (ZANDREL_RESULT read = ReadFlash(target, start, static_cast<std::uint32_t>(length), readBack);
            read != ZANDREL_SUCCESS)
            return read;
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

ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramFlashPages(int target, std::uint32_t startPage,
                                                       std::uint32_t pageCount,
                                                       const std::vector<std::uint8_t>& buffer)
{
    const std::uint32_t page = flashPageSize(target);
    const char* word = flashTargetWord(target);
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

ZANDREL_RESULT CFx3SlaveFifoChannel::ReadFlash(int target, std::uint32_t start, std::uint32_t length,
                                               std::vector<std::uint8_t>& buffer)
{
    if (ZANDREL_RESULT info = EnsureFlashInfo(target); info != ZANDREL_SUCCESS)
        return info;
    const char* word = flashTargetWord(target);
    ReportProgress(ZandrelProgressFlashRead, ZandrelProgressStarted, 0);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Reading ", length, " bytes from ", word,
                        " flash, start byte address = ", hexText(start));
    const std::uint64_t capacity = flashCapacityBytes(target);
    if (start >= capacity)
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Reading ", word,
                            " flash aborted - start byte address beyond the end of the flash");
        return ZANDREL_ERROR_DATA_LARGER_THAN_FLASH;
    }
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, capacity - start));
    if (ZANDREL_RESULT sent = SendCommand(Protocol::commandWords(
            Protocol::ReadSpiFlash, {static_cast<std::uint32_t>(target), start, count}));
        sent != ZANDREL_SUCCESS)
        return sent;
    buffer.assign(count, 0);

    const auto started = Os::now();
    SetTimeout(m_responseIn, kLongestWaitMilliseconds);
    ZANDREL_RESULT result = ReceiveStream(buffer, word);
    SetTimeout(m_responseIn, kDefaultTimeoutMilliseconds);
    if (result != ZANDREL_SUCCESS)
    {
        // The rest of the stream and its acknowledgement would otherwise be read as the next answers, and a
        // read of the same size would return these bytes as its own.
        DiscardResponses();
        return result;
    }
    const double seconds = secondsSince(started);
    // Reads of less than a MiB are common; the rate is given per MiB of what was actually read.
    const double mebibytes = count / 1048576.0;
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Elapsed read time = ", seconds, " seconds (",
                        mebibytes > 0 ? seconds / mebibytes : 0.0, " seconds per MB)");
    return CheckAck(Protocol::ReadSpiFlash, kDefaultTimeoutMilliseconds);
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ReadFlashToFile(int target, std::uint32_t start, std::uint32_t length,
                                                     const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (ZANDREL_RESULT read = ReadFlash(target, start, length, bytes); read != ZANDREL_SUCCESS)
        return read;
    if (!writeWholeFile(path, bytes))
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
    const auto capacity =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(flashCapacityBytes(target), 0xFFFFFFFFu));
    return ReadFlashToFile(target, 0, capacity, path);
}

ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramFlashFromFile(int target, std::uint32_t start,
                                                          const std::string& path, bool preserve, bool verify)
{
    const char* word = flashTargetWord(target);
    std::vector<std::uint8_t> bytes;
    if (!Common::fileExists(path) || !readWholeFile(path, bytes))
    {
        ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word, " flash aborted - file ", path,
                            " could not be found");
        return ZANDREL_ERROR_FILE_NOT_FOUND;
    }
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", word, " flash with file ", path);
    return ProgramFlash(target, start, bytes, preserve, verify);
}

ZANDREL_RESULT CFx3SlaveFifoChannel::TestFlash(int target, std::uint32_t start, std::uint32_t size,
                                               bool preserve, int pattern)
{
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Testing ", flashTargetWord(target),
                        " flash, start byte address = ", hexText(start), ", test data size = ", size);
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
        default:
            data.assign(size, 0x00);
            break;
    }
    return ProgramFlash(target, start, data, preserve, true);
}
} // namespace Zandrel
