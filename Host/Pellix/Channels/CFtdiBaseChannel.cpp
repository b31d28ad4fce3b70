/*
 * Wraps one FTDI port behind open, close, EEPROM, GPIO and mode-switch calls, all routed through
 * the two interface objects the channel owns. A handle and an open flag are the shared state, and
 * they change together in MarkOpen and MarkClosed. Operations that need the device first go
 * through OpenWhenClosed, so a caller need not open the channel beforehand. A mode switch chains
 * the other parts: load a template, program the EEPROM, write the user area where the mode has
 * one, then cycle the port. Results travel back as PELLIX_RESULT codes, while long operations also
 * report progress through the table of callbacks.
 */
#include "Pellix/Channels/CFtdiBaseChannel.h"

#include <chrono>
#include <cstring>

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "Os/Os.h"
#include "Pellix/DeviceConfig/CFtdiDeviceConfigLoader.h"
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"

namespace Pellix
{
namespace
{
// How long a cycled port needs before the driver lists it again.
constexpr std::chrono::seconds kPortCycleSettleTime(5);

const char* const kSchemaFile = "FtdiDeviceConfig.xsd";
const char* const kXilinxJtagTemplate = "FtdiDeviceConfig_XilinxJtag.xml";
const char* const kStandardTemplate = "FtdiDeviceConfig_VelmorantKiv.xml";
const char* const kXilinxJtagUserAreaImage = "FtdiDeviceConfig_XilinxJtagEepromUserArea.bin";
// Matched as a case-sensitive prefix of the device description, so the same word further inside a
// description does not count.
const char* const kXilinxJtagDescriptionStart = "Digilent";

// Copies a fixed-size character field that may lack a terminator. The scan stops at capacity, so a
// 16-byte field filled to the last byte gives 16 characters instead of reading on into the next
// field.
std::string fixedText(const char* text, std::size_t capacity)
{
    return std::string(text, strnlen(text, capacity));
}
} // namespace

// Passes no MPSSE interface, which makes WriteGpio and ReadGpio answer with the wrong-channel-type
// code on a plain base channel.
CFtdiBaseChannel::CFtdiBaseChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing)
    : CFtdiBaseChannel(deviceIndex, listing, std::make_unique<CFtdiFtd2xxInterface>(), nullptr)
{
}

// Takes ownership of both interfaces. The D2XX one must not be null, because it is used without a
// check; the MPSSE one may be.
CFtdiBaseChannel::CFtdiBaseChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                                   std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                                   std::unique_ptr<IFtdiMpsseInterface> mpsse)
    : m_mpsse(std::move(mpsse)), m_ftd2xx(std::move(ftd2xx)), m_deviceIndex(deviceIndex),
      m_flags(listing.Flags), m_type(listing.Type), m_id(listing.ID), m_locId(listing.LocId),
      m_serialNumber(fixedText(listing.SerialNumber, sizeof(listing.SerialNumber))),
      m_description(fixedText(listing.Description, sizeof(listing.Description))),
      // A port listed as open may be open in another process: its handle is not ours to use, so the channel
      // starts closed and without a handle whatever the listing says.
      m_isHighSpeed((listing.Flags & FT_FLAGS_HISPEED) != 0),
      m_logPrefix("Device " + std::to_string(deviceIndex) + ": "),
      m_settingsFolder(Os::dataFolder() + "/settings")
{
}

// The members are still alive while this body runs, so the D2XX interface can close the handle
// here. The non-virtual CloseDevice is called because a derived override is out of reach by now,
// and its result is dropped since a destructor has no way to return it.
CFtdiBaseChannel::~CFtdiBaseChannel()
{
    if (m_isOpen)
    {
        KIV_LOG(Common::LogInformational, m_logPrefix, "Closing channel");
        CloseDevice();
    }
}

EFtdiChannelType CFtdiBaseChannel::GetChannelType() const
{
    return FtdiChannelTypeBase;
}

PELLIX_RESULT CFtdiBaseChannel::OpenChannel()
{
    // Opening twice is harmless: the second call keeps the present handle and asks the driver for
    // nothing.
    if (m_isOpen)
        return PELLIX_SUCCESS;
    KIV_LOG(Common::LogInformational, m_logPrefix, "Opening base channel");
    FT_HANDLE handle = 0;
    PELLIX_RESULT result = m_ftd2xx->Open(m_deviceIndex, handle);
    if (result != PELLIX_SUCCESS)
        return result;
    // Zero is the value m_handle has while closed, so a zero handle is turned into an error even
    // though the driver call succeeded. MarkOpen is not reached and the channel stays closed.
    if (handle == 0)
    {
        KIV_LOG(Common::LogCritical, m_logPrefix, "Opening base channel failed, handle is NULL");
        return PELLIX_ERROR_NULL_DEVICE_HANDLE;
    }
    MarkOpen(handle);
    KIV_LOG(Common::LogInformational, m_logPrefix,
            "Channel open, location ID = ", Common::toHexStringA(m_locId));
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiBaseChannel::CloseChannel()
{
    if (!m_isOpen)
        return PELLIX_SUCCESS;
    KIV_LOG(Common::LogInformational, m_logPrefix, "Closing channel");
    return CloseDevice();
}

// Compares the connection state along with the identity of the port: two objects for the same port
// differ as soon as only one of them is open. GPIO start values, callbacks and the settings folder
// are not part of the comparison.
bool CFtdiBaseChannel::operator==(const CFtdiBaseChannel& other) const
{
    return m_deviceIndex == other.m_deviceIndex && m_flags == other.m_flags && m_type == other.m_type &&
           m_id == other.m_id && m_locId == other.m_locId && m_serialNumber == other.m_serialNumber &&
           m_description == other.m_description && m_handle == other.m_handle && m_isOpen == other.m_isOpen &&
           m_isHighSpeed == other.m_isHighSpeed;
}

// After a failed close the handle and flag stay as they were, so a later CloseChannel tries the
// same handle again.
PELLIX_RESULT CFtdiBaseChannel::CloseDevice()
{
    PELLIX_RESULT result = m_ftd2xx->Close(m_handle);
    if (result == PELLIX_SUCCESS)
        MarkClosed();
    return result;
}

void CFtdiBaseChannel::MarkOpen(FT_HANDLE handle)
{
    m_handle = handle;
    m_isOpen = true;
}

void CFtdiBaseChannel::MarkClosed()
{
    m_handle = 0;
    m_isOpen = false;
}

// OpenChannel is virtual, so for a derived kind this runs its own way of opening. The channel is
// left open afterwards; a caller that wants it closed again has to remember the earlier state
// itself, as GetComPortNumber does.
PELLIX_RESULT CFtdiBaseChannel::OpenWhenClosed()
{
    return m_isOpen ? PELLIX_SUCCESS : OpenChannel();
}

// Works from the description copied at construction, so it needs no open channel. The answer
// describes the device as it was listed then, not as it may have been programmed since.
PELLIX_RESULT CFtdiBaseChannel::GetDeviceMode(EFtdiDeviceMode& mode) const
{
    bool xilinxJtag =
        m_description.compare(0, std::strlen(kXilinxJtagDescriptionStart), kXilinxJtagDescriptionStart) == 0;
    mode = xilinxJtag ? FtdiDeviceModeXilinxJtag : FtdiDeviceModeStandard;
    return PELLIX_SUCCESS;
}

// Follows the pattern shared by the EEPROM calls: STARTED before the open, RUNNING before the
// device access, FINISHED only after success. A failure returns early without a closing report, so
// the end of a failed operation is seen in the return code and not in the callback.
PELLIX_RESULT CFtdiBaseChannel::WriteEeprom(const FT_PROGRAM_DATA* data)
{
    ReportProgress(PELLIX_PROGRESS_EEPROM_PROGRAM, PELLIX_PROGRESS_STARTED, 0);
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_EEPROM_PROGRAM, PELLIX_PROGRESS_RUNNING, -1);
    result = m_ftd2xx->ProgramEeprom(m_handle, data);
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_EEPROM_PROGRAM, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiBaseChannel::ReadEeprom(FT_PROGRAM_DATA* data)
{
    ReportProgress(PELLIX_PROGRESS_EEPROM_READ, PELLIX_PROGRESS_STARTED, 0);
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_EEPROM_READ, PELLIX_PROGRESS_RUNNING, -1);
    result = m_ftd2xx->ReadEeprom(m_handle, data);
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_EEPROM_READ, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiBaseChannel::EraseEeprom()
{
    ReportProgress(PELLIX_PROGRESS_EEPROM_ERASE, PELLIX_PROGRESS_STARTED, 0);
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_EEPROM_ERASE, PELLIX_PROGRESS_RUNNING, -1);
    result = m_ftd2xx->EraseEeprom(m_handle);
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_EEPROM_ERASE, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

// Checks the length against the size the device reports before writing. With a 100-byte area, 100
// bytes pass and 101 are refused with PELLIX_ERROR_USER_AREA_TOO_SMALL. Shorter data is handed on
// at its own length, without padding.
PELLIX_RESULT CFtdiBaseChannel::WriteEepromUserArea(const std::uint8_t* data, std::size_t length)
{
    ReportProgress(PELLIX_PROGRESS_USER_AREA_WRITE, PELLIX_PROGRESS_STARTED, 0);
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_USER_AREA_WRITE, PELLIX_PROGRESS_RUNNING, -1);
    std::uint32_t size = 0;
    result = m_ftd2xx->GetEepromUserAreaSize(m_handle, size);
    if (result != PELLIX_SUCCESS)
        return result;
    // Has to come before the length check: with a size of 0, one byte of data would otherwise be
    // reported as too much data, and an empty write would pass.
    if (size == 0)
    {
        KIV_LOG(Common::LogError, m_logPrefix,
                "Can't program EEPROM user area - the main EEPROM area has not been programmed");
        return PELLIX_ERROR_EEPROM_NOT_PROGRAMMED;
    }
    if (length > size)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Can't program EEPROM user area - too much data (", length,
                " bytes) for the space available (", size, " bytes)");
        return PELLIX_ERROR_USER_AREA_TOO_SMALL;
    }
    // The pointer is first read here, after the size check; it must be valid for length bytes.
    result = m_ftd2xx->WriteEepromUserArea(m_handle, Common::ByteVector(data, data + length));
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_USER_AREA_WRITE, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

// A missing file gets its own code and only a notice, while a file that exists but cannot be read
// as a regular file within the limit is logged as an error. Callers can thus tell the two apart.
PELLIX_RESULT CFtdiBaseChannel::ReadUserAreaImage(const std::string& path, Common::ByteVector& image) const
{
    if (!Common::fileExists(path))
    {
        KIV_LOG(Common::LogNotice, m_logPrefix, "Could not find file ", path);
        return PELLIX_ERROR_FILE_NOT_FOUND;
    }
    // A user area holds a few hundred bytes at most; a file far larger than that is no image of one.
    constexpr std::uint64_t kLargestUserAreaImage = 65536;
    if (Common::readRegularFile(path, kLargestUserAreaImage, image) != Common::EFileRead::Read)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Could not read file ", path);
        return PELLIX_ERROR_FILE_READ;
    }
    return PELLIX_SUCCESS;
}

// Unlike the raw write, this fills the whole area, so no bytes of an earlier image remain behind a
// shorter one.
PELLIX_RESULT CFtdiBaseChannel::WriteEepromUserAreaFromFile(const std::string& path)
{
    KIV_LOG(Common::LogInformational, m_logPrefix, "Programming EEPROM user area with file ", path);
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    std::uint32_t size = 0;
    result = m_ftd2xx->GetEepromUserAreaSize(m_handle, size);
    if (result != PELLIX_SUCCESS)
        return result;
    // Without its image the area would be written as all zeros and the call would look successful.
    Common::ByteVector image;
    result = ReadUserAreaImage(path, image);
    if (result != PELLIX_SUCCESS)
        return result;
    // Pads with zeros up to the area size: a 60-byte image for a 100-byte area gains 40 zero
    // bytes. If the device reports size 0 the image becomes empty, and WriteEepromUserArea then
    // refuses it as not programmed.
    image.resize(size, 0);
    return WriteEepromUserArea(image);
}

// The amount to read is the area size the device reports, so the caller does not have to know or
// pass it.
PELLIX_RESULT CFtdiBaseChannel::ReadEepromUserArea(Common::ByteVector& buffer)
{
    ReportProgress(PELLIX_PROGRESS_USER_AREA_READ, PELLIX_PROGRESS_STARTED, 0);
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_USER_AREA_READ, PELLIX_PROGRESS_RUNNING, -1);
    KIV_LOG(Common::LogInformational, m_logPrefix, "Reading EEPROM user area");
    std::uint32_t size = 0;
    result = m_ftd2xx->GetEepromUserAreaSize(m_handle, size);
    if (result != PELLIX_SUCCESS)
        return result;
    result = m_ftd2xx->ReadEepromUserArea(m_handle, buffer, size);
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_USER_AREA_READ, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

// Reopens only when the channel was open on entry and the caller asked for it. For example, a
// closed channel cycled with reopen set to true is opened to get a handle, cycled, and ends up
// closed as it began.
PELLIX_RESULT CFtdiBaseChannel::CyclePort(bool reopen)
{
    KIV_LOG(Common::LogInformational, m_logPrefix, "Cycling device port...");
    // Must be read before OpenWhenClosed, which would make the channel look open in every case.
    bool wasOpen = m_isOpen;
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    result = CyclePortAndSettle(wasOpen && reopen);
    if (result != PELLIX_SUCCESS)
        return result;
    KIV_LOG(Common::LogInformational, m_logPrefix, "Cycling device port complete.");
    return PELLIX_SUCCESS;
}

// The driver needs a live handle to cycle the port, so closing comes after the cycle and not
// before it. If the cycle call fails, the channel is left open and no waiting takes place.
PELLIX_RESULT CFtdiBaseChannel::CyclePortAndSettle(bool reopen)
{
    PELLIX_RESULT result = m_ftd2xx->CyclePort(m_handle);
    if (result != PELLIX_SUCCESS)
        return result;
    if (m_isOpen)
    {
        KIV_LOG(Common::LogInformational, m_logPrefix, "Closing channel");
        CloseDevice();
    }
    // Blocks the calling thread for the full settle time, even when no reopen follows, so that a
    // caller's next open does not come before the device is listed again.
    Os::sleepFor(kPortCycleSettleTime);
    return reopen ? OpenChannel() : PELLIX_SUCCESS;
}

std::string CFtdiBaseChannel::SettingsFile(const char* name) const
{
    return m_settingsFolder + "/" + name;
}

// Loads and validates everything from disk before the first write, so a bad template or a missing
// image returns with the EEPROM untouched.
PELLIX_RESULT CFtdiBaseChannel::ProgramDeviceMode(EFtdiDeviceMode mode)
{
    FtdiEepromConfig_t configuration;
    const char* templateFile = mode == FtdiDeviceModeXilinxJtag ? kXilinxJtagTemplate : kStandardTemplate;
    PELLIX_RESULT result =
        LoadDeviceConfig(SettingsFile(templateFile), SettingsFile(kSchemaFile), configuration);
    if (result != PELLIX_SUCCESS)
        return result;
    if (mode == FtdiDeviceModeXilinxJtag)
    {
        // The image is checked before the main EEPROM is programmed, so that a missing image cannot leave the
        // device switched halfway.
        Common::ByteVector image;
        // The bytes read here are only a check and are thrown away; WriteEepromUserAreaFromFile
        // reads the file again for the actual write.
        result = ReadUserAreaImage(SettingsFile(kXilinxJtagUserAreaImage), image);
        if (result != PELLIX_SUCCESS)
            return result;
    }
    // The main area goes first because the user area has no size until the main EEPROM has been
    // programmed.
    result = WriteEeprom(&configuration.ProgramData);
    if (result != PELLIX_SUCCESS)
        return result;
    if (mode == FtdiDeviceModeXilinxJtag)
        return WriteEepromUserAreaFromFile(SettingsFile(kXilinxJtagUserAreaImage));
    return PELLIX_SUCCESS;
}

// Programs the EEPROM for the mode and cycles the port so that the device is enumerated anew. The
// EEPROM steps inside report under their own operation codes, so a client with callbacks for those
// sees them nested between this operation's STARTED and FINISHED.
PELLIX_RESULT CFtdiBaseChannel::SetDeviceMode(EFtdiDeviceMode mode)
{
    // ProgramDeviceMode tests only for the JTAG mode, so without this check an unknown value would
    // be programmed with the standard template.
    if (mode != FtdiDeviceModeXilinxJtag && mode != FtdiDeviceModeStandard)
    {
        KIV_LOG(Common::LogError, m_logPrefix, "Invalid device mode ", static_cast<std::int32_t>(mode));
        return PELLIX_ERROR_INVALID_ARGUMENT;
    }
    // Remembers the caller's state, so a channel that was closed before the switch is closed after
    // it too.
    bool wasOpen = m_isOpen;
    ReportProgress(PELLIX_PROGRESS_DEVICE_MODE, PELLIX_PROGRESS_STARTED, 0);
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_DEVICE_MODE, PELLIX_PROGRESS_RUNNING, -1);
    result = ProgramDeviceMode(mode);
    if (result != PELLIX_SUCCESS)
        return result;
    result = CyclePortAndSettle(wasOpen);
    if (result != PELLIX_SUCCESS)
        return result;
    ReportProgress(PELLIX_PROGRESS_DEVICE_MODE, PELLIX_PROGRESS_FINISHED, 100);
    return PELLIX_SUCCESS;
}

PELLIX_RESULT CFtdiBaseChannel::GetEepromUserAreaSize(std::uint32_t& size)
{
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    return m_ftd2xx->GetEepromUserAreaSize(m_handle, size);
}

PELLIX_RESULT CFtdiBaseChannel::WriteGpio(std::uint8_t direction, std::uint8_t level)
{
    // Tested before the open, so a channel without an MPSSE interface is refused without touching
    // the device.
    if (!m_mpsse)
        return PELLIX_ERROR_WRONG_CHANNEL_TYPE;
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    return m_mpsse->WriteGpio(m_handle, direction, level);
}

PELLIX_RESULT CFtdiBaseChannel::ReadGpio(std::uint8_t& levels)
{
    if (!m_mpsse)
        return PELLIX_ERROR_WRONG_CHANNEL_TYPE;
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    return m_mpsse->ReadGpio(m_handle, levels);
}

PELLIX_RESULT CFtdiBaseChannel::GetComPortNumber(std::uint8_t& port)
{
    bool openedHere = !m_isOpen;
    PELLIX_RESULT result = OpenWhenClosed();
    if (result != PELLIX_SUCCESS)
        return result;
    result = m_ftd2xx->GetComPortNumber(m_handle, port);
    // What this call opened it closes again, a failed query included: the port left open would refuse every
    // later open of the device, the I2C channel's for a device-mode switch among them.
    if (openedHere && m_isOpen)
    {
        // The query's error takes precedence; a failed close is returned only when the query
        // itself succeeded.
        const PELLIX_RESULT closed = CloseChannel();
        if (result == PELLIX_SUCCESS)
            result = closed;
    }
    return result;
}

PELLIX_RESULT CFtdiBaseChannel::LoadDeviceConfig(const std::string& configurationPath,
                                                 const std::string& schemaPath,
                                                 FtdiEepromConfig_t& configuration) const
{
    return CFtdiDeviceConfigLoader(m_logPrefix).Load(configurationPath, schemaPath, configuration);
}

// Only stores the values, sending nothing to the device. WriteGpio uses its own arguments and does
// not read or change them.
void CFtdiBaseChannel::SetGpioInitialStates(std::uint8_t direction, std::uint8_t level)
{
    m_gpioInitialDirection = direction;
    m_gpioInitialLevel = level;
}

void CFtdiBaseChannel::SetProgressCallback(int operation, PellixProgressCallback callback, void* user)
{
    m_progress.Set(operation, callback, user);
}

void CFtdiBaseChannel::ReportProgress(int operation, int state, int value) const
{
    m_progress.Report(operation, state, value);
}
} // namespace Pellix
