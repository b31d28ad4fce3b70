#include "Simulator/Fx3/Fx3Fpga.h"

#include "Os/Os.h"
#include "Simulator/Fx3/SpiFlashPort.h"

namespace Simulator
{
namespace
{
// The byte as it reads with its bits in the other order.
std::uint8_t reversedBits(std::uint8_t value)
{
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (value & (1u << bit))
            result = static_cast<std::uint8_t>(result | (0x80u >> bit));
    return result;
}
} // namespace

CFx3Fpga::CFx3Fpga() : m_fpga(std::make_shared<CModuleFpga>(ModuleFpgaConfig_t())) {}

void CFx3Fpga::beginConfiguration()
{
    ++m_configurations;
    m_fpga->setProgramLine(false);
    m_fpga->setProgramLine(true);
    // The firmware waits for INIT_N before it clocks anything in; a part whose INIT_N never rises takes
    // nothing, and the configuration ends without DONE.
    const ModuleFpgaConfig_t config = m_fpga->config();
    if (!config.initNeverRises)
        Os::chargeModelledTime(config.initDelay);
}

void CFx3Fpga::feed(const std::uint8_t* data, std::size_t length)
{
    // The firmware takes the configuration file as it stands and shifts it out in the order the part reads:
    // least significant bit first for an Altera-like part, so that the part sees the file's bytes.
    const bool leastSignificantFirst = m_fpga->config().family == EModuleFpgaFamily::AlteraLike;
    m_fpga->select();
    for (std::size_t i = 0; i < length; ++i)
        m_fpga->exchange(leastSignificantFirst ? reversedBits(data[i]) : data[i]);
    m_fpga->deselect();
}

bool CFx3Fpga::endConfiguration()
{
    const std::uint8_t startUpClocks = 0xFF;
    feed(&startUpClocks, 1);
    return m_fpga->done();
}

bool CFx3Fpga::bootFromFlash(CSpiFlashPort& flash, std::chrono::milliseconds wait)
{
    ++m_configurations;
    const unsigned before = m_fpga->configurations();
    m_fpga->setProgramLine(false);
    m_fpga->setProgramLine(true);
    m_fpga->bootFrom([&flash](std::uint32_t address, std::uint32_t length) {
        // A read past the end of the flash gives nothing, which ends the boot.
        if (address >= flash.capacityBytes())
            return std::vector<std::uint8_t>();
        return flash.read(address, length);
    });
    // The host waits out the time-out before it reads the answer; DONE rises the boot delay after the start.
    const ModuleFpgaConfig_t config = m_fpga->config();
    return m_fpga->configurations() > before && !config.doneNeverRises && config.bootDelay <= wait;
}

void CFx3Fpga::setBroken(bool broken)
{
    ModuleFpgaConfig_t config = m_fpga->config();
    config.doneNeverRises = broken;
    m_fpga->setConfig(config);
}
} // namespace Simulator
