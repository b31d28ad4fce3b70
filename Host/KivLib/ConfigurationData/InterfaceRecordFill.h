#pragma once
// Copies texts into the fixed-size text fields of the C interface's records.

#include <cstddef>
#include <string>

#include "KivLib/ConfigurationData/ConfigurationPropertyRecord.h"
#include "KivLib/ConfigurationData/ConfigurationRecords.h"

namespace InterfaceRecordFill
{
// At most fieldSize - 1 bytes of the text, then a terminating zero; nothing beyond the field is written.
void CopyTextField(char* field, std::size_t fieldSize, const std::string& text);

// A module's decoded property as (name, display value).
void FillModuleConfigProperty(const ConfigurationPropertyRecord& record, ModuleConfigProperty_t& property);
} // namespace InterfaceRecordFill
