#pragma once
// Byte packing, number and text conversions, MAC address text and bit reversal shared by the libraries.

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace Common
{
using ByteVector = std::vector<std::uint8_t>;

// Thrown by every conversion that fails; carries the input that failed (text to number) or the name of the
// conversion (number to text).
class BadConversionA : public std::exception
{
public:
    explicit BadConversionA(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// Big-endian: the first byte is the most significant.
ByteVector toBytesBigEndian(std::uint32_t value);
ByteVector toBytesBigEndian(std::uint64_t value);
// Shorter vectors count as left-padded with zeros; longer ones give the value of their first eight bytes.
std::uint64_t toUint64BigEndian(const ByteVector& bytes);

std::string toHexStringA(std::uint8_t value);  // "0A"
std::string toHexStringA(std::uint32_t value); // "0x0000001F"
std::string stringifyA(std::uint32_t value);   // "4294967295"

// Decimal; leading white space and a '+' are accepted, nothing may follow the number. A '-' is refused:
// a stream read would silently wrap "-1" to 4294967295.
std::uint32_t fromStringA(const std::string& text);
// Hexadecimal of either case; characters after the number are not examined ("1AZ" gives 0x1A).
std::uint32_t fromHexStringA(const std::string& text);

// "00:1A:2B:3C:4D:5E", or "Invalid MAC address - outwith range" from 2^48 up.
std::string macAddressToStringA(std::uint64_t mac);

// Replaces every occurrence of pattern in place, never searching the inserted replacement again.
void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement);

std::uint8_t reverseBits(std::uint8_t value);

// Flash test patterns: time-seeded pseudo-random bytes (equal within one second) and i modulo 256.
void fillRandomBytes(std::size_t count, ByteVector& bytes);
void fillIncrementingBytes(std::size_t count, ByteVector& bytes);
} // namespace Common
