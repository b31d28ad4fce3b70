#pragma once
// The DS28CN01 secure EEPROM on an I2C bus: 128 bytes of memory in four 32-byte pages behind a one-byte
// register pointer that every byte read or written moves on. Memory is changed only by secured writes: the
// bytes written to a memory address are staged in the 8-byte block that holds it (byte i at block position
// (address + i) & 7), and they reach the memory only when the 20-byte MAC then written to 0xB0 equals the
// one the chip computes with SHA-1 from its secret, the page, the staged block and its identifier. Status
// register 0xA8 bit 2 tells whether that last secured write went through. The command byte 0xA0 written to
// register 0xA9 with eight bytes loads those bytes as the secret.

#include "Simulator/Bench/I2cDevice.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CDs28cn01 : public II2cDevice
{
public:
    static constexpr std::uint8_t kDefaultAddress = 0x5C;
    static constexpr std::size_t kMemorySize = 128;
    static constexpr std::uint8_t kIdentifierRegister = 0xA0;
    static constexpr std::uint8_t kStatusRegister = 0xA8;
    static constexpr std::uint8_t kCommandRegister = 0xA9;
    static constexpr std::uint8_t kMacRegister = 0xB0;
    static constexpr std::uint8_t kLoadFirstSecret = 0xA0;
    static constexpr std::uint8_t kSecuredWriteDone = 0x04;
    static constexpr std::size_t kMacLength = 20;

    using Identifier = std::array<std::uint8_t, 8>;
    using Secret = std::array<std::uint8_t, 8>;

    // A fresh chip: memory all 0xFF, the secret all zero.
    explicit CDs28cn01(std::uint8_t address = kDefaultAddress,
                       const Identifier& identifier = {0x70, 0x5D, 0x2C, 0x4B, 0x19, 0x00, 0x00, 0xA6});

    std::uint8_t address() const override { return m_address; }
    bool start(bool read) override;
    bool writeByte(std::uint8_t value) override;
    std::uint8_t readByte() override;
    void stop() override;

    // Direct access for tests and bench files, outside any bus transaction.
    std::vector<std::uint8_t> memory() const;
    void loadMemory(std::size_t offset, const std::vector<std::uint8_t>& bytes);
    Secret secret() const;
    void setSecret(const Secret& secret);
    std::uint8_t status() const;

    // The MAC the chip expects for staging `block` in the block of `address`, from its present memory.
    static std::array<std::uint8_t, kMacLength> computeMac(const Secret& secret,
                                                           const std::vector<std::uint8_t>& page,
                                                           const std::array<std::uint8_t, 8>& block,
                                                           std::uint8_t pageNumber,
                                                           const Identifier& identifier);

    // Faults.
    void setResponding(bool responding);   // a dead or removed chip
    void refuseNextStarts(unsigned count); // the next `count` addressings get no acknowledge
    void protectSecret(bool protect);      // load-first-secret is ignored: the chip keeps a secret of its own
    void setStatusStuckClear(bool stuck);  // status bit 2 never reports a completed write
    void corruptReadsAt(std::optional<std::uint8_t> address); // that memory byte reads back inverted

    unsigned securedWrites() const; // secured writes that reached the memory

private:
    void endWrite();

    const std::uint8_t m_address;
    const Identifier m_identifier;
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_memory;
    Secret m_secret{};
    std::uint8_t m_status = 0;

    bool m_writing = false;
    bool m_pointerSeen = false;
    std::uint8_t m_pointer = 0;
    std::uint8_t m_writeStart = 0;
    std::vector<std::uint8_t> m_written;

    std::optional<std::uint8_t> m_stagedAddress;
    std::array<std::uint8_t, 8> m_staged{};

    bool m_responding = true;
    unsigned m_refusedStarts = 0;
    bool m_secretProtected = false;
    bool m_statusStuckClear = false;
    std::optional<std::uint8_t> m_corruptAddress;
    unsigned m_securedWrites = 0;
};
} // namespace Simulator
KIV_COMPONENT_API_END
