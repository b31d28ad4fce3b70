/*
 * Parses each data file through one shared template that differs only in the tree type and the
 * root function passed in. The validating parser hands over a DOM document, and the generated root
 * function turns it into the object tree. Callers get either a complete tree or an exception, so
 * they need not test for a failed parse.
 */
#include "KivLib/ConfigurationData/XmlBindingParser.h"

#include "Common/Xml/ValidatingXmlParser.h"

namespace
{
// Runs one validated parse and builds the binding's tree from it; a failed parse becomes the binding's
// parsing exception with every diagnostic of the parser.
template <typename Tree, typename Build>
std::unique_ptr<Tree> parseFile(const std::string& xmlPath, const std::string& xsdPath, Build build)
{
    std::unique_ptr<Tree> tree;
    Common::Xml::XmlDiagnostics_t found;
    // The tree is built inside the callback, where the document is handed over, and reaches the
    // caller through the captured pointer.
    const bool parsed = Common::Xml::ParseValidatedFile(
        xmlPath, xsdPath, [&](const xercesc::DOMDocument& document) { tree = build(document); }, found);
    if (parsed)
        return tree;
    xml_schema::diagnostics diagnostics;
    // Warnings keep their severity, so they stay distinguishable from the errors listed beside
    // them.
    for (const Common::Xml::XmlDiagnostic_t& diagnostic : found)
        diagnostics.push_back(xml_schema::error(
            diagnostic.IsWarning ? xml_schema::severity::warning : xml_schema::severity::error,
            diagnostic.File, diagnostic.Line, diagnostic.Column, diagnostic.Message));
    throw xml_schema::parsing(diagnostics);
}
} // namespace

std::unique_ptr<EepromMemoryMapsXml::EEPROMMemoryMap> CXmlBindingParser::ParseEepromMemoryMaps(
    const std::string& xmlPath, const std::string& xsdPath)
{
    return parseFile<EepromMemoryMapsXml::EEPROMMemoryMap>(
        xmlPath, xsdPath, [](const xercesc::DOMDocument& document) {
            // The flag stops the binding from initializing Xerces itself; a DOM document already
            // exists here, so the runtime is up.
            return EepromMemoryMapsXml::EEPROMMemoryMap_(document, xml_schema::flags::dont_initialize);
        });
}

std::unique_ptr<StandardModuleConfigurationsXml::AllStandardModuleConfigurations> CXmlBindingParser::
    ParseStandardModuleConfigurations(const std::string& xmlPath, const std::string& xsdPath)
{
    return parseFile<StandardModuleConfigurationsXml::AllStandardModuleConfigurations>(
        xmlPath, xsdPath, [](const xercesc::DOMDocument& document) {
            return StandardModuleConfigurationsXml::AllStandardModuleConfigurations_(
                document, xml_schema::flags::dont_initialize);
        });
}
