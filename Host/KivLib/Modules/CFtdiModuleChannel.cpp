/*
 * Carries out a module's flash, FPGA, I2C, EEPROM, port and JTAG operations by calling the lower
 * FTDI channels in a fixed order. An operation sets clock, latency or pin states while its channel
 * is closed, then opens it, works, writes the idle pin pattern and closes it. One-shot flash, FPGA
 * and EEPROM operations do this through a session object, whereas I2C and JTAG access stay open
 * between separate open and close calls. Lower result codes become KIVLIB ones, and progress comes
 * back through static functions to the callbacks stored here. The functions at the end build the
 * channel set that the class works on.
 */
#include "KivLib/Modules/CFtdiModuleChannel.h"

#include <chrono>

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "KivLib/Bitstream/BitstreamPreparation.h"
#include "KivLib/Bitstream/ImageFileReader.h"
#include "Os/Os.h"

namespace KivLib
{
namespace
{
void Wait(std::uint32_t milliseconds)
{
    if (milliseconds > 0)
        Os::sleepFor(std::chrono::milliseconds(milliseconds));
}

const char* TrueOrFalse(bool value)
{
    return value ? "true" : "false";
}

// One operation's use of a lower channel: what it opened, it leaves in the idle pattern and closed, whatever
// happened in between, so that the next operation on the channel starts from a closed channel and the FPGA
// is not held. The first failure is the operation's result.
class CLowerChannelSession
{
public:
    // Keeps a reference only, so the channel must outlive the session. There is no destructor that
    // cleans up: a caller that opens must pass its result through Finish on every path.
    explicit CLowerChannelSession(Pellix::IFtdiBaseChannelApi& channel) : m_channel(channel) {}

    // The initial state is set before the channel opens, so that the pins start out in the
    // requested pattern. If setting it fails, nothing has been opened and Finish leaves the
    // channel alone.
    KIVLIB_RESULT Open(const GpioPattern& initial)
    {
        if (m_channel.SetGpioInitialStates(GetGpioDirectionMask(initial), GetGpioLevelMask(initial)) !=
            PELLIX_SUCCESS)
            return KIVLIB_ERROR_FTDI_SET_GPIO;
        return OpenPrepared();
    }

    // Opens with the initial state already set.
    KIVLIB_RESULT OpenPrepared()
    {
        // Set before the attempt, not after it, so that Finish also closes a channel whose open
        // failed part of the way.
        m_opened = true;
        if (m_channel.OpenChannel() != PELLIX_SUCCESS)
            return KIVLIB_ERROR_FTDI_OPEN_CHANNEL;
        return KIVLIB_SUCCESS;
    }

    KIVLIB_RESULT Write(const GpioPattern& pattern)
    {
        if (m_channel.WriteGpio(GetGpioDirectionMask(pattern), GetGpioLevelMask(pattern)) != PELLIX_SUCCESS)
            return KIVLIB_ERROR_FTDI_SET_GPIO;
        return KIVLIB_SUCCESS;
    }

    // Takes the operation's result and returns what the caller should report. A failed restore or
    // close replaces a success but never an earlier error: a failed flash write followed by a
    // failed close still reports the flash write.
    KIVLIB_RESULT Finish(KIVLIB_RESULT result)
    {
        if (!m_opened)
            return result;
        // Cleared first, so a second Finish on the same session does nothing and returns the
        // result it was given.
        m_opened = false;
        bool open = false;
        // The channel counts as closed only if the query succeeds and says so. If the query itself
        // fails, the idle pattern is still attempted, because the pins might otherwise stay
        // driven.
        bool knownClosed = m_channel.IsChannelOpen(&open) == PELLIX_SUCCESS && !open;
        // A channel known to be closed cannot take a pin write, so the write is skipped and does
        // not count as a failure. That is the usual case after a failed open.
        KIVLIB_RESULT restored = knownClosed ? KIVLIB_SUCCESS : Write(GetGpioPattern(GpioPatternIdle));
        if (result == KIVLIB_SUCCESS)
            result = restored;
        // Close is called even when the channel reported itself closed or the idle write failed.
        if (m_channel.CloseChannel() != PELLIX_SUCCESS && result == KIVLIB_SUCCESS)
            result = KIVLIB_ERROR_FTDI_CLOSE_CHANNEL;
        return result;
    }

private:
    Pellix::IFtdiBaseChannelApi& m_channel;
    bool m_opened = false;
};

// The FPGA configuration pattern with the start line driven as an output at the given level.
// ConfigureFpga opens with 0 and then writes 1, which gives the rising edge that starts
// configuration.
GpioPattern FpgaConfigurationPattern(std::uint32_t line3)
{
    return WithGpioLine(GetGpioPattern(GpioPatternFpgaConfiguration), kConfigurationStartLine, kGpioOutput,
                        line3);
}

// The counterpart for booting from flash. It builds on the I2C access pattern and also drives the
// select line low, at both levels of the start line, so the selection does not change while the
// start line rises.
GpioPattern BootPattern(std::uint32_t line3)
{
    auto pattern =
        WithGpioLine(GetGpioPattern(GpioPatternI2cAccess), kConfigurationStartLine, kGpioOutput, line3);
    return WithGpioLine(pattern, kConfigurationSelectLine, kGpioOutput, 0);
}

// Shared by OpenI2cAccess and ClearEeprom, so that both reach the I2C bus with the same pin state.
GpioPattern I2cAccessPatternLine3Low()
{
    return WithGpioLine(GetGpioPattern(GpioPatternI2cAccess), kConfigurationStartLine, kGpioOutput, 0);
}
} // namespace

// The base, I2C, SPI and SPI flash channels are dereferenced without a check in the methods below,
// so they must be present. Only the JTAG channel may be null. CreateFtdiChannels delivers exactly
// such a set when it succeeds.
CFtdiModuleChannel::CFtdiModuleChannel(const FtdiChannelSet_t& channels, const ModuleDescriptor& descriptor,
                                       std::shared_ptr<II2cEepromDevice> eeprom)
    : CModuleChannel(descriptor, std::move(eeprom)), m_channels(channels)
{
}

// ---- SPI flash -------------------------------------------------------------------------------------------

template <typename Work> KIVLIB_RESULT CFtdiModuleChannel::RunFlashOperation(Work work)
{
    auto& flash = *m_channels.spiFlash;
    // Done before the session exists, so a configuration failure can return directly with nothing
    // to close.
    if (flash.Spi_SetChipSelectActiveLow(true) != PELLIX_SUCCESS ||
        flash.Spi_SetClockRate(kFlashClockHz) != PELLIX_SUCCESS ||
        flash.Spi_SetLatencyTimer(kFlashLatencyTimerMs) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_CONFIGURE;
    CLowerChannelSession session(flash);
    KIVLIB_RESULT result = session.Open(GetGpioPattern(GpioPatternFlashAccess));
    if (result == KIVLIB_SUCCESS)
        result = PulseFlashAccessPin();
    if (result == KIVLIB_SUCCESS)
        result = work();
    // Reached after a failed open, pulse or work as well, so the pins go back to idle and the
    // channel is closed whatever the outcome.
    return session.Finish(result);
}

// Probes a range by reading its last byte. It returns false, after logging, both when the address
// does not fit 32 bits and when the flash refuses the read.
bool CFtdiModuleChannel::LastByteOfRangeReads(std::uint32_t startAddress, std::uint32_t length)
{
    // Computed in 64 bits so that the sum cannot wrap to a low, readable address. Start 0xFFFFFFFF
    // with length 2 gives 0x100000000, which the next check rejects; in 32 bits it would become 0.
    const std::uint64_t lastByte = std::uint64_t{startAddress} + length - 1;
    std::uint8_t byte = 0;
    if (lastByte <= UINT32_MAX &&
        m_channels.spiFlash->SpiFlash_Read(static_cast<std::uint32_t>(lastByte), &byte, 1) == PELLIX_SUCCESS)
        return true;
    KIV_LOG(Common::LogError, m_logPrefix,
            "Testing SPI flash aborted - the flash could not be read at the end of ", length,
            " bytes from address ", Common::toHexStringA(startAddress));
    return false;
}

// Drives the start line low for at least 2 ms and then returns to the flash access pattern, with
// at least 1 ms before the pulse and 2 ms after it. The flash channel must already be open.
KIVLIB_RESULT CFtdiModuleChannel::PulseFlashAccessPin()
{
    // Borrowed for its Write alone. This session never opens anything and needs no Finish; the
    // session in RunFlashOperation stays responsible for closing the channel.
    CLowerChannelSession lines(*m_channels.spiFlash);
    const GpioPattern& flashAccess = GetGpioPattern(GpioPatternFlashAccess);
    Wait(1);
    // A KIVLIB_RESULT declared in the condition is true when it is nonzero, so this form returns
    // on any error and falls through on KIVLIB_SUCCESS.
    if (KIVLIB_RESULT result =
            lines.Write(WithGpioLine(flashAccess, kConfigurationStartLine, kGpioOutput, 0)))
        return result;
    Wait(1);
    Wait(1);
    if (KIVLIB_RESULT result = lines.Write(flashAccess))
        return result;
    Wait(1);
    Wait(1);
    return KIVLIB_SUCCESS;
}

// Must run inside RunFlashOperation, since it talks to the flash over the open channel.
KIVLIB_RESULT CFtdiModuleChannel::ApplyDataWidth(int dataWidth)
{
    // Any value other than the two known widths means that the flash keeps its present width, and
    // this counts as success.
    if (dataWidth != SpiFlashDataWidthX1 && dataWidth != SpiFlashDataWidthX4)
        return KIVLIB_SUCCESS;
    // Programming on in the other width would leave the flash in a state the module does not boot from.
    if (m_channels.spiFlash->SpiFlash_SetDataWidth(dataWidth) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_SET_FLASH_DATA_WIDTH;
    return KIVLIB_SUCCESS;
}

// Chooses between two routes by module type, FPGA vendor and path. Either the lower library
// streams the file itself, or the image is prepared in memory first and written as a buffer. It
// expects the flash channel to be open.
KIVLIB_RESULT CFtdiModuleChannel::ProgramFlashImage(std::uint32_t startAddress, const std::string& path,
                                                    bool preserveBoundaryData, bool verify)
{
    auto& flash = *m_channels.spiFlash;
    if (FlashSourceFor(m_descriptor.moduleType, m_descriptor.fpgaVendor, path) ==
        EFlashSource::FileAsItStands)
        return flash.SpiFlash_ProgramFromFile(startAddress, path, preserveBoundaryData, verify) ==
                       PELLIX_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_PROGRAM_FLASH;
    ByteImage image;
    // A file that cannot be prepared ends the operation before any programming, so the flash
    // contents are still as they were.
    if (!PrepareFlashImage(m_descriptor.fpgaVendor, path, kXilinxTrimAnnouncementFtdi, image))
        return KIVLIB_ERROR_PROGRAM_FLASH;
    return flash.SpiFlash_Program(startAddress, image, static_cast<std::uint32_t>(image.size()),
                                  preserveBoundaryData, verify) == PELLIX_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_PROGRAM_FLASH;
}

// Passes a programming failure through unchanged and never boots from a flash that was not fully
// written. When it does boot, the boot's result becomes the result of the whole call, so an error
// here can also mean that programming succeeded and only the boot failed.
KIVLIB_RESULT CFtdiModuleChannel::BootAfterProgramming(KIVLIB_RESULT result, bool boot,
                                                       std::uint32_t bootTimeoutMs)
{
    if (result != KIVLIB_SUCCESS || !boot)
        return result;
    return BootFpgaFromSpiFlash(bootTimeoutMs);
}

KIVLIB_RESULT CFtdiModuleChannel::ProgramSpiFlashFromFile(std::uint32_t startAddress, const std::string& path,
                                                          int dataWidth, bool preserveBoundaryData,
                                                          bool verify, bool bootAfterProgramming,
                                                          std::uint32_t bootTimeoutMs)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Programming SPI flash from file (", path, ")");
    // Checked before the flash channel is touched, so that a wrong path gets its own error code
    // and does not pulse the start line.
    if (!Common::fileExists(path))
    {
        KIV_LOG(Common::LogNotice, m_logPrefix, "Programming SPI flash aborted - file could not be found");
        return KIVLIB_ERROR_FILE_NOT_FOUND;
    }
    KIVLIB_RESULT result = RunFlashOperation([&] {
        // The width is set before the first byte is programmed, and a failure there skips
        // programming altogether.
        KIVLIB_RESULT widthResult = ApplyDataWidth(dataWidth);
        if (widthResult != KIVLIB_SUCCESS)
            return widthResult;
        return ProgramFlashImage(startAddress, path, preserveBoundaryData, verify);
    });
    // RunFlashOperation has closed the flash channel by now. The boot opens the SPI channel on the
    // same FTDI device, so it cannot move inside the work above.
    return BootAfterProgramming(result, bootAfterProgramming, bootTimeoutMs);
}

KIVLIB_RESULT CFtdiModuleChannel::ProgramSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                                  const std::uint8_t* data, std::size_t size, int dataWidth,
                                                  bool preserveBoundaryData, bool verify,
                                                  bool bootAfterProgramming, std::uint32_t bootTimeoutMs)
{
    (void)dataWidth; // this channel programs a buffer in the width the flash is set to
    KIV_LOG(Common::LogNotice, m_logPrefix, "Programming SPI flash");
    // Refused before the channel opens, so a buffer that is too short leaves both flash and pins
    // untouched.
    if (size < length)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Write data buffer is smaller than specified write size");
        return KIVLIB_ERROR_INVALID_ARGUMENT;
    }
    KIVLIB_RESULT result = RunFlashOperation([&] {
        return m_channels.spiFlash->SpiFlash_Program(startAddress, data, static_cast<std::uint32_t>(size),
                                                     preserveBoundaryData, verify) == PELLIX_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_PROGRAM_FLASH;
    });
    return BootAfterProgramming(result, bootAfterProgramming, bootTimeoutMs);
}

void CFtdiModuleChannel::LogFlashRead(std::uint32_t startAddress, std::uint32_t length) const
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Reading ", length,
            "bytes from SPI flash, start address = ", Common::toHexStringA(startAddress));
}

// The caller owns the output buffer and must provide room for at least length bytes. After an
// error its contents should not be relied on.
KIVLIB_RESULT CFtdiModuleChannel::ReadSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                               std::uint8_t* out)
{
    LogFlashRead(startAddress, length);
    return RunFlashOperation([&] {
        return m_channels.spiFlash->SpiFlash_Read(startAddress, out, length) == PELLIX_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_READ_FLASH;
    });
}

KIVLIB_RESULT CFtdiModuleChannel::ReadSpiFlashToFile(std::uint32_t startAddress, std::uint32_t length,
                                                     const std::string& path)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Reading ", length, " from flash to file (", path,
            "), start address = ", Common::toHexStringA(startAddress));
    LogFlashRead(startAddress, length);
    // The FTDI library checks the range against the flash first and writes the file as the range is read,
    // so nothing here is sized from the length.
    return RunFlashOperation([&] {
        // A failure to write the file is kept apart from the rest, so the caller can tell a full
        // or read-only disk from a flash that does not answer. All other failures count as read
        // errors.
        switch (m_channels.spiFlash->SpiFlash_ReadToFile(startAddress, length, path))
        {
            case PELLIX_SUCCESS:
                return KIVLIB_SUCCESS;
            case PELLIX_ERROR_FILE_WRITE:
                return KIVLIB_ERROR_FILE_WRITE;
            default:
                return KIVLIB_ERROR_READ_FLASH;
        }
    });
}

KIVLIB_RESULT CFtdiModuleChannel::ReadSpiFlashChipToFile(const std::string& path)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Reading entire SPI flash to file ", path);
    return RunFlashOperation([&] {
        // Unlike the ranged read to a file, this reports every failure as a read error.
        return m_channels.spiFlash->SpiFlash_ReadChipToFile(path) == PELLIX_SUCCESS ? KIVLIB_SUCCESS
                                                                                    : KIVLIB_ERROR_READ_FLASH;
    });
}

KIVLIB_RESULT CFtdiModuleChannel::EraseSpiFlashChip()
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Erasing SPI flash chip");
    return RunFlashOperation([&] {
        return m_channels.spiFlash->SpiFlash_EraseChip() == PELLIX_SUCCESS ? KIVLIB_SUCCESS
                                                                           : KIVLIB_ERROR_ERASE_FLASH;
    });
}

KIVLIB_RESULT CFtdiModuleChannel::EraseSpiFlashPartial(std::uint32_t startAddress, std::uint32_t length,
                                                       bool preserveBoundaryData)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Partially erasing SPI flash (start address = ", startAddress,
            ", ", length, " bytes");
    return RunFlashOperation([&] {
        return m_channels.spiFlash->SpiFlash_ErasePartial(startAddress, length, preserveBoundaryData) ==
                       PELLIX_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_ERASE_FLASH;
    });
}

// Overwrites the range with a generated pattern and lets the programming call verify it, so the
// previous contents of the range are lost. A range that fails the probe is reported with the
// programming error, before anything has been written.
KIVLIB_RESULT CFtdiModuleChannel::TestSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                               bool preserveBoundaryData, int pattern)
{
    KIV_LOG(Common::LogNotice, m_logPrefix,
            "Testing SPI flash, start address = ", Common::toHexStringA(startAddress), ", ", length,
            " bytes");
    return RunFlashOperation([&] {
        // The test data are as large as the range, so they are built only once the flash is known to hold the
        // range's last byte: the FTDI library refuses a read past the flash's end, and a read of that one
        // byte costs nothing that grows with the length.
        if (!LastByteOfRangeReads(startAddress, length))
            return KIVLIB_ERROR_PROGRAM_FLASH;
        ByteBuffer buffer = MakeFlashTestBuffer(pattern, length);
        // The verify argument is fixed to true: the comparison after writing is the actual test.
        return m_channels.spiFlash->SpiFlash_Program(startAddress, buffer,
                                                     static_cast<std::uint32_t>(buffer.size()),
                                                     preserveBoundaryData, true) == PELLIX_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_PROGRAM_FLASH;
    });
}

// ---- FPGA ------------------------------------------------------------------------------------------------

KIVLIB_RESULT CFtdiModuleChannel::ProgramFpgaFromFile(const std::string& path)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Programming FPGA from file (", path, ")");
    if (!Common::fileExists(path))
    {
        KIV_LOG(Common::LogNotice, m_logPrefix, "Programming FPGA aborted - file could not be found");
        return KIVLIB_ERROR_FILE_NOT_FOUND;
    }
    ByteImage image;
    // The whole file is held in memory, because ProgramFpga may have to transform it before
    // sending. An unreadable file gives the general programming error, as opposed to the one for a
    // missing file.
    if (!ReadFileBytes(path, image))
        return KIVLIB_ERROR_PROGRAM_FPGA;
    return ProgramFpga(image);
}

// Picks the vendor's data format and start-up sequence. An unknown vendor is refused before any
// channel is configured or opened.
KIVLIB_RESULT CFtdiModuleChannel::ProgramFpga(const ByteBuffer& data)
{
    switch (m_descriptor.fpgaVendor)
    {
        case FpgaVendorXilinx:
            KIV_LOG(Common::LogNotice, m_logPrefix, "Programming Xilinx FPGA (", data.size(), " bytes");
            return ConfigureFpga(data, false);
        case FpgaVendorAltera: {
            KIV_LOG(Common::LogNotice, m_logPrefix, "Programming Altera FPGA (", data.size(), " bytes");
            // Altera devices take each byte with the least significant bit first, so the bits are
            // mirrored in a copy and the caller's data stay as they are. For example, 0x2C
            // (00101100) is sent as 0x34 (00110100).
            ByteBuffer reversed(data.size());
            for (std::size_t i = 0; i < data.size(); ++i)
                reversed[i] = Common::reverseBits(data[i]);
            return ConfigureFpga(reversed, true);
        }
        default:
            return KIVLIB_ERROR_UNSUPPORTED_FPGA_VENDOR;
    }
}

// Sets up the SPI channel while it is still closed. Both callers run it before opening their
// session, so a failure needs no cleanup. They differ in the clock rate they pass.
KIVLIB_RESULT CFtdiModuleChannel::ConfigureSpi(std::uint32_t clockHz, std::uint8_t latencyTimerMs)
{
    auto& spi = *m_channels.spi;
    if (spi.Spi_SetChipSelectActiveLow(true) != PELLIX_SUCCESS ||
        spi.Spi_SetClockRate(clockHz) != PELLIX_SUCCESS ||
        spi.Spi_SetLatencyTimer(latencyTimerMs) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_CONFIGURE;
    return KIVLIB_SUCCESS;
}

// Merges the sampled levels into the pattern given, which must already describe the lines so that
// GpioLineHigh can be asked about them afterwards. If the read fails, the pattern is left
// unchanged.
KIVLIB_RESULT CFtdiModuleChannel::ReadGpioPins(GpioPattern& pattern)
{
    std::uint8_t levels = 0;
    if (m_channels.spi->ReadGpio(&levels) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_READ_GPIO;
    ApplyGpioInputs(pattern, levels);
    return KIVLIB_SUCCESS;
}

// Polls until the INIT line reads high. Only the waits are counted, not the time the reads take,
// so the real limit is somewhat longer. With a poll of 10 ms and a limit of 30 ms, for example, it
// would sample at counts 0, 10 and 20 and then give up.
KIVLIB_RESULT CFtdiModuleChannel::AwaitInitHigh()
{
    // Bounded: a module whose INIT_N never rises must not hold the caller.
    for (std::uint32_t waited = 0;; waited += kInitPollMs)
    {
        GpioPattern lines = GetGpioPattern(GpioPatternFpgaConfiguration);
        if (KIVLIB_RESULT result = ReadGpioPins(lines))
            return result;
        // The wait stands between the sample and its evaluation, so one more poll interval passes
        // after the line was seen high before any data are sent.
        Wait(kInitPollMs);
        if (GpioLineHigh(lines, kFpgaInitLine))
            return KIVLIB_SUCCESS;
        if (waited + kInitPollMs >= kInitWaitLimitMs)
        {
            KIV_LOG(Common::LogError, m_logPrefix, "FPGA_INIT_N pin did not rise within ", kInitWaitLimitMs,
                    " milliseconds");
            return KIVLIB_ERROR_BOOT_FPGA;
        }
    }
}

// Start line low, start line high, wait for INIT, send the image, send extra clocks, then judge by
// the DONE and INIT pins. The data must already be in the bit order for the vendor; the flag
// selects only the start-up sequence.
KIVLIB_RESULT CFtdiModuleChannel::ConfigureFpga(const ByteBuffer& data, bool altera)
{
    if (KIVLIB_RESULT result = ConfigureSpi(kFpgaConfigurationClockHz, kFpgaLatencyTimerMs))
        return result;
    auto& spi = *m_channels.spi;
    CLowerChannelSession session(spi);
    // The steps are in a lambda so that each early return still ends in the single Finish call
    // below.
    auto body = [&]() -> KIVLIB_RESULT {
        // Opening with the start line low, holding it for 10 ms and then raising it resets the
        // FPGA's configuration logic before new data arrive.
        if (KIVLIB_RESULT result = session.Open(FpgaConfigurationPattern(0)))
            return result;
        Wait(10);
        if (KIVLIB_RESULT result = session.Write(FpgaConfigurationPattern(1)))
            return result;
        Wait(10);
        if (KIVLIB_RESULT result = AwaitInitHigh())
            return result;
        // One byte on SPI yields eight clock cycles. The FPGA needs clocks beyond the end of the
        // image to complete its start-up.
        const ByteBuffer startUpClocks{0xFF};
        auto size = static_cast<std::uint32_t>(data.size());
        // Of the two flags, the first is true only on the first write of the sequence and the
        // second only on the last one. Altera has a further write after the pin check, which is
        // why the next call passes !altera. Keep this pattern when adding or removing a write.
        if (spi.Spi_Write(data, size, true, false) != PELLIX_SUCCESS)
            return KIVLIB_ERROR_PROGRAM_FPGA;
        if (spi.Spi_Write(startUpClocks, 1, false, !altera) != PELLIX_SUCCESS)
            return KIVLIB_ERROR_PROGRAM_FPGA;
        // Gives the FPGA half a second to start before its pins are judged. The Altera path reads
        // them at once.
        if (!altera)
            Wait(500);
        GpioPattern lines = GetGpioPattern(GpioPatternFpgaConfiguration);
        if (KIVLIB_RESULT result = ReadGpioPins(lines))
            return result;
        bool done = GpioLineHigh(lines, kFpgaDoneLine);
        bool init = GpioLineHigh(lines, kFpgaInitLine);
        KIVLIB_RESULT result = KIVLIB_SUCCESS;
        // Both pins must be high. DONE low means that configuration did not complete, and INIT low
        // signals a configuration error such as a bad checksum.
        if (!done || !init)
        {
            if (!altera)
                KIV_LOG(Common::LogError, m_logPrefix,
                        "FPGA failed to boot (FPGA_DONE pin = ", TrueOrFalse(done),
                        ", FPGA_INIT_N pin = ", TrueOrFalse(init), ")");
            result = KIVLIB_ERROR_BOOT_FPGA;
        }
        // Sent even when the pin check has failed, so the write sequence is brought to its end. A
        // failure here is reported only if there is no earlier error to keep.
        if (altera && spi.Spi_Write(startUpClocks, 1, false, true) != PELLIX_SUCCESS &&
            result == KIVLIB_SUCCESS)
            result = KIVLIB_ERROR_PROGRAM_FPGA;
        return result;
    };
    return session.Finish(body());
}

// Makes the FPGA load itself from flash and waits for DONE. The timeout starts after the two fixed
// half-second waits, so a call with a timeout of 3000 ms can take a little over 4 seconds.
KIVLIB_RESULT CFtdiModuleChannel::BootFpgaFromSpiFlash(std::uint32_t bootTimeoutMs)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Booting FPGA from SPI flash, boot timeout = ", bootTimeoutMs,
            " milliseconds");
    if (KIVLIB_RESULT result = ConfigureSpi(kBootClockHz, kFpgaLatencyTimerMs))
        return result;
    CLowerChannelSession session(*m_channels.spi);
    auto body = [&]() -> KIVLIB_RESULT {
        if (KIVLIB_RESULT result = session.Open(BootPattern(0)))
            return result;
        Wait(500);
        if (KIVLIB_RESULT result = session.Write(BootPattern(1)))
            return result;
        Wait(500);
        // The steady clock: a change of the calendar time must not end or stretch the wait.
        const Os::Duration start = Os::now();
        double elapsedSeconds = 0.0;
        bool done = false;
        // The pins are read at least once, so a timeout of 0 still succeeds if the FPGA is already
        // up after the fixed waits.
        do
        {
            // This pattern is never written to the pins. It only supplies the line layout into
            // which the sampled levels are merged.
            GpioPattern lines = GetGpioPattern(GpioPatternFpgaConfiguration);
            if (KIVLIB_RESULT result = ReadGpioPins(lines))
                return result;
            done = GpioLineHigh(lines, kFpgaDoneLine);
            elapsedSeconds = std::chrono::duration<double>(Os::now() - start).count();
        } while (!done && elapsedSeconds * 1000.0 < bootTimeoutMs);
        if (!done)
        {
            KIV_LOG(Common::LogError, m_logPrefix,
                    "Could not boot from SPI flash (the DONE pin is low), boot timed out");
            return KIVLIB_ERROR_BOOT_FROM_FLASH_TIMEOUT;
        }
        KIV_LOG(Common::LogNotice, m_logPrefix, "Booted from SPI flash in ", elapsedSeconds, " seconds");
        return KIVLIB_SUCCESS;
    };
    return session.Finish(body());
}

// ---- I2C and EEPROM --------------------------------------------------------------------------------------

KIVLIB_RESULT CFtdiModuleChannel::OpenI2cAccess(std::uint32_t clockRateHz)
{
    std::uint32_t clock = clockRateHz;
    // Only these four rates are passed on. Anything else quietly becomes 100 kHz, so a request for
    // 250000 runs at 100000 and still reports success.
    if (clock != 100000 && clock != 400000 && clock != 1000000 && clock != 3400000)
        clock = 100000;
    auto& i2c = *m_channels.i2c;
    const GpioPattern pattern = I2cAccessPatternLine3Low();
    if (i2c.SetGpioInitialStates(GetGpioDirectionMask(pattern), GetGpioLevelMask(pattern)) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_SET_GPIO;
    if (i2c.I2c_SetClockRate(clock) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_I2C_CLOCK_RATE;
    if (i2c.OpenChannel() != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_OPEN_CHANNEL;
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CFtdiModuleChannel::CloseI2cAccess()
{
    auto& i2c = *m_channels.i2c;
    const GpioPattern& idle = GetGpioPattern(GpioPatternIdle);
    // The idle pattern must be written before the close, while the channel can still drive the
    // pins.
    KIVLIB_RESULT result = i2c.WriteGpio(GetGpioDirectionMask(idle), GetGpioLevelMask(idle)) == PELLIX_SUCCESS
                               ? KIVLIB_SUCCESS
                               : KIVLIB_ERROR_FTDI_SET_GPIO;
    // Closed even when the lines could not be written, so that the next open starts afresh.
    if (i2c.CloseChannel() != PELLIX_SUCCESS && result == KIVLIB_SUCCESS)
        result = KIVLIB_ERROR_FTDI_CLOSE_CHANNEL;
    return result;
}

// Needs the channel opened by OpenI2cAccess. The sub-address is passed on as 16 bits, so callers
// must keep it at or below 0xFFFF; higher bits are dropped.
KIVLIB_RESULT CFtdiModuleChannel::I2cRead(std::uint8_t deviceAddress, std::uint32_t subAddress,
                                          int subAddressKind, std::uint32_t length, ByteBuffer& buffer)
{
    return m_channels.i2c->I2c_Read(deviceAddress, static_cast<std::uint16_t>(subAddress),
                                    I2cSubaddressKindOf(subAddressKind), buffer, length) == PELLIX_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_I2C_READ;
}

// Same preconditions as I2cRead: an open channel and a sub-address that fits 16 bits. The number
// of bytes sent is the size of the buffer.
KIVLIB_RESULT CFtdiModuleChannel::I2cWrite(std::uint8_t deviceAddress, std::uint32_t subAddress,
                                           int subAddressKind, const ByteBuffer& data)
{
    return m_channels.i2c->I2c_Write(
               deviceAddress, static_cast<std::uint16_t>(subAddress), I2cSubaddressKindOf(subAddressKind),
               data, static_cast<std::uint32_t>(data.size()), false, true, true) == PELLIX_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_I2C_WRITE;
}

// A complete operation that opens and closes the channel itself, so it must not be called between
// OpenI2cAccess and CloseI2cAccess: it would close the channel under the caller.
KIVLIB_RESULT CFtdiModuleChannel::ClearEeprom()
{
    auto& i2c = *m_channels.i2c;
    CLowerChannelSession session(i2c);
    auto body = [&]() -> KIVLIB_RESULT {
        const GpioPattern pattern = I2cAccessPatternLine3Low();
        if (i2c.SetGpioInitialStates(GetGpioDirectionMask(pattern), GetGpioLevelMask(pattern)) !=
            PELLIX_SUCCESS)
            return KIVLIB_ERROR_FTDI_SET_GPIO;
        if (i2c.I2c_SetClockRate(100000) != PELLIX_SUCCESS)
            return KIVLIB_ERROR_I2C_CLOCK_RATE;
        // The clock rate has to be set between the initial pin state and the open, which is why
        // the pins are set by hand above and OpenPrepared is used instead of Open.
        if (KIVLIB_RESULT result = session.OpenPrepared())
            return result;
        // A module without an EEPROM driver is detected with the channel already open; returning
        // from the lambda still leads to Finish, which closes it.
        if (!m_eeprom)
            return KIVLIB_ERROR_EEPROM_TYPE_WITHOUT_DRIVER;
        return m_eeprom->Clear();
    };
    return session.Finish(body());
}

// ---- Progress --------------------------------------------------------------------------------------------

KIVLIB_RESULT CFtdiModuleChannel::SetProgressCallbackFunction(int operation,
                                                              ProgressCallbackFunction callback, void* user)
{
    // One entry per operation: a later call replaces the earlier one, and a null callback silences
    // the operation, since Report skips it.
    m_progress[operation] = ProgressEntry(callback, user);
    PELLIX_RESULT registered = PELLIX_SUCCESS;
    switch (operation)
    {
        case ProgressOperationFpgaProgramming:
            registered = m_channels.spi->Spi_SetProgressCallbackFunction(0, SpiProgressTrampoline, this);
            break;
        case ProgressOperationSpiFlashErase:
        case ProgressOperationSpiFlashProgramming:
        case ProgressOperationSpiFlashRead:
            registered = m_channels.spiFlash->SpiFlash_SetProgressCallbackFunction(
                operation - ProgressOperationSpiFlashErase, SpiFlashProgressTrampoline, this);
            break;
        case ProgressOperationI2cWrite:
        case ProgressOperationI2cRead:
            registered = m_channels.i2c->I2c_SetProgressCallbackFunction(
                operation - ProgressOperationI2cWrite, I2cProgressTrampoline, this);
            break;
        // An operation without a lower channel is stored but registered nowhere, and the call
        // reports success.
        default:
            break;
    }
    return registered == PELLIX_SUCCESS ? KIVLIB_SUCCESS : KIVLIB_ERROR_PROGRESS_CALLBACK;
}

// Does nothing for an operation that has no entry or a null callback, so the trampolines can call
// it without checking.
void CFtdiModuleChannel::Report(int operation, int state, int value) const
{
    auto entry = m_progress.find(operation);
    if (entry != m_progress.end() && entry->second.first != nullptr)
        entry->second.first(operation, state, value, entry->second.second);
}

// A plain static function, as the lower library's callback interface requires; the object comes
// back through the user pointer. SPI operations other than number 0 are dropped.
void CFtdiModuleChannel::SpiProgressTrampoline(int operation, int state, int value, void* user)
{
    if (user != nullptr && operation == 0)
        static_cast<CFtdiModuleChannel*>(user)->Report(ProgressOperationFpgaProgramming, state, value);
}

void CFtdiModuleChannel::SpiFlashProgressTrampoline(int operation, int state, int value, void* user)
{
    // The range check keeps unknown numbers from being mapped onto another operation's callback.
    // Number 2, for instance, becomes the erase constant plus 2, the flash read.
    if (user != nullptr && operation >= 0 && operation <= 2)
        static_cast<CFtdiModuleChannel*>(user)->Report(ProgressOperationSpiFlashErase + operation, state,
                                                       value);
}

// Numbers 0 and 1 map to I2C write and I2C read, mirroring the subtraction made at registration.
void CFtdiModuleChannel::I2cProgressTrampoline(int operation, int state, int value, void* user)
{
    if (user != nullptr && (operation == 0 || operation == 1))
        static_cast<CFtdiModuleChannel*>(user)->Report(ProgressOperationI2cWrite + operation, state, value);
}

// ---- Port cycle and JTAG ---------------------------------------------------------------------------------

KIVLIB_RESULT CFtdiModuleChannel::CyclePort(bool reopen)
{
    auto& base = *m_channels.base;
    if (base.OpenChannel() != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_OPEN_CHANNEL;
    if (base.CyclePort(reopen) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_CYCLE_PORT;
    // Only when a reopen was requested is there a channel to close again, so that the next
    // operation can open its own.
    if (reopen && base.CloseChannel() != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_CLOSE_CHANNEL;
    return KIVLIB_SUCCESS;
}

// Like OpenI2cAccess, this leaves the channel open until the matching close. The clock rate goes
// to the lower library as given, with no fallback value.
KIVLIB_RESULT CFtdiModuleChannel::OpenJtagAccess(std::uint32_t clockRateHz)
{
    // The JTAG channel is the one optional member of the set: it is null when no matching port was
    // found at creation.
    if (!m_channels.jtag)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "No JTAG port found for this module");
        return KIVLIB_ERROR_FTDI_OPEN_CHANNEL;
    }
    auto& jtag = *m_channels.jtag;
    const GpioPattern& idle = GetGpioPattern(GpioPatternIdle);
    if (jtag.SetGpioInitialStates(GetGpioDirectionMask(idle), GetGpioLevelMask(idle)) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_SET_GPIO;
    if (jtag.Jtag_SetClockRate(clockRateHz) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_JTAG_CLOCK_RATE;
    if (jtag.OpenChannel() != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_OPEN_CHANNEL;
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CFtdiModuleChannel::CloseJtagAccess()
{
    if (!m_channels.jtag)
        return KIVLIB_ERROR_FTDI_CLOSE_CHANNEL;
    auto& jtag = *m_channels.jtag;
    const GpioPattern& idle = GetGpioPattern(GpioPatternIdle);
    KIVLIB_RESULT result =
        jtag.WriteGpio(GetGpioDirectionMask(idle), GetGpioLevelMask(idle)) == PELLIX_SUCCESS
            ? KIVLIB_SUCCESS
            : KIVLIB_ERROR_FTDI_SET_GPIO;
    // Closed even if the idle write failed; the earlier error then stays the result.
    if (jtag.CloseChannel() != PELLIX_SUCCESS && result == KIVLIB_SUCCESS)
        result = KIVLIB_ERROR_FTDI_CLOSE_CHANNEL;
    return result;
}

// ---- Channel creation ------------------------------------------------------------------------------------

bool FindJtagDeviceIndex(Pellix::IFtdiEnumeratorApi& enumerator, std::uint8_t deviceIndex,
                         std::uint8_t& jtagDeviceIndex)
{
    FtdiDeviceInfo_t module{};
    // Location 0 carries no usable position, and subtracting 1 from it would not give a
    // neighbour's location.
    if (enumerator.GetDeviceInfo(deviceIndex, &module) != PELLIX_SUCCESS || module.LocId == 0)
        return false;
    std::uint8_t count = 0;
    if (enumerator.GetConnectedDeviceCount(&count) != PELLIX_SUCCESS)
        return false;
    for (std::uint8_t index = 0; index < count; ++index)
    {
        FtdiDeviceInfo_t info{};
        // A device whose information cannot be read is passed over, so one unreadable device does
        // not end the search.
        if (enumerator.GetDeviceInfo(index, &info) == PELLIX_SUCCESS && info.LocId == module.LocId - 1)
        {
            jtagDeviceIndex = index;
            return true;
        }
    }
    return false;
}

// Builds the set in a local variable and hands it over only at the end. After any error the caller
// holds an empty set, never a partly created one. A missing JTAG port is a warning, but a port
// that is found and cannot be created is an error.
KIVLIB_RESULT CreateFtdiChannels(Pellix::IFtdiEnumeratorApi& enumerator, std::uint8_t deviceIndex,
                                 FtdiChannelSet_t& channels)
{
    channels = FtdiChannelSet_t();
    FtdiChannelSet_t made{Pellix::CreateFtdiBaseChannelApi(), Pellix::CreateFtdiI2cChannelApi(),
                          Pellix::CreateFtdiSpiChannelApi(), Pellix::CreateFtdiSpiFlashChannelApi(), nullptr};
    // Covers both ways a channel can fail: no wrapper object was made, or the enumerator could not
    // bind it to the device.
    auto create = [&](Pellix::CFtdiBaseChannelApi* wrapper, std::uint8_t index, EFtdiChannelType kind) {
        return wrapper != nullptr && enumerator.CreateChannel(wrapper, index, kind) == PELLIX_SUCCESS;
    };
    // The first four channels all refer to the same device index, which is why operations close
    // one channel before another is opened.
    if (!create(made.base.get(), deviceIndex, FtdiChannelTypeBase))
        return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
    if (!create(made.i2c.get(), deviceIndex, FtdiChannelTypeI2c))
    {
        KIV_LOG(Common::LogError, "Failed to create FTDI I2C channel");
        return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
    }
    if (!create(made.spi.get(), deviceIndex, FtdiChannelTypeSpi))
    {
        KIV_LOG(Common::LogError, "Failed to create FTDI SPI channel");
        return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
    }
    if (!create(made.spiFlash.get(), deviceIndex, FtdiChannelTypeSpiFlash))
    {
        KIV_LOG(Common::LogError, "Failed to create FTDI SPI flash channel");
        return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
    }
    // Port A of the same chip only: device 0 may be another board, whose JTAG chain this module must not
    // drive.
    std::uint8_t jtagIndex = 0;
    if (!FindJtagDeviceIndex(enumerator, deviceIndex, jtagIndex))
    {
        KIV_LOG(Common::LogWarning, "No JTAG port found beside FTDI device ",
                static_cast<unsigned>(deviceIndex), " - JTAG access is not available for this module");
    }
    else
    {
        made.jtag = Pellix::CreateFtdiJtagChannelApi();
        if (!create(made.jtag.get(), jtagIndex, FtdiChannelTypeJtag))
        {
            KIV_LOG(Common::LogError, "Failed to create FTDI JTAG channel");
            return KIVLIB_ERROR_FTDI_CREATE_CHANNEL;
        }
    }
    channels = made;
    return KIVLIB_SUCCESS;
}
} // namespace KivLib
