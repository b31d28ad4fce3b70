/*
 * Points diagnostic logging at a file in a scratch folder, which is read back whole and emptied in
 * place.
 */
#include "TestSupport/LogCapture.h"

#include <filesystem>

#include "TestSupport/TestFiles.h"

namespace TestSupport
{
CLogCapture::CLogCapture(int severity) : m_path(m_folder.file("log.txt"))
{
    Common::EnableDiagnosticLogging(severity, m_path.c_str());
}

CLogCapture::~CLogCapture()
{
    // Runs before the members are destroyed, so the folder still exists here.
    Common::SetDiagnosticsLoggingSeverityThreshold(-1);
}

std::string CLogCapture::text() const
{
    return ReadFile(m_path);
}

void CLogCapture::clear()
{
    std::error_code ignored;
    std::filesystem::resize_file(m_path, 0, ignored);
}
} // namespace TestSupport
