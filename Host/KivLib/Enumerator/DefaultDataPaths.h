#pragma once
// Where the core library looks for its data files when nobody tells it: beside the running program in the
// build tree, in the installation's share folder otherwise.

#include <string>

namespace KivLib
{
constexpr const char* kMemoryMapSchemaFileName = "EepromMemoryMaps.xsd";
constexpr const char* kMemoryMapFileName = "EepromMemoryMaps.xml";
constexpr const char* kStandardConfigurationSchemaFileName = "StandardModuleConfigurations.xsd";
constexpr const char* kStandardConfigurationFileName = "StandardModuleConfigurations.xml";

// The folder of the two XML data files and their schemas.
std::string DefaultSettingsFolder();

// The slave-FIFO firmware image that the FX3 enumeration downloads to devices that lack it.
std::string DefaultFx3FirmwareImagePath();
} // namespace KivLib
