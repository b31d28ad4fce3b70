#pragma once
// Reads an FT2232H EEPROM template (XML, validated against its schema) into an EEPROM configuration.

#include <string>

#include "Pellix/DeviceConfig/FtdiEepromConfig.h"
#include "Pellix.h"

namespace Pellix
{
class CFtdiDeviceConfigLoader
{
public:
    // Every log line begins with the prefix ("Device 3: ").
    explicit CFtdiDeviceConfigLoader(std::string logPrefix);

    // 0 when the configuration has been filled; 0x80000012 a file is missing, 0x80000015 a file has the
    // wrong extension, 0x80000017 the template does not parse, validate or convert, 0x80000016 it is for
    // another chip. After a failure the configuration may be partly filled and must not be used.
    PELLIX_RESULT Load(const std::string& configurationPath, const std::string& schemaPath,
                       FtdiEepromConfig_t& configuration) const;

private:
    std::string m_logPrefix;
};
} // namespace Pellix
