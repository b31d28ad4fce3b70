#pragma once
// Parses a template with validation against its schema only. The parse refuses any document type declaration,
// so no DTD and no external entity is ever loaded, and it follows no schema location named in the document.

#include <memory>
#include <string>

#include "FtdiDeviceConfig.hxx"

namespace Pellix
{
class CXmlTemplateParser
{
public:
    // The parsed template, or null with the failure's message in errorText.
    static std::unique_ptr<Xml::FT_EEPROM> Parse(const std::string& configurationPath,
                                                 const std::string& schemaPath, std::string& errorText);
};
} // namespace Pellix
