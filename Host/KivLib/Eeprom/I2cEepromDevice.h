#pragma once
// The secure EEPROM on a module's I2C bus, whichever chip it is: it identifies the module (product number,
// serial number, MAC address, configuration bytes) and is programmed once when the module is provisioned.

#include <cstdint>
#include <string>
#include <vector>

#include "Common/ByteText.h"
#include "KivLib.h"
#include "KivLib/ConfigurationData/ConfigurationPropertyRecord.h"
#include "KivLib/ConfigurationData/ProductFamilyRecords.h"

class II2cEepromDevice
{
public:
    using PropertyRecords = std::vector<ConfigurationPropertyRecord>;

    II2cEepromDevice(EEepromType type, std::uint8_t address, const StandardAddressRecord& addresses)
        : m_type(type), m_address(address), m_addresses(addresses)
    {
    }
    virtual ~II2cEepromDevice() = default;
    II2cEepromDevice(const II2cEepromDevice&) = delete;
    II2cEepromDevice& operator=(const II2cEepromDevice&) = delete;

    virtual KIVLIB_RESULT Initialise() = 0;
    // Family code in bits 0-15, the third byte in bits 16-23, the revision in bits 24-31.
    virtual KIVLIB_RESULT ReadProductNumber(std::uint32_t& productNumber) = 0;
    virtual KIVLIB_RESULT ReadSerialNumber(std::uint32_t& serialNumber) = 0;
    virtual KIVLIB_RESULT ReadMacAddress(std::uint64_t& mac) = 0;
    virtual KIVLIB_RESULT ReadConfiguration(std::uint8_t startAddress, std::uint32_t length,
                                            PropertyRecords& records) = 0;
    // productNumber is family code << 16 | revision.
    virtual KIVLIB_RESULT Program(std::uint32_t productNumber, std::uint32_t serialNumber,
                                  std::uint8_t configurationAddress,
                                  const Common::ByteVector& configurationBytes, std::uint64_t mac) = 0;
    virtual KIVLIB_RESULT Clear() = 0;
    virtual std::string GetDeviceName() const = 0;

    EEepromType GetType() const { return m_type; }
    std::uint8_t GetAddress() const { return m_address; }
    const StandardAddressRecord& GetStandardAddresses() const { return m_addresses; }

protected:
    // The product-number record as stored: family code high byte first, then the third byte and revision.
    static std::uint32_t ProductNumberFromBytes(const Common::ByteVector& bytes)
    {
        return static_cast<std::uint32_t>(bytes[0] << 8 | bytes[1]) |
               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    }

private:
    const EEepromType m_type;
    const std::uint8_t m_address;
    const StandardAddressRecord m_addresses;
};
