#pragma once
// A plain I2C register device: a register file behind one 7-bit address. A write begins with the
// sub-address (0, 1 or 2 bytes, most significant first) that sets the register pointer; every byte written
// or read after it moves the pointer on by one, wrapping at the end of the file. A read without a preceding
// sub-address continues where the pointer stands.

#include "Simulator/Bench/I2cDevice.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CI2cRegisterDevice : public II2cDevice
{
public:
    // Throws std::invalid_argument for an address above 0x7F, a sub-address width above 2 or an empty
    // register file.
    CI2cRegisterDevice(std::uint8_t address, unsigned subaddressBytes, std::size_t registerCount);

    std::uint8_t address() const override { return m_address; }
    bool start(bool read) override;
    bool writeByte(std::uint8_t value) override;
    std::uint8_t readByte() override;
    void stop() override;

    // Direct access for tests and bench files, outside any bus transaction.
    std::vector<std::uint8_t> registers() const;
    void loadRegisters(std::size_t offset, const std::vector<std::uint8_t>& values);
    std::size_t pointer() const;

    // A device that does not respond acknowledges nothing, as when it is missing or held in reset.
    void setResponding(bool responding);

private:
    const std::uint8_t m_address;
    const unsigned m_subaddressBytes;
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_registers;
    std::size_t m_pointer = 0;
    unsigned m_subaddressBytesSeen = 0;
    std::size_t m_subaddress = 0;
    bool m_responding = true;
};
} // namespace Simulator
KIV_COMPONENT_API_END
