#pragma once
// The checks that every reader of an XML data file makes before it parses: both files exist, and their
// extensions are exactly ".xml" and ".xsd".

#include <string>

#include "KivLib/ConfigurationData/ConfigurationRecords.h"

namespace DataFileCheck
{
// 0, 0x80000000 for a missing file or 0x80000008 for a wrong extension; with logging, each failure is
// written at severity 3 ("File <path> could not be found", "File <path> is not an .xml file").
KIVLIB_RESULT CheckDataFiles(const std::string& xmlPath, const std::string& xsdPath, bool logFailures);
} // namespace DataFileCheck
