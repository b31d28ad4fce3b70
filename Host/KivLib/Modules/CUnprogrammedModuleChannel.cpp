/*
 * Keeps the record, EEPROM driver and event callback shared by the unprogrammed-module classes,
 * whose ProgramEeprom reports its progress through RaiseEvent.
 */
#include "KivLib/Modules/CUnprogrammedModuleChannel.h"

#include <utility>

namespace KivLib
{
CUnprogrammedModuleChannel::CUnprogrammedModuleChannel(const UnprogrammedModuleRecord& record,
                                                       std::shared_ptr<II2cEepromDevice> eeprom)
    : m_record(record), m_eeprom(std::move(eeprom))
{
}

KIVLIB_RESULT CUnprogrammedModuleChannel::SetEventCallback(EventCallback callback, void* user)
{
    // A null callback switches the events off, as RaiseEvent tests for it before calling.
    m_eventCallback = callback;
    m_eventUser = user;
    return KIVLIB_SUCCESS;
}

KIVLIB_RESULT CUnprogrammedModuleChannel::RaiseEvent(int event)
{
    if (m_eventCallback != nullptr)
    {
        m_eventCallback(event, m_eventUser);
    }
    return KIVLIB_SUCCESS;
}
} // namespace KivLib
