#include <gtest/gtest.h>

#include <cmath>

#include "Common/ByteText.h"
#include "KivLib/ConfigurationData/ConfigurationPropertyRecord.h"

namespace
{
ConfigurationPropertyRecord MakeRecord(std::uint32_t resolution,
                                       ConfigurationPropertyRecord::ValueKeys keys = {},
                                       std::uint32_t startBit = 0, std::uint32_t endBit = 7)
{
    ConfigurationPropertyRecord::Layout_t layout;
    layout.address = 0x20;
    layout.startBit = startBit;
    layout.endBit = endBit;
    layout.lengthBits = endBit - startBit + 1;
    layout.resolution = resolution;
    return ConfigurationPropertyRecord("Property", layout, std::move(keys));
}
} // namespace

TEST(ResolutionSteps, StoredToNumericalDoublesPerStep)
{
    struct Case
    {
        std::uint32_t resolution;
        std::int32_t stored;
        std::int32_t numerical;
    };
    const Case cases[] = {
        {0, 7, 7},
        {0, -3, -3},
        {10, 4, 80},
        {1, 1, 1},
        {1, 2, 2},
        {1, 3, 4},
        {25, 3, 100},
        {10, 0, 0},
        {10, -5, 0},
        {10, 33, 0},
        {1, 32, static_cast<std::int32_t>(0x80000000u)},
        {3, 32, static_cast<std::int32_t>(0x80000000u)},
        {0xFFFFFFFFu, 2, static_cast<std::int32_t>(0xFFFFFFFEu)}, // 2 x r keeps its low 32 bits
        {10, 2147483647, 0},                                      // exponent far beyond any integer
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfigurationPropertyRecord::StoredToNumerical(c.stored, c.resolution), c.numerical)
            << "r = " << c.resolution << ", s = " << c.stored;
}

TEST(ResolutionSteps, NumericalToStoredTruncatesTowardZero)
{
    struct Case
    {
        std::uint32_t resolution;
        std::int32_t numerical;
        std::int32_t stored;
    };
    const Case cases[] = {
        {0, 9, 9},   {10, 80, 4}, {3, 6, 2}, {100, 200, 2}, {10, 50, 3},  {10, 10, 1}, {10, 5, 0},
        {10, 1, -2}, {10, 0, 0},  {1, 4, 3}, {7, 28, 3},    {25, 100, 3}, {1, -1, 32}, // -1 is 4294967295 as
                                                                                       // an unsigned number
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfigurationPropertyRecord::NumericalToStored(c.numerical, c.resolution), c.stored)
            << "r = " << c.resolution << ", x = " << c.numerical;
}

// Below the resolution log2(x / r) + 1 lies in (0, 1) above half the resolution, and is 0 at exactly half:
// both truncate to 0. Only from a quarter down does the result go negative.
TEST(ResolutionSteps, NumericalToStoredAroundHalfTheResolution)
{
    struct Case
    {
        std::uint32_t resolution;
        std::int32_t numerical;
        std::int32_t stored;
    };
    // x just above half of the widest resolution, where x x 2 no longer fits 32 bits.
    const std::uint32_t widest = 0xFFFFFFFFu;
    const auto aboveHalf = static_cast<std::int32_t>(0x80000000u);
    const auto belowWidest = static_cast<std::int32_t>(0xFFFFFFFEu);
    const Case cases[] = {
        {10, 0, 0},
        {10, 1, -2},
        {10, 2, -1},
        {10, 3, 0},
        {10, 4, 0},
        {10, 5, 0},
        {10, 6, 0},
        {10, 9, 0},
        {10, 10, 1},
        {10, 11, 1},
        {10, 19, 1},
        {10, 20, 2},
        {10, 39, 2},
        {10, 40, 3},
        {2, 1, 0},
        {3, 1, 0},
        {3, 2, 0},
        {4, 1, -1},
        {4, 2, 0},
        {4, 3, 0},
        {4, 4, 1},
        {100, 49, 0},
        {100, 51, 0},
        {100, 99, 0},
        {100, 25, -1},
        {100, 24, -1},
        {100, 12, -2},
        {widest, aboveHalf, 0},
        {widest, belowWidest, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfigurationPropertyRecord::NumericalToStored(c.numerical, c.resolution), c.stored)
            << "r = " << c.resolution << ", x = " << c.numerical;

    // As a user gives it: 6 with a resolution of 10 is stored as 0, which reads back as 0.
    ConfigurationPropertyRecord record = MakeRecord(10);
    record.SetDisplayValue("6");
    EXPECT_EQ(record.GetValueAsStored(), 0);
    EXPECT_EQ(ConfigurationPropertyRecord::StoredToNumerical(record.GetValueAsStored(), 10), 0);
}

// Away from whole steps the truncated logarithm is plain to compute in long double; every x of a range of
// small resolutions must agree with it.
TEST(ResolutionSteps, NumericalToStoredAgreesWithTheLogarithmAwayFromWholeSteps)
{
    for (std::uint32_t r = 1; r <= 64; ++r)
    {
        for (std::uint32_t x = 1; x <= 8 * r; ++x)
        {
            const long double exact =
                std::log2(static_cast<long double>(x)) - std::log2(static_cast<long double>(r)) + 1;
            if (std::fabs(exact - std::round(exact)) < 1e-9L)
                continue; // whole steps: the exact sweep below covers those
            ASSERT_EQ(ConfigurationPropertyRecord::NumericalToStored(static_cast<std::int32_t>(x), r),
                      static_cast<std::int32_t>(exact))
                << "r = " << r << ", x = " << x;
        }
    }
}

// Every x = 2^k x r must give exactly k + 1; the difference of two floating-point logarithms misses about
// one in fourteen of these.
TEST(ResolutionSteps, EveryExactPowerOfTwoStepIsExact)
{
    int floatingPointMisses = 0;
    for (std::uint32_t r = 1; r <= 2000; ++r)
    {
        for (std::uint32_t k = 0; (static_cast<std::uint64_t>(r) << k) <= 0xFFFFFFFFu; ++k)
        {
            const auto x = static_cast<std::int32_t>(r << k);
            ASSERT_EQ(ConfigurationPropertyRecord::NumericalToStored(x, r), static_cast<std::int32_t>(k + 1))
                << "r = " << r << ", k = " << k;
            ASSERT_EQ(ConfigurationPropertyRecord::StoredToNumerical(static_cast<std::int32_t>(k + 1), r), x);
            const double viaLogs = std::log2(static_cast<double>(static_cast<std::uint32_t>(x))) -
                                   std::log2(static_cast<double>(r)) + 1;
            if (static_cast<std::int32_t>(viaLogs) != static_cast<std::int32_t>(k + 1))
                ++floatingPointMisses;
        }
    }
    EXPECT_GT(floatingPointMisses, 0) << "the sweep no longer covers the cases that need the integer method";
}

TEST(PropertyRecord, UnkeyedDisplayValueGoesThroughTheResolution)
{
    ConfigurationPropertyRecord record = MakeRecord(25);
    record.SetValueAsStored(3);
    EXPECT_EQ(record.GetNumericalValue(), 100);
    EXPECT_EQ(record.GetDisplayValue(), "100");

    EXPECT_TRUE(record.SetDisplayValue("200"));
    EXPECT_EQ(record.GetValueAsStored(), 4);
    EXPECT_EQ(record.GetNumericalValue(), 200);

    record = MakeRecord(0);
    record.SetNumericalValue(-1);
    EXPECT_EQ(record.GetDisplayValue(), "4294967295");
    EXPECT_THROW(record.SetDisplayValue("fast"), Common::BadConversionA);
    EXPECT_THROW(record.SetDisplayValue("-1"), Common::BadConversionA);
}

TEST(PropertyRecord, KeyedDisplayValueIsAnExactMeaning)
{
    ConfigurationPropertyRecord record = MakeRecord(0, {{0, "Disabled"}, {1, "Enabled"}});
    record.SetValueAsStored(1);
    EXPECT_EQ(record.GetDisplayValue(), "Enabled");
    record.SetValueAsStored(5); // a value without a meaning shows its number
    EXPECT_EQ(record.GetDisplayValue(), "5");

    EXPECT_TRUE(record.SetDisplayValue("Enabled"));
    EXPECT_EQ(record.GetValueAsStored(), 1);
    EXPECT_EQ(record.GetNumericalValue(), 1);

    EXPECT_FALSE(record.SetDisplayValue("enabled"));
    EXPECT_EQ(record.GetValueAsStored(), 0);
    EXPECT_EQ(record.GetNumericalValue(), 0);
}

TEST(PropertyRecord, RepresentableOnlyWhenTheFieldHoldsTheValueAndItReadsBackTheSame)
{
    struct Case
    {
        std::uint32_t resolution;
        std::uint32_t startBit;
        std::uint32_t endBit;
        const char* display;
        bool representable;
    };
    const Case cases[] = {
        {0, 0, 1, "3", true},      {0, 0, 1, "4", false}, // two bits hold 0..3
        {0, 6, 9, "3", true},      {0, 6, 9, "4", false}, // bits 8 and 9 are not in the byte
        {1, 0, 1, "4", true},      {1, 0, 1, "3", false}, // 3 is stored as 2, which reads back as 2
        {128, 0, 3, "1024", true}, {128, 0, 3, "0", true}, {128, 0, 3, "100", false},
    };
    for (const auto& c : cases)
    {
        ConfigurationPropertyRecord record = MakeRecord(c.resolution, {}, c.startBit, c.endBit);
        record.SetDisplayValue(c.display);
        EXPECT_EQ(record.IsStoredValueRepresentable(), c.representable)
            << c.display << " in bits " << c.startBit << "-" << c.endBit << ", r = " << c.resolution;
    }
}
