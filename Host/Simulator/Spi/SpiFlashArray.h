#pragma once
// The cells of a flash: erased cells read 0xFF, programming only clears bits. Stored sparsely, so that a
// 64 MiB part costs only what has been programmed. Stuck bits override what the cells hold.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

KIV_COMPONENT_API_BEGIN
namespace Simulator
{
class CSpiFlashArray
{
public:
    explicit CSpiFlashArray(std::uint32_t size);

    std::uint32_t size() const { return m_size; }
    std::uint8_t read(std::uint32_t address) const;
    // new = old AND value
    void program(std::uint32_t address, std::uint8_t value);
    // Sets every cell of [address, address + length) to 0xFF.
    void erase(std::uint32_t address, std::uint32_t length);
    void eraseAll();
    // Writes cells directly, as a programmer on the bench would before the test.
    void load(std::uint32_t address, const std::vector<std::uint8_t>& data);

    // A bit of a cell that always reads as the given level, whatever is programmed or erased.
    void stickBits(std::uint32_t address, std::uint8_t mask, bool level);
    void clearStuckBits();

private:
    static constexpr std::uint32_t kBlockSize = 4096;
    using Block = std::vector<std::uint8_t>;

    Block& block(std::uint32_t address);

    std::uint32_t m_size;
    std::map<std::uint32_t, Block> m_blocks;
    std::map<std::uint32_t, std::uint8_t> m_stuckHigh;
    std::map<std::uint32_t, std::uint8_t> m_stuckLow;
};
} // namespace Simulator
KIV_COMPONENT_API_END
