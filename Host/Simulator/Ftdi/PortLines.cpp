/*
 * Keeps the state of eight port lines and spreads changes to the attached wirings. Driving stores
 * levels and directions and calls each wiring in attach order; reading ANDs the driven value with
 * what each wiring senses. CLinePulls is one such wiring, holding fixed pulls and recording what
 * it was last told.
 */
#include "Simulator/Ftdi/PortLines.h"

namespace Simulator
{
void CPortLines::attach(std::shared_ptr<IPortWiring> wiring)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    wiring->drive(m_levels, m_outputs);
    m_wirings.push_back(std::move(wiring));
}

std::vector<std::shared_ptr<IPortWiring>> CPortLines::wirings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wirings;
}

// Wirings are called with the mutex held, so a wiring must not call back into the same CPortLines
// from its drive or sense.
void CPortLines::drive(std::uint8_t levels, std::uint8_t outputs, bool force)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An input line is released: it is high unless something pulls it low.
    std::uint8_t effective = static_cast<std::uint8_t>((levels & outputs) | ~outputs);
    if (!force && effective == ((m_levels & m_outputs) | static_cast<std::uint8_t>(~m_outputs)) &&
        outputs == m_outputs)
    {
        // Only bits of input lines can differ here; they are kept because they take effect once
        // those lines become outputs.
        m_levels = levels;
        return;
    }
    m_levels = levels;
    m_outputs = outputs;
    for (const auto& wiring : m_wirings)
        wiring->drive(effective, outputs);
}

std::uint8_t CPortLines::read()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Levels 0x08 with outputs 0x0B give 0xFC; a wiring sensing 0xEF then makes it 0xEC.
    std::uint8_t value = static_cast<std::uint8_t>((m_levels & m_outputs) | ~m_outputs);
    for (const auto& wiring : m_wirings)
        value &= wiring->sense();
    return value;
}

void CLinePulls::setLevels(std::uint8_t levels)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pulls = levels;
}

void CLinePulls::drive(std::uint8_t levels, std::uint8_t outputs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drivenLevels = levels;
    m_drivenOutputs = outputs;
}

std::uint8_t CLinePulls::sense()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pulls;
}

std::uint8_t CLinePulls::drivenLevels() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_drivenLevels;
}

std::uint8_t CLinePulls::drivenOutputs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_drivenOutputs;
}
} // namespace Simulator
