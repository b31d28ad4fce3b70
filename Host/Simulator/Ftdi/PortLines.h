#pragma once
// Eight lines of an MPSSE port (the low byte ADBUS0-7 or the high byte of GPIO lines) with what is wired to
// them. A line reads as the wired-AND of what the port drives on it (1 for an input) and what every wiring
// pulls.

#include "Simulator/Bench/PortWiring.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CPortLines
{
public:
    void attach(std::shared_ptr<IPortWiring> wiring);
    std::vector<std::shared_ptr<IPortWiring>> wirings() const;

    // Drives the lines and tells every wiring; nothing is told when nothing changed, unless forced.
    void drive(std::uint8_t levels, std::uint8_t outputs, bool force = false);
    std::uint8_t levels() const { return m_levels; }
    std::uint8_t outputs() const { return m_outputs; }
    std::uint8_t read();

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<IPortWiring>> m_wirings;
    std::uint8_t m_levels = 0;
    std::uint8_t m_outputs = 0;
};

// Lines a test pulls low or releases, as a switch or a driving circuit on the bench would.
class CLinePulls : public IPortWiring
{
public:
    // Bit clear in levels = that line is pulled low; set = released.
    void setLevels(std::uint8_t levels);
    void drive(std::uint8_t levels, std::uint8_t outputs) override;
    std::uint8_t sense() override;
    // What the port last drove and which lines were outputs.
    std::uint8_t drivenLevels() const;
    std::uint8_t drivenOutputs() const;

private:
    mutable std::mutex m_mutex;
    std::uint8_t m_pulls = 0xFF;
    std::uint8_t m_drivenLevels = 0;
    std::uint8_t m_drivenOutputs = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
