#pragma once
// The module's FPGA as the FX3 firmware sees it: it takes a bitstream through the firmware's configuration
// port, or loads one from the module's SPI flash, and raises DONE when the stream carried the
// synchronisation word AA 99 55 66 within its first 4 KiB.

#include <cstddef>
#include <cstdint>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CSpiFlashPort;

class CFx3Fpga
{
public:
    void beginConfiguration();
    void feed(const std::uint8_t* data, std::size_t length);
    // Ends a configuration; returns DONE.
    bool endConfiguration();
    bool bootFromFlash(CSpiFlashPort& flash);

    bool done() const { return m_done; }
    std::size_t configurations() const { return m_configurations; }
    // A broken FPGA (or one held in reset) never raises DONE.
    void setBroken(bool broken) { m_broken = broken; }

private:
    bool m_done = false;
    bool m_broken = false;
    bool m_synchronised = false;
    std::size_t m_received = 0;
    std::size_t m_configurations = 0;
    std::uint32_t m_window = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
