#pragma once
// Paths of the shipped data and the fixtures, a scratch folder per test, and a log file to read back.

#include <string>

namespace ConfigurationTestSupport
{
// settings/ beside the test program, as the library finds it.
std::string SettingsPath(const std::string& fileName);
// tests/data/ConfigurationData in the source tree.
std::string FixturePath(const std::string& fileName);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// A fresh folder, removed with everything in it when the object goes.
class CScratchFolder
{
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sends the library's lines up to the severity into a file of the scratch folder while the object lives.
class CLogCapture
{
public:
    explicit CLogCapture(int severity = 3);
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::string text() const;

private:
    CScratchFolder m_folder;
    std::string m_path;
};
} // namespace ConfigurationTestSupport
