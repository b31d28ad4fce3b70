#pragma once
// A simulated FX3 controller on its base board: the ROM boot loader or a firmware running on it, its own SPI
// boot flash, and the module behind it (SPI flash, FPGA, I2C devices). It appears on the USB bus as one
// device at a time (CyUsb::IUsbDevice); every re-enumeration (a jump to a RAM image, the firmware starting
// the boot loader, a port cycle, power) takes it off the bus for a moment and brings it back as a new
// device, so handles on the old one fail.
//
// What runs after power-on or a port cycle is decided by the boot flash: an image the loader accepts ("CY",
// type 0xB0, right checksum) with a firmware the model knows starts that firmware; an erased or invalid
// flash leaves the ROM boot loader running. A new device runs the boot loader until powerOn or
// runFirmware is called. Make devices with std::make_shared.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CyUsb/CyUsbBackend.h"
#include "Os/Os.h"
#include "Simulator/Bench/Bench.h"
#include "Simulator/Bench/I2cDevice.h"
#include "Simulator/Bench/SpiDevice.h"
#include "Simulator/Fx3/Fx3Faults.h"
#include "Simulator/Fx3/Fx3FirmwareImage.h"
#include "Simulator/Fx3/Fx3Fpga.h"
#include "Simulator/Fx3/Fx3I2cMaster.h"
#include "Simulator/Fx3/Fx3Program.h"
#include "Simulator/Fx3/SpiFlashPort.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
enum class EFx3Speed
{
    Full,
    High,
    Super
};

enum class EFx3Running
{
    BootLoader,
    SlaveFifoFirmware,
    ObsoleteFirmware,
    Silent // a RAM image the model does not know: off the bus until power-on
};

struct Fx3DeviceConfig_t
{
    std::string serialNumber = "SIM-FX3-0001";
    EFx3Speed speed = EFx3Speed::Super;
    std::uint8_t hardwareConfiguration = 2;
    std::chrono::milliseconds reenumerationDelay{500};
};

struct Fx3Counters_t
{
    unsigned enumerations = 0;
    unsigned opens = 0;
    unsigned controlTransfers = 0;
    unsigned bulkTransfers = 0;
    unsigned pipeAborts = 0;
    unsigned pipeResets = 0;
    unsigned portCycles = 0;
    unsigned imageStarts = 0;
    unsigned bootsFromFlash = 0;
    // Bulk transfers that reached each endpoint address, as a transfer fault's skip counts them.
    std::map<std::uint8_t, unsigned> transfersByEndpoint;
};

class CFx3Device : public IBenchDevice, public std::enable_shared_from_this<CFx3Device>, private IFx3Board
{
public:
    explicit CFx3Device(Fx3DeviceConfig_t config = {});
    ~CFx3Device() override;

    const Fx3DeviceConfig_t& config() const { return m_config; }

    // What hangs on the board.
    void attachBootFlash(std::shared_ptr<ISpiDevice> flash);
    void attachModuleFlash(std::shared_ptr<ISpiDevice> flash);
    void attachI2cDevice(std::shared_ptr<II2cDevice> device);
    bool fpgaDone() const;
    std::size_t fpgaConfigurations() const;
    void setFpgaBroken(bool broken);
    // The module's FPGA: its family, delays and faults (setConfig), what it took.
    std::shared_ptr<CModuleFpga> moduleFpga() const;
    // The counts that commands 15 and 20 report: "phyErrors", "linkErrors", "upstreamResets",
    // "downstreamResets".
    void setCounter(const std::string& name, std::uint32_t value);

    // What runs; each of these re-enumerates the device.
    void powerOn();
    void runBootLoader();
    void runFirmware(EFx3FirmwareKind kind, Fx3FirmwareVersion version);
    // Ends the pause of the last re-enumeration at once, as for a device that was already on the bus when the
    // bench started.
    void finishReenumeration();
    EFx3Running running() const;
    Fx3FirmwareVersion firmwareVersion() const;
    std::uint32_t slaveFifoMode() const;
    std::uint32_t flashDataWidth() const;
    // What a transfer of that many bytes costs on the link at the device's speed.
    Os::Duration transferTime(std::size_t bytes) const;

    // The device as the bus shows it now; null while it is off the bus.
    std::shared_ptr<CyUsb::IUsbDevice> usbDevice();

    // Faults.
    void injectTransferFault(const Fx3TransferFault_t& fault);
    // Drops the transfer faults that have not struck yet.
    void clearTransferFaults();
    void injectAckFault(const Fx3AckFault_t& fault);
    void setCommandUnsupported(std::uint32_t command, bool unsupported);
    void refuseOpens(unsigned count);
    // Cable pulled: at once, or after that many further bulk transfers.
    void unplug();
    void unplugAfterTransfers(unsigned count);
    void plugIn();
    // A firmware that shows another endpoint layout (extra endpoints are interrupt IN 0x83, 0x84, ...).
    void setFirmwareEndpointCount(std::optional<unsigned> count);

    // What reached the device.
    Fx3Counters_t counters() const;
    std::vector<std::string> trace() const;
    void clearTrace();

private:
    class CUsbSession;
    struct Transfer
    {
        std::uint64_t generation = 0;
        std::uint8_t endpoint = 0;
        std::vector<std::uint8_t> outData;
        std::uint32_t length = 0;
        std::vector<std::uint8_t> received;
        bool faultTaken = false;
        bool noAnswer = false;
        std::optional<std::uint32_t> truncateTo;
        bool cancelled = false;
    };
    enum class ETransition
    {
        None,
        BootLoader,
        Image
    };

    const Fx3DeviceConfig_t m_config;
    mutable std::mutex m_mutex;
    CSpiFlashPort m_bootFlash;
    CSpiFlashPort m_moduleFlash;
    CFx3Fpga m_fpga;
    CFx3I2cMaster m_i2c;
    std::map<std::string, std::uint32_t> m_counterValues;

    std::unique_ptr<IFx3Program> m_program;
    EFx3Running m_running = EFx3Running::BootLoader;
    Fx3FirmwareVersion m_version{};
    ETransition m_transition = ETransition::None;
    std::optional<Fx3FirmwareIdentity_t> m_transitionImage;

    std::uint64_t m_generation = 0;
    Os::Duration m_availableAt{};
    bool m_pluggedIn = true;
    std::optional<unsigned> m_unplugAfter;
    std::shared_ptr<CUsbSession> m_session;

    std::uint64_t m_nextTransfer = 0;
    std::map<std::uint64_t, Transfer> m_transfers;
    std::set<std::uint8_t> m_haltedPipes;
    std::vector<Fx3TransferFault_t> m_transferFaults;
    std::vector<Fx3AckFault_t> m_ackFaults;
    std::set<std::uint32_t> m_unsupportedCommands;
    unsigned m_refusedOpens = 0;
    std::optional<unsigned> m_endpointCount;
    std::vector<CyUsb::UsbEndpointDescriptor_t> m_endpoints; // of the current enumeration

    Fx3Counters_t m_counters;
    std::vector<std::string> m_trace;

    // IFx3Board (called with m_mutex held).
    CSpiFlashPort& bootFlash() override { return m_bootFlash; }
    CSpiFlashPort& moduleFlash() override { return m_moduleFlash; }
    CFx3Fpga& fpga() override { return m_fpga; }
    CFx3I2cMaster& i2c() override { return m_i2c; }
    std::uint8_t hardwareConfiguration() const override { return m_config.hardwareConfiguration; }
    std::uint16_t bulkPacketSize() const override;
    std::uint32_t counter(const std::string& name) const override;
    void handOverToBootLoader() override;
    void startImage(std::optional<Fx3FirmwareIdentity_t> firmware) override;
    std::optional<Fx3AckFault_t> takeAckFault(std::uint32_t command) override;
    bool commandUnsupported(std::uint32_t command) const override;
    void trace(const std::string& line) override;

    // With m_mutex held.
    void switchProgram(EFx3Running running, Fx3FirmwareVersion version);
    void bootFromFlashLocked();
    std::vector<std::uint8_t> readBootImage();
    void readBootImageSections(std::vector<std::uint8_t>& image);
    void reenumerate();
    void applyTransition();
    bool onBus() const;
    bool sessionAttached(std::uint64_t generation) const;
    CyUsb::UsbDeviceIdentity_t identityLocked() const;
    void countBulkTransfer();
    Os::Duration bytesTime(std::size_t bytes) const;
    // Moves the calling thread on by a bulk transfer of that many bytes: its frame, then its bytes on the
    // bus.
    void chargeTransfer(std::size_t bytes) const;

    // The bus side, for CUsbSession.
    bool sessionOpen(std::uint64_t generation);
    CyUsb::ControlResult_t sessionControl(std::uint64_t generation, const CyUsb::UsbSetupPacket_t& setup,
                                          std::uint8_t* data);
    std::uint64_t sessionSubmit(std::uint64_t generation, std::uint8_t endpoint, const std::uint8_t* data,
                                std::uint32_t length);
    CyUsb::BulkStatus_t sessionPoll(std::uint64_t transfer);
    void sessionCancel(std::uint64_t transfer);
    bool sessionAbortPipe(std::uint64_t generation, std::uint8_t endpoint);
    bool sessionResetPipe(std::uint64_t generation, std::uint8_t endpoint);
    bool sessionCyclePort(std::uint64_t generation);
};
} // namespace Simulator
KIV_COMPONENT_API_END
