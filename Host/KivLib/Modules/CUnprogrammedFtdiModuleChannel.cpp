/*
 * Writes the EEPROM of an unprogrammed module over I2C inside a fixed frame: set the control lines
 * and clock, open the channel, let the EEPROM driver write, return the lines to idle and close.
 * Event 0 is raised before the first step, and event 1 only when every step has succeeded.
 */
#include "KivLib/Modules/CUnprogrammedFtdiModuleChannel.h"

#include <utility>

#include "KivLib/Modules/GpioPatterns.h"

namespace KivLib
{
namespace
{
// The I2C clock of EEPROM programming: the ATSHA204A's wake transfer holds SDA low long enough only at it.
constexpr std::uint32_t kEepromProgrammingClockHz = 100000;
} // namespace

CUnprogrammedFtdiModuleChannel::CUnprogrammedFtdiModuleChannel(
    std::shared_ptr<Pellix::CFtdiI2cChannelApi> i2c, const UnprogrammedModuleRecord& record,
    std::shared_ptr<II2cEepromDevice> eeprom)
    : CUnprogrammedModuleChannel(record, std::move(eeprom)), m_i2c(std::move(i2c))
{
}

KIVLIB_RESULT CUnprogrammedFtdiModuleChannel::ProgramEeprom(
    std::uint32_t productNumber, std::uint32_t serialNumber, std::uint8_t configurationAddress,
    const std::vector<std::uint8_t>& configurationBytes, std::uint64_t macAddress)
{
    RaiseEvent(0);
    const GpioPattern access = WithGpioLine(GetGpioPattern(GpioPatternEepromProgrammingI2c),
                                            kConfigurationStartLine, kGpioOutput, 0);
    if (m_i2c->SetGpioInitialStates(GetGpioDirectionMask(access), GetGpioLevelMask(access)) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_SET_GPIO;
    if (m_i2c->I2c_SetClockRate(kEepromProgrammingClockHz) != PELLIX_SUCCESS)
        return KIVLIB_ERROR_I2C_CLOCK_RATE;
    // Up to this point a failure returns at once, as there is no open channel to close. After it
    // there is no early return until the channel has been closed.
    if (m_i2c->OpenChannel() != PELLIX_SUCCESS)
        return KIVLIB_ERROR_FTDI_OPEN_CHANNEL;

    // A missing driver becomes a result instead of a return, so that the clean-up below still
    // runs.
    KIVLIB_RESULT result = m_eeprom ? m_eeprom->Program(productNumber, serialNumber, configurationAddress,
                                                        configurationBytes, macAddress)
                                    : KIVLIB_ERROR_EEPROM_TYPE_WITHOUT_DRIVER;
    // The lines go back to idle and the channel is closed whatever happened; the first failure is the one
    // the caller hears of.
    const GpioPattern& idle = GetGpioPattern(GpioPatternEepromProgrammingIdle);
    // The write stands first in the condition so that short-circuit evaluation cannot skip it
    // after an earlier failure; the close below follows the same rule.
    if (m_i2c->WriteGpio(GetGpioDirectionMask(idle), GetGpioLevelMask(idle)) != PELLIX_SUCCESS &&
        result == KIVLIB_SUCCESS)
        result = KIVLIB_ERROR_FTDI_SET_GPIO;
    if (m_i2c->CloseChannel() != PELLIX_SUCCESS && result == KIVLIB_SUCCESS)
        result = KIVLIB_ERROR_FTDI_CLOSE_CHANNEL;
    if (result != KIVLIB_SUCCESS)
        return result;
    RaiseEvent(1);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CUnprogrammedFtdiModuleChannel::SetProgressCallbackFunction(int operation,
                                                                          ProgressCallbackFunction callback,
                                                                          void* user)
{
    // Any value other than ProgressOperationI2cRead is registered as 0.
    const int lowerOperation = operation == ProgressOperationI2cRead ? 1 : 0;
    return m_i2c->I2c_SetProgressCallbackFunction(lowerOperation, callback, user) == PELLIX_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_PROGRESS_CALLBACK;
}
} // namespace KivLib
