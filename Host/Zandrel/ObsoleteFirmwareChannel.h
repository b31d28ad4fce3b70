#pragma once
// A channel to an FX3 that runs the system's older firmware (listed under the driver's default GUID), used
// only to erase the FX3's boot flash and to hand over to the ROM boot loader.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Zandrel/Fx3DeviceRecord.h"
#include "Zandrel.h"

class CCyUSBDevice;
class CCyUSBEndPoint;

namespace Zandrel
{
class CObsoleteFirmwareChannel
{
public:
    // The older firmware's commands.
    static constexpr std::uint32_t kSelectFlashCommand = 6;
    static constexpr std::uint32_t kEraseFlashCommand = 2;
    static constexpr std::uint32_t kStartBootloaderCommand = 10;

    CObsoleteFirmwareChannel(const Fx3DeviceRecord& record, std::shared_ptr<CCyUSBDevice> device);
    virtual ~CObsoleteFirmwareChannel() = default;
    CObsoleteFirmwareChannel(const CObsoleteFirmwareChannel&) = delete;
    CObsoleteFirmwareChannel& operator=(const CObsoleteFirmwareChannel&) = delete;

    bool isOpen() const { return m_open; }
    ZANDREL_RESULT Open();
    // The words of a command; padded to a full packet here.
    ZANDREL_RESULT Send(const std::vector<std::uint32_t>& words);
    ZANDREL_RESULT Read(std::uint32_t code, std::vector<std::uint8_t>& buffer);
    // A negative acknowledgement is logged and not returned: the sequence goes on.
    ZANDREL_RESULT CheckAck(std::uint32_t code, std::uint32_t timeoutMilliseconds);
    ZANDREL_RESULT EraseFx3Flash();

    static std::string CommandName(std::uint32_t code);

private:
    Fx3DeviceRecord m_record;
    std::shared_ptr<CCyUSBDevice> m_device;
    CCyUSBEndPoint* m_responseIn = nullptr;
    CCyUSBEndPoint* m_commandOut = nullptr;
    bool m_open = false;
    std::string m_logPrefix;
};
} // namespace Zandrel
