/*
 * Moves whole files through binary streams, so no bytes are translated, and finds open files by
 * walking this process's descriptor links in /proc. The byte writer goes through the text writer
 * and shares its truncation and exception.
 */
#include "TestSupport/TestFiles.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport
{
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // An empty file inserts nothing and sets only a fail flag on `content`, so the result is still
    // an empty string.
    content << file.rdbuf();
    return content.str();
}

std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

std::uintmax_t LargestFileHeldOpenIn(const std::string& folder)
{
    std::uintmax_t largest = 0;
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (descriptors == nullptr)
        return 0;
    while (const dirent* entry = ::readdir(descriptors))
    {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        // readlink adds no terminator, so the text is built from the length. The slash in the
        // prefix keeps "/tmp/a" from matching "/tmp/ab/x", while files in subfolders do match.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        struct stat info
        {
        };
        // A file without a name reads as "<folder>/#<inode> (deleted)".
        if (length <= 0 ||
            std::string(target, static_cast<std::size_t>(length)).rfind(folder + "/", 0) != 0 ||
            ::stat(link.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // stat went through the descriptor link, so a file already deleted still gives its size.
        largest = std::max(largest, static_cast<std::uintmax_t>(info.st_size));
    }
    ::closedir(descriptors);
    return largest;
}
} // namespace TestSupport
