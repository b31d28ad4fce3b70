#pragma once
// A module on its simulated base board and the FTDI module channel made for it by the real lower libraries,
// with the real driver of the module's secure EEPROM over the channel's own I2C channel.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "KivLib/Eeprom/MaximDs28cn01Transports.h"
#include "KivLib/Modules/CFtdiModuleChannel.h"
#include "TestSupport/BenchFixture.h"
#include "TestSupport/ScopedEnvironment.h"
#include "TestSupport/ScratchFolder.h"

namespace ModuleChannelTests
{
// Port B of the first FT2232H on the bench.
constexpr std::uint32_t kModulePortBLocation = 0x1012;

inline std::uint8_t DeviceIndexAt(Pellix::IFtdiEnumeratorApi& enumerator, std::uint32_t locationId)
{
    std::uint8_t count = 0;
    EXPECT_EQ(PELLIX_SUCCESS, enumerator.GetConnectedDeviceCount(&count));
    for (std::uint8_t index = 0; index < count; ++index)
    {
        FtdiDeviceInfo_t info{};
        if (enumerator.GetDeviceInfo(index, &info) == PELLIX_SUCCESS && info.LocId == locationId)
            return index;
    }
    ADD_FAILURE() << "no device at location " << locationId;
    return 0xFF;
}

// The module's secure EEPROM: a DS28CN01 on the board's I2C bus, provisioned with the throw-away secret of
// the fixture's own key file, product number 0x12340002 at byte 4 behind serial number 0x00C0FFEE at byte 0.
inline constexpr const char* kEepromSecretHex = "5A17C3E08B2D964F";
inline constexpr Simulator::CDs28cn01::Secret kEepromSecret{0x5A, 0x17, 0xC3, 0xE0, 0x8B, 0x2D, 0x96, 0x4F};
inline const std::vector<std::uint8_t> kProvisionedEeprom{0x00, 0xC0, 0xFF, 0xEE, 0x12, 0x34, 0x00, 0x02};

inline StandardAddressRecord EepromAddresses()
{
    StandardAddressRecord record;
    record.serialNumber = 0;
    record.productNumber = 4;
    record.ethernetMac0 = 24;
    record.checksum = 32;
    return record;
}

inline TestSupport::Ds28cn01Options_t ProvisionedEeprom()
{
    TestSupport::Ds28cn01Options_t options;
    options.provisioned = true;
    options.secret = kEepromSecret;
    options.memory = kProvisionedEeprom;
    return options;
}

inline ModuleDescriptor Descriptor(EModuleType type, EFpgaVendor vendor, std::uint8_t deviceIndex)
{
    ModuleDescriptor descriptor;
    descriptor.serialNumber = 1234;
    descriptor.moduleType = type;
    descriptor.fpgaVendor = vendor;
    descriptor.interfaceType = ModuleInterfaceFtdi2232h;
    descriptor.deviceIndex = deviceIndex;
    return descriptor;
}

inline Simulator::ModuleBoardConfig_t BoardFor(EFpgaVendor vendor)
{
    Simulator::ModuleBoardConfig_t config;
    config.fpga.family = vendor == FpgaVendorAltera ? Simulator::EModuleFpgaFamily::AlteraLike
                                                    : Simulator::EModuleFpgaFamily::XilinxLike;
    return config;
}

class CModuleChannelFixture
{
public:
    explicit CModuleChannelFixture(EModuleType type = ModuleTypeFpga, EFpgaVendor vendor = FpgaVendorXilinx)
        : CModuleChannelFixture(type, vendor, BoardFor(vendor))
    {
    }

    CModuleChannelFixture(EModuleType type, EFpgaVendor vendor, const Simulator::ModuleBoardConfig_t& board)
        : module(bench.addModuleBoard(board)),
          eepromChip(TestSupport::attachDs28cn01(*module.board->i2cBus(), ProvisionedEeprom())),
          enumerator(Pellix::CreateFtdiEnumeratorApi())
    {
        EXPECT_EQ(PELLIX_SUCCESS, enumerator->EnumerateDevices());
        portB = DeviceIndexAt(*enumerator, kModulePortBLocation);
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib::CreateFtdiChannels(*enumerator, portB, channels));
        eeprom = std::make_shared<CMaximDs28cn01_Ftdi>(Simulator::CDs28cn01::kDefaultAddress,
                                                       EepromAddresses(), channels.i2c);
        channel =
            std::make_unique<KivLib::CFtdiModuleChannel>(channels, Descriptor(type, vendor, portB), eeprom);
        module.board->clearTrace();
    }

    CModuleChannelFixture(const CModuleChannelFixture&) = delete;
    CModuleChannelFixture& operator=(const CModuleChannelFixture&) = delete;

    std::vector<std::string> Trace() const { return module.board->describedTrace(); }

    // The trace without the SPI transfers and reads of the flash's own commands.
    std::vector<std::string> ControlTrace() const
    {
        std::vector<std::string> kept;
        for (const auto& line : Trace())
            if (line.rfind("spi flash", 0) != 0)
                kept.push_back(line);
        return kept;
    }

    TestSupport::CScratchFolder scratch;
    TestSupport::CScopedEnvironment keyFile{
        "KIV_EEPROM_KEYS",
        scratch.write("eeprom-keys.json", std::string("{\"ds28cn01Secret\": \"") + kEepromSecretHex + "\"}")};
    TestSupport::CBenchFixture bench;
    TestSupport::ModuleBoard_t module;
    std::shared_ptr<Simulator::CDs28cn01> eepromChip;
    std::shared_ptr<Pellix::CFtdiEnumeratorApi> enumerator;
    std::uint8_t portB = 0;
    KivLib::FtdiChannelSet_t channels;
    std::shared_ptr<II2cEepromDevice> eeprom;
    std::unique_ptr<KivLib::CFtdiModuleChannel> channel;
};
} // namespace ModuleChannelTests
