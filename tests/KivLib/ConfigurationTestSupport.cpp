#include "ConfigurationTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

CScratchFolder::CScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-config-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch folder");
    m_path = pattern;
}

CScratchFolder::~CScratchFolder()
{
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

CLogCapture::CLogCapture(int severity) : m_path(m_folder.file("log.txt"))
{
    Common::EnableDiagnosticLogging(severity, m_path.c_str());
}

CLogCapture::~CLogCapture()
{
    Common::SetDiagnosticsLoggingSeverityThreshold(-1);
}

std::string CLogCapture::text() const
{
    return ReadFile(m_path);
}
} // namespace ConfigurationTestSupport
