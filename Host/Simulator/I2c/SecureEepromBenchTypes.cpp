/*
 * Builds the ATSHA204A and DS28CN01 models from their JSON descriptions. registerSecureEepromBench
 * hands one maker function per chip to registerI2cDeviceType. Each maker picks the address, reads
 * the byte lists it finds through byteList, and returns a chip already loaded with them. Contents
 * that the description leaves out take a default here or stay as the chip's constructor set them.
 */
#include "Simulator/I2c/SecureEepromBenchTypes.h"

#include "Simulator/Bench/BenchNumbers.h"
#include "Simulator/I2c/Atsha204a.h"
#include "Simulator/I2c/Ds28cn01.h"
#include "Simulator/I2c/I2cBenchTypes.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Simulator
{
namespace
{
std::vector<std::uint8_t> byteList(const nlohmann::json& description, const std::string& key,
                                   std::size_t maximum)
{
    // A missing key makes at throw, so the makers test for their optional keys before calling.
    const auto& list = description.at(key);
    if (!list.is_array() || list.size() > maximum)
        throw std::runtime_error("\"" + key + "\" is a list of at most " + std::to_string(maximum) +
                                 " bytes");
    std::vector<std::uint8_t> bytes;
    for (const auto& value : list)
        bytes.push_back(static_cast<std::uint8_t>(benchUnsigned(value, key, 0xFF)));
    return bytes;
}

std::uint8_t chipAddress(const nlohmann::json& description, std::uint8_t usual)
{
    return description.contains("address")
               ? static_cast<std::uint8_t>(benchUnsignedField(description, "address", 0x7F))
               : usual;
}

std::shared_ptr<II2cDevice> makeAtsha204a(const nlohmann::json& description)
{
    std::vector<std::uint8_t> dataZone(CAtsha204a::kDataZoneSize, 0xFF);
    if (description.contains("dataZone"))
    {
        dataZone = byteList(description, "dataZone", CAtsha204a::kDataZoneSize);
        // byteList sets only an upper limit, so a list that is too short is caught here.
        if (dataZone.size() != CAtsha204a::kDataZoneSize)
            throw std::runtime_error("an ATSHA204A \"dataZone\" holds 512 bytes");
    }
    auto chip = std::make_shared<CAtsha204a>(chipAddress(description, CAtsha204a::kDefaultAddress), dataZone);
    // This list may be shorter than the zone; it is loaded from offset 0.
    if (description.contains("otpZone"))
        chip->loadOtpZone(0, byteList(description, "otpZone", CAtsha204a::kOtpZoneSize));
    // Locking comes last, after the contents are in place; without the key, lockZones is not
    // called.
    if (description.value("locked", false))
        chip->lockZones();
    return chip;
}

std::shared_ptr<II2cDevice> makeDs28cn01(const nlohmann::json& description)
{
    // Used when the description gives none, so chips without an "identifier" share this one.
    CDs28cn01::Identifier identifier{0x70, 0x5D, 0x2C, 0x4B, 0x19, 0x00, 0x00, 0xA6};
    if (description.contains("identifier"))
    {
        const auto bytes = byteList(description, "identifier", identifier.size());
        if (bytes.size() != identifier.size())
            throw std::runtime_error("a DS28CN01 \"identifier\" holds 8 bytes");
        std::copy(bytes.begin(), bytes.end(), identifier.begin());
    }
    auto chip = std::make_shared<CDs28cn01>(chipAddress(description, CDs28cn01::kDefaultAddress), identifier);
    if (description.contains("memory"))
        chip->loadMemory(0, byteList(description, "memory", CDs28cn01::kMemorySize));
    return chip;
}
} // namespace

// A second call only replaces each function with itself.
void registerSecureEepromBench()
{
    registerI2cDeviceType("atsha204a", makeAtsha204a);
    registerI2cDeviceType("ds28cn01", makeDs28cn01);
}
} // namespace Simulator
