/*
 * Plays the chip's side of a bus transaction. start() opens it, writeByte() takes the register
 * pointer and then collects data, and the data has no effect until stop() or the next start()
 * hands it to endWrite(). Changing memory therefore takes two write transactions, one with the
 * bytes and one with the MAC, and the staged block is kept between them. Reads follow the pointer
 * that earlier transfers left. One mutex guards the state; endWrite() does not take it and must be
 * called with it held.
 */
#include "Simulator/I2c/Ds28cn01.h"

#include <algorithm>
#include <stdexcept>

#include <openssl/evp.h>

namespace Simulator
{
namespace
{
constexpr std::size_t kPageSize = 32;
constexpr std::size_t kBlockSize = 8;
// The SHA-1 initial chaining values: the chip's MAC is the compression's output without them added.
constexpr std::uint32_t kInitialChaining[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
} // namespace

CDs28cn01::CDs28cn01(std::uint8_t address, const Identifier& identifier)
    : m_address(address), m_identifier(identifier), m_memory(kMemorySize, 0xFF)
{
    if (address > 0x7F)
        throw std::invalid_argument("an I2C address has 7 bits");
}

std::array<std::uint8_t, CDs28cn01::kMacLength> CDs28cn01::computeMac(
    const Secret& secret, const std::vector<std::uint8_t>& page, const std::array<std::uint8_t, 8>& block,
    std::uint8_t pageNumber, const Identifier& identifier)
{
    // The 55-byte message; SHA-1 pads it to exactly one block.
    std::vector<std::uint8_t> message(secret.begin(), secret.begin() + 4);
    // Only the first 28 of the page's 32 bytes enter the MAC, so `page` must hold at least 28
    // bytes.
    message.insert(message.end(), page.begin(), page.begin() + 28);
    message.insert(message.end(), block.begin(), block.end());
    message.push_back(pageNumber);
    // The eighth identifier byte can be read over the bus but takes no part in the MAC.
    message.insert(message.end(), identifier.begin(), identifier.begin() + 7);
    message.insert(message.end(), secret.begin() + 4, secret.end());
    // 4 + 28 + 8 + 1 + 7 + 4 + 3 = 55 bytes; SHA-1 adds one marker byte and an 8-byte length,
    // which makes 64. One byte more would need a second block, and subtracting the initial values
    // below would no longer give the bare compression output.
    message.insert(message.end(), {0xFF, 0xFF, 0xFF});

    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(message.data(), message.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1 ||
        digestLength != kMacLength)
        throw std::runtime_error("SHA-1 is not available to the DS28CN01 model");

    std::array<std::uint8_t, kMacLength> mac{};
    for (int word = 0; word < 5; ++word)
    {
        // Digest word `word` is A..E plus its initial value, most significant byte first; the MAC holds
        // E, D, C, B, A, each least significant byte first.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | digest[4 * word + i];
        // Unsigned subtraction wraps modulo 2^32, which exactly undoes SHA-1's final addition.
        value -= kInitialChaining[word];
        // Word 0 (A) goes to bytes 16 to 19 and word 4 (E) to bytes 0 to 3.
        const int position = 4 * (4 - word);
        for (int i = 0; i < 4; ++i)
            mac[static_cast<std::size_t>(position + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return mac;
}

bool CDs28cn01::start(bool read)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A repeated start ends the previous write just as a stop does. This comes before the fault
    // checks, so data already received takes effect even when this start is refused.
    if (m_writing)
        endWrite();
    if (!m_responding)
        return false;
    // Starts refused because the chip is not responding do not use up this count.
    if (m_refusedStarts > 0)
    {
        --m_refusedStarts;
        return false;
    }
    m_writing = !read;
    // m_pointer is left alone: a master sets it with a short write and then reads from there after
    // a new start.
    m_pointerSeen = false;
    m_written.clear();
    return true;
}

bool CDs28cn01::writeByte(std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_writing)
        return false;
    if (!m_pointerSeen)
    {
        m_pointerSeen = true;
        m_pointer = value;
        // Kept apart from m_pointer, which moves on with each data byte, because endWrite() needs
        // the address where the data began.
        m_writeStart = value;
        return true;
    }
    m_written.push_back(value);
    ++m_pointer;
    return true;
}

std::uint8_t CDs28cn01::readByte()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The 8-bit pointer wraps from 0xFF to 0x00.
    const std::uint8_t at = m_pointer++;
    if (at < kMemorySize)
        return m_corruptAddress == at ? static_cast<std::uint8_t>(~m_memory[at]) : m_memory[at];
    if (at >= kIdentifierRegister && at < kIdentifierRegister + m_identifier.size())
        return m_identifier[at - kIdentifierRegister];
    // The fault hides the bit from bus reads only; m_status and status() still show it.
    if (at == kStatusRegister)
        return m_statusStuckClear ? static_cast<std::uint8_t>(m_status & ~kSecuredWriteDone) : m_status;
    return 0xFF;
}

void CDs28cn01::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing)
        endWrite();
}

void CDs28cn01::endWrite()
{
    m_writing = false;
    // A write of the pointer alone changes nothing but the pointer.
    if (m_written.empty())
        return;
    if (m_writeStart < kMemorySize)
    {
        // A write starting at 0x2D belongs to the block at 0x28, and its first four bytes land at
        // block positions 5, 6, 7 and 0.
        const std::size_t blockStart = m_writeStart & ~(kBlockSize - 1);
        // Positions the write leaves out keep their present memory values, since the MAC and the
        // later copy cover all eight bytes.
        std::copy_n(m_memory.begin() + static_cast<long>(blockStart), kBlockSize, m_staged.begin());
        for (std::size_t i = 0; i < m_written.size(); ++i)
            m_staged[(m_writeStart + i) & (kBlockSize - 1)] = m_written[i];
        m_stagedAddress = m_writeStart;
        return;
    }
    if (m_writeStart == kCommandRegister)
    {
        // A write with fewer than eight secret bytes is ignored, and bytes beyond the eighth are
        // dropped.
        if (m_written[0] == kLoadFirstSecret && m_written.size() >= 1 + m_secret.size() && !m_secretProtected)
            std::copy_n(m_written.begin() + 1, m_secret.size(), m_secret.begin());
        return;
    }
    if (m_writeStart == kMacRegister && m_written.size() == kMacLength)
    {
        // Cleared before any check, so a failed attempt cannot show the success of an earlier one.
        m_status &= static_cast<std::uint8_t>(~kSecuredWriteDone);
        if (!m_stagedAddress)
            return;
        const std::uint8_t address = *m_stagedAddress;
        // A staged block serves one MAC attempt, right or wrong; a retry must stage it again. The
        // address is copied first because reset() discards it.
        m_stagedAddress.reset();
        const std::size_t pageStart = address & ~(kPageSize - 1);
        const std::vector<std::uint8_t> page(m_memory.begin() + static_cast<long>(pageStart),
                                             m_memory.begin() + static_cast<long>(pageStart + kPageSize));
        // For address 0x2D the page starts at 0x20 and the page number is 0x2D >> 5 = 1.
        const auto expected =
            computeMac(m_secret, page, m_staged, static_cast<std::uint8_t>(address >> 5), m_identifier);
        if (!std::equal(expected.begin(), expected.end(), m_written.begin()))
            return;
        std::copy(m_staged.begin(), m_staged.end(),
                  m_memory.begin() + static_cast<long>(address & ~(kBlockSize - 1)));
        m_status |= kSecuredWriteDone;
        ++m_securedWrites;
    }
}

std::vector<std::uint8_t> CDs28cn01::memory() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_memory;
}

void CDs28cn01::loadMemory(std::size_t offset, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Testing the offset first keeps the subtraction from wrapping below zero.
    if (offset > kMemorySize || bytes.size() > kMemorySize - offset)
        throw std::invalid_argument("bytes beyond the DS28CN01 memory");
    std::copy(bytes.begin(), bytes.end(), m_memory.begin() + static_cast<long>(offset));
}

CDs28cn01::Secret CDs28cn01::secret() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_secret;
}

void CDs28cn01::setSecret(const Secret& secret)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_secret = secret;
}

std::uint8_t CDs28cn01::status() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

void CDs28cn01::setResponding(bool responding)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responding = responding;
}

// The new count replaces whatever was left of an earlier one.
void CDs28cn01::refuseNextStarts(unsigned count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refusedStarts = count;
}

void CDs28cn01::protectSecret(bool protect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_secretProtected = protect;
}

void CDs28cn01::setStatusStuckClear(bool stuck)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statusStuckClear = stuck;
}

void CDs28cn01::corruptReadsAt(std::optional<std::uint8_t> address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corruptAddress = address;
}

unsigned CDs28cn01::securedWrites() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_securedWrites;
}
} // namespace Simulator
