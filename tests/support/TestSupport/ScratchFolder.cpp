/*
 * Makes a uniquely named temporary folder and deletes the whole tree on destruction.
 */
#include "TestSupport/ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "TestSupport/TestFiles.h"

namespace TestSupport
{
CScratchFolder::CScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the buffer must be writable and afterwards holds the
    // real path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch folder");
    m_path = pattern;
}

CScratchFolder::~CScratchFolder()
{
    // A test may have taken the folder's rights away to make a write fail.
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    // The error_code overload reports failures without throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

std::string CScratchFolder::write(const std::string& name, const std::string& content) const
{
    std::string path = file(name);
    WriteFile(path, content);
    return path;
}
} // namespace TestSupport
