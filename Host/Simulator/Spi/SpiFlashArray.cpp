/*
 * Keeps flash cells in 4096-byte blocks that come into being when something is first programmed or
 * loaded into them; a missing block reads as erased. Reads lay two maps of stuck bits over the
 * stored byte, and programming and erasing leave those maps alone, so the fault outlives both.
 * Single-cell addresses and loads wrap modulo the size, while an erase stops at the end. There is
 * no lock here, so concurrent use needs one in the caller.
 */
#include "Simulator/Spi/SpiFlashArray.h"

#include <algorithm>

namespace Simulator
{
CSpiFlashArray::CSpiFlashArray(std::uint32_t size) : m_size(size) {}

// Expects an address already reduced below m_size. 0x1234, for example, lies in block 1 at offset
// 0x234.
CSpiFlashArray::Block& CSpiFlashArray::block(std::uint32_t address)
{
    auto found = m_blocks.find(address / kBlockSize);
    if (found == m_blocks.end())
        found = m_blocks.emplace(address / kBlockSize, Block(kBlockSize, 0xFF)).first;
    return found->second;
}

std::uint8_t CSpiFlashArray::read(std::uint32_t address) const
{
    address %= m_size;
    std::uint8_t value = 0xFF;
    auto found = m_blocks.find(address / kBlockSize);
    if (found != m_blocks.end())
        value = found->second[address % kBlockSize];
    if (!m_stuckHigh.empty())
    {
        auto high = m_stuckHigh.find(address);
        if (high != m_stuckHigh.end())
            value |= high->second;
    }
    if (!m_stuckLow.empty())
    {
        auto low = m_stuckLow.find(address);
        if (low != m_stuckLow.end())
            value &= static_cast<std::uint8_t>(~low->second);
    }
    return value;
}

void CSpiFlashArray::program(std::uint32_t address, std::uint8_t value)
{
    address %= m_size;
    // ANDing with 0xFF changes no bit, so returning here avoids allocating a block that would stay
    // erased.
    if (value == 0xFF)
        return;
    block(address)[address % kBlockSize] &= value;
}

void CSpiFlashArray::erase(std::uint32_t address, std::uint32_t length)
{
    // The sum is taken in 64 bits because address + length can exceed 32 bits.
    std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(address) + length, m_size);
    for (std::uint64_t position = address; position < end;)
    {
        std::uint32_t index = static_cast<std::uint32_t>(position / kBlockSize);
        std::uint64_t blockEnd = std::min<std::uint64_t>((std::uint64_t(index) + 1) * kBlockSize, end);
        auto found = m_blocks.find(index);
        if (found != m_blocks.end())
        {
            // A wholly covered block is dropped, which frees its memory and still reads as 0xFF.
            // Erasing 0x1000 bytes at 0x1800 covers no whole block: it fills the upper half of
            // block 1, then the lower half of block 2.
            if (position % kBlockSize == 0 && blockEnd - position == kBlockSize)
                m_blocks.erase(found);
            else
                std::fill(found->second.begin() + position % kBlockSize,
                          found->second.begin() + (position % kBlockSize) + (blockEnd - position), 0xFF);
        }
        position = blockEnd;
    }
}

void CSpiFlashArray::eraseAll()
{
    m_blocks.clear();
}

void CSpiFlashArray::load(std::uint32_t address, const std::vector<std::uint8_t>& data)
{
    for (std::size_t offset = 0; offset < data.size(); ++offset)
    {
        std::uint32_t target = static_cast<std::uint32_t>((std::uint64_t(address) + offset) % m_size);
        block(target)[target % kBlockSize] = data[offset];
    }
}

void CSpiFlashArray::stickBits(std::uint32_t address, std::uint8_t mask, bool level)
{
    address %= m_size;
    auto& stuck = level ? m_stuckHigh : m_stuckLow;
    auto& other = level ? m_stuckLow : m_stuckHigh;
    stuck[address] |= mask;
    // The latest call wins: without this a bit could be stuck both ways, and read() would then
    // always give 0 because it applies the low mask last.
    auto opposite = other.find(address);
    if (opposite != other.end())
        opposite->second &= static_cast<std::uint8_t>(~mask);
}

void CSpiFlashArray::clearStuckBits()
{
    m_stuckHigh.clear();
    m_stuckLow.clear();
}
} // namespace Simulator
