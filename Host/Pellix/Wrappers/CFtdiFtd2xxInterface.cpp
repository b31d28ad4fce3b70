/*
 * Turns requests on an FTDI USB device into D2XX calls, and the FT_STATUS each call gives back
 * into a PELLIX_RESULT. Where one fixed message and one error code are enough, CheckedStatus does
 * the conversion; Open, GetComPortNumber, ReadEepromUserArea and ReadEeprom do it by hand because
 * their message or outcome depends on more. The caller owns the handle: Open fills it in, the
 * other device methods take it as an argument, and Close ends its use. GetDriverVersion is the
 * exception, as it opens and closes a device of its own.
 */
#include "Pellix/Wrappers/CFtdiFtd2xxInterface.h"

#include "Common/DiagnosticLogging.h"
#include "Pellix/Wrappers/FtdiStatusText.h"

namespace Pellix
{
namespace
{
// Takes the low three bytes, highest first, and drops the top one: 0x00030115 gives 3, 1 and 0x15.
// The bytes are stored unconverted, so the last one is 21 in decimal and shows as 15 only when
// printed in hex.
void splitVersion(std::uint32_t word, std::uint8_t version[3])
{
    version[0] = static_cast<std::uint8_t>(word >> 16);
    version[1] = static_cast<std::uint8_t>(word >> 8);
    version[2] = static_cast<std::uint8_t>(word);
}

// Both ends of the range are allowed: SetUsbParameters accepts 64 and 65536 but rejects 63 and
// 65537.
constexpr std::uint32_t kMinimumTransferSize = 64;
constexpr std::uint32_t kMaximumTransferSize = 65536;
// In milliseconds. No matching maximum is needed, since the std::uint8_t argument of
// SetLatencyTimer already stops at 255.
constexpr std::uint8_t kMinimumLatencyTimer = 2;
} // namespace

PELLIX_RESULT CFtdiFtd2xxInterface::GetLibraryVersion(std::uint8_t version[3])
{
    std::uint32_t word = 0;
    PELLIX_RESULT result = CheckedStatus(FT_GetLibraryVersion(&word), PELLIX_ERROR_LIBRARY_VERSION,
                                         "Error reading D2XX library version, FTDI error: ");
    if (result == PELLIX_SUCCESS)
        splitVersion(word, version);
    return result;
}

// D2XX reports the driver version only through an open handle, so the first device is opened for
// the length of this call. The method therefore fails when device 0 cannot be opened, for example
// when none is attached, whereas GetLibraryVersion needs no device.
PELLIX_RESULT CFtdiFtd2xxInterface::GetDriverVersion(std::uint8_t version[3])
{
    static const char* const text = "Error reading D2XX driver version, FTD2XX error: ";
    FT_HANDLE handle = 0;
    PELLIX_RESULT result = CheckedStatus(FT_Open(0, &handle), PELLIX_ERROR_DEVICE_LIST, text);
    if (result != PELLIX_SUCCESS)
        return result;
    std::uint32_t word = 0;
    result = CheckedStatus(FT_GetDriverVersion(handle, &word), PELLIX_ERROR_DEVICE_LIST, text);
    // Closed before the result is looked at, so the handle is released whether or not the version
    // could be read. The status of the close does not affect the result.
    FT_Close(handle);
    if (result == PELLIX_SUCCESS)
        splitVersion(word, version);
    return result;
}

PELLIX_RESULT CFtdiFtd2xxInterface::Open(std::uint32_t deviceIndex, FT_HANDLE& handle)
{
    FT_STATUS status = FT_Open(static_cast<int>(deviceIndex), &handle);
    if (status == FT_OK)
        return PELLIX_SUCCESS;
    // Logged here rather than through CheckedStatus so that the message can include the device
    // index.
    KIV_LOG(Common::LogError, "Error opening device ", deviceIndex,
            ", FTD2XX error: ", FtdiStatusText(status));
    return PELLIX_ERROR_OPEN_DEVICE;
}

PELLIX_RESULT CFtdiFtd2xxInterface::Close(FT_HANDLE handle)
{
    return CheckedStatus(FT_Close(handle), PELLIX_ERROR_CLOSE_DEVICE, "Error closing device, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::GetComPortNumber(FT_HANDLE handle, std::uint8_t& port)
{
    std::int32_t number = -1;
    FT_STATUS status = FT_GetComPortNumber(handle, &number);
    // D2XX can report FT_OK and still give -1, which means that no COM port is assigned to the
    // device. Both cases end in the same error, and port is then left unchanged.
    if (status == FT_OK && number != -1)
    {
        port = static_cast<std::uint8_t>(number);
        return PELLIX_SUCCESS;
    }
    KIV_LOG(Common::LogError, "Error getting COM port number, FTD2XX error: ", FtdiStatusText(status));
    return PELLIX_ERROR_NO_COM_PORT;
}

// Builds the list inside the driver that GetDeviceInfoDetail reads from, so it has to run first.
// With a count of 3, the valid indices are 0 to 2.
PELLIX_RESULT CFtdiFtd2xxInterface::CreateDeviceInfoList(std::uint32_t& count)
{
    return CheckedStatus(FT_CreateDeviceInfoList(&count), PELLIX_ERROR_DEVICE_LIST,
                         "Error creating device info list, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::GetDeviceInfoDetail(std::uint32_t deviceIndex,
                                                        FT_DEVICE_LIST_INFO_NODE& node)
{
    // The driver call takes a separate pointer for each value, so the node is filled member by
    // member. Its text members serve directly as the output buffers.
    return CheckedStatus(FT_GetDeviceInfoDetail(deviceIndex, &node.Flags, &node.Type, &node.ID, &node.LocId,
                                                node.SerialNumber, node.Description, &node.ftHandle),
                         PELLIX_ERROR_DEVICE_LIST, "Error retrieving device info, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::GetEepromUserAreaSize(FT_HANDLE handle, std::uint32_t& size)
{
    // Cleared first so that a failed call which writes nothing leaves 0 rather than the caller's
    // old value.
    size = 0;
    return CheckedStatus(FT_EE_UASize(handle, &size), PELLIX_ERROR_USER_AREA_SIZE,
                         "Error getting EEPROM user area size, FTD2XX error: ");
}

// Sends the whole vector; GetEepromUserAreaSize tells how many bytes there is room for.
PELLIX_RESULT CFtdiFtd2xxInterface::WriteEepromUserArea(FT_HANDLE handle, const Common::ByteVector& data)
{
    return CheckedStatus(FT_EE_UAWrite(handle, data.data(), static_cast<std::uint32_t>(data.size())),
                         PELLIX_ERROR_USER_AREA_WRITE, "Error writing to EEPROM user area, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::ReadEepromUserArea(FT_HANDLE handle, Common::ByteVector& buffer,
                                                       std::uint32_t size)
{
    // Resized to exactly the requested size, so existing contents are overwritten or cut off. The
    // zero fill applies only to elements that the resize adds.
    buffer.resize(size, 0);
    std::uint32_t bytesRead = 0;
    FT_STATUS status = FT_EE_UARead(handle, buffer.data(), size, &bytesRead);
    // A short read counts as a failure: asking for 64 bytes and getting 32 returns the error, with
    // the buffer still 64 bytes long.
    if (status == FT_OK && bytesRead == size)
        return PELLIX_SUCCESS;
    KIV_LOG(Common::LogError, "Error reading EEPROM user area, FTD2XX error: ", FtdiStatusText(status));
    return PELLIX_ERROR_USER_AREA_READ;
}

// Has the effect of unplugging the device and plugging it in again, so indices from an earlier
// device list may no longer hold.
PELLIX_RESULT CFtdiFtd2xxInterface::CyclePort(FT_HANDLE handle)
{
    return CheckedStatus(FT_CyclePort(handle), PELLIX_ERROR_CYCLE_PORT, "Error cycling port, FTD2XX error: ");
}

// The structure goes to the driver as it stands. The signature and version members that ReadEeprom
// sets itself must already be filled in by the caller.
PELLIX_RESULT CFtdiFtd2xxInterface::ProgramEeprom(FT_HANDLE handle, const FT_PROGRAM_DATA* data)
{
    return CheckedStatus(FT_EE_Program(handle, data), PELLIX_ERROR_PROGRAM_EEPROM,
                         "Error programming EEPROM, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::ReadEeprom(FT_HANDLE handle, FT_PROGRAM_DATA* data)
{
    // These three members are input: the driver uses them to recognise the structure and its
    // layout, so they must be set before the read. The string pointers in the structure must
    // already point to buffers of the caller, because the driver writes the texts through them.
    data->Signature1 = 0x00000000;
    data->Signature2 = 0xFFFFFFFF;
    data->Version = 5;
    FT_STATUS status = FT_EE_Read(handle, data);
    if (status == FT_OK)
        return PELLIX_SUCCESS;
    KIV_LOG(Common::LogError, "Error reading EEPROM, FTD2XX error: ", FtdiStatusText(status));
    // A blank EEPROM gets its own code, so callers can tell it from a device that could not be
    // read.
    return status == FT_EEPROM_NOT_PROGRAMMED ? PELLIX_ERROR_EEPROM_NOT_PROGRAMMED : PELLIX_ERROR_READ_EEPROM;
}

// Clears the entire EEPROM, including the user area.
PELLIX_RESULT CFtdiFtd2xxInterface::EraseEeprom(FT_HANDLE handle)
{
    return CheckedStatus(FT_EraseEE(handle), PELLIX_ERROR_ERASE_EEPROM,
                         "Error erasing EEPROM, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::Write(FT_HANDLE handle, const void* data, std::uint32_t length,
                                          std::uint32_t& written)
{
    return CheckedStatus(FT_Write(handle, data, length, &written), PELLIX_ERROR_WRITE_DATA,
                         "Error writing data to device, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::Read(FT_HANDLE handle, void* buffer, std::uint32_t length,
                                         std::uint32_t& read)
{
    return CheckedStatus(FT_Read(handle, buffer, length, &read), PELLIX_ERROR_READ_DATA,
                         "Error reading data from device, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::SetBitMode(FT_HANDLE handle, std::uint8_t mode, std::uint8_t mask)
{
    // The driver takes the mask first and the mode second, the reverse of this method. Both are
    // bytes, so a mix-up would compile.
    return CheckedStatus(FT_SetBitMode(handle, mask, mode), PELLIX_ERROR_SET_BIT_MODE,
                         "Error setting bit mode, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::SetLatencyTimer(FT_HANDLE handle, std::uint8_t milliseconds)
{
    // Rejects 0 and 1 before the driver is called, so the current timer setting stays in force.
    if (milliseconds < kMinimumLatencyTimer)
    {
        KIV_LOG(Common::LogError, "Invalid latency timer value");
        return PELLIX_ERROR_LATENCY_TIMER_RANGE;
    }
    return CheckedStatus(FT_SetLatencyTimer(handle, milliseconds), PELLIX_ERROR_SET_LATENCY_TIMER,
                         "Error setting latency timer value, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::SetUsbParameters(FT_HANDLE handle, std::uint32_t inTransferSize,
                                                     std::uint32_t outTransferSize)
{
    auto inRange = [](std::uint32_t size) {
        return size >= kMinimumTransferSize && size <= kMaximumTransferSize;
    };
    // Both sizes are checked before the call, so one bad value leaves both settings as they were.
    // Unlike the latency check, this one returns without logging.
    if (!inRange(inTransferSize) || !inRange(outTransferSize))
        return PELLIX_ERROR_USB_TRANSFER_SIZE;
    return CheckedStatus(FT_SetUSBParameters(handle, inTransferSize, outTransferSize),
                         PELLIX_ERROR_SET_USB_PARAMETERS, "Error setting USB transfer sizes, FTD2XX error: ");
}

// The xon and xoff characters matter only when flowControl selects XON/XOFF; the driver ignores
// them in the other modes.
PELLIX_RESULT CFtdiFtd2xxInterface::SetFlowControl(FT_HANDLE handle, std::uint16_t flowControl,
                                                   std::uint8_t xon, std::uint8_t xoff)
{
    return CheckedStatus(FT_SetFlowControl(handle, flowControl, xon, xoff), PELLIX_ERROR_SET_FLOW_CONTROL,
                         "Error setting flow control, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::Purge(FT_HANDLE handle, bool receive, bool transmit)
{
    // Each flag adds its own bit, so one call can clear both directions. With both flags false the
    // mask is 0 and the driver is still called.
    std::uint32_t mask = (receive ? FT_PURGE_RX : 0) | (transmit ? FT_PURGE_TX : 0);
    return CheckedStatus(FT_Purge(handle, mask), PELLIX_ERROR_PURGE,
                         "Error purging transfer buffers, FTD2XX error: ");
}

// These limits decide how long Read and Write may block before they come back with fewer bytes
// than requested.
PELLIX_RESULT CFtdiFtd2xxInterface::SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs)
{
    return CheckedStatus(FT_SetTimeouts(handle, readMs, writeMs), PELLIX_ERROR_SET_TIMEOUTS,
                         "Error setting read and write timeouts, FTD2XX error: ");
}

PELLIX_RESULT CFtdiFtd2xxInterface::ResetDevice(FT_HANDLE handle)
{
    return CheckedStatus(FT_ResetDevice(handle), PELLIX_ERROR_RESET_DEVICE,
                         "Error resetting device, FTD2XX error: ");
}
} // namespace Pellix
