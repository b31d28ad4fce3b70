#pragma once
// A module's I2C bus during identification, as one interface over the two USB bridges: the transfers that
// the EEPROM probes and the base-board detection make, the ATSHA204A wake, and the EEPROM driver that fits
// the bridge.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KivLib.h"
#include "KivLib/ConfigurationData/ProductFamilyRecords.h"
#include "KivLib/Eeprom/I2cEepromDevice.h"
#include "KivLib/Wrappers/PellixApi.h"
#include "KivLib/Wrappers/ZandrelApi.h"

namespace KivLib
{
class IModuleI2cBus
{
public:
    virtual ~IModuleI2cBus() = default;

    // One-byte sub-address, no verify; true when the bridge reports success.
    virtual bool Write(std::uint8_t deviceAddress, std::uint8_t subAddress,
                       const std::vector<std::uint8_t>& data) = 0;
    // The buffer keeps its bytes where the read gives none.
    virtual bool Read(std::uint8_t deviceAddress, std::uint8_t subAddress, std::uint32_t length,
                      std::vector<std::uint8_t>& buffer) = 0;
    // Holds SDA low long enough to wake a sleeping ATSHA204A and waits for its wake answer.
    virtual void WakeAtsha204a() = 0;
    // The driver of the chip at the address: ATSHA204A at 0x64, DS28CN01 anywhere else.
    virtual std::shared_ptr<II2cEepromDevice> MakeEepromDevice(std::uint8_t address,
                                                               const StandardAddressRecord& addresses) = 0;
    // Whether the identification logs each step of the base-board detection.
    virtual bool LogsBaseboardSteps() const = 0;
};

class CFtdiModuleI2cBus : public IModuleI2cBus
{
public:
    explicit CFtdiModuleI2cBus(std::shared_ptr<Pellix::CFtdiI2cChannelApi> channel);

    bool Write(std::uint8_t deviceAddress, std::uint8_t subAddress,
               const std::vector<std::uint8_t>& data) override;
    bool Read(std::uint8_t deviceAddress, std::uint8_t subAddress, std::uint32_t length,
              std::vector<std::uint8_t>& buffer) override;
    void WakeAtsha204a() override;
    std::shared_ptr<II2cEepromDevice> MakeEepromDevice(std::uint8_t address,
                                                       const StandardAddressRecord& addresses) override;
    bool LogsBaseboardSteps() const override { return true; }

private:
    std::shared_ptr<Pellix::CFtdiI2cChannelApi> m_channel;
};

class CCypressFx3ModuleI2cBus : public IModuleI2cBus
{
public:
    explicit CCypressFx3ModuleI2cBus(std::shared_ptr<Zandrel::CCypressFx3ChannelApi> channel);

    bool Write(std::uint8_t deviceAddress, std::uint8_t subAddress,
               const std::vector<std::uint8_t>& data) override;
    bool Read(std::uint8_t deviceAddress, std::uint8_t subAddress, std::uint32_t length,
              std::vector<std::uint8_t>& buffer) override;
    void WakeAtsha204a() override;
    std::shared_ptr<II2cEepromDevice> MakeEepromDevice(std::uint8_t address,
                                                       const StandardAddressRecord& addresses) override;
    bool LogsBaseboardSteps() const override { return false; }

private:
    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> m_channel;
};

constexpr std::uint8_t kAtsha204aProbeAddress = 0x64;

EEepromType EepromTypeAt(std::uint8_t address);
} // namespace KivLib
