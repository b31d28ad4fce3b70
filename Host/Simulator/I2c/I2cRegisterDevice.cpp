/*
 * Stores bytes behind a register pointer and answers the bus's byte calls. After a write start,
 * writeByte first gathers the sub-address and then stores data, while readByte returns the
 * register at the pointer; both then move it on. The pointer outlives stop and a read start, so
 * writing the sub-address alone prepares a later read.
 */
#include "Simulator/I2c/I2cRegisterDevice.h"

#include <algorithm>
#include <stdexcept>

namespace Simulator
{
CI2cRegisterDevice::CI2cRegisterDevice(std::uint8_t address, unsigned subaddressBytes,
                                       std::size_t registerCount)
    : m_address(address), m_subaddressBytes(subaddressBytes), m_registers(registerCount, 0x00)
{
    if (address > 0x7F)
        throw std::invalid_argument("an I2C address has 7 bits");
    if (subaddressBytes > 2)
        throw std::invalid_argument("an I2C register device takes a sub-address of 0, 1 or 2 bytes");
    if (registerCount == 0)
        throw std::invalid_argument("an I2C register device needs at least one register");
}

bool CI2cRegisterDevice::start(bool read)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every transaction that writes starts with a fresh sub-address; a read keeps the pointer.
    if (!read)
    {
        m_subaddressBytesSeen = 0;
        m_subaddress = 0;
    }
    return m_responding;
}

bool CI2cRegisterDevice::writeByte(std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_responding)
        return false;
    // With a width of 0 the first byte is already data and lands at the current pointer.
    if (m_subaddressBytesSeen < m_subaddressBytes)
    {
        m_subaddress = (m_subaddress << 8) | value;
        // The pointer is set only once the sub-address is complete. With two bytes and 256
        // registers, 0x01 then 0x23 make 291, which wraps to register 35.
        if (++m_subaddressBytesSeen == m_subaddressBytes)
            m_pointer = m_subaddress % m_registers.size();
        return true;
    }
    m_registers[m_pointer] = value;
    m_pointer = (m_pointer + 1) % m_registers.size();
    return true;
}

std::uint8_t CI2cRegisterDevice::readByte()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint8_t value = m_registers[m_pointer];
    m_pointer = (m_pointer + 1) % m_registers.size();
    return value;
}

void CI2cRegisterDevice::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subaddressBytesSeen = 0;
    m_subaddress = 0;
}

std::vector<std::uint8_t> CI2cRegisterDevice::registers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_registers;
}

void CI2cRegisterDevice::loadRegisters(std::size_t offset, const std::vector<std::uint8_t>& values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Subtracting after the first test avoids a sum that could overflow. With 256 registers,
    // offset 250 takes six values and refuses seven.
    if (offset > m_registers.size() || values.size() > m_registers.size() - offset)
        throw std::out_of_range("register contents run past the end of the register file");
    std::copy(values.begin(), values.end(), m_registers.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::size_t CI2cRegisterDevice::pointer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pointer;
}

// Also acts in mid-transaction: the next written byte is refused.
void CI2cRegisterDevice::setResponding(bool responding)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responding = responding;
}
} // namespace Simulator
