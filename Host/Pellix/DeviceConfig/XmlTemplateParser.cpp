#include "DeviceConfig/XmlTemplateParser.h"

#include <sstream>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xsd/cxx/xml/string.hxx>

namespace Pellix
{
namespace
{
using xercesc::XMLUni;

std::string toText(const XMLCh* text)
{
    return text == nullptr ? std::string() : xsd::cxx::xml::transcode<char>(text);
}

// Initialises the parser library for one parse and terminates it again (the library counts the calls).
class CXercesSession
{
public:
    CXercesSession() { xercesc::XMLPlatformUtils::Initialize(); }
    ~CXercesSession() { xercesc::XMLPlatformUtils::Terminate(); }
    CXercesSession(const CXercesSession&) = delete;
    CXercesSession& operator=(const CXercesSession&) = delete;
};

// Keeps the first error of the parse as text.
class CFirstErrorHandler : public xercesc::DOMErrorHandler
{
public:
    bool handleError(const xercesc::DOMError& error) override
    {
        if (error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_WARNING)
            return true;
        if (m_text.empty())
        {
            std::ostringstream text;
            const xercesc::DOMLocator* where = error.getLocation();
            if (where != nullptr)
                text << toText(where->getURI()) << ":" << where->getLineNumber() << ":"
                     << where->getColumnNumber() << ": ";
            text << toText(error.getMessage());
            m_text = text.str();
        }
        return false;
    }

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// Only schema documents are fetched, and only from local files; every other resource is refused.
class CSchemaOnlyResolver : public xercesc::DOMLSResourceResolver
{
public:
    xercesc::DOMLSInput* resolveResource(const XMLCh* resourceType, const XMLCh* /*namespaceUri*/,
                                         const XMLCh* /*publicId*/, const XMLCh* systemId,
                                         const XMLCh* baseUri) override
    {
        if (systemId == nullptr || !xercesc::XMLString::equals(resourceType, XMLUni::fgDOMXMLSchemaType))
            return nullptr;
        std::string location = toText(systemId);
        if (location.find("://") != std::string::npos && location.rfind("file://", 0) != 0)
            return nullptr;
        xercesc::InputSource* source = baseUri != nullptr
                                           ? new xercesc::LocalFileInputSource(baseUri, systemId)
                                           : new xercesc::LocalFileInputSource(systemId);
        return new xercesc::Wrapper4InputSource(source);
    }
};

std::unique_ptr<Xml::FT_EEPROM> parseDocument(const std::string& configurationPath,
                                              const std::string& schemaPath, std::string& errorText)
{
    static const XMLCh lsFeature[] = {xercesc::chLatin_L, xercesc::chLatin_S, xercesc::chNull};
    xercesc::DOMImplementation* implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(lsFeature);
    std::unique_ptr<xercesc::DOMLSParser, void (*)(xercesc::DOMLSParser*)> parser(
        implementation->createLSParser(xercesc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr),
        [](xercesc::DOMLSParser* p) { p->release(); });

    CFirstErrorHandler errors;
    CSchemaOnlyResolver resolver;
    xsd::cxx::xml::string schemaLocation(schemaPath);
    xsd::cxx::xml::string xmlNamespaceLocation("http://www.w3.org/XML/1998/namespace xml.xsd");

    xercesc::DOMConfiguration* config = parser->getDomConfig();
    config->setParameter(XMLUni::fgDOMComments, false);
    config->setParameter(XMLUni::fgDOMDatatypeNormalization, true);
    config->setParameter(XMLUni::fgDOMEntities, false);
    config->setParameter(XMLUni::fgDOMNamespaces, true);
    config->setParameter(XMLUni::fgDOMElementContentWhitespace, false);
    config->setParameter(XMLUni::fgDOMValidate, true);
    config->setParameter(XMLUni::fgXercesSchema, true);
    config->setParameter(XMLUni::fgXercesSchemaFullChecking, false);
    config->setParameter(XMLUni::fgXercesUserAdoptsDOMDocument, true);
    // A template needs no document type declaration; refusing one keeps every DTD and entity out.
    config->setParameter(XMLUni::fgDOMDisallowDoctype, true);
    config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
    config->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    config->setParameter(XMLUni::fgDOMResourceResolver,
                         static_cast<xercesc::DOMLSResourceResolver*>(&resolver));
    config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<xercesc::DOMErrorHandler*>(&errors));
    config->setParameter(XMLUni::fgXercesSchemaExternalNoNameSpaceSchemaLocation,
                         static_cast<const void*>(schemaLocation.c_str()));
    config->setParameter(XMLUni::fgXercesSchemaExternalSchemaLocation,
                         static_cast<const void*>(xmlNamespaceLocation.c_str()));

    std::unique_ptr<xercesc::DOMDocument, void (*)(xercesc::DOMDocument*)> document(
        parser->parseURI(configurationPath.c_str()), [](xercesc::DOMDocument* d) {
            if (d != nullptr)
                d->release();
        });
    if (!errors.text().empty() || document == nullptr)
    {
        errorText = errors.text().empty() ? "Could not parse " + configurationPath : errors.text();
        return nullptr;
    }
    return Xml::FT_EEPROM_(*document, xml_schema::flags::dont_initialize);
}
} // namespace

std::unique_ptr<Xml::FT_EEPROM> CXmlTemplateParser::Parse(const std::string& configurationPath,
                                                          const std::string& schemaPath,
                                                          std::string& errorText)
{
    try
    {
        CXercesSession session;
        try
        {
            return parseDocument(configurationPath, schemaPath, errorText);
        }
        catch (const xml_schema::exception& failure)
        {
            std::ostringstream text;
            text << failure;
            errorText = failure.what() + std::string(": ") + text.str();
        }
        catch (const xercesc::XMLException& failure)
        {
            errorText = toText(failure.getMessage());
        }
        catch (const xercesc::DOMException& failure)
        {
            errorText = toText(failure.getMessage());
        }
    }
    catch (const xercesc::XMLException& failure)
    {
        errorText = toText(failure.getMessage());
    }
    if (errorText.empty())
        errorText = "Could not parse " + configurationPath;
    return nullptr;
}
} // namespace Pellix
