/*
 * Number-to-text conversions format through a local string stream and throw BadConversionA when it
 * fails. Text-to-number conversions scan character by character, so signs, overflow and trailing
 * characters are decided here. The fills bring the caller's vector to the wanted size and
 * overwrite every byte. No function here keeps state of its own, but fillRandomBytes reseeds the
 * process-wide generator behind std::rand.
 */
#include "Common/ByteText.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <limits>
#include <sstream>

#include "Os/Os.h"

namespace Common
{
ByteVector toBytesBigEndian(std::uint32_t value)
{
    // Each cast keeps the low eight bits, so no mask is needed: 0x12345678 >> 16 is 0x1234, stored
    // as 0x34.
    return ByteVector{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

ByteVector toBytesBigEndian(std::uint64_t value)
{
    ByteVector bytes;
    // The counter must be signed: the loop ends when shift goes from 0 to -8.
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    return bytes;
}

std::uint64_t toUint64BigEndian(const ByteVector& bytes)
{
    std::size_t count = bytes.size() < 8 ? bytes.size() : 8;
    std::uint64_t value = 0;
    // {0x01, 0x02} gives 0x01, then 0x0102 (258); an empty vector gives 0.
    for (std::size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::string toHexStringA(std::uint8_t value)
{
    std::ostringstream text;
    // Without the cast the stream would write the byte as a character, not as a number.
    if (!(text << std::uppercase << std::hex << std::setw(2) << std::setfill('0')
               << static_cast<unsigned>(value)))
        throw BadConversionA("toHexStringA(unsigned char)");
    return text.str();
}

std::string toHexStringA(std::uint32_t value)
{
    std::ostringstream text;
    // The width applies only to the next item written, so it is set after the prefix.
    if (!(text << "0x" << std::uppercase << std::hex << std::setw(8) << std::setfill('0') << value))
        throw BadConversionA("toHexStringA(unsigned int)");
    return text.str();
}

std::string stringifyA(std::uint32_t value)
{
    std::ostringstream text;
    if (!(text << value))
        throw BadConversionA("stringifyA(unsigned int)");
    return text.str();
}

std::uint32_t fromStringA(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (pos < text.size() && text[pos] == '+')
        ++pos;
    // Remembered so that text without a digit, such as "" or "+", is refused below.
    std::size_t firstDigit = pos;
    std::uint64_t value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos)
    {
        value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
        // Tested after every digit, so the 64-bit value itself can't overflow; "4294967296" throws
        // at its last digit.
        if (value > std::numeric_limits<std::uint32_t>::max())
            throw BadConversionA(text);
    }
    if (pos == firstDigit || pos != text.size())
        throw BadConversionA(text);
    return static_cast<std::uint32_t>(value);
}

std::uint32_t fromHexStringA(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    std::size_t firstDigit = pos;
    std::uint64_t value = 0;
    // Only white space was skipped, no sign or prefix: "0x1F" stops at the x and gives 0.
    for (; pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos])); ++pos)
    {
        char digit = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos])));
        // Letters sort after '9', so 'C' takes the second branch: 67 - 65 + 10 = 12.
        value = value * 16 + static_cast<std::uint64_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
        if (value > std::numeric_limits<std::uint32_t>::max())
            throw BadConversionA(text);
    }
    if (pos == firstDigit)
        throw BadConversionA(text);
    return static_cast<std::uint32_t>(value);
}

std::string macAddressToStringA(std::uint64_t mac)
{
    // The loop below reads only the low 48 bits; higher ones would be dropped unnoticed.
    if (mac >= (std::uint64_t{1} << 48))
        return "Invalid MAC address - outwith range";
    std::string text;
    for (int shift = 40; shift >= 0; shift -= 8)
    {
        if (!text.empty())
            text += ':';
        // The cast selects the two-digit overload; a 64-bit argument would be ambiguous.
        text += toHexStringA(static_cast<std::uint8_t>(mac >> shift));
    }
    return text;
}

void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement)
{
    // An empty pattern matches at every position, so the loop would never end.
    if (pattern.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos)
    {
        text.replace(pos, pattern.size(), replacement);
        // Replacing "a" with "aa" would never finish if the search resumed inside the replacement.
        pos += replacement.size();
    }
}

std::uint8_t reverseBits(std::uint8_t value)
{
    std::uint8_t reversed = 0;
    // Bit n moves to bit 7 - n: 0x06 becomes 0x60.
    for (int bit = 0; bit < 8; ++bit)
        if (value & (1u << bit))
            reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
    return reversed;
}

void fillRandomBytes(std::size_t count, ByteVector& bytes)
{
    if (bytes.size() != count)
        bytes.resize(count);
    // Seeded with whole seconds, so two fills within one second are equal; only the read-back of the same
    // bytes is ever compared with them.
    std::srand(static_cast<unsigned>(Os::calendarNow().seconds));
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(std::rand() & 0xFF);
}

void fillIncrementingBytes(std::size_t count, ByteVector& bytes)
{
    if (bytes.size() != count)
        bytes.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 256);
}
} // namespace Common
