/*
 * The base class keeps the record, the EEPROM driver and the event callback; this class adds the
 * channel, which ProgramEeprom opens before it calls the driver.
 */
#pragma once
// An unprogrammed module behind an FX3: its EEPROM is written through the FX3 firmware's I2C commands.

#include <memory>

#include "KivLib/Modules/CUnprogrammedModuleChannel.h"
#include "KivLib/Wrappers/ZandrelApi.h"

namespace KivLib
{
class CUnprogrammedCypressFx3ModuleChannel : public CUnprogrammedModuleChannel
{
public:
    CUnprogrammedCypressFx3ModuleChannel(std::shared_ptr<Zandrel::CCypressFx3ChannelApi> channel,
                                         const UnprogrammedModuleRecord& record,
                                         std::shared_ptr<II2cEepromDevice> eeprom);

    EModuleInterfaceType GetInterfaceType() const override { return ModuleInterfaceCypressFx3; }
    KIVLIB_RESULT ProgramEeprom(std::uint32_t productNumber, std::uint32_t serialNumber,
                                std::uint8_t configurationAddress,
                                const std::vector<std::uint8_t>& configurationBytes,
                                std::uint64_t macAddress) override;
    // An operation other than ProgressOperationI2cRead is registered as an I2C write, so an
    // unknown value is not refused here.
    KIVLIB_RESULT SetProgressCallbackFunction(int operation, ProgressCallbackFunction callback,
                                              void* user) override;

private:
    // Shared ownership keeps the channel object alive as long as this module may still need its
    // handle.
    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> m_channel;
};
} // namespace KivLib
