#pragma once
// The SPI bus on an MPSSE port's low byte: clock ADBUS0, MOSI ADBUS1, MISO ADBUS2 and an active-low chip
// select (ADBUS3 unless told otherwise), in mode 0 or 3, most significant bit first. It turns pin changes
// into select, byte exchange and deselect for the byte-level device behind it, and takes whole-byte shifts
// directly when the engine offers them.
// Clocked bit by bit (pin toggling, bit commands), the device receives every byte sent, but its answer is
// known only once the byte is complete, so MISO stays released on that path; reads go through whole-byte
// shifts.

#include "Simulator/Bench/PortWiring.h"
#include "Simulator/Bench/SpiDevice.h"
#include "Simulator/Ftdi/ByteShifter.h"

#include <cstdint>
#include <memory>
#include <mutex>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
struct SpiBusCounters_t
{
    std::uint64_t selects = 0;
    std::uint64_t bytesExchanged = 0;
    std::uint64_t bytesBitByBit = 0;
};

class CSpiBusDecoder : public IPortWiring, public IByteShifter
{
public:
    static constexpr std::uint8_t kClockLine = 0x01;
    static constexpr std::uint8_t kMosiLine = 0x02;
    static constexpr std::uint8_t kMisoLine = 0x04;

    // chipSelectLine: 3 to 7 (ADBUS3-ADBUS7).
    CSpiBusDecoder(std::shared_ptr<ISpiDevice> device, unsigned chipSelectLine = 3);

    void drive(std::uint8_t levels, std::uint8_t outputs) override;
    std::uint8_t sense() override;

    bool acceptsBytes(const ShiftShape_t& shape, std::uint8_t levels, std::uint8_t outputs) override;
    void shiftBytes(const ShiftShape_t& shape, const std::uint8_t* out, std::uint8_t* in,
                    std::uint32_t count) override;

    std::shared_ptr<ISpiDevice> device() const { return m_device; }
    bool selected() const;
    SpiBusCounters_t counters() const;

private:
    std::shared_ptr<ISpiDevice> m_device;
    const std::uint8_t m_chipSelect;
    mutable std::mutex m_mutex;
    bool m_selected = false;
    bool m_clockHigh = false;
    unsigned m_bitCount = 0;
    std::uint8_t m_shiftIn = 0;
    SpiBusCounters_t m_counters;
};
} // namespace Simulator
KIV_COMPONENT_API_END
