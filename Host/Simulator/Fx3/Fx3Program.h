#pragma once
// What runs on the simulated FX3 controller (the ROM boot loader, the slave-FIFO firmware or the older
// firmware) and what it reaches on its board. The device model turns USB transfers into packets for the
// program and asks it for the packets the host reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CyUsb/UsbDescriptors.h"
#include "Simulator/Fx3/Fx3Faults.h"
#include "Simulator/Fx3/Fx3FirmwareImage.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CSpiFlashPort;
class CFx3Fpga;
class CFx3I2cMaster;

// The interface of both firmwares, in the order the host sees it after the control endpoint.
constexpr std::uint8_t kFx3DataOutEndpoint = 0x01;
constexpr std::uint8_t kFx3DataInEndpoint = 0x81;
constexpr std::uint8_t kFx3CommandOutEndpoint = 0x02;
constexpr std::uint8_t kFx3ResponseInEndpoint = 0x82;

class IFx3Board
{
public:
    virtual ~IFx3Board() = default;
    virtual CSpiFlashPort& bootFlash() = 0;
    virtual CSpiFlashPort& moduleFlash() = 0;
    virtual CFx3Fpga& fpga() = 0;
    virtual CFx3I2cMaster& i2c() = 0;
    virtual std::uint8_t hardwareConfiguration() const = 0;
    virtual std::uint16_t bulkPacketSize() const = 0;
    virtual std::uint32_t counter(const std::string& name) const = 0; // USB error and reset-event counts

    // Transitions of the controller; they take effect once the USB request being served has ended.
    virtual void handOverToBootLoader() = 0;
    virtual void startImage(std::optional<Fx3FirmwareIdentity_t> firmware) = 0;

    // Takes the next acknowledgement fault for the command, if one is armed.
    virtual std::optional<Fx3AckFault_t> takeAckFault(std::uint32_t command) = 0;
    virtual bool commandUnsupported(std::uint32_t command) const = 0;
    virtual void trace(const std::string& line) = 0;
};

class IFx3Program
{
public:
    virtual ~IFx3Program() = default;
    // One packet the host sent on an OUT endpoint.
    virtual void receivePacket(std::uint8_t endpoint, const std::vector<std::uint8_t>& packet) = 0;
    // The next packet for an IN endpoint, or nothing while there is none.
    virtual std::optional<std::vector<std::uint8_t>> nextPacket(std::uint8_t endpoint) = 0;
    // A control request other than the standard ones; false stalls it. data holds setup.wLength bytes.
    virtual bool control(const CyUsb::UsbSetupPacket_t& setup, std::uint8_t* data) = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
