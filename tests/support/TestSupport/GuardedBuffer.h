#pragma once
// A caller's buffer that ends where the process's readable memory ends: the page after it may not be read,
// so that a read of a byte past its end ends the program at once instead of passing unseen.

#include <cstddef>
#include <cstdint>

namespace TestSupport
{
class CGuardedBuffer
{
public:
    explicit CGuardedBuffer(std::size_t size);
    ~CGuardedBuffer();
    CGuardedBuffer(const CGuardedBuffer&) = delete;
    CGuardedBuffer& operator=(const CGuardedBuffer&) = delete;

    std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    void* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};
} // namespace TestSupport
