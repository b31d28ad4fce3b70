#pragma once
// Reads the two XML data files into their generated object trees, validated against the given schema.
// The parser reads the document and that schema and nothing else: a document type declaration (and with it
// every DTD and entity) is refused, and schema locations named inside the document are ignored.

#include <memory>
#include <string>

#include "EepromMemoryMaps.hxx"
#include "StandardModuleConfigurations.hxx"

class CXmlBindingParser
{
public:
    // Both throw the binding runtime's exceptions (xml_schema::exception): "instance document parsing
    // failed" with the collected diagnostics for a document that is not well-formed or not valid, or whose
    // schema cannot be read; "unexpected element encountered" for another root element.
    static std::unique_ptr<EepromMemoryMapsXml::EEPROMMemoryMap> ParseEepromMemoryMaps(
        const std::string& xmlPath, const std::string& xsdPath);
    static std::unique_ptr<StandardModuleConfigurationsXml::AllStandardModuleConfigurations>
    ParseStandardModuleConfigurations(const std::string& xmlPath, const std::string& xsdPath);
};
