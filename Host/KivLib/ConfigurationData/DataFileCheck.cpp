/*
 * Guards the XML readers with a path check made before any parsing. Existence is tested for both
 * paths first and the extensions after that, so a missing file with a wrong extension is reported
 * as missing. The first failure ends the check, and the flag decides only whether it is logged,
 * not what is returned.
 */
#include "KivLib/ConfigurationData/DataFileCheck.h"

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "KivLib/ConfigurationData/ConfigurationStatus.h"

namespace DataFileCheck
{
KIVLIB_RESULT CheckDataFiles(const std::string& xmlPath, const std::string& xsdPath, bool logFailures)
{
    for (const std::string* path : {&xmlPath, &xsdPath})
    {
        if (!Common::fileExists(*path))
        {
            if (logFailures)
                KIV_LOG(Common::LogError, "File ", *path, " could not be found");
            return ConfigurationStatus::kFileNotFound;
        }
    }
    // The comparison is exact, so a path ending in ".XML" fails unless the helper itself changes
    // the case.
    if (Common::getFileExtensionA(xmlPath) != ".xml")
    {
        if (logFailures)
            KIV_LOG(Common::LogError, "File ", xmlPath, " is not an .xml file");
        return ConfigurationStatus::kInvalidFileExtension;
    }
    if (Common::getFileExtensionA(xsdPath) != ".xsd")
    {
        if (logFailures)
            KIV_LOG(Common::LogError, "File ", xsdPath, " is not an .xsd file");
        return ConfigurationStatus::kInvalidFileExtension;
    }
    return ConfigurationStatus::kSuccess;
}
} // namespace DataFileCheck
