#include "Common/FileHelpers.h"

#include <sys/stat.h>

#include "Os/Os.h"

namespace Common
{
std::string GetExecutableFolderPath()
{
    return Os::programFolder();
}

bool fileExists(const std::string& path)
{
    struct stat info
    {
    };
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string getFileExtensionA(const std::string& path)
{
    if (!fileExists(path))
        return "File not found";
    // Done by hand: library path classes disagree on names such as ".hidden"; here the extension always
    // runs from the last dot of the last component.
    std::size_t nameStart = path.find_last_of('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart)
        return std::string();
    return path.substr(dot);
}
} // namespace Common
