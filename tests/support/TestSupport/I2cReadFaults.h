#pragma once
// The I2C reads that one failed USB transfer can stop at any of their transfers, over register devices whose
// first data bit holds SDA low or leaves it high: for tests that check what every later read gets after the
// read that failed.

#include <cstdint>
#include <memory>
#include <vector>

#include "Simulator/Ftdi/Ft2232hPort.h"
#include "Simulator/I2c/I2cBus.h"
#include "Simulator/I2c/I2cRegisterDevice.h"
#include "TestSupport/TransferFaults.h"

namespace TestSupport
{
struct I2cReadShape_t
{
    std::uint32_t length;
    unsigned subaddressBytes;
};

// 1, 4 and 32 bytes, each without a sub-address and with one and two sub-address bytes.
inline const std::vector<I2cReadShape_t>& I2cReadShapes()
{
    static const std::vector<I2cReadShape_t> shapes = [] {
        std::vector<I2cReadShape_t> all;
        for (std::uint32_t length : {1u, 4u, 32u})
            for (unsigned subaddressBytes = 0; subaddressBytes <= 2; ++subaddressBytes)
                all.push_back({length, subaddressBytes});
        return all;
    }();
    return shapes;
}

// How many reads and writes of its port one transfer makes.
struct PortCalls_t
{
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
};

template <typename Transfer> PortCalls_t CountPortCalls(Simulator::CFt2232hPort& port, Transfer transfer)
{
    const Simulator::FtdiPortCounters_t before = port.counters();
    transfer();
    const Simulator::FtdiPortCounters_t after = port.counters();
    return {after.reads - before.reads, after.writes - before.writes};
}

// Calls each(fault, name, position) for each fault of OneFailedTransfer at each of the reads (or writes) of
// a transfer that makes `calls`, the fault placed to hit that one.
template <typename Each> void ForEachPlacedFault(const PortCalls_t& calls, Each each)
{
    for (const TransferFault_t& kind : OneFailedTransfer())
    {
        const std::uint64_t positions =
            kind.fault.call == Simulator::EFtdiCall::Read ? calls.reads : calls.writes;
        for (std::uint64_t position = 0; position < positions; ++position)
        {
            Simulator::FtdiFault_t fault = kind.fault;
            fault.after = static_cast<unsigned>(position);
            each(fault, kind.name, position);
        }
    }
}

// Register devices of 256 registers at 0x50, 0x51 and 0x52, with 0, 1 and 2 sub-address bytes: the device a
// read shape addresses.
class CI2cRegisterDevices
{
public:
    static constexpr std::uint8_t kFirstAddress = 0x50;

    explicit CI2cRegisterDevices(Simulator::CI2cBus& bus)
    {
        for (unsigned subaddressBytes = 0; subaddressBytes <= 2; ++subaddressBytes)
        {
            m_devices.push_back(std::make_shared<Simulator::CI2cRegisterDevice>(
                static_cast<std::uint8_t>(kFirstAddress + subaddressBytes), subaddressBytes, 256));
            bus.attach(m_devices.back());
        }
    }

    static std::uint8_t AddressFor(unsigned subaddressBytes)
    {
        return static_cast<std::uint8_t>(kFirstAddress + subaddressBytes);
    }

    // Values without a period and different on each device, all with the top bit, the first bit a read
    // puts on SDA, as given.
    void Load(std::uint8_t topBit)
    {
        for (std::size_t device = 0; device < m_devices.size(); ++device)
        {
            std::vector<std::uint8_t> values(256);
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = static_cast<std::uint8_t>(((i * 37 + device * 71 + 11) & 0x7F) | topBit);
            m_devices[device]->loadRegisters(0, values);
        }
    }

    // The bytes a read of the shape's device from the sub-address is to return, for a read that starts now:
    // a device without sub-address goes on where its pointer stands.
    std::vector<std::uint8_t> Expected(const I2cReadShape_t& shape, std::uint16_t subaddress) const
    {
        const auto& device = *m_devices[shape.subaddressBytes];
        const std::size_t start = shape.subaddressBytes == 0 ? device.pointer() : subaddress % 256u;
        const std::vector<std::uint8_t> registers = device.registers();
        std::vector<std::uint8_t> bytes(shape.length);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = registers[(start + i) % registers.size()];
        return bytes;
    }

private:
    std::vector<std::shared_ptr<Simulator::CI2cRegisterDevice>> m_devices;
};
} // namespace TestSupport
