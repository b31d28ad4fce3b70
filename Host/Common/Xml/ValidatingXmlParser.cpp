#include "Common/Xml/ValidatingXmlParser.h"

#include <memory>
#include <mutex>
#include <sstream>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

namespace Common
{
namespace Xml
{
namespace
{
using namespace xercesc;

// The parser's platform is set up for each parse and torn down after it. Its start and end are not safe to
// run concurrently, so the parses of this library are serialised; loading runs on the caller's thread,
// never during an enumeration, so nobody waits in practice.
std::mutex g_parseMutex;

class CXercesPlatform
{
public:
    CXercesPlatform() { XMLPlatformUtils::Initialize(); }
    ~CXercesPlatform() { XMLPlatformUtils::Terminate(); }
    CXercesPlatform(const CXercesPlatform&) = delete;
    CXercesPlatform& operator=(const CXercesPlatform&) = delete;
};

std::string toText(const XMLCh* text)
{
    if (text == nullptr)
        return std::string();
    char* transcoded = XMLString::transcode(text);
    std::string result = transcoded != nullptr ? transcoded : "";
    XMLString::release(&transcoded);
    return result;
}

struct XmlChDeleter
{
    void operator()(XMLCh* text) const { XMLString::release(&text); }
};

std::unique_ptr<XMLCh, XmlChDeleter> toXmlCh(const std::string& text)
{
    return std::unique_ptr<XMLCh, XmlChDeleter>(XMLString::transcode(text.c_str()));
}

// Collects every warning and error with its position, and goes on so that all of them are reported.
class CDiagnosticsCollector : public DOMErrorHandler
{
public:
    explicit CDiagnosticsCollector(XmlDiagnostics_t& diagnostics) : m_diagnostics(diagnostics) {}

    bool handleError(const DOMError& error) override
    {
        const DOMLocator* location = error.getLocation();
        XmlDiagnostic_t diagnostic;
        diagnostic.IsWarning = error.getSeverity() == DOMError::DOM_SEVERITY_WARNING;
        diagnostic.File = location != nullptr ? toText(location->getURI()) : std::string();
        diagnostic.Line = location != nullptr ? location->getLineNumber() : 0;
        diagnostic.Column = location != nullptr ? location->getColumnNumber() : 0;
        diagnostic.Message = toText(error.getMessage());
        if (!diagnostic.IsWarning)
            m_failed = true;
        m_diagnostics.push_back(diagnostic);
        return true;
    }

    bool failed() const { return m_failed; }

private:
    XmlDiagnostics_t& m_diagnostics;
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

struct DomDocumentDeleter
{
    void operator()(DOMDocument* document) const { document->release(); }
};

void configureHardened(DOMConfiguration& config, DOMLSResourceResolver& resolver, DOMErrorHandler& errors)
{
    config.setParameter(XMLUni::fgDOMComments, false);
    config.setParameter(XMLUni::fgDOMDatatypeNormalization, true);
    config.setParameter(XMLUni::fgDOMEntities, false);
    config.setParameter(XMLUni::fgDOMNamespaces, true);
    config.setParameter(XMLUni::fgDOMElementContentWhitespace, false);
    config.setParameter(XMLUni::fgDOMValidate, true);
    config.setParameter(XMLUni::fgXercesSchema, true);
    config.setParameter(XMLUni::fgXercesSchemaFullChecking, false);
    config.setParameter(XMLUni::fgXercesUserAdoptsDOMDocument, true);
    // None of our files needs a document type declaration; refusing one keeps every DTD and entity out.
    config.setParameter(XMLUni::fgDOMDisallowDoctype, true);
    config.setParameter(XMLUni::fgXercesLoadExternalDTD, false);
    config.setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    config.setParameter(XMLUni::fgDOMResourceResolver, static_cast<DOMLSResourceResolver*>(&resolver));
    config.setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(&errors));
}

void addError(XmlDiagnostics_t& diagnostics, const std::string& file, const XMLCh* message)
{
    XmlDiagnostic_t diagnostic;
    diagnostic.File = file;
    diagnostic.Message = toText(message);
    diagnostics.push_back(diagnostic);
}

bool parseWithPlatform(const std::string& xmlPath, const std::string& xsdPath, const DocumentUse_t& use,
                       XmlDiagnostics_t& diagnostics)
{
    static const XMLCh loadSave[] = {chLatin_L, chLatin_S, chNull};
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(loadSave);
    std::unique_ptr<DOMLSParser, DomParserDeleter> parser(
        implementation->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr));

    CDiagnosticsCollector collector(diagnostics);
    CRefuseAllResolver resolver;
    DOMConfiguration* config = parser->getDomConfig();
    configureHardened(*config, resolver, collector);

    // The schema is loaded from the given file, and only it is used: schema locations that the document
    // names are not followed.
    const auto schemaPath = toXmlCh(xsdPath);
    Wrapper4InputSource schemaInput(new LocalFileInputSource(schemaPath.get()));
    const Grammar* grammar = parser->loadGrammar(&schemaInput, Grammar::SchemaGrammarType, true);
    if (grammar == nullptr || collector.failed())
        return false;
    config->setParameter(XMLUni::fgXercesUseCachedGrammarInParse, true);
    config->setParameter(XMLUni::fgXercesLoadSchema, false);

    const auto documentPath = toXmlCh(xmlPath);
    Wrapper4InputSource documentInput(new LocalFileInputSource(documentPath.get()));
    std::unique_ptr<DOMDocument, DomDocumentDeleter> document(parser->parse(&documentInput));
    if (document == nullptr || collector.failed())
        return false;
    use(*document);
    return true;
}

// The parser's own exceptions (a file that cannot be opened, a declaration it cannot read) become an error of
// the parse; the caller's exceptions from use pass through. They are caught while the platform is still set
// up: their messages live in its memory and cannot be read once it has been torn down.
bool parseCatchingParserErrors(const std::string& xmlPath, const std::string& xsdPath,
                               const DocumentUse_t& use, XmlDiagnostics_t& diagnostics)
{
    try
    {
        return parseWithPlatform(xmlPath, xsdPath, use, diagnostics);
    }
    catch (const XMLException& error)
    {
        addError(diagnostics, xmlPath, error.getMessage());
    }
    catch (const DOMException& error)
    {
        addError(diagnostics, xmlPath, error.getMessage());
    }
    return false;
}
} // namespace

bool ParseValidatedFile(const std::string& xmlPath, const std::string& xsdPath, const DocumentUse_t& use,
                        XmlDiagnostics_t& diagnostics)
{
    std::lock_guard<std::mutex> lock(g_parseMutex);
    try
    {
        CXercesPlatform platform;
        return parseCatchingParserErrors(xmlPath, xsdPath, use, diagnostics);
    }
    catch (const XMLException&)
    {
        // Only the platform's start gets here; without the platform its message cannot be read.
        XmlDiagnostic_t diagnostic;
        diagnostic.File = xmlPath;
        diagnostic.Message = "The XML parser could not be started";
        diagnostics.push_back(diagnostic);
    }
    return false;
}

std::string FirstErrorText(const XmlDiagnostics_t& diagnostics)
{
    for (const XmlDiagnostic_t& diagnostic : diagnostics)
    {
        if (diagnostic.IsWarning)
            continue;
        if (diagnostic.Line == 0)
            return diagnostic.Message;
        std::ostringstream text;
        text << diagnostic.File << ":" << diagnostic.Line << ":" << diagnostic.Column << ": "
             << diagnostic.Message;
        return text.str();
    }
    return std::string();
}
} // namespace Xml
} // namespace Common
