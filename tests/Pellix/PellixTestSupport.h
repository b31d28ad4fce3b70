#pragma once
// What the tests of the library's classes share: a log that a test can read back, a scratch folder and the
// shipped settings.

#include <string>

#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/TestFiles.h"

namespace PellixTest
{
using TestSupport::CLogCapture;
using TestSupport::CScratchFolder;

// The shipped files of the settings folder beside the test program.
std::string settingsFolder();

inline std::string readFile(const std::string& path)
{
    return TestSupport::ReadFile(path);
}
} // namespace PellixTest
