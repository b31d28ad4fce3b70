#include "ConfigurationData/XmlBindingParser.h"

#include <mutex>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include <xsd/cxx/xml/string.hxx>

namespace
{
using namespace xercesc;

// The parser's platform is set up for each parse and torn down after it. Its start and end are not safe
// to run concurrently, so parses are serialised; loading runs on the caller's thread, never during an
// enumeration, so nobody waits in practice.
std::mutex g_parseMutex;

class CXercesPlatform
{
public:
    CXercesPlatform() { XMLPlatformUtils::Initialize(); }
    ~CXercesPlatform() { XMLPlatformUtils::Terminate(); }
    CXercesPlatform(const CXercesPlatform&) = delete;
    CXercesPlatform& operator=(const CXercesPlatform&) = delete;
};

// Collects every warning and error with its position, and goes on so that all of them are reported.
class CDiagnosticsCollector : public DOMErrorHandler
{
public:
    bool handleError(const DOMError& error) override
    {
        const DOMLocator* location = error.getLocation();
        const std::string id = location != nullptr && location->getURI() != nullptr
                                   ? xsd::cxx::xml::transcode<char>(location->getURI())
                                   : std::string();
        const unsigned long long line = location != nullptr ? location->getLineNumber() : 0;
        const unsigned long long column = location != nullptr ? location->getColumnNumber() : 0;
        const std::string message = xsd::cxx::xml::transcode<char>(error.getMessage());
        const bool isWarning = error.getSeverity() == DOMError::DOM_SEVERITY_WARNING;
        if (!isWarning)
            m_failed = true;
        m_diagnostics.push_back(
            xml_schema::error(isWarning ? xml_schema::severity::warning : xml_schema::severity::error, id,
                              line, column, message));
        return true;
    }

    bool failed() const { return m_failed; }
    const xml_schema::diagnostics& diagnostics() const { return m_diagnostics; }

private:
    xml_schema::diagnostics m_diagnostics;
    bool m_failed = false;
};

// Answers every request for an outside resource with nothing; with default resolution switched off the
// parser then loads nothing it was not given.
class CRefuseAllResolver : public DOMLSResourceResolver
{
public:
    DOMLSInput* resolveResource(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*) override
    {
        return nullptr;
    }
};

struct DomParserDeleter
{
    void operator()(DOMLSParser* parser) const { parser->release(); }
};

xml_schema::dom::unique_ptr<DOMDocument> parseValidated(const std::string& xmlPath,
                                                        const std::string& xsdPath)
{
    static const XMLCh loadSave[] = {chLatin_L, chLatin_S, chNull};
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(loadSave);
    std::unique_ptr<DOMLSParser, DomParserDeleter> parser(
        implementation->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr));

    CDiagnosticsCollector collector;
    CRefuseAllResolver resolver;
    DOMConfiguration* config = parser->getDomConfig();
    config->setParameter(XMLUni::fgDOMComments, false);
    config->setParameter(XMLUni::fgDOMDatatypeNormalization, true);
    config->setParameter(XMLUni::fgDOMEntities, false);
    config->setParameter(XMLUni::fgDOMNamespaces, true);
    config->setParameter(XMLUni::fgDOMElementContentWhitespace, false);
    config->setParameter(XMLUni::fgDOMValidate, true);
    config->setParameter(XMLUni::fgXercesSchema, true);
    config->setParameter(XMLUni::fgXercesSchemaFullChecking, false);
    config->setParameter(XMLUni::fgXercesUserAdoptsDOMDocument, true);
    config->setParameter(XMLUni::fgDOMDisallowDoctype, true);
    config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
    config->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    config->setParameter(XMLUni::fgDOMResourceResolver, static_cast<DOMLSResourceResolver*>(&resolver));
    config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(&collector));

    // The schema is loaded from the given file, and only it is used: schema locations that the document
    // names are not followed.
    const xsd::cxx::xml::string schemaPath(xsdPath);
    Wrapper4InputSource schemaInput(new LocalFileInputSource(schemaPath.c_str()));
    const Grammar* grammar = parser->loadGrammar(&schemaInput, Grammar::SchemaGrammarType, true);
    if (grammar == nullptr || collector.failed())
        throw xml_schema::parsing(collector.diagnostics());
    config->setParameter(XMLUni::fgXercesUseCachedGrammarInParse, true);
    config->setParameter(XMLUni::fgXercesLoadSchema, false);

    const xsd::cxx::xml::string documentPath(xmlPath);
    Wrapper4InputSource documentInput(new LocalFileInputSource(documentPath.c_str()));
    xml_schema::dom::unique_ptr<DOMDocument> document(parser->parse(&documentInput));
    if (document == nullptr || collector.failed())
        throw xml_schema::parsing(collector.diagnostics());
    return document;
}

// Runs one parse with the parser's platform set up around it; turns the parser's own exceptions (a file
// that cannot be opened, for instance) into the binding's parsing exception.
template <typename Build> auto parseFile(const std::string& xmlPath, const std::string& xsdPath, Build build)
{
    std::lock_guard<std::mutex> lock(g_parseMutex);
    try
    {
        CXercesPlatform platform;
        xml_schema::dom::unique_ptr<DOMDocument> document = parseValidated(xmlPath, xsdPath);
        return build(*document);
    }
    catch (const XMLException& error)
    {
        xml_schema::diagnostics diagnostics;
        diagnostics.push_back(xml_schema::error(xml_schema::severity::error, xmlPath, 0, 0,
                                                xsd::cxx::xml::transcode<char>(error.getMessage())));
        throw xml_schema::parsing(diagnostics);
    }
    catch (const DOMException& error)
    {
        xml_schema::diagnostics diagnostics;
        diagnostics.push_back(xml_schema::error(xml_schema::severity::error, xmlPath, 0, 0,
                                                xsd::cxx::xml::transcode<char>(error.getMessage())));
        throw xml_schema::parsing(diagnostics);
    }
}
} // namespace

std::unique_ptr<EepromMemoryMapsXml::EEPROMMemoryMap> CXmlBindingParser::ParseEepromMemoryMaps(
    const std::string& xmlPath, const std::string& xsdPath)
{
    return parseFile(xmlPath, xsdPath, [](const DOMDocument& document) {
        return EepromMemoryMapsXml::EEPROMMemoryMap_(document, xml_schema::flags::dont_initialize);
    });
}

std::unique_ptr<StandardModuleConfigurationsXml::AllStandardModuleConfigurations> CXmlBindingParser::
    ParseStandardModuleConfigurations(const std::string& xmlPath, const std::string& xsdPath)
{
    return parseFile(xmlPath, xsdPath, [](const DOMDocument& document) {
        return StandardModuleConfigurationsXml::AllStandardModuleConfigurations_(
            document, xml_schema::flags::dont_initialize);
    });
}
