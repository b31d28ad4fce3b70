#pragma once
// An unprogrammed module on an FT2232H base board: its EEPROM is written over the board's I2C channel, with
// the control lines in the EEPROM-programming pattern around the access.

#include <memory>

#include "KivLib/Modules/CUnprogrammedModuleChannel.h"
#include "KivLib/Wrappers/PellixApi.h"

namespace KivLib
{
class CUnprogrammedFtdiModuleChannel : public CUnprogrammedModuleChannel
{
public:
    CUnprogrammedFtdiModuleChannel(std::shared_ptr<Pellix::CFtdiI2cChannelApi> i2c,
                                   const UnprogrammedModuleRecord& record,
                                   std::shared_ptr<II2cEepromDevice> eeprom);

    EModuleInterfaceType GetInterfaceType() const override { return ModuleInterfaceFtdi2232h; }
    KIVLIB_RESULT ProgramEeprom(std::uint32_t productNumber, std::uint32_t serialNumber,
                                std::uint8_t configurationAddress,
                                const std::vector<std::uint8_t>& configurationBytes,
                                std::uint64_t macAddress) override;
    KIVLIB_RESULT SetProgressCallbackFunction(int operation, ProgressCallbackFunction callback,
                                              void* user) override;

private:
    std::shared_ptr<Pellix::CFtdiI2cChannelApi> m_i2c;
};
} // namespace KivLib
