// Data streams after a command (flash pages, flash reads, FPGA bitstreams) and the I2C transfers, whose data
// travel inside the command packets.

#include <algorithm>
#include <chrono>

#include "Common/FileHelpers.h"
#include "CyUsb/CyUsbDevice.h"
#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3CommandProtocol.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace Zandrel
{
namespace Protocol = Fx3CommandProtocol;

namespace
{
constexpr auto kI2cReadPause = std::chrono::milliseconds(100);
constexpr std::uint32_t kI2cReadAckTimeoutMilliseconds = 10000;
// Three command words and the I2C block come before the data in a write packet.
constexpr std::size_t kI2cWriteOverhead = 12 + Protocol::kI2cBlockSize;
// A flash read is handed on 64 KiB at a time, whole packets at every USB speed: a read into a file holds no
// more than that, while the file is still written in pieces large enough to cost nothing beside the USB.
constexpr std::size_t kStreamPieceSize = 64 * 1024;

// Whole percent, rounded down: 1 of 3 gives 33. The product is formed in 64 bits before the
// division, and a total of zero gives 0 instead of dividing by it.
int percent(std::uint64_t done, std::uint64_t total)
{
    return total ? static_cast<int>(done * 100 / total) : 0;
}
} // namespace

// Expects the command that announces data.size() bytes to have gone out already, and leaves the
// final acknowledgement to the caller. With 1024-byte packets, 2500 bytes go as two full packets
// and one that holds 452 bytes and padding. Empty data send nothing and succeed.
ZANDREL_RESULT CFx3SlaveFifoChannel::StreamToDevice(const std::vector<std::uint8_t>& data, int operation,
                                                    const std::string& failurePrefix)
{
    const std::size_t packetSize = PacketSize(m_commandOut);
    const std::size_t fullPackets = data.size() / packetSize;
    const std::size_t remainder = data.size() % packetSize;
    std::vector<std::uint8_t> packet(packetSize);
    for (std::size_t i = 0; i < fullPackets; ++i)
    {
        // Reported before the packet goes, so the value stays below 100: four packets give 0, 25,
        // 50 and 75.
        ReportProgress(operation, ZandrelProgressRunning, percent(i, fullPackets));
        // Transfer takes a writable buffer, so the constant data pass through this one reused
        // packet.
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * packetSize), packetSize, packet.begin());
        long transferred = static_cast<long>(packetSize);
        if (!Transfer(m_commandOut, packet.data(), transferred))
        {
            ZANDREL_CHANNEL_LOG(Common::LogError, failurePrefix, ", error sending data packet ", i, " of ",
                                fullPackets);
            WriteTransferDump(m_commandOut, transferred);
            // The failed packet counts as owed, with the full ones after it and the padded tail if
            // there is one. With 10 full packets and a remainder, a failure at i = 7 leaves 10 - 7
            // + 1 = 4.
            AbandonStreamToDevice(fullPackets - i + (remainder > 0 ? 1 : 0));
            return ZANDREL_ERROR_TRANSFER_TO_DEVICE;
        }
    }
    if (remainder == 0)
        return ZANDREL_SUCCESS;
    // Shrinks the packet to the last remainder bytes before it is padded, so nothing of the
    // previous full packet is sent again.
    packet.assign(data.end() - static_cast<std::ptrdiff_t>(remainder), data.end());
    Protocol::padToPacket(packet, packetSize);
    long transferred = static_cast<long>(packetSize);
    if (!Transfer(m_commandOut, packet.data(), transferred))
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, failurePrefix, ", error sending end data packet");
        WriteTransferDump(m_commandOut, transferred);
        AbandonStreamToDevice(1);
        return ZANDREL_ERROR_TRANSFER_TO_DEVICE;
    }
    return ZANDREL_SUCCESS;
}

void CFx3SlaveFifoChannel::AbandonStreamToDevice(std::size_t packetsOwed)
{
    // A packet whose transfer failed has not reached the firmware; should it have, the one packet too many
    // is answered as an unknown command, and dropped with the rest.
    m_packetsOwed = packetsOwed;
    // The count must be stored before this call, which works it off. The result is dropped because
    // the caller returns its own transfer error; a channel that is still out of step tries again
    // before its next command.
    BringIntoStep();
}

// Hands the data to take in ascending offsets without gaps. The pointer is good only during the
// call, since the piece buffer is used again for the next one. Progress counts full packets, so a
// read shorter than one packet reports no running progress here.
ZANDREL_RESULT CFx3SlaveFifoChannel::ReceiveStream(std::uint32_t count, const char* targetWord,
                                                   const StreamSink& take)
{
    const std::size_t packetSize = PacketSize(m_responseIn);
    const std::size_t fullPackets = count / packetSize;
    const std::size_t remainder = count % packetSize;
    // 64 packets of 1024 bytes or 128 of 512. The lower bound of one keeps the loop advancing even
    // if a packet were larger than a piece.
    const std::size_t packetsPerPiece = std::max<std::size_t>(1, kStreamPieceSize / packetSize);
    std::vector<std::uint8_t> piece;
    for (std::size_t first = 0; first < fullPackets; first += packetsPerPiece)
    {
        // The last piece may be smaller: 100 full packets at 64 per piece give pieces of 64 and 36
        // packets.
        piece.resize(std::min(packetsPerPiece, fullPackets - first) * packetSize);
        for (std::size_t offset = 0; offset < piece.size(); offset += packetSize)
        {
            // The packet's index in the whole read, not in the piece, so that progress and the log
            // run on across pieces.
            const std::size_t i = first + offset / packetSize;
            ReportProgress(ZandrelProgressFlashRead, ZandrelProgressRunning, percent(i, fullPackets));
            // Set anew for each packet, because Transfer overwrites it with the count that
            // arrived.
            long transferred = static_cast<long>(packetSize);
            // A short packet would leave a hole in the data: it fails like a lost one.
            if (!Transfer(m_responseIn, piece.data() + offset, transferred) ||
                static_cast<std::size_t>(transferred) < packetSize)
            {
                ZANDREL_CHANNEL_LOG(Common::LogError, "Failed to read ", targetWord,
                                    " flash, error receiving data packet ", i, " of ", fullPackets);
                WriteTransferDump(m_responseIn, transferred);
                return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
            }
        }
        if (ZANDREL_RESULT taken = take(first * packetSize, piece.data(), piece.size());
            taken != ZANDREL_SUCCESS)
            return taken;
    }
    if (remainder == 0)
        return ZANDREL_SUCCESS;
    // A whole packet is asked for although only the remainder is needed. Any answer of at least
    // remainder bytes will do, and what follows them is ignored.
    std::vector<std::uint8_t> packet(packetSize, 0xFF);
    long transferred = static_cast<long>(packetSize);
    if (!Transfer(m_responseIn, packet.data(), transferred) ||
        static_cast<std::size_t>(transferred) < remainder)
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, "Failed to read ", targetWord,
                            " flash, error receiving end data packet");
        WriteTransferDump(m_responseIn, transferred);
        return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
    }
    // For 2500 bytes in 1024-byte packets this hands on 452 bytes at offset 2048.
    return take(fullPackets * packetSize, packet.data(), remainder);
}

// Runs in three steps that must keep their order: the command with the length, the stream, the
// acknowledgement. A failed step ends the operation with its own code, and nothing is streamed
// unless the command went out.
ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramFpga(const std::vector<std::uint8_t>& bitstream)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    const auto length = static_cast<std::uint32_t>(bitstream.size());
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming ", length, " bytes to FPGA");
    ReportProgress(ZandrelProgressFpgaProgramming, ZandrelProgressStarted, 0);
    // Announces the true byte count; the padding that StreamToDevice adds to the last packet is
    // not part of it.
    if (ZANDREL_RESULT sent = SendCommand(Protocol::commandWords(Protocol::ProgramFpga, {length}));
        sent != ZANDREL_SUCCESS)
        return sent;
    if (ZANDREL_RESULT streamed =
            StreamToDevice(bitstream, ZandrelProgressFpgaProgramming, "Failed to program FPGA");
        streamed != ZANDREL_SUCCESS)
        return streamed;
    // Waits up to 15 minutes rather than the default 3 seconds, and only after the last data
    // packet has gone.
    return CheckAck(Protocol::ProgramFpga, kLongestWaitMilliseconds);
}

// Reads the file completely before anything is sent, so a refused file leaves the device
// untouched. Each refusal returns the same code, and only the log tells some of the reasons apart.
// Whether the channel is open is checked later, in ProgramFpga.
ZANDREL_RESULT CFx3SlaveFifoChannel::ProgramFpgaFromFile(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    switch (Common::readRegularFile(path, kLargestFpgaImageBytes, bytes))
    {
        case Common::EFileRead::Read:
            break;
        case Common::EFileRead::TooLarge:
            ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming FPGA aborted - file ", path,
                                " is larger than ", kLargestFpgaImageBytes, " bytes");
            return ZANDREL_ERROR_FILE_NOT_FOUND;
        case Common::EFileRead::NotRegularFile:
            ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming FPGA aborted - ", path,
                                " is not a regular file");
            return ZANDREL_ERROR_FILE_NOT_FOUND;
        case Common::EFileRead::NotFound:
        case Common::EFileRead::Failed:
            ZANDREL_CHANNEL_LOG(Common::LogNotice, "Programming FPGA aborted - file ", path,
                                " could not be found");
            return ZANDREL_ERROR_FILE_NOT_FOUND;
    }
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Programming FPGA with file ", path);
    return ProgramFpga(bytes);
}

// Splits the data into chunks that each fit one command packet and are acknowledged one by one.
// The first failure ends the write, and chunks acknowledged before it stay written in the device.
ZANDREL_RESULT CFx3SlaveFifoChannel::WriteI2c(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                              int subaddressType, const std::vector<std::uint8_t>& data,
                                              bool verify)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    // Also keeps data.size() - 1 below from wrapping round to a huge chunk count.
    if (data.empty())
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    ReportProgress(ZandrelProgressI2cWrite, ZandrelProgressStarted, 0);
    const std::size_t packetSize = PacketSize(m_commandOut);
    // The subtraction is unsigned, so a packet must be larger than the overhead.
    const std::size_t chunkCapacity = packetSize - kI2cWriteOverhead;
    // Division rounded up: with a capacity of 1000, 1000 bytes make one chunk and 1001 make two.
    const std::size_t chunks = (data.size() - 1) / chunkCapacity + 1;
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Writing ", data.size(),
                        " bytes to I2C bus, device address = ", hexText(deviceAddress),
                        ",  subaddress = ", hexText(subaddress));

    // The write packets go without SendCommand, whose check this is.
    if (ZANDREL_RESULT inStep = EnsureInStep(); inStep != ZANDREL_SUCCESS)
        return inStep;
    ZANDREL_RESULT result = ZANDREL_SUCCESS;
    // The long wait holds for the whole loop. Failures inside it set result and leave by break or
    // by the loop condition, not by return, so that the default time-out is put back below on each
    // path.
    SetTimeout(m_commandOut, kLongestWaitMilliseconds);
    for (std::size_t i = 0; i < chunks && result == ZANDREL_SUCCESS; ++i)
    {
        ReportProgress(ZandrelProgressI2cWrite, ZandrelProgressRunning, percent(i, chunks));
        const std::size_t offset = i * chunkCapacity;
        // A write that names no sub-address is taken by a register device as starting with one, so every
        // chunk carries the sub-address where its own bytes belong; without it, the first data bytes of a
        // later chunk would move the device's pointer and the rest would land in the wrong registers.
        const auto chunkSubaddress = static_cast<std::uint16_t>(subaddress + offset);
        std::vector<std::uint8_t> block;
        // A refused address or type ends the loop before this chunk is sent; refused at the first
        // chunk, no write packet goes out at all.
        if (!Protocol::buildI2cBlock(false, true, deviceAddress, chunkSubaddress, subaddressType, block))
        {
            result = ZANDREL_ERROR_INVALID_ARGUMENT;
            break;
        }
        const std::size_t chunkLength = std::min(chunkCapacity, data.size() - offset);
        // The packet holds the three command words, the I2C block, the data and then padding. The
        // announced length covers the data alone, so a short last chunk is not taken for a full
        // one.
        std::vector<std::uint8_t> packet = Protocol::commandWords(
            Protocol::WriteI2c, {static_cast<std::uint32_t>(chunkLength), Protocol::kI2cCommandMarker});
        packet.insert(packet.end(), block.begin(), block.end());
        packet.insert(packet.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                      data.begin() + static_cast<std::ptrdiff_t>(offset + chunkLength));
        Protocol::padToPacket(packet, packetSize);
        long transferred = static_cast<long>(packet.size());
        if (!Transfer(m_commandOut, packet.data(), transferred))
        {
            ZANDREL_CHANNEL_LOG(Common::LogError, "Failed to complete I2C write, error sending data packet ",
                                i, " of ", chunks);
            WriteTransferDump(m_commandOut, transferred);
            // The data travel inside the command packet, so nothing is owed; an answer may still come.
            BringIntoStep();
            result = ZANDREL_ERROR_TRANSFER_TO_DEVICE;
            break;
        }
        // The next chunk goes only after this acknowledgement; a failure here stops the loop
        // through its condition.
        result = CheckAck(Protocol::WriteI2c, kDefaultTimeoutMilliseconds);
    }
    SetTimeout(m_commandOut, kDefaultTimeoutMilliseconds);
    if (result != ZANDREL_SUCCESS)
        return result;
    // Sent once the last chunk is acknowledged and before any verification, which reports its
    // progress as an I2C read.
    ReportProgress(ZandrelProgressI2cWrite, ZandrelProgressFinished, 100);
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Writing to I2C bus complete");

    if (!verify)
        return ZANDREL_SUCCESS;
    std::vector<std::uint8_t> readBack;
    // Reads the whole range again from the original sub-address, in chunks of ReadI2c's own size.
    // A failed read returns its own code; only a complete read that differs counts as a verify
    // failure.
    if (ZANDREL_RESULT read = ReadI2c(deviceAddress, subaddress, subaddressType,
                                      static_cast<std::uint32_t>(data.size()), readBack);
        read != ZANDREL_SUCCESS)
        return read;
    return readBack == data ? ZANDREL_SUCCESS : ZANDREL_ERROR_I2C_VERIFY_FAILED;
}

// Each chunk is a command, a data reply and an acknowledgement, taken in that order. The bytes
// gather in a local buffer, so after a failure the caller's vector is unchanged.
ZANDREL_RESULT CFx3SlaveFifoChannel::ReadI2c(std::uint8_t deviceAddress, std::uint16_t subaddress,
                                             int subaddressType, std::uint32_t length,
                                             std::vector<std::uint8_t>& data)
{
    if (ZANDREL_RESULT opened = EnsureOpen(); opened != ZANDREL_SUCCESS)
        return opened;
    if (length == 0)
        return ZANDREL_ERROR_INVALID_ARGUMENT;
    ReportProgress(ZandrelProgressI2cRead, ZandrelProgressStarted, 0);
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Reading ", length,
                        " bytes from I2C bus, device address = ", hexText(deviceAddress),
                        ",  subaddress = ", hexText(subaddress));
    const std::size_t packetSize = PacketSize(m_commandOut);
    // Chunks are sized by the command endpoint's packet, but each reply must fit one packet of the
    // response endpoint; a smaller one there would fail the length check below. With 1024-byte
    // packets, 1500 bytes are read as 1024 and 476.
    const std::size_t chunks = (length - 1) / packetSize + 1;
    std::vector<std::uint8_t> bytes(length);

    for (std::size_t i = 0; i < chunks; ++i)
    {
        ReportProgress(ZandrelProgressI2cRead, ZandrelProgressRunning, percent(i, chunks));
        std::vector<std::uint8_t> block;
        // Unlike a write, a read names the sub-address only in its first chunk. Later chunks go on
        // from where the device's pointer stands, so they must run in order with no other access
        // to that device between them.
        if (!Protocol::buildI2cBlock(true, i == 0, deviceAddress, subaddress, subaddressType, block))
            return ZANDREL_ERROR_INVALID_ARGUMENT;
        const std::size_t offset = i * packetSize;
        const std::size_t chunkLength = std::min<std::size_t>(packetSize, length - offset);
        std::vector<std::uint8_t> packet = Protocol::commandWords(
            Protocol::ReadI2c, {static_cast<std::uint32_t>(chunkLength), Protocol::kI2cCommandMarker});
        packet.insert(packet.end(), block.begin(), block.end());
        if (ZANDREL_RESULT sent = SendCommand(packet); sent != ZANDREL_SUCCESS)
            return sent;
        // Each chunk pays this pause, so a read of ten chunks takes at least a second.
        Os::sleepFor(kI2cReadPause);

        std::vector<std::uint8_t> reply(PacketSize(m_responseIn), 0xFF);
        long transferred = static_cast<long>(reply.size());
        SetTimeout(m_responseIn, kLongestWaitMilliseconds);
        const bool received = Transfer(m_responseIn, reply.data(), transferred);
        // Put back before the outcome is looked at, so that the failure return leaves the default
        // time-out too.
        SetTimeout(m_responseIn, kDefaultTimeoutMilliseconds);
        // A reply longer than the chunk is accepted and its excess left out of the copy; a shorter
        // one would pass 0xFF filling off as data read from the device.
        if (!received || static_cast<std::size_t>(transferred) < chunkLength)
        {
            ZANDREL_CHANNEL_LOG(Common::LogError, "Failed to complete I2C read, error receiving data packet ",
                                i, " of ", chunks);
            // A late reply or acknowledgement of this read may still arrive; it is dropped here so
            // that the next command does not take it for its own.
            BringIntoStep();
            return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
        }
        if (ZANDREL_RESULT ack = CheckAck(Protocol::ReadI2c, kI2cReadAckTimeoutMilliseconds);
            ack != ZANDREL_SUCCESS)
            return ack;
        // Copied only once the acknowledgement has confirmed the chunk.
        std::copy_n(reply.begin(), chunkLength, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    ReportProgress(ZandrelProgressI2cRead, ZandrelProgressFinished, 100);
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Reading from I2C bus complete.");
    data = std::move(bytes);
    return ZANDREL_SUCCESS;
}
} // namespace Zandrel
