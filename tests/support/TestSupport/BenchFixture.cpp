/*
 * Builds a simulated bench for a test from FTDI chips, FX3 boards and the parts wired to them.
 * Devices gather in one shared bench object, which the constructor installs at once or leaves to a
 * later install() call, and which the destructor takes out of use. The free functions create
 * flashes, buses, JTAG chains and authentication chips; the attach functions also wire them to a
 * port, bus or FX3, and return them so that a test can go on working with them.
 */
#include "TestSupport/BenchFixture.h"

#include <chrono>
#include <stdexcept>

#include "Os/Os.h"
#include "Simulator/Ftdi/SpiBusDecoder.h"
#include "Simulator/Fx3/Fx3FirmwareImage.h"
#include "Simulator/Simulator.h"

namespace TestSupport
{
CBenchFixture::CBenchFixture(EInstall when) : m_bench(std::make_shared<Simulator::CBench>())
{
    Os::setVirtualTime(true);
    if (when == EInstall::Now)
        install();
}

CBenchFixture::~CBenchFixture()
{
    // Without this the next test in the process would still find this fixture's devices.
    Simulator::installBench(nullptr);
}

void CBenchFixture::install()
{
    Simulator::installBench(m_bench);
}

std::shared_ptr<Simulator::CFt2232h> CBenchFixture::addFt2232h(bool highSpeed)
{
    Simulator::Ft2232hSettings_t settings;
    // The first chip becomes SIM00001 at location 0x1011, the second SIM00002 at 0x1111, so
    // neither value repeats between them.
    settings.serialNumber = "SIM0000" + std::to_string(m_ft2232hCount + 1);
    settings.locationId = 0x1011 + 0x100 * m_ft2232hCount;
    settings.highSpeed = highSpeed;
    return addFt2232h(settings);
}

std::shared_ptr<Simulator::CFt2232h> CBenchFixture::addFt2232h(const Simulator::Ft2232hSettings_t& settings)
{
    // Counted here rather than in the other overload, so a chip added with its own settings also
    // uses up a number: after one such chip the next generated serial is SIM00002.
    ++m_ft2232hCount;
    auto chip = std::make_shared<Simulator::CFt2232h>(settings);
    m_bench->addDevice(chip);
    return chip;
}

void CBenchFixture::addBenchFile(const std::string& path)
{
    // The file's devices join those already on the bench and do not advance m_ft2232hCount.
    for (const auto& device : Simulator::loadBenchFile(path)->devicesOf<Simulator::IBenchDevice>())
        m_bench->addDevice(device);
}

Fx3Board_t CBenchFixture::addFx3(const Fx3Options_t& options)
{
    // The last member, systemController, stays null unless options.module is given.
    Fx3Board_t board{std::make_shared<Simulator::CFx3Device>(options.device),
                     std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart(options.bootFlashPart)),
                     std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart(options.moduleFlashPart)),
                     nullptr};
    board.fx3->attachBootFlash(board.bootFlash);
    board.fx3->attachModuleFlash(board.moduleFlash);
    if (options.module)
    {
        board.fx3->moduleFpga()->setConfig(options.module->fpga);
        board.systemController = Simulator::makeSystemController(*options.module);
        board.fx3->attachI2cDevice(board.systemController);
    }
    // The start comes after the flashes and the controller are attached, so the device runs with
    // its parts in place. BootLoader needs no step: the device stays as constructed.
    switch (options.start)
    {
        case EFx3Start::BootLoader:
            break;
        case EFx3Start::Firmware:
            board.fx3->runFirmware(options.firmware, options.version);
            break;
        case EFx3Start::BootFlash:
            // The image must be in the flash, at offset 0, before powerOn, or there would be
            // nothing to boot from.
            board.bootFlash->load(0, Simulator::modelFirmwareImageBytes({options.firmware, options.version}));
            board.fx3->powerOn();
            break;
    }
    m_bench->addDevice(board.fx3);
    return board;
}

FT_DEVICE_LIST_INFO_NODE CBenchFixture::listing(std::uint32_t deviceIndex)
{
    // D2XX serves details from the list that FT_CreateDeviceInfoList builds, so that call comes
    // first. The conditions run left to right: with two devices, index 2 throws before any detail
    // is asked for.
    std::uint32_t count = 0;
    FT_DEVICE_LIST_INFO_NODE node{};
    if (FT_CreateDeviceInfoList(&count) != FT_OK || deviceIndex >= count ||
        FT_GetDeviceInfoDetail(deviceIndex, &node.Flags, &node.Type, &node.ID, &node.LocId, node.SerialNumber,
                               node.Description, &node.ftHandle) != FT_OK)
        throw std::runtime_error("device " + std::to_string(deviceIndex) + " is not listed on the bench");
    return node;
}

void CBenchFixture::settle()
{
    // Gives re-enumerating devices time to return; the constructor turned on virtual time, so the
    // two seconds are simulated ones.
    Os::sleepFor(std::chrono::seconds(2));
}

ModuleBoard_t CBenchFixture::addModuleBoard(const Simulator::ModuleBoardConfig_t& config)
{
    ModuleBoard_t module;
    // One chip serves both sides: port B connects to the board, while port A carries the JTAG
    // chain and is observed by the board.
    module.ft2232h = addFt2232h();
    module.board = std::make_shared<Simulator::CModuleBaseBoard>(config);
    module.board->attachTo(module.ft2232h->portB());
    module.board->observeJtagPort(module.ft2232h->portA());
    module.jtagChain = attachJtagChain(module.ft2232h->portA(),
                                       {std::make_shared<Simulator::CJtagDevice>(6, 0x13631093, 0x09)});
    return module;
}

std::shared_ptr<Simulator::CSpiFlash> attachSpiFlash(Simulator::CFt2232hPort& port, const std::string& part)
{
    auto flash = std::make_shared<Simulator::CSpiFlash>(Simulator::spiFlashPart(part));
    // The decoder sits between the port's lines and the flash; the caller gets the flash itself,
    // to load or inspect directly.
    port.lowLines().attach(std::make_shared<Simulator::CSpiBusDecoder>(flash));
    return flash;
}

std::shared_ptr<Simulator::CI2cBus> attachI2cBus(Simulator::CFt2232hPort& port)
{
    auto bus = std::make_shared<Simulator::CI2cBus>();
    port.lowLines().attach(bus);
    return bus;
}

std::shared_ptr<Simulator::CJtagChain> attachJtagChain(
    Simulator::CFt2232hPort& port, std::vector<std::shared_ptr<Simulator::CJtagDevice>> devices)
{
    auto chain = std::make_shared<Simulator::CJtagChain>(std::move(devices));
    port.lowLines().attach(chain);
    return chain;
}

std::shared_ptr<Simulator::CAtsha204a> makeAtsha204a(const Atsha204aOptions_t& options)
{
    auto chip = std::make_shared<Simulator::CAtsha204a>(options.address, options.slotValues);
    if (options.provisioned)
    {
        // The OTP data goes in before the zones are locked, since locking ends free writing on a
        // real ATSHA204A. The slot values are passed in whether or not the chip is provisioned.
        chip->loadOtpZone(0, options.otpZone);
        chip->lockZones();
    }
    return chip;
}

std::shared_ptr<Simulator::CDs28cn01> makeDs28cn01(const Ds28cn01Options_t& options)
{
    auto chip = std::make_shared<Simulator::CDs28cn01>(options.address);
    // An unprovisioned chip gets its address only, without the secret or memory from the options.
    if (options.provisioned)
    {
        chip->setSecret(options.secret);
        chip->loadMemory(0, options.memory);
    }
    return chip;
}

std::shared_ptr<Simulator::CAtsha204a> attachAtsha204a(Simulator::CI2cBus& bus,
                                                       const Atsha204aOptions_t& options)
{
    auto chip = makeAtsha204a(options);
    bus.attach(chip);
    return chip;
}

std::shared_ptr<Simulator::CAtsha204a> attachAtsha204a(Simulator::CFx3Device& fx3,
                                                       const Atsha204aOptions_t& options)
{
    // Same chip as in the bus overload, but reached through the FX3's I2C instead of an FTDI port.
    auto chip = makeAtsha204a(options);
    fx3.attachI2cDevice(chip);
    return chip;
}

std::shared_ptr<Simulator::CDs28cn01> attachDs28cn01(Simulator::CI2cBus& bus,
                                                     const Ds28cn01Options_t& options)
{
    auto chip = makeDs28cn01(options);
    bus.attach(chip);
    return chip;
}

std::shared_ptr<Simulator::CDs28cn01> attachDs28cn01(Simulator::CFx3Device& fx3,
                                                     const Ds28cn01Options_t& options)
{
    auto chip = makeDs28cn01(options);
    fx3.attachI2cDevice(chip);
    return chip;
}
} // namespace TestSupport
