/*
 * Turns numeric driver statuses into log text and into the library's own result codes;
 * CheckedStatus gets its text from FtdiStatusText.
 */
#include "Pellix/Wrappers/FtdiStatusText.h"

#include <array>

#include "Common/DiagnosticLogging.h"

namespace Pellix
{
const char* FtdiStatusText(FT_STATUS status)
{
    // The status value is the index, so the order must follow the FT_STATUS numbering: 4 gives "IO
    // error".
    static const std::array<const char*, 20> texts = {
        "OK",
        "Invalid handle",
        "Device not found",
        "Device not opened",
        "IO error",
        "Insufficient resources",
        "Invalid parameter",
        "Invalid baud rate",
        "Device not opened for erase",
        "Device not opened for write",
        "Failed to write device",
        "EEPROM read failed",
        "EEPROM write failed",
        "EEPROM erase failed",
        "EEPROM not present",
        "EEPROM not programmed",
        "Invalid arguments",
        "Not supported",
        "Other error",
        "Device list not ready",
    };
    // The bound check keeps a status of 20 or more from reading past the table.
    return status < texts.size() ? texts[status] : "Unknown status code";
}

PELLIX_RESULT CheckedStatus(FT_STATUS status, PELLIX_RESULT code, const char* text)
{
    if (status == FT_OK)
        return PELLIX_SUCCESS;
    KIV_LOG(Common::LogError, text, FtdiStatusText(status));
    return code;
}
} // namespace Pellix
