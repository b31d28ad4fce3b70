#include "KivLib/Modules/CUnprogrammedCypressFx3ModuleChannel.h"

#include <utility>

#include "Common/DiagnosticLogging.h"

namespace KivLib
{
CUnprogrammedCypressFx3ModuleChannel::CUnprogrammedCypressFx3ModuleChannel(
    std::shared_ptr<Zandrel::CCypressFx3ChannelApi> channel, const UnprogrammedModuleRecord& record,
    std::shared_ptr<II2cEepromDevice> eeprom)
    : CUnprogrammedModuleChannel(record, std::move(eeprom)), m_channel(std::move(channel))
{
}

KIVLIB_RESULT CUnprogrammedCypressFx3ModuleChannel::ProgramEeprom(
    std::uint32_t productNumber, std::uint32_t serialNumber, std::uint8_t configurationAddress,
    const std::vector<std::uint8_t>& configurationBytes, std::uint64_t macAddress)
{
    RaiseEvent(0);
    if (m_channel->OpenChannel() != ZANDREL_SUCCESS)
        return KIVLIB_ERROR_FX3_OPEN_CHANNEL;
    if (!m_eeprom)
        return KIVLIB_ERROR_EEPROM_TYPE_WITHOUT_DRIVER;
    if (KIVLIB_RESULT result = m_eeprom->Program(productNumber, serialNumber, configurationAddress,
                                                 configurationBytes, macAddress))
        return result;
    // The EEPROM holds its data now, but a device left open is not reported as a clean success: the caller
    // hears the close failure as from every other FX3 operation, and the log says what was done.
    if (m_channel->CloseChannel() != ZANDREL_SUCCESS)
    {
        KIV_LOG(Common::LogError,
                "Module EEPROM programmed, but the Cypress FX3 channel could not be closed");
        return KIVLIB_ERROR_FX3_CLOSE_CHANNEL;
    }
    RaiseEvent(1);
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CUnprogrammedCypressFx3ModuleChannel::SetProgressCallbackFunction(
    int operation, ProgressCallbackFunction callback, void* user)
{
    const int kind =
        operation == ProgressOperationI2cRead ? ProgressOperationI2cRead : ProgressOperationI2cWrite;
    return Zandrel_SetProgressCallbackFunction(m_channel->Handle(), kind, callback, user) == ZANDREL_SUCCESS
               ? KIVLIB_SUCCESS
               : KIVLIB_ERROR_PROGRESS_CALLBACK;
}
} // namespace KivLib
