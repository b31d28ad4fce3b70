#pragma once
// The sub-address kind of a secure-EEPROM read as the lower libraries take it: 0 none, 2 two bytes, any
// other value one byte.

#include <cstdint>

inline std::int32_t I2cSubaddressKindOf(int kind)
{
    return kind == 0 || kind == 2 ? kind : 1;
}
