#pragma once
// What the tests of the library's classes share: a log that a test can read back, and a scratch folder.

#include <filesystem>
#include <string>

namespace PellixTest
{
// Switches the library's logging on at severity 7 into a file of its own and reads that file back.
class CLogCapture
{
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::string text() const;
    bool contains(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    void clear();

private:
    std::filesystem::path m_path;
};

// A fresh folder below the system's temporary folder, removed again with the object.
class CScratchFolder
{
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path m_path;
};

// The shipped files of the settings folder beside the test program.
std::string settingsFolder();
std::string readFile(const std::string& path);
} // namespace PellixTest
