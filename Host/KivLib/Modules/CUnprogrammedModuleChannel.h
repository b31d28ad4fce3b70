#pragma once
// The core library's object for a module whose EEPROM carries no product data: the only thing done with it
// is writing that data. One implementation per USB interface.

#include <cstdint>
#include <memory>
#include <vector>

#include "KivLib.h"
#include "KivLib/Eeprom/I2cEepromDevice.h"
#include "KivLib/Modules/UnprogrammedModuleRecord.h"

namespace KivLib
{
class CUnprogrammedModuleChannel
{
public:
    // Events: 0 when programming starts, 1 when it has succeeded. The user value is pointer-sized so that
    // a callback can be given an object.
    using EventCallback = void (*)(int event, void* user);

    CUnprogrammedModuleChannel(const UnprogrammedModuleRecord& record,
                               std::shared_ptr<II2cEepromDevice> eeprom);
    virtual ~CUnprogrammedModuleChannel() = default;
    CUnprogrammedModuleChannel(const CUnprogrammedModuleChannel&) = delete;
    CUnprogrammedModuleChannel& operator=(const CUnprogrammedModuleChannel&) = delete;

    virtual EModuleInterfaceType GetInterfaceType() const = 0;
    virtual KIVLIB_RESULT ProgramEeprom(std::uint32_t productNumber, std::uint32_t serialNumber,
                                        std::uint8_t configurationAddress,
                                        const std::vector<std::uint8_t>& configurationBytes,
                                        std::uint64_t macAddress) = 0;
    virtual KIVLIB_RESULT SetProgressCallbackFunction(int operation, ProgressCallbackFunction callback,
                                                      void* user) = 0;
    KIVLIB_RESULT SetEventCallback(EventCallback callback, void* user);
    KIVLIB_RESULT RaiseEvent(int event);

    const UnprogrammedModuleRecord& Record() const { return m_record; }

protected:
    UnprogrammedModuleRecord m_record;
    std::shared_ptr<II2cEepromDevice> m_eeprom;
    EventCallback m_eventCallback = nullptr;
    void* m_eventUser = nullptr;
};
} // namespace KivLib
