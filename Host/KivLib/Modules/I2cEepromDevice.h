#pragma once
// What a module channel needs of the module's secure EEPROM: clearing it. The drivers of the two EEPROM chips
// implement the full interface; this is the part the module channels call.

#include "KivLib.h"

class II2cEepromDevice
{
public:
    virtual ~II2cEepromDevice() = default;
    virtual KIVLIB_RESULT Clear() = 0;
};
