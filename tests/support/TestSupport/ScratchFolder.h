#pragma once
// A fresh folder of its own below the system's temporary folder, removed with everything in it when the
// object goes.

#include <string>

namespace TestSupport
{
class CScratchFolder
{
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes the content into a file of the folder and gives its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string m_path;
};
} // namespace TestSupport
