/*
 * Runs the validating parse, builds the typed tree from the DOM document inside its callback, and
 * turns either kind of failure, diagnostics or an exception, into one text.
 */
#include "Pellix/DeviceConfig/XmlTemplateParser.h"

#include <sstream>

#include "Common/Xml/ValidatingXmlParser.h"

namespace Pellix
{
std::unique_ptr<Xml::FT_EEPROM> CXmlTemplateParser::Parse(const std::string& configurationPath,
                                                          const std::string& schemaPath,
                                                          std::string& errorText)
{
    std::unique_ptr<Xml::FT_EEPROM> eeprom;
    try
    {
        Common::Xml::XmlDiagnostics_t diagnostics;
        const bool parsed = Common::Xml::ParseValidatedFile(
            configurationPath, schemaPath,
            [&eeprom](const xercesc::DOMDocument& document) {
                // The flag tells the XSD runtime not to initialise Xerces again, as the parse that
                // supplies the document is already using it.
                eeprom = Xml::FT_EEPROM_(document, xml_schema::flags::dont_initialize);
            },
            diagnostics);
        if (parsed)
            return eeprom;
        errorText = Common::Xml::FirstErrorText(diagnostics);
    }
    catch (const xml_schema::exception& failure)
    {
        std::ostringstream text;
        text << failure;
        errorText = failure.what() + std::string(": ") + text.str();
    }
    // Guarantees that a null result comes with a message.
    if (errorText.empty())
        errorText = "Could not parse " + configurationPath;
    return nullptr;
}
} // namespace Pellix
