#pragma once
// Paths of the shipped data and the fixtures, a scratch folder per test, and a log file to read back.

#include <string>

#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"

namespace ConfigurationTestSupport
{
// settings/ beside the test program, as the library finds it.
std::string SettingsPath(const std::string& fileName);
// tests/data/ConfigurationData in the source tree.
std::string FixturePath(const std::string& fileName);

using TestSupport::CScratchFolder;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

// Sends the library's lines up to the severity into a file of its own while the object lives.
class CLogCapture : public TestSupport::CLogCapture
{
public:
    explicit CLogCapture(int severity = 3) : TestSupport::CLogCapture(severity) {}
};
} // namespace ConfigurationTestSupport
