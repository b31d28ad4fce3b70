// The FT2232H EEPROM template load on any file content, against the shipped schema: it answers a status and
// never crashes.
#include "Pellix/DeviceConfig/CFtdiDeviceConfigLoader.h"
#include "FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Fuzz::CInputFile input(".xml");
    static const std::string schema = Fuzz::SettingsFile("FtdiDeviceConfig.xsd");
    static const Pellix::CFtdiDeviceConfigLoader loader("Fuzz: ");
    Pellix::FtdiEepromConfig_t configuration;
    loader.Load(input.write(data, size), schema, configuration);
    return 0;
}
