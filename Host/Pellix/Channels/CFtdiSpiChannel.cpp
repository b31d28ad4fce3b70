/*
 * Turns SPI settings into the bit fields of the MPSSE configuration and splits transfers into
 * pieces the driver calls take one at a time. Most setters refuse to work on an open channel
 * because their value is applied at the next open; the chip-select line is the exception and is
 * changed on the open port as well. Reads and writes open the port if needed, check the caller's
 * buffer where data goes out, and then run through transferInPieces. That helper stops at the
 * first piece that fails.
 */
#include "Pellix/Channels/CFtdiSpiChannel.h"

#include "Common/DiagnosticLogging.h"
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"
#include "Pellix/Wrappers/CFtdiMpsseInterface.h"

namespace Pellix
{
namespace
{
const MpsseFamily_t kSpiFamily{"SPI", &IFtdiMpsseInterface::Spi_OpenChannel,
                               &IFtdiMpsseInterface::Spi_InitChannel, &IFtdiMpsseInterface::Spi_CloseChannel};

const ChannelConfig kSpiDefaults{30000000, 16, 0, 0, 0};

// Every open drives the free low-byte lines as inputs and leaves them so; the caller's pin word is not used.
constexpr std::uint32_t kOpenPinWord = 0xFF00;

// Piece length in bytes. A 200000-byte transfer becomes three whole pieces (196608 bytes) and a
// remainder of 3392.
constexpr std::uint32_t kPieceSize = 65536;
// ConfigOptions packs three settings: the mode in bits 0 and 1, the chip-select line in bits 2 to
// 4 and the active-low flag in bit 5. Each setter clears and sets its own bits only.
constexpr std::uint32_t kModeBits = 0x03;
constexpr std::uint32_t kChipSelectLineBits = 0x1C;
constexpr std::uint32_t kChipSelectActiveLowBit = 0x20;

// Runs a transfer in pieces of 64 KiB, reporting before each whole piece when the operation reports.
template <typename Piece>
PELLIX_RESULT transferInPieces(std::uint32_t length, const CProgressTable* progress, int operation,
                               Piece piece)
{
    std::uint32_t wholePieces = length / kPieceSize;
    std::uint32_t remainder = length % kPieceSize;
    // A zero length still reports started and finished, without calling the piece function. After
    // a failure no finished report follows, so a listener must take the end from the returned
    // result.
    if (progress)
        progress->Report(operation, PELLIX_PROGRESS_STARTED, 0);
    for (std::uint32_t i = 0; i < wholePieces; ++i)
    {
        // The percentage counts whole pieces already done: with three of them the reports are 0,
        // 33 and 66. The 64-bit factor keeps 100 * i from overflowing.
        if (progress)
            progress->Report(operation, PELLIX_PROGRESS_RUNNING,
                             static_cast<int>((100ull * i) / wholePieces));
        PELLIX_RESULT result = piece(i * kPieceSize, kPieceSize);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    // The remainder has no running report of its own; a transfer shorter than one piece goes from
    // started straight to finished.
    if (remainder > 0)
    {
        PELLIX_RESULT result = piece(wholePieces * kPieceSize, remainder);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    if (progress)
        progress->Report(operation, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}
} // namespace

CFtdiSpiChannel::CFtdiSpiChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing)
    : CFtdiSpiChannel(deviceIndex, listing, std::make_unique<CFtdiFtd2xxInterface>(),
                      std::make_unique<CFtdiMpsseInterface>())
{
}

CFtdiSpiChannel::CFtdiSpiChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                                 std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                                 std::unique_ptr<IFtdiMpsseInterface> mpsse)
    : CFtdiMpsseChannel(deviceIndex, listing, kSpiFamily, kSpiDefaults, std::move(ftd2xx), std::move(mpsse))
{
}

// Runs at the start of each actual open, before the configuration is logged and copied for the
// driver.
void CFtdiSpiChannel::PrepareOpen()
{
    m_config.Pin = kOpenPinWord;
}

std::string CFtdiSpiChannel::OpenLineDetails() const
{
    return ", pins = " + HexWord(m_config.Pin);
}

PELLIX_RESULT CFtdiSpiChannel::SetClockRate(std::uint32_t hz)
{
    if (RefusedWhileOpen())
        return PELLIX_ERROR_CHANNEL_OPEN;
    // Zero is refused along with anything above the maximum, and the previous rate stays in force.
    if (hz < 1 || hz > kMaximumClockRate)
    {
        KIV_LOG(Common::LogNotice, LogPrefix(), "Cannot set SPI clock rate to ", hz,
                "Hz - the valid range is ", 1, " to ", kMaximumClockRate, "Hz");
        return PELLIX_ERROR_SPI_CLOCK_RATE_RANGE;
    }
    m_config.ClockRate = hz;
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiChannel::SetSpiMode(int mode)
{
    if (RefusedWhileOpen())
        return PELLIX_ERROR_CHANNEL_OPEN;
    if (mode < 0 || mode > 3)
    {
        KIV_LOG(Common::LogNotice, LogPrefix(), "Cannot set SPI mode to ", mode,
                " - the valid range is 0 to 3");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    // Going from mode 3 to mode 1 turns options 0x23 into 0x21: the low two bits are replaced and
    // the active-low flag is kept.
    m_config.ConfigOptions = (m_config.ConfigOptions & ~kModeBits) | static_cast<std::uint32_t>(mode);
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiChannel::SetChipSelectLine(int line)
{
    if (line < 0 || line > 4)
    {
        KIV_LOG(Common::LogNotice, LogPrefix(), "Cannot set SPI chip select line to ", line,
                " - the valid range is 0 to 4");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    std::uint32_t options =
        (m_config.ConfigOptions & ~kChipSelectLineBits) | (static_cast<std::uint32_t>(line) << 2);
    if (IsOpen())
    {
        // An open port takes the new line at once; a closed one gets it from m_config at the next
        // open.
        PELLIX_RESULT result = Mpsse()->Spi_ChangeCs(Handle(), options);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    // Stored only after the driver has accepted the change, so the stored options match what the
    // open port uses.
    m_config.ConfigOptions = options;
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiChannel::SetChipSelectActiveLow(bool activeLow)
{
    if (RefusedWhileOpen())
        return PELLIX_ERROR_CHANNEL_OPEN;
    if (activeLow)
        m_config.ConfigOptions |= kChipSelectActiveLowBit;
    else
        m_config.ConfigOptions &= ~kChipSelectActiveLowBit;
    return PELLIX_SUCCESS;
}

// The stored word counts in operator== until the next open, when PrepareOpen replaces it with
// kOpenPinWord.
PELLIX_RESULT CFtdiSpiChannel::SetChannelConfigPins(std::uint32_t pins)
{
    if (RefusedWhileOpen())
        return PELLIX_ERROR_CHANNEL_OPEN;
    m_config.Pin = pins;
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiSpiChannel::IsBusy(bool& busy)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    return Mpsse()->Spi_IsBusy(Handle(), busy);
}

PELLIX_RESULT CFtdiSpiChannel::Read(Common::ByteVector& buffer, std::uint32_t length, bool chipSelectAtStart,
                                    bool chipSelectReleaseAtEnd)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    // Sized for the whole transfer before the first piece, since the pieces share this one buffer
    // and differ in their offsets. Contents beyond length are cut off.
    buffer.resize(length);
    return transferInPieces(length, &ChannelProgress(), kProgressRead,
                            [&](std::uint32_t offset, std::uint32_t size) {
                                return Mpsse()->Spi_Read(Handle(), buffer, offset, size, chipSelectAtStart,
                                                         chipSelectReleaseAtEnd);
                            });
}

PELLIX_RESULT CFtdiSpiChannel::Write(const Common::ByteVector& data, std::uint32_t length,
                                     bool chipSelectAtStart, bool chipSelectReleaseAtEnd)
{
    return WriteFrames(data, length, chipSelectAtStart, chipSelectReleaseAtEnd, ESpiFrameDispatch::SendNow);
}

PELLIX_RESULT CFtdiSpiChannel::WriteHeldFrame(const Common::ByteVector& data, std::uint32_t length,
                                              bool chipSelectAtStart, bool chipSelectReleaseAtEnd)
{
    return WriteFrames(data, length, chipSelectAtStart, chipSelectReleaseAtEnd,
                       ESpiFrameDispatch::HoldForNextTransfer);
}

// Shared body of Write and WriteHeldFrame, which differ only in whether the frame is sent now or
// may wait for the next transfer.
PELLIX_RESULT CFtdiSpiChannel::WriteFrames(const Common::ByteVector& data, std::uint32_t length,
                                           bool chipSelectAtStart, bool chipSelectReleaseAtEnd,
                                           ESpiFrameDispatch dispatch)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    // Checked before any piece is sent, so a short buffer produces neither bus traffic nor a
    // progress report. A longer buffer is fine: only the first length bytes go out.
    if (data.size() < length)
    {
        KIV_LOG(Common::LogNotice, LogPrefix(), "SPI write aborted - write buffer size (", data.size(),
                " bytes) is smaller than transfer size (", length, " bytes)");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    KIV_LOG(Common::LogDebug, LogPrefix(), "Writing ", length, " bytes");
    return transferInPieces(length, &ChannelProgress(), kProgressWrite,
                            [&](std::uint32_t offset, std::uint32_t size) {
                                return Mpsse()->Spi_Write(Handle(), data, offset, size, chipSelectAtStart,
                                                          chipSelectReleaseAtEnd, dispatch);
                            });
}

PELLIX_RESULT CFtdiSpiChannel::ReadWrite(const Common::ByteVector& data, Common::ByteVector& received,
                                         std::uint32_t length, bool chipSelectAtStart,
                                         bool chipSelectReleaseAtEnd)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    if (data.size() < length)
    {
        KIV_LOG(Common::LogNotice, LogPrefix(), "SPI read/write aborted - write buffer size (", data.size(),
                " bytes) is smaller than transfer size (", length, " bytes)");
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    KIV_LOG(Common::LogDebug, LogPrefix(), "Reading/writing ", length, " bytes");
    // Full-duplex transfers report no progress: the null table switches the reports off, and the
    // operation number 0 is then unused.
    return transferInPieces(length, nullptr, 0, [&](std::uint32_t offset, std::uint32_t size) {
        return Mpsse()->Spi_ReadWrite(Handle(), data, received, offset, size, chipSelectAtStart,
                                      chipSelectReleaseAtEnd);
    });
}

bool CFtdiSpiChannel::operator==(const CFtdiSpiChannel& other) const
{
    // SameSettings doesn't look at the pin word, so it is added here.
    return m_config.Pin == other.m_config.Pin && SameSettings(other);
}
} // namespace Pellix
