#pragma once
// The simulated bench of a test: the process in virtual time and a bench of devices installed for as long as
// the fixture lives, with builders for the devices and wirings that tests use.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ftd2xx/Ftd2xx.h"
#include "Simulator/Bench/Bench.h"
#include "Simulator/Ftdi/Ft2232h.h"
#include "Simulator/Fx3/Fx3Device.h"
#include "Simulator/I2c/Atsha204a.h"
#include "Simulator/I2c/Ds28cn01.h"
#include "Simulator/I2c/I2cBus.h"
#include "Simulator/Jtag/JtagChain.h"
#include "Simulator/Module/ModuleBaseBoard.h"
#include "Simulator/Spi/SpiFlash.h"
#include "Simulator/Spi/SpiFlashParts.h"

namespace TestSupport
{
// What an FX3 runs when it joins the bench.
enum class EFx3Start
{
    BootLoader, // the ROM boot loader, its boot flash erased
    Firmware,   // firmware downloaded to RAM, the boot flash still erased
    BootFlash   // firmware booted from an image in its boot flash
};

struct Fx3Options_t
{
    Simulator::Fx3DeviceConfig_t device;
    std::string bootFlashPart = "W25Q128JV";
    std::string moduleFlashPart = "N25Q256A";
    EFx3Start start = EFx3Start::BootLoader;
    Simulator::EFx3FirmwareKind firmware = Simulator::EFx3FirmwareKind::SlaveFifo;
    Simulator::Fx3FirmwareVersion version = {2, 1, 0, 1};
    // The module behind the FX3: its FPGA's family, delays and faults, and the base board's system
    // controller on the FX3's I2C bus (the module board's flash part is not used: see moduleFlashPart).
    // Without it the FPGA is Xilinx-like and no system controller answers.
    std::optional<Simulator::ModuleBoardConfig_t> module;
};

// A module on an FT2232H base board: the board on port B, the JTAG chain on port A, whose control lines and
// opens the board's trace also follows.
struct ModuleBoard_t
{
    std::shared_ptr<Simulator::CFt2232h> ft2232h;
    std::shared_ptr<Simulator::CModuleBaseBoard> board;
    std::shared_ptr<Simulator::CJtagChain> jtagChain;
};

// A module's secure EEPROM as it comes from the reel, or as provisioning left it. A test that provisions or
// clears it writes the matching secrets into its own key file.
struct Atsha204aOptions_t
{
    std::uint8_t address = Simulator::CAtsha204a::kDefaultAddress;
    // The data zone's slot values, loaded before the chip reaches the bench.
    std::vector<std::uint8_t> slotValues =
        std::vector<std::uint8_t>(Simulator::CAtsha204a::kDataZoneSize, 0xFF);
    // Provisioned: the OTP zone holds `otpZone` from byte 0, both zones are locked and OTP mode is read-only.
    bool provisioned = false;
    std::vector<std::uint8_t> otpZone;
};

struct Ds28cn01Options_t
{
    std::uint8_t address = Simulator::CDs28cn01::kDefaultAddress;
    // Provisioned: the chip holds `secret` and its memory `memory` from byte 0 (the rest stays 0xFF).
    bool provisioned = false;
    Simulator::CDs28cn01::Secret secret{};
    std::vector<std::uint8_t> memory;
};

struct Fx3Board_t
{
    std::shared_ptr<Simulator::CFx3Device> fx3;
    std::shared_ptr<Simulator::CSpiFlash> bootFlash;
    std::shared_ptr<Simulator::CSpiFlash> moduleFlash;
    std::shared_ptr<Simulator::CI2cRegisterDevice> systemController; // with Fx3Options_t::module only
};

class CBenchFixture
{
public:
    enum class EInstall
    {
        Now,
        Later // by install(), once the devices are on it
    };

    explicit CBenchFixture(EInstall when = EInstall::Now);
    ~CBenchFixture();
    CBenchFixture(const CBenchFixture&) = delete;
    CBenchFixture& operator=(const CBenchFixture&) = delete;

    void install();
    Simulator::CBench& bench() { return *m_bench; }

    // An FT2232H numbered in the order added: serial "SIM0000<n + 1>", port A at location 0x1011 + 0x100 * n,
    // listed by the driver as device 2n and port B as 2n + 1.
    std::shared_ptr<Simulator::CFt2232h> addFt2232h(bool highSpeed = true);
    std::shared_ptr<Simulator::CFt2232h> addFt2232h(const Simulator::Ft2232hSettings_t& settings);

    // An FT2232H (as addFt2232h) carrying a module base board.
    ModuleBoard_t addModuleBoard(
        const Simulator::ModuleBoardConfig_t& config = Simulator::ModuleBoardConfig_t());

    // An FX3 with a boot flash and a module flash, running what the options say.
    Fx3Board_t addFx3(const Fx3Options_t& options = Fx3Options_t());

    // The devices of a bench file (Simulator/Simulator.h), added as they are described; throws
    // std::runtime_error on a bad file. Simulator::moduleBoardOn finds a module board among them.
    void addBenchFile(const std::string& path);

    // The driver's listing of a device index, as an enumeration would copy it.
    static FT_DEVICE_LIST_INFO_NODE listing(std::uint32_t deviceIndex);

    // Lets re-enumerating devices come back on the bus.
    static void settle();

private:
    std::shared_ptr<Simulator::CBench> m_bench;
    unsigned m_ft2232hCount = 0;
};

// Wirings on the low lines of a port: a SPI flash on ADBUS0-3 (chip select on ADBUS3), an I2C bus and a JTAG
// chain.
std::shared_ptr<Simulator::CSpiFlash> attachSpiFlash(Simulator::CFt2232hPort& port, const std::string& part);
std::shared_ptr<Simulator::CI2cBus> attachI2cBus(Simulator::CFt2232hPort& port);
std::shared_ptr<Simulator::CJtagChain> attachJtagChain(
    Simulator::CFt2232hPort& port, std::vector<std::shared_ptr<Simulator::CJtagDevice>> devices);

// The secure EEPROMs on an I2C bus: a port's, a module board's or an FX3's.
std::shared_ptr<Simulator::CAtsha204a> makeAtsha204a(
    const Atsha204aOptions_t& options = Atsha204aOptions_t());
std::shared_ptr<Simulator::CDs28cn01> makeDs28cn01(const Ds28cn01Options_t& options = Ds28cn01Options_t());
std::shared_ptr<Simulator::CAtsha204a> attachAtsha204a(
    Simulator::CI2cBus& bus, const Atsha204aOptions_t& options = Atsha204aOptions_t());
std::shared_ptr<Simulator::CAtsha204a> attachAtsha204a(
    Simulator::CFx3Device& fx3, const Atsha204aOptions_t& options = Atsha204aOptions_t());
std::shared_ptr<Simulator::CDs28cn01> attachDs28cn01(Simulator::CI2cBus& bus,
                                                     const Ds28cn01Options_t& options = Ds28cn01Options_t());
std::shared_ptr<Simulator::CDs28cn01> attachDs28cn01(Simulator::CFx3Device& fx3,
                                                     const Ds28cn01Options_t& options = Ds28cn01Options_t());
} // namespace TestSupport
