#include "TestSupport/PeakMemory.h"

#include <fstream>
#include <string>

namespace TestSupport
{
namespace
{
// A "Name:   1234 kB" line of /proc/self/status, in bytes; 0 when it is missing.
std::uint64_t statusBytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::stoull(line.substr(name.size() + 1)) * 1024u;
    }
    return 0;
}
} // namespace

CPeakMemory::CPeakMemory()
{
    // Writing 5 sets the peak resident size back to the present one.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    m_start = clear ? statusBytes("VmRSS") : statusBytes("VmHWM");
}

std::uint64_t CPeakMemory::Rise() const
{
    const std::uint64_t peak = statusBytes("VmHWM");
    return peak > m_start ? peak - m_start : 0;
}
} // namespace TestSupport
