#include "ConfigurationTestSupport.h"

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"

namespace ConfigurationTestSupport
{
namespace
{
// The identity the core library gives its logging; the tests link the library's classes directly.
const Common::CLibraryLogLifetime g_logging({"KivLib.dll", "/Velmorant/KivLib/logs/%D-%T.log"});
} // namespace

std::string SettingsPath(const std::string& fileName)
{
    return Common::GetExecutableFolderPath() + "/settings/" + fileName;
}

std::string FixturePath(const std::string& fileName)
{
    return std::string(KIV_CONFIGURATION_FIXTURES) + "/" + fileName;
}
} // namespace ConfigurationTestSupport
