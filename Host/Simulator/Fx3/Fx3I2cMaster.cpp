/*
 * Runs I2C transfers by passing each byte to the device that answered the last address byte. A
 * transfer sends its preamble, moves its data and then stops, and a refused byte also ends it with
 * a stop.
 */
#include "Simulator/Fx3/Fx3I2cMaster.h"

namespace Simulator
{
bool CFx3I2cMaster::startWith(std::uint8_t addressByte)
{
    m_active.reset();
    // The low bit is the direction: 0xA1 addresses device 0x50 for reading. The first attached
    // device that accepts becomes active.
    for (const auto& device : m_devices)
        if (device->address() == (addressByte >> 1) && device->start((addressByte & 1) != 0))
        {
            m_active = device;
            return true;
        }
    return false;
}

void CFx3I2cMaster::stop()
{
    if (m_active)
        m_active->stop();
    m_active.reset();
}

bool CFx3I2cMaster::sendPreamble(const Fx3I2cPreamble_t& preamble)
{
    if (preamble.length == 0 || preamble.length > sizeof(preamble.bytes))
        return false;
    for (std::uint8_t i = 0; i < preamble.length; ++i)
    {
        // With bytes A0 10 A1 and mask 0x02, byte 2 is an address again. Byte 0 always is, so
        // m_active is set before any writeByte.
        const bool addressByte = i == 0 || (preamble.controlMask & (1u << (i - 1))) != 0;
        if (addressByte ? !startWith(preamble.bytes[i]) : !m_active->writeByte(preamble.bytes[i]))
        {
            stop();
            return false;
        }
    }
    return true;
}

bool CFx3I2cMaster::write(const Fx3I2cPreamble_t& preamble, const std::uint8_t* data, std::size_t length)
{
    if (!sendPreamble(preamble))
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (!m_active->writeByte(data[i]))
        {
            stop();
            return false;
        }
    stop();
    return true;
}

bool CFx3I2cMaster::read(const Fx3I2cPreamble_t& preamble, std::uint8_t* data, std::size_t length)
{
    if (!sendPreamble(preamble))
        return false;
    for (std::size_t i = 0; i < length; ++i)
    {
        data[i] = m_active->readByte();
        // Every byte but the last is acknowledged, which tells the device when reading ends.
        m_active->readAcknowledged(i + 1 < length);
    }
    stop();
    return true;
}

void CFx3I2cMaster::holdSdaLow(std::chrono::nanoseconds duration)
{
    for (const auto& device : m_devices)
        device->sdaReleased(duration);
}
} // namespace Simulator
