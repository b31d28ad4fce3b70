#pragma once
// The loads under test read files, so each input is written to one scratch file of the fuzzing process,
// with the extension the load insists on, and read back from there.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Os/Os.h"

namespace Fuzz
{
class CInputFile
{
public:
    explicit CInputFile(const std::string& extension)
    {
        std::string pattern = "/tmp/kiv-fuzz-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr)
            std::abort();
        m_folder = pattern;
        m_path = m_folder + "/input" + extension;
    }
    ~CInputFile()
    {
        std::remove(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    const std::string& write(const std::uint8_t* data, std::size_t size) const
    {
        std::ofstream file(m_path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!file)
            std::abort();
        return m_path;
    }

private:
    std::string m_folder;
    std::string m_path;
};

// A file of the settings folder that the build copies beside the fuzzers, as beside every program.
inline std::string SettingsFile(const std::string& name)
{
    return Os::programFolder() + "/settings/" + name;
}
} // namespace Fuzz
