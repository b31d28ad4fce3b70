// Information and set-up commands of the slave-FIFO channel: firmware version, slave-FIFO mode, boot
// loader, flash identification and data width, FPGA boot, SDA, USB counters, hardware configuration.

#include <chrono>
#include <cstdio>

#include "Common/SpiFlashCapacity.h"
#include "Os/Os.h"
#include "Zandrel/ChannelLog.h"
#include "Zandrel/Fx3CommandProtocol.h"
#include "Zandrel/Fx3SlaveFifoChannel.h"

namespace Zandrel
{
namespace Protocol = Fx3CommandProtocol;

namespace
{
// StartBootloader spends this pause only once its command has been transferred, so a failed send
// returns without it.
constexpr auto kBootloaderStartPause = std::chrono::seconds(1);
// Compared with the byte count the transfer delivered, because the size of the reply buffer does
// not show how much arrived.
constexpr std::size_t kFirmwareVersionBytes = 4;
// The ID as a number, with the capacity code in its low byte (0x20). A match changes both the page
// size stored by ReadModuleSpiFlashId and the erase unit given by flashEraseUnit.
constexpr std::uint32_t kSpansionS25fl512sId = 0x010220;

// The text serves the log line only. The value 4, which SetUpEndpoints takes as "not read yet",
// falls to the default like every other value outside 1 to 3.
const char* hardwareConfigurationText(std::uint8_t value)
{
    switch (value)
    {
        case 1:
            return "Tolva GX7 (R3, R4), Brenna VL5 (R1)";
        case 2:
            return "Tolva GX7 (R5), Brenna VL5 (R2, R3)";
        case 3:
            return "Brenna RD8";
        default:
            return "Undetermined";
    }
}
} // namespace

// Follows the three-step exchange of the commands that return data: send, read the reply packet,
// then read the acknowledgement from the same endpoint. The steps must keep this order, or one
// answer would be taken for another. The version array may already be changed when an error is
// returned, so it counts only on success.
ZANDREL_RESULT CFx3SlaveFifoChannel::GetFirmwareVersion(std::uint8_t version[4])
{
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Checking firmware version...");
    if (ZANDREL_RESULT sent = SendCommand(Protocol::commandWords(Protocol::GetFirmwareVersion, {}));
        sent != ZANDREL_SUCCESS)
        return sent;
    std::vector<std::uint8_t> reply;
    std::size_t delivered = 0;
    // ReadWithRetries fills a whole packet with 0xFF before each attempt, so reply has full length
    // even if fewer bytes came; only delivered tells the two apart.
    if (ZANDREL_RESULT read = ReadResponse(Protocol::GetFirmwareVersion, reply, &delivered);
        read != ZANDREL_SUCCESS)
        return read;
    for (int i = 0; i < 4; ++i)
        version[i] = reply[i];
    // The acknowledgement is taken before the length is judged. Returning early on a short reply
    // would leave it queued for the next command to read.
    if (ZANDREL_RESULT acknowledged = CheckAck(Protocol::GetFirmwareVersion, kDefaultTimeoutMilliseconds);
        acknowledged != ZANDREL_SUCCESS)
        return acknowledged;
    // A short reply leaves bytes of the empty buffer in the version, which would read as a version of the
    // old numbering: the version was not read.
    if (delivered < kFirmwareVersionBytes)
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, "Firmware version reply too short (", delivered, " of ",
                            kFirmwareVersionBytes, " bytes)");
        return ZANDREL_ERROR_TRANSFER_FROM_DEVICE;
    }
    return ZANDREL_SUCCESS;
}

// There is no data reply, only an acknowledgement. Once that is good, CheckAck itself sleeps for
// the five-second settling pause, so this call blocks at least that long on success. A mode other
// than 0 or 1 is logged as unknown but still sent.
ZANDREL_RESULT CFx3SlaveFifoChannel::InitialiseSlaveFifo(int mode)
{
    const char* modeText = mode == 0 ? "16-bit mode" : mode == 1 ? "32-bit mode" : "Unknown";
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Initialising slave FIFO (", modeText, ")");
    if (ZANDREL_RESULT sent = SendCommand(
            Protocol::commandWords(Protocol::InitialiseSlaveFifo, {static_cast<std::uint32_t>(mode)}));
        sent != ZANDREL_SUCCESS)
        return sent;
    return CheckAck(Protocol::InitialiseSlaveFifo, kLongestWaitMilliseconds);
}

// No acknowledgement is read here, so success means only that the command packet was transferred.
ZANDREL_RESULT CFx3SlaveFifoChannel::StartBootloader()
{
    ZANDREL_CHANNEL_LOG(Common::LogWarning, "Starting bootloader");
    ZANDREL_RESULT sent = SendCommand(Protocol::commandWords(Protocol::StartBootloader, {}));
    if (sent == ZANDREL_SUCCESS)
        Os::sleepFor(kBootloaderStartPause);
    return sent;
}

// The width is passed on as a code, not a line count: 0 stands for x1 and 1 for x4. Other values
// are logged as unknown and still sent.
ZANDREL_RESULT CFx3SlaveFifoChannel::SetModuleSpiFlashDataWidth(int width)
{
    const char* widthText = width == 0 ? "x1" : width == 1 ? "x4" : "Unknown";
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Setting module SPI flash data width to ", widthText);
    // Without a usable module flash ID the width command is not sent. If the ID is already cached,
    // this costs no traffic.
    if (ZANDREL_RESULT info = EnsureFlashInfo(ZandrelFlashTargetModule); info != ZANDREL_SUCCESS)
        return info;
    if (ZANDREL_RESULT sent = SendCommand(
            Protocol::commandWords(Protocol::SetFlashDataWidth, {static_cast<std::uint32_t>(width)}));
        sent != ZANDREL_SUCCESS)
        return sent;
    return CheckAck(Protocol::SetFlashDataWidth, kLongestWaitMilliseconds);
}

// The period is used twice: as the parameter of the command and as the host's own wait. The caller
// is therefore blocked for at least that long once the command is sent, even if the FPGA boots
// sooner.
ZANDREL_RESULT CFx3SlaveFifoChannel::BootFpgaFromFlash(std::uint32_t milliseconds)
{
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Booting FPGA from SPI flash, timeout period = ", milliseconds,
                        " milliseconds");
    if (ZANDREL_RESULT sent =
            SendCommand(Protocol::commandWords(Protocol::BootFpgaFromFlash, {milliseconds}));
        sent != ZANDREL_SUCCESS)
        return sent;
    // Waiting first lets the acknowledgement be read with the default time-out, however long the
    // boot period is.
    Os::sleepFor(std::chrono::milliseconds(milliseconds));
    return CheckAck(Protocol::BootFpgaFromFlash, kDefaultTimeoutMilliseconds);
}

// Unlike BootFpgaFromFlash, this does not sleep for the period; it goes straight to reading the
// acknowledgement.
ZANDREL_RESULT CFx3SlaveFifoChannel::DriveI2cSdaLow(std::uint32_t milliseconds)
{
    ZANDREL_CHANNEL_LOG(Common::LogNotice, "Driving I2C SDA low for ", milliseconds, " milliseconds");
    if (ZANDREL_RESULT sent = SendCommand(Protocol::commandWords(Protocol::DriveI2cSdaLow, {milliseconds}));
        sent != ZANDREL_SUCCESS)
        return sent;
    return CheckAck(Protocol::DriveI2cSdaLow, kDefaultTimeoutMilliseconds);
}

// Both counter replies carry two little-endian words side by side, each in its own four bytes.
ZANDREL_RESULT CFx3SlaveFifoChannel::ReadCountPair(std::uint32_t code, std::uint32_t& first,
                                                   std::uint32_t& second)
{
    if (ZANDREL_RESULT sent = SendCommand(Protocol::commandWords(code, {})); sent != ZANDREL_SUCCESS)
        return sent;
    std::vector<std::uint8_t> reply;
    if (ZANDREL_RESULT read = ReadResponse(code, reply); read != ZANDREL_SUCCESS)
        return read;
    // For example, the bytes 05 00 00 00 02 00 00 00 give first = 5 and second = 2.
    first = Protocol::wordAt(reply, 0);
    second = Protocol::wordAt(reply, 4);
    return ZANDREL_SUCCESS;
}

// The counters belong to the USB 3 link, so they are asked for at super speed only; at any other speed
// nothing is sent and nothing is written.
ZANDREL_RESULT CFx3SlaveFifoChannel::GetErrorCounts(std::uint32_t& phy, std::uint32_t& link)
{
    if (m_record.usbSpeed != ZandrelUsbSpeedSuper)
        return ZANDREL_SUCCESS;
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Retrieving USB 3.0 error counts");
    std::uint32_t phyCount = 0;
    std::uint32_t linkCount = 0;
    if (ZANDREL_RESULT read = ReadCountPair(Protocol::GetErrorCounts, phyCount, linkCount);
        read != ZANDREL_SUCCESS)
        return read;
    phy = phyCount;
    link = linkCount;
    if (Os::consoleAttached())
        std::fprintf(stderr, "PHY error count = %d, LINK error count = %d\n", static_cast<int>(phyCount),
                     static_cast<int>(linkCount));
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "PHY error count = ", phyCount, ", LINK error count = ", linkCount);
    return CheckAck(Protocol::GetErrorCounts, kDefaultTimeoutMilliseconds);
}

// Works as GetErrorCounts does, with the same speed condition and the same split between
// ReadCountPair and the closing CheckAck, but writes to the log only.
ZANDREL_RESULT CFx3SlaveFifoChannel::GetSuperSpeedResetEventCounts(std::uint32_t& upstream,
                                                                   std::uint32_t& downstream)
{
    if (m_record.usbSpeed != ZandrelUsbSpeedSuper)
        return ZANDREL_SUCCESS;
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Retrieving USB 3.0 reset event counts");
    std::uint32_t upstreamCount = 0;
    std::uint32_t downstreamCount = 0;
    if (ZANDREL_RESULT read =
            ReadCountPair(Protocol::GetSuperSpeedResetEventCounts, upstreamCount, downstreamCount);
        read != ZANDREL_SUCCESS)
        return read;
    upstream = upstreamCount;
    downstream = downstreamCount;
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Upstream SS reset event count = ", upstreamCount,
                        ", downstream SS reset event count = ", downstreamCount);
    return CheckAck(Protocol::GetSuperSpeedResetEventCounts, kDefaultTimeoutMilliseconds);
}

// SetUpEndpoints calls this while opening the channel, after it has set m_open. That order
// matters: SendCommand calls EnsureOpen, which would otherwise start opening the channel again.
ZANDREL_RESULT CFx3SlaveFifoChannel::ReadHardwareConfiguration()
{
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Reading FX3 hardware configuration");
    if (ZANDREL_RESULT sent = SendCommand(Protocol::commandWords(Protocol::GetHardwareConfiguration, {}));
        sent != ZANDREL_SUCCESS)
        return sent;
    std::vector<std::uint8_t> reply;
    if (ZANDREL_RESULT read = ReadResponse(Protocol::GetHardwareConfiguration, reply);
        read != ZANDREL_SUCCESS)
        return read;
    // Only the first byte of the reply carries the value. It is stored before the acknowledgement
    // is checked, so it stays set even if CheckAck then reports an error.
    m_hardwareConfiguration = reply[0];
    ZANDREL_CHANNEL_LOG(Common::LogInformational,
                        "FX3 hardware configuration = ", static_cast<unsigned>(m_hardwareConfiguration), " (",
                        hardwareConfigurationText(m_hardwareConfiguration), ")");
    return CheckAck(Protocol::GetHardwareConfiguration, kDefaultTimeoutMilliseconds);
}

// Reads the flash ID at first need and relies on the cached details afterwards. The local id is
// dropped, since the read methods store what later calls use. A failed read leaves the entry
// invalid, so the next call asks the device again. A target that is neither flash returns success
// with nothing read.
ZANDREL_RESULT CFx3SlaveFifoChannel::EnsureFlashInfo(int target)
{
    std::uint32_t id = 0;
    if (target == ZandrelFlashTargetFx3 && !m_fx3Flash.valid)
        return ReadFx3SpiFlashId(id);
    if (target == ZandrelFlashTargetModule && !m_moduleFlash.valid)
        return ReadModuleSpiFlashId(id);
    return ZANDREL_SUCCESS;
}

// Always asks the device, even when the details are cached, and refreshes them. The id output is
// written before it is judged, so the caller can see a rejected value too.
ZANDREL_RESULT CFx3SlaveFifoChannel::ReadModuleSpiFlashId(std::uint32_t& id)
{
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Reading module SPI flash ID");
    if (ZANDREL_RESULT sent =
            SendCommand(Protocol::commandWords(Protocol::GetFlashId, {ZandrelFlashTargetModule}));
        sent != ZANDREL_SUCCESS)
        return sent;
    std::vector<std::uint8_t> reply;
    if (ZANDREL_RESULT read = ReadResponse(Protocol::GetFlashId, reply); read != ZANDREL_SUCCESS)
        return read;
    // Both answers are off the endpoint before the ID is judged, so the rejection below can return
    // at once.
    if (ZANDREL_RESULT ack = CheckAck(Protocol::GetFlashId, kDefaultTimeoutMilliseconds);
        ack != ZANDREL_SUCCESS)
        return ack;
    const std::uint32_t readId = Protocol::wordAt(reply, 0);
    id = readId;
    // All zeros or all ones across the three ID bytes is what a data line stuck at one level
    // gives, not a real device ID.
    if (readId == 0 || readId == 0xFFFFFF)
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, "Invalid module SPI flash ID (read value = ", hexText(readId),
                            ")");
        // An earlier good read may have set the flag. Clearing it makes EnsureFlashInfo ask again
        // and flashEraseUnit fall back to 64 KiB.
        m_moduleFlash.valid = false;
        return ZANDREL_ERROR_INVALID_FLASH_ID;
    }
    m_moduleFlash.jedecId = readId;
    // The cast keeps only the low byte, the capacity code: 0x010220 becomes 0x20. The lookup
    // answers in megabits, so 512 would be stored as 64 megabytes.
    m_moduleFlash.capacityMegabytes = Common::spiFlashCapacityMegabits(static_cast<std::uint8_t>(readId)) / 8;
    m_moduleFlash.valid = true;
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "Module SPI flash ID = ", hexText(readId),
                        ", capacity = ", m_moduleFlash.capacityMegabytes, "MB");
    if (readId == kSpansionS25fl512sId)
    {
        ZANDREL_CHANNEL_LOG(Common::LogInformational,
                            "Detected module SPI flash is type Spansion S25FL512S, using "
                            "512-byte page programming granularity");
        m_moduleFlash.pageSize = 512;
    }
    else
    {
        m_moduleFlash.pageSize = 256;
    }
    return ZANDREL_SUCCESS;
}

// Here the acknowledgement is read last, after the ID is judged, so each way out past the reply
// has to read it. A new early return would need its own CheckAck.
ZANDREL_RESULT CFx3SlaveFifoChannel::ReadFx3SpiFlashId(std::uint32_t& id)
{
    ZANDREL_CHANNEL_LOG(Common::LogDebug, "Reading FX3 SPI flash ID");
    if (ZANDREL_RESULT sent =
            SendCommand(Protocol::commandWords(Protocol::GetFlashId, {ZandrelFlashTargetFx3}));
        sent != ZANDREL_SUCCESS)
        return sent;
    std::vector<std::uint8_t> reply;
    if (ZANDREL_RESULT read = ReadResponse(Protocol::GetFlashId, reply); read != ZANDREL_SUCCESS)
        return read;
    const std::uint32_t readId = Protocol::wordAt(reply, 0);
    id = readId;
    if (readId == 0 || readId == 0xFFFFFFFF)
    {
        ZANDREL_CHANNEL_LOG(Common::LogError, "Invalid module SPI flash ID (read value = ", hexText(readId),
                            ")");
        // The firmware acknowledges the command whatever the ID; left unread, that ACK would be taken as the
        // answer to the next command.
        CheckAck(Protocol::GetFlashId, kDefaultTimeoutMilliseconds);
        return ZANDREL_ERROR_INVALID_FLASH_ID;
    }
    m_fx3Flash.jedecId = readId;
    m_fx3Flash.capacityMegabytes = Common::spiFlashCapacityMegabits(static_cast<std::uint8_t>(readId)) / 8;
    m_fx3Flash.pageSize = 256;
    m_fx3Flash.valid = true;
    ZANDREL_CHANNEL_LOG(Common::LogInformational, "FX3 SPI flash ID = ", hexText(readId),
                        ", capacity = ", m_fx3Flash.capacityMegabytes, "MB");
    return CheckAck(Protocol::GetFlashId, kDefaultTimeoutMilliseconds);
}

// Returns the stored value without checking that the ID was read, so EnsureFlashInfo has to
// succeed for the target first. Any target other than the module gets the FX3 flash's value.
std::uint32_t CFx3SlaveFifoChannel::flashPageSize(int target) const
{
    return target == ZandrelFlashTargetModule ? m_moduleFlash.pageSize : m_fx3Flash.pageSize;
}

// The unit is 262144 bytes for the S25FL512S on the module and 65536 otherwise. A module flash not
// yet identified also gets the smaller unit, so the ID must be read before erase addresses are
// worked out.
std::uint32_t CFx3SlaveFifoChannel::flashEraseUnit(int target) const
{
    const bool spansion = target == ZandrelFlashTargetModule && m_moduleFlash.valid &&
                          m_moduleFlash.jedecId == kSpansionS25fl512sId;
    return spansion ? 256u * 1024u : 64u * 1024u;
}

std::uint64_t CFx3SlaveFifoChannel::flashCapacityBytes(int target) const
{
    if (target != ZandrelFlashTargetFx3 && target != ZandrelFlashTargetModule)
        return 0;
    // Widening comes before the multiplication, so the product is formed in 64 bits: 64 megabytes
    // gives 67108864, and 4096 or more would not wrap.
    return static_cast<std::uint64_t>(flashInfo(target).capacityMegabytes) * 1048576u;
}
} // namespace Zandrel
