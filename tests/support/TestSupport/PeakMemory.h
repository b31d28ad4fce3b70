#pragma once
// How far this process's resident memory rose above where it stood when the object was made, at its
// highest: the kernel's peak is set back to the present when the object is made, so that what the process
// held before (earlier tests included) does not count. Where the peak cannot be set back, only a rise above
// the earlier peak counts.

#include <cstdint>

namespace TestSupport
{
class CPeakMemory
{
public:
    CPeakMemory();

    // Bytes of the highest resident memory since the object was made above the resident memory then; 0 when
    // the process's memory figures cannot be read.
    std::uint64_t Rise() const;

private:
    std::uint64_t m_start = 0;
};
} // namespace TestSupport
