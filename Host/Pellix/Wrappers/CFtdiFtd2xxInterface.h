/*
 * Declares the D2XX implementation of IFtdiFtd2xxInterface, so callers can work through the
 * interface without calling the driver themselves. Results come back through reference or pointer
 * arguments, while the return value carries only success or an error code. A session runs from
 * Open through configuration and transfers to Close, with the caller keeping the handle in
 * between.
 */
#pragma once

#include "Pellix/Wrappers/IFtdiFtd2xxInterface.h"

namespace Pellix
{
// Calls the D2XX driver library; holds no state.
class CFtdiFtd2xxInterface : public IFtdiFtd2xxInterface
{
public:
    // The caller must supply room for three bytes, as the bound in the parameter is not enforced
    // by the language. On failure the array is left untouched.
    PELLIX_RESULT GetLibraryVersion(std::uint8_t version[3]) override;
    PELLIX_RESULT GetDriverVersion(std::uint8_t version[3]) override;
    PELLIX_RESULT Open(std::uint32_t deviceIndex, FT_HANDLE& handle) override;
    PELLIX_RESULT Close(FT_HANDLE handle) override;
    PELLIX_RESULT GetComPortNumber(FT_HANDLE handle, std::uint8_t& port) override;
    PELLIX_RESULT CreateDeviceInfoList(std::uint32_t& count) override;
    PELLIX_RESULT GetDeviceInfoDetail(std::uint32_t deviceIndex, FT_DEVICE_LIST_INFO_NODE& node) override;
    PELLIX_RESULT GetEepromUserAreaSize(FT_HANDLE handle, std::uint32_t& size) override;
    PELLIX_RESULT WriteEepromUserArea(FT_HANDLE handle, const Common::ByteVector& data) override;
    PELLIX_RESULT ReadEepromUserArea(FT_HANDLE handle, Common::ByteVector& buffer,
                                     std::uint32_t size) override;
    PELLIX_RESULT CyclePort(FT_HANDLE handle) override;
    PELLIX_RESULT ProgramEeprom(FT_HANDLE handle, const FT_PROGRAM_DATA* data) override;
    PELLIX_RESULT ReadEeprom(FT_HANDLE handle, FT_PROGRAM_DATA* data) override;
    PELLIX_RESULT EraseEeprom(FT_HANDLE handle) override;
    // Success does not mean that everything was sent: after a timeout the driver can report FT_OK
    // with a smaller count, so compare written with length.
    PELLIX_RESULT Write(FT_HANDLE handle, const void* data, std::uint32_t length,
                        std::uint32_t& written) override;
    // As with Write, a timeout can give success with fewer bytes than asked for; only the first
    // read bytes of the buffer are then new.
    PELLIX_RESULT Read(FT_HANDLE handle, void* buffer, std::uint32_t length, std::uint32_t& read) override;
    PELLIX_RESULT SetBitMode(FT_HANDLE handle, std::uint8_t mode, std::uint8_t mask) override;
    PELLIX_RESULT SetLatencyTimer(FT_HANDLE handle, std::uint8_t milliseconds) override;
    PELLIX_RESULT SetUsbParameters(FT_HANDLE handle, std::uint32_t inTransferSize,
                                   std::uint32_t outTransferSize) override;
    PELLIX_RESULT SetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                                 std::uint8_t xoff) override;
    PELLIX_RESULT Purge(FT_HANDLE handle, bool receive, bool transmit) override;
    PELLIX_RESULT SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs) override;
    PELLIX_RESULT ResetDevice(FT_HANDLE handle) override;
};
} // namespace Pellix
