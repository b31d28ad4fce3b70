/*
 * Pins the exact results of the Common helpers that turn integers into bytes, numbers into text
 * and text back into numbers, and of the small text, bit and test-pattern helpers beside them. The
 * larger groups of inputs sit in tables of input and expected result, walked by one loop. The two
 * text readers must refuse bad input by throwing BadConversionA with the offending text unchanged
 * in what(). The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Common/ByteText.h"

using Common::BadConversionA;
using Common::ByteVector;

TEST(BytePacking, BigEndianBothWays)
{
    EXPECT_EQ(Common::toBytesBigEndian(std::uint32_t{0x12345678}), (ByteVector{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(Common::toBytesBigEndian(std::uint64_t{1}), (ByteVector{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Common::toBytesBigEndian(std::uint64_t{0x0102030405060708}),
              (ByteVector{1, 2, 3, 4, 5, 6, 7, 8}));

    struct Case
    {
        ByteVector bytes;
        std::uint64_t value;
    };
    // Fewer than eight bytes count as the low end of the number and no bytes at all give 0. Of
    // nine bytes only the first eight are read, so the trailing 0x09 has no effect.
    const Case cases[] = {
        {{}, 0},
        {{0x12, 0x34, 0x56, 0x78}, 0x12345678},
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 0x001A2B3C4D5E},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 0x01020304050607},
        {{0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88}, 0xFFEEDDCCBBAA9988},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}, 0x0102030405060708},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Common::toUint64BigEndian(c.bytes), c.value) << c.bytes.size() << " bytes";
}

TEST(NumberToText, HexadecimalAndDecimal)
{
    // The argument type picks the format: a uint8_t gives two digits without a prefix, a uint32_t
    // gives eight digits behind 0x. Changing the type of a caller's variable therefore changes its
    // text.
    EXPECT_EQ(Common::toHexStringA(std::uint8_t{0}), "00");
    EXPECT_EQ(Common::toHexStringA(std::uint8_t{10}), "0A");
    EXPECT_EQ(Common::toHexStringA(std::uint8_t{255}), "FF");
    EXPECT_EQ(Common::toHexStringA(std::uint32_t{0}), "0x00000000");
    EXPECT_EQ(Common::toHexStringA(std::uint32_t{31}), "0x0000001F");
    EXPECT_EQ(Common::toHexStringA(std::uint32_t{0xDEADBEEF}), "0xDEADBEEF");
    EXPECT_EQ(Common::stringifyA(0), "0");
    EXPECT_EQ(Common::stringifyA(4294967295u), "4294967295");
}

TEST(TextToNumber, DecimalGoodAndBad)
{
    struct Good
    {
        const char* text;
        std::uint32_t value;
    };
    const Good good[] = {{"42", 42}, {" 7", 7}, {"0", 0}, {"+5", 5}, {"4294967295", 4294967295u}, {"007", 7}};
    for (const auto& c : good)
        EXPECT_EQ(Common::fromStringA(c.text), c.value) << c.text;

    // "-1" must not come back as 4294967295, which is what an unsigned stream read makes of it.
    const char* bad[] = {"", "x", "42 ", "42x", "4294967296", "99999999999999999999", "-1", "+", " ", "7 "};
    // A blank is accepted before the number but not after it, and 4294967296 is one more than 32
    // bits can hold.
    for (const char* text : bad)
    {
        try
        {
            Common::fromStringA(text);
            // Reached only when the call returned instead of throwing.
            ADD_FAILURE() << "accepted \"" << text << "\"";
        }
        catch (const BadConversionA& error)
        {
            EXPECT_STREQ(error.what(), text);
        }
    }
}

TEST(TextToNumber, HexadecimalGoodAndBad)
{
    struct Good
    {
        const char* text;
        std::uint32_t value;
    };
    // Unlike the decimal reader, this one stops at the first character that is no hexadecimal
    // digit, so "1AZ" gives 0x1A. Leading zeros do not count against the range: "00000000FF" has
    // ten digits and still gives 255.
    const Good good[] = {{"1A", 26},    {"001A", 26}, {"ff", 255}, {"FFFFFFFF", 4294967295u},
                         {"1AZ", 0x1A}, {" 10", 16},  {"0", 0},    {"00000000FF", 255}};
    for (const auto& c : good)
        EXPECT_EQ(Common::fromHexStringA(c.text), c.value) << c.text;

    // "0100000000" is 2^32, one past the largest result.
    const char* bad[] = {"", "G1", "123456789", "0100000000", "  "};
    for (const char* text : bad)
    {
        try
        {
            Common::fromHexStringA(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        }
        catch (const BadConversionA& error)
        {
            EXPECT_STREQ(error.what(), text);
        }
    }
}

TEST(MacAddressText, InAndOutOfRange)
{
    EXPECT_EQ(Common::macAddressToStringA(0x001A2B3C4D5Eull), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(Common::macAddressToStringA((1ull << 48) - 1), "FF:FF:FF:FF:FF:FF");
    EXPECT_EQ(Common::macAddressToStringA(0), "00:00:00:00:00:00");
    // 2^48 needs a 49th bit. The answer is a fixed text and not an exception, so a caller has to
    // expect it among the results.
    EXPECT_EQ(Common::macAddressToStringA(1ull << 48), "Invalid MAC address - outwith range");
}

TEST(ReplaceAll, NeverSearchesTheReplacementAgain)
{
    struct Case
    {
        std::string text, pattern, replacement, expected;
    };
    // An empty pattern leaves the text alone. Tripling "a" to "aa" ends at six letters because the
    // search goes on behind the inserted text.
    const Case cases[] = {
        {"a b c", " ", "%20", "a%20b%20c"}, {"a b c", " ", "", "abc"},
        {"aaa", "a", "aa", "aaaaaa"},       {"x", "", "y", "x"},
        {"abcabc", "bc", "b", "abab"},
    };
    // Each row is copied because replaceAll edits its first argument in place and the table is
    // const.
    for (auto c : cases)
    {
        Common::replaceAll(c.text, c.pattern, c.replacement);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(ReverseBits, MirrorsTheByte)
{
    EXPECT_EQ(Common::reverseBits(0x01), 0x80);
    EXPECT_EQ(Common::reverseBits(0x0F), 0xF0);
    EXPECT_EQ(Common::reverseBits(0xA5), 0xA5);
    // 0x12 is 00010010, which mirrored reads 01001000, or 0x48.
    EXPECT_EQ(Common::reverseBits(0x12), 0x48);
    for (int value = 0; value < 256; ++value)
        EXPECT_EQ(Common::reverseBits(Common::reverseBits(static_cast<std::uint8_t>(value))), value);
}

TEST(FlashTestPatterns, IncrementingAndRandom)
{
    // Starting with five bytes of 0xEE shows that the fill sets the size itself and overwrites
    // what was there.
    ByteVector bytes(5, 0xEE);
    Common::fillIncrementingBytes(300, bytes);
    ASSERT_EQ(bytes.size(), 300u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[255], 255);
    EXPECT_EQ(bytes[256], 0);
    // The count wraps after 255, so index 299 holds 299 - 256 = 43.
    EXPECT_EQ(bytes[299], 43);

    // Seeded by the second: two fills in a row are equal unless the second just turned; retry once then.
    ByteVector first, second;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        Common::fillRandomBytes(1024, first);
        Common::fillRandomBytes(1024, second);
        if (first == second)
            break;
    }
    EXPECT_EQ(first.size(), 1024u);
    EXPECT_EQ(first, second);
    // Two constant fills would also be equal, so equality alone does not prove a pattern.
    EXPECT_NE(first, ByteVector(1024, first[0])) << "the pattern is not constant";
}
