#pragma once
// Modules on the simulated bench for the module enumerator: module base boards on FT2232H bridges and FX3
// bridges, each with a secure EEPROM that is blank or holds product data, and the enumerator over the real
// lower libraries. The key file of the fixture lets the EEPROM drivers provision and clear the chips.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KivLib/Eeprom/AtmelAtsha204a.h"
#include "KivLib/Enumerator/CModuleEnumerator.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchFolder.h"

namespace EnumeratorTests
{
inline constexpr const char* kDs28cn01SecretHex = "5A17C3E08B2D964F";
inline constexpr Simulator::CDs28cn01::Secret kDs28cn01Secret{0x5A, 0x17, 0xC3, 0xE0, 0x8B, 0x2D, 0x96, 0x4F};
// Where the shipped memory map puts the standard data.
inline constexpr std::uint8_t kMacAddressByte = 0x18;
inline constexpr std::uint8_t kConfigurationByte = 0x08;

// What a provisioned EEPROM holds.
struct ProductData_t
{
    std::uint16_t familyCode = 0x0017; // Tolva GX7
    std::uint8_t revision = 3;
    std::uint32_t serialNumber = 4711;
    std::vector<std::uint8_t> configuration; // from address 8
    std::uint64_t macAddress = 0x0050C2ABCDEF;
};

// The ATSHA204A data zone as loaded before the chip reaches the bench; the key file holds the same values.
inline std::vector<std::uint8_t> Atsha204aSlotValues()
{
    std::vector<std::uint8_t> bytes(Simulator::CAtsha204a::kDataZoneSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

inline std::string KeyFileText(const std::vector<std::uint8_t>& slots = Atsha204aSlotValues())
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text =
        std::string("{\"ds28cn01Secret\": \"") + kDs28cn01SecretHex + "\", \"atsha204aSlots\": [";
    for (std::size_t slot = 0; slot < 16; ++slot)
    {
        text += slot ? ", \"" : "\"";
        for (std::size_t byte = 0; byte < 32; ++byte)
        {
            text += digits[slots[slot * 32 + byte] >> 4];
            text += digits[slots[slot * 32 + byte] & 15];
        }
        text += '"';
    }
    return text + "]}";
}

// The DS28CN01 memory of a provisioned module: serial number, product number, configuration, MAC address.
inline std::vector<std::uint8_t> Ds28cn01Memory(const ProductData_t& product)
{
    std::vector<std::uint8_t> memory = Common::toBytesBigEndian(product.serialNumber);
    const std::vector<std::uint8_t> productNumber{static_cast<std::uint8_t>(product.familyCode >> 8),
                                                  static_cast<std::uint8_t>(product.familyCode), 0x00,
                                                  product.revision};
    memory.insert(memory.end(), productNumber.begin(), productNumber.end());
    memory.insert(memory.end(), product.configuration.begin(), product.configuration.end());
    memory.resize(kMacAddressByte, 0xFF);
    for (int shift = 40; shift >= 0; shift -= 8)
        memory.push_back(static_cast<std::uint8_t>(product.macAddress >> shift));
    return memory;
}

inline std::shared_ptr<Simulator::CDs28cn01> ProvisionedDs28cn01(const ProductData_t& product,
                                                                 std::uint8_t address = 0x5C)
{
    TestSupport::Ds28cn01Options_t options;
    options.address = address;
    options.provisioned = true;
    options.secret = kDs28cn01Secret;
    options.memory = Ds28cn01Memory(product);
    return TestSupport::makeDs28cn01(options);
}

// As it comes from the reel: memory erased, no secret of ours.
inline std::shared_ptr<Simulator::CDs28cn01> BlankDs28cn01(std::uint8_t address = 0x5C)
{
    TestSupport::Ds28cn01Options_t options;
    options.address = address;
    return TestSupport::makeDs28cn01(options);
}

inline std::shared_ptr<Simulator::CAtsha204a> ProvisionedAtsha204a(const ProductData_t& product)
{
    TestSupport::Atsha204aOptions_t options;
    options.provisioned = true;
    options.otpZone = CAtmelAtsha204a::BuildOtpBlock(
        static_cast<std::uint32_t>(product.familyCode) << 16 | product.revision, product.serialNumber,
        product.configuration, product.macAddress, kMacAddressByte);
    return TestSupport::makeAtsha204a(options);
}

inline std::shared_ptr<Simulator::CAtsha204a> BlankAtsha204a()
{
    TestSupport::Atsha204aOptions_t options;
    options.slotValues = Atsha204aSlotValues();
    return TestSupport::makeAtsha204a(options);
}

class CEnumeratorBench
{
public:
    CEnumeratorBench() : enumerator(std::make_unique<KivLib::CModuleEnumerator>())
    {
        EXPECT_EQ(KIVLIB_SUCCESS, enumerator->LoadXmlConfigurationData());
    }
    CEnumeratorBench(const CEnumeratorBench&) = delete;
    CEnumeratorBench& operator=(const CEnumeratorBench&) = delete;

    // A standard configuration's bytes, as provisioning writes them.
    std::vector<std::uint8_t> Image(const std::string& family, const std::string& configuration) const
    {
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(KIVLIB_SUCCESS, enumerator->BuildEepromImage(family, configuration, bytes));
        return bytes;
    }

    ProductData_t Product(std::uint32_t serialNumber = 4711) const
    {
        ProductData_t product;
        product.serialNumber = serialNumber;
        product.configuration = Image("Tolva GX7", "GX7-A100-2C");
        return product;
    }

    // A module base board on its own FT2232H, with the chip on its I2C bus.
    TestSupport::ModuleBoard_t AddModuleBoard(const std::shared_ptr<Simulator::II2cDevice>& chip,
                                              const Simulator::ModuleBoardConfig_t& config = {})
    {
        TestSupport::ModuleBoard_t module = bench.addModuleBoard(config);
        if (chip)
            module.board->i2cBus()->attach(chip);
        return module;
    }

    // An FX3 running the slave-FIFO firmware, with the chip on its I2C bus.
    std::shared_ptr<Simulator::CFx3Device> AddFx3Module(const std::shared_ptr<Simulator::II2cDevice>& chip)
    {
        TestSupport::Fx3Options_t options;
        options.device.serialNumber = "SIM-FX3-000" + std::to_string(++m_fx3Count);
        options.start = TestSupport::EFx3Start::Firmware;
        auto fx3 = bench.addFx3(options).fx3;
        if (chip)
            fx3->attachI2cDevice(chip);
        TestSupport::CBenchFixture::settle();
        return fx3;
    }

    KIVLIB_RESULT Enumerate(bool programmed = true, bool unprogrammed = true)
    {
        return enumerator->EnumerateProgrammedAndUnprogrammedModules(programmed, unprogrammed);
    }

    std::vector<ModuleInfo_t> Modules() const
    {
        std::vector<ModuleInfo_t> modules(enumerator->GetModuleCount());
        for (std::size_t i = 0; i < modules.size(); ++i)
            EXPECT_EQ(KIVLIB_SUCCESS, enumerator->GetModuleInfo(static_cast<std::uint8_t>(i), modules[i]));
        return modules;
    }

    std::vector<UnprogrammedModuleInfo_t> UnprogrammedModules() const
    {
        std::vector<UnprogrammedModuleInfo_t> modules(enumerator->GetUnprogrammedModuleCount());
        for (std::size_t i = 0; i < modules.size(); ++i)
            EXPECT_EQ(KIVLIB_SUCCESS,
                      enumerator->GetUnprogrammedModuleInfo(static_cast<std::uint8_t>(i), modules[i]));
        return modules;
    }

    TestSupport::CScratchFolder scratch;
    TestSupport::CScopedEnvironment keyFile{"KIV_EEPROM_KEYS",
                                            scratch.write("eeprom-keys.json", KeyFileText())};
    TestSupport::CBenchFixture bench;
    std::unique_ptr<KivLib::CModuleEnumerator> enumerator;

private:
    unsigned m_fx3Count = 0;
};
} // namespace EnumeratorTests
