#pragma once
// The module's FPGA as the FX3 firmware sees it: the same part as on an FT2232H base board (ModuleFpga.h),
// with the same validity rule and faults. For a configuration the firmware pulses the configuration-start
// line, waits for INIT_N, clocks the file's bytes in (in the bit order the part reads, so that either family
// takes its file as it stands) and one byte of start-up clocks after it; to boot it raises
// the line with the FPGA reading the module's flash, and waits up to the host's time-out for DONE.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Simulator/Module/ModuleFpga.h"

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CSpiFlashPort;

class CFx3Fpga
{
public:
    CFx3Fpga();

    void beginConfiguration();
    void feed(const std::uint8_t* data, std::size_t length);
    // Ends a configuration; returns DONE.
    bool endConfiguration();
    // Whether DONE rises within the wait.
    bool bootFromFlash(CSpiFlashPort& flash, std::chrono::milliseconds wait);

    bool done() const { return m_fpga->done(); }
    // Configurations begun and boots started, whether or not they raised DONE.
    std::size_t configurations() const { return m_configurations; }
    // A broken FPGA (or one held in reset) never raises DONE.
    void setBroken(bool broken);

    const std::shared_ptr<CModuleFpga>& model() const { return m_fpga; }

private:
    std::shared_ptr<CModuleFpga> m_fpga;
    std::size_t m_configurations = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
