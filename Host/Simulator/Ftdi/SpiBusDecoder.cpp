/*
 * Follows the pin levels of a port to find chip select and clock edges, and passes whole bytes to
 * the SPI device. Bytes arrive either bit by bit through drive or in blocks through shiftBytes,
 * which acceptsBytes permits first. Both paths share the selection state and the counters under
 * one mutex, which stays held during device calls.
 */
#include "Simulator/Ftdi/SpiBusDecoder.h"

#include <stdexcept>

namespace Simulator
{
namespace
{
// Mirrors the bit order: 0x16 becomes 0x68.
std::uint8_t reversed(std::uint8_t value)
{
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (value & (1u << bit))
            result = static_cast<std::uint8_t>(result | (0x80u >> bit));
    return result;
}
} // namespace

CSpiBusDecoder::CSpiBusDecoder(std::shared_ptr<ISpiDevice> device, unsigned chipSelectLine)
    : m_device(std::move(device)), m_chipSelect(static_cast<std::uint8_t>(1u << chipSelectLine))
{
    if (!m_device)
        throw std::invalid_argument("a SPI bus needs a device");
    if (chipSelectLine < 3 || chipSelectLine > 7)
        throw std::invalid_argument("the SPI chip select is one of ADBUS3 to ADBUS7");
}

void CSpiBusDecoder::drive(std::uint8_t levels, std::uint8_t outputs)
{
    (void)outputs;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Selection is settled before the clock is looked at, so a rising edge in the same change as
    // the select already counts as the first bit.
    bool select = (levels & m_chipSelect) == 0;
    bool clockHigh = (levels & kClockLine) != 0;
    if (select && !m_selected)
    {
        m_selected = true;
        m_bitCount = 0;
        m_shiftIn = 0;
        ++m_counters.selects;
        m_device->select();
    }
    else if (!select && m_selected)
    {
        // Bits of an unfinished byte never reach the device; the next select clears them.
        m_selected = false;
        m_device->deselect();
    }
    if (m_selected && clockHigh && !m_clockHigh)
    {
        m_shiftIn = static_cast<std::uint8_t>((m_shiftIn << 1) | ((levels & kMosiLine) ? 1 : 0));
        if (++m_bitCount == 8)
        {
            m_device->exchange(m_shiftIn);
            ++m_counters.bytesExchanged;
            // Such a byte counts in both totals, while shiftBytes raises bytesExchanged alone.
            ++m_counters.bytesBitByBit;
            m_bitCount = 0;
            m_shiftIn = 0;
        }
    }
    // Tracked while deselected too; otherwise selecting with the clock idling high, as in mode 3,
    // would look like a rising edge.
    m_clockHigh = clockHigh;
}

std::uint8_t CSpiBusDecoder::sense()
{
    return 0xFF;
}

bool CSpiBusDecoder::acceptsBytes(const ShiftShape_t& shape, std::uint8_t levels, std::uint8_t outputs)
{
    (void)levels;
    (void)outputs;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_selected)
        return true;
    // Modes 0 and 3: the device samples on the rising edge and changes its output on the falling one.
    bool edgesFit = (!shape.writes || shape.writeOnFallingEdge) && (!shape.reads || !shape.readOnFallingEdge);
    // After three clocked bits, say, a block is refused, as its bytes would not line up with the
    // byte under way.
    return edgesFit && m_bitCount == 0;
}

void CSpiBusDecoder::shiftBytes(const ShiftShape_t& shape, const std::uint8_t* out, std::uint8_t* in,
                                std::uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_selected)
    {
        // Nobody answers on an unselected bus, so the released line reads as ones and nothing is
        // counted.
        for (std::uint32_t i = 0; i < count; ++i)
            in[i] = 0xFF;
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // While selected, both buffers need count bytes whatever the shape's reads and writes
        // flags say.
        std::uint8_t mosi = shape.lsbFirst ? reversed(out[i]) : out[i];
        std::uint8_t miso = m_device->exchange(mosi);
        in[i] = shape.lsbFirst ? reversed(miso) : miso;
    }
    m_counters.bytesExchanged += count;
}

bool CSpiBusDecoder::selected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_selected;
}

SpiBusCounters_t CSpiBusDecoder::counters() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}
} // namespace Simulator
