/*
 * Places a buffer so that it ends right at a page without access: a read or write just past its
 * end faults at once instead of touching other memory.
 */
#include "TestSupport/GuardedBuffer.h"

#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace TestSupport
{
CGuardedBuffer::CGuardedBuffer(std::size_t size) : m_size(size)
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (size + page - 1) / page;
    m_mappingSize = (pages + 1) * page;
    m_mapping = ::mmap(nullptr, m_mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_mapping == MAP_FAILED)
        throw std::runtime_error("no memory for a guarded buffer");
    auto* base = static_cast<std::uint8_t*>(m_mapping);
    if (::mprotect(base + pages * page, page, PROT_NONE) != 0)
    {
        ::munmap(m_mapping, m_mappingSize);
        throw std::runtime_error("the guard page of a buffer cannot be set");
    }
    // With 4096-byte pages, a size of 5000 takes two pages plus the guard, and the data starts at
    // 8192 - 5000 = 3192.
    m_data = base + pages * page - size;
    for (std::size_t i = 0; i < size; ++i)
        m_data[i] = static_cast<std::uint8_t>(i);
}

CGuardedBuffer::~CGuardedBuffer()
{
    ::munmap(m_mapping, m_mappingSize);
}
} // namespace TestSupport
