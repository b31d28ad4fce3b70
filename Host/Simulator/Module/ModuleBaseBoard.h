#pragma once
// A module on its base board, hung on port B of an FT2232H: the board's eight control lines on the port's
// high byte, its SPI and I2C buses on the low byte. What the low byte reaches depends on the pattern the host
// drives on the control lines:
//   line 2 driven low (INIT_N held)        the SPI bus goes to the module's flash
//   line 4 driven high                     the SPI bus goes to the FPGA's serial configuration input
//   line 4 driven low and line 6 low       boot: the FPGA reads the flash itself when line 3 rises
//   line 4 an input and line 6 low         the module's I2C bus (secure EEPROM, system controller)
//   anything else (the idle pattern)       nothing
// Line 1 reads the FPGA's DONE, line 2 its INIT_N, line 3 is its configuration-start line, line 7 is an
// input. The board keeps a trace of what the host did to it, on port B and (when attached) on port A's
// control lines: opens and closes, control-line writes and reads, SPI transfers with their chip-select flags,
// and the time slept in between. In a bench file it is a wiring of port B: {"type": "module-board", "fpga":
// "xilinx" | "altera",
//   "flashPart": "W25Q128JV", "initDelayMs": 2, "bootDelayMs": 80, "systemController": true,
//   "baseboardType": 29, "firmwareDate": [2016, 9, 13], "faults": ["init-never-rises", "done-never-rises",
//   "image-rejected"], "i2cDevices": [ ... ]} (every key optional; I2C devices as in I2cBenchTypes.h).

#include "Simulator/Bench/I2cDevice.h"
#include "Simulator/Bench/PortWiring.h"
#include "Simulator/Ftdi/Ft2232hPort.h"
#include "Simulator/Ftdi/PortAttachment.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"
#include "Simulator/I2c/I2cBus.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "Simulator/Module/ModuleFpga.h"
#include "Simulator/Spi/SpiFlash.h"

#include "Os/Os.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
enum class EModuleBoardRoute
{
    None,
    Flash,
    FpgaConfiguration,
    Boot,
    I2c,
};

// The route of a control-line pattern: outputs = direction bits, levels = what the outputs drive.
EModuleBoardRoute moduleBoardRouteFor(std::uint8_t outputs, std::uint8_t levels);

enum class EModuleBoardEvent
{
    Open,
    Close,
    GpioWrite,
    GpioRead,
    SpiTransfer,
};

struct ModuleBoardEvent_t
{
    EModuleBoardEvent kind = EModuleBoardEvent::Open;
    char port = 'B';
    std::uint8_t direction = 0; // GpioWrite: the output lines
    std::uint8_t level = 0;     // GpioWrite: the levels of the outputs; GpioRead: what the board's lines read
    EModuleBoardRoute route = EModuleBoardRoute::None; // SpiTransfer: where the bytes went
    std::uint32_t bytes = 0;
    bool selectedAtStart = false; // chip select fell just before the first byte
    bool releasedAtEnd = false;   // chip select rose right after the last byte
    Os::Duration sleptBefore{0};  // slept since the previous event
    Os::Duration at{0};           // Os::now() at the event
};

// One event as a line of a golden sequence: "open B", "close A", "write B 0x7D/0x49", "read B 0xFB",
// "spi fpga 1025 [select release]"; a sleep before it is its own line, "sleep 10 ms" (whole milliseconds).
std::vector<std::string> describeModuleBoardTrace(const std::vector<ModuleBoardEvent_t>& events);

struct ModuleBoardConfig_t
{
    ModuleFpgaConfig_t fpga;
    std::string flashPart = "W25Q128JV";
    bool systemController = true;
    std::uint8_t baseboardType = 29;
    std::uint16_t firmwareYear = 2016;
    std::uint8_t firmwareMonth = 9;
    std::uint8_t firmwareDay = 13;
};

// The I2C address of the base board's system controller and its registers.
constexpr std::uint8_t kSystemControllerAddress = 0x0D;
constexpr std::uint8_t kSystemControllerTypeRegister = 0x28;
constexpr std::uint8_t kSystemControllerDateRegister = 0x2B;

// The base board's system controller as it answers on the module's I2C bus, whether the bus is reached over
// the FT2232H or through the FX3 firmware: the type and firmware date of the config in its registers; it
// answers nothing when the config says the board has none.
std::shared_ptr<CI2cRegisterDevice> makeSystemController(const ModuleBoardConfig_t& config);

// The settings of a "module-board" description (the keys above, each optional). Throws std::runtime_error
// with a readable message for a description it cannot use.
ModuleBoardConfig_t moduleBoardConfigOf(const nlohmann::json& description);

class CModuleBaseBoard : public IPortWiring,
                         public IPortAttachment,
                         public std::enable_shared_from_this<CModuleBaseBoard>
{
public:
    explicit CModuleBaseBoard(const ModuleBoardConfig_t& config);

    // Port B: the control lines, the buses and the port's opens and closes.
    void attachTo(CFt2232hPort& port) override;
    // Port A's control lines and opens and closes, for the trace only (its JTAG chain is wired apart).
    void observeJtagPort(CFt2232hPort& port);

    std::shared_ptr<CSpiFlash> flash() const { return m_flash; }
    std::shared_ptr<CModuleFpga> fpga() const { return m_fpga; }
    std::shared_ptr<CI2cBus> i2cBus() const { return m_i2cBus; }
    std::shared_ptr<CI2cRegisterDevice> systemController() const { return m_systemController; }
    // The controller stops answering (absent, or held in reset).
    void setSystemControllerPresent(bool present);

    EModuleBoardRoute route() const;
    std::vector<ModuleBoardEvent_t> trace() const;
    std::vector<std::string> describedTrace() const { return describeModuleBoardTrace(trace()); }
    void clearTrace();

    // IPortWiring: the board itself pulls nothing; its facets do the work once attached.
    void drive(std::uint8_t levels, std::uint8_t outputs) override;
    std::uint8_t sense() override;

    // From the facets.
    void controlLinesDriven(char port, std::uint8_t levels, std::uint8_t outputs);
    std::uint8_t controlLinesRead(char port);
    void busDriven(std::uint8_t levels, std::uint8_t outputs);
    std::uint8_t busSensed();
    bool busAcceptsBytes(const ShiftShape_t& shape, std::uint8_t levels, std::uint8_t outputs);
    void busShiftBytes(const ShiftShape_t& shape, const std::uint8_t* out, std::uint8_t* in,
                       std::uint32_t count);
    void portOpened(char port, bool open);

private:
    void recordLocked(ModuleBoardEvent_t event);
    IPortWiring* targetLocked() const;
    CSpiBusDecoder* spiTargetLocked() const;

    std::shared_ptr<CSpiFlash> m_flash;
    std::shared_ptr<CModuleFpga> m_fpga;
    std::shared_ptr<CSpiBusDecoder> m_flashBus;
    std::shared_ptr<CSpiBusDecoder> m_fpgaBus;
    std::shared_ptr<CI2cBus> m_i2cBus;
    std::shared_ptr<CI2cRegisterDevice> m_systemController;

    mutable std::mutex m_mutex;
    EModuleBoardRoute m_route = EModuleBoardRoute::None;
    std::uint8_t m_busLevels = 0xFF;
    std::uint8_t m_busOutputs = 0;
    bool m_programLineHigh = true;
    bool m_chipSelectLow = false;
    bool m_selectPending = false;
    bool m_transferOpen = false;
    std::vector<ModuleBoardEvent_t> m_trace;
    Os::Duration m_sleptAtLastEvent{0};
};

// The base board hung on a port (as a bench file wires one), so that a test can look at a bench it read
// from a file; null when the port carries none.
std::shared_ptr<CModuleBaseBoard> moduleBoardOn(CFt2232hPort& port);

// Makes "module-board" a kind of wiring of a port (for port B).
void registerModuleBench();
} // namespace Simulator
KIV_COMPONENT_API_END
