#pragma once
// The D2XX calls as the library uses them: each operation makes one driver call, turns a failure into the
// library's own code and logs it with the driver's status text.

#include <cstdint>

#include "Common/ByteText.h"
#include "Ftd2xx/Ftd2xx.h"
#include "Pellix.h"

namespace Pellix
{
class IFtdiFtd2xxInterface
{
public:
    virtual ~IFtdiFtd2xxInterface() = default;

    // Versions come back as major, minor, build.
    virtual PELLIX_RESULT GetLibraryVersion(std::uint8_t version[3]) = 0;
    virtual PELLIX_RESULT GetDriverVersion(std::uint8_t version[3]) = 0;
    virtual PELLIX_RESULT Open(std::uint32_t deviceIndex, FT_HANDLE& handle) = 0;
    virtual PELLIX_RESULT Close(FT_HANDLE handle) = 0;
    virtual PELLIX_RESULT GetComPortNumber(FT_HANDLE handle, std::uint8_t& port) = 0;
    virtual PELLIX_RESULT CreateDeviceInfoList(std::uint32_t& count) = 0;
    virtual PELLIX_RESULT GetDeviceInfoDetail(std::uint32_t deviceIndex, FT_DEVICE_LIST_INFO_NODE& node) = 0;
    virtual PELLIX_RESULT GetEepromUserAreaSize(FT_HANDLE handle, std::uint32_t& size) = 0;
    virtual PELLIX_RESULT WriteEepromUserArea(FT_HANDLE handle, const Common::ByteVector& data) = 0;
    // Sizes the buffer to size and reads exactly that many bytes; a short read fails.
    virtual PELLIX_RESULT ReadEepromUserArea(FT_HANDLE handle, Common::ByteVector& buffer,
                                             std::uint32_t size) = 0;
    virtual PELLIX_RESULT CyclePort(FT_HANDLE handle) = 0;
    virtual PELLIX_RESULT ProgramEeprom(FT_HANDLE handle, const FT_PROGRAM_DATA* data) = 0;
    virtual PELLIX_RESULT ReadEeprom(FT_HANDLE handle, FT_PROGRAM_DATA* data) = 0;
    virtual PELLIX_RESULT EraseEeprom(FT_HANDLE handle) = 0;
    virtual PELLIX_RESULT Write(FT_HANDLE handle, const void* data, std::uint32_t length,
                                std::uint32_t& written) = 0;
    virtual PELLIX_RESULT Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t& read) = 0;
    virtual PELLIX_RESULT SetBitMode(FT_HANDLE handle, std::uint8_t mode, std::uint8_t mask) = 0;
    virtual PELLIX_RESULT SetLatencyTimer(FT_HANDLE handle, std::uint8_t milliseconds) = 0;
    virtual PELLIX_RESULT SetUsbParameters(FT_HANDLE handle, std::uint32_t inTransferSize,
                                           std::uint32_t outTransferSize) = 0;
    virtual PELLIX_RESULT SetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                                         std::uint8_t xoff) = 0;
    virtual PELLIX_RESULT Purge(FT_HANDLE handle, bool receive, bool transmit) = 0;
    virtual PELLIX_RESULT SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) = 0;
    virtual PELLIX_RESULT ResetDevice(FT_HANDLE handle) = 0;
};
} // namespace Pellix
