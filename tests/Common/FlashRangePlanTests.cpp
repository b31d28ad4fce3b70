// The flash-range planner: erase units, kept bytes and page order for ranges of every shape.
#include <gtest/gtest.h>

#include "Common/FlashRangePlan.h"

using Common::FlashEraseRun_t;
using Common::FlashSpan_t;

namespace
{
// 16 MiB with 4 KiB sectors, and a part with uniform 256 KiB sectors and 512-byte pages.
const Common::FlashGeometry_t kSmallSectors{16u << 20, 256, 65536, 4096};
// The zero in the last field means there is no smaller erase unit, so a change of 0x200 bytes
// still costs a whole 262144-byte sector.
const Common::FlashGeometry_t kLargeSectorsOnly{64u << 20, 512, 262144, 0};

// One row of the table: the planner's inputs, then the results expected from it. Spans give the
// first address and the end address, with the end not included, so {0x1100, 0x1300} holds 0x200
// bytes; {} stands for no bytes.
struct PlanCase_t
{
    // Ends up in the test's name, so it must be unique in the table and hold only letters, digits
    // and underscores.
    const char* name;
    Common::FlashGeometry_t geometry;
    std::uint64_t start;
    // A byte count, not an end address. A range that runs past the chip is cut there: 0xFFFF00
    // plus 0x200 would give 0x1000100, but the plan stops at 0x1000000.
    std::uint64_t length;
    // With false the neighbours in the erased units are given up: both kept spans are empty and
    // whole blocks may be erased even at unaligned edges.
    bool keep;
    // With false dataPages stays empty, but pages with kept bytes are still written back after the
    // erase.
    bool program;
    // Each run is address, unit size and unit count: {0, 65536, 2} erases 0 up to 0x20000.
    std::vector<FlashEraseRun_t> erase;
    // Bytes between the start of the first erased unit and the range. The erase destroys them, so
    // they must be read before it.
    FlashSpan_t keepHead;
    FlashSpan_t keepTail;
    // Kept bytes widened to whole pages. A page shared by kept bytes and new data is listed here
    // and not in dataPages, so no page is programmed twice.
    std::vector<FlashSpan_t> restorePages;
    std::vector<FlashSpan_t> dataPages;
};

class FlashRangePlan : public ::testing::TestWithParam<PlanCase_t>
{
};
} // namespace

TEST_P(FlashRangePlan, ErasesKeepsAndProgramsWhatTheRangeNeeds)
{
    const PlanCase_t& c = GetParam();
    const Common::FlashRangePlan_t plan =
        Common::planFlashRange(c.geometry, c.start, c.length, c.keep, c.program);
    EXPECT_EQ(c.erase, plan.erase);
    EXPECT_EQ(c.keepHead, plan.keepHead);
    EXPECT_EQ(c.keepTail, plan.keepTail);
    EXPECT_EQ(c.restorePages, plan.restorePages);
    EXPECT_EQ(c.dataPages, plan.dataPages);
}

// In UnalignedKeptSmallSectorsAtTheEdges the range is 0xF080 to 0x20080. Small sectors cover the
// two edges and one block the middle. The head ends inside page 0xF000, so that page is restored
// up to 0xF100; the tail starts inside page 0x20000, so restoring begins there, and 0xF100 to
// 0x20000 is pure data. In LargeSectorsOnly the 512-byte pages of head and tail meet at 0x200, so
// both join into one restore span and no pure data page is left.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FlashRangePlan,
    ::testing::Values(PlanCase_t{"AlignedBlock",
                                 kSmallSectors,
                                 0x10000,
                                 0x10000,
                                 true,
                                 true,
                                 {{0x10000, 65536, 1}},
                                 {},
                                 {},
                                 {},
                                 {{0x10000, 0x20000}}},
                      PlanCase_t{"UnalignedWithoutKeepingErasesWholeBlocks",
                                 kSmallSectors,
                                 0x100,
                                 0x10100,
                                 false,
                                 true,
                                 {{0, 65536, 2}},
                                 {},
                                 {},
                                 {},
                                 {{0x100, 0x10200}}},
                      PlanCase_t{"UnalignedKeptSmallSectorsAtTheEdges",
                                 kSmallSectors,
                                 0xF080,
                                 0x11000,
                                 true,
                                 true,
                                 {{0xF000, 4096, 1}, {0x10000, 65536, 1}, {0x20000, 4096, 1}},
                                 {0xF000, 0xF080},
                                 {0x20080, 0x21000},
                                 {{0xF000, 0xF100}, {0x20000, 0x21000}},
                                 {{0xF100, 0x20000}}},
                      PlanCase_t{"SingleSector",
                                 kSmallSectors,
                                 0x1100,
                                 0x200,
                                 true,
                                 true,
                                 {{0x1000, 4096, 1}},
                                 {0x1000, 0x1100},
                                 {0x1300, 0x2000},
                                 {{0x1000, 0x1100}, {0x1300, 0x2000}},
                                 {{0x1100, 0x1300}}},
                      PlanCase_t{"InsideOnePageProgramsTheSectorOnce",
                                 kSmallSectors,
                                 0x120,
                                 0x10,
                                 true,
                                 true,
                                 {{0, 4096, 1}},
                                 {0, 0x120},
                                 {0x130, 0x1000},
                                 {{0, 0x1000}},
                                 {}},
                      PlanCase_t{"EraseOnlyRestoresOnlyPagesWithKeptBytes",
                                 kSmallSectors,
                                 0x100,
                                 0x200,
                                 true,
                                 false,
                                 {{0, 4096, 1}},
                                 {0, 0x100},
                                 {0x300, 0x1000},
                                 {{0, 0x100}, {0x300, 0x1000}},
                                 {}},
                      PlanCase_t{"AlignedSmallSectorKeepsNothing",
                                 kSmallSectors,
                                 0x3000,
                                 0x1000,
                                 true,
                                 true,
                                 {{0x3000, 4096, 1}},
                                 {},
                                 {},
                                 {},
                                 {{0x3000, 0x4000}}},
                      PlanCase_t{"LargeSectorsOnly",
                                 kLargeSectorsOnly,
                                 0x100,
                                 0x200,
                                 true,
                                 true,
                                 {{0, 262144, 1}},
                                 {0, 0x100},
                                 {0x300, 0x40000},
                                 {{0, 0x40000}},
                                 {}},
                      PlanCase_t{"EndOfFlash",
                                 kSmallSectors,
                                 0xFFFF00,
                                 0x200,
                                 true,
                                 true,
                                 {{0xFFF000, 4096, 1}},
                                 {0xFFF000, 0xFFFF00},
                                 {},
                                 {{0xFFF000, 0xFFFF00}},
                                 {{0xFFFF00, 0x1000000}}},
                      PlanCase_t{"NothingToDo", kSmallSectors, 0x100, 0, true, true, {}, {}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<PlanCase_t>& info) { return std::string(info.param.name); });

TEST(FlashRangeImage, KeptBytesAndDataAtTheirPlacesAndErasedBytesBetween)
{
    // The range 0x1100 to 0x1300 lies in the sector 0x1000 to 0x2000, which leaves 0x100 bytes of
    // head and 0xD00 of tail.
    const Common::FlashRangePlan_t plan = Common::planFlashRange(kSmallSectors, 0x1100, 0x200, true, true);
    // Three different fill values, none of them 0xFF, show which source each byte of the image
    // came from.
    const std::vector<std::uint8_t> head(0x100, 0x11);
    const std::vector<std::uint8_t> data(0x200, 0x22);
    const std::vector<std::uint8_t> tail(0xD00, 0x33);
    const std::vector<std::uint8_t> image = Common::composeFlashImage(plan, head, data, tail);
    ASSERT_EQ((FlashSpan_t{0x1000, 0x2000}), plan.image());
    // Must stop the test on a mismatch, because the checks below index the image up to 0xFFF.
    ASSERT_EQ(0x1000u, image.size());
    // An index is the flash address minus the image start 0x1000. The checks sit on both sides of
    // each seam: 0xFF is the last head byte, at 0x10FF, and 0x100 the first data byte.
    EXPECT_EQ(0x11, image[0xFF]);
    EXPECT_EQ(0x22, image[0x100]);
    EXPECT_EQ(0x22, image[0x2FF]);
    EXPECT_EQ(0x33, image[0x300]);
    EXPECT_EQ(0x33, image[0xFFF]);

    // Without data (an erase, or data held back after a failed erase) the range reads erased.
    const std::vector<std::uint8_t> erased = Common::composeFlashImage(plan, head, {}, tail);
    EXPECT_EQ(0xFF, erased[0x100]);
    EXPECT_EQ(0xFF, erased[0x2FF]);
}

// The top byte of the three-byte ID names the maker, and the answer is 0 when small sectors can't
// be relied on for that maker. The two IDs starting with 0x01 differ only in the last byte and
// both give 0.
TEST(FlashRangeImage, SmallSectorsOnlyForMakersWhosePartsAllHaveThem)
{
    EXPECT_EQ(4096u, Common::smallSectorSizeOfJedecId(0xEF4018));
    EXPECT_EQ(4096u, Common::smallSectorSizeOfJedecId(0x20BA19));
    EXPECT_EQ(4096u, Common::smallSectorSizeOfJedecId(0xC22018));
    EXPECT_EQ(0u, Common::smallSectorSizeOfJedecId(0x010220));
    EXPECT_EQ(0u, Common::smallSectorSizeOfJedecId(0x010219));
    EXPECT_EQ(0u, Common::smallSectorSizeOfJedecId(0x9D6018));
}
