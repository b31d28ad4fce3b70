/*
 * Moves strings of any length into the fixed char arrays of the C interface, cutting what does not
 * fit and keeping each array terminated.
 */
#include "KivLib/ConfigurationData/InterfaceRecordFill.h"

#include <algorithm>
#include <cstring>

namespace InterfaceRecordFill
{
void CopyTextField(char* field, std::size_t fieldSize, const std::string& text)
{
    if (fieldSize == 0)
        return;
    // One byte is reserved for the terminator: a 4-byte field given "ABCDE" gets "ABC" and a zero.
    // Size 0 has returned already, since 0 - 1 would wrap to a huge length.
    const std::size_t length = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void FillModuleConfigProperty(const ConfigurationPropertyRecord& record, ModuleConfigProperty_t& property)
{
    CopyTextField(property.description, sizeof(property.description), record.GetName());
    CopyTextField(property.value, sizeof(property.value), record.GetDisplayValue());
}
} // namespace InterfaceRecordFill
