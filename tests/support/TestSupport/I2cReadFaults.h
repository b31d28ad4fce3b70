#pragma once
// The I2C reads that one failed USB transfer can stop at any of their transfers, over register devices whose
// first data bit holds SDA low or leaves it high: for tests that check what every later read gets after the
// read that failed. Also the places where a device takes hold of SDA while a channel is open, and what a
// library's reads and writes must answer there.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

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
// A device takes hold of SDA while a channel is open: before a read or a write, or from a byte in the middle
// of a read on, as when it resets there.
struct I2cHeldBusCase_t
{
    const char* name;
    bool write;
    I2cReadShape_t shape;
    std::optional<unsigned> heldFromReadByte; // else held before the call
};

inline const std::vector<I2cHeldBusCase_t>& I2cHeldBusCases()
{
    static const std::vector<I2cHeldBusCase_t> cases{
        {"read held before it", false, {4, 1}, std::nullopt},
        {"read without a sub-address held before it", false, {4, 0}, std::nullopt},
        {"read with two sub-address bytes held before it", false, {32, 2}, std::nullopt},
        {"write held before it", true, {4, 1}, std::nullopt},
        {"write with two sub-address bytes held before it", true, {32, 2}, std::nullopt},
        {"read held from its second byte", false, {4, 1}, 1u},
        {"read held at its last byte", false, {32, 2}, 31u},
    };
    return cases;
}

inline void HoldI2cBus(const I2cHeldBusCase_t& item, Simulator::CI2cBus& bus)
{
    if (item.heldFromReadByte)
        bus.stickSdaLowAtReadByte(*item.heldFromReadByte);
    else
        bus.setSdaStuckLow(true);
}

// A library's I2C transfers on one bus: `transfer(write, shape, subaddress, bytes)` reads the shape into
// `bytes`, or writes it from there without verifying, and tells whether the library reported success.
template <typename Transfer> class CI2cHeldBusCheck
{
public:
    CI2cHeldBusCheck(Simulator::CI2cBus& bus, CI2cRegisterDevices& devices, Transfer transfer)
        : m_bus(bus), m_devices(devices), m_transfer(transfer)
    {
    }

    // The case's transfer fails however often it meets the held bus, a write leaves the device's bytes as
    // they were, and once the bus is free the next transfers are right.
    void Expect(const I2cHeldBusCase_t& item)
    {
        HoldI2cBus(item, m_bus);
        for (int attempt = 0; attempt < 2; ++attempt)
            ExpectFailed(item, attempt == 0 ? "the held bus went unnoticed" : "the bus is still held");
        m_bus.setSdaStuckLow(false);
        ExpectRight(item);
    }

    // The case's transfer fails; `why` says what a success would mean.
    void ExpectFailed(const I2cHeldBusCase_t& item, const char* why)
    {
        const std::uint16_t subaddress = NextSubaddress();
        const std::vector<std::uint8_t> kept = m_devices.Expected(item.shape, subaddress);
        std::vector<std::uint8_t> bytes = kept;
        for (std::uint8_t& byte : bytes)
            byte = static_cast<std::uint8_t>(~byte);
        EXPECT_FALSE(m_transfer(item.write, item.shape, subaddress, bytes)) << why;
        if (item.write)
        {
            EXPECT_EQ(m_devices.Expected(item.shape, subaddress), kept) << "the device took a byte";
        }
    }

    // The case's transfer, and a read of 4 bytes after a one-byte sub-address, are right.
    void ExpectRight(const I2cHeldBusCase_t& item)
    {
        for (const bool first : {true, false})
        {
            const I2cReadShape_t shape = first ? item.shape : I2cReadShape_t{4, 1};
            const bool write = first && item.write;
            const std::uint16_t subaddress = NextSubaddress();
            std::vector<std::uint8_t> expected = m_devices.Expected(shape, subaddress);
            if (write)
                for (std::uint8_t& byte : expected)
                    byte = static_cast<std::uint8_t>(byte * 5 + 1);
            std::vector<std::uint8_t> bytes = write ? expected : std::vector<std::uint8_t>(shape.length);
            EXPECT_TRUE(m_transfer(write, shape, subaddress, bytes));
            EXPECT_EQ(write ? m_devices.Expected(shape, subaddress) : bytes, expected);
        }
    }

private:
    std::uint16_t NextSubaddress()
    {
        m_subaddress = static_cast<std::uint16_t>((m_subaddress + 53) % 200);
        return m_subaddress;
    }

    Simulator::CI2cBus& m_bus;
    CI2cRegisterDevices& m_devices;
    Transfer m_transfer;
    std::uint16_t m_subaddress = 0;
};
} // namespace TestSupport
