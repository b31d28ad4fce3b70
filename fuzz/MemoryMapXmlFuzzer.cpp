// The EEPROM memory-map load on any file content, against the shipped schema: it answers a status and never
// crashes.
#include "KivLib/ConfigurationData/XmlConfigurationData.h"
#include "FuzzInputFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Fuzz::CInputFile input(".xml");
    static const std::string schema = Fuzz::SettingsFile("EepromMemoryMaps.xsd");
    CXmlConfigurationData configuration;
    configuration.LoadEepromMemoryMaps(input.write(data, size), schema);
    return 0;
}
