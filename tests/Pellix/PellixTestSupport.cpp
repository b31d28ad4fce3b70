#include "PellixTestSupport.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "Common/DiagnosticLogging.h"
#include "Common/FileHelpers.h"
#include "Mpsse/Mpsse.h"

namespace PellixTest
{
namespace
{
// The test program stands in for the library: it starts the MPSSE library and the logging once.
struct CLibraryStart
{
    CLibraryStart() { Init_libMPSSE(); }
    ~CLibraryStart() { Cleanup_libMPSSE(); }
};
const CLibraryStart g_mpsse;
const Common::CLibraryLogLifetime g_logging({"Pellix.dll", "/Velmorant/Pellix/logs/%D-%T.log"});

std::filesystem::path uniquePath(const std::string& stem)
{
    static std::atomic<int> counter{0};
    return std::filesystem::temp_directory_path() /
           (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}
} // namespace

CLogCapture::CLogCapture() : m_path(uniquePath("pellix-log"))
{
    Common::EnableDiagnosticLogging(Common::LogDebug, m_path.c_str());
}

CLogCapture::~CLogCapture()
{
    Common::SetDiagnosticsLoggingSeverityThreshold(-1);
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

std::string CLogCapture::text() const
{
    return readFile(m_path.string());
}

void CLogCapture::clear()
{
    std::error_code ignored;
    std::filesystem::resize_file(m_path, 0, ignored);
}

CScratchFolder::CScratchFolder() : m_path(uniquePath("pellix-scratch"))
{
    std::filesystem::create_directories(m_path);
}

CScratchFolder::~CScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string CScratchFolder::write(const std::string& name, const std::string& content) const
{
    std::string path = file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string settingsFolder()
{
    return Common::GetExecutableFolderPath() + "/settings";
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}
} // namespace PellixTest
