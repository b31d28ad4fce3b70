#pragma once
// The provisioning keys of the secure EEPROMs: the DS28CN01 chip secret and the ATSHA204A data-zone slot
// values. They live in a key file outside the program and the repository (KIV_EEPROM_KEYS, else
// <app-data>/Velmorant/KivLib/eeprom-keys.json), a JSON object:
//   {"ds28cn01Secret": "<16 hexadecimal digits>", "atsha204aSlots": ["<64 hexadecimal digits>", ... 16 of
//   them]}
// Log lines name the file and the entry, never a key byte.

#include <string>

#include "Common/ByteText.h"
#include "KivLib.h"

class CEepromKeyFile
{
public:
    static std::string Path();

    // KIVLIB_ERROR_FILE_NOT_FOUND when the file is missing or unreadable, KIVLIB_ERROR_INVALID_ARGUMENT when
    // it lacks the entry or the entry is not what it should be; logged with `logPrefix`.
    static KIVLIB_RESULT LoadDs28cn01Secret(const std::string& logPrefix, Common::ByteVector& secret);
    // The sixteen 32-byte slot values in slot order, 512 bytes.
    static KIVLIB_RESULT LoadAtsha204aSlotValues(const std::string& logPrefix,
                                                 Common::ByteVector& slotValues);
};
