/*
 * Works out which parts of a flash to erase, keep and program for a byte range, and lays out the
 * bytes to program, without touching a device. planFlashRange widens the range to erase units,
 * records what that takes on either side as bytes to keep, and gives pages holding such bytes to
 * restorePages before the remaining ones go to dataPages. composeFlashImage must get that same
 * plan, with head and tail holding the bytes of keepHead and keepTail. No state is kept between
 * calls.
 */
#include "Common/FlashRangePlan.h"

#include <algorithm>

namespace Common
{
namespace
{
// Programming 0xFF leaves an erased NOR byte as it is, so filler in a page does no harm.
constexpr std::uint8_t kErasedByte = 0xFF;
constexpr std::uint32_t kSmallSectorSize = 4096;
constexpr std::uint32_t kLargeSectorPartId = 0x010220; // uniform 256 KiB sectors, no 4 KiB erase

std::uint64_t roundDown(std::uint64_t value, std::uint64_t unit)
{
    return value / unit * unit;
}

std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

void appendUnit(std::vector<FlashEraseRun_t>& runs, std::uint64_t address, std::uint32_t unitSize)
{
    // The count is widened first: 65536 blocks of 64 KiB make 2^32 bytes, which would wrap to 0 in
    // 32 bits.
    if (!runs.empty() && runs.back().unitSize == unitSize &&
        runs.back().address + std::uint64_t{runs.back().count} * unitSize == address)
        ++runs.back().count;
    else
        runs.push_back({address, unitSize, 1});
}

// Whole blocks where they fit, small sectors at the edges.
std::vector<FlashEraseRun_t> eraseRuns(FlashSpan_t erased, std::uint32_t blockSize, std::uint32_t unit)
{
    std::vector<FlashEraseRun_t> runs;
    for (std::uint64_t at = erased.begin; at < erased.end;)
    {
        // With 64 KiB blocks and 4 KiB sectors, 0xF000 to 0x21000 gives one sector at 0xF000, one
        // block at 0x10000 and one sector at 0x20000.
        const std::uint32_t size = at % blockSize == 0 && at + blockSize <= erased.end ? blockSize : unit;
        appendUnit(runs, at, size);
        at += size;
    }
    return runs;
}

void addSpan(std::vector<FlashSpan_t>& spans, FlashSpan_t span)
{
    if (span.empty())
        return;
    // Compares with the last span only, so spans must be added in address order.
    if (!spans.empty() && span.begin <= spans.back().end)
        spans.back().end = std::max(spans.back().end, span.end);
    else
        spans.push_back(span);
}
} // namespace

FlashSpan_t FlashRangePlan_t::image() const
{
    // Starts inverted so that the first span sets both ends. The result runs from the lowest to
    // the highest page; when only erasing, it can include erased pages between head and tail that
    // neither list holds.
    FlashSpan_t whole{~std::uint64_t{0}, 0};
    for (const auto& spans : {restorePages, dataPages})
        for (const FlashSpan_t& span : spans)
        {
            whole.begin = std::min(whole.begin, span.begin);
            whole.end = std::max(whole.end, span.end);
        }
    return whole.empty() ? FlashSpan_t{} : whole;
}

FlashRangePlan_t planFlashRange(const FlashGeometry_t& geometry, std::uint64_t start, std::uint64_t length,
                                bool keepBoundaryBytes, bool program)
{
    FlashRangePlan_t plan;
    const std::uint64_t end = std::min(start + length, geometry.capacity);
    if (length == 0 || start >= end || geometry.pageSize == 0 || geometry.blockSize == 0)
        return plan;
    plan.range = {start, end};

    // Small sectors must divide a block exactly, or the steps in eraseRuns could miss the block
    // boundaries.
    const bool small = keepBoundaryBytes && geometry.smallSectorSize != 0 &&
                       geometry.smallSectorSize < geometry.blockSize &&
                       geometry.blockSize % geometry.smallSectorSize == 0;
    const std::uint32_t unit = small ? geometry.smallSectorSize : geometry.blockSize;
    plan.erased = {roundDown(start, unit), std::min(roundUp(end, unit), geometry.capacity)};
    plan.erase = eraseRuns(plan.erased, geometry.blockSize, unit);

    const std::uint64_t page = geometry.pageSize;
    if (keepBoundaryBytes)
    {
        if (plan.erased.begin < start)
        {
            plan.keepHead = {plan.erased.begin, start};
            addSpan(plan.restorePages, {plan.keepHead.begin, roundUp(start, page)});
        }
        if (end < plan.erased.end)
        {
            plan.keepTail = {end, plan.erased.end};
            // For 0x1010 to 0x1020 with 256-byte pages and 4 KiB sectors, head and tail share page
            // 0x1000, and addSpan joins them into 0x1000 to 0x2000.
            addSpan(plan.restorePages, {roundDown(end, page), plan.keepTail.end});
        }
    }
    if (!program)
        return plan;

    // The pages of the range that no restoring page already covers.
    FlashSpan_t pages{roundDown(start, page), roundUp(end, page)};
    // For 0x1010 to 0x1320 in that geometry, the head trims the pages to begin at 0x1100 and the
    // tail to end at 0x1300. A restored span covering them all leaves an empty span, which addSpan
    // drops.
    for (const FlashSpan_t& restored : plan.restorePages)
    {
        if (restored.begin <= pages.begin && restored.end > pages.begin)
            pages.begin = std::min(restored.end, pages.end);
        if (restored.begin < pages.end && restored.end >= pages.end)
            pages.end = std::max(restored.begin, pages.begin);
    }
    addSpan(plan.dataPages, pages);
    return plan;
}

std::vector<std::uint8_t> composeFlashImage(const FlashRangePlan_t& plan,
                                            const std::vector<std::uint8_t>& head,
                                            const std::vector<std::uint8_t>& data,
                                            const std::vector<std::uint8_t>& tail)
{
    const FlashSpan_t image = plan.image();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(image.size()), kErasedByte);
    auto place = [&](std::uint64_t address, const std::vector<std::uint8_t>& part, std::uint64_t limit) {
        // An erase-only plan can have its range begin outside the image, and a plan without pages
        // has an empty one.
        if (address < image.begin || address >= image.end)
            return;
        const std::uint64_t count = std::min<std::uint64_t>({part.size(), limit, image.end - address});
        std::copy_n(part.begin(), count, bytes.begin() + static_cast<std::ptrdiff_t>(address - image.begin));
    };
    place(plan.keepHead.begin, head, plan.keepHead.size());
    place(plan.range.begin, data, plan.range.size());
    place(plan.keepTail.begin, tail, plan.keepTail.size());
    return bytes;
}

std::uint32_t smallSectorSizeOfJedecId(std::uint32_t jedecId)
{
    if (jedecId == kLargeSectorPartId)
        return 0;
    switch ((jedecId >> 16) & 0xFF)
    {
        case 0xEF: // Winbond
        case 0x20: // Micron
        case 0xC2: // Macronix
            return kSmallSectorSize;
        default:
            // As smallSectorSize, 0 makes planFlashRange erase whole blocks only.
            return 0;
    }
}
} // namespace Common
