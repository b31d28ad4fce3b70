#pragma once
// The channel of one FT2232H port without a protocol: open and close by D2XX device index, the device
// personality, the FTDI EEPROM and its user area, port cycling. Every other channel kind derives from it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Pellix/Channels/ProgressTable.h"
#include "Common/ByteText.h"
#include "Pellix/DeviceConfig/FtdiEepromConfig.h"
#include "Ftd2xx/Ftd2xx.h"
#include "Pellix.h"
#include "Pellix/Wrappers/IFtdiFtd2xxInterface.h"
#include "Pellix/Wrappers/IFtdiMpsseInterface.h"

namespace Pellix
{
class CFtdiBaseChannel
{
public:
    // Copies what it needs from the listing, so the channel does not depend on the enumerator afterwards.
    CFtdiBaseChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing);
    virtual ~CFtdiBaseChannel();
    CFtdiBaseChannel(const CFtdiBaseChannel&) = delete;
    CFtdiBaseChannel& operator=(const CFtdiBaseChannel&) = delete;

    virtual EFtdiChannelType GetChannelType() const;
    virtual PELLIX_RESULT OpenChannel();
    virtual PELLIX_RESULT CloseChannel();
    virtual bool operator==(const CFtdiBaseChannel& other) const;

    PELLIX_RESULT SetDeviceMode(EFtdiDeviceMode mode);
    PELLIX_RESULT GetDeviceMode(EFtdiDeviceMode& mode) const;
    PELLIX_RESULT WriteEeprom(const FT_PROGRAM_DATA* data);
    PELLIX_RESULT ReadEeprom(FT_PROGRAM_DATA* data);
    PELLIX_RESULT EraseEeprom();
    // The caller's bytes are judged against the area before they are copied, so a length past the caller's
    // buffer is refused without a byte of it read.
    PELLIX_RESULT WriteEepromUserArea(const std::uint8_t* data, std::size_t length);
    PELLIX_RESULT WriteEepromUserArea(const Common::ByteVector& data)
    {
        return WriteEepromUserArea(data.data(), data.size());
    }
    PELLIX_RESULT WriteEepromUserAreaFromFile(const std::string& path);
    PELLIX_RESULT ReadEepromUserArea(Common::ByteVector& buffer);
    PELLIX_RESULT CyclePort(bool reopen);

    // Open the channel when it is closed (and leave it open), then ask the device.
    PELLIX_RESULT GetEepromUserAreaSize(std::uint32_t& size);
    PELLIX_RESULT WriteGpio(std::uint8_t direction, std::uint8_t level);
    PELLIX_RESULT ReadGpio(std::uint8_t& levels);
    // Closes the channel again when this call opened it.
    PELLIX_RESULT GetComPortNumber(std::uint8_t& port);

    // Reads a template into the configuration; touches no device.
    PELLIX_RESULT LoadDeviceConfig(const std::string& configurationPath, const std::string& schemaPath,
                                   FtdiEepromConfig_t& configuration) const;

    void SetGpioInitialStates(std::uint8_t direction, std::uint8_t level);
    void SetProgressCallback(int operation, PellixProgressCallback callback, void* user);
    void ReportProgress(int operation, int state, int value) const;

    bool IsOpen() const { return m_isOpen; }
    bool IsHighSpeed() const { return m_isHighSpeed; }
    std::uint8_t DeviceIndex() const { return m_deviceIndex; }
    // The handle of the open channel; 0 while the channel is closed.
    FT_HANDLE Handle() const { return m_handle; }
    IFtdiFtd2xxInterface& Ftd2xx() { return *m_ftd2xx; }
    const std::string& LogPrefix() const { return m_logPrefix; }
    const std::string& SerialNumber() const { return m_serialNumber; }

    // The folder of the device-mode templates; the data folder's "settings" unless a caller names another.
    void SetSettingsFolder(const std::string& folder) { m_settingsFolder = folder; }

protected:
    // For the channel kinds that drive the MPSSE engine, and for tests that need a driver the bench cannot
    // be.
    CFtdiBaseChannel(std::uint8_t deviceIndex, const FT_DEVICE_LIST_INFO_NODE& listing,
                     std::unique_ptr<IFtdiFtd2xxInterface> ftd2xx,
                     std::unique_ptr<IFtdiMpsseInterface> mpsse);

    // Closes the D2XX handle, clearing the handle and the open flag when that succeeds.
    PELLIX_RESULT CloseDevice();
    void MarkOpen(FT_HANDLE handle);
    void MarkClosed();
    PELLIX_RESULT OpenWhenClosed();
    IFtdiMpsseInterface* Mpsse() { return m_mpsse.get(); }

    std::uint8_t m_gpioInitialDirection = 0;
    std::uint8_t m_gpioInitialLevel = 0;

private:
    // Reads the whole user-area image file; a missing or unreadable file fails with its file code.
    PELLIX_RESULT ReadUserAreaImage(const std::string& path, Common::ByteVector& image) const;
    PELLIX_RESULT ProgramDeviceMode(EFtdiDeviceMode mode);
    // Cycles the port, which drops the handle, waits for the device to come back and reopens it if asked.
    PELLIX_RESULT CyclePortAndSettle(bool reopen);
    std::string SettingsFile(const char* name) const;

    std::unique_ptr<IFtdiMpsseInterface> m_mpsse;
    std::unique_ptr<IFtdiFtd2xxInterface> m_ftd2xx;
    std::uint8_t m_deviceIndex;
    std::uint32_t m_flags;
    std::uint32_t m_type;
    std::uint32_t m_id;
    std::uint32_t m_locId;
    std::string m_serialNumber;
    std::string m_description;
    FT_HANDLE m_handle = 0;
    bool m_isOpen = false;
    bool m_isHighSpeed;
    std::string m_logPrefix;
    CProgressTable m_progress;
    std::string m_settingsFolder;
};
} // namespace Pellix
