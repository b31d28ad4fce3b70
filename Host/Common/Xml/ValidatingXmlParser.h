#pragma once
// One hardened parse of an XML file, validated against one local schema, for the generated bindings of every
// library. The parser reads the document and that schema and nothing else: a document type declaration (and
// with it every DTD and entity) is refused, no default entity resolution takes place, and schema locations
// named inside the document are ignored.

#include <functional>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>

namespace Common
{
namespace Xml
{
struct XmlDiagnostic_t
{
    bool IsWarning = false;
    std::string File;
    unsigned long long Line = 0;
    unsigned long long Column = 0;
    std::string Message;
};

using XmlDiagnostics_t = std::vector<XmlDiagnostic_t>;

// The use callback builds the caller's object tree from the parsed document; it runs while the parser's
// platform is still set up, and whatever it throws passes through to the caller.
using DocumentUse_t = std::function<void(const xercesc::DOMDocument&)>;

// Parses xmlPath against the schema in xsdPath and hands the document to use. Returns false, with every
// warning and error in diagnostics, when the schema or the document cannot be read, is not well-formed or is
// not valid; use is then not called. Warnings alone do not fail the parse.
bool ParseValidatedFile(const std::string& xmlPath, const std::string& xsdPath, const DocumentUse_t& use,
                        XmlDiagnostics_t& diagnostics);

// The first error of a failed parse as "file:line:column: message" (only the message when the error has no
// position), or an empty text when there is none.
std::string FirstErrorText(const XmlDiagnostics_t& diagnostics);
} // namespace Xml
} // namespace Common
