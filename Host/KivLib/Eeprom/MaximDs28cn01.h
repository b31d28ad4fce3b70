#pragma once
// The DS28CN01 driver: reads of the product data, and secured writes authenticated by a SHA-1 MAC over the
// chip's secret, the page, the new data and the chip's identifier. The bus is reached through a transport
// (FT2232H or FX3).

#include <array>
#include <cstdint>
#include <string>

#include "KivLib/Eeprom/I2cEepromDevice.h"

// The SHA-1 state as the block function uses it.
struct Sha1Context
{
    std::uint32_t chaining[5]; // A-E
    std::uint64_t messageLength;
    std::uint8_t block[64];
    std::uint32_t byteIndex;
};

class CMaximDs28cn01 : public II2cEepromDevice
{
public:
    static constexpr std::size_t kMacLength = 20;
    static constexpr std::size_t kSecretLength = 8;

    CMaximDs28cn01(std::uint8_t address, const StandardAddressRecord& addresses);

    KIVLIB_RESULT Initialise() override { return KIVLIB_SUCCESS; }
    KIVLIB_RESULT ReadProductNumber(std::uint32_t& productNumber) override;
    KIVLIB_RESULT ReadSerialNumber(std::uint32_t& serialNumber) override;
    KIVLIB_RESULT ReadMacAddress(std::uint64_t& mac) override;
    KIVLIB_RESULT ReadConfiguration(std::uint8_t startAddress, std::uint32_t length,
                                    PropertyRecords& records) override;
    KIVLIB_RESULT Program(std::uint32_t productNumber, std::uint32_t serialNumber,
                          std::uint8_t configurationAddress, const Common::ByteVector& configurationBytes,
                          std::uint64_t mac) override;
    KIVLIB_RESULT Clear() override;
    std::string GetDeviceName() const override { return "Maxim DS28CN01"; }

    // One SHA-1 compression of the context's block, leaving the working variables (without the chaining
    // values added) as the new chaining words.
    static void Sha1Block(Sha1Context& context);
    // The 64-byte MAC input of a secured write and the MAC computed from it.
    static std::array<std::uint8_t, 64> BuildMacInput(const Common::ByteVector& secret,
                                                      const Common::ByteVector& page,
                                                      const std::array<std::uint8_t, 8>& block,
                                                      std::uint8_t address,
                                                      const Common::ByteVector& identifier);
    static std::array<std::uint8_t, kMacLength> ComputeMac(const std::array<std::uint8_t, 64>& input);

protected:
    virtual KIVLIB_RESULT Write(std::uint8_t registerAddress, const Common::ByteVector& data, bool verify,
                                bool start, bool stop) = 0;
    virtual KIVLIB_RESULT Read(std::uint8_t registerAddress, std::uint32_t length,
                               Common::ByteVector& data) = 0;

private:
    KIVLIB_RESULT WriteFirstSecret();
    // Data of any length within the memory, split at the 8-byte blocks that each secured write covers.
    KIVLIB_RESULT WriteSecured(std::uint8_t address, const Common::ByteVector& data);
    KIVLIB_RESULT WriteSecuredBlock(std::uint8_t address, const Common::ByteVector& data);
    KIVLIB_RESULT LoadSecret();
    void ForgetSecret();

    const std::string m_logPrefix = "Maxim DS28CN01: ";
    // Loaded from the key file for one Program or Clear and wiped after it.
    Common::ByteVector m_secret;
};
