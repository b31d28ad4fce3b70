/*
 * Turns each module operation into a call on the FX3 channel and translates its ZANDREL status
 * into a KIVLIB code that names the step that failed. Flash, FPGA and I2C write calls pass through
 * RunFramed, which opens the channel, runs a lambda and closes it; booting and the EEPROM go
 * outside it. Range checks and the data width are applied inside the frame, because they talk to
 * the device too. Two pieces of state outlive a call: the flash size, kept after its first
 * reading, and the progress callbacks, which the library reaches through a static trampoline
 * holding a pointer to this object.
 */
#include "KivLib/Modules/CCypressFx3ModuleChannel.h"

#include <cstdio>

#include "Common/ByteText.h"
#include "Common/DiagnosticLogging.h"
#include "Common/SpiFlashCapacity.h"
#include "KivLib/Bitstream/BitstreamPreparation.h"

namespace KivLib
{
namespace
{
// The module's flash; target 0 is the FX3's own boot flash.
constexpr int kModuleFlashTarget = 1;

// Upper-case digits without padding: 80 becomes "0x50" and 0 becomes "0x0". The longest text,
// "0xFFFFFFFF", takes 11 characters with its terminator and fits the buffer.
std::string HexText(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}
} // namespace

// The channel is shared with whoever else holds it, and nothing is opened here. The EEPROM device
// may be null; ClearEeprom then refuses.
CCypressFx3ModuleChannel::CCypressFx3ModuleChannel(std::shared_ptr<Zandrel::CCypressFx3ChannelApi> channel,
                                                   const ModuleDescriptor& descriptor,
                                                   std::shared_ptr<II2cEepromDevice> eeprom)
    : CModuleChannel(descriptor, std::move(eeprom)), m_channel(std::move(channel))
{
}

// ---- The frame -------------------------------------------------------------------------------------------

// Open, the call, close. A failed call returns at once and leaves the FX3 channel open: the next operation's
// open finds it open and goes on, as the FX3 library's open does nothing on an open channel.
template <typename Call> KIVLIB_RESULT CCypressFx3ModuleChannel::RunFramed(Call call)
{
    if (m_channel->OpenChannel() != ZANDREL_SUCCESS)
        return KIVLIB_ERROR_FX3_OPEN_CHANNEL;
    // Any code other than zero ends the frame, so the lambdas return KIVLIB_SUCCESS only when the
    // whole operation went through.
    if (KIVLIB_RESULT result = call())
        return result;
    // A failed close replaces the success of the call: the flash may already be programmed or
    // erased when this error comes back.
    if (m_channel->CloseChannel() != ZANDREL_SUCCESS)
        return KIVLIB_ERROR_FX3_CLOSE_CHANNEL;
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CCypressFx3ModuleChannel::CheckFlashRange(const char* operation, std::uint32_t startAddress,
                                                        std::uint32_t length, KIVLIB_RESULT refused)
{
    // The size is read from the device once and then kept for the life of this object, so later
    // checks cost no transfer.
    if (!m_moduleFlashSize)
    {
        std::uint32_t id = 0;
        // A failed ID read leaves the size unset, so the next check tries again. It answers with
        // the caller's code, which makes it look like a failed read or erase, whichever was under
        // way.
        if (m_channel->ReadModuleSpiFlashId(&id) != ZANDREL_SUCCESS)
            return refused;
        m_moduleFlashSize = Common::spiFlashCapacityBytes(id);
    }
    return RangeInsideFlash(operation, startAddress, length, *m_moduleFlashSize) ? KIVLIB_SUCCESS : refused;
}

// Only the X1 and X4 values reach the device. Any other value means that the width stays as it is,
// and counts as success.
KIVLIB_RESULT CCypressFx3ModuleChannel::ApplyDataWidth(int dataWidth)
{
    if (dataWidth != SpiFlashDataWidthX1 && dataWidth != SpiFlashDataWidthX4)
        return KIVLIB_SUCCESS;
    if (m_channel->SetModuleSpiFlashDataWidth(dataWidth) != ZANDREL_SUCCESS)
        return KIVLIB_ERROR_SET_FLASH_DATA_WIDTH;
    return KIVLIB_SUCCESS;
}

// Runs inside the caller's frame. The module type, the FPGA vendor and the path decide between two
// routes: the library reads the file itself, or the image is prepared here in memory and handed
// over as bytes.
KIVLIB_RESULT CCypressFx3ModuleChannel::ProgramFlashImage(std::uint32_t startAddress, const std::string& path,
                                                          bool preserveBoundaryData, bool verify)
{
    if (FlashSourceFor(m_descriptor.moduleType, m_descriptor.fpgaVendor, path) ==
        EFlashSource::FileAsItStands)
        return m_channel->ProgramSpiFlashFromFile(kModuleFlashTarget, startAddress, path,
                                                  preserveBoundaryData, verify) == ZANDREL_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_PROGRAM_FLASH;
    // A file that is missing, unreadable or holds no configuration data leaves nothing to program: an
    // Altera image of the pad bytes alone would erase the module's flash and report success.
    ByteImage image;
    if (!PrepareFlashImage(m_descriptor.fpgaVendor, path, kXilinxTrimAnnouncementFx3, image))
        return KIVLIB_ERROR_PROGRAM_FLASH;
    // The length is that of the prepared image, which can differ from the size of the file it came
    // from.
    return m_channel->ProgramSpiFlash(kModuleFlashTarget, startAddress,
                                      static_cast<std::uint32_t>(image.size()), image, preserveBoundaryData,
                                      verify) == ZANDREL_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_PROGRAM_FLASH;
}

// ---- SPI flash -------------------------------------------------------------------------------------------

KIVLIB_RESULT CCypressFx3ModuleChannel::ProgramSpiFlashFromFile(std::uint32_t startAddress,
                                                                const std::string& path, int dataWidth,
                                                                bool preserveBoundaryData, bool verify,
                                                                bool bootAfterProgramming,
                                                                std::uint32_t bootTimeoutMs)
{
    // The order matters: the width has to be set before the programming that uses it, and the FPGA
    // may boot only once the new contents are in the flash.
    return RunFramed([&]() -> KIVLIB_RESULT {
        if (KIVLIB_RESULT result = ApplyDataWidth(dataWidth))
            return result;
        if (KIVLIB_RESULT result = ProgramFlashImage(startAddress, path, preserveBoundaryData, verify))
            return result;
        // A failed boot is returned as the result of the whole operation, although the flash has
        // been programmed by then.
        return bootAfterProgramming ? BootFpgaFromSpiFlash(bootTimeoutMs) : KIVLIB_SUCCESS;
    });
}

// The size is what the buffer holds and the length is what gets programmed. A buffer of 4096 bytes
// with a length of 256 is accepted and its first 256 bytes are used; a length of 4097 is refused.
KIVLIB_RESULT CCypressFx3ModuleChannel::ProgramSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                                        const std::uint8_t* data, std::size_t size,
                                                        int dataWidth, bool preserveBoundaryData, bool verify,
                                                        bool bootAfterProgramming,
                                                        std::uint32_t bootTimeoutMs)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Programming SPI flash");
    // Tested before the frame, so a short buffer is refused without opening the channel and the
    // library never reads past its end.
    if (size < length)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Write data buffer is smaller than specified write size");
        return KIVLIB_ERROR_INVALID_ARGUMENT;
    }
    return RunFramed([&]() -> KIVLIB_RESULT {
        if (KIVLIB_RESULT result = ApplyDataWidth(dataWidth))
            return result;
        if (m_channel->ProgramSpiFlash(kModuleFlashTarget, startAddress, length, data, preserveBoundaryData,
                                       verify) != ZANDREL_SUCCESS)
            return KIVLIB_ERROR_PROGRAM_FLASH;
        return bootAfterProgramming ? BootFpgaFromSpiFlash(bootTimeoutMs) : KIVLIB_SUCCESS;
    });
}

// The buffer behind out must hold length bytes; no size comes with it that could be checked here.
KIVLIB_RESULT CCypressFx3ModuleChannel::ReadSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                                     std::uint8_t* out)
{
    return RunFramed([&] {
        // The check sits inside the frame because its first run reads the flash ID over the open
        // channel.
        if (KIVLIB_RESULT result =
                CheckFlashRange("Reading SPI flash", startAddress, length, KIVLIB_ERROR_READ_FLASH))
            return result;
        return m_channel->ReadSpiFlash(kModuleFlashTarget, startAddress, length, out) == ZANDREL_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_READ_FLASH;
    });
}

KIVLIB_RESULT CCypressFx3ModuleChannel::ReadSpiFlashToFile(std::uint32_t startAddress, std::uint32_t length,
                                                           const std::string& path)
{
    return RunFramed([&] {
        // A refused range returns before the path is handed to the library, so this call does not
        // touch an existing file there.
        if (KIVLIB_RESULT result =
                CheckFlashRange("Reading SPI flash", startAddress, length, KIVLIB_ERROR_READ_FLASH))
            return result;
        return m_channel->ReadSpiFlashToFile(kModuleFlashTarget, startAddress, length, path) ==
                       ZANDREL_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_READ_FLASH;
    });
}

// The whole chip is read, so there is no range to check and the flash size need not be known.
KIVLIB_RESULT CCypressFx3ModuleChannel::ReadSpiFlashChipToFile(const std::string& path)
{
    return RunFramed([&] {
        return m_channel->ReadSpiFlashChipToFile(kModuleFlashTarget, path) == ZANDREL_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_READ_FLASH;
    });
}

KIVLIB_RESULT CCypressFx3ModuleChannel::EraseSpiFlashChip()
{
    return RunFramed([&] {
        return m_channel->EraseSpiFlashChip(kModuleFlashTarget) == ZANDREL_SUCCESS ? KIVLIB_SUCCESS
                                                                                   : KIVLIB_ERROR_ERASE_FLASH;
    });
}

KIVLIB_RESULT CCypressFx3ModuleChannel::EraseSpiFlashPartial(std::uint32_t startAddress, std::uint32_t length,
                                                             bool preserveBoundaryData)
{
    return RunFramed([&] {
        // An erase cannot be undone, so a range that does not fit is refused as a whole instead of
        // being erased up to the end of the flash.
        if (KIVLIB_RESULT result =
                CheckFlashRange("Erasing SPI flash", startAddress, length, KIVLIB_ERROR_ERASE_FLASH))
            return result;
        return m_channel->EraseSpiFlashPartial(kModuleFlashTarget, startAddress, length,
                                               preserveBoundaryData) == ZANDREL_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_ERASE_FLASH;
    });
}

KIVLIB_RESULT CCypressFx3ModuleChannel::TestSpiFlash(std::uint32_t startAddress, std::uint32_t length,
                                                     bool preserveBoundaryData, int pattern)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Testing SPI flash, start address = ", HexText(startAddress),
            ", ", length, " bytes");
    // The FX3 library's test builds the same patterns (zeros for one it does not know) and programs them with
    // verification, as a test buffer of this library's own would; it checks the range against the flash
    // before it builds the test data, which are as large as the range.
    return RunFramed([&] {
        // Every failure gets the programming code, so a caller cannot tell a refused range from a
        // pattern that did not verify.
        return m_channel->TestSpiFlash(kModuleFlashTarget, startAddress, length, preserveBoundaryData,
                                       pattern) == ZANDREL_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_PROGRAM_FLASH;
    });
}

// ---- FPGA ------------------------------------------------------------------------------------------------

KIVLIB_RESULT CCypressFx3ModuleChannel::ProgramFpgaFromFile(const std::string& path)
{
    // The path goes to the library unprepared, unlike a flash image, which may pass through
    // PrepareFlashImage first.
    return RunFramed([&] {
        return m_channel->ProgramFpgaFromFile(path) == ZANDREL_SUCCESS ? KIVLIB_SUCCESS
                                                                       : KIVLIB_ERROR_PROGRAM_FPGA;
    });
}

KIVLIB_RESULT CCypressFx3ModuleChannel::ProgramFpga(const ByteBuffer& data)
{
    return RunFramed([&] {
        return m_channel->ProgramFpga(data) == ZANDREL_SUCCESS ? KIVLIB_SUCCESS : KIVLIB_ERROR_PROGRAM_FPGA;
    });
}

// Not framed, because the two programming operations call it from inside their own frame: a second
// frame here would close the channel before theirs does. Every failure is reported as a boot
// timeout, whatever its cause.
KIVLIB_RESULT CCypressFx3ModuleChannel::BootFpgaFromSpiFlash(std::uint32_t bootTimeoutMs)
{
    // The FX3 library opens the channel itself when it needs to.
    return m_channel->BootFpgaFromFlash(bootTimeoutMs) == ZANDREL_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_BOOT_FROM_FLASH_TIMEOUT;
}

// ---- I2C and EEPROM --------------------------------------------------------------------------------------

KIVLIB_RESULT CCypressFx3ModuleChannel::OpenI2cAccess(std::uint32_t clockRateHz)
{
    (void)clockRateHz; // the firmware runs the bus at its own rate
    // There is nothing to prepare, as I2cWrite opens and closes the channel for itself. Success
    // lets callers that bracket their I2C work with open and close run unchanged.
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CCypressFx3ModuleChannel::CloseI2cAccess()
{
    // OpenI2cAccess holds nothing open, so this may be called at any time and any number of times.
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CCypressFx3ModuleChannel::I2cRead(std::uint8_t deviceAddress, std::uint32_t subAddress,
                                                int subAddressKind, std::uint32_t length, ByteBuffer& buffer)
{
    (void)deviceAddress;
    (void)subAddress;
    (void)subAddressKind;
    (void)length;
    (void)buffer;
    // The buffer is left as the caller passed it.
    return KIVLIB_ERROR_NOT_SUPPORTED;
}

KIVLIB_RESULT CCypressFx3ModuleChannel::I2cWrite(std::uint8_t deviceAddress, std::uint32_t subAddress,
                                                 int subAddressKind, const ByteBuffer& data)
{
    KIV_LOG(Common::LogNotice, m_logPrefix, "Writing ", data.size(),
            " bytes to I2C device address =  ", HexText(deviceAddress),
            ", subaddress = ", HexText(subAddress));
    return RunFramed([&] {
        // The library's subaddress has 16 bits, so a value must be at most 0xFFFF to arrive
        // unchanged. The caller's subaddress kind is translated to the library's own first.
        return m_channel->WriteI2c(deviceAddress, static_cast<std::uint16_t>(subAddress),
                                   I2cSubaddressKindOf(subAddressKind), data,
                                   static_cast<std::uint32_t>(data.size()), false) == ZANDREL_SUCCESS
                   ? KIVLIB_SUCCESS
                   : KIVLIB_ERROR_I2C_WRITE;
    });
}

KIVLIB_RESULT CCypressFx3ModuleChannel::ClearEeprom()
{
    // A null device stands for an EEPROM type that no driver handles, and the error says so.
    // Otherwise the device does the clearing by its own means, outside RunFramed.
    if (!m_eeprom)
        return KIVLIB_ERROR_EEPROM_TYPE_WITHOUT_DRIVER;
    return m_eeprom->Clear();
}

// ---- Progress --------------------------------------------------------------------------------------------

KIVLIB_RESULT CCypressFx3ModuleChannel::SetProgressCallbackFunction(int operation,
                                                                    ProgressCallbackFunction callback,
                                                                    void* user)
{
    // Stored before the registration below, so the first report already finds its entry. A second
    // call for the same operation replaces the first, and a null callback silences it, as the
    // trampoline skips such entries.
    m_progress[operation] = ProgressEntry(callback, user);
    const int kind = operation >= ProgressOperationSpiFlashErase && operation <= ProgressOperationI2cRead
                         ? operation
                         : ProgressOperationFpgaProgramming;
    // The library is given a plain pointer to this object, so the object must still exist whenever
    // progress is reported. The caller's own user pointer stays in m_progress and is passed on
    // from there.
    return Zandrel_SetProgressCallbackFunction(m_channel->Handle(), kind, ProgressTrampoline, this) ==
                   ZANDREL_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_PROGRESS_CALLBACK;
}

// Static because the library calls a plain function; the user argument brings the object back.
// Reports without an object or with a kind outside the module's operations are dropped.
void CCypressFx3ModuleChannel::ProgressTrampoline(int kind, int state, int value, void* user)
{
    // The FX3 library's kinds are the module operations 0-5 themselves.
    if (user == nullptr || kind < ProgressOperationFpgaProgramming || kind > ProgressOperationI2cRead)
        return;
    const auto& progress = static_cast<CCypressFx3ModuleChannel*>(user)->m_progress;
    // Uses find and not the index operator, which would add an empty entry for each kind that
    // nobody registered.
    auto entry = progress.find(kind);
    if (entry != progress.end() && entry->second.first != nullptr)
        entry->second.first(kind, state, value, entry->second.second);
}
} // namespace KivLib
