#pragma once
// A module on its simulated base board and the FTDI module channel made for it by the real lower libraries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KivLib/Modules/CFtdiModuleChannel.h"
#include "TestSupport/BenchFixture.h"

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

// Counts its calls and returns what it is told to.
class CFakeEeprom : public II2cEepromDevice
{
public:
    KIVLIB_RESULT Clear() override
    {
        ++clears;
        return result;
    }
    unsigned clears = 0;
    KIVLIB_RESULT result = KIVLIB_SUCCESS;
};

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
        : module(bench.addModuleBoard(board)), enumerator(Pellix::CreateFtdiEnumeratorApi())
    {
        EXPECT_EQ(PELLIX_SUCCESS, enumerator->EnumerateDevices());
        portB = DeviceIndexAt(*enumerator, kModulePortBLocation);
        EXPECT_EQ(KIVLIB_SUCCESS, KivLib::CreateFtdiChannels(*enumerator, portB, channels));
        channel =
            std::make_unique<KivLib::CFtdiModuleChannel>(channels, Descriptor(type, vendor, portB), eeprom);
        module.board->clearTrace();
    }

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

    TestSupport::CBenchFixture bench;
    TestSupport::ModuleBoard_t module;
    std::shared_ptr<Pellix::CFtdiEnumeratorApi> enumerator;
    std::uint8_t portB = 0;
    KivLib::FtdiChannelSet_t channels;
    std::shared_ptr<CFakeEeprom> eeprom = std::make_shared<CFakeEeprom>();
    std::unique_ptr<KivLib::CFtdiModuleChannel> channel;
};
} // namespace ModuleChannelTests
