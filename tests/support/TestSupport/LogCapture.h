#pragma once
// Sends the logging of the library that the test program links up to the severity into a file of its own
// while the object lives, and reads that file back.

#include <string>

#include "Common/DiagnosticLogging.h"
#include "TestSupport/ScratchFolder.h"

namespace TestSupport
{
class CLogCapture
{
public:
    explicit CLogCapture(int severity = Common::LogDebug);
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::string text() const;
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    // Forgets what was logged so far.
    void clear();

private:
    CScratchFolder m_folder;
    std::string m_path;
};
} // namespace TestSupport
